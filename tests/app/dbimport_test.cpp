// The import of another database into the program's: the folder check, the report of the
// patients already there, operators and references matched by name, and rows that fail.
#include "Started.h"

#include "DbImport.h"
#include "DbImportWizard.h"
#include "Define.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <orvo/common/Delphi.h>

#include <sqlite3.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class DbImportTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        src = srcDir.path() + "/base";
        ASSERT_EQ(QProcess::execute(binDir() + "/orvo-newdb", {src}), 0);
        // two patients of another practice, one operator, one profession, one pathology
        {
            dbe::Table u(src, "USER.DB");
            u.Open();
            u.Append();
            u.FieldByName("NOM")->setAsString("Dr Autre");
            u.Post();
            user = u.FieldByName("PK_USE")->AsInteger();
            dbe::Table pr(src, "Prof.DB");
            pr.Open();
            pr.Append();
            pr.FieldByName("Nom")->setAsString("Boulanger");
            pr.Post();
            prof = pr.FieldByName("PK_PRO")->AsInteger();
            dbe::Table pa(src, "Path.DB");
            pa.Open();
            pa.Append();
            pa.FieldByName("NOM")->setAsString("Pied plat");
            pa.Post();
            path = pa.FieldByName("PK_PTH")->AsInteger();
        }
        for (const char* n : {"LEROY", "MOREAU"}) {
            const PatientRows r = addPatient(src, n, 2, 2, "70", 1);
            dbe::Table t(src, "Patient.DB");
            t.Open();
            t.Locate("PK_PAT", r.patient);
            t.Edit();
            t.FieldByName("FK_USE")->setAsInteger(user);
            t.FieldByName("FK_PRO")->setAsInteger(prof);
            t.Post();
            dbe::Table e(src, "Examen.DB");
            e.Open();
            for (int exa : r.exams) {
                e.Locate("PK_EXA", exa);
                e.Edit();
                e.FieldByName("FK_PTH")->setAsInteger(path);
                e.Post();
            }
        }
        dbe::Table d(src, "Data.DB");
        d.Open();
        for (d.First(); !d.Eof(); d.Next()) {
            d.Edit();
            d.FieldByName("ZIPPED")->setAsInteger(0);
            d.FieldByName("I1")->setAsInteger(7);
            d.Post();
        }
    }
    int rows(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }
    QTemporaryDir srcDir;
    QString src;
    int user = 0, prof = 0, path = 0;
};

} // namespace

TEST_F(DbImportTest, FolderCheck)
{
    EXPECT_TRUE(DbImporter::CheckFolder(src).ok);
    // 7 of the 8 tables
    QFile::rename(src + "/Prof.DB", src + "/Prof.keep");
    EXPECT_EQ(DbImporter::CheckFolder(src).files.size(), 7);
    EXPECT_FALSE(DbImporter::CheckFolder(src).ok);
    QFile::rename(src + "/Prof.keep", src + "/prof.db");   // any case
    EXPECT_TRUE(DbImporter::CheckFolder(src).ok);
    // the program's own folder, however it is written
    EXPECT_TRUE(DbImporter::CheckFolder(folder->data()).ownDatabase);
    EXPECT_FALSE(DbImporter::CheckFolder(folder->data() + "/../DATA").ok);
    QFile::link(folder->data(), srcDir.path() + "/lien");
    EXPECT_FALSE(DbImporter::CheckFolder(srcDir.path() + "/lien").ok);

    // the wizard's Next follows it
    TfmDbImport w(m);
    w.setFolder(src + "/../base");
    EXPECT_TRUE(w.btNextIntro->isEnabled());
    w.setFolder(srcDir.path() + "/lien");
    EXPECT_FALSE(w.btNextIntro->isEnabled());
}

TEST_F(DbImportTest, SameDatabaseTwiceReportsEveryPatientAndAddsTheOperatorOnce)
{
    const int patients = rows("Patient.DB"), exams = rows("Examen.DB"), users = rows("USER.DB");
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            // a patient already there keeps its own operator for what is appended to it
            dbe::Table t(folder->data(), "Patient.DB");
            t.Open();
            ASSERT_TRUE(t.Locate("NOM", "LEROY"));
            t.Edit();
            t.FieldByName("FK_USE")->setAsInteger(99);
            t.Post();
        }
        TfmDbImport w(m);
        w.setFolder(src);
        w.btNextIntroClick();
        ASSERT_EQ(w.pages->currentWidget(), w.pgImport) << messages().join('|').toStdString();
        w.btNextImportClick();
        EXPECT_TRUE(w.btClose->isEnabled());
        EXPECT_EQ(w.reReport->isVisibleTo(&w), run == 1);
    }
    EXPECT_EQ(rows("Patient.DB"), patients + 2);
    EXPECT_EQ(rows("Examen.DB"), exams + 8);
    EXPECT_EQ(rows("USER.DB"), users + 1);
    EXPECT_EQ(rows("Prof.DB", "Nom='Boulanger'"), 1);
    EXPECT_EQ(rows("Path.DB", "NOM='Pied plat'"), 1);
    EXPECT_EQ(rows("Pres.DB"), 0);   // no prescriber named: no blank row
    QFile f(AppDir + "IMPORT.TXT");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Patient existant : LEROY Jean\r\nPatient existant : MOREAU Jean\r\n"));
    // the imported rows carry the operator found or added, the measurements their marks
    dbe::Table u(folder->data(), "USER.DB");
    u.Open();
    ASSERT_TRUE(u.Locate("NOM", "Dr Autre"));
    const int key = u.FieldByName("PK_USE")->AsInteger();
    EXPECT_EQ(rows("Patient.DB", QString("FK_USE=%1").arg(key)), 1);
    EXPECT_EQ(rows("Examen.DB", "FK_USE=99"), 2);   // LEROY's of the second run
    EXPECT_EQ(rows("Mesure.DB", "FK_USE=99"), 4);
    EXPECT_EQ(rows("Mesure.DB", QString("FK_USE=%1").arg(key)), 12);
    EXPECT_EQ(rows("Data.DB", "I1=7"), 16);
    // the alias lives in this run only
    QFile config(folder->dir() + "dbe.ini");
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_FALSE(config.readAll().toUpper().contains("ORVO_IMPORT"));
    EXPECT_TRUE(dbe::session().IsAlias("ORVO_IMPORT"));
}

TEST_F(DbImportTest, FailingRowsBringNothingOfTheirs)
{
    const int patients = rows("Patient.DB"), exams = rows("Examen.DB"), mesures = rows("Mesure.DB"), data = rows("Data.DB");
    DbImporter importer;
    DbImporter::Hooks h;
    int patientPosts = 0, mesurePosts = 0;
    h.beforePost = [&](const QString& step) {
        if (step == "patient" && ++patientPosts == 1)
            throw std::runtime_error("patient refusé");
        if (step == "mesure" && ++mesurePosts == 2)
            throw std::runtime_error("mesure refusée");
    };
    importer.setHooks(h);
    importer.Connect(src);
    importer.Run();
    // the first patient failed: none of its examinations; the second came with 2 examinations
    // and 3 of its 4 measurements, and no acquisition row of the failed one
    EXPECT_EQ(rows("Patient.DB"), patients + 1);
    EXPECT_EQ(rows("Patient.DB", "NOM='LEROY'"), 0);
    EXPECT_EQ(rows("Examen.DB"), exams + 2);
    EXPECT_EQ(rows("Mesure.DB"), mesures + 3);
    EXPECT_EQ(rows("Data.DB"), data + 3);
    EXPECT_EQ(importer.counts().patients, 1);
    EXPECT_EQ(importer.counts().mesures, 3);
    EXPECT_EQ(importer.counts().users, 1);
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "Erreur à l'importation du patient : LEROY Jean\n\npatient refusé");
    EXPECT_TRUE(shown[1].startsWith("Erreur à l'importation de la mesure : "));
}

// A failure that ends the import inside a patient (here the report cannot be written) takes that
// patient's rows back, and its counts with them: the counts shown are what the database holds.
TEST_F(DbImportTest, AnImportEndedInsideAPatientCountsNothingOfIt)
{
    {
        DbImporter first;
        first.Connect(src);
        first.Run();
        ASSERT_EQ(first.counts().patients, 2);
    }
    struct ReportFails : DbImporter {
        void reportLine(const QString&) override { throw std::runtime_error("rapport impossible"); }
    };
    ReportFails again;
    QList<DbImporter::Counts> shown;
    DbImporter::Hooks h;
    h.counted = [&](const DbImporter::Counts& c) { shown << c; };
    again.setHooks(h);
    again.Connect(src);
    EXPECT_THROW(again.Run(), std::exception);
    EXPECT_EQ(again.counts().present, 0);
    EXPECT_EQ(again.counts().patients, 0);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().present, 0);
}

TEST_F(DbImportTest, SourceThatCannotBeOpened)
{
    QFile bad(src + "/Patient.DB");
    bad.open(QIODevice::WriteOnly | QIODevice::Truncate);
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    TfmDbImport w(m);
    w.setFolder(src);
    // said on the first page, naming the table, in French: "Suivant >" stays grey
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    EXPECT_TRUE(w.folderState->text().startsWith("Le fichier Patient.DB (dossier " + QDir(src).absolutePath() + ")"))
        << w.folderState->text().toStdString();
    EXPECT_TRUE(w.folderState->text().contains("n'est pas une table lisible")) << w.folderState->text().toStdString();
    w.btNextIntroClick();
    EXPECT_EQ(w.pages->currentWidget(), w.pgIntro);
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().startsWith("Connection à la base de données " + src + " impossible\n\n"));
    EXPECT_TRUE(messages().last().contains("Patient.DB")) << messages().last().toStdString();
    EXPECT_FALSE(messages().last().contains("Corrupt")) << messages().last().toStdString();
}

TEST_F(DbImportTest, MeasurementWithoutItsAcquisitionIsLeftOutAndNamedInTheReport)
{
    const int mesures = rows("Mesure.DB"), data = rows("Data.DB");
    // LEROY's second measurement (10:01) has lost its acquisition row
    {
        dbe::Table m(src, "Mesure.DB");
        m.Open();
        ASSERT_TRUE(m.Locate("HEURE", QTime(10, 1)));
        dbe::Table d(src, "Data.DB");
        d.Open();
        ASSERT_TRUE(d.Locate("ID_Acq", m.FieldByName("FK_DAT")->AsInteger()));
        d.Delete();
    }
    TfmDbImport w(m);
    w.setFolder(src);
    w.btNextIntroClick();
    ASSERT_EQ(w.pages->currentWidget(), w.pgImport) << messages().join('|').toStdString();
    w.btNextImportClick();
    EXPECT_EQ(rows("Mesure.DB"), mesures + 7);
    EXPECT_EQ(rows("Data.DB"), data + 7);
    // every measurement imported can be loaded: its acquisition row exists
    dbe::Table t(folder->data(), "Mesure.DB");
    t.Open();
    dbe::Table d(folder->data(), "Data.DB");
    d.Open();
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_TRUE(d.Locate("ID_Acq", t.FieldByName("FK_DAT")->AsInteger()));
    QFile f(AppDir + "IMPORT.TXT");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Ajout de la mesure : 10:01:00\r\n"));
    EXPECT_TRUE(w.reReport->isVisibleTo(&w));
    EXPECT_EQ(w.reReport->toPlainText(), "Ajout de la mesure : 10:01:00");
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

TEST_F(DbImportTest, FailingAcquisitionRowTakesItsMeasurementWithIt)
{
    const int mesures = rows("Mesure.DB"), data = rows("Data.DB");
    DbImporter importer;
    DbImporter::Hooks h;
    int posts = 0;
    h.beforePost = [&](const QString& step) {
        if (step == "acquisition" && ++posts == 2)
            throw std::runtime_error("acquisition refusée");
    };
    importer.setHooks(h);
    importer.Connect(src);
    importer.Run();
    EXPECT_EQ(rows("Mesure.DB"), mesures + 7);
    EXPECT_EQ(rows("Data.DB"), data + 7);
    EXPECT_EQ(importer.counts().mesures, 7);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], "Ajout de la mesure : 10:01:00\n\nacquisition refusée");
}

TEST_F(DbImportTest, FailingExaminationRollsBackItsReferencesAndMeasurements)
{
    struct Case {
        const char* name;
        std::function<bool(int)> refuse;   // the n-th examination posted (from 1) fails
        int exams, mesures, pathologies;
    };
    const Case cases[] = {
        {"every examination", [](int) { return true; }, 0, 0, 0},
        // the first examination added "Pied plat" and failed: the second adds it again
        {"the first one", [](int n) { return n == 1; }, 3, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int exams = rows("Examen.DB"), mesures = rows("Mesure.DB"), data = rows("Data.DB"), paths = rows("Path.DB");
        // the patients are new at each run
        {
            dbe::Table t(folder->data(), "Patient.DB");
            t.Open();
            while (t.RecordCount() > 0) {
                t.First();
                t.Delete();
            }
        }
        dialogs.clear();
        DbImporter importer;
        DbImporter::Hooks h;
        int posted = 0;
        h.beforePost = [&](const QString& step) {
            if (step == "examen" && c.refuse(++posted))
                throw std::runtime_error("examen refusé");
        };
        importer.setHooks(h);
        importer.Connect(src);
        importer.Run();
        EXPECT_EQ(rows("Examen.DB"), exams + c.exams);
        EXPECT_EQ(rows("Mesure.DB"), mesures + c.mesures);
        EXPECT_EQ(rows("Data.DB"), data + c.mesures);
        EXPECT_EQ(rows("Path.DB"), paths + c.pathologies);
        EXPECT_EQ(importer.counts().pathologies, c.pathologies);
        EXPECT_EQ(importer.counts().examens, c.exams);
        EXPECT_EQ(importer.counts().mesures, c.mesures);
        // the patients stay, with the operator they brought
        EXPECT_EQ(importer.counts().patients, 2);
        EXPECT_EQ(rows("Patient.DB"), 2);
        EXPECT_EQ(rows("USER.DB", "NOM='Dr Autre'"), 1);
        ASSERT_EQ(messages().size(), 4 - c.exams);
        for (const QString& text : messages())
            EXPECT_TRUE(text.startsWith("Erreur à l'importation de l'examen : ")) << text.toStdString();
    }
}

TEST_F(DbImportTest, SourceTableHoldingAnotherTableIsRefusedOnTheFirstPage)
{
    // each table of the source replaced by another table's file, in turn
    const QStringList tables{"Patient.DB", "Examen.DB", "Mesure.DB", "Data.DB", "Path.DB", "Pres.DB", "Prof.DB", "USER.DB"};
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        const QString donor = table == "Prof.DB" ? "Path.DB" : "Prof.DB";
        ASSERT_TRUE(QFile::rename(src + "/" + table, src + "/keep"));
        ASSERT_TRUE(QFile::copy(src + "/" + donor, src + "/" + table));
        dialogs.clear();
        TfmDbImport w(m);
        w.setFolder(src);
        // the eight files are there, but one is not its table: said on the first page
        EXPECT_FALSE(w.btNextIntro->isEnabled());
        EXPECT_TRUE(w.folderState->text().startsWith("La table " + table + " de ce dossier n'a pas le champ "))
            << w.folderState->text().toStdString();
        w.btNextIntroClick();
        EXPECT_EQ(w.pages->currentWidget(), w.pgIntro);
        EXPECT_FALSE(w.btNextIntro->isEnabled());
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages()[0].startsWith("Connection à la base de données " + src + " impossible\n\n"))
            << messages()[0].toStdString();
        EXPECT_TRUE(messages()[0].contains("La table " + table, Qt::CaseInsensitive)) << messages()[0].toStdString();
        EXPECT_TRUE(messages()[0].contains("n'a pas le champ")) << messages()[0].toStdString();
        ASSERT_TRUE(QFile::remove(src + "/" + table));
        ASSERT_TRUE(QFile::rename(src + "/keep", src + "/" + table));
    }
    // the source back as it was: it connects
    dialogs.clear();
    TfmDbImport w(m);
    w.setFolder(src);
    w.btNextIntroClick();
    EXPECT_EQ(w.pages->currentWidget(), w.pgImport) << messages().join('|').toStdString();
}

TEST_F(DbImportTest, FirstPageSaysWhyNextStaysGrey)
{
    QTemporaryDir empty;
    QFile::link(folder->data(), srcDir.path() + "/lien");
    struct Case {
        const char* name;
        std::function<QString()> folder;
        QString why;   // empty: nothing said, "Suivant >" enabled
    };
    const Case cases[] = {
        {"the eight tables", [&] { return src; }, {}},
        {"one missing", [&] {
             QFile::rename(src + "/Prof.DB", src + "/Prof.keep");
             return src;
         }, "Table manquante : Prof.db"},
        {"two missing", [&] {
             QFile::rename(src + "/USER.DB", src + "/User.keep");
             return src;
         }, "Tables manquantes : Prof.db, User.db"},
        {"none of them", [&] { return empty.path(); }, "Aucune table de base de données dans ce dossier."},
        {"the practice's own, through a link", [&] { return srcDir.path() + "/lien"; },
         "Ce dossier est la base de données du cabinet : choisissez celle d'un autre poste."},
    };
    TfmDbImport w(m);
    w.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.setFolder(c.folder());
        EXPECT_EQ(w.btNextIntro->isEnabled(), c.why.isEmpty());
        EXPECT_EQ(w.folderState->isVisible(), !c.why.isEmpty());
        EXPECT_EQ(w.folderState->text(), c.why);
    }
}

// What a box says of a failed examination or measurement also goes into IMPORT.TXT and the
// report shown, on one line each; an examination whose date is no date comes in without one and
// the report says so.
TEST_F(DbImportTest, FailedRowsAndAnUnreadableDateGoIntoTheReport)
{
    // LEROY's first examination holds a date written by another program that is no date
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((src + "/Examen.DB").toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE Examen SET DATE = '31/02/2024' WHERE PK_EXA = (SELECT min(PK_EXA) FROM Examen)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const int exams = rows("Examen.DB");
    // MOREAU's second examination fails, and LEROY's second measurement
    DbImporter importer;
    int examens = 0, mesures = 0;
    DbImporter::Hooks h;
    h.beforePost = [&](const QString& step) {
        if (step == "examen" && ++examens == 4)
            throw std::runtime_error("examen refusé");
        if (step == "mesure" && ++mesures == 2)
            throw dbe::EngineError(dbe::Err::KeyViol, "Key violation.\nTable: Mesure.DB");
    };
    importer.setHooks(h);
    importer.Connect(src);
    importer.Run();
    EXPECT_EQ(rows("Examen.DB"), exams + 3);
    EXPECT_EQ(rows("Examen.DB", "INTITULE='Examen 1' and DATE is null"), 1);
    const QString today = orvo::common::DateToStr(QDate::currentDate());
    const QStringList expected{
        QString::fromUtf8("Examen importé sans date (date illisible « 31/02/2024 ») : Examen 1"),
        "Erreur à l'importation de la mesure : 10:01:00 - Une fiche avec la même clé existe déjà dans la table Mesure.DB : "
        "cette fiche n'est pas enregistrée.",
        "Erreur à l'importation de l'examen : " + today + " Examen 2 - examen refusé"};
    QFile f(AppDir + "IMPORT.TXT");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), expected.join("\r\n") + "\r\n");
    // each failure was shown once in a box
    EXPECT_EQ(messages().size(), 2) << messages().join('|').toStdString();
}
