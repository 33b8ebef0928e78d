// The maintenance logs, the upgrade of Data and the table summary.
#include "Fixture.h"

#include <basekeep/Upgrade.h>
#include <basekeep/Windows.h>

#include "OldLayout.h"
#include "RawTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sqlite3.h>
#include <QTableWidget>
#include <QPushButton>

using namespace bktest;
using namespace basekeep;

TEST_F(BasekeepFixture, LogStartsWithItsFirstEntryThenSeparatesLaterRuns)
{
    openDataModule();
    {
        auto log = MaintLog::open("UPGRADE.log");
        log->Write("Mise à jour de la table Data");
        clock_ = clock_.addSecs(61);
        log->Write("Table non trouvée : Clefs");
    }
    clock_ = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    {
        auto log = MaintLog::open("UPGRADE.log");
        // a second holder shares the file: no second separator, closed by the last one
        auto again = MaintLog::open("UPGRADE.log");
        EXPECT_EQ(log.get(), again.get());
        log.reset();
        again->Write("Mise à jour de la table Data");
    }
    EXPECT_EQ(readFile(file("UPGRADE.log")),
              QByteArray("04/03/2026 09:05:07 : Mise \xc3\xa0 jour de la table Data\r\n"
                         "04/03/2026 09:06:08 : Table non trouv\xc3\xa9" "e : Clefs\r\n"
                         " \r\n"
                         "31/12/2026 23:59:59 : Mise \xc3\xa0 jour de la table Data\r\n"));
}

TEST_F(BasekeepFixture, LogThatCannotBeWrittenRaises)
{
    openDataModule();
    QDir().mkpath(file("IMPORT.log"));   // a folder in the place of the file
    EXPECT_THROW(MaintLog::open("IMPORT.log"), LogError);
}

TEST_F(BasekeepFixture, UpgradeAddsZippedWithZeroOnEveryRowOnceAndAlwaysLogs)
{
    makeDatabase();
    makeOldDataTable();
    for (int i = 0; i < 3; ++i) addDataRow(10, 2304, frames(10), "");
    openDataModule();
    {
        auto log = MaintLog::open("UPGRADE.log");
        UpgradeDataTable(*log);
        clock_ = clock_.addSecs(5);
        UpgradeDataTable(*log);   // second run: the field is there, nothing changes
    }
    dbe::Table t(data(), "Data.DB");
    t.Open();
    ASSERT_NE(t.FindField("ZIPPED"), nullptr);
    EXPECT_EQ(t.RecordCount(), 3);
    for (t.First(); !t.Eof(); t.Next()) {
        EXPECT_FALSE(t.FieldByName("ZIPPED")->IsNull());
        EXPECT_EQ(t.FieldByName("ZIPPED")->AsString(), "0");
        EXPECT_EQ(t.FieldByName("Data")->AsBytes(), frames(10));
    }
    t.Close();
    EXPECT_EQ(readFile(file("UPGRADE.log")),
              QByteArray("04/03/2026 09:05:07 : Mise \xc3\xa0 jour de la table Data\r\n"
                         "04/03/2026 09:05:12 : Mise \xc3\xa0 jour de la table Data\r\n"));
}

// Every table of the database and of its structure backups written the old way (memos and
// blobs among the other fields, Data's recordings before VP..ZIPPED) is rebuilt once by the
// upgrade switch, rows unchanged, each with its entry; a second run rebuilds nothing.
TEST_F(BasekeepFixture, UpgradeStoresMemosAndBlobsLastOnceInTheDatabaseAndItsBackups)
{
    makeDatabase();
    for (int i = 0; i < 4; ++i) addDataRow(87, 2304, frames(87, 48, 48, i + 1), "0");
    {
        dbe::Table p(data(), "Patient.DB");
        p.Open();
        p.Append();
        p.FieldByName("NOM")->setAsString("DUPONT");
        p.FieldByName("NOTE")->setAsString("note\r\nsuite");
        p.FieldByName("FLAG1")->setAsInteger(7);
        p.Post();
    }
    const QString backup = app() + "DATA.BAK";
    QDir().mkpath(backup);
    for (const orvo::common::TableSpec* spec : orvo::common::allDatabaseTables()) {
        dbe::Table t(backup, spec->name);
        t.CreateTable(*spec);
    }
    auto allRows = [](const QString& folder) {
        QMap<QString, QList<QVariantList>> out;
        for (const QString& name : dbe::session().GetTableNames(folder)) {
            dbe::Table t(folder, name);
            t.Open();
            for (t.First(); !t.Eof(); t.Next()) {
                QVariantList r;
                for (int i = 0; i < t.FieldCount(); ++i) r << t.Fields(i)->Value();
                out[name] << r;
            }
        }
        return out;
    };
    for (const QString& folder : {data(), backup})
        for (const QString& name : dbe::session().GetTableNames(folder))
            ASSERT_TRUE(orvotest::rewriteInFieldOrder(folder + "/" + name)) << name.toStdString();
    ASSERT_TRUE(dbe::TablesToReorder(data()).contains("Data.DB"));
    const auto before = allRows(data()), backupBefore = allRows(backup);

    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}), 0);
    EXPECT_TRUE(dbe::TablesToReorder(data()).isEmpty());
    EXPECT_TRUE(dbe::TablesToReorder(backup).isEmpty());
    EXPECT_EQ(allRows(data()), before);
    EXPECT_EQ(allRows(backup), backupBefore);
    QString log = QString::fromUtf8(readFile(file("UPGRADE.log")));
    for (const char* entry : {"Mise à jour de la table Patient\r\n", "Mise à jour de la table Patient (DATA.BAK)\r\n",
                                 "Mise à jour de la table Data (DATA.BAK)\r\n", "Mise à jour de la table Data\r\n"})
        EXPECT_EQ(log.count(QString::fromUtf8(entry)), 1) << entry;

    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}), 0);
    log = QString::fromUtf8(readFile(file("UPGRADE.log")));
    EXPECT_EQ(log.count("Mise à jour de la table Patient"), 2);   // with and without (DATA.BAK), once each
    EXPECT_EQ(log.count("Mise à jour de la table Data\r\n"), 2);
}

TEST_F(BasekeepFixture, SummaryReportsEveryVersionRowAndMissingTablesOnce)
{
    makeDatabase();
    addDataRow(1, 2304, frames(1));
    {
        dbe::Table v(data(), "Version.db");
        v.Open();
        v.EmptyTable();
        const QList<QPair<QString, double>> rows{{"Data", 1.2}, {"Absente", 2.0}, {"../DATA/Data", 2.0}, {"Patient", 1.0}};
        for (const auto& r : rows) {
            v.Append();
            v.FieldByName("NomTable")->setAsString(r.first);
            v.FieldByName("Version")->setAsFloat(r.second);
            v.Post();
        }
    }
    openDataModule();
    TfmDBUpgrade w;
    w.FillSummary(true);
    ASSERT_EQ(w.sgResume->rowCount(), 4);
    auto cell = [&](int r, int c) { return w.sgResume->item(r, c) ? w.sgResume->item(r, c)->text() : QString(); };
    EXPECT_EQ(w.sgResume->horizontalHeaderItem(2)->text(), "Nb. d'enregistrements");
    EXPECT_EQ(cell(0, 0), "Data");
    EXPECT_EQ(cell(0, 1), "1,2");
    EXPECT_EQ(cell(0, 2), "1");
    EXPECT_EQ(cell(0, 3), QString::number(orvo::common::dataTableSpec().fields.size()));
    EXPECT_EQ(cell(1, 2), "");
    EXPECT_EQ(cell(1, 3), "Table non trouvée");
    EXPECT_EQ(cell(2, 3), "Table non trouvée");   // a path is not a table name
    EXPECT_EQ(cell(3, 1), "1");
    EXPECT_EQ(cell(3, 2), "0");
    // the upgrade's second fill does not log the missing tables again
    w.UpgradeData();
    w.FillSummary(false);
    const QString log = QString::fromUtf8(readFile(file("UPGRADE.log")));
    EXPECT_EQ(log.count("Table non trouvée : Absente"), 1);
    EXPECT_EQ(log.count("Table non trouvée : ../DATA/Data"), 1);
    EXPECT_EQ(log.count("Mise à jour de la table Data"), 1);
}

// A table whose pages read without an error yet are damaged (its one row's cell pointer turned
// to the zeros of the page's free space: SQLite reads a row of nulls, row id 0, and no error) is
// named damaged in the summary, with the reason in the log.
TEST_F(BasekeepFixture, SummarySeesDamageThatReadsWithoutAnError)
{
    makeDatabase(false, {2.0, 2.0});
    {
        dbe::Table t(data(), "Patient.DB");
        t.Open();
        t.Append();
        t.FieldByName("NOM")->setAsString("Dupont");
        t.Post();
    }
    const QString path = data() + "/Patient.DB";
    const int root = orvotest::tableRootPage(path, "Patient");
    ASSERT_GT(root, 0);
    QByteArray f = readFile(path);
    const qsizetype base = qsizetype(root - 1) * 4096;
    ASSERT_EQ(uchar(f[base]), 0x0D);   // a table leaf
    ASSERT_EQ(uchar(f[base + 4]), 1);  // one cell
    const int gap = 8 + 2 + 4;         // after the one cell pointer, in the zeros
    const int x = ((uchar(f[base + 8]) << 8) | uchar(f[base + 9])) ^ gap;
    f[base + 8] = char(f[base + 8] ^ (x >> 8));
    f[base + 9] = char(f[base + 9] ^ (x & 0xff));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(f);
    }
    openDataModule();
    TfmDBUpgrade w;
    w.FillSummary(true);
    bool named = false;
    for (int r = 0; r < w.sgResume->rowCount(); ++r)
        if (w.sgResume->item(r, 0) && w.sgResume->item(r, 0)->text() == "Patient")
            named = w.sgResume->item(r, 3) && w.sgResume->item(r, 3)->text() == "Table endommagée";
    EXPECT_TRUE(named);
    const QString log = QString::fromUtf8(readFile(file("UPGRADE.log")));
    EXPECT_TRUE(log.contains("Table endommagée : Patient (")) << log.toStdString();
}

TEST_F(BasekeepFixture, EmptyVersionTableKeepsOneEmptyRow)
{
    makeDatabase(false, {});
    openDataModule();
    TfmDBUpgrade w;
    w.FillSummary(true);
    EXPECT_EQ(w.sgResume->rowCount(), 1);
    EXPECT_EQ(w.sgResume->item(0, 0), nullptr);
}

TEST_F(BasekeepFixture, UpgradeWindowRunsShowsItsMessageAndCloses)
{
    makeDatabase();
    makeOldDataTable();
    openDataModule();
    TfmDBUpgrade w;
    w.show();
    EXPECT_TRUE(w.btUpgrade->isEnabled());
    w.btUpgrade->click();
    EXPECT_FALSE(w.btUpgrade->isEnabled());
    EXPECT_TRUE(dialogs_.shownTexts().contains("Mise à jour terminée.\nChamp ZIPPED ajouté à la table Data."))
        << dialogs_.shownTexts().join('|').toStdString();
    EXPECT_FALSE(w.isVisible());
    dbe::Table t(data(), "Data.DB");
    t.Open();
    EXPECT_NE(t.FindField("ZIPPED"), nullptr);
}

TEST_F(BasekeepFixture, UpgradeKilledMidwayLeavesTheOldTableOrTheWholeChange)
{
    makeDatabase();
    makeOldDataTable();
    {
        dbe::session().AddStandardAlias("FILL", data(), "PARADOX");
        dbe::Database fill("FILL_DB", "FILL");
        fill.Open();
        fill.StartTransaction({"Data"});
        dbe::Table t("FILL_DB", "Data.DB");
        t.Open();
        for (int i = 0; i < 20000; ++i) {
            t.Append();
            t.FieldByName("NbImages")->setAsInteger(1);
            t.FieldByName("Data")->setBytes(QByteArray(512, char(i)));
            t.Post();
        }
        fill.Commit();
    }
    // kill the program while its transaction is open (its journal beside the table)
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_APPDIR", app());
    env.insert("ORVO_DBE_CONFIG", config_.path() + "/dbe.ini");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(binDir() + "/Basekeep", {"update_bd_brisal", "no_ihm"});
    ASSERT_TRUE(p.waitForStarted());
    const QString journal = data() + "/Data.DB-journal";
    bool sawJournal = false;
    while (p.state() != QProcess::NotRunning) {
        if (QFile::exists(journal)) {
            sawJournal = true;
            ::kill(pid_t(p.processId()), SIGKILL);
            break;
        }
    }
    p.waitForFinished();
    dbe::Table t(data(), "Data.DB");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 20000);
    dbe::Field* z = t.FindField("ZIPPED");
    if (z) {
        int zeros = 0;
        for (t.First(); !t.Eof(); t.Next()) zeros += (!z->IsNull() && z->AsInteger() == 0) ? 1 : 0;
        EXPECT_EQ(zeros, 20000);
    }
    std::printf("killed inside the transaction: %s\n", sawJournal ? "yes" : "no");
    if (sawJournal) {
        EXPECT_EQ(z, nullptr) << "killed inside the transaction, yet the change stayed";
    }
    t.Close();
    // a later run completes the upgrade
    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}), 0);
    t.Open();
    ASSERT_NE(t.FindField("ZIPPED"), nullptr);
    t.Last();
    EXPECT_EQ(t.FieldByName("ZIPPED")->AsString(), "0");
}

namespace {

// What the structure backups lack or hold otherwise than their tables.
QStringList backupDifferences(const QString& data, const QString& backup)
{
    QStringList out;
    for (const QString& name : dbe::session().GetTableNames(data)) {
        const dbe::StructureDifference d = dbe::CompareStructure(data + "/" + name, backup + "/" + name);
        if (!d.empty())
            out << name + ": " + d.missingFields.join(',') + " / " + d.indexes.join(',');
    }
    return out;
}

QMap<int, QString> marks(const QString& folder)
{
    QMap<int, QString> out;
    dbe::Table t(folder, "Data.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        out.insert(t.FieldByName("ID_Acq")->AsInteger(),
                   t.FieldByName("ZIPPED")->IsNull() ? QString("<null>") : t.FieldByName("ZIPPED")->AsString());
    return out;
}

} // namespace

// An older practice (tables of version 1.1, Data without ZIPPED in the database and in its
// structure backups) whose Data holds a recording stored compressed while nothing marks it (its
// mark lost to a repair): the upgrade gives ZIPPED to both, marks that recording 1 and the raw
// ones 0, brings every backup to its table's structure, and raises Version.db so that the
// compression opens. A second run changes nothing; a mark an earlier upgrade cleared is set back.
TEST_F(BasekeepFixture, UpgradeBringsTheBackupsAlongMarksByContentAndOpensTheCompression)
{
    makeDatabase(false, {1.1, 1.1});
    makeOldDataTable();
    makeBackup();
    const QByteArray raw = frames(87, 48, 48, 4);
    const int rawRow = addDataRow(87, 2304, raw, "");
    const int smallRow = addDataRow(10, 2304, frames(10), "");
    const int streamRow = addDataRow(87, 2304, CompressBlob(raw), "");
    openDataModule();
    EXPECT_FALSE(VersionAtLeast(dm_->LowestVersion(), 1.2));
    auto log = MaintLog::open("UPGRADE.log");
    const UpgradeAccount first = UpgradeDataTable(*log);
    EXPECT_TRUE(first.complete());
    EXPECT_EQ(first.marksSet, 1);
    EXPECT_TRUE(first.versionRaised);
    EXPECT_EQ(marks(data()), (QMap<int, QString>{{rawRow, "0"}, {smallRow, "0"}, {streamRow, "1"}}));
    EXPECT_EQ(backupDifferences(data(), backup()), QStringList{});
    dbe::Table b(backup(), "Data.DB");
    b.UpdateFieldDefs();
    EXPECT_TRUE(std::any_of(b.FieldDefs.begin(), b.FieldDefs.end(), [](const dbe::FieldDef& f) { return f.Name == "ZIPPED"; }));
    EXPECT_TRUE(VersionAtLeast(dm_->LowestVersion(), 1.2));
    // What it did, as the log says it.
    EXPECT_EQ(UpgradeMessage(first), "Mise à jour terminée.\nChamp ZIPPED ajouté à la table Data.\nTables mises à jour : "
                                     "Data (DATA.BAK).\nMarque de compression rétablie sur 1 enregistrement(s).\nVersion "
                                     "des tables portée à 1,2 : la compression de la base est possible.");

    clock_ = clock_.addSecs(5);
    const UpgradeAccount second = UpgradeDataTable(*log);
    EXPECT_TRUE(second.complete());
    EXPECT_EQ(second.marksSet, 0);
    EXPECT_FALSE(second.versionRaised);
    EXPECT_EQ(second.upgraded, QStringList{"Data"});
    EXPECT_EQ(UpgradeMessage(second), "Mise à jour terminée");   // nothing to do

    // A mark an earlier upgrade set to 0 on a compressed recording is set back.
    {
        dbe::Table t(data(), "Data.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("ID_Acq", streamRow));
        t.Edit();
        t.FieldByName("ZIPPED")->setAsInteger(0);
        t.Post();
    }
    EXPECT_EQ(UpgradeDataTable(*log).marksSet, 1);
    EXPECT_EQ(marks(data())[streamRow], "1");
    EXPECT_EQ(marks(data())[rawRow], "0");
    log.reset();
    const QString text = QString::fromUtf8(readFile(file("UPGRADE.log")));
    EXPECT_TRUE(text.contains("Mise à jour de la table Data (DATA.BAK)\r\n")) << text.toStdString();
    EXPECT_EQ(text.count("Mise à jour de la table Version\r\n"), 1) << text.toStdString();
    EXPECT_EQ(text.count("Marque de compression rétablie : 1 enregistrement(s)\r\n"), 2) << text.toStdString();
}

// One damaged table (Data, or Patient): the summary lists every table that can be read and marks
// the damaged one, the window names it with what to do, the upgrade upgrades what it can and
// says what was and was not upgraded instead of the engine's text; Version.db stays as it was.
TEST_F(BasekeepFixture, ADamagedTableIsNamedAndTheOthersAreUpgraded)
{
    for (const QString& damaged : {QString("Data"), QString("Patient")}) {
        SCOPED_TRACE(damaged.toStdString());
        dm_.reset();
        for (const QString& folder : {data(), backup()})
            QDir(folder).removeRecursively();
        QDir().mkpath(data());
        QFile::remove(file("UPGRADE.log"));
        dialogs_.clear();
        makeDatabase(false, {1.1, 1.1});
        makeOldDataTable();
        makeBackup();
        addDataRow(87, 2304, frames(87), "");
        {
            dbe::Table v(data(), "Version.db");
            v.Open();
            for (const char* name : {"Examen", "Mesure"}) {
                v.Append();
                v.FieldByName("NomTable")->setAsString(name);
                v.FieldByName("Version")->setAsFloat(1.1);
                v.Post();
            }
        }
        {
            QFile f(data() + "/" + damaged + ".DB");
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(100, '\x5a'));
        }
        openDataModule();
        TfmDBUpgrade w;
        w.show();
        ASSERT_EQ(w.sgResume->rowCount(), 4);
        QStringList damagedRows, readRows;
        for (int r = 0; r < 4; ++r) {
            const QString fields = w.sgResume->item(r, 3) ? w.sgResume->item(r, 3)->text() : QString();
            (fields == "Table endommagée" ? damagedRows : readRows) << w.sgResume->item(r, 0)->text();
            if (fields != "Table endommagée") {
                ASSERT_NE(w.sgResume->item(r, 2), nullptr);
                EXPECT_FALSE(w.sgResume->item(r, 2)->text().isEmpty());
            }
        }
        EXPECT_EQ(damagedRows, QStringList{damaged});
        EXPECT_EQ(readRows.size(), 3);
        const QString advice = "La table " + damaged + " est endommagée : démarrez ORVO99, qui la contrôle et la répare, "
                               "puis relancez la mise à jour.";
        // Once the summary shows, over it.
        for (int i = 0; i < 50 && dialogs_.shownTexts().isEmpty(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(dialogs_.shownTexts(), QStringList{advice});
        dialogs_.clear();

        w.btUpgrade->click();
        ASSERT_EQ(dialogs_.shownTexts().size(), 1) << dialogs_.shownTexts().join('|').toStdString();
        const QString m = dialogs_.shownTexts().first();
        EXPECT_TRUE(m.startsWith("Mise à jour incomplète.")) << m.toStdString();
        EXPECT_TRUE(m.contains("- " + advice)) << m.toStdString();
        EXPECT_FALSE(m.contains("Corrupt")) << m.toStdString();
        // What could be upgraded was: Data (when it is readable) and the backups of the other tables.
        dbe::Table backupData(backup(), "Data.DB");
        backupData.UpdateFieldDefs();
        const bool backupHasZipped = std::any_of(backupData.FieldDefs.begin(), backupData.FieldDefs.end(),
                                                 [](const dbe::FieldDef& f) { return f.Name == "ZIPPED"; });
        if (damaged == "Patient") {
            EXPECT_TRUE(m.contains("Tables mises à jour : Data, Data (DATA.BAK).")) << m.toStdString();
            EXPECT_TRUE(backupHasZipped);
        } else {
            EXPECT_FALSE(m.contains("Tables mises à jour")) << m.toStdString();
            EXPECT_FALSE(backupHasZipped);
        }
        EXPECT_FALSE(VersionAtLeast(dm_->LowestVersion(), 1.2));
        const QString log = QString::fromUtf8(readFile(file("UPGRADE.log")));
        EXPECT_TRUE(log.contains("Table endommagée : " + damaged + " (")) << log.toStdString();
        EXPECT_TRUE(log.contains("Mise à jour impossible de la table " + damaged + " : ")) << log.toStdString();
    }
}

// The message of an upgrade that left tables: one sentence per table with the advice its cause
// calls for (a read-only folder: write access; a full disk: room; a lock: the other programs),
// each ending with one full stop.
TEST(UpgradeMessageText, EachTableLeftGetsTheAdviceOfItsCause)
{
    using Cause = UpgradeAccount::Left::Cause;
    UpgradeAccount a;
    a.upgraded = {"Data"};
    a.left = {
        {"Patient", "La table Patient ne peut pas être modifiée : le fichier ou son dossier est en lecture seule. Donnez le "
                    "droit d'écriture sur le dossier de la base de données, puis recommencez.", false, Cause::ReadOnly},
        {"Examen (DATA.BAK)", "Le disque est plein : la table Examen n'a pas pu être écrite. Libérez de la place sur le "
                              "disque, puis recommencez.", false, Cause::DiskFull},
        {"Mesure", "La table Mesure est utilisée par un autre programme ou un autre poste. Attendez qu'il ait fini, ou "
                   "fermez-le, puis recommencez.", false, Cause::InUse},
        {"Pres", "Une fiche avec la même clé existe déjà dans la table Pres : cette fiche n'est pas enregistrée.", false,
         Cause::Other},
    };
    const QString m = UpgradeMessage(a);
    EXPECT_EQ(m, "Mise à jour incomplète.\n"
                 "Tables mises à jour : Data.\n"
                 "Tables non mises à jour :\n"
                 "- Patient : la table ne peut pas être modifiée, son fichier ou son dossier est en lecture seule. Donnez le "
                 "droit d'écriture sur le dossier de la base de données, puis relancez la mise à jour.\n"
                 "- Examen (DATA.BAK) : le disque est plein, la table n'a pas pu être écrite. Libérez de la place sur le "
                 "disque, puis relancez la mise à jour.\n"
                 "- Mesure : la table est utilisée par un autre programme ou un autre poste. Fermez les programmes qui "
                 "utilisent la base, puis relancez la mise à jour.\n"
                 "- Pres : Une fiche avec la même clé existe déjà dans la table Pres : cette fiche n'est pas enregistrée. "
                 "Relancez ensuite la mise à jour.")
        << m.toStdString();
    EXPECT_FALSE(m.contains("..")) << m.toStdString();
}

// The upgrade run on a database folder the program cannot write (run as another user): Data is
// left, and the message in the log says why and what to do, without the advice meant for a lock.
TEST_F(BasekeepFixture, AReadOnlyDatabaseIsLeftWithTheAdviceToGiveWriteAccess)
{
    makeDatabase(false, {1.1});
    makeOldDataTable();
    QString err;
    const int code = runBasekeepWithReadOnlyData({"update_bd_brisal", "no_ihm"}, &err);
    if (code == -3)
        GTEST_SKIP() << "setpriv is needed to run the program as another user";
    EXPECT_EQ(code, 1) << err.toStdString();
    const QString log = QString::fromUtf8(readFile(file("UPGRADE.log")));
    EXPECT_TRUE(log.contains("- Data : la table ne peut pas être modifiée, son fichier ou son dossier est en lecture seule. "
                             "Donnez le droit d'écriture sur le dossier de la base de données, puis relancez la mise à jour."))
        << log.toStdString();
    EXPECT_FALSE(log.contains("..")) << log.toStdString();
    EXPECT_FALSE(log.contains("Fermez les programmes")) << log.toStdString();
}

// A table another program is writing (a plain SQLite connection in a write transaction) is busy,
// not damaged: the summary says so with the true reason, and does not send the user to repair it.
TEST_F(BasekeepFixture, ATableAnotherProgramWritesIsShownBusyNotDamaged)
{
    makeDatabase();
    openDataModule();
    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + "/tableguard_lockholder", {"--write", data() + "/Data.DB"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("writing"));
    TfmDBUpgrade w;
    w.FillSummary(true);
    holder.write("commit\n");
    ASSERT_TRUE(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));
    EXPECT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("committed"));

    int busyRow = -1;
    for (int r = 0; r < w.sgResume->rowCount(); ++r)
        if (w.sgResume->item(r, 0) && w.sgResume->item(r, 0)->text() == "Data")
            busyRow = r;
    ASSERT_GE(busyRow, 0);
    ASSERT_NE(w.sgResume->item(busyRow, 3), nullptr);
    EXPECT_EQ(w.sgResume->item(busyRow, 3)->text(), "Table occupée");
    EXPECT_TRUE(w.DamagedTables().isEmpty());
    const QString log = QString::fromUtf8(readFile(file("UPGRADE.log")));
    EXPECT_TRUE(log.contains("Table occupée : Data (")) << log.toStdString();
    EXPECT_TRUE(log.contains("est utilisée par un autre programme ou un autre poste")) << log.toStdString();
    EXPECT_FALSE(log.contains("Table endommagée")) << log.toStdString();
}
