// The sentence a user reads for an error: the engine's failures met for real (a file that is no
// table, a table or an alias that is missing, a folder that does not exist, values a field
// refuses), the failures the engine reports with SQLite's words, and the reasons of the archives
// and the system: each in French, naming its table, file or field, never in English; the
// programs' own French reasons pass as they are.
#include <orvo/common/Delphi.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/ErrorText.h>

#include <dbe/Dbe.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using orvo::platform::ErrorText;

namespace {

// Words of the engine, SQLite, libzip and the system that must never reach a user.
const char* const kEnglish[] = {"Corrupt", "does not exist", "readonly", "not a valid", "Unknown database",
                                "Invalid directory", "Not a zip", "inconsistent", "already exists", "Record/key",
                                "disk is full", "No space", "Permission denied", "Is a directory", "Key violation"};

QString sentenceOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        return ErrorText(e);
    }
    return QStringLiteral("(no error)");
}

class ErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
        // an aliases file of this test's own: no alias but those it adds
        qputenv("ORVO_DBE_CONFIG", (tmp.path() + "/dbe.ini").toUtf8());
        dbe::session().reloadConfig();
        data = tmp.path() + "/DATA";
        QDir().mkpath(data);
        for (const orvo::common::TableSpec* spec : {&orvo::common::patientTableSpec(), &orvo::common::refValueTableSpec()}) {
            dbe::Table t(data, spec->name);
            t.CreateTable(*spec);
        }
    }
    void TearDown() override
    {
        orvo::common::setFormatSettings(saved);
        if (savedConfig.isNull())
            qunsetenv("ORVO_DBE_CONFIG");
        else
            qputenv("ORVO_DBE_CONFIG", savedConfig);
        dbe::session().reloadConfig();
    }

    QTemporaryDir tmp;
    QString data;
    orvo::common::FormatSettings saved = orvo::common::formatSettings();
    QByteArray savedConfig = qgetenv("ORVO_DBE_CONFIG");
};

} // namespace

TEST_F(ErrorTextTest, FailuresOfTheEngineAreSaidInFrenchWithTheirTableAndWhatToDo)
{
    {
        QFile f(data + "/Path.DB");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("NOM;PK_PTH\r\nGonalgie;1\r\n");
    }
    auto setValue = [this](const char* table, const char* field, const char* text) {
        return [this, table, field, text] {
            dbe::Table t(data, QString::fromLatin1(table));
            t.Open();
            t.Append();
            t.FieldByName(QString::fromLatin1(field))->setAsString(QString::fromLatin1(text));
        };
    };
    const struct {
        const char* what;
        std::function<void()> step;
        QStringList said;   // all of these in the sentence
    } cases[] = {
        {"a text file as a table", [this] { dbe::Table(data, "Path.DB").Open(); },
         {"Le fichier Path.DB", data, "n'est pas une table lisible", "sauvegarde"}},
        {"a missing table", [this] { dbe::Table(data, "Users.DB").Open(); },
         {"La table Users.DB", data, "est introuvable", "Vérifiez"}},
        {"an unknown alias", [] { dbe::Table("OrvoQmr", "REFVALUE.DB").Open(); },
         {"« OrvoQmr » est inconnue", "Démarrez une fois Orvo99", "ORVOQMR"}},
        {"a folder that does not exist", [this] {
             dbe::session().AddStandardAlias("ERRTEXT_GONE", tmp.path() + "/GONE/DATA", "PARADOX");
             dbe::Database db("ErrTextDb", "ERRTEXT_GONE");
             db.Open();
         },
         {"Le dossier de la base de données", tmp.path() + "/GONE/DATA", "est introuvable", "DATA"}},
        {"a number that is none", setValue("REFVALUE.DB", "MinVal", "abc"),
         {"« abc » n'est pas un nombre", "MinVal", "Tapez un nombre (par exemple 12,5)"}},
        {"a date that is none", setValue("Patient.DB", "BIRTHDT", "20/31/975"),
         {"« 20/31/975 » n'est pas une date valide", "BIRTHDT", "jj/mm/aaaa", "25/12/1975"}},
    };
    for (const auto& c : cases) {
        const QString said = sentenceOf(c.step);
        for (const QString& part : c.said)
            EXPECT_TRUE(said.contains(part)) << c.what << ": " << said.toStdString() << " lacks " << part.toStdString();
        for (const char* english : kEnglish)
            EXPECT_FALSE(said.contains(QLatin1String(english))) << c.what << ": " << said.toStdString();
        EXPECT_FALSE(said.contains('\n')) << c.what;
    }
}

TEST_F(ErrorTextTest, SqliteWordsAndEngineCodesBecomeSentencesNamingTheTable)
{
    const QString table = data + "/Data.DB";
    auto error = [&](uint16_t code, const char* message, int native) {
        dbe::EngineError e(code, QString::fromLatin1(message), native);
        e.Table = table;
        return e;
    };
    const struct {
        dbe::EngineError error;
        QStringList said;
    } cases[] = {
        {error(dbe::Err::TableReadOnly, "attempt to write a readonly database", 8), {"lecture seule", "droit d'écriture"}},
        {error(dbe::Err::WriteErr, "database or disk is full", 13), {"Le disque est plein", "Libérez de la place"}},
        {error(dbe::Err::FileCorrupt, "Corrupt file - other than header.", 11), {"est endommagée", "service technique"}},
        {error(dbe::Err::RecNotFound, "Record/key deleted.", 0), {"supprimée entre-temps", "autre poste"}},
        {error(dbe::Err::KeyViol, "Key violation.", 19), {"même clé existe déjà"}},
        {error(dbe::Err::FileLocked, "Table is locked.\nTable: Data.DB", 5), {"utilisée par un autre programme", "recommencez"}},
        {error(dbe::Err::WriteErr, "disk I/O error", 10), {"Erreur de lecture ou d'écriture sur le disque"}},
    };
    for (const auto& c : cases) {
        const QString said = ErrorText(c.error);
        const std::string what = c.error.Message().toStdString();
        EXPECT_TRUE(said.contains("Data.DB")) << what << ": " << said.toStdString();
        EXPECT_TRUE(said.contains(data)) << what << ": " << said.toStdString();
        for (const QString& part : c.said)
            EXPECT_TRUE(said.contains(part)) << what << ": " << said.toStdString();
        for (const char* english : kEnglish)
            EXPECT_FALSE(said.contains(QLatin1String(english))) << what << ": " << said.toStdString();
    }
    // the engine's own record is left as it was, for the logs
    EXPECT_EQ(error(dbe::Err::KeyViol, "Key violation.", 19).Message(), "Key violation.");
}

TEST_F(ErrorTextTest, ReasonsOfTheArchivesAndTheSystemAreFrenchAndOwnTextsPassAsTheyAre)
{
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"/x/a.ORV : Not a zip archive", "/x/a.ORV : ce fichier n'est pas une archive zip"},
        {"/x/a.ORV : Zip archive inconsistent", "/x/a.ORV : l'archive est incomplète ou endommagée"},
        {"/x/a.ORV (TmpPat.DB) : File already exists", "/x/a.ORV (TmpPat.DB) : un fichier de ce nom existe déjà"},
        {"/x/a.ORV : Write error: No space left on device",
         "/x/a.ORV : le disque est plein : libérez de la place, puis recommencez"},
        {"/x/a.ORV : Permission denied", "/x/a.ORV : accès refusé : vous n'avez pas les droits sur ce fichier ou son dossier"},
        {"/x/a.ORV : Is a directory", "/x/a.ORV : un dossier porte ce nom : choisissez un autre nom de fichier"},
        {"L'archive contient 1 fichier(s) au lieu de 4.", "L'archive contient 1 fichier(s) au lieu de 4."},
        {"entrée inattendue : TMPPAT.DB", "entrée inattendue : TMPPAT.DB"},
        {"Ligne 1\nligne 2", "Ligne 1 - ligne 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText(QString::fromUtf8(c.text)), QString::fromUtf8(c.said)) << c.text;
        EXPECT_EQ(ErrorText(std::runtime_error(c.text)), QString::fromUtf8(c.said)) << c.text;
    }
}

// A write refused on a table opened read-only (its file or its folder cannot be written) is said
// in French with what to do, not with the dataset layer's English text and the cursor's name.
TEST_F(ErrorTextTest, AWriteOnAReadOnlyTableIsSaidInFrench)
{
    for (const char* text : {"tPat: Cannot modify a read-only dataset", "Cannot modify a read-only dataset"}) {
        const QString said = ErrorText(dbe::DatabaseError(QString::fromUtf8(text)));
        EXPECT_TRUE(said.startsWith("Cette fiche ne peut pas être modifiée : la table est en lecture seule")) << said.toStdString();
        EXPECT_FALSE(said.contains("tPat")) << said.toStdString();
        EXPECT_FALSE(said.contains("Cannot")) << said.toStdString();
    }
}
