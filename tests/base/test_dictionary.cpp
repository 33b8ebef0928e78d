// Translation dictionaries: the file format, the languages and the program's dictionary (the
// translation of widget trees with them is tested in tests/platform).
#include <orvo/base/Dictionary.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvo::base;

namespace {

// Writes the bytes to a file in the temporary folder and returns its path. A failed open marks the
// test failed but still returns the path. The file is closed when the QFile is destroyed at
// return, so the whole content is on disk before the caller loads it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A dictionary with a BOM, CR LF line ends, a comment, escapes, an empty and a missing
// column, and a key written twice.
const QByteArray kDictionary =
    "\xEF\xBB\xBF"
    "# ORVO99 dictionary\r\n"
    "Fran\xC3\xA7" "ais\tEnglish\tDeutsch\r\n"
    "\r\n"
    "&Annuler\t&Cancel\t&Abbrechen\r\n"
    "Attente pied gauche\tWaiting for left foot\tWarten auf linken Fu\xC3\x9F\r\n"
    "Patient\tPatient\r\n"                          // no German column
    "Examen\t\tUntersuchung\r\n"                     // English column empty
    "Ligne 1\\nLigne 2\tLine 1\\nLine 2\tZeile 1\\nZeile 2\r\n"
    "\\#Num\xC3\xA9ro\t#Number\t#Nummer\r\n"
    "Confirmation...\tConfirmation...\tBest\xC3\xA4tigung...\r\n"
    "Fichier\tFile (old)\tDatei\r\n"
    "Fichier\tFile\tDatei\r\n"
    "Mesures\tMeasurements\tMessungen\r\n"
    "&Ok\t&Ok\t&OK\r\n"
    "Aide\tHelp\tHilfe\r\n"
    "Affiche l'aide\tShows help\tZeigt die Hilfe\r\n"
    "Onglet A\tTab A\tReiter A\r\n"
    "Onglet B\tTab B\tReiter B\r\n"
    "Options\tOptions\tOptionen\r\n"
    "Quitter\tQuit\tBeenden\r\n";

} // namespace

// The languages come from the first row that is not a comment, with the byte order mark dropped.
// translate() falls back to the French key when the chosen column is missing, is empty, or does
// not exist, as language 7 shows.
TEST(Dictionary, LoadsTheFormatAndFallsBackToFrench) {
    QTemporaryDir dir;
    Dictionary d;
    // On failure, errorString() is appended to the assertion message, so a broken format shows its
    // reason.
    ASSERT_TRUE(d.load(writeFile(dir, "ORVO99.MLD", kDictionary))) << d.errorString().toStdString();
    EXPECT_EQ(d.languages(), (QStringList{QStringLiteral("Français"), "English", "Deutsch"}));

    // Each case gives a language index, the French key looked up, and the text expected back.
    struct Case { int language; QString french; QString expected; };
    const Case cases[] = {
        {0, "&Annuler", "&Annuler"},
        {1, "&Annuler", "&Cancel"},
        {2, "&Annuler", "&Abbrechen"},
        {2, "Attente pied gauche", QStringLiteral("Warten auf linken Fuß")},
        {2, "Patient", "Patient"},                 // missing column
        {1, "Examen", "Examen"},                   // empty column
        {2, "Examen", "Untersuchung"},
        {1, "Ligne 1\nLigne 2", "Line 1\nLine 2"}, // escapes
        {1, QStringLiteral("#Numéro"), "#Number"},
        {1, "Fichier", "File"},                    // the later line wins
        {1, "Pas dans le dictionnaire", "Pas dans le dictionnaire"},
        {1, "", ""},
        {1, " Confirmation...", " Confirmation..."}, // blanks put back around the entry
        {2, " Confirmation...", QStringLiteral(" Bestätigung...")},
        {1, "annuler", "annuler"},                   // keys match exactly
        {7, "&Annuler", "&Annuler"},                 // language without a column
    };
    // The language is set again on every case because the cases mix languages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.french.toStdString() + " / " + std::to_string(c.language));
        d.setLanguage(c.language);
        EXPECT_EQ(d.translate(c.french), c.expected);
    }
    // An empty cell counts as no translation. "Examen" has a blank English column, so it reports
    // false here, which is also why its English lookup above returned the key.
    d.setLanguage(1);
    EXPECT_TRUE(d.hasTranslation("&Annuler"));
    EXPECT_FALSE(d.hasTranslation("Examen"));
}

// Names match without regard to case: "deutsch" selects 2 and "FRANÇAIS" selects 0. An unknown
// name returns false and leaves language 2 in place.
TEST(Dictionary, LanguageByName) {
    Dictionary d;
    ASSERT_TRUE(d.loadFromText(QString::fromUtf8(kDictionary)));
    EXPECT_TRUE(d.setLanguage(QStringLiteral("deutsch")));
    EXPECT_EQ(d.language(), 2);
    EXPECT_FALSE(d.setLanguage(QStringLiteral("Español")));
    EXPECT_EQ(d.language(), 2);
    EXPECT_TRUE(d.setLanguage(QStringLiteral("FRANÇAIS")));
    EXPECT_EQ(d.translate("&Annuler"), QStringLiteral("&Annuler"));
}

// Each case shows that a load which finds no header row fails. It sets errorString(), leaves
// isLoaded() false, and translation returns the key even with language 1 chosen.
TEST(Dictionary, MissingOrBadFilesLeaveFrench) {
    QTemporaryDir dir;
    struct Case { const char* name; QByteArray bytes; bool write; };
    const Case cases[] = {
        {"absent.mld", {}, false},
        {"empty.mld", "", true},
        {"comments.mld", "# only a comment\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary d;
        d.setLanguage(1);
        const QString path = c.write ? writeFile(dir, c.name, c.bytes) : dir.filePath(c.name);
        EXPECT_FALSE(d.load(path));
        EXPECT_FALSE(d.errorString().isEmpty());
        EXPECT_FALSE(d.isLoaded());
        EXPECT_EQ(d.translate("&Annuler"), QStringLiteral("&Annuler"));
    }
    // A failed load empties a dictionary that held entries.
    Dictionary d;
    // The dictionary is filled from text first, so the failed load below has to clear entries that
    // are really there.
    ASSERT_TRUE(d.loadFromText(QString::fromUtf8(kDictionary)));
    d.setLanguage(1);
    EXPECT_FALSE(d.load(dir.filePath("absent.mld")));
    EXPECT_EQ(d.translate("&Annuler"), QStringLiteral("&Annuler"));
}

// With no dictionary file loaded, the program's dictionary sits on language 0, and translateText()
// returns its argument unchanged.
TEST(Dictionary, AppDictionaryWithoutFileIsFrench) {
    EXPECT_EQ(translateText(QStringLiteral("&Annuler")), QStringLiteral("&Annuler"));
    EXPECT_EQ(appDictionary().language(), 0);
}
