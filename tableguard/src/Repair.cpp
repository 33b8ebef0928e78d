// The repair of a damaged table (GuardBase::RepairTable) in its stages, from the host's say to
// the final test, with the texts it shows and logs.
#include <tableguard/TableGuard.h>

#include "GuardParts.h"

#include <tableguard/Notices.h>
#include <tableguard/Salvage.h>
#include <tableguard/TUtilApi.h>

#include <orvo/common/Schema.h>
#include <dbe/StructureMatch.h>

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

#include <utility>

namespace tableguard {

namespace {
QString tableLabel(dbe::Table* t) { return t ? t->TableName() : QString(); }

// What tells whether a file was written or replaced since: its inode, size and modification time.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
    FileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// Another connection (another program, another workstation) holds the table file in a write
// transaction: SQLite refuses a second writer. Such a table is busy, not damaged. The check
// waits a moment for a short write to end.
bool heldByAnotherWriter(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    sqlite3* db = nullptr;
    bool busy = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1500);
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (rc == SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return busy;
}

// A file that holds no table of the engine: no SQLite header, no field list and no record that
// can be read (a text file put in the table's place).
bool holdsNoTable(const QString& path, int recordsFound) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(16);
    if (head == QByteArray("SQLite format 3\0", 16))
        return false;
    return recordsFound == 0 && readFieldList(path).isEmpty();
}
} // namespace

void GuardBase::stepReached(const QString& step) {
    if (OnRepairStep)
        OnRepairStep(step);
}

// ---- texts

QString GuardBase::lockRefusalText(const QString& tableName) const {
    if (kind_ == ComponentKind::Protector) {
        const QString sep = QStringLiteral("\n\r");
        return QStringLiteral("Error: Cannot lock the table :") + tableName + QStringLiteral(" for repair") + sep +
               QStringLiteral("This repair function requires exclusive access to this file.") + sep +
               QStringLiteral("If you want the repair function to continue, ") + sep +
               QStringLiteral("you should ask all other users of this program to temporarily shut down") + sep +
               QStringLiteral("and then press the retry button.") + sep +
               QStringLiteral("Otherwise press the ignore button to skip repair and continue.");
    }
    // The engine's lock files are hidden files beside the table: ".<table file>.lck".
    QString file = tableName;
    if (dbe::Table* t = guardedTable()) {
        const QString path = t->fileName();
        if (!path.isEmpty())
            file = QFileInfo(path).fileName();
    }
    return QStringLiteral("Error: Cannot lock the table :") + tableName + QStringLiteral(" for repair.  ") +
           QStringLiteral("This repair function requires exclusive access to this file.  ") +
           QStringLiteral("If you want the repair function to continue, you should ask all other ") +
           QStringLiteral("users of this program to temporarily shut down and then press the retry button.  ") +
           QStringLiteral("If that doesn") + QChar(0x60) +
           QStringLiteral("t work, you may have to shut down this program and delete ") +
           QStringLiteral("the lock file .") + file +
           QStringLiteral(".lck (the hidden .<table file>.lck files) from the directory with the damaged table.  ") +
           QStringLiteral("Otherwise press the ignore button to skip repair and continue.");
}

QString GuardBase::textDamaged(bool tutilConfigured) const {
    const QString sep = QStringLiteral("\n\r");
    const QString first = QStringLiteral("Protected table main .DB file is damaged. This data is not mirrored");
    const QString last = QStringLiteral("Data loss could result from internal repair procedure so repair has been terminated.");
    if (tutilConfigured)
        return first + sep + QStringLiteral("and the TUtility DLL failed to properly repair it .") + sep + last;
    const QString who = kind_ == ComponentKind::Protector ? QStringLiteral("TProtector") : QStringLiteral("TRebuilder");
    return first + sep + QStringLiteral("and either the ") + who +
           QStringLiteral(" is not configured to use TUtility DLL for repair or TUtility DLL could not be loaded.") + sep +
           last;
}

QString GuardBase::problemTableName() const {
    return kind_ == ComponentKind::Protector ? QStringLiteral("PROBLEM.DB") : QStringLiteral("_PROBLEM.DB");
}

QString GuardBase::workTableName() const {
    return kind_ == ComponentKind::Protector ? QStringLiteral("FIX_BAK.DB") : QStringLiteral("FIX_BAK");
}

// ---- repair

std::unique_ptr<dbe::Database> GuardBase::openPrivateDatabase(dbe::Table* table) {
    auto db = std::make_unique<dbe::Database>();
    openAimed(*db, table->DatabaseName(), kPrivateDb, Driver);
    return db;
}

bool GuardBase::keepDamagedCopy(dbe::Table* table, const QString& caller) {
    if (copyKeptThisRepair_)
        return true;
    const QString path = table->fileName();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        copyKeptThisRepair_ = true;  // nothing to keep
        return true;
    }
    const QString copy = quarantineCopy(path);
    if (copy.isEmpty()) {
        LogInfo(QStringLiteral("Could not keep a copy of the damaged table ") + table->TableName() +
                    QStringLiteral(" - it is not replaced"),
                caller);
        return false;
    }
    keptCopies_ << copy;
    damagedCopy_ = copy;
    copyKeptThisRepair_ = true;
    LogInfo(QStringLiteral("Damaged table ") + table->TableName() + QStringLiteral(" kept as ") +
                QFileInfo(copy).fileName(),
            caller);
    return true;
}

void GuardBase::setAsideOldWorkTable(const QString& caller) {
    const QString path = work_->fileName();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // A work table left by an earlier repair may hold the only copy of rescued rows.
    const QString moved = quarantineMove(path);
    if (!moved.isEmpty()) {
        keptCopies_ << moved;
        LogInfo(QStringLiteral("Earlier work table ") + QFileInfo(path).fileName() + QStringLiteral(" kept as ") +
                    QFileInfo(moved).fileName(),
                caller);
    }
}

bool GuardBase::mirrorStep(dbe::Table* table, dbe::Table* backup, dbe::Table* mirror, QString& stage,
                           const QString& caller) {
    stage = QStringLiteral("Unable to copy StructureBackUp to ProtectedTable");
    if (!mirror->Active())
        mirror->Open();
    const int mirrorRows = mirror->RecordCount();
    mirror->Close();
    if (!keepDamagedCopy(table, caller))
        return false;
    if (backup && !backup->TableName().isEmpty()) {
        table->Close();
        CopyTable(backup, table, caller);
        pump();
        if (mirrorRows > 0) {
            stage = QStringLiteral("Failed to bachmove data from DataMirror to ProtectedTable after rebuilding of the "
                                   "structure. Possible reason: DataMirror and StructureBackUp has different field "
                                   "structure. Table ") +
                    table->TableName();
            mirror->Open();
            dbe::BatchMove move;
            move.Source = mirror;
            move.Destination = table;
            move.Mode = dbe::BatchMode::AppendUpdate;
            move.Execute();
            mirror->Close();
            table->Close();
            pump();
        }
    } else {
        table->Close();
        CopyTable(mirror, table, caller);
        pump();
    }
    try {
        TestTable(table, caller);
    } catch (const dbe::EngineError&) {
        return false;
    }
    LogInfo(QStringLiteral("Table ") + table->TableName() + QStringLiteral(" successfully repaired (using data mirrored copy)"),
            caller);
    return true;
}

QList<dbe::FieldDef> GuardBase::fieldsBackupLacks(dbe::Table* table, dbe::Table* backup, bool otherTable) const {
    QList<dbe::FieldDef> backupFields;
    if (backup && !backup->TableName().isEmpty()) {
        try {
            dbe::Table b(backup->DatabaseName(), backup->TableName());
            b.UpdateFieldDefs();
            backupFields = b.FieldDefs;
        } catch (...) {
            return {};   // no backup to rebuild from: nothing is rebuilt from it
        }
    }
    // The damaged file's own fields: through the engine, else as its pages still tell them.
    QList<dbe::FieldDef> own;
    const QString path = table->fileName();
    try {
        dbe::Table t(QString(), QFileInfo(path).absoluteFilePath());
        t.UpdateFieldDefs();
        own = t.FieldDefs;
    } catch (...) {
        for (const FieldShape& f : readFieldList(path)) {
            dbe::FieldDef d(f.name, dbe::typeOfKind(f.kind));
            d.Kind = f.kind;
            if (d.DataType != dbe::FieldType::Unknown && d.kind() != '+')
                own << d;
        }
    }
    // The fields of a file holding another table are that table's.
    const bool ownList = !own.isEmpty() && !otherTable;
    const QList<dbe::FieldDef>& wanted = ownList ? own : RequiredFields;
    // A name of the file's field list that its table's columns lack is a damaged name: the
    // values are under the column's own name, which the backup has.
    QString inner;
    QStringList columns;
    if (ownList)
        readTableColumns(path, inner, columns);
    QList<dbe::FieldDef> out;
    for (const dbe::FieldDef& f : wanted) {
        bool found = false;
        for (const dbe::FieldDef& b : backupFields)
            found = found || b.Name.compare(f.Name, Qt::CaseInsensitive) == 0;
        // An autoincrement field cannot be added to a table; a backup lacking its key is no
        // backup of this table.
        if (!found && f.kind() != '+' && (columns.isEmpty() || columns.contains(f.Name, Qt::CaseInsensitive)))
            out << f;
    }
    return out;
}

// ---- the repair, stage by stage

// One repair under way: what its stages hand on to each other.
struct GuardBase::RepairRun {
    dbe::Table* table = nullptr;
    QString name;                   // the table's name, for the log
    QString caller;                 // the chain of callers, for the log
    QString stage;                  // what the repair does now: the context of an error it meets
    dbe::Table* backup = nullptr;   // the structure backup
    dbe::Table* mirror = nullptr;   // the data mirror
    bool lockHeld = false;
    bool rebuildAllowed = false;    // the internal rebuild may run
    bool tutilPartial = false;      // the table utility rebuilt the table but left records behind
    // Fields the table has (or the programs need) that the backup lacks: the rebuilt table keeps them.
    QList<dbe::FieldDef> lacking;
    // Whether the engine still reads the damaged table, its rows, and the error when it does not.
    bool readable = true;
    int tableRows = 0;
    std::unique_ptr<dbe::EngineError> openError;
    std::unique_ptr<dbe::EngineError> moveError;   // the rebuild's failure, raised once it is over
    QString moveStage;              // the stage its error belongs to (empty: the move itself)
    QString leftBehind;             // what a rebuild could not rescue (its information record)
    QString otherTable;             // the file holds another table (why): made again without its rows
    // What the repair made that goes again when it fails with the table left as it was.
    FileStamp tableBefore;          // the table file when the repair took it
    bool workTableMade = false;
    QString problemTableMade;
    int recordsFound = 0;           // rows and records the rescue found in the damaged file
    // The lock was refused and asked for again (another program held the table meanwhile), and
    // the table file as it was when the repair first asked for it.
    bool waitedForLock = false;
    FileStamp beforeLock;

    bool backupNamed() const { return backup && !backup->TableName().isEmpty(); }
};

bool GuardBase::RepairTable(bool useTUtil, const QString& callerIn) {
    RepairRun run;
    run.caller = QStringLiteral("RepairTable called by ") + callerIn;
    run.table = guardedTable();
    run.name = tableLabel(run.table);
    run.otherTable = std::exchange(otherTableToRepair_, QString());

    if (!hostLetsRepair(run))
        return false;
    closeForRepair(run.table);
    // The host's choice of order is given back at the end.
    OrderKeeper order(run.table);
    run.beforeLock = stampOf(run.table->fileName());
    if (!lockForRepair(run))
        return false;
    if (repairedMeanwhile(run)) {
        lastRepair_ = RepairAccount{};
        damagedCopy_.clear();
        copyKeptThisRepair_ = false;
        endRepair(run, true);
        return true;
    }
    startAccount();
    run.tableBefore = stampOf(run.table->fileName());

    bool result = false;
    try {
        try {
            result = repairLocked(run, useTUtil);
        } catch (const dbe::EngineError& e) {
            LogBDEError(e, run.stage, run.caller);
            result = false;
        }
    } catch (...) {
        cleanUpFailedRepair(run);
        endRepair(run, false);
        throw;
    }
    if (!result)
        cleanUpFailedRepair(run);
    endRepair(run, result);
    return result;
}

// 1. The host may cancel.
bool GuardBase::hostLetsRepair(RepairRun& run) {
    bool proceed = true;
    if (OnStartRebuild)
        OnStartRebuild(run.table, proceed);
    if (!proceed)
        LogInfo(QStringLiteral("Calling program terminated repair of ") + run.name +
                    QStringLiteral(" in event handler OnStartRebuild"),
                run.caller);
    return proceed;
}

// 2. The table and its structure backup are closed: the repair works on their files.
void GuardBase::closeForRepair(dbe::Table* table) {
    table->Close();
    if (dbe::Table* b = structureBackUp(); b && !b->TableName().isEmpty())
        b->Close();
    pump();
}

// 3-4. Persistent exclusive lock on the table, through a private database. While another
// program holds the table the user is asked whether to try again; false when the repair is
// given up.
bool GuardBase::lockForRepair(RepairRun& run) {
    dbe::Table* table = run.table;
    std::unique_ptr<dbe::Database> db = openPrivateDatabase(table);
    pump();
    for (;;) {
        bool granted = false;
        try {
            db->AcqPersistTableLock(table->TableName(), QStringLiteral("PARADOX"));
            granted = true;
            run.lockHeld = true;
        } catch (const dbe::EngineError& e) {
            // A table whose file is missing cannot be open anywhere: nothing to wait for.
            granted = e.ErrorCode() == dbe::Err::NoSuchTable;
        }
        // The engine's lock keeps out the programs that use it; a connection of another kind
        // (another workstation's writer, a plain SQLite tool) may still be writing: such a table
        // is only busy, and is never rebuilt under it.
        if (run.lockHeld && heldByAnotherWriter(table->fileName())) {
            LogInfo(QStringLiteral("Table ") + run.name +
                        QStringLiteral(" is in a write transaction of another program - it is busy, not repaired now"),
                    run.caller);
            try {
                db->RelPersistTableLock(table->TableName(), QStringLiteral("PARADOX"));
            } catch (...) {
            }
            run.lockHeld = false;
            granted = false;
        }
        pump();
        if (granted)
            break;
        if (!notify(NoticeKind::LockRefused, lockRefusalText(run.name))) {
            db->Close();
            pump();
            table->Close();
            return false;
        }
        run.waitedForLock = true;
    }
    db->Close();
    table->Close();
    return true;
}

// While the repair waited for its lock, the program that held the table may have repaired it
// (another workstation starting at the same time): a table file changed meanwhile that now passes
// the test and holds its own table is not rebuilt again.
bool GuardBase::repairedMeanwhile(RepairRun& run) {
    if (!run.waitedForLock || stampOf(run.table->fileName()) == run.beforeLock)
        return false;
    try {
        TestTable(run.table, run.caller);
    } catch (...) {
        return false;
    }
    if (!otherTableIn(run.table).isEmpty())
        return false;
    LogInfo(QStringLiteral("Table ") + run.name +
                QStringLiteral(" was repaired by another program while this one waited for it: it is not rebuilt again"),
            run.caller);
    return true;
}

// Under the lock, before any work: a new account, nothing kept yet.
void GuardBase::startAccount() {
    copyKeptThisRepair_ = false;
    damagedCopy_.clear();
    lastRepair_ = RepairAccount{};
    lastRepair_.ran = true;
    utilityTables_.clear();
}

// At the end, whatever happened: the lock given back, the table closed, the host told.
void GuardBase::endRepair(RepairRun& run, bool result) {
    dbe::Table* table = run.table;
    try {
        std::unique_ptr<dbe::Database> db;
        try {
            db = openPrivateDatabase(table);
            pump();
            if (run.lockHeld)
                db->RelPersistTableLock(table->TableName(), QStringLiteral("PARADOX"));
        } catch (...) {
            try {
                if (run.lockHeld)
                    dbe::session().RelPersistTableLock(databaseFolder(table->DatabaseName()), table->TableName());
            } catch (...) {
            }
        }
        pump();
        if (db)
            db->Close();
        pump();
        table->Close();
    } catch (...) {
    }
    // The repair ran its course: nothing is left for the next opening to finish.
    unmarkRepair(table);
    if (lastRepair_.damagedCopy.isEmpty())
        lastRepair_.damagedCopy = damagedCopy_;
    if (OnEndRebuild)
        OnEndRebuild(table, result);
}

// The stages under the lock. An engine error ends them; RepairTable logs it with its stage.
bool GuardBase::repairLocked(RepairRun& run, bool useTUtil) {
    run.backup = structureBackUp();
    run.mirror = dataMirror();
    testBackups(run);
    if (!run.otherTable.isEmpty())
        return replaceOtherTable(run);
    repairWithUtility(run, useTUtil);
    if (run.rebuildAllowed)
        rebuildInternally(run);
    if (run.moveError) {
        run.stage = run.moveStage.isEmpty()
                        ? QStringLiteral("Error moving data into temp table from damaged table:") + run.name
                        : run.moveStage;
        throw *run.moveError;
    }
    return finalTest(run);
}

// 6. Backups. A structure backup that fails its test is not rebuilt from, a data mirror that
// fails its own is not used.
void GuardBase::testBackups(RepairRun& run) {
    run.stage = QStringLiteral("Corrupted Structure BackUp");
    run.rebuildAllowed = false;
    if (run.backupNamed()) {
        try {
            TestTable(run.backup, run.caller);
            run.rebuildAllowed = true;
        } catch (...) {
            run.backup->setTableName(QString());
            run.rebuildAllowed = false;
        }
        // A backup that holds another table would give the table that table's shape.
        if (const QString other = run.rebuildAllowed ? otherTableIn(run.backup) : QString(); !other.isEmpty()) {
            LogInfo(QStringLiteral("The structure backup of ") + run.name + QStringLiteral(" holds another table (") + other +
                        QStringLiteral("): it is not used"),
                    run.caller);
            run.backup->setTableName(QString());
            run.rebuildAllowed = false;
        }
    }
    if (run.mirror && !run.mirror->TableName().isEmpty()) {
        try {
            TestTable(run.mirror, run.caller);
        } catch (...) {
            run.mirror->setTableName(QString());
        }
    }
    run.table->Close();
    if (run.backupNamed())
        run.backup->Close();
    run.lacking = fieldsBackupLacks(run.table, run.backupNamed() ? run.backup : nullptr, !run.otherTable.isEmpty());
    if (!run.lacking.isEmpty()) {
        QStringList names;
        for (const dbe::FieldDef& f : run.lacking)
            names << f.Name;
        LogInfo(QStringLiteral("The structure backup of ") + run.name + QStringLiteral(" lacks the fields ") +
                    names.join(QStringLiteral(", ")) + QStringLiteral(": the rebuilt table keeps them"),
                run.caller);
    }
}

// 7. Table utility, when the repair may use it and it is installed and chosen: it rebuilds the
// table (a copy of the damaged file kept first). The internal rebuild follows only when what
// it made fails the test and there is a structure backup to rebuild from.
void GuardBase::repairWithUtility(RepairRun& run, bool useTUtil) {
    run.tutilPartial = false;
    lastRebuildCode_ = -1;
    if (!useTUtil)
        return;
    if (TUtilDLLinstalled && UseTUtilForRepair && !util_)
        ensureUtility();
    if (!TUtilDLLinstalled || !UseTUtilForRepair)
        return;
    dbe::Table* table = run.table;
    const bool kept = keepDamagedCopy(table, run.caller);
    // A backup lacking fields would describe a table without them: the utility describes the
    // table itself then.
    if (!kept || !TUtilRepair(table, run.lacking.isEmpty() ? run.backup : nullptr, run.caller))
        run.stage = QStringLiteral("TUtility repair procedure failed");
    stepReached(QStringLiteral("utility rebuilt"));
    pump();
    try {
        TestTable(table, run.caller);
        run.rebuildAllowed = false;
        run.tutilPartial = lastRebuildCode_ == TU_ERR_PARTIAL;
        if (lastRebuildCode_ == 0 || run.tutilPartial) {
            accountUtilityRebuild(table);
            removeUtilityBackup(run);
        }
    } catch (const dbe::EngineError& e) {
        if (run.backupNamed()) {
            run.rebuildAllowed = true;
            run.stage += QStringLiteral(" - will now try internal repair procedures");
        } else {
            run.rebuildAllowed = false;
        }
        LogBDEError(e, run.stage, run.caller);
    }
}

// 8. Internal rebuild: from the data mirror when there is one that passes, else from the
// structure backup and every row that can still be read.
void GuardBase::rebuildInternally(RepairRun& run) {
    bool mirrored = false;
    if (run.mirror && !run.mirror->TableName().isEmpty())
        mirrored = mirrorStep(run.table, run.backup, run.mirror, run.stage, run.caller);
    if (!mirrored)
        rebuildFromBackup(run);
}

void GuardBase::rebuildFromBackup(RepairRun& run) {
    dbe::Table* table = run.table;
    makeWorkTable(run);
    table->setIndexName(QString());
    probeDamagedTable(run);

    // 8.5 / 8.6 Every row that can be read goes into the work table first: through the engine
    // where it reads, page by page where it does not. Rows the work table refuses and records
    // that fit no field go to the problem table.
    run.stage = QStringLiteral("Error moving data into temp table from damaged table:") + run.name;
    ProblemTable problems(QFileInfo(work_->fileName()).absolutePath() + QLatin1Char('/') + problemTableName(),
                          readFieldList(work_->fileName()));
    const SalvageResult moved = salvageInto(
        table->fileName(), work_->fileName(),
        [&](const SalvagedRow& row, RejectReason, const QString& why) { return problems.keepRow(row, why); },
        [&](const SalvagedRow& record, const QString& why) { return problems.keepMisfit(record, why); });
    const bool problemsKept = problems.commit();
    if (problems.kept() > 0)
        run.problemTableMade = problems.path();
    run.recordsFound = moved.rowsRead + moved.misfits + moved.undecodable;
    pump();
    stepReached(QStringLiteral("work table filled"));
    work_->Open();
    const int workRows = work_->RecordCount();
    work_->Close();
    pump();

    // What the move reached: rows, records that fit no field, records and pages that could not
    // be read.
    const bool anyRecord = moved.rowsRead + moved.misfits > 0;
    const bool somethingThere = run.tableRows > 0 || anyRecord || moved.undecodable > 0 || moved.lostPages > 0;
    const bool keptAll = moved.everyReadableRowKept() && problemsKept;
    // No table that held rows is replaced by an empty one, and none while a row that could be
    // read is left behind, unless rows may be given up.
    const bool replace =
        IsKillData || ((run.readable || anyRecord) && keptAll && !(workRows == 0 && somethingThere));
    if (!replace) {
        refuseReplacement(run, moved);
        return;
    }
    try {
        replaceFromWorkTable(run, moved, problems, workRows);
    } catch (const dbe::EngineError& e) {
        failedReplacement(run, e);
    }
}

// 8.2 The work table, from the structure backup (a work table an earlier repair left is kept
// aside first), with the fields the backup lacks.
void GuardBase::makeWorkTable(RepairRun& run) {
    run.stage = QStringLiteral("Error creating a temporary table");
    work_->Close();
    work_->setDatabaseName(run.table->DatabaseName());
    work_->setTableName(workTableName());
    setAsideOldWorkTable(run.caller);
    dbe::Table* backup = run.backup;
    const bool wasActive = backup->Active();
    if (!wasActive)
        backup->Open();
    dbe::BatchMove copy;
    copy.Source = backup;
    copy.Destination = work_.get();
    copy.Mode = dbe::BatchMode::Copy;
    run.workTableMade = true;
    copy.Execute();
    backup->Close();
    work_->Close();
    if (!run.lacking.isEmpty())
        work_->AddFields(run.lacking);
    pump();
}

// 8.4 Can the engine still read the damaged table?
void GuardBase::probeDamagedTable(RepairRun& run) {
    dbe::Table* table = run.table;
    run.readable = true;
    run.tableRows = 0;
    try {
        table->Open();
        run.tableRows = table->RecordCount();
    } catch (const dbe::EngineError& e) {
        run.openError = std::make_unique<dbe::EngineError>(e);
        run.readable = false;
    }
    table->Close();
    pump();
}

// The damaged table stays as it is: a table the engine cannot read is reported damaged, a move
// that left a row behind becomes the repair's failure.
void GuardBase::refuseReplacement(RepairRun& run, const SalvageResult& moved) {
    if (!run.readable) {
        run.stage = textDamaged(TUtilDLLinstalled && UseTUtilForRepair);
        LogBDEError(*run.openError, run.stage, run.caller);
        return;
    }
    QString text = QStringLiteral("Moving the rows of ") + run.name + QStringLiteral(" into the work table failed: ") +
                   moved.summary();
    if (!moved.error.isEmpty())
        text += QStringLiteral("\n") + moved.error;
    run.moveError = std::make_unique<dbe::EngineError>(
        moved.keyViolations > 0 ? dbe::Err::KeyViol : dbe::Err::FileCorrupt, text);
}

// 8.7 The damaged table replaced: its file kept aside first, then the rebuilt table made whole
// beside it (the structure backup, the fields it lacks, every row of the work table, committed and
// flushed to disk), and put in its place in one rename. A repair cut short at any point leaves
// the damaged table or the rebuilt one in place, never a table without its rows. The work table
// goes only once its rows are all in place.
void GuardBase::replaceFromWorkTable(RepairRun& run, const SalvageResult& moved, const ProblemTable& problems,
                                     int workRows) {
    dbe::Table* table = run.table;
    table->Close();
    pump();
    if (!keepDamagedCopy(table, run.caller))
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("Cannot keep a copy of the damaged table ") + run.name);
    const QString target = tableFilePath(databaseFolder(table->DatabaseName()), table->TableName());
    const QString rebuilt = rebuiltFileFor(target);
    buildRebuiltTable(run, rebuilt, workRows);
    stepReached(QStringLiteral("rebuilt table written"));
    // From here a repair cut short has its mark: the next opening removes the work table.
    markRepairUnfinished(table, {work_->fileName()});
    run.stage = QStringLiteral("Error deleting indexes from damaged table");
    table->setIndexName(QString());
    DeleteIndexes(table, run.caller);
    pump();
    putRebuiltInPlace(run, rebuilt, target);
    stepReached(QStringLiteral("replaced"));
    accountInternalRebuild(run, moved, problems);
    try {
        work_->Close();
        work_->DeleteTable();
    } catch (...) {
    }
}

// The structure backup copied beside the table under the rebuilt table's name, given the fields
// it lacks, and filled with the work table's rows; raises when a row does not come back.
void GuardBase::buildRebuiltTable(RepairRun& run, const QString& rebuilt, int workRows) {
    run.stage = QStringLiteral("Error copying backup structure over damaged table");
    QFile::remove(rebuilt);
    QFile::remove(rebuilt + QStringLiteral("-journal"));
    dbe::BackupTableFile(run.backup->fileName(), rebuilt);   // flushed to disk
    dbe::Table fresh(QString(), rebuilt);
    if (!run.lacking.isEmpty())
        fresh.AddFields(run.lacking);
    pump();
    // The work table's rows go in as they were read, in one statement, when the rebuilt table
    // holds none (as a structure backup does); else each is appended or updated by the engine.
    if (workRows > 0 && !appendRowsRaw(work_->fileName(), rebuilt, workRows)) {
        run.stage = QStringLiteral("Error batch-moving data from temporary table to repaired table");
        work_->Open();
        fresh.Open();
        dbe::BatchMove back;
        back.Source = work_.get();
        back.Destination = &fresh;
        back.Mode = dbe::BatchMode::AppendUpdate;
        back.Execute();
        const bool all = back.MovedCount() >= workRows;
        fresh.Close();
        work_->Close();
        pump();
        if (!all)
            throw dbe::EngineError(dbe::Err::WriteErr,
                                   QStringLiteral("Not every row came back from the work table: ") + run.name);
    }
    TestTable(&fresh, run.caller);
    if (!dbe::SyncPath(rebuilt))
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("The rebuilt table could not be written to disk: ") + rebuilt);
}

// The rebuilt table takes the damaged one's place in one rename. A journal beside the damaged
// file belongs to it: it goes with the kept copy, never onto the rebuilt table.
void GuardBase::putRebuiltInPlace(RepairRun& run, const QString& rebuilt, const QString& target) {
    run.stage = QStringLiteral("Error copying backup structure over damaged table");
    const QString journal = target + QStringLiteral("-journal");
    if (QFileInfo::exists(journal)) {
        if (damagedCopy_.isEmpty() || !QFile::rename(journal, damagedCopy_ + QStringLiteral("-journal")))
            QFile::remove(journal);
    }
    if (std::rename(QFile::encodeName(rebuilt).constData(), QFile::encodeName(target).constData()) != 0)
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("The rebuilt table could not take the place of ") + target);
    dbe::SyncPath(QFileInfo(target).absolutePath());
}

// The account of a table rebuilt internally, and the information record of what it could not
// rescue.
void GuardBase::accountInternalRebuild(RepairRun& run, const SalvageResult& moved, const ProblemTable& problems) {
    // Nothing is left behind when every record was found and decoded and every row written: a
    // row whose damaged characters read as U+FFFD came back whole otherwise.
    const bool nothingLeft =
        moved.structureKnown && moved.scanComplete && moved.misfits == 0 && moved.rowsWritten == moved.rowsRead;
    lastRepair_.replaced = true;
    lastRepair_.complete = nothingLeft;
    lastRepair_.rowsRescued = moved.rowsWritten;
    lastRepair_.rowsSetAside = moved.keptAside;
    lastRepair_.recordsUnreadable = moved.undecodable;
    lastRepair_.pagesUnreadable = moved.lostPages;
    lastRepair_.textsRepaired = moved.textsRepaired;
    lastRepair_.damagedCopy = damagedCopy_;
    if (problems.kept() > 0)
        lastRepair_.setAsideIn << problems.path();
    if (nothingLeft) {
        if (moved.textsRepaired > 0)
            LogInfo(QStringLiteral("Table ") + run.name + QStringLiteral(": ") + QString::number(moved.textsRepaired) +
                        QStringLiteral(" rows had characters that could not be read; they are kept with U+FFFD in "
                                       "their place. The damaged file is kept as ") +
                        QFileInfo(damagedCopy_).fileName(),
                    run.caller);
        return;
    }
    run.leftBehind = QStringLiteral("Table ") + run.name +
                     QStringLiteral(" rebuilt, but not every record could be rescued: ") + moved.summary() +
                     QStringLiteral(". The damaged file is kept as ") + QFileInfo(damagedCopy_).fileName();
    if (problems.kept() > 0)
        run.leftBehind += QStringLiteral(", the records set aside are in ") + QFileInfo(problems.path()).fileName();
}

// A replacement that failed half-way: the damaged table is still in place (the rebuilt one was
// not put there). When rows may be given up, the table is made again from the structure backup;
// otherwise the failure is the repair's, whatever the final test says.
void GuardBase::failedReplacement(RepairRun& run, const dbe::EngineError& e) {
    dbe::Table* table = run.table;
    try {
        table->Close();
        work_->Close();
    } catch (...) {
    }
    run.leftBehind.clear();
    lastRepair_.replaced = false;
    lastRepair_.complete = false;
    if (!IsKillData) {
        // Not a success, whatever the final test says: recorded once, at the end of the stages.
        run.moveError = std::make_unique<dbe::EngineError>(e);
        run.moveStage = run.stage;
        return;
    }
    LogBDEError(e, run.stage, run.caller);
    if (!copyKeptThisRepair_)
        return;
    table->Close();
    if (CopyTable(run.backup, table, run.caller) && !run.lacking.isEmpty()) {
        try {
            table->Close();
            table->AddFields(run.lacking);
        } catch (const dbe::EngineError& added) {
            LogBDEError(added, run.stage, run.caller);
        }
    }
}

// After a rebuild by the table utility that passed the test: the old file the utility kept under
// its backup name is the same as the damaged copy kept before, and does not stay in the folder.
void GuardBase::removeUtilityBackup(RepairRun& run) {
    if (utilityBackup_.isEmpty() || damagedCopy_.isEmpty() || !QFileInfo(damagedCopy_).isFile())
        return;
    if (QFileInfo::exists(utilityBackup_) && QFile::remove(utilityBackup_)) {
        QFile::remove(utilityBackup_ + QStringLiteral("-journal"));
        LogInfo(QStringLiteral("The utility's backup ") + QFileInfo(utilityBackup_).fileName() +
                    QStringLiteral(" removed: the damaged file is kept as ") + QFileInfo(damagedCopy_).fileName(),
                run.caller);
    }
    utilityBackup_.clear();
}

// A repair that failed with the table as it was: what it made goes again (the work table, the
// rebuilt table not put in place, the problem table of this repair, the copy of the damaged
// file, which is the same as the table), so that a full disk is not left fuller; and the account
// says why, when it is known.
void GuardBase::cleanUpFailedRepair(RepairRun& run) {
    const QString path = run.table ? run.table->fileName() : QString();
    if (path.isEmpty())
        return;
    const bool untouched = !lastRepair_.replaced && stampOf(path) == run.tableBefore;
    if (untouched) {
        QStringList removed;
        auto drop = [&](const QString& file) {
            if (!file.isEmpty() && QFileInfo::exists(file) && QFile::remove(file)) {
                QFile::remove(file + QStringLiteral("-journal"));
                removed << QFileInfo(file).fileName();
            }
        };
        QFile::remove(rebuiltFileFor(path) + QStringLiteral("-journal"));
        drop(rebuiltFileFor(path));
        if (run.workTableMade) {
            try {
                work_->Close();
            } catch (...) {
            }
            drop(work_->fileName());
        }
        drop(run.problemTableMade);
        lastRepair_.setAsideIn.removeAll(run.problemTableMade);
        if (copyKeptThisRepair_ && !damagedCopy_.isEmpty()) {
            drop(damagedCopy_);
            keptCopies_.removeAll(damagedCopy_);
            damagedCopy_.clear();
            lastRepair_.damagedCopy.clear();
        }
        if (!removed.isEmpty())
            LogInfo(QStringLiteral("The repair of ") + run.name + QStringLiteral(" left the table as it was; removed ") +
                        removed.join(QStringLiteral(", ")),
                    run.caller);
    }
    // Why it failed, in the terms the host can tell the user.
    if (run.recordsFound == 0 && holdsNoTable(path, 0)) {
        lastRepair_.cause = RepairAccount::Cause::NotATable;
        LogInfo(QStringLiteral("The file of ") + run.name + QStringLiteral(" holds no table: it cannot be repaired"),
                run.caller);
        return;
    }
    // A repair needs room for a copy of the table, the work table and the rebuilt table.
    const qint64 needed = 3 * QFileInfo(path).size() + (1 << 20);
    QStorageInfo storage(QFileInfo(path).absolutePath());
    storage.refresh();
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed) {
        lastRepair_.cause = RepairAccount::Cause::DiskFull;
        lastRepair_.bytesNeeded = needed;
        lastRepair_.bytesFree = storage.bytesAvailable();
        LogInfo(QStringLiteral("The disk is full: a repair of ") + run.name + QStringLiteral(" needs about ") +
                    QString::number((needed + (1 << 20) - 1) >> 20) + QStringLiteral(" MB, ") +
                    QString::number(storage.bytesAvailable() >> 20) + QStringLiteral(" MB are free"),
                run.caller);
    }
}

// 9. Final test. A table rebuilt without every record is no success, and says so.
bool GuardBase::finalTest(RepairRun& run) {
    pump();
    TestTable(run.table, run.caller);
    if (run.tutilPartial)
        run.leftBehind = utilityLeftBehindText(run.table, run.caller);
    if (!run.leftBehind.isEmpty()) {
        LogInfo(run.leftBehind, run.caller);
        return false;
    }
    LogInfo(QStringLiteral("Testing confirmed that the table ") + run.name + QStringLiteral(" was successully repaired"),
            run.caller);
    return true;
}

// ---- a file holding another table

QString GuardBase::otherTableIn(dbe::Table* table) const {
    if (!OwnDefinition || !table || table->TableName().isEmpty())
        return QString();
    try {
        const QString file = table->fileName();
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return QString();
        const orvo::common::TableSpec* spec = OwnDefinition(file);
        if (!spec)
            return QString();
        return dbe::OtherTableReason(file, *spec);
    } catch (...) {
        return QString();   // a file that cannot be read is a matter for the repair of damage
    }
}

// The file holds another table (the file of one table copied over another's): its rows belong
// to that table, not to this one, so none is moved. The file is kept as a damaged copy and the
// table made again from its structure backup, with the fields the programs read; only a backup
// that passed its test and holds this table itself is used, otherwise the file stays as it is.
bool GuardBase::replaceOtherTable(RepairRun& run) {
    dbe::Table* table = run.table;
    const QString backupOther = run.backupNamed() ? otherTableIn(run.backup) : QString();
    if (!run.rebuildAllowed || !backupOther.isEmpty()) {
        LogInfo(QStringLiteral("Table ") + run.name + QStringLiteral(" holds another table (") + run.otherTable +
                    QStringLiteral(") and cannot be made again: ") +
                    (backupOther.isEmpty() ? QStringLiteral("it has no sound structure backup")
                                           : QStringLiteral("its structure backup holds another table too (") + backupOther +
                                                 QLatin1Char(')')),
                run.caller);
        return false;
    }
    table->Close();
    pump();
    if (!keepDamagedCopy(table, run.caller))
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("Cannot keep a copy of the damaged table ") + run.name);
    run.stage = QStringLiteral("Error deleting indexes from damaged table");
    table->setIndexName(QString());
    DeleteIndexes(table, run.caller);
    pump();
    run.stage = QStringLiteral("Error copying backup structure over damaged table");
    if (!CopyTable(run.backup, table, run.caller)) {
        // The copy may have removed the file: the one found is put back.
        if (!damagedCopy_.isEmpty() && !table->fileName().isEmpty() && !QFileInfo::exists(table->fileName()))
            QFile::copy(damagedCopy_, table->fileName());
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("Copy of the structure backup failed: ") + run.name);
    }
    if (!run.lacking.isEmpty()) {
        table->Close();
        table->AddFields(run.lacking);
    }
    pump();
    lastRepair_.replaced = true;
    lastRepair_.complete = false;
    lastRepair_.otherTable = run.otherTable;
    lastRepair_.damagedCopy = damagedCopy_;
    run.leftBehind = QStringLiteral("Table ") + run.name + QStringLiteral(" held another table (") + run.otherTable +
                     QStringLiteral("): made again from its structure backup, without those rows. The file found is kept as ") +
                     QFileInfo(damagedCopy_).fileName();
    return finalTest(run);
}

} // namespace tableguard
