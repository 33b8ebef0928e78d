// The import of another database into a layout-B database.
#include "Fixture.h"

#include <basekeep/DbImport.h>
#include <basekeep/DbImportWizard.h>
#include <basekeep/ImportWizards.h>

#include <orvo/common/ZCodec.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

#include <functional>

using namespace bktest;
using namespace basekeep;

namespace {

// Fixture for the importer tests. Each test gets a fresh layout-B target in the fixture's data
// folder and an empty source folder. It fills source tables with add, runs the importer, then
// reads the target back with rows and compares.
class BasekeepDbImportTest : public BasekeepFixture {
protected:
    // The source database lives under this temporary directory, so no source table survives from
    // one test into the next.
    QTemporaryDir srcDir_;
    QString src() const { return srcDir_.path() + "/SOURCE"; }

    // The base fixture must set up first. The target database is built next, and the source folder
    // is created before any test writes a table into it.
    void SetUp() override
    {
        BasekeepFixture::SetUp();
        makeDatabase(true, {2.0});
        QDir().mkpath(src());
        // Pins the importer's notion of today, so the child or adult class computed from a birth
        // date does not depend on when the suite runs.
        SetImportToday([] { return QDate(2026, 6, 15); });
    }
    void TearDown() override
    {
        // Removes the pinned day before the base teardown, so the hook does not carry over into
        // other tests.
        SetImportToday(nullptr);
        BasekeepFixture::TearDown();
    }
    // A layout-A source (User.db, no posture tables), or layout B.
    void makeSource(bool layoutB)
    {
        using namespace orvo::common;
        // Creates each table of the chosen layout as an empty table file in the source folder;
        // tests then only append rows.
        const QList<const TableSpec*> tables = layoutB ? allLayoutBTables() : allDatabaseTables();
        for (const TableSpec* spec : tables) {
            dbe::Table t(src(), spec->name);
            t.CreateTable(*spec);
        }
    }
    // Appends and posts one row, then returns the value of its first field, which callers use as
    // the row's key for references such as FK_USE, FK_PAT or FK_DAT. Byte-array values go through
    // setBytes so blobs are written as raw bytes, while every other variant goes through setValue.
    static int add(const QString& folder, const QString& table, const QVariantMap& values)
    {
        dbe::Table t(folder, table);
        t.Open();
        t.Append();
        for (auto it = values.begin(); it != values.end(); ++it) {
            dbe::Field* f = t.FieldByName(it.key());
            if (it.value().typeId() == QMetaType::QByteArray) f->setBytes(it.value().toByteArray());
            else f->setValue(it.value());
        }
        t.Post();
        // Read after Post, so the value returned is the one the posted row holds.
        return t.Fields(0)->AsInteger();
    }
    // Walks every row from First to Eof, keeping only the named fields. Tests index the result by
    // position, so their checks depend on rows coming back in the order they were imported.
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
    // Takes the wizard's path without any window: check the folder, connect with that check's
    // result, run, then keep the counts. An ASSERT here only leaves this helper, so after a failed
    // check the calling test goes on with last unchanged.
    void runImport()
    {
        DbImporter imp;
        const auto check = DbImporter::CheckFolder(src());
        ASSERT_TRUE(check.ok) << check.files.join(",").toStdString();
        imp.Connect(src(), check);
        imp.Run();
        last = imp.counts();
    }
    // Counts from the most recent runImport; when a test runs twice, only the second run's counts
    // remain.
    DbImporter::Counts last;
};

} // namespace

TEST_F(BasekeepDbImportTest, SourceFolderNeedsExactlyEightTablesAndNotOurOwnDatabase)
{
    makeSource(false);
    openDataModule();
    // The file is later removed as USER.DB, yet userTable is compared with User.db, so the
    // reported name does not follow the file's letter case.
    EXPECT_TRUE(DbImporter::CheckFolder(src()).ok);
    EXPECT_EQ(DbImporter::CheckFolder(src()).userTable, "User.db");
    // both user tables: 9 files
    dbe::Table(src(), "Users.DB").CreateTable(orvo::common::usersTableSpec());
    // A second user table makes nine files, and the check refuses the folder even though every
    // needed table is present.
    EXPECT_EQ(DbImporter::CheckFolder(src()).files.size(), 9);
    EXPECT_FALSE(DbImporter::CheckFolder(src()).ok);
    // neither: 7
    QFile::remove(src() + "/USER.DB");
    QFile::remove(src() + "/Users.DB");
    EXPECT_FALSE(DbImporter::CheckFolder(src()).ok);
    // our own database, also through a link or with "..", holds 8 as well
    const auto own = DbImporter::CheckFolder(data());
    EXPECT_EQ(own.files.size(), 8);
    EXPECT_TRUE(own.ownDatabase);
    EXPECT_FALSE(own.ok);
    // A symbolic link and a path through ".." must both resolve to the target, so the comparison
    // has to work on resolved paths, not on the text given.
    ASSERT_TRUE(QFile::link(data(), srcDir_.path() + "/lien"));
    EXPECT_FALSE(DbImporter::CheckFolder(srcDir_.path() + "/lien").ok);
    EXPECT_FALSE(DbImporter::CheckFolder(data() + "/../DATA").ok);
    // The target was built in layout B, so its user table is reported as Users.db.
    EXPECT_EQ(DbImporter::CheckFolder(data()).userTable, "Users.db");
}

// Main-layout source. The DATE columns must land in DATE_PAT and DATE_EXA, the class comes from
// age on the pinned day, and reference rows are looked up before they are added.
TEST_F(BasekeepDbImportTest, MainLayoutSourceTakesDatesAndComputesTheClass)
{
    makeSource(false);
    const int user = add(src(), "USER.DB", {{"NOM", "Dr Martin"}});
    const int prof = add(src(), "Prof.DB", {{"Nom", "Boulanger"}});
    const int path = add(src(), "Path.DB", {{"NOM", "Hallux valgus"}});
    const int pres = add(src(), "Pres.DB", {{"NOM", "Durand"}, {"PRENOM", "Paul"}, {"VILLE", "Lyon"}});
    // today is 15/06/2026: born 15/06/2012 is exactly 14 (child), 14/06/2011 is 15 (adult)
    const int child = add(src(), "Patient.DB", {{"NOM", "PETIT"}, {"PRENOM", "Léo"}, {"BIRTHDT", QDate(2012, 6, 15)},
                                                {"DATE", QDate(2020, 1, 2)}, {"FK_USE", user}, {"FK_PRO", prof}});
    const int adult = add(src(), "Patient.DB", {{"NOM", "GRAND"}, {"PRENOM", "Anne"}, {"BIRTHDT", QDate(2011, 6, 14)},
                                                {"DATE", QDate(2021, 3, 4)}, {"FK_USE", user}});
    // The first examination refers to the pathology and the prescriber, and the second to neither.
    // The test therefore covers both a remapped reference and one left null.
    add(src(), "Examen.DB", {{"FK_PAT", child}, {"DATE", QDate(2022, 5, 6)}, {"INTITULE", "Bilan"}, {"FK_PTH", path}, {"FK_PRE", pres}});
    add(src(), "Examen.DB", {{"FK_PAT", adult}, {"DATE", QDate(2023, 7, 8)}, {"INTITULE", "Contrôle"}});
    openDataModule();
    runImport();
    EXPECT_EQ(last.patients, 2);
    EXPECT_EQ(last.examens, 2);
    EXPECT_EQ(last.users, 1);   // added once, found for the second patient
    EXPECT_EQ(last.professions, 1);
    EXPECT_EQ(last.pathologies, 1);
    EXPECT_EQ(last.prescripteurs, 1);
    // Rows come back in import order, so index 0 is the child and index 1 the adult.
    const auto pats = rows(data(), "Patient.DB", {"NOM", "DATE_PAT", "CLASSE", "FLAG", "FK_USE", "FK_PRO"});
    ASSERT_EQ(pats.size(), 2);
    EXPECT_EQ(pats[0]["DATE_PAT"].toDate(), QDate(2020, 1, 2));
    EXPECT_EQ(pats[0]["CLASSE"].toInt(), 0);
    EXPECT_EQ(pats[1]["CLASSE"].toInt(), 1);
    // An imported patient is expected to carry FLAG "A".
    EXPECT_EQ(pats[0]["FLAG"].toString(), "A");
    // Both patients come from the same source user. They must share one target key, which is why
    // users counts 1.
    EXPECT_EQ(pats[0]["FK_USE"], pats[1]["FK_USE"]);
    EXPECT_GT(pats[0]["FK_USE"].toInt(), 0);
    EXPECT_FALSE(pats[0]["FK_PRO"].isNull());
    EXPECT_TRUE(pats[1]["FK_PRO"].isNull());   // no profession: reference left empty
    const auto exas = rows(data(), "Examen.DB", {"DATE_EXA", "CLASSE", "FK_PTH", "FK_PRE", "FK_USE"});
    ASSERT_EQ(exas.size(), 2);
    EXPECT_EQ(exas[0]["DATE_EXA"].toDate(), QDate(2022, 5, 6));
    // The examination's CLASSE is compared against the patient's class: 0 for the child's
    // examination, 1 for the adult's.
    EXPECT_EQ(exas[0]["CLASSE"].toInt(), 0);   // the patient's
    EXPECT_EQ(exas[1]["CLASSE"].toInt(), 1);
    EXPECT_FALSE(exas[0]["FK_PTH"].isNull());
    EXPECT_FALSE(exas[0]["FK_PRE"].isNull());
    EXPECT_TRUE(exas[1]["FK_PTH"].isNull());
    EXPECT_TRUE(exas[1]["FK_PRE"].isNull());
    // A prescriber arrives with its other fields too, such as the town, not only its name.
    EXPECT_EQ(rows(data(), "Pres.DB", {"VILLE"})[0]["VILLE"].toString(), "Lyon");
    // No dialog was shown, so no row failed.
    EXPECT_TRUE(dialogs_.shown().isEmpty()) << dialogs_.shownTexts().join("|").toStdString();
}

// Layout-B source with all three kinds of measurement. "S" and "C" point at Data.DB rows, "W" at a
// Posturo.DB row, and "C" also links its data row to a posture row through VP.
TEST_F(BasekeepDbImportTest, MeasurementKindsBringTheirRowsBlobsMarksAndNorms)
{
    makeSource(true);
    const int user = add(src(), "Users.DB", {{"NOM", "Kiné"}, {"PASS_WD", "s3cret"}});
    const int pat = add(src(), "Patient.DB", {{"NOM", "DUPONT"}, {"PRENOM", "Jean"}, {"BIRTHDT", QDate(1970, 1, 1)},
                                              {"DATE_PAT", QDate(2024, 1, 1)}, {"CLASSE", 1}, {"FK_USE", user}});
    const int exa = add(src(), "Examen.DB", {{"FK_PAT", pat}, {"DATE_EXA", QDate(2024, 2, 2)}, {"CLASSE", 1}});
    // The raw data is sized to NbImages. The compressed form is what the source holds, and it must
    // reach the target byte for byte, neither unpacked nor compressed again.
    const QByteArray raw = frames(87);
    const QByteArray zipped = orvo::common::zCompress(raw);
    QVariantMap dataRow{{"TypeAcq", 1}, {"NbImages", 87}, {"DimImage", 2304}, {"Data", zipped}, {"ZIPPED", 1}, {"VP", 0}};
    // I1 to I8 get 10 to 80, so each column's value tells which column it came from.
    for (int i = 1; i <= 8; ++i) dataRow.insert(QString("I%1").arg(i), i * 10);
    const int dS = add(src(), "Data.DB", dataRow);
    const int norme = add(src(), "Norme.DB", {{"NOM", "Romberg adulte"}, {"SURF_Min", 1.5}, {"AN02Y_Moy", 9.25}});
    // This "W" posture row carries an 8-byte blob and a norm reference; the "C" posture row below
    // has neither.
    const int pW = add(src(), "Posturo.DB", {{"TypeAcq", 6}, {"CodeType", "YO30"}, {"Data", QByteArray("\1\2\3\4\5\6\7\10", 8)}, {"FK_Norm", norme}});
    const int pC = add(src(), "Posturo.DB", {{"TypeAcq", 6}, {"CodeType", "YF30"}});
    // VP holds the source key of the "C" posture row. The import must rewrite it to that row's new
    // target key.
    const int dC = add(src(), "Data.DB", {{"TypeAcq", 2}, {"NbImages", 1}, {"DimImage", 2304}, {"Data", frames(1)}, {"ZIPPED", 0}, {"VP", pC}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "S"}, {"FK_DAT", dS}, {"HEURE", QTime(10, 0)}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "W"}, {"FK_DAT", pW}, {"HEURE", QTime(10, 5)}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "C"}, {"FK_DAT", dC}, {"HEURE", QTime(10, 10)}});
    // A second "W" measurement reuses the same posture row. It still gets its own posture row in
    // the target, which gives three posture rows (W, C, W). The norm, however, is found rather
    // than added again.
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "W"}, {"FK_DAT", pW}, {"HEURE", QTime(10, 15)}});
    // Game rows keep their date and time as text, not as date fields.
    add(src(), "Jeu.DB", {{"FK_PAT", pat}, {"DATE_JEU", "01/02/2024"}, {"TIME", "10:20:00"}, {"TYPE", 2}, {"SCORE", "87"}});
    openDataModule();
    runImport();
    EXPECT_EQ(last.mesures, 4);
    EXPECT_EQ(last.normes, 1);   // the second posture row finds it
    EXPECT_EQ(last.jeux, 1);
    // The local name data hides the fixture's data(), hence this->data() on the following calls.
    const auto data = rows(this->data(), "Data.DB", {"ID_Acq", "Data", "ZIPPED", "VP", "I1", "I8"});
    ASSERT_EQ(data.size(), 2);   // S and C; W has none
    EXPECT_EQ(data[0]["Data"].toByteArray(), zipped);
    EXPECT_EQ(data[0]["ZIPPED"].toInt(), 1);   // a zipped blob arrives marked
    EXPECT_EQ(data[0]["VP"].toInt(), 0);
    EXPECT_EQ(data[0]["I1"].toInt(), 10);
    EXPECT_EQ(data[0]["I8"].toInt(), 80);
    EXPECT_EQ(data[1]["ZIPPED"].toInt(), 0);
    // The "C" source row never set I1, so I1 reads back as -1 in the target.
    EXPECT_EQ(data[1]["I1"].toInt(), -1);   // absent in the source
    const auto post = rows(this->data(), "Posturo.DB", {"ID_Acq", "CodeType", "FK_Norm", "Data"});
    ASSERT_EQ(post.size(), 3);   // W, C, W
    EXPECT_EQ(post[0]["CodeType"].toString(), "YO30");
    EXPECT_EQ(post[0]["Data"].toByteArray(), QByteArray("\1\2\3\4\5\6\7\10", 8));
    EXPECT_EQ(post[1]["CodeType"].toString(), "YF30");
    EXPECT_TRUE(post[1]["FK_Norm"].isNull());   // "C" rows get no norm
    EXPECT_EQ(post[0]["FK_Norm"], post[2]["FK_Norm"]);
    // The data row's VP now equals the new key of the "C" posture row, not the key it had in the
    // source.
    EXPECT_EQ(data[1]["VP"], post[1]["ID_Acq"]);
    const auto mes = rows(this->data(), "Mesure.DB", {"TYPE", "FK_DAT"});
    // Each measurement's FK_DAT must point at the new key of its own row: in Data.DB for "S" and
    // "C", and in Posturo.DB for "W".
    EXPECT_EQ(mes[0]["FK_DAT"], data[0]["ID_Acq"]);
    EXPECT_EQ(mes[1]["FK_DAT"], post[0]["ID_Acq"]);
    EXPECT_EQ(mes[2]["FK_DAT"], data[1]["ID_Acq"]);
    const auto norms = rows(this->data(), "Norme.DB", {"NOM", "SURF_Min", "AN02Y_Moy"});
    ASSERT_EQ(norms.size(), 1);
    EXPECT_DOUBLE_EQ(norms[0]["AN02Y_Moy"].toDouble(), 9.25);
    const auto users = rows(this->data(), "Users.DB", {"NOM", "PASS_WD"});
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]["PASS_WD"].toString(), "s3cret");   // kept for the other program
    // The password is copied into the user table but must never be written to the import log.
    EXPECT_FALSE(QString::fromUtf8(readFile(file("IMPORT.log"))).contains("s3cret"));
}

// The target already holds the same name, first name and birth date. The source patient is
// therefore matched rather than added, and its examinations are appended under the target's own
// user. The source user is never needed, so it is not added.
TEST_F(BasekeepDbImportTest, PresentPatientGetsTheRowsAgainUnderItsOwnUserAndIsLogged)
{
    makeSource(false);
    const int user = add(src(), "USER.DB", {{"NOM", "Nouveau"}});
    const int pat = add(src(), "Patient.DB", {{"NOM", "DUPONT"}, {"PRENOM", "Jean"}, {"BIRTHDT", QDate(1970, 1, 1)}, {"FK_USE", user}});
    add(src(), "Examen.DB", {{"FK_PAT", pat}, {"INTITULE", "Un"}});
    add(src(), "Examen.DB", {{"FK_PAT", pat}, {"INTITULE", "Deux"}});
    // the target already has him, under user 7
    add(data(), "Patient.DB", {{"NOM", "DUPONT"}, {"PRENOM", "Jean"}, {"BIRTHDT", QDate(1970, 1, 1)}, {"FK_USE", 7}});
    openDataModule();
    runImport();
    // Advancing the fixture clock by an hour gives the second run's log line its own time. The log
    // is appended to across runs, not rewritten.
    clock_ = clock_.addSecs(3600);
    runImport();
    EXPECT_EQ(last.present, 1);
    EXPECT_EQ(last.patients, 0);
    EXPECT_EQ(last.users, 0);
    const auto exas = rows(data(), "Examen.DB", {"FK_PAT", "FK_USE", "INTITULE"});
    ASSERT_EQ(exas.size(), 4);   // appended twice
    for (const auto& e : exas) {
        // The target patient is the only patient row, so both runs attach their examinations to
        // key 1.
        EXPECT_EQ(e["FK_PAT"].toInt(), 1);
        EXPECT_EQ(e["FK_USE"].toInt(), 7);
    }
    // One line per matched patient ending in CRLF, with a line holding one space between the two
    // runs.
    EXPECT_EQ(readFile(file("IMPORT.log")), QByteArray("04/03/2026 09:05:07 : DUPONT Jean : Patient existant\r\n"
                                                       " \r\n"
                                                       "04/03/2026 10:05:07 : DUPONT Jean : Patient existant\r\n"));
}

TEST_F(BasekeepDbImportTest, WizardWalksItsPagesAndRefusesToCloseWhileImporting)
{
    makeSource(false);
    for (int i = 0; i < 3; ++i)
        add(src(), "Patient.DB", {{"NOM", QString("P%1").arg(i)}, {"PRENOM", "X"}, {"BIRTHDT", QDate(1980, 1, 1 + i)}});
    openDataModule();
    TfmDbImport w;
    w.show();
    // "Next" stays disabled until a usable folder has been chosen.
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    // The folder dialog opened by Browse is set to answer with the source folder.
    dialogs_.expectFolder(src());
    w.btBrowse->click();
    // The list shows the eight table files found in the chosen folder.
    EXPECT_EQ(w.Files->count(), 8);
    ASSERT_TRUE(w.btNextIntro->isEnabled());
    w.btNextIntro->click();
    ASSERT_EQ(w.pages->currentWidget(), w.pgImport);
    // Source counts are keyed by their label text. The games row stays hidden for this layout-A
    // source.
    EXPECT_EQ(w.sourceCount["Patient(s) :"]->text(), "3");
    EXPECT_FALSE(w.sourceCount["Jeu(s) :"]->isVisible());
    // Going back and forward again must bring the wizard back to the import page with its state
    // intact.
    w.btPriorImport->click();
    EXPECT_EQ(w.pages->currentWidget(), w.pgIntro);
    w.btNextIntro->click();
    bool tried = false;
    // At the first progress step, reject and close are both tried while the import runs; the
    // wizard must stay open. The tried flag keeps this to one attempt, since each later step fires
    // valueChanged too.
    QObject::connect(w.Progress, &QProgressBar::valueChanged, &w, [&](int v) {
        if (v != 1 || tried) return;
        tried = true;
        EXPECT_TRUE(w.importing());
        w.reject();
        w.close();
        EXPECT_TRUE(w.isVisible());
    });
    w.btNextImport->click();
    EXPECT_TRUE(tried);
    EXPECT_EQ(w.addedCount["Patient(s) :"]->text(), "3");
    EXPECT_TRUE(w.btClose->isEnabled());
    // The progress label is hidden once the import has finished and Close is enabled.
    EXPECT_FALSE(w.LabProg->isVisible());
    w.btClose->click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(BasekeepDbImportTest, RowsOfAFailedPatientOrExaminationAreSkipped)
{
    // targets that refuse a second row: a unique index on a value every imported row shares
    auto uniqueOn = [](orvo::common::TableSpec spec, const char* field) {
        // Adds a unique index named "Refus" on the given field to a copy of the spec. Every
        // imported row shares that field's value, so the second row posted to that table is
        // refused.
        spec.indexes << orvo::common::IndexSpec{"Refus", {field}, false, true, false, false};
        return spec;
    };
    makeSource(false);
    add(src(), "Patient.DB", {{"NOM", "PREMIER"}, {"PRENOM", "Paul"}, {"BIRTHDT", QDate(1940, 1, 1)}});
    const int refused = add(src(), "Patient.DB", {{"NOM", "REFUSE"}, {"PRENOM", "Rene"}, {"BIRTHDT", QDate(1950, 1, 1)}});
    add(src(), "Examen.DB", {{"FK_PAT", refused}, {"INTITULE", "Perdu"}});
    // The target patient table is rebuilt with the extra index on FLAG. PREMIER goes in first, and
    // REFUSE, which carries the same FLAG, fails.
    dbe::Table(data(), "Patient.DB").CreateTable(uniqueOn(orvo::common::patientTableSpecB(), "FLAG"));
    openDataModule();
    runImport();
    EXPECT_EQ(last.patients, 1);
    EXPECT_EQ(last.examens, 0);
    // The refused patient's examination is dropped rather than attached to the last patient that
    // did go in.
    EXPECT_TRUE(rows(data(), "Examen.DB", {"PK_EXA"}).isEmpty());   // not attached to PREMIER
    ASSERT_EQ(dialogs_.shown().size(), 1);
    // The dialog starts with the failing patient's name and a blank line, then the underlying
    // error text.
    EXPECT_TRUE(dialogs_.shownTexts()[0].startsWith("Erreur à l'importation du patient : REFUSE Rene\n\n"))
        << dialogs_.shownTexts()[0].toStdString();

    // an examination that fails takes its measurements with it
    dm_.reset();
    // After the data module is released, the target tables can be rebuilt and stale dialogs
    // cleared before the second part.
    dialogs_.clear();
    // Patients go in freely this time. The examination table instead refuses a second row sharing
    // FK_USE.
    dbe::Table(data(), "Patient.DB").CreateTable(orvo::common::patientTableSpecB());
    dbe::Table(data(), "Examen.DB").CreateTable(uniqueOn(orvo::common::examenTableSpecB(), "FK_USE"));
    // "Bilan" is appended after "Perdu" for the same patient, so it is the second examination and
    // the one refused. Its measurement and data row must vanish with it.
    const int exa = add(src(), "Examen.DB", {{"FK_PAT", refused}, {"DATE", QDate(2020, 2, 3)}, {"INTITULE", "Bilan"}});
    const int dat = add(src(), "Data.DB", {{"NbImages", 1}, {"DimImage", 2304}, {"Data", frames(1)}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "S"}, {"FK_DAT", dat}});
    openDataModule();
    runImport();
    EXPECT_EQ(last.patients, 2);
    EXPECT_EQ(last.examens, 1);   // "Perdu"; "Bilan" is refused
    EXPECT_EQ(last.mesures, 0);
    // No data row survives from the refused examination's measurement.
    EXPECT_TRUE(rows(data(), "Data.DB", {"ID_Acq"}).isEmpty());
    ASSERT_EQ(dialogs_.shown().size(), 1);
    EXPECT_TRUE(dialogs_.shownTexts()[0].startsWith("Erreur à l'importation de l'examen : 03/02/2020 Bilan\n\n"))
        << dialogs_.shownTexts()[0].toStdString();
}

// Measurements whose FK_DAT points 50 past the only existing row have no acquisition behind them.
// They are logged with their time and left out, for "S" (data) as well as "W" (posture).
TEST_F(BasekeepDbImportTest, MeasurementWithoutItsAcquisitionIsLeftOutAndLogged)
{
    makeSource(true);
    const int pat = add(src(), "Patient.DB", {{"NOM", "DUPONT"}, {"PRENOM", "Jean"}, {"BIRTHDT", QDate(1970, 1, 1)}});
    const int exa = add(src(), "Examen.DB", {{"FK_PAT", pat}, {"DATE_EXA", QDate(2024, 2, 2)}});
    const int dS = add(src(), "Data.DB", {{"TypeAcq", 1}, {"NbImages", 1}, {"DimImage", 2304}, {"Data", frames(1)}});
    const int pW = add(src(), "Posturo.DB", {{"TypeAcq", 6}, {"CodeType", "YO30"}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "S"}, {"FK_DAT", dS}, {"HEURE", QTime(10, 0)}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "S"}, {"FK_DAT", dS + 50}, {"HEURE", QTime(10, 5)}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "W"}, {"FK_DAT", pW}, {"HEURE", QTime(10, 10)}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "W"}, {"FK_DAT", pW + 50}, {"HEURE", QTime(10, 15)}});
    openDataModule();
    TfmDbImport w;
    // setFolder runs the first page's check without a shown window or the browse dialog.
    w.setFolder(src());
    w.btNextIntro->click();
    ASSERT_EQ(w.pages->currentWidget(), w.pgImport) << dialogs_.shownTexts().join("|").toStdString();
    w.btNextImport->click();
    EXPECT_EQ(w.addedCount["Mesure(s) :"]->text(), "2");
    EXPECT_EQ(rows(data(), "Mesure.DB", {"HEURE"}).size(), 2);
    EXPECT_EQ(rows(data(), "Data.DB", {"ID_Acq"}).size(), 1);
    EXPECT_EQ(rows(data(), "Posturo.DB", {"ID_Acq"}).size(), 1);
    EXPECT_EQ(readFile(file("IMPORT.log")), QByteArray("04/03/2026 09:05:07 : Ajout de la mesure : 10:05:00\r\n"
                                                       "04/03/2026 09:05:07 : Ajout de la mesure : 10:15:00\r\n"));
    // The report box shows the same lines as the log file.
    EXPECT_TRUE(w.reReport->toPlainText().contains("Ajout de la mesure : 10:15:00")) << w.reReport->toPlainText().toStdString();
    EXPECT_TRUE(dialogs_.shown().isEmpty()) << dialogs_.shownTexts().join("|").toStdString();
}

// Connects without checking ok, since the folder is valid. A beforePost hook throws on the second
// "acquisition" post, so the failure lands between the two rows of a "C" measurement.
TEST_F(BasekeepDbImportTest, FailingAcquisitionRowIsNamedAsAMeasurement)
{
    // this program names a failed posture or data row as its measurement
    makeSource(true);
    const int pat = add(src(), "Patient.DB", {{"NOM", "DUPONT"}, {"PRENOM", "Jean"}, {"BIRTHDT", QDate(1970, 1, 1)}});
    const int exa = add(src(), "Examen.DB", {{"FK_PAT", pat}, {"DATE_EXA", QDate(2024, 2, 2)}});
    const int pC = add(src(), "Posturo.DB", {{"TypeAcq", 6}, {"CodeType", "YF30"}});
    const int dC = add(src(), "Data.DB", {{"TypeAcq", 2}, {"NbImages", 1}, {"DimImage", 2304}, {"Data", frames(1)}, {"VP", pC}});
    add(src(), "Mesure.DB", {{"FK_EXA", exa}, {"TYPE", "C"}, {"FK_DAT", dC}, {"HEURE", QTime(11, 0)}});
    openDataModule();
    DbImporter imp;
    DbImporter::Hooks h;
    int posts = 0;
    h.beforePost = [&](const QString& step) {
        // the posture row goes in, the data row after it fails: neither stays
        if (step == "acquisition" && ++posts == 2)
            throw std::runtime_error("refusé");
    };
    imp.setHooks(h);
    imp.Connect(src(), DbImporter::CheckFolder(src()));
    imp.Run();
    EXPECT_EQ(imp.counts().mesures, 0);
    EXPECT_TRUE(rows(data(), "Posturo.DB", {"ID_Acq"}).isEmpty());
    EXPECT_TRUE(rows(data(), "Data.DB", {"ID_Acq"}).isEmpty());
    EXPECT_TRUE(rows(data(), "Mesure.DB", {"PK_MES"}).isEmpty());
    ASSERT_EQ(dialogs_.shown().size(), 1);
    // The dialog names the measurement by its time, then adds the exception's message after a
    // blank line.
    EXPECT_EQ(dialogs_.shownTexts()[0], "Erreur à l'importation de la mesure : 11:00:00\n\nrefusé");
}

// A source table file that is another table, or no table at all, is named on the first page, where
// "Suivant >" stays grey; one spoilt after the first page is refused by "Suivant >", named too.
TEST_F(BasekeepDbImportTest, SourceTableHoldingAnotherTableIsRefusedOnTheFirstPage)
{
    // Examen.DB is replaced by a copy of Prof.DB. The file name is right but its fields are not,
    // so only a field check can catch it.
    makeSource(false);
    ASSERT_TRUE(QFile::remove(src() + "/Examen.DB"));
    ASSERT_TRUE(QFile::copy(src() + "/Prof.DB", src() + "/Examen.DB"));
    openDataModule();
    TfmDbImport w;
    w.show();
    w.setFolder(src());
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    EXPECT_TRUE(w.folderState->isVisible());
    // The message names the table and the key field it lacks.
    EXPECT_EQ(w.folderState->text(), "La table Examen.DB de ce dossier n'a pas le champ PK_EXA : ce n'est pas une table de la base Orvo.");
    // a text file under a table's name
    ASSERT_TRUE(QFile::remove(src() + "/Examen.DB"));
    // A copy of the wrong-table file is kept aside, to be put back after the first page has
    // accepted the folder.
    ASSERT_TRUE(QFile::copy(src() + "/Prof.DB", src() + "/Examen.DB.keep"));
    {
        // Patient.DB is overwritten with plain text under a table's name.
        QFile text(src() + "/Patient.DB");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write("NOM;PRENOM\r\nDUPONT;Jean\r\n");
    }
    // A proper Examen.DB is recreated, so Patient.DB is the only faulty file.
    dbe::Table(src(), "Examen.DB").CreateTable(orvo::common::examenTableSpec());
    w.setFolder(src());
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    EXPECT_TRUE(w.folderState->text().startsWith("Le fichier Patient.DB (dossier ")) << w.folderState->text().toStdString();
    EXPECT_TRUE(w.folderState->text().contains("n'est pas une table lisible")) << w.folderState->text().toStdString();
    // The message must not pass on the table library's own error word.
    EXPECT_FALSE(w.folderState->text().contains("Corrupt")) << w.folderState->text().toStdString();
    // spoilt once the page said it could be chosen: "Suivant >" says which table and why
    QFile::remove(src() + "/Patient.DB");
    dbe::Table(src(), "Patient.DB").CreateTable(orvo::common::patientTableSpecB());
    w.setFolder(src());
    ASSERT_TRUE(w.btNextIntro->isEnabled()) << w.folderState->text().toStdString();
    QFile::remove(src() + "/Examen.DB");
    ASSERT_TRUE(QFile::rename(src() + "/Examen.DB.keep", src() + "/Examen.DB"));
    w.btNextIntro->click();
    // A failed connection keeps the wizard on the first page.
    EXPECT_EQ(w.pages->currentWidget(), w.pgIntro);
    ASSERT_EQ(dialogs_.shown().size(), 1);
    EXPECT_TRUE(dialogs_.shownTexts()[0].startsWith("Connection à la base de données " + src() + " impossible\n\n"))
        << dialogs_.shownTexts()[0].toStdString();
    EXPECT_TRUE(dialogs_.shownTexts()[0].endsWith("La table Examen.DB de ce dossier n'a pas le champ PK_EXA : ce n'est pas une table de la base Orvo."))
        << dialogs_.shownTexts()[0].toStdString();
}

TEST_F(BasekeepDbImportTest, FirstPageSaysWhyNextStaysGrey)
{
    makeSource(false);
    openDataModule();
    TfmDbImport w;
    w.show();
    w.setFolder(src());
    EXPECT_TRUE(w.btNextIntro->isEnabled());
    EXPECT_FALSE(w.folderState->isVisible());
    // the operator table under either name, never both
    dbe::Table(src(), "Users.DB").CreateTable(orvo::common::usersTableSpec());
    w.setFolder(src());
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    EXPECT_TRUE(w.folderState->text().startsWith("Une seule table des utilisateurs est permise : ")) << w.folderState->text().toStdString();
    // another table present twice in two cases of its name is named as such
    QFile::remove(src() + "/Users.DB");
    // The same table under a second letter case counts as a duplicate, and the message names the
    // extra file.
    ASSERT_TRUE(QFile::copy(src() + "/Patient.DB", src() + "/PATIENT.db"));
    w.setFolder(src());
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    EXPECT_TRUE(w.folderState->text().startsWith("Table en double : ")) << w.folderState->text().toStdString();
    EXPECT_TRUE(w.folderState->text().contains("PATIENT.db")) << w.folderState->text().toStdString();
    QFile::remove(src() + "/PATIENT.db");
    QFile::remove(src() + "/USER.DB");
    QFile::remove(src() + "/Users.DB");
    w.setFolder(src());
    // With no user table at all, the message lists both names it accepts.
    EXPECT_EQ(w.folderState->text(), "Table manquante : User.db / Users.db");
    // Choosing the target's own folder is refused with its own message.
    w.setFolder(data());
    EXPECT_FALSE(w.btNextIntro->isEnabled());
    EXPECT_EQ(w.folderState->text(), "Ce dossier est la base de données du cabinet : choisissez celle d'un autre poste.");
    // a folder typed in the path box is the folder chosen, once the typing ends
    w.dbPath->setText(src() + "/ailleurs");
    emit w.dbPath->editingFinished();
    EXPECT_EQ(w.folder(), src() + "/ailleurs");
    EXPECT_EQ(w.folderState->text(), "Le dossier " + src() + "/ailleurs n'existe pas.");
    EXPECT_FALSE(w.dbPath->isReadOnly());
}

// Basekeep on a database of the main layout (no Users.DB, no posture tables): both import wizards
// say which table the database lacks, where, and what to do, in French, and open nothing.
TEST_F(BasekeepDbImportTest, WizardsOnADatabaseOfTheMainLayoutSayWhatItLacks)
{
    // The layout-B target made in SetUp is wiped and rebuilt in the main layout.
    QDir(data()).removeRecursively();
    QDir().mkpath(data());
    makeDatabase(false, {2.0});
    openDataModule();
    // Both wizards are run in turn, and each must refuse with exactly one dialog.
    for (const auto& run : {std::function<void()>([] { RunDbImportWizard(nullptr); }),
                            std::function<void()>([] { RunMdbImportWizard(nullptr); })}) {
        dialogs_.clear();
        run();
        ASSERT_EQ(dialogs_.shown().size(), 1);
        const QString said = dialogs_.shownTexts()[0];
        EXPECT_TRUE(said.startsWith("La base de données de Basekeep (dossier ")) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir(data()).absolutePath() + ") n'a pas la table ")) << said.toStdString();
        EXPECT_TRUE(said.contains("seconde structure")) << said.toStdString();
        // The dialog is the program's own French text, naming the target folder by its absolute
        // path and saying what to do, not the underlying English error.
        EXPECT_FALSE(said.contains("does not exist")) << said.toStdString();
    }
}
