// The data module: the upgrade of a version-1 database (also cut short by a killed process),
// the delete cascade in one transaction, the prescribers' calculated name.
#include "AppFixture.h"
#include "RawTable.h"

#include "Data.h"
#include "Define.h"
#include "DeliveredPlates.h"
#include "Upgrade.h"

#include "OldLayout.h"

#include <OrvoBox.h>
#include <dbe/DamageCheck.h>
#include <tableguard/Recordings.h>
#include <dbe/Dbe.h>
#include <orvo/base/Ipc.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>
#include <orvo/common/ZCodec.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>
#include <QElapsedTimer>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// Turns the six tables that changed between the versions back into their version-1 form, in
// the database and in its structure backups. Data keeps ZIPPED, as the maintenance program adds it.
void makeVersion1(const QString& folder)
{
    using namespace orvo::common;
    const TableSpec* specs[] = {&patientTableSpecV1(), &examenTableSpecV1(), &mesureTableSpecV1(), &dataTableSpecV1(),
                                &presTableSpecV1(), &pathTableSpecV1()};
    for (const TableSpec* s : specs) {
        TableSpec spec = *s;
        if (spec.name.startsWith("Data", Qt::CaseInsensitive) && !spec.field("ZIPPED"))
            spec.fields << FieldSpec{"ZIPPED", 'I', 0, false};
        dbe::Table old(folder, spec.name);
        if (old.Exists())
            old.DeleteTable();
        dbe::Table t(folder, spec.name);
        t.CreateTable(spec);
    }
}

// Every table of the structure backups has the fields and indexes of its table.
QStringList backupDifferences(const AppFolder& f)
{
    QStringList out;
    for (const QString& name : dbe::session().GetTableNames(f.data())) {
        const QString backup = orvo::common::findFileNoCase(f.backup(), name);
        if (!QFileInfo(backup).isFile())
            continue;
        const dbe::StructureDifference d = dbe::CompareStructure(f.data() + "/" + name, backup);
        if (!d.empty())
            out << name + ": fields " + d.missingFields.join(',') + " indexes " + d.indexes.join(',');
    }
    return out;
}

// Turns Data.DB of a folder into the table of an older practice: no ZIPPED, its rows kept.
void dropZipped(const QString& folder)
{
    using namespace orvo::common;
    TableSpec spec = dataTableSpec();
    spec.fields.removeIf([](const FieldSpec& s) { return s.name.compare("ZIPPED", Qt::CaseInsensitive) == 0; });
    dbe::Table t(folder, "Data.DB");
    t.DeleteTable();
    dbe::Table n(folder, "Data.DB");
    n.CreateTable(spec);
}

class DataModuleTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        Define();
    }
};

TEST_F(DataModuleTest, Version1IsUpgradedOnceWithItsBackups)
{
    makeVersion1(folder->data());
    makeVersion1(folder->backup());
    ASSERT_EQ(pendingUpgradeSteps(folder->data()).size(), 10);
    ASSERT_EQ(pendingUpgradeSteps(folder->backup()).size(), 10);
    addPatient(folder->data(), "DUPONT", 1, 1);
    {
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested) << messages().join('|').toStdString();
        EXPECT_TRUE(data.tData.Active());
        EXPECT_TRUE(data.tPat.Active());
        EXPECT_EQ(data.tPat.IndexName(), "Patient_Existant");
        EXPECT_EQ(data.tPat.RecordCount(), 1);
    }
    EXPECT_TRUE(pendingUpgradeSteps(folder->data()).isEmpty());
    EXPECT_TRUE(pendingUpgradeSteps(folder->backup()).isEmpty());
    EXPECT_EQ(backupDifferences(*folder), QStringList{});
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    // The next start finds nothing to do and opens every table.
    const QByteArray before = [&] { QFile f(folder->data() + "/Patient.DB"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    TF_Data again;
    again.F_DataCreate();
    EXPECT_FALSE(again.TerminateRequested);
    EXPECT_TRUE(again.tData.Active());
    EXPECT_TRUE(messages().isEmpty());
    QFile f(folder->data() + "/Patient.DB");
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(DataModuleTest, UpgradeKilledAfterEachStatementFinishesAtTheNextStart)
{
    const int steps = int(upgradeSteps().size());
    for (int i = 0; i < steps; ++i) {
        SCOPED_TRACE(i);
        AppFolder f;
        makeVersion1(f.data());
        QProcess child;
        child.start(binDir() + "/app_test_helper", {"upgrade", f.data(), QString::number(i)});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
        const QList<int> pending = pendingUpgradeSteps(f.data());
        // Statement i and those before it are in the files; the others are not.
        ASSERT_EQ(pending.size(), steps - i - 1);
        if (!pending.isEmpty()) {
            EXPECT_EQ(pending.first(), i + 1);
        }
        ResetSettings();
        f.writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        Define();
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested) << messages().join('|').toStdString();
        EXPECT_TRUE(data.tData.Active());
        EXPECT_TRUE(pendingUpgradeSteps(f.data()).isEmpty());
    }
}

// Sets a patient's first name in the folder's table, as an operator on the patient page.
void renamePatient(const QString& folder, int key, const QString& prenom)
{
    dbe::Table p(folder, "Patient.DB");
    p.Open();
    ASSERT_TRUE(p.Locate("PK_PAT", key));
    p.Edit();
    p.FieldByName("PRENOM")->setAsString(prenom);
    p.Post();
}

// Version-1 patients sharing their name, first name and birth date, which the unique index
// refuses: the program starts (nothing lost, the rest upgraded), names them and says how to
// resolve them, says so again while they remain, and the start after they are told apart
// finishes the upgrade.
TEST_F(DataModuleTest, DuplicatePatientsAreNamedAndTheStartAfterTheyAreResolvedFinishesTheUpgrade)
{
    makeVersion1(folder->data());
    makeVersion1(folder->backup());
    const int a = addPatient(folder->data(), "DOUBLE", 1, 1).patient;
    const int b = addPatient(folder->data(), "DOUBLE", 0, 0).patient;
    const int c = addPatient(folder->data(), "TRIPLE", 0, 0).patient;
    const int d = addPatient(folder->data(), "TRIPLE", 0, 0).patient;
    const int e = addPatient(folder->data(), "TRIPLE", 0, 0).patient;
    addPatient(folder->data(), "SEUL", 0, 0);
    // Blank birth dates are equal in the index's keys.
    QList<int> blank;
    for (int i = 0; i < 2; ++i) {
        dbe::Table p(folder->data(), "Patient.DB");
        p.Open();
        p.Append();
        p.FieldByName("NOM")->setAsString("SANSDATE");
        p.FieldByName("PRENOM")->setAsString("Paul");
        p.Post();
        blank << p.FieldByName("PK_PAT")->AsInteger();
    }
    ASSERT_EQ(duplicatePatients(folder->data()).size(), 3);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        dialogs.clear();
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested) << messages().join('|').toStdString();
        EXPECT_TRUE(data.tPat.Active());
        EXPECT_TRUE(data.tData.Active());
        EXPECT_EQ(data.tPat.IndexName(), "Patient_Existant");
        EXPECT_EQ(data.tPat.RecordCount(), 8);
        ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
        const QString m = messages().first();
        EXPECT_TRUE(m.contains(QString("DOUBLE Jean, né(e) le 02/01/1970 : dossiers %1, %2").arg(a).arg(b))) << m.toStdString();
        EXPECT_TRUE(m.contains(QString("TRIPLE Jean, né(e) le 02/01/1970 : dossiers %1, %2, %3").arg(c).arg(d).arg(e)))
            << m.toStdString();
        EXPECT_TRUE(m.contains(QString("SANSDATE Paul, sans date de naissance : dossiers %1, %2").arg(blank[0]).arg(blank[1])))
            << m.toStdString();
        EXPECT_FALSE(m.contains("SEUL"));
        EXPECT_TRUE(m.contains("modifiez le nom, le prénom ou la date de naissance")) << m.toStdString();
        // Only the unique index is left to do, in the database and in its structure backups.
        EXPECT_EQ(pendingUpgradeSteps(folder->data()), QList<int>{kUniquePatientIndexStep});
        EXPECT_EQ(pendingUpgradeSteps(folder->backup()), QList<int>{kUniquePatientIndexStep});
    }
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB"), 1);
    EXPECT_EQ(folder->rows(folder->data(), "Mesure.DB"), 1);

    // The operator tells them apart; the next start makes the index unique, says nothing.
    renamePatient(folder->data(), b, "Jean-Marc");
    renamePatient(folder->data(), d, "Jeanne");
    renamePatient(folder->data(), e, "Jeannot");
    renamePatient(folder->data(), blank[1], "Pierre");
    dialogs.clear();
    {
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested);
        EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
        EXPECT_TRUE(data.tPat.Active());
        EXPECT_EQ(data.tPat.RecordCount(), 8);
    }
    EXPECT_TRUE(pendingUpgradeSteps(folder->data()).isEmpty());
    EXPECT_TRUE(pendingUpgradeSteps(folder->backup()).isEmpty());
    // The index refuses a new duplicate.
    dbe::Table p(folder->data(), "Patient.DB");
    p.Open();
    p.Append();
    p.FieldByName("NOM")->setAsString("DOUBLE");
    p.FieldByName("PRENOM")->setAsString("Jean");
    p.FieldByName("BIRTHDT")->setAsDate(QDate(1970, 1, 2));
    EXPECT_THROW(p.Post(), dbe::EngineError);
    p.Cancel();
}

TEST(DuplicatePatientsMessage, ListsAtMostTheGroupsAskedAndCountsTheOthers)
{
    QList<DuplicatePatients> groups;
    for (int i = 0; i < 25; ++i)
        groups << DuplicatePatients{QString("NOM%1").arg(i), "Jean", "02/01/1970", {i * 2 + 1, i * 2 + 2}};
    const QString m = duplicatePatientsMessage(groups, 20);
    EXPECT_TRUE(m.contains("NOM19 Jean"));
    EXPECT_FALSE(m.contains("NOM20 Jean"));
    EXPECT_TRUE(m.contains("et 5 autres groupes")) << m.toStdString();
}

// A statement refused for another reason (an examination table that already has one of the
// fields it adds): its error is shown, the program ends, and the statements before it stay done.
TEST_F(DataModuleTest, FailedUpgradeStatementShowsTheErrorAndEnds)
{
    makeVersion1(folder->data());
    {
        dbe::Table t(folder->data(), "Examen.DB");
        t.AddFields({dbe::FieldDef("FLAG1", dbe::FieldType::Integer)});
    }
    TF_Data data;
    data.F_DataCreate();
    EXPECT_TRUE(data.TerminateRequested);
    EXPECT_EQ(messages().size(), 1) << messages().join('|').toStdString();
    EXPECT_FALSE(data.tPat.Active());
    // The statements on Patient are done; the next start resumes at Examen's.
    EXPECT_EQ(pendingUpgradeSteps(folder->data()).first(), 4);
}

// ---------------------------------------------------------------- delete cascade

class CascadeTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        a = addPatient(folder->data(), "ALPHA", 2, 3);
        b = addPatient(folder->data(), "BETA", 2, 3);
        data = std::make_unique<TF_Data>();
        data->F_DataCreate();
        ASSERT_FALSE(data->TerminateRequested);
        ASSERT_GT(OVInit(0, 0, "ORVOQMR", 0), 0);
        ASSERT_TRUE(data->tPat.Locate("PK_PAT", a.patient));
    }
    void TearDown() override
    {
        data.reset();
        DataModuleTest::TearDown();
    }
    int count(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }
    PatientRows a, b;
    std::unique_ptr<TF_Data> data;
};

TEST_F(CascadeTest, PatientGoesWithExaminationsMeasurementsAndAcquisitions)
{
    int deletes = 0;
    data->BeforeMesureDelete = [&](int) { ++deletes; };
    data->DeleteRow(data->tPat);
    EXPECT_EQ(deletes, 6);
    EXPECT_EQ(count("Patient.DB"), 1);
    EXPECT_EQ(count("Patient.DB", QString("PK_PAT=%1").arg(b.patient)), 1);
    EXPECT_EQ(count("Examen.DB"), 2);
    EXPECT_EQ(count("Examen.DB", QString("FK_PAT=%1").arg(a.patient)), 0);
    EXPECT_EQ(count("Mesure.DB"), 6);
    // Six acquisitions gone through the library, the other patient's kept.
    EXPECT_EQ(count("Data.DB"), 6);
    for (int id : a.acquisitions)
        EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1").arg(id)), 0);
    for (int id : b.acquisitions)
        EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1").arg(id)), 1);
}

TEST_F(CascadeTest, ErrorHalfWayLeavesEveryRow)
{
    int deletes = 0;
    data->BeforeMesureDelete = [&](int) {
        if (++deletes == 4)
            throw dbe::DatabaseError("injected");
    };
    EXPECT_THROW(data->DeleteRow(data->tPat), dbe::DatabaseError);
    EXPECT_FALSE(data->DB->InTransaction());
    EXPECT_EQ(count("Patient.DB"), 2);
    EXPECT_EQ(count("Examen.DB"), 4);
    EXPECT_EQ(count("Mesure.DB"), 12);
    EXPECT_EQ(count("Data.DB"), 12);
    // The cursors show the rows again and a later delete works.
    data->BeforeMesureDelete = nullptr;
    ASSERT_TRUE(data->tPat.Locate("PK_PAT", a.patient));
    EXPECT_EQ(data->tExa.RecordCount(), 2);
    data->DeleteRow(data->tPat);
    EXPECT_EQ(count("Mesure.DB"), 6);
}

// A commit refused at the end (another program reading the patients' file) keeps every row, and
// the deletes after it are still one transaction each: a later failure half-way keeps every
// recording too.
TEST_F(CascadeTest, AFailedCommitKeepsEveryRowAndTheNextDeleteIsWholeOrNothing)
{
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder->data() + "/Patient.DB").constData(), &reader), SQLITE_OK);
    // The reader starts once the rows are deleted, so that only the commit is refused.
    data->tPat.AfterDelete = [&](dbe::DataSet&) {
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    };
    EXPECT_ANY_THROW(data->DeleteRow(data->tPat));
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    data->tPat.AfterDelete = nullptr;
    EXPECT_FALSE(data->DB->InTransaction());
    EXPECT_EQ(count("Patient.DB"), 2);
    EXPECT_EQ(count("Examen.DB"), 4);
    EXPECT_EQ(count("Mesure.DB"), 12);
    EXPECT_EQ(count("Data.DB"), 12);

    int deletes = 0;
    data->BeforeMesureDelete = [&](int) {
        if (++deletes == 4)
            throw dbe::DatabaseError("injected");
    };
    ASSERT_TRUE(data->tPat.Locate("PK_PAT", a.patient));
    EXPECT_THROW(data->DeleteRow(data->tPat), dbe::DatabaseError);
    EXPECT_EQ(count("Mesure.DB"), 12);
    EXPECT_EQ(count("Data.DB"), 12);

    data->BeforeMesureDelete = nullptr;
    ASSERT_TRUE(data->tPat.Locate("PK_PAT", a.patient));
    data->DeleteRow(data->tPat);
    EXPECT_EQ(count("Examen.DB", QString("FK_PAT=%1").arg(a.patient)), 0);
    EXPECT_EQ(count("Mesure.DB"), 6);
    EXPECT_EQ(count("Data.DB"), 6);
}

TEST_F(CascadeTest, ExaminationAndMeasurementDeletes)
{
    ASSERT_TRUE(data->tExa.Locate("PK_EXA", a.exams[1]));
    data->DeleteRow(data->tExa);
    EXPECT_EQ(count("Examen.DB"), 3);
    EXPECT_EQ(count("Mesure.DB"), 9);
    EXPECT_EQ(count("Data.DB"), 9);
    // A measurement whose acquisition row is already gone is still deleted; the library's
    // answer for the missing row is kept in the log when it is not a plain one.
    ASSERT_TRUE(data->tExa.Locate("PK_EXA", a.exams[0]));
    ASSERT_TRUE(data->tMes.Locate("PK_MES", a.measures[0]));
    {
        dbe::Table d(folder->data(), "Data.DB");
        d.Open();
        ASSERT_TRUE(d.Locate("ID_Acq", a.acquisitions[0]));
        d.Delete();
    }
    data->DeleteRow(data->tMes);
    EXPECT_EQ(count("Mesure.DB"), 8);
    EXPECT_EQ(count("Mesure.DB", QString("PK_MES=%1").arg(a.measures[0])), 0);
}

TEST_F(DataModuleTest, PrescriberNameIsCutAtTwentyCharacters)
{
    TF_Data data;
    data.F_DataCreate();
    struct { const char *nom, *prenom, *expected; } cases[] = {
        {"MARTIN", "Paul", "MARTIN Paul"},
        {"DELACROIX-MONTAGNE", "Jean-Baptiste", "DELACROIX-MONTAGNE J"},
    };
    for (const auto& c : cases) {
        data.tPres.Append();
        data.tPres.FieldByName("NOM")->setAsString(c.nom);
        data.tPres.FieldByName("PRENOM")->setAsString(c.prenom);
        data.tPres.Post();
        EXPECT_EQ(data.tPres.FieldByName("NomPrenom")->AsString(), c.expected);
    }
}

} // namespace

// ---------------------------------------------------------------- repair notices

// A truncated patient table at start-up: one repair (its guard's, the structure backups are
// left alone), one message that gives the rows rescued and set aside and where the copy of the
// damaged file is, and a log that says the same.
TEST_F(DataModuleTest, TruncatedTableGivesOneRepairAndOneAccountOfIt)
{
    for (int i = 0; i < 300; ++i)
        addPatient(folder->data(), QString("P%1").arg(i, 3, 10, QChar('0')), 0, 0);
    const QByteArray backupBefore = [&] { QFile f(folder->backup() + "/Patient.DB"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    {
        QFile f(folder->data() + "/Patient.DB");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() * 6 / 10));
    }
    TF_Data data;
    data.F_DataCreate();
    EXPECT_FALSE(data.TerminateRequested);
    ASSERT_TRUE(data.tPat.Active());
    const int rescued = data.tPat.RecordCount();
    EXPECT_GT(rescued, 0);
    EXPECT_LT(rescued, 300);

    ASSERT_EQ(messages().size(), 1) << messages().join("\n---\n").toStdString();
    const QString m = messages().first();
    const QStringList copies = QDir(folder->data()).entryList({"Patient_*.damaged"});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(m.startsWith("Un problème a été détecté dans la table Patient.DB !\r\r")) << m.toStdString();
    // The last record of the cut page comes back with its birth date cut too (read as no date):
    // a copy of it as stored is set aside.
    EXPECT_TRUE(m.contains(QString("La table Patient.DB a été reconstruite : %1 lignes récupérées, 1 mise de côté").arg(rescued)))
        << m.toStdString();
    EXPECT_TRUE(m.contains("Les lignes mises de côté sont dans " + QDir::toNativeSeparators(folder->data() + "/PROBLEM.DB")))
        << m.toStdString();
    EXPECT_TRUE(m.contains("La table endommagée est gardée sous " +
                           QDir::toNativeSeparators(folder->data() + "/" + copies.first()) + "."))
        << m.toStdString();
    EXPECT_TRUE(m.endsWith("Notez le nom de la table et contactez le service technique."));
    EXPECT_FALSE(m.contains("Table repared"));

    // The structure backup was not touched; the log tells the same story and no success.
    QFile b(folder->backup() + "/Patient.DB");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), backupBefore);
    QFile log(folder->dir() + "DBERROR.TXT");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains("successully repaired")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString("%1 rows rescued").arg(rescued))) << text.toStdString();
    EXPECT_TRUE(text.contains("The damaged file is kept as " + copies.first()));
}

// A patient table whose pages read without an error yet are damaged (a cell pointer turned to the
// zeros of its page's free space: SQLite reads a patient of key 0 with no field, and no error) is
// found when the start opens it and repaired as a table that does not open: the log's record, the
// copy of the damaged file, and no patient 0 in the table.
TEST_F(DataModuleTest, DamageThatReadsWithoutAnErrorIsRepairedAtTheStart)
{
    for (const char* name : {"DUPONT", "DURAND", "MARTIN", "PETIT"})
        addPatient(folder->data(), name, 0, 0);
    const QString path = folder->data() + "/Patient.DB";
    const int root = orvotest::tableRootPage(path, "Patient");
    ASSERT_GT(root, 0);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype base = qsizetype(root - 1) * 4096;
        ASSERT_EQ(uchar(bytes[base]), 0x0D);   // a table leaf
        const int cells = (uchar(bytes[base + 3]) << 8) | uchar(bytes[base + 4]);
        ASSERT_EQ(cells, 4);
        const int gap = 8 + 2 * cells + 4;     // in the zeros after the cell pointers
        bytes[base + 8] = char(gap >> 8);
        bytes[base + 9] = char(gap & 0xff);
        f.seek(0);
        f.write(bytes);
    }
    TF_Data data;
    data.F_DataCreate();
    EXPECT_FALSE(data.TerminateRequested);
    ASSERT_TRUE(data.tPat.Active());
    QStringList names;
    for (data.tPat2.First(); !data.tPat2.Eof(); data.tPat2.Next()) {
        EXPECT_NE(data.tPat2.FieldByName("PK_PAT")->AsInteger(), 0) << "a patient that was never stored";
        names << data.tPat2.FieldByName("NOM")->AsString();
    }
    for (const char* name : {"DURAND", "MARTIN", "PETIT"})
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_EQ(QDir(folder->data()).entryList({"Patient_*.damaged"}).size(), 1);
    QFile log(folder->dir() + "DBERROR.TXT");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("trying initial table open - will try to repair now")) << text.toStdString();
    EXPECT_TRUE(text.contains("out of range")) << text.toStdString();
}

// A one-patient practice whose Patient.DB is repaired at the start; the patient is then deleted
// through the program (with the examination and measurements): the next start finds the table
// as its users left it, empty, without a word. Only a repair's own mark says a repair did not
// finish, never an empty table written soon after a damaged copy was kept.
TEST_F(DataModuleTest, RowsDeletedAfterARepairStayDeleted)
{
    const PatientRows rows = addPatient(folder->data(), "DUPONT", 1, 2);
    const QString path = folder->data() + "/Patient.DB";
    const int root = orvotest::tableRootPage(path, "Patient");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 base = qint64(root - 1) * 4096;
        f.seek(base);
        QByteArray page = f.read(4096);
        ASSERT_EQ(uchar(page[0]), 0x0D);   // a table leaf of one cell
        const int gap = 8 + 2 + 4;          // the cell pointer into the zeros after it
        page[8] = char(gap >> 8);
        page[9] = char(gap & 0xff);
        f.seek(base);
        f.write(page);
    }
    {
        TF_Data data;
        data.F_DataCreate();
        ASSERT_TRUE(data.tPat.Active());
        ASSERT_TRUE(data.tPat.Locate("PK_PAT", rows.patient));
        data.DeleteRow(data.tPat);
        EXPECT_EQ(data.tPat.RecordCount(), 0);
    }
    ASSERT_EQ(QDir(folder->data()).entryList({"Patient_*.damaged"}).size(), 1);
    dialogs.clear();
    {
        TF_Data data;
        data.F_DataCreate();
        ASSERT_TRUE(data.tPat.Active());
        EXPECT_EQ(data.tPat.RecordCount(), 0);
        EXPECT_EQ(data.tExa2.RecordCount(), 0);
        EXPECT_EQ(data.tMes2.RecordCount(), 0);
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join("\n---\n").toStdString();
    QFile log(folder->dir() + "DBERROR.TXT");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains("brought back"));
}

// A Data.DB above the size checked at every opening, with a leaf page whose cell pointer was
// turned to the page's free space and a compressed recording whose stream fails its check, is not
// checked at a plain start; once the table was found damaged while read (its name in
// TABLECHECK.TXT), the next start checks it whole, its pages and its recordings, and repairs it
// (the damaged recording set aside), then forgets the mark.
TEST_F(DataModuleTest, AnAcquisitionTableFoundDamagedWhileReadIsCheckedWholeAtTheNextStart)
{
    for (int i = 0; i < 30; ++i)
        addAcquisition(folder->data(), 0, 1);
    {
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        for (int i = 0; i < 9; ++i) {
            t.Append();
            t.FieldByName("TypeAcq")->setAsInteger(0);
            t.FieldByName("NbImages")->setAsInteger(1);
            t.FieldByName("DimImage")->setAsInteger(256);
            t.FieldByName("Data")->setBytes(QByteArray(2 * 1024 * 1024, char('a' + i)));
            t.Post();
        }
    }
    // A recording marked compressed whose stream has one byte changed: SQLite reads it without an
    // error; the library refuses it (-3) and the check at the next start finds it too.
    const int damagedStream = addAcquisition(folder->data(), 2, 30);
    {
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("ID_Acq", damagedStream));
        QByteArray z = orvo::common::zCompress(t.FieldByName("Data")->AsBytes());
        z[z.size() / 2] = char(z[z.size() / 2] ^ 0x04);
        t.Edit();
        t.FieldByName("Data")->setBytes(z);
        t.FieldByName("ZIPPED")->setAsInteger(1);
        t.Post();
    }
    const QString path = folder->data() + "/Data.DB";
    ASSERT_GT(QFileInfo(path).size(), dbe::OpenCheckLimit);
    int leaf = 0, most = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT pageno, ncell FROM dbstat WHERE name='Data' AND pagetype='leaf'", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            if (sqlite3_column_int(st, 1) > most) {
                leaf = sqlite3_column_int(st, 0);
                most = sqlite3_column_int(st, 1);
            }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    ASSERT_GE(most, 3);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 base = qint64(leaf - 1) * 4096;
        f.seek(base);
        QByteArray page = f.read(4096);
        const int gap = 8 + 2 * most + 4;   // in the zeros after the cell pointers
        ASSERT_LT(gap + 4, (uchar(page[5]) << 8) | uchar(page[6]));
        page[8] = char(gap >> 8);
        page[9] = char(gap & 0xff);
        f.seek(base);
        f.write(page);
    }
    auto logText = [&] {
        QFile log(folder->dir() + "DBERROR.TXT");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    {
        TF_Data data;
        data.F_DataCreate();
        EXPECT_TRUE(data.tData.Active());
        EXPECT_FALSE(logText().contains("Data.DB")) << "a table over the limit was checked at a plain start";
        data.tableDamagedWhileRead(data.tData, "reading acquisition 3");
    }
    QFile marks(folder->data() + "/TABLECHECK.TXT");
    ASSERT_TRUE(marks.exists());
    {
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested);
        ASSERT_TRUE(data.tData.Active());
        for (data.tData.First(); !data.tData.Eof(); data.tData.Next()) {
            EXPECT_NE(data.tData.FieldByName("ID_Acq")->AsInteger(), 0) << "an acquisition that was never stored";
            EXPECT_NE(data.tData.FieldByName("ID_Acq")->AsInteger(), damagedStream) << "a damaged recording put back";
        }
    }
    EXPECT_TRUE(tableguard::damagedRecordings(path).isEmpty());
    const QString text = logText();
    EXPECT_TRUE(text.contains("reading acquisition 3 - the table will be checked and repaired at the next start"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("trying initial table open - will try to repair now")) << text.toStdString();
    EXPECT_EQ(QDir(folder->data()).entryList({"Data_*.damaged"}).size(), 1);
    EXPECT_FALSE(marks.exists()) << "the mark stays after the check";
}

// The account of a repair that set rows aside names their table; one that could not rebuild
// says the table stays as it was.
TEST(RepairAccountText, RowsSetAsideAndARepairThatCouldNotRebuild)
{
    tableguard::RepairAccount a;
    a.ran = true;
    a.replaced = true;
    a.rowsRescued = 41;
    a.rowsSetAside = 2;
    a.recordsUnreadable = 3;
    a.pagesUnreadable = 1;
    a.damagedCopy = "/x/DATA/Mesure_20260101_101010.damaged";
    a.setAsideIn = {"/x/DATA/PROBLEM.DB"};
    EXPECT_EQ(repairAccountText(a, "Mesure.DB"),
              "La table Mesure.DB a été reconstruite : 41 lignes récupérées, 2 mises de côté, 3 enregistrements et 1 "
              "page illisibles.\rLes lignes mises de côté sont dans /x/DATA/PROBLEM.DB.\rLa table endommagée est gardée "
              "sous /x/DATA/Mesure_20260101_101010.damaged.");
    a.replaced = false;
    a.setAsideIn.clear();
    a.damagedCopy.clear();
    EXPECT_EQ(repairAccountText(a, "Mesure.DB"), "La table Mesure.DB n'a pas pu être reconstruite ; elle reste telle quelle.");
    EXPECT_EQ(repairAccountText(tableguard::RepairAccount{}, "Mesure.DB"), "");
}

// Only the delivered plates whose ID_Pla no row holds are put back, with their delivered values;
// the rows the table holds stay as they are, and a delivered plate whose name another row holds is
// left out (the names are unique). A second run puts nothing back.
TEST_F(AppTest, OnlyTheDeliveredPlatesATableLacksArePutBack)
{
    const QString path = folder->data() + "/Plates.db";
    {
        dbe::Table t(folder->data(), "Plates.db");
        t.Open();
        for (const int id : {1, 2}) {
            ASSERT_TRUE(t.Locate("ID_Pla", id));
            t.Delete();
        }
        ASSERT_TRUE(t.Locate("ID_Pla", 5));
        t.Edit();
        t.FieldByName("MaxVP")->setAsInteger(200);
        t.Post();
        t.Append();
        t.FieldByName("ID_Pla")->setAsInteger(42);
        t.FieldByName("Name")->setAsString("port24");
        t.FieldByName("MaxVP")->setAsInteger(128);
        t.Post();
    }
    const auto rows = [&] {
        QMap<int, QStringList> out;
        dbe::Table t(folder->data(), "Plates.db");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            QStringList values;
            for (int i = 1; i < 7; ++i)
                values << t.Fields(i)->AsString();
            out.insert(t.Fields(0)->AsInteger(), values);
        }
        return out;
    };
    const auto before = rows();
    const PlatesPutBack r = putBackDeliveredPlates(path);
    EXPECT_EQ(r.names, QStringList{"PORT16"});
    EXPECT_EQ(r.nameTaken, QStringList{"PORT24"});
    auto expected = before;
    expected.insert(1, {"PORT16", "255", "16", "16", "10", "10"});
    const auto after = rows();
    EXPECT_EQ(after, expected);
    EXPECT_EQ(after.value(5).value(1), "200");

    const PlatesPutBack again = putBackDeliveredPlates(path);
    EXPECT_TRUE(again.names.isEmpty());
    EXPECT_EQ(rows(), expected);
}

// Each count is in the singular up to 1, 0 included, and in the plural from 2 on; what could not be
// read is said only when something was: a patient that came back whole reads as one row back.
TEST(RepairAccountText, CountsInTheRightNumberAndOnlyWhatWasLost)
{
    tableguard::RepairAccount a;
    a.ran = true;
    a.replaced = true;
    a.rowsRescued = 1;
    EXPECT_EQ(repairAccountText(a, "Patient.DB"), "La table Patient.DB a été reconstruite : 1 ligne récupérée, 0 mise de côté.");
    a.rowsRescued = 4999;
    a.rowsSetAside = 1;
    a.recordsUnreadable = 1;
    EXPECT_EQ(repairAccountText(a, "Patient.DB"),
              "La table Patient.DB a été reconstruite : 4999 lignes récupérées, 1 mise de côté, 1 enregistrement illisible.");
    a.recordsUnreadable = 0;
    a.pagesUnreadable = 1;
    a.textsRepaired = 1;
    EXPECT_EQ(repairAccountText(a, "Patient.DB"),
              "La table Patient.DB a été reconstruite : 4999 lignes récupérées, 1 mise de côté, 1 page illisible ; 1 ligne "
              "avait des caractères illisibles (remplacés par « � »).");
    a.rowsSetAside = 3;
    a.recordsUnreadable = 2;
    a.pagesUnreadable = 3;
    a.textsRepaired = 0;
    EXPECT_EQ(repairAccountText(a, "Patient.DB"),
              "La table Patient.DB a été reconstruite : 4999 lignes récupérées, 3 mises de côté, 2 enregistrements et 3 "
              "pages illisibles.");
}

// Rows with unreadable characters are counted as rows, apart from the unreadable pages; a repair
// that failed says why when it knows: a full disk (with the room it needs), a file that is no table.
TEST(RepairAccountText, DamagedCharactersAndTheCauseOfAFailure)
{
    tableguard::RepairAccount a;
    a.ran = true;
    a.replaced = true;
    a.rowsRescued = 0;
    a.recordsUnreadable = 0;
    a.pagesUnreadable = 2;
    a.textsRepaired = 4;
    EXPECT_EQ(repairAccountText(a, "Patient.DB"),
              "La table Patient.DB a été reconstruite : 0 ligne récupérée, 0 mise de côté, 2 pages illisibles ; 4 "
              "lignes avaient des caractères illisibles (remplacés par « � »).");
    a = tableguard::RepairAccount{};
    a.ran = true;
    a.cause = tableguard::RepairAccount::Cause::DiskFull;
    a.bytesNeeded = 166LL << 20;
    a.bytesFree = (20LL << 20) + 5;
    EXPECT_EQ(repairAccountText(a, "Data.DB"),
              "La table Data.DB n'a pas pu être reconstruite ; elle reste telle quelle.\rLe disque est plein : la "
              "réparation de la table Data.DB a besoin d'environ 166 Mo de libre et il en reste 20 Mo. Libérez de la "
              "place sur le disque des données, puis relancez le programme : la table sera réparée au prochain "
              "démarrage.");
    a.cause = tableguard::RepairAccount::Cause::NotATable;
    EXPECT_EQ(repairAccountText(a, "Data.DB"),
              "La table Data.DB n'a pas pu être reconstruite ; elle reste telle quelle.\rLe fichier Data.DB n'est pas "
              "une table : il a été remplacé par un autre fichier. Remettez-le depuis la dernière sauvegarde.");
}

// ---------------------------------------------------------------- after a killed run

// What a run killed during a commit and an archive import left is gone after the next start:
// the super-journal no journal points at any more, and the process's temporary folder with
// the tables it had unpacked.
TEST_F(DataModuleTest, TheStartAfterAKilledRunRemovesWhatItLeft)
{
    const QString superJournal = folder->data() + "/Patient.DB-mj0A1B2C3D";
    {
        QFile f(superJournal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QFile::encodeName(folder->data() + "/Patient.DB-journal") + QByteArray(1, '\0') +
                QFile::encodeName(folder->data() + "/Examen.DB-journal") + QByteArray(1, '\0'));
    }
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 dead = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const QString root = orvo::common::runtimeTempRoot();
    ASSERT_FALSE(root.isEmpty());
    const QString left = root + QString("/orvo-%1-k1LLed").arg(dead);
    ASSERT_TRUE(QDir().mkpath(left + "/archive-a1b2c3"));
    {
        QFile f(left + "/archive-a1b2c3/Patient.DB");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("patients");
    }
    TF_Data data;
    data.F_DataCreate();
    EXPECT_TRUE(data.tPat.Active());
    EXPECT_FALSE(QFileInfo::exists(superJournal));
    EXPECT_FALSE(QFileInfo::exists(left));
}

// ---------------------------------------------------------------- the upgrade in the real program

namespace {

// A version-1 practice as a user has it: the database with patients, examinations and
// measurements, and its structure backups, every table written the old way (memos and blobs
// among the other fields).
void makeUsersVersion1Practice(AppFolder& f)
{
    makeVersion1(f.data());
    makeVersion1(f.backup());
    for (int i = 0; i < 12; ++i)
        addPatient(f.data(), QString("PATIENT%1").arg(i, 2, 10, QChar('0')), 2, 2, "70", i % 3);
    for (const QString& folder : {f.data(), f.backup()})
        for (const QString& name : dbe::session().GetTableNames(folder))
            ASSERT_TRUE(orvotest::rewriteInFieldOrder(folder + "/" + name)) << name.toStdString();
}

// Starts the program of the folder and kills it: killAfterMs after the upgrade's first write
// (a journal beside a table of the database or of its backups); with -1, once its main window
// shows.
void runOrvo99(const AppFolder& f, int killAfterMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(f.dir() + "Orvo99");
    ASSERT_TRUE(p.waitForStarted());
    if (killAfterMs >= 0) {
        const auto writing = [&] {
            for (const QString& folder : {f.data(), f.backup()})
                if (!QDir(folder).entryList({"*-journal"}, QDir::Files | QDir::Hidden).isEmpty())
                    return true;
            return false;
        };
        while (p.state() == QProcess::Running && !writing())
            QThread::usleep(200);
        QThread::msleep(ulong(killAfterMs));
    } else {
        EXPECT_TRUE(waitFor([] { return orvo::base::findWindow("TfmOrvoMain"); }, 120000))
            << p.readAllStandardError().toStdString();
    }
    p.kill();
    p.waitForFinished();
}

} // namespace

// A version-1 practice as a user has it started in the program: the database is upgraded and its
// structure backups follow, also when the start is killed at staggered moments of its upgrade (the
// next start finishes it); no row is lost.
TEST_F(DataModuleTest, TheProgramUpgradesAVersion1PracticeAndItsBackupsAlsoWhenKilled)
{
    for (int killAfter : {-1, 0, 2, 8, 25, 60, 120, 250, 500}) {
        SCOPED_TRACE(killAfter);
        AppFolder f;
        f.writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        for (const char* file : {"Orvo99", "libOrvoBox.so", "libOrvoCommon.so", "libOrvoDbe.so", "libOrvoPlatform.so"})
            QFile::link(binDir() + "/" + file, f.dir() + file);
        makeUsersVersion1Practice(f);
        const int patients = f.rows(f.data(), "Patient.DB"), measures = f.rows(f.data(), "Mesure.DB");
        const int acquisitions = f.rows(f.data(), "Data.DB");
        if (killAfter >= 0)
            runOrvo99(f, killAfter);
        runOrvo99(f, -1);
        EXPECT_EQ(pendingUpgradeSteps(f.data()), QList<int>{});
        EXPECT_EQ(pendingUpgradeSteps(f.backup()), QList<int>{});
        EXPECT_EQ(backupDifferences(f), QStringList{});
        EXPECT_EQ(f.rows(f.data(), "Patient.DB"), patients);
        EXPECT_EQ(f.rows(f.data(), "Mesure.DB"), measures);
        EXPECT_EQ(f.rows(f.data(), "Data.DB"), acquisitions);
    }
}


// ---------------------------------------------------------------- item: upgrade, repair, compression

namespace {

// Overwrites two leaf pages of the rows of a table file with garbage.
void damageTwoLeafPages(const QString& file, const QString& table)
{
    QList<qint64> leaves;
    qint64 pageSize = 0;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QString("SELECT pageno FROM dbstat WHERE name='%1' AND pagetype='leaf' ORDER BY pageno").arg(table).toUtf8();
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW)
        leaves << sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr), SQLITE_OK);
    if (sqlite3_step(st) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_GE(leaves.size(), 4);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (const qint64 page : {leaves[leaves.size() / 3], leaves[2 * leaves.size() / 3]}) {
        f.seek((page - 1) * pageSize);
        f.write(QByteArray(int(pageSize), '\x5a'));
    }
}

} // namespace

// The chain of an older practice: the maintenance program's upgrade, recordings stored compressed,
// a Data.DB with two leaf pages destroyed that the program's table protection rebuilds from its
// structure backup. The rebuilt table keeps ZIPPED, every recording left reads back whole, and a
// second upgrade and a compression pass neither clear a mark nor compress anything twice.
TEST_F(DataModuleTest, ARepairAfterTheMaintenanceUpgradeKeepsEveryCompressedRecordingReadable)
{
    for (const QString& folder : {folder->data(), folder->backup()})
        dropZipped(folder);
    ASSERT_EQ(runBasekeep(*folder, {"update_bd_brisal", "no_ihm"}), 0);

    // Recordings of 120 frames of 48 x 48 sensors, stored as the library stores them.
    addPatient(folder->data(), "DUPONT", 1, 0);
    QMap<int, QByteArray> recordings;
    for (int i = 0; i < 40; ++i) {
        AcqShape shape = plateShape(5);
        shape.sensors = {{10 + i % 20, 12, 120 + i}, {11, 30 - i % 9, 90}, {30, 20 + i % 5, 200}};
        const int id = addAcquisition(folder->data(), 2, 120, 70.0, shape);
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("ID_Acq", id));
        const QByteArray raw = t.FieldByName("Data")->AsBytes();
        t.Edit();
        t.FieldByName("Data")->setBytes(orvo::common::zCompress(raw));
        t.FieldByName("ZIPPED")->setAsInteger(1);
        t.Post();
        recordings.insert(id, raw.left(120 * 2304));
    }
    damageTwoLeafPages(folder->data() + "/Data.DB", "Data");

    {
        TF_Data data;
        data.F_DataCreate();
        ASSERT_FALSE(data.TerminateRequested) << messages().join('|').toStdString();
        ASSERT_TRUE(data.tData.Active());
        ASSERT_GT(OVInit(0, 0, "ORVOQMR", 0), 0);
        ASSERT_FALSE(QDir(folder->data()).entryList({"Data_*.damaged"}).isEmpty()) << "no repair ran";
        int survivors = 0;
        for (auto it = recordings.begin(); it != recordings.end(); ++it) {
            if (folder->rows(folder->data(), "Data.DB", QString("ID_Acq=%1").arg(it.key())) == 0)
                continue;
            ++survivors;
            QByteArray frames(it.value().size(), '\0');
            EXPECT_EQ(OVLoadData(it.key(), frames.data(), int32_t(frames.size())), 120) << it.key();
            EXPECT_EQ(frames, it.value()) << it.key();
        }
        EXPECT_GE(survivors, 30);
        OVExit();
    }
    dbe::Table t(folder->data(), "Data.DB");
    t.Open();
    ASSERT_NE(t.FindField("ZIPPED"), nullptr);
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_EQ(t.FieldByName("ZIPPED")->AsInteger(), 1) << t.FieldByName("ID_Acq")->AsInteger();
    t.Close();

    ASSERT_EQ(runBasekeep(*folder, {"update_bd_brisal", "zip_data", "no_ihm"}), 0);
    QFile log(folder->dir() + "COMPRESS.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(" : 0 enregistrement(s) compressé(s)\r\n"));
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        const int id = t.FieldByName("ID_Acq")->AsInteger();
        EXPECT_EQ(t.FieldByName("ZIPPED")->AsInteger(), 1) << id;
        // One stream of the recording, not a stream of a stream.
        const QByteArray stored = t.FieldByName("Data")->AsBytes();
        QByteArray raw;
        ASSERT_EQ(orvo::common::zInflate(stored.constData(), size_t(stored.size()), raw, 64u << 20), orvo::common::InflateStatus::Ok);
        EXPECT_EQ(raw.left(120 * 2304), recordings.value(id)) << id;
    }
}

// Structure backups that fell behind their tables (a start killed before they followed the
// upgrade; Data given ZIPPED by an earlier maintenance program that left its backup alone) are
// brought to their tables' fields and indexes by the next start, their rows kept.
TEST_F(DataModuleTest, TheStartBringsStructureBackupsThatFellBehindToTheirTables)
{
    struct Case {
        const char* what;
        std::function<void(AppFolder&)> make;
    };
    const Case cases[] = {
        {"version-1 backups", [](AppFolder& f) { makeVersion1(f.backup()); }},
        {"backup of Data without ZIPPED", [](AppFolder& f) { dropZipped(f.backup()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFolder f;
        f.writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        Define();
        dialogs.clear();
        c.make(f);
        ASSERT_FALSE(backupDifferences(f).isEmpty());
        {
            TF_Data data;
            data.F_DataCreate();
            EXPECT_FALSE(data.TerminateRequested);
            EXPECT_TRUE(data.tData.Active());
        }
        EXPECT_EQ(backupDifferences(f), QStringList{});
        EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    }
}
