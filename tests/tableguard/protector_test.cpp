// Protected opening and repair on real damage: garbage, truncation, locks held by another
// process, cancelled repairs, a bad structure backup, the table utility present and absent.
#include "Fixture.h"
#include "RawTable.h"

#include <tableguard/Recordings.h>
#include <tableguard/Salvage.h>

#include <orvo/common/Schema.h>
#include <orvo/common/ZCodec.h>
#include <dbe/DamageCheck.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QCoreApplication>

#include <sqlite3.h>
#include <unistd.h>

using namespace tgtest;
using orvo::platform::mrIgnore;
using orvo::platform::mrRetry;

namespace {

const QString kChain = "OpenTable called byProtectedOpen";

class ProtectorTest : public GuardFixture {
protected:
    void SetUp() override {
        GuardFixture::SetUp();
        createPatient(file(data(), "Patient.DB"), kRows);
        createPatient(file(bak(), "Patient.DB"), 0);
    }
    // Every row readable before the repair is in the table or in a kept copy of the damaged file.
    void expectNothingLost(const Rows& before, const QByteArray& damaged) {
        const Rows after = readAll(data(), "Patient.DB");
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << "row " << it.key();
        bool kept = false;
        for (const QString& f : QDir(data()).entryList(QDir::Files))
            kept = kept || bytes(file(data(), f)) == damaged;
        EXPECT_TRUE(kept) << "no byte-identical copy of the damaged file is kept";
    }
    static constexpr int kRows = 1500;
};

TEST_F(ProtectorTest, CleanTableOpensWithoutRepairOrRecord) {
    auto p = makeProtector();
    QStringList events;
    p->OnStartTest = [&](dbe::Table* t) { events << "start " + t->TableName(); };
    p->OnEndTest = [&](dbe::Table* t) { events << "end " + t->TableName(); };
    p->OnStartRebuild = [&](dbe::Table*, bool&) { events << "rebuild"; };
    p->ProtectedOpen();
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(events, QStringList({"start Patient.DB", "end Patient.DB"}));
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST_F(ProtectorTest, NonEngineErrorPassesThroughWithOnEndTest) {
    auto p = makeProtector();
    table_.DeclareFields({"ID", "NO_SUCH_FIELD"});
    int ended = 0;
    p->OnEndTest = [&](dbe::Table*) { ++ended; };
    EXPECT_THROW(p->ProtectedOpen(), dbe::DatabaseError);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

// Truncated: every row on a whole page comes back, with or without IsKillData; the rows of the
// pages cut off are gone, so the repair says so instead of claiming success.
TEST_F(ProtectorTest, TruncatedTableIsRebuiltWithEveryReadableRow) {
    for (const bool killData : {false, true}) {
        SCOPED_TRACE(killData ? "IsKillData" : "no IsKillData");
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        QFile::remove(logFile());
        createPatient(file(data(), "Patient.DB"), kRows);
        const QString path = file(data(), "Patient.DB");
        truncateTo(path, 0.6);
        const QByteArray damaged = bytes(path);
        const Rows before = readableById(path, kRows);
        ASSERT_GT(before.size(), 100);
        ASSERT_LT(before.size(), kRows);

        auto p = makeProtector();
        p->IsKillData = killData;
        QList<bool> ends;
        p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
        p->ProtectedOpen();

        EXPECT_EQ(ends, QList<bool>{false});
        EXPECT_TRUE(table_.Active());
        table_.Close();
        expectNothingLost(before, damaged);
        EXPECT_GE(readAll(data(), "Patient.DB").size(), before.size());
        EXPECT_FALSE(QFileInfo::exists(file(data(), "FIX_BAK.DB")));
        EXPECT_EQ(damagedCopies(data()).size(), 1);
        const QString text = log(logFile());
        EXPECT_TRUE(text.contains("Other Info: trying initial table open - will try to repair now\r\n"
                                  "Calling procedure: OpenTable called byProtectedOpen\r\n"));
        EXPECT_FALSE(text.contains("successully repaired"));
        EXPECT_TRUE(text.contains("Info: Table Patient.DB rebuilt, but not every record could be rescued: " +
                                  QString::number(readAll(data(), "Patient.DB").size()) + " rows rescued"))
            << text.toStdString();
        EXPECT_TRUE(text.contains(". The damaged file is kept as " + damagedCopies(data()).value(0) +
                                  "\r\nCalling procedure: RepairTable called by " + kChain + "\r\n"));
        // The account the host shows says the same.
        const tableguard::RepairAccount& a = p->LastRepair();
        EXPECT_TRUE(a.ran && a.replaced && !a.complete && !a.byUtility);
        EXPECT_EQ(a.rowsRescued, readAll(data(), "Patient.DB").size());
        EXPECT_EQ(a.rowsSetAside, 0);
        EXPECT_GT(a.pagesUnreadable + a.recordsUnreadable, 0);
        EXPECT_EQ(QFileInfo(a.damagedCopy).fileName(), damagedCopies(data()).value(0));
        // The index of the structure backup is back.
        backup_.UpdateIndexDefs();
        table_.UpdateIndexDefs();
        EXPECT_EQ(table_.IndexDefs, backup_.IndexDefs);
    }
}

// A table whose file lost no row (damage only in its index): the repair is a success and says so.
TEST_F(ProtectorTest, RepairThatLosesNothingIsASuccess) {
    const QString path = file(data(), "Patient.DB");
    {
        // Break the secondary index only: its pages hold no row.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA writable_schema=1; UPDATE sqlite_master SET sql = replace(sql, 'NOM', 'MEMO') "
                         "WHERE type = 'index'",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const Rows before = readableById(path, kRows);
    ASSERT_EQ(before.size(), kRows);
    auto p = makeProtector();
    QList<bool> ends;
    p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    EXPECT_TRUE(p->RepairTable(true, "Test"));
    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_EQ(readAll(data(), "Patient.DB"), before);
    EXPECT_TRUE(log(logFile()).contains("Info: Testing confirmed that the table Patient.DB was successully repaired\r\n"));
}

TEST_F(ProtectorTest, EveryProcedurePutsItsPrefixInFrontOfTheChain) {
    overwriteWithGarbage(file(data(), "Patient.DB"));
    createPatient(file(bak(), "Other.DB"), 1);
    dbe::Table other("TGBAK", "Other.DB");
    auto p = makeProtector();
    const QString c = "RepairTable called by " + kChain;
    EXPECT_THROW(p->TestTable(&table_, c), dbe::EngineError);
    EXPECT_FALSE(p->CopyTable(&table_, &other, c));
    EXPECT_FALSE(p->CopyTableBDE(&table_, &other, true, c));
    EXPECT_FALSE(p->CopyTableAPI(&table_, &other, c, true, false));
    EXPECT_FALSE(p->DeleteIndexes(&table_, c));
    const QString text = log(logFile());
    for (const QString& line : {
             "Other Info: testing table:Patient.DB and all its indexes\r\nCalling procedure: TestTable called by " + c,
             "Other Info: testing table:Patient.DB and all its indexes\r\nCalling procedure: TestTable called by "
             "CopyTable called by " + c,
             "Other Info: Copy table failed\r\nCalling procedure: CopyTable called by " + c,
             "Other Info: copy table failed\r\nCalling procedure: CopyTableBDE called by " + c,
             "Other Info: copy table failed\r\nCalling procedure: CopyTableAPI called by " + c,
             "Other Info: Index deletes failed\r\nCalling procedure: DeleteIndexes called by " + c})
        EXPECT_TRUE(text.contains(line + "\r\n")) << line.toStdString();
    EXPECT_EQ(readAll(bak(), "Other.DB").size(), 1);
}

TEST_F(ProtectorTest, GarbageTableWithKillDataIsReplacedAndTheDamagedFileKept) {
    const QString path = file(data(), "Patient.DB");
    overwriteWithGarbage(path);
    const QByteArray damaged = bytes(path);
    auto p = makeProtector();
    p->IsKillData = true;
    p->ProtectedOpen();
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(table_.RecordCount(), 0);
    table_.Close();
    ASSERT_EQ(damagedCopies(data()).size(), 1);
    EXPECT_EQ(bytes(file(data(), damagedCopies(data()).first())), damaged);
}

TEST_F(ProtectorTest, RepairsRunTheSameWithoutALogOrWithAnUnwritableOne) {
    for (const QString& logName : {QString(), root() /* a folder */, root() + "/missing/DBERROR.TXT"}) {
        createPatient(file(data(), "Patient.DB"), 200);
        overwriteWithGarbage(file(data(), "Patient.DB"));
        auto p = makeProtector();
        p->ErrorLogFile = logName;
        p->IsKillData = true;
        QList<bool> ends;
        p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
        EXPECT_NO_THROW(p->ProtectedOpen());
        EXPECT_EQ(ends, QList<bool>{false});  // rows were given up: no success
        EXPECT_TRUE(table_.Active());
        table_.Close();
    }
    EXPECT_FALSE(QFileInfo::exists(logFile()));
    EXPECT_FALSE(QFileInfo::exists(root() + "/missing"));
    EXPECT_EQ(damagedCopies(data()).size(), 3);
}

TEST_F(ProtectorTest, WithoutKillDataAnUnreadableTableIsLeftAsItIs) {
    const QString path = file(data(), "Patient.DB");
    overwriteWithGarbage(path);
    const QByteArray damaged = bytes(path);
    auto p = makeProtector();
    QList<bool> ends;
    p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    EXPECT_NO_THROW(p->ProtectedOpen());
    EXPECT_FALSE(table_.Active());
    EXPECT_EQ(ends, QList<bool>{false});
    EXPECT_EQ(bytes(path), damaged);
    const QString text = log(logFile());
    EXPECT_TRUE(text.contains("Other Info: Protected table main .DB file is damaged. This data is not mirrored - "
                              "and either the TProtector is not configured to use TUtility DLL for repair or TUtility DLL "
                              "could not be loaded. - Data loss could result from internal repair procedure so repair has "
                              "been terminated.\r\n"));
    EXPECT_TRUE(text.contains("Other Info: Re-opening after repair attempt\r\n"));
}

TEST_F(ProtectorTest, TableUtilityRebuildsATruncatedTable) {
    useTUtil(true);
    const QString path = file(data(), "Patient.DB");
    truncateTo(path, 0.5);
    const QByteArray damaged = bytes(path);
    const Rows before = readableById(path, kRows);
    ASSERT_GT(before.size(), 100);

    auto p = makeProtector();
    p->TUtilDLLinstalled = true;
    p->UseTUtilForRepair = true;
    QList<bool> ends;
    p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    const QByteArray cwdBefore = QDir::currentPath().toUtf8();
    p->ProtectedOpen();

    EXPECT_EQ(ends, QList<bool>{false});  // rows of the pages cut off are gone
    EXPECT_TRUE(table_.Active());
    table_.Close();
    expectNothingLost(before, damaged);
    EXPECT_TRUE(p->TUtilDLLinstalled);
    EXPECT_EQ(QDir::currentPath().toUtf8(), cwdBefore);  // the current folder is never changed
    // The utility's backup of the old file does not stay: the damaged copy kept before is the same.
    EXPECT_FALSE(QFileInfo::exists(file(data(), "FIX_BAK.DB")));
    EXPECT_FALSE(QFileInfo::exists(file(data(), "Patient.DB.rebuilt")));
    const QString text = log(logFile());
    EXPECT_TRUE(text.contains("Error integer value: 11777\r\n"
                              "Error String: Table rebuilt, but some records could not be rescued.\r\n"
                              "Other Info: TURebuildTable (TUtility DLL table rebuild) on Table: " + path + "\r\n"
                              "Calling procedure: TUtilRepair called by RepairTable called by " + kChain + "\r\n"));
    EXPECT_FALSE(text.contains("successully repaired"));
    EXPECT_TRUE(text.contains("Info: Table Patient.DB rebuilt by the TUtility DLL, but not every record could be "
                              "rescued: " + QString::number(readAll(data(), "Patient.DB").size()) + " rows rescued"))
        << text.toStdString();
    EXPECT_TRUE(dialogs_.shown().isEmpty());
    {
        const tableguard::RepairAccount& a = p->LastRepair();
        EXPECT_TRUE(a.ran && a.replaced && !a.complete && a.byUtility);
        EXPECT_EQ(a.rowsRescued, readAll(data(), "Patient.DB").size());
        EXPECT_GT(a.pagesUnreadable, 0);
        EXPECT_EQ(QFileInfo(a.damagedCopy).fileName(), damagedCopies(data()).value(0));
    }

    // A second repair does not overwrite the first one's kept file. The garbage holds no row:
    // without IsKillData it is not replaced by an empty table, and stays as it is.
    overwriteWithGarbage(path);
    const QByteArray second = bytes(path);
    tableguard::TProtector again;
    again.ProtectedTable = &table_;
    again.StructureBackUp = &backup_;
    again.TUtilDLLinstalled = true;
    again.UseTUtilForRepair = true;
    again.ProtectedOpen();
    EXPECT_FALSE(table_.Active());
    EXPECT_EQ(bytes(path), second);
    bool firstKept = false, secondKept = false;
    for (const QString& f : QDir(data()).entryList(QDir::Files)) {
        firstKept = firstKept || bytes(file(data(), f)) == damaged;
        secondKept = secondKept || bytes(file(data(), f)) == second;
    }
    EXPECT_TRUE(firstKept);
    EXPECT_TRUE(secondKept);
}

TEST_F(ProtectorTest, MissingTableUtilityIsAnnouncedAndTheInternalRebuildFollows) {
    useTUtil(false);
    overwriteWithGarbage(file(data(), "Patient.DB"));
    auto p = makeProtector();
    p->TUtilDLLinstalled = true;
    p->UseTUtilForRepair = true;
    p->IsKillData = true;
    p->ProtectedOpen();
    EXPECT_FALSE(p->TUtilDLLinstalled);
    ASSERT_EQ(dialogs_.shown().size(), 1);
    EXPECT_EQ(dialogs_.shown().first().text, "TUtility DLL not found or cannot be loaded !");
    EXPECT_TRUE(table_.Active());
}

TEST_F(ProtectorTest, DataMirrorRefillsTheTable) {
    createPatient(file(bak(), "Mirror.DB"), 25);
    dbe::Table mirror("TGBAK", "Mirror.DB");
    overwriteWithGarbage(file(data(), "Patient.DB"));
    auto p = makeProtector();
    p->DataMirrorTable = &mirror;
    QList<bool> ends;
    p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    p->ProtectedOpen();
    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(table_.RecordCount(), 25);
    table_.Close();
    EXPECT_TRUE(log(logFile()).contains("Info: Table Patient.DB successfully repaired (using data mirrored copy)\r\n"));
    EXPECT_EQ(damagedCopies(data()).size(), 1);
}

TEST_F(ProtectorTest, AWorkTableLeftByAnEarlierRepairIsKept) {
    createPatient(file(data(), "FIX_BAK.DB"), 40);
    const QByteArray earlier = bytes(file(data(), "FIX_BAK.DB"));
    overwriteWithGarbage(file(data(), "Patient.DB"));
    auto p = makeProtector();
    p->IsKillData = true;
    p->ProtectedOpen();
    EXPECT_TRUE(table_.Active());
    table_.Close();
    bool kept = false;
    for (const QString& f : damagedCopies(data()))
        kept = kept || bytes(file(data(), f)) == earlier;
    EXPECT_TRUE(kept);
}

TEST_F(ProtectorTest, OnStartRebuildCancels) {
    const QString path = file(data(), "Patient.DB");
    overwriteWithGarbage(path);
    const QByteArray damaged = bytes(path);
    auto p = makeProtector();
    p->IsKillData = true;
    int ended = 0;
    p->OnStartRebuild = [](dbe::Table*, bool& go) { go = false; };
    p->OnEndRebuild = [&](dbe::Table*, bool) { ++ended; };
    EXPECT_FALSE(p->RepairTable(true, "test"));
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(bytes(path), damaged);
    EXPECT_TRUE(log(logFile()).contains("Info: Calling program terminated repair of Patient.DB in event handler "
                                        "OnStartRebuild\r\nCalling procedure: RepairTable called by test\r\n"));
}

TEST_F(ProtectorTest, StructureBackupThatFailsItsTestIsDropped) {
    const QString path = file(data(), "Patient.DB");
    overwriteWithGarbage(path);
    overwriteWithGarbage(file(bak(), "Patient.DB"));
    const QByteArray damaged = bytes(path);
    auto p = makeProtector();
    p->IsKillData = true;
    QList<bool> ends;
    p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    p->ProtectedOpen();
    EXPECT_EQ(backup_.TableName(), QString());
    EXPECT_EQ(ends, QList<bool>{false});
    EXPECT_EQ(bytes(path), damaged);
    EXPECT_FALSE(table_.Active());
    EXPECT_TRUE(log(logFile()).contains("Other Info: Corrupted Structure BackUp\r\n"));
}

TEST_F(ProtectorTest, LockHeldByAnotherProcessRetryThenIgnore) {
    const QString path = file(data(), "Patient.DB");
    overwriteWithGarbage(path);
    const QByteArray damaged = bytes(path);
    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + "/tableguard_lockholder", {data(), "Patient.DB"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    auto p = makeProtector();
    p->IsKillData = true;
    int ended = 0;
    p->OnEndRebuild = [&](dbe::Table*, bool) { ++ended; };
    dialogs_.expect(mrRetry);
    dialogs_.expect(mrIgnore);
    p->ProtectedOpen();

    // Held for repair by another program: busy, said as such (which table, held by what).
    ASSERT_EQ(dialogs_.shown().size(), 2);
    EXPECT_EQ(dialogs_.shown()[0].buttons, orvo::platform::Buttons::RetryIgnore);
    EXPECT_EQ(dialogs_.shown()[0].text,
              QString("La table Patient.DB est occupée : un autre programme (processus %1) la tient verrouillée pour la "
                      "réparer. Elle n'est pas endommagée et n'est pas réparée.\n\nCliquez sur « Réessayer » quand cet "
                      "autre programme aura fini, ou sur « Ignorer » pour continuer sans attendre : la table ne pourra pas "
                      "être lue tant qu'il la tient.")
                  .arg(holder.processId()));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(table_.Active());
    EXPECT_EQ(bytes(path), damaged);
    EXPECT_TRUE(log(logFile()).contains("Other Info: Re-opening after repair attempt\r\n"));

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    // Once the other program is gone, the repair goes through.
    p->ProtectedOpen();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(table_.Active());
}

// Two workstations start on a damaged table at once: both find it damaged, the first takes the
// lock and repairs it while the second waits for the lock (the repair's question). Once the lock
// comes, the second finds the table changed and sound: it does not rebuild it again (no second
// copy of a damaged file, the first one's repair kept as it is).
TEST_F(ProtectorTest, ATableRepairedElsewhereWhileWaitingIsNotRebuiltAgain) {
    const QString path = file(data(), "Patient.DB");
    const QString sound = file(root(), "sound.DB");
    ASSERT_TRUE(QFile::copy(path, sound));
    truncateTo(path, 0.6);
    QProcess holder;
    auto p = makeProtector();
    // The first workstation takes the table for its repair right after this one found it damaged.
    p->OnStartRebuild = [&](dbe::Table*, bool&) {
        holder.start(QCoreApplication::applicationDirPath() + "/tableguard_lockholder", {data(), "Patient.DB"});
        ASSERT_TRUE(holder.waitForStarted(5000));
        ASSERT_TRUE(holder.waitForReadyRead(5000));
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    };
    QStringList asked;
    tableguard::setNoticeHandler([&](tableguard::NoticeKind kind, const QString& text) {
        asked << text;
        EXPECT_EQ(kind, tableguard::NoticeKind::LockRefused);
        // Meanwhile the first workstation puts its repaired table in place and lets it go.
        EXPECT_TRUE(QFile::remove(path));
        EXPECT_TRUE(QFile::copy(sound, path));
        holder.closeWriteChannel();
        EXPECT_TRUE(holder.waitForFinished(5000));
        return true;   // Retry
    });
    QList<bool> ends;
    p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    p->ProtectedOpen();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith("Error: Cannot lock the table :Patient.DB for repair"));
    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_TRUE(table_.Active());
    table_.Close();
    EXPECT_EQ(bytes(path), bytes(sound));
    EXPECT_TRUE(damagedCopies(data()).isEmpty());
    EXPECT_FALSE(p->LastRepair().ran);
    EXPECT_TRUE(log(logFile()).contains("was repaired by another program while this one waited for it: it is not rebuilt again"))
        << log(logFile()).toStdString();
    EXPECT_EQ(readAll(data(), "Patient.DB").size(), kRows);
}

TEST_F(ProtectorTest, TablesReachedThroughDatabaseObjectsAreRepaired) {
    // The data module's set-up: tables on named database objects, not on aliases.
    dbe::Database db("TGDB", "TGDATA"), dbBack("TGDBBACK", "TGBAK");
    db.Open();
    dbBack.Open();
    table_.setDatabaseName("TGDB");
    backup_.setDatabaseName("TGDBBACK");
    EXPECT_EQ(tableguard::databaseFolder("TGDB"), data() + "/");
    const QString path = file(data(), "Patient.DB");
    truncateTo(path, 0.6);
    const Rows before = readableById(path, kRows);
    auto p = makeProtector();
    p->IsKillData = true;
    p->ProtectedOpen();
    EXPECT_TRUE(table_.Active());
    table_.Close();
    expectNothingLost(before, bytes(file(data(), damagedCopies(data()).value(0))));
}

TEST_F(ProtectorTest, MissingTableFileIsCreatedFromTheBackupOnlyWithKillData) {
    QFile::remove(file(data(), "Patient.DB"));
    auto p = makeProtector();
    p->ProtectedOpen();
    EXPECT_FALSE(table_.Active());
    EXPECT_TRUE(dialogs_.shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file(data(), "Patient.DB")));
    p->IsKillData = true;
    p->ProtectedOpen();
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(table_.RecordCount(), 0);
    EXPECT_TRUE(dialogs_.shown().isEmpty());
}

TEST_F(ProtectorTest, TheHostsIndexSelectionSurvivesTheRepair) {
    table_.setIndexName("ByNom");
    truncateTo(file(data(), "Patient.DB"), 0.6);
    auto p = makeProtector();
    p->IsKillData = true;
    p->ProtectedOpen();
    ASSERT_TRUE(table_.Active());
    EXPECT_EQ(table_.IndexName(), "ByNom");
    table_.First();
    EXPECT_EQ(table_.FieldByName("NOM")->AsString(), "Patient 1");
    table_.Next();
    EXPECT_EQ(table_.FieldByName("NOM")->AsString(), "Patient 10");
}

TEST_F(ProtectorTest, FolderRuleReadsThePathParameterWhole) {
    const QString deep = root() + "/a-rather-long-folder-name-for-the-practice-database/and-one-more-level/DATA";
    QDir().mkpath(deep);
    dbe::session().AddStandardAlias("TGDEEP", deep, "PARADOX");
    EXPECT_EQ(tableguard::databaseFolder("TGDEEP"), deep + "/");
    dbe::session().AddStandardAlias("TGDEEP2", deep + "/", "PARADOX");
    EXPECT_EQ(tableguard::databaseFolder("TGDEEP2"), deep + "/");
    EXPECT_EQ(tableguard::databaseFolder(deep), deep + "/");
    dbe::session().DeleteAlias("TGDEEP");
    dbe::session().DeleteAlias("TGDEEP2");
}

TEST_F(ProtectorTest, DeleteIndexesRemovesUpperCaseIndexFilesAndSecondaryIndexes) {
    for (const char* n : {"Patient.PX", "Patient.XG0", "Patient.YG0", "Patient.VAL", "Patient.px", "Patient.xg0", "Other.PX"})
        QFile(file(data(), n)).open(QIODevice::WriteOnly);
    auto p = makeProtector();
    EXPECT_TRUE(p->DeleteIndexes(&table_, "test"));
    const QStringList left = QDir(data()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"Other.PX", "Patient.DB", "Patient.px", "Patient.xg0"}));
    table_.UpdateIndexDefs();
    ASSERT_EQ(table_.IndexDefs.size(), 1);
    EXPECT_TRUE(table_.IndexDefs.first().Options & dbe::ixPrimary);
    EXPECT_EQ(readAll(data(), "Patient.DB").size(), kRows);
}

TEST_F(ProtectorTest, CopyTableLeavesAFileOfTheSameNameInTheCurrentFolderAlone) {
    QTemporaryDir elsewhere;
    QFile decoy(elsewhere.path() + "/Copy.DB");
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("decoy");
    decoy.close();
    ASSERT_EQ(chdir(QFile::encodeName(elsewhere.path()).constData()), 0);
    auto p = makeProtector();
    dbe::Table src("TGBAK", "Patient.DB");
    dbe::Table dst("TGBAK", "Copy.DB");
    createPatient(file(bak(), "Copy.DB"), 3);
    EXPECT_TRUE(p->CopyTableBDE(&src, &dst, true, "test"));
    EXPECT_EQ(bytes(elsewhere.path() + "/Copy.DB"), QByteArray("decoy"));
    EXPECT_EQ(readAll(bak(), "Copy.DB").size(), 0);
}

} // namespace

namespace {

// The patient-like table with one field more, ZIPPED, valued ID % 3 on every row (a table an
// upgrade gave a field its structure backup lacks).
void createPatientWithZipped(const QString& path, int rows) {
    dbe::Table t;
    t.setDatabaseName(QFileInfo(path).absolutePath());
    t.setTableName(QFileInfo(path).fileName());
    t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::AutoInc), dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                   dbe::FieldDef("MEMO", dbe::FieldType::String, 250), dbe::FieldDef("ZIPPED", dbe::FieldType::Integer)};
    t.IndexDefs = {dbe::IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique),
                   dbe::IndexDef("ByNom", "NOM", dbe::ixCaseInsensitive)};
    t.CreateTable();
    tableguard::RawTableWriter w;
    ASSERT_TRUE(w.open(path, {"NOM", "MEMO", "ZIPPED"})) << w.error().toStdString();
    for (int i = 1; i <= rows; ++i)
        ASSERT_TRUE(w.write({QStringLiteral("Patient %1").arg(i), QString(200, QChar('a' + i % 26)), i % 3}));
    ASSERT_TRUE(w.commit());
}

} // namespace

// A table whose structure backup lacks one of its fields (given by an upgrade the backup did not
// follow) is rebuilt with that field and the rescued rows keep its values, by the table utility
// and by the internal rebuild alike. When the damaged file's own field list cannot be read, the
// fields the host requires are added to the backup's.
TEST_F(ProtectorTest, ARepairNeverMakesATableWithFewerFieldsThanItHad) {
    struct Case {
        const char* what;
        bool utility;
        bool garbage;   // the whole file overwritten: its field list cannot be read
    };
    for (const Case& c : {Case{"internal rebuild", false, false}, Case{"table utility", true, false},
                          Case{"field list unreadable", false, true}}) {
        SCOPED_TRACE(c.what);
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        QFile::remove(logFile());
        useTUtil(c.utility);
        const QString path = file(data(), "Patient.DB");
        createPatientWithZipped(path, kRows);
        if (c.garbage)
            overwriteWithGarbage(path);
        else
            truncateTo(path, 0.6);
        auto p = makeProtector();
        p->TUtilDLLinstalled = c.utility;
        p->UseTUtilForRepair = c.utility;
        p->IsKillData = c.garbage;
        p->RequiredFields = {dbe::FieldDef("ID", dbe::FieldType::AutoInc), dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                             dbe::FieldDef("ZIPPED", dbe::FieldType::Integer)};
        p->ProtectedOpen();
        ASSERT_TRUE(table_.Active());
        dbe::Field* zipped = table_.FindField("ZIPPED");
        ASSERT_NE(zipped, nullptr);
        int rows = 0;
        for (table_.First(); !table_.Eof(); table_.Next(), ++rows)
            EXPECT_EQ(zipped->AsInteger(), table_.FieldByName("ID")->AsInteger() % 3) << table_.FieldByName("ID")->AsInteger();
        if (c.garbage)
            EXPECT_EQ(rows, 0);
        else
            EXPECT_GT(rows, 100);
        table_.Close();
        EXPECT_TRUE(log(logFile()).contains("Info: The structure backup of Patient.DB lacks the fields ZIPPED: the rebuilt "
                                            "table keeps them\r\n"))
            << log(logFile()).toStdString();
    }
}

// A file of another table in the place of the guarded one: the repair keeps that file as a
// damaged copy and makes the table again from its own structure backup without the other
// table's rows (the table utility is not asked: it would rebuild the other table); a structure
// backup that holds another table is never rebuilt from, neither for such a file nor for a
// damaged one.
TEST_F(ProtectorTest, AFileOfAnotherTableIsMadeAgainOnlyFromABackupOfItsOwn) {
    // Each case guards a table of its own name, a file this process never had open before.
    const auto specFor = [](const QString& name) {
        orvo::common::TableSpec spec;
        spec.name = name;
        spec.fields = {{"ID", '+'}, {"NOM", 'A', 40}, {"MEMO", 'A', 250}};
        spec.indexes = {{QString(), {"ID"}, true, true}};
        return spec;
    };
    const auto otherTable = [](const QString& path, int rows) {
        dbe::Table t(QString(), path);
        t.FieldDefs = {dbe::FieldDef("PK_OTHER", dbe::FieldType::AutoInc), dbe::FieldDef("NOM", dbe::FieldType::String, 40)};
        t.IndexDefs = {dbe::IndexDef("", "PK_OTHER", dbe::ixPrimary | dbe::ixUnique)};
        t.CreateTable();
        t.Open();
        for (int i = 0; i < rows; ++i) {
            t.Append();
            t.FieldByName("NOM")->setAsString(QString("AUTRE %1").arg(i));
            t.Post();
        }
        t.Close();
    };
    const auto fieldsOf = [](const QString& path) {
        dbe::Table t(QString(), path);
        t.UpdateFieldDefs();
        QStringList names;
        for (const dbe::FieldDef& f : t.FieldDefs)
            names << f.Name;
        return names.join(',');
    };
    const auto guard = [&](const QString& name, const orvo::common::TableSpec& spec) {
        table_.setTableName(name);
        backup_.setTableName(name);
        auto p = makeProtector();
        p->OwnDefinition = [&spec, name](const QString& f) { return QFileInfo(f).fileName() == name ? &spec : nullptr; };
        return p;
    };
    for (const bool utility : {false, true}) {
        SCOPED_TRACE(utility ? "table utility" : "no table utility");
        const QString name = utility ? "Guarded1.DB" : "Guarded2.DB";
        const orvo::common::TableSpec spec = specFor(name);
        useTUtil(utility);
        createPatient(file(bak(), name), 0);
        const QString path = file(data(), name);
        otherTable(path, 3);
        const QByteArray other = bytes(path);
        auto p = guard(name, spec);
        p->TUtilDLLinstalled = utility;
        p->UseTUtilForRepair = utility;
        QList<bool> ends;
        p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
        p->ProtectedOpen();
        ASSERT_TRUE(table_.Active());
        EXPECT_EQ(table_.RecordCount(), 0);
        table_.Close();
        EXPECT_EQ(fieldsOf(path), "ID,NOM,MEMO");
        EXPECT_EQ(ends, QList<bool>{false});   // rows were lost: no success
        EXPECT_FALSE(p->LastRepair().otherTable.isEmpty());
        ASSERT_FALSE(p->LastRepair().damagedCopy.isEmpty());
        EXPECT_EQ(bytes(p->LastRepair().damagedCopy), other);
        EXPECT_TRUE(log(logFile()).contains("held another table (it has no field ID; its fields are PK_OTHER, NOM)"))
            << log(logFile()).toStdString();
        QFile::remove(logFile());
    }

    // The backup holds another table: the file of another table stays, unopened; a damaged
    // table is not given the other table's shape.
    useTUtil(false);
    {
        const orvo::common::TableSpec spec = specFor("Guarded3.DB");
        otherTable(file(bak(), "Guarded3.DB"), 0);
        otherTable(file(data(), "Guarded3.DB"), 3);
        auto p = guard("Guarded3.DB", spec);
        p->ProtectedOpen();
        EXPECT_FALSE(table_.Active());
        EXPECT_EQ(fieldsOf(file(data(), "Guarded3.DB")), "PK_OTHER,NOM");
    }
    {
        const orvo::common::TableSpec spec = specFor("Guarded4.DB");
        otherTable(file(bak(), "Guarded4.DB"), 0);
        createPatient(file(data(), "Guarded4.DB"), kRows);
        truncateTo(file(data(), "Guarded4.DB"), 0.6);
        auto p = guard("Guarded4.DB", spec);
        const QByteArray damaged = bytes(file(data(), "Guarded4.DB"));
        p->IsKillData = true;
        p->ProtectedOpen();
        EXPECT_FALSE(table_.Active());
        EXPECT_EQ(bytes(file(data(), "Guarded4.DB")), damaged);   // left as it is, not rebuilt as the other table
        EXPECT_TRUE(log(logFile()).contains("Info: The structure backup of Guarded4.DB holds another table (it has no field "
                                            "ID; its fields are PK_OTHER, NOM): it is not used\r\n"))
            << log(logFile()).toStdString();
    }
}

namespace {

// Leaf pages of the data table of a file, from SQLite's dbstat table.
QList<int> leafPages(const QString& path) {
    QList<int> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name='Patient' AND pagetype='leaf' ORDER BY path", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        pages << sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

// What plain SQLite gives for a full scan of a file: its row ids, and whether it ended without
// an error.
QList<qint64> scannedIds(const QString& path, bool* clean) {
    QList<qint64> ids;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT rowid, * FROM Patient", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            ids << sqlite3_column_int64(st, 0);
    *clean = rc == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ids;
}

} // namespace

// Damage that SQLite reads without an error (64 bytes in the middle of a leaf page and 8 bytes of
// its cell pointers changed: the scan gives rows of nulls with row id 0 and no error) is found
// when the table is opened, logged as a table that does not open, and repaired: every row of the
// other pages comes back, and no row that was never stored.
TEST_F(ProtectorTest, DamageThatReadsWithoutAnErrorIsRepairedAtTheOpening) {
    const QString path = file(data(), "Patient.DB");
    const Rows before = readAll(data(), "Patient.DB");
    const QList<int> leaves = leafPages(path);
    ASSERT_GT(leaves.size(), 4);
    const int page = leaves[leaves.size() / 2];
    QByteArray f = bytes(path);
    const qsizetype base = qsizetype(page - 1) * 4096;
    const auto u16 = [&](qsizetype at) { return (uchar(f[at]) << 8) | uchar(f[at + 1]); };
    // 64 bytes of the records in the middle of the page (texts: bit 0 of each letter)...
    for (int i = 0; i < 64; ++i)
        f[base + 2048 + i] = char(f[base + 2048 + i] ^ 0x01);
    // ... and the first four cell pointers: the first now points at the zeros between the
    // pointers and the cells (a cell of no payload, row id 0), the next three at each other.
    const int cells = u16(base + 3);
    ASSERT_GT(cells, 4);
    const int gap = 8 + 2 * cells + 2;
    ASSERT_LT(gap + 4, u16(base + 5));
    const int targets[4] = {gap, u16(base + 8 + 4), u16(base + 8 + 6), u16(base + 8 + 2)};
    for (int i = 0; i < 4; ++i) {
        const int x = u16(base + 8 + 2 * i) ^ targets[i];
        f[base + 8 + 2 * i] = char(f[base + 8 + 2 * i] ^ (x >> 8));
        f[base + 9 + 2 * i] = char(f[base + 9 + 2 * i] ^ (x & 0xff));
    }
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(f);
    }
    bool clean = false;
    const QList<qint64> seen = scannedIds(path, &clean);
    ASSERT_TRUE(clean) << "the damage must read without an error";
    ASSERT_TRUE(seen.contains(0)) << "the damage must give a row that was never stored";

    auto p = makeProtector();
    int rebuilds = 0;
    p->OnStartRebuild = [&](dbe::Table*, bool&) { ++rebuilds; };
    p->ProtectedOpen();
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(rebuilds, 1);
    const QString log = GuardFixture::log(logFile());
    EXPECT_TRUE(log.contains("trying initial table open - will try to repair now")) << log.toStdString();
    EXPECT_TRUE(log.contains("out of range") || log.contains("overlap") || log.contains("Fragmentation"))
        << log.toStdString();
    table_.Close();
    EXPECT_EQ(dbe::FindUnseenDamage(path), QString());
    const Rows after = readAll(data(), "Patient.DB");
    EXPECT_FALSE(after.contains(0)) << "a row of nulls was kept as a row";
    EXPECT_EQ(p->LastRepair().rowsRescued, after.size()) << "the rows rescued count a row that is not one";
    // Every row plain SQLite still finds whole by its key is back; at most the damaged page's are not.
    ASSERT_EQ(damagedCopies(data()).size(), 1);
    const Rows readable = readableById(file(data(), damagedCopies(data()).first()), kRows);
    int missing = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) != it.value())
            ++missing;
        if (readable.value(it.key()) == it.value()) {
            EXPECT_EQ(after.value(it.key()), it.value()) << "row " << it.key();
        }
    }
    EXPECT_LT(missing, 20) << "more rows lost than one leaf page holds";
}

// The damage of a practice's one-leaf patient table: 64 bytes of the page's free space changed and
// the cell pointer array overwritten (8 bytes XOR), so that no pointer reaches a record and SQLite
// reads a row of nulls. The records themselves are whole in the content area: the repair finds
// them there, each row back with every field as stored.
TEST_F(ProtectorTest, RecordsWhosePointersWereDamagedComeBackFromTheContentArea) {
    for (const int rows : {1, 3}) {
        SCOPED_TRACE(rows);
        const QString name = QStringLiteral("Leaf%1.DB").arg(rows);
        table_.setTableName(name);
        backup_.setTableName(name);
        createPatient(file(bak(), name), 0);
        const QString path = file(data(), name);
        createPatient(path, rows);
        const Rows before = readAll(data(), name);
        ASSERT_EQ(before.size(), rows);
        // the table's one page, a leaf
        const int root = orvotest::tableRootPage(path, QFileInfo(name).completeBaseName());
        ASSERT_GT(root, 0);
        QByteArray f = bytes(path);
        const qsizetype base = qsizetype(root - 1) * 4096;
        ASSERT_EQ(uchar(f[base]), 0x0D);
        const int content = (uchar(f[base + 5]) << 8) | uchar(f[base + 6]);
        ASSERT_GT(content, 2048 + 64) << "the middle of the page is free space";
        for (int i = 0; i < 64; ++i)
            f[base + 2048 + i] = char(f[base + 2048 + i] ^ 0x5a);
        for (int i = 0; i < 8; ++i)
            f[base + 8 + i] = char(f[base + 8 + i] ^ 0xa5);
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(f);
        }
        ASSERT_FALSE(dbe::FindUnseenDamage(path).isEmpty());

        auto p = makeProtector();
        p->ProtectedOpen();
        EXPECT_TRUE(table_.Active());
        table_.Close();
        EXPECT_EQ(readAll(data(), name), before);
        EXPECT_EQ(p->LastRepair().rowsRescued, rows);
        // every record came back: none counts as lost
        EXPECT_EQ(p->LastRepair().recordsUnreadable, 0);
        EXPECT_EQ(p->LastRepair().pagesUnreadable, 0);
        EXPECT_EQ(dbe::FindUnseenDamage(path), QString());
    }
}

namespace {

// An acquisition table of the programs' definition: recordings 1 to 6, raw (ZIPPED 0) or a
// zlib stream (ZIPPED 1); recording 4's stream has one byte changed in its middle.
void createRecordings(const QString& folder, bool withRows) {
    dbe::Table t(folder, "Data.DB");
    t.CreateTable(orvo::common::dataTableSpec());
    if (!withRows)
        return;
    t.Open();
    for (int i = 1; i <= 6; ++i) {
        QByteArray raw(20000, '\0');
        for (int k = 0; k < raw.size(); ++k)
            raw[k] = char((k * 7 + i * 13) % 200);
        const bool zipped = i % 2 == 0;
        QByteArray stored = zipped ? orvo::common::zCompress(raw) : raw;
        if (i == 4)
            stored[stored.size() / 2] = char(stored[stored.size() / 2] ^ 0x04);
        t.Append();
        t.FieldByName("TypeAcq")->setAsInteger(0);
        t.FieldByName("NbImages")->setAsInteger(1);
        t.FieldByName("DimImage")->setAsInteger(20000);
        t.FieldByName("Data")->setBytes(stored);
        t.FieldByName("ZIPPED")->setAsInteger(zipped ? 1 : 0);
        t.Post();
    }
    t.Close();
}

} // namespace

// A recording marked compressed whose stream fails its check (a damaged page under its row that
// SQLite reads without an error) is found by the opening the host asks to read the recordings, and
// the repair sets it aside in the problem table and counts it, never puts it back among the rows
// rescued as a sound one: by the internal rebuild and by the table utility alike.
TEST_F(ProtectorTest, ARecordingWhoseStreamFailsItsCheckIsSetAsideNotPutBack) {
    for (const bool utility : {false, true}) {
        SCOPED_TRACE(utility ? "table utility" : "internal rebuild");
        for (const QString& folder : {data(), bak()})
            for (const QString& f : QDir(folder).entryList({"Data*", "*PROBLEM*", ".Data*"}, QDir::Files | QDir::Hidden))
                QFile::remove(file(folder, f));
        QFile::remove(logFile());
        createRecordings(data(), true);
        createRecordings(bak(), false);
        useTUtil(utility);
        dbe::Table table("TGDATA", "Data.DB"), backup("TGBAK", "Data.DB");
        tableguard::TProtector p;
        p.ProtectedTable = &table;
        p.StructureBackUp = &backup;
        p.ErrorLogFile = logFile();
        p.TUtilDLLinstalled = utility;
        p.UseTUtilForRepair = utility;
        bool ended = true;
        p.OnEndRebuild = [&](dbe::Table*, bool ok) { ended = ok; };

        // A plain opening reads no recording: nothing is found.
        p.ProtectedOpen();
        ASSERT_TRUE(table.Active());
        table.Close();
        EXPECT_FALSE(p.LastRepair().ran);

        p.CheckRecordingsOnOpen = true;
        p.ProtectedOpen();
        ASSERT_TRUE(table.Active());
        QList<int> ids;
        for (table.First(); !table.Eof(); table.Next())
            ids << table.FieldByName("ID_Acq")->AsInteger();
        table.Close();
        EXPECT_EQ(ids, (QList<int>{1, 2, 3, 5, 6}));
        EXPECT_FALSE(ended);
        const tableguard::RepairAccount& a = p.LastRepair();
        EXPECT_TRUE(a.replaced);
        EXPECT_EQ(a.byUtility, utility);
        EXPECT_FALSE(a.complete);
        EXPECT_EQ(a.rowsRescued, 5);
        EXPECT_EQ(a.rowsSetAside, 1);
        ASSERT_EQ(a.setAsideIn.size(), 1);
        dbe::Table problems(QString(), a.setAsideIn.first());
        problems.Open();
        ASSERT_EQ(problems.RecordCount(), 1);
        EXPECT_EQ(problems.FieldByName("PROBLEM_ROWID")->AsInteger(), 4);
        EXPECT_TRUE(problems.FieldByName("PROBLEM_TEXT")->AsString().contains("no sound zlib stream"));
        problems.Close();
        EXPECT_TRUE(tableguard::damagedRecordings(file(data(), "Data.DB")).isEmpty());
        EXPECT_FALSE(log(logFile()).contains("successully repaired"));
    }
}
