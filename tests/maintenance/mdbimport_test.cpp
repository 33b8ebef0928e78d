// The Access import over a source in memory, and the real reader on files it must refuse.
#include "Fixture.h"

#include <basekeep/DbImport.h>
#include <basekeep/MdbImport.h>
#include <basekeep/MdbImportWizard.h>
#include <basekeep/Windows.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtEndian>

using namespace bktest;
using namespace basekeep;
using orvo::platform::AccessColumn;
using orvo::platform::AccessRow;
using orvo::platform::accessValue;

namespace {

// Serves tables straight from the in-memory map `data`. Columns come from the keys of a table's
// first row and are all reported as Text. rowCount goes through rows, so asking either one about
// an unknown table throws.
class FakeAccess : public orvo::platform::AccessSource {
public:
    // Maps a table name to its rows. The importer sees it only through the overrides below.
    QMap<QString, QList<AccessRow>> data;
    QStringList tables() const override { return data.keys(); }
    QList<AccessColumn> columns(const QString& t) const override
    {
        QList<AccessColumn> out;
        // An empty or unknown table yields no columns here, because QMap::value returns an empty
        // list for a missing key instead of throwing.
        if (!data.value(t).isEmpty())
            for (const auto& [name, v] : data.value(t).first()) out << AccessColumn{name, AccessColumn::Kind::Text};
        return out;
    }
    int rowCount(const QString& t) const override { return int(rows(t).size()); }
    QList<AccessRow> rows(const QString& t) const override
    {
        // Unlike columns, rows refuses a name missing from the map by throwing AccessError with
        // the table name in the message.
        if (!data.contains(t)) throw orvo::platform::AccessError("Table inconnue : " + t);
        return data.value(t);
    }
};

// Builds an AccessRow from name/value pairs, keeping the order given.
AccessRow row(std::initializer_list<QPair<QString, QVariant>> values) { return AccessRow(values); }

// Only the code, the names and the birth date vary. The two address parts are expected to join as
// "1 rue du Port", the second phone to land in TELOFF, and class "A" to become CLASSE 1.
AccessRow patient(const QString& code, const QString& nom, const QString& prenom, const QVariant& birth)
{
    return row({{"Code_Patient", code}, {"Nom_Patient", nom}, {"Prenom_Patient", prenom}, {"Date_Naissance_Patient", birth},
                {"Classe_Patient", "A"}, {"Adresse1_Patient", "1 rue"}, {"Adresse2_Patient", " du Port"},
                {"Telephone1_Patient", "01"}, {"Telephone2_Patient", "02"}, {"Pointure_Patient", "42"}});
}

// Frequency 40 and a duration written with a decimal comma ("0,1") give 40 x 0.1 = 4 samples, and
// the full test expects Duree 100 from it. The time differs per call so an error message can name
// the sequence it came from.
AccessRow sequence(const QString& code, const QString& num, const QString& type, const QString& heure = "10:00:00")
{
    return row({{"Code_Patient", code}, {"Num_Sequence", num}, {"Type_Sequence", type}, {"Frequence_Sequence", "40"},
                {"Duree_Sequence", "0,1"}, {"Date_Sequence", "12/05/2003"}, {"Heure_Sequence", heure},
                {"Commentaire_Sequence", "note"}});
}

// Each of the ten measure stems gets Min, Max and Normal at 0.0, and then only Type_Surface_Min
// takes surfMin. With surfMin 0.0 every reference value is zero, and the full test expects such a
// protocol to get no norm.
AccessRow protocol(const QString& code, const QString& yeux, double surfMin)
{
    AccessRow r{{"Code_Type_Acquisition", code}, {"Type_Yeux", yeux}, {"Frequence_Type_Acquisition", "40"},
                {"Duree_Type_Acquisition", "30"}};
    // 10 stems x 3 suffixes append 30 reference fields after the four fixed ones.
    for (const char* stem : {"Type_Moyen_X_", "Type_Moyen_Y_", "Type_Surface_", "Type_Longueur_", "Type_LFS_", "Type_Romberg_",
                             "Type_Variance_", "Type_VFY_", "Type_AN02X_", "Type_AN02Y_"})
        for (const char* s : {"Min", "Max", "Normal"}) r << qMakePair(QString(stem) + s, QVariant(0.0));
    // Binds by reference so the value is changed in place; the field is found because the loop
    // above appended it.
    for (auto& [name, v] : r)
        if (name == "Type_Surface_Min") v = surfMin;
    return r;
}

// Each test gets a fresh temporary folder that plays the Access folder, with the DATA subfolder
// that holds the .pos sample files. SetUp pins the importer's "today" so the birth-date rule and
// DATE_PAT are repeatable.
class MdbImportTest : public BasekeepFixture {
protected:
    QTemporaryDir accessDir_;
    QString access() const { return accessDir_.path(); }
    void SetUp() override
    {
        BasekeepFixture::SetUp();
        makeDatabase(true, {2.0});
        SetImportToday([] { return QDate(2026, 6, 15); });
        QDir().mkpath(access() + "/DATA");   // the samples' folder, in another case
    }
    void TearDown() override
    {
        // The today hook and the static opener outlive this fixture object, so both are cleared
        // before the base tear-down. Otherwise a later test would inherit them.
        SetImportToday(nullptr);
        TfmMdbImport::setOpener(nullptr);
        BasekeepFixture::TearDown();
    }
    // ASSERT_TRUE in a void helper only returns from the helper, so a failed open skips the write
    // and marks the test failed.
    void writePos(const QString& name, const QByteArray& text)
    {
        QFile f(access() + "/DATA/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // All four tables the importer reads are present but empty, so rows() never throws for them.
    // Each test fills only the tables it needs.
    std::unique_ptr<FakeAccess> source()
    {
        auto s = std::make_unique<FakeAccess>();
        s->data["Patients"] = {};
        s->data["Sequences"] = {};
        s->data["Exercices"] = {};
        s->data["Types"] = {};
        return s;
    }
    // The importer takes ownership of the source. full picks the full import over the
    // patients-only one, and user is the key written to FK_USE (3 by default, checked in the full
    // test).
    MdbImporter::Counts run(std::unique_ptr<FakeAccess> s, bool full, int user = 3)
    {
        MdbImporter imp(full);
        imp.setSource(std::move(s), access());
        imp.Run(user);
        return imp.counts();
    }
    // Returns every record in table order as a field-name map. With an empty field list the maps
    // are empty and only the count matters, as the patients-only test uses it.
    static QList<QVariantMap> rows(const QString& folder, const QString& table, const QStringList& fields)
    {
        QList<QVariantMap> out;
        dbe::Table t(folder, table);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            QVariantMap m;
            for (const QString& f : fields) m.insert(f, t.FieldByName(f)->Value());
            out << m;
        }
        return out;
    }
};

// Builds the expected sample stream: each float as 4 little-endian bytes, in x,y order per line.
// For example {1.5f, 2.5f} gives 8 bytes.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values) {
        char b[4];
        qToLittleEndian<float>(v, b);
        out.append(b, 4);
    }
    return out;
}

} // namespace

// A name is the code followed by the sequence number padded to three digits: "12" and 7 give "12"
// + "007". The last case shows a space in the code read as '0'.
TEST(MdbImportRules, SampleFileNames)
{
    struct Case { const char* code; double num; const char* name; };
    for (const Case& c : {Case{"12", 7, "12007.pos"}, Case{"A1", 7, "A1007.pos"}, Case{"A1", 123, "A1123.pos"},
                          Case{"A 1", 45, "A01045.pos"}})
        EXPECT_EQ(PosFileName(c.code, c.num), QString(c.name)) << c.code;
}

// The cases sit on both sides of the boundary: a read date equal to today is kept, and the day
// after it moves back a hundred years.
TEST(MdbImportRules, OnlyBirthDatesAfterTodayLoseACentury)
{
    // Departure: only a date after today goes back a century, 2001 stays 2001 (see docs/departures.md).
    const QDate today(2026, 6, 15);
    struct Case { QDate read, expected; };
    for (const Case& c : {Case{QDate(2045, 3, 1), QDate(1945, 3, 1)}, Case{QDate(2000, 3, 1), QDate(2000, 3, 1)},
                          Case{QDate(2001, 3, 1), QDate(2001, 3, 1)}, Case{QDate(2010, 3, 1), QDate(2010, 3, 1)},
                          Case{QDate(2026, 6, 16), QDate(1926, 6, 16)}, Case{QDate(2026, 6, 15), QDate(2026, 6, 15)}})
        EXPECT_EQ(AccessBirthDate(c.read, today), c.expected) << c.read.toString().toStdString();
}

// The count is the number of x,y pairs wanted. Lines may end in CRLF or LF, and exponent notation
// is read, so 3 pairs give 3 x 2 x 4 = 24 bytes.
TEST(MdbImportRules, SampleFilesBecomeFloatPairs)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/x.pos";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1.5,-2.25\r\n0,3\n-0.125,1e2\n");
    f.close();
    QByteArray s;
    ASSERT_TRUE(ReadPosFile(path, 3, s));
    EXPECT_EQ(s, floats({1.5f, -2.25f, 0.0f, 3.0f, -0.125f, 100.0f}));
    ASSERT_TRUE(ReadPosFile(path, 4, s));   // a short file leaves zeros
    EXPECT_EQ(s, floats({1.5f, -2.25f, 0.0f, 3.0f, -0.125f, 100.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(ReadPosFile(path, 1, s));   // a longer one extends the stream
    // Only 1 pair was asked for, yet all three lines are kept: 24 bytes. s is replaced on each
    // call, not appended to.
    EXPECT_EQ(s.size(), 24);
    QString error;
    // A negative count and one above 8000000 are refused. Only the missing-file message is checked
    // word for word.
    EXPECT_FALSE(ReadPosFile(path, -1, s, &error));
    EXPECT_FALSE(ReadPosFile(path, 8000001, s, &error));
    EXPECT_FALSE(ReadPosFile(dir.path() + "/absent.pos", 3, s, &error));
    EXPECT_EQ(error, "Fichier introuvable !");
    // The same file rewritten with a semicolon separator is refused.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("1.5;2\n");
    f.close();
    EXPECT_FALSE(ReadPosFile(path, 1, s, &error));
}

TEST_F(MdbImportTest, FullImportOfPatientsSequencesProtocolsAndExercises)
{
    openDataModule();
    // present already, under its date read 2045 -> 1945
    {
        // Two rows already stand before the import. The patient matches the E5 row once its birth
        // date loses a century, and the norm carries the name of the DEJA protocol.
        dbe::Table t(data(), "Patient.DB");
        t.Open();
        t.Append();
        t.FieldByName("NOM")->setAsString("ANCIEN");
        t.FieldByName("PRENOM")->setAsString("Paul");
        t.FieldByName("BIRTHDT")->setAsDate(QDate(1945, 1, 2));
        t.Post();
        dbe::Table n(data(), "Norme.DB");
        n.Open();
        n.Append();
        n.FieldByName("NOM")->setAsString("DEJA");
        n.Post();
    }
    auto s = source();
    // Of the six patients, SANSDATE and SANSPRENOM are logged as incomplete, MAUVAISE has an
    // impossible day, ANCIEN matches the patient already there, and the "../x" one is imported
    // under the name CHEMIN.
    s->data["Patients"] = {patient("A1", "DUPONT", "Jean", "03/04/1960"), patient("B2", "SANSDATE", "Luc", ""),
                           patient("C3", "SANSPRENOM", "", "01/01/1970"), patient("D4", "MAUVAISE", "Date", "31/02/1970"),
                           patient("E5", "ANCIEN", "Paul", "02/01/2045"), patient("../x", "CHEMIN", "Pierre", "05/05/1955")};
    // YO30 has a non-zero surface minimum and gets a new norm. NUL is all zeros and gets none.
    // DEJA reuses the norm of that name.
    s->data["Types"] = {protocol("YO30", "YO", 1.5), protocol("NUL", "YF", 0.0), protocol("DEJA", "YO", 2.0)};
    // B2's sequence brings nothing, because its patient is not imported. E5's goes to the present
    // patient.
    s->data["Sequences"] = {sequence("A1", "7", "YO30", "10:01:00"), sequence("A1", "8", "YO30", "10:02:00"),
                            sequence("A1", "9", "NUL", "10:03:00"), sequence("A1", "10", "DEJA", "10:04:00"),
                            sequence("B2", "1", "YO30"), sequence("E5", "1", "YO30", "11:00:00"),
                            sequence("../x", "1", "YO30", "12:00:00")};
    // Date and time arrive as QDateTime values, the time on a day-zero date. The second row has
    // only an unknown game type and is still imported, with a null TYPE.
    s->data["Exercices"] = {row({{"Code_Patient", "A1"}, {"Type_Jeu", "BAP"}, {"Code_Jeu", "N3"},
                                 {"Date_Exercice", QDateTime(QDate(2018, 12, 30), QTime(0, 0))},
                                 {"Heure_Exercice", QDateTime(QDate(1899, 12, 30), QTime(10, 22, 33))},
                                 {"Performance_Exercice", qint64(87)}}),
                            row({{"Code_Patient", "A1"}, {"Type_Jeu", "XYZ"}})};
    writePos("A1007.pos", "1.5,2.5\n-1,0.25\n3,4\n");   // n = 0,1 s x 40 = 4 samples
    writePos("A1008.pos", "1,1\n");
    writePos("A1009.pos", "2,2\n");
    writePos("A1010.pos", "3,3\n");
    writePos("E5001.pos", "4,4\n");
    // Departure: a patient code that leads out of the data folder reads nothing (see docs/departures.md).
    writePos("../x001.pos", "5,5\n");   // where "../x" would lead: never read
    const auto c = run(std::move(s), true);
    // Departure: the unreadable date of MAUVAISE skips that patient and the import goes on (see docs/departures.md).
    EXPECT_EQ(c.patients, 2);   // DUPONT and CHEMIN, the one after MAUVAISE
    EXPECT_EQ(c.present, 4);    // three skipped (MAUVAISE among them), one present
    EXPECT_EQ(c.types, 3);
    EXPECT_EQ(c.normes, 1);     // YO30 only: NUL is all 0, DEJA is there already
    EXPECT_EQ(c.mesures, 5);    // four of A1, one of E5; the "../x" file is refused
    EXPECT_EQ(c.jeux, 2);

    // Rows come in table order, so pats[0] is the patient added before the import and DUPONT is
    // pats[1].
    const auto pats = rows(data(), "Patient.DB", {"NOM", "BIRTHDT", "ADRESSE", "TELOFF", "CLASSE", "FK_USE", "FLAG", "DATE_PAT"});
    ASSERT_EQ(pats.size(), 3);
    EXPECT_EQ(pats[1]["NOM"].toString(), "DUPONT");
    EXPECT_EQ(pats[1]["ADRESSE"].toString(), "1 rue du Port");
    EXPECT_EQ(pats[1]["TELOFF"].toString(), "02");
    EXPECT_EQ(pats[1]["CLASSE"].toInt(), 1);
    EXPECT_EQ(pats[1]["FK_USE"].toInt(), 3);
    EXPECT_EQ(pats[1]["DATE_PAT"].toDate(), QDate(2026, 6, 15));
    const auto types = rows(data(), "Type.DB", {"CODE", "FK_NORM_1", "MES_1", "FREQ", "DUREE"});
    ASSERT_EQ(types.size(), 3);
    const auto norms = rows(data(), "Norme.DB", {"PK_NORME", "NOM", "SURF_Min"});
    EXPECT_EQ(types[0]["CODE"].toString(), "YO30");
    // The two MES_1 values differ only where Type_Yeux differs: "YO" gives a leading 0 and "YF" a
    // leading 1.
    EXPECT_EQ(types[0]["MES_1"].toString(), "0000000");
    // norms[0] is DEJA, already present; norms[1] is the one created from YO30.
    EXPECT_EQ(types[0]["FK_NORM_1"], norms[1]["PK_NORME"]);
    EXPECT_DOUBLE_EQ(norms[1]["SURF_Min"].toDouble(), 1.5);
    EXPECT_TRUE(types[1]["FK_NORM_1"].isNull());   // all reference values 0
    EXPECT_EQ(types[1]["MES_1"].toString(), "1000000");
    // Departure: a protocol is linked to the norm of its name already there (see docs/departures.md).
    EXPECT_EQ(types[2]["FK_NORM_1"], norms[0]["PK_NORME"]);   // the norm already there
    // Posturo rows follow the import order: A1's sequences 7 to 10, then E5's.
    const auto post = rows(data(), "Posturo.DB", {"Data", "FK_Norm", "Situation", "Duree", "Frequence"});
    ASSERT_EQ(post.size(), 5);
    // The file holds 3 pairs against 4 expected samples, so the last pair stays zero.
    EXPECT_EQ(post[0]["Data"].toByteArray(), floats({1.5f, 2.5f, -1.0f, 0.25f, 3.0f, 4.0f, 0.0f, 0.0f}));
    EXPECT_EQ(post[0]["Duree"].toInt(), 100);
    EXPECT_EQ(post[0]["FK_Norm"], types[0]["FK_NORM_1"]);
    // post[2] is sequence 9, on NUL, which has no norm. post[3] is sequence 10, on DEJA.
    EXPECT_TRUE(post[2]["FK_Norm"].isNull());
    EXPECT_EQ(post[3]["FK_Norm"], norms[0]["PK_NORME"]);
    const auto mes = rows(data(), "Mesure.DB", {"TYPE", "NBIMAGE", "HEURE", "FK_DAT", "FK_EXA"});
    EXPECT_EQ(mes[0]["TYPE"].toString(), "W");
    EXPECT_EQ(mes[0]["NBIMAGE"].toInt(), 4);
    EXPECT_EQ(mes[0]["HEURE"].toTime(), QTime(10, 1));
    // Four examinations for A1, one for E5 and one for "../x", whose sample file was refused; B2's
    // patient was skipped.
    EXPECT_EQ(rows(data(), "Examen.DB", {"PK_EXA"}).size(), 6);   // the refused file's examination stays
    const auto jeux = rows(data(), "Jeu.DB", {"DATE_JEU", "TIME", "TYPE", "SCORE", "NIVEAU"});
    ASSERT_EQ(jeux.size(), 2);
    // Game date and time are stored as text in dd/MM/yyyy and hh:mm:ss, and the integer score as
    // text.
    EXPECT_EQ(jeux[0]["DATE_JEU"].toString(), "30/12/2018");
    EXPECT_EQ(jeux[0]["TIME"].toString(), "10:22:33");
    EXPECT_EQ(jeux[0]["TYPE"].toInt(), 2);
    EXPECT_EQ(jeux[0]["SCORE"].toString(), "87");
    EXPECT_TRUE(jeux[1]["TYPE"].isNull());
    // The message names the sequence by its time (12:00:00 is the "../x" one) and carries the same
    // text as a missing file, so a path leading out is treated as absent.
    EXPECT_TRUE(dialogs_.shownTexts().contains("Erreur à l'importation de la mesure : 12:00:00\n\nFichier introuvable !"))
        << dialogs_.shownTexts().join("|").toStdString();
    // One CRLF-ended line per skipped or present patient, in source order. The empty first name
    // leaves two spaces before the colon.
    EXPECT_EQ(QString::fromUtf8(readFile(file("IMPORT.log"))),
              "04/03/2026 09:05:07 : SANSDATE Luc : Date de naissance à compléter\r\n"
              "04/03/2026 09:05:07 : SANSPRENOM  : Prénom à compléter\r\n"
              "04/03/2026 09:05:07 : MAUVAISE Date : Date de naissance à compléter\r\n"
              "04/03/2026 09:05:07 : ANCIEN Paul : Patient existant\r\n");
}

// The source has protocols, sequences, exercises and a sample file, yet none of the six dependent
// tables may get a row.
TEST_F(MdbImportTest, PatientsOnlyModeWritesOnlyPatients)
{
    openDataModule();
    auto s = source();
    s->data["Patients"] = {patient("A1", "DUPONT", "Jean", "03/04/1960")};
    s->data["Types"] = {protocol("YO30", "YO", 1.5)};
    s->data["Sequences"] = {sequence("A1", "7", "YO30")};
    s->data["Exercices"] = {row({{"Code_Patient", "A1"}, {"Type_Jeu", "BAP"}})};
    writePos("A1007.pos", "1,1\n");
    const auto c = run(std::move(s), false);
    EXPECT_EQ(c.patients, 1);
    for (const char* t : {"Examen.DB", "Mesure.DB", "Posturo.DB", "Jeu.DB", "Norme.DB", "Type.DB"})
        EXPECT_TRUE(rows(data(), t, {}).isEmpty()) << t;
}

TEST_F(MdbImportTest, WizardNeedsTheAccessFileThenWalksToTheImport)
{
    openDataModule();
    {
        // Two users, so selecting grid row 1 picks Bruno, whose key the test expects to reach
        // FK_USE as 2.
        dbe::Table u(data(), "Users.DB");
        u.Open();
        for (const char* n : {"Alice", "Bruno"}) {
            u.Append();
            u.FieldByName("NOM")->setAsString(n);
            u.Post();
        }
    }
    FullAccessImport = 1;
    // The hook replaces opening the real file. The path check shows the wizard passes the file
    // name as it is on disk, lowercase here.
    TfmMdbImport::setOpener([this](const QString& path) -> std::unique_ptr<orvo::platform::AccessSource> {
        EXPECT_TRUE(path.endsWith("/telmora2000.MDB")) << path.toStdString();
        auto s = source();
        s->data["Patients"] = {patient("A1", "DUPONT", "Jean", "03/04/1960")};
        return s;
    });
    TfmMdbImport w;
    w.show();
    EXPECT_TRUE(w.fullMode());
    w.setFolder(access());
    // The folder has no database file yet, so Next stays disabled.
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    // why it stays grey: the one file name it takes
    EXPECT_TRUE(w.folderState->isVisible());
    EXPECT_TRUE(w.folderState->text().startsWith("Aucun fichier Telmora2000.mdb dans ce dossier")) << w.folderState->text().toStdString();
    // The empty file is created in a different case than the message names, so the match ignores
    // case. FilesChange rescans the folder.
    QFile(access() + "/telmora2000.MDB").open(QIODevice::WriteOnly);
    w.FilesChange();
    ASSERT_TRUE(w.btNextIntro->isEnabled());
    EXPECT_FALSE(w.folderState->isVisible());
    w.btNextIntro->click();
    ASSERT_EQ(w.pages->currentWidget(), w.pgUser);
    EXPECT_EQ(w.sourceCount["Patient(s) :"]->text(), "1");
    w.dbgUser->selectRow(1);
    w.btNextUser->click();
    EXPECT_EQ(w.dbUser->text(), "Bruno");
    w.btNextImport->click();
    EXPECT_EQ(w.addedCount["Patient(s) :"]->text(), "1");
    EXPECT_TRUE(w.btClose->isEnabled());
    EXPECT_EQ(rows(data(), "Patient.DB", {"FK_USE"})[0]["FK_USE"].toInt(), 2);
    // the patients-only mode shows only the patients' lines
    FullAccessImport = 0;
    TfmMdbImport p;
    p.show();
    EXPECT_EQ(p.Titre->text(), "Importation des patients d'une base ACCESS");
    // Jumps to the process page without importing, only to see which count labels are shown.
    p.pages->setCurrentWidget(p.pgProcess);
    EXPECT_TRUE(p.addedCount["Patient(s) :"]->isVisible());
    EXPECT_FALSE(p.addedCount["Mesure(s) :"]->isVisible());
}

TEST_F(MdbImportTest, ConnectionFailureStaysOnTheFirstPage)
{
    openDataModule();
    // No opener hook is set here, so the real reader meets the empty file and fails.
    QFile(access() + "/Telmora2000.mdb").open(QIODevice::WriteOnly);   // empty: not an Access file
    TfmMdbImport w;
    w.setFolder(access());
    ASSERT_TRUE(w.btNextIntro->isEnabled());
    // The failed connection shows exactly one dialog and leaves the wizard on its intro page.
    w.btNextIntroClick();
    EXPECT_EQ(w.pages->currentWidget(), w.pgIntro);
    ASSERT_EQ(dialogs_.shown().size(), 1);
    EXPECT_TRUE(dialogs_.shownTexts()[0].startsWith("Connection à la base de données " + access() + " impossible\n\n"));
}

// openMdb must throw AccessError for every one of these files: an empty file, filler bytes, a
// header cut to 100 bytes, a full header followed by a partial page, and a path with no file.
TEST(MdbReader, FilesThatAreNotAccessDatabasesAreRefused)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.path() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QByteArray header(4096, '\0');
    header.replace(0, 4, QByteArray("\x00\x01\x00\x00", 4));
    header.replace(4, 15, "Standard Jet DB");
    header[0x14] = 1;
    QByteArray garbage(8192, '\0');
    // The filler is computed, so every run writes the same bytes.
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919) % 251);
    const QStringList files{write("empty.mdb", {}), write("garbage.mdb", garbage), write("cut.mdb", header.left(100)),
                            write("halfpage.mdb", header + QByteArray(1000, '\0')), dir.path() + "/absent.mdb"};
    for (const QString& f : files)
        EXPECT_THROW(orvo::platform::openMdb(f), orvo::platform::AccessError) << f.toStdString();
}

TEST(MdbReader, ReadsARealFileWhenOneIsGiven)
{
    // ORVO_TEST_MDB names another Access file to read; the kept real one otherwise
    QString path = qEnvironmentVariable("ORVO_TEST_MDB");
    // For each table, the number of rows read must equal rowCount, and the table must have
    // columns.
    if (path.isEmpty()) path = QStringLiteral(ORVO_TEST_DATA "/node-adodb.mdb");
    auto src = orvo::platform::openMdb(path);
    ASSERT_FALSE(src->tables().isEmpty());
    for (const QString& t : src->tables()) {
        const auto rows = src->rows(t);
        EXPECT_EQ(rows.size(), src->rowCount(t)) << t.toStdString();
        EXPECT_FALSE(src->columns(t).isEmpty());
    }
}

TEST(MdbReader, ReadsTheKeptAccessFile)
{
    // a real Access file (tests/maintenance/data, with its licence): one table of three rows
    auto src = orvo::platform::openMdb(QStringLiteral(ORVO_TEST_DATA "/node-adodb.mdb"));
    // The kept file has one table whose five columns must come back with these kinds in this
    // order.
    ASSERT_EQ(src->tables(), QStringList{"Users"});
    using Kind = AccessColumn::Kind;
    const QList<QPair<QString, Kind>> columns{{"UserId", Kind::Integer},       {"UserName", Kind::Text},
                                              {"UserSex", Kind::Text},         {"UserBirthday", Kind::DateTime},
                                              {"UserMarried", Kind::Boolean}};
    const auto cols = src->columns("Users");
    ASSERT_EQ(cols.size(), columns.size());
    for (int i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].name, columns[i].first);
        EXPECT_EQ(cols[i].kind, columns[i].second) << cols[i].name.toStdString();
    }
    EXPECT_EQ(src->rowCount("Users"), 3);
    struct Row {
        qint64 id;
        QString name, sex;
        QDate birthday;
        bool married;
    };
    // the third row's texts are not Latin-1: the reader gives them whole
    const Row expected[] = {{1, "Nuintun", "Male", QDate(1989, 1, 25), true},
                            {2, "Angela", "Female", QDate(1988, 12, 18), false},
                            {3, QString::fromUtf8("张三"), QString::fromUtf8("男"), QDate(1986, 12, 18), true}};
    const auto rows = src->rows("Users");
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The lookup with "userid" finds the UserId column, so accessValue ignores case in names.
        EXPECT_EQ(accessValue(rows[i], "userid").toLongLong(), expected[i].id);
        EXPECT_EQ(accessValue(rows[i], "UserName").toString(), expected[i].name);
        EXPECT_EQ(accessValue(rows[i], "UserSex").toString(), expected[i].sex);
        EXPECT_EQ(accessValue(rows[i], "UserBirthday").toDateTime().date(), expected[i].birthday);
        EXPECT_EQ(accessValue(rows[i], "UserMarried").toBool(), expected[i].married);
    }
}
