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

TEST_F(DbImportTest, SourceThatCannotBeOpened)
{
    QFile bad(src + "/Patient.DB");
    bad.open(QIODevice::WriteOnly | QIODevice::Truncate);
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    TfmDbImport w(m);
    w.setFolder(src);
    w.btNextIntroClick();
    EXPECT_EQ(w.pages->currentWidget(), w.pgIntro);
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().startsWith("Connection à la base de données " + src + " impossible\n\n"));
}
