#include <tableguard/TableGuard.h>

#include <tableguard/ErrorLog.h>
#include <tableguard/Notices.h>
#include <tableguard/Salvage.h>
#include <tableguard/TUtilApi.h>

#include <orvo/common/Paths.h>
#include <orvo/platform/Messages.h>
#include <orvo/platform/SharedLibrary.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

namespace tableguard {

using orvo::platform::SharedLibrary;

const char* const TUtilLibraryFile = "TUTIL32.so";

namespace {

void pump() { orvo::platform::ProcessMessages(); }

const QString kPrivateDb = QStringLiteral("gs4djw97");
const QString kCopyDb = QStringLiteral("repair");
const QString kNoBackup = QStringLiteral("NO_BACKUP");

// The table name without its extension: from the first '.', the dot and up to three
// characters after it are removed.
QString stripExtension(const QString& name) {
    const int dot = int(name.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return name;
    return name.left(dot) + name.mid(dot + 4);
}

// Files of folder named base + ".*" (base compared case-insensitively, as the engine names
// tables); the engine's own side files (journals) are left out.
QStringList filesOfTable(const QString& folder, const QString& base) {
    QStringList out;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& e : entries) {
        const int dot = int(e.indexOf(QLatin1Char('.')));
        if (dot < 0 || e.left(dot).compare(base, Qt::CaseInsensitive) != 0)
            continue;
        if (e.endsWith(QLatin1String("-journal")) || e.endsWith(QLatin1String("-wal")) ||
            e.endsWith(QLatin1String("-shm")))
            continue;
        out << e;
    }
    return out;
}

// Points a private database at the folder of a database name: through the alias when the
// name is one, else through its folder.
void aimDatabase(dbe::Database& db, const QString& databaseName, const QString& name) {
    db.DatabaseName = name;
    db.LoginPrompt = false;
    db.AliasName = databaseName;
    db.Params.clear();
}

void aimDatabaseByFolder(dbe::Database& db, const QString& databaseName, const QString& name,
                         const QString& driver) {
    db.Close();
    db.AliasName.clear();
    db.DriverName = driver;
    db.DatabaseName = name;
    QString folder;
    try {
        folder = dbe::session().resolveDatabase(databaseName);
    } catch (...) {
        folder = databaseName;
    }
    db.Params = QStringList{QStringLiteral("PATH=") + folder};
}

void openAimed(dbe::Database& db, const QString& databaseName, const QString& name, const QString& driver) {
    aimDatabase(db, databaseName, name);
    try {
        db.Open();
    } catch (...) {
        aimDatabaseByFolder(db, databaseName, name, driver);
        db.Open();
    }
}

QString tableLabel(dbe::Table* t) { return t ? t->TableName() : QString(); }

} // namespace

// ------------------------------------------------------------------ folders

QString databaseFolder(const QString& databaseName) {
    QString folder;
    bool found = false;
    try {
        const QStringList params = dbe::session().GetAliasParams(databaseName);
        for (const QString& line : params) {
            const int eq = int(line.indexOf(QLatin1Char('=')));
            if (eq > 0 && line.left(eq).trimmed().compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0) {
                folder = line.mid(eq + 1);
                found = true;
                break;
            }
        }
    } catch (...) {
    }
    if (!found) {
        try {
            folder = dbe::session().resolveDatabase(databaseName);
        } catch (...) {
            folder = databaseName;
        }
    }
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString tableFilePath(const QString& folder, const QString& tableName) {
    QString dir = folder;
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    QString name = tableName;
    if (QFileInfo(name).isAbsolute())
        return name;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".DB");
    return orvo::common::findFileNoCase(dir, name);
}

// ------------------------------------------------------------------ TBDEUtil

namespace {

SharedLibrary& librarySlot(ComponentKind kind) {
    static SharedLibrary libraries[2];
    return libraries[kind == ComponentKind::Protector ? 0 : 1];
}

void showError(const QString& text) { notify(NoticeKind::Error, text); }

QString libraryErrorText(SharedLibrary* lib, uint16_t code) {
    if (lib && lib->isLoaded()) {
        if (auto fn = lib->function<TUGetErrorStringFn>("TUGetErrorString")) {
            char buffer[128];
            std::memset(buffer, 0, sizeof buffer);
            fn(code, buffer);
            return QString::fromUtf8(buffer, int(strnlen(buffer, sizeof buffer)));
        }
    }
    return QStringLiteral("TUtility error %1").arg(code);
}

// The engine's status check: a nonzero status raises an engine error carrying it.
void checked(SharedLibrary* lib, uint16_t status) {
    if (status != 0)
        throw dbe::EngineError(status, libraryErrorText(lib, status));
}

} // namespace

TBDEUtil::TBDEUtil(ComponentKind kind) : kind_(kind) {
    loaded_ = false;
    SharedLibrary& lib = librarySlot(kind);
    if (!lib.isLoaded()) {
        // Only ever from the program folder, by absolute path.
        const QString path = orvo::platform::libraryPathInAppDir(QString::fromLatin1(TUtilLibraryFile));
        if (!path.isEmpty() && lib.load(path))
            lib.release();  // kept for the rest of the process
    }
    if (!lib.isLoaded()) {
        showError(QStringLiteral("TUtility DLL not found or cannot be loaded !"));
        return;
    }
    loaded_ = true;
    if (auto init = lib.function<TUInitFn>("TUInit"))
        checked(&lib, init(&Session));
    else
        showError(QStringLiteral("TUInit function not found in the TUtility.DLL"));
}

TBDEUtil::~TBDEUtil() {
    // The protector's session lives as long as the process; only the alias check ends its own.
    if (kind_ != ComponentKind::Rebuilder)
        return;
    SharedLibrary& lib = librarySlot(kind_);
    if (!lib.isLoaded())
        return;
    try {
        if (auto fn = lib.function<TUExitFn>("TUExit"))
            checked(&lib, fn(Session));
        else
            showError(QStringLiteral("TUExit function not found in the TUtility.DLL"));
    } catch (...) {
    }
}

SharedLibrary* TBDEUtil::Library(ComponentKind kind) {
    SharedLibrary& lib = librarySlot(kind);
    return lib.isLoaded() ? &lib : nullptr;
}

namespace detail {
void forgetTUtilLibrariesForTests() {
    librarySlot(ComponentKind::Protector).unload();
    librarySlot(ComponentKind::Rebuilder).unload();
}
} // namespace detail

namespace {
// Utility objects of protectors: kept to the end of the process, like their library.
std::vector<std::unique_ptr<TBDEUtil>>& keptUtilities() {
    static std::vector<std::unique_ptr<TBDEUtil>> kept;
    return kept;
}
} // namespace

// ------------------------------------------------------------------ GuardBase

GuardBase::GuardBase(ComponentKind kind, QObject* owner) : QObject(owner), kind_(kind) {
    work_ = std::make_unique<dbe::Table>();
    work_->Name = QStringLiteral("FixBak");
}

GuardBase::~GuardBase() { dropUtility(); }

void GuardBase::ensureUtility() {
    if (util_)
        return;
    auto util = std::make_unique<TBDEUtil>(kind_);
    util_ = util.get();
    if (kind_ == ComponentKind::Protector)
        keptUtilities().push_back(std::move(util));
    else
        util.release();
    pump();
    if (!util_->Loaded())
        TUtilDLLinstalled = false;
}

void GuardBase::dropUtility() {
    if (!util_)
        return;
    if (kind_ == ComponentKind::Rebuilder)
        delete util_;
    util_ = nullptr;
}

void GuardBase::errorBox(const QString& text) { showError(text); }

// ---- log

void GuardBase::LogBDEError(const dbe::EngineError& error, const QString& otherInfo, const QString& caller) {
    if (ErrorLogFile.isEmpty())
        return;
    try {
        ErrorLog::append(ErrorLogFile, ErrorLog::engineErrorLines(error, otherInfo, caller));
    } catch (...) {
    }
}

QString GuardBase::tutilErrorString(SharedLibrary* library, uint16_t code, bool* available) {
    *available = true;
    if (library && library->isLoaded()) {
        auto fn = library->function<TUGetErrorStringFn>("TUGetErrorString");
        if (!fn) {
            *available = false;
            return {};
        }
        char buffer[128];
        std::memset(buffer, 0, sizeof buffer);
        fn(code, buffer);
        return QString::fromUtf8(buffer, int(strnlen(buffer, sizeof buffer)));
    }
    return QStringLiteral("unknown error - TUtility DLL handle is not available to retrieve error string");
}

void GuardBase::LogTUtilError(SharedLibrary* library, uint16_t code, const QString& otherInfo,
                              const QString& caller) {
    try {
        bool available = true;
        const QString text = tutilErrorString(library, code, &available);
        if (!available || ErrorLogFile.isEmpty())
            return;
        ErrorLog::append(ErrorLogFile, ErrorLog::tutilErrorLines(code, text, otherInfo, caller));
    } catch (...) {
    }
}

void GuardBase::LogInfo(const QString& info, const QString& caller) {
    if (ErrorLogFile.isEmpty())
        return;
    try {
        ErrorLog::append(ErrorLogFile, ErrorLog::infoLines(info, caller));
    } catch (...) {
    }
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

// The information record of a table the utility rebuilt without every record: the damaged copy
// kept before the rebuild is read again to count what could not be rescued.
QString GuardBase::utilityLeftBehindText(dbe::Table* table, const QString&) {
    QString text = QStringLiteral("Table ") + table->TableName() +
                   QStringLiteral(" rebuilt by the TUtility DLL, but not every record could be rescued");
    if (damagedCopy_.isEmpty())
        return text;
    SalvageResult r;
    r.rowsWritten = lastRepair_.rowsRescued;
    r.keptAside = lastRepair_.rowsSetAside;
    r.undecodable = lastRepair_.recordsUnreadable;
    r.lostPages = lastRepair_.pagesUnreadable;
    r.textsRepaired = lastRepair_.textsRepaired;
    text += QStringLiteral(": ") + r.summary() + QStringLiteral(". The damaged file is kept as ") +
            QFileInfo(damagedCopy_).fileName();
    QStringList names;
    for (const QString& p : lastRepair_.setAsideIn)
        names << QFileInfo(p).fileName();
    if (!names.isEmpty())
        text += QStringLiteral(", the records set aside are in ") + names.join(QStringLiteral(", "));
    return text;
}

// The account of a table the utility rebuilt: the rows the rebuilt table holds, the rows its
// problem and key-violation tables received, and what the damaged copy holds that could not
// be read.
void GuardBase::accountUtilityRebuild(dbe::Table* table) {
    lastRepair_.replaced = true;
    lastRepair_.byUtility = true;
    lastRepair_.complete = lastRebuildCode_ == 0;
    lastRepair_.damagedCopy = damagedCopy_;
    auto rowsOf = [](const QString& path) {
        try {
            dbe::Table t(QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
            t.Open();
            const int n = t.RecordCount();
            t.Close();
            return n;
        } catch (...) {
            return 0;
        }
    };
    lastRepair_.rowsRescued = rowsOf(table->fileName());
    for (const QString& p : utilityTables_) {
        lastRepair_.rowsSetAside += rowsOf(p);
        lastRepair_.setAsideIn << p;
    }
    if (!lastRepair_.complete && !damagedCopy_.isEmpty()) {
        const SalvageResult r = readRows(damagedCopy_, {}, readFieldList(table->fileName()));
        lastRepair_.recordsUnreadable = r.undecodable;
        lastRepair_.pagesUnreadable = r.lostPages;
        lastRepair_.textsRepaired = r.textsRepaired;
    }
}

QString GuardBase::workTableName() const {
    return kind_ == ComponentKind::Protector ? QStringLiteral("FIX_BAK.DB") : QStringLiteral("FIX_BAK");
}

// ---- TestTable

namespace {
// SQLite's integrity check of a table file; raises the engine's corrupt-file error.
void checkIntegrity(dbe::Table* table) {
    const QString path = table->fileName();
    if (path.isEmpty())
        return;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    QStringList problems;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK)
            problems << QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    } else {
        problems << QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    sqlite3_close(db);
    if (problems.size() == 1 && problems.first() == QLatin1String("ok"))
        return;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return;  // someone is writing: not a damage
    throw dbe::EngineError(dbe::Err::FileCorrupt,
                           QStringLiteral("Corrupt file - other than header.\nTable: ") + path + QLatin1Char('\n') +
                               problems.mid(0, 5).join(QLatin1Char('\n')),
                           rc == SQLITE_OK ? SQLITE_CORRUPT : rc);
}
// Gives a table back the order (index name or index fields) it had, once it is closed: the
// tests and repairs select indexes of their own on the host's table objects.
struct OrderKeeper {
    explicit OrderKeeper(dbe::Table* t) : table(t), indexName(t->IndexName()), indexFields(t->IndexFieldNames()) {}
    ~OrderKeeper() {
        try {
            if (table->Active())
                return;
            if (!indexFields.isEmpty())
                table->setIndexFieldNames(indexFields);
            else
                table->setIndexName(indexName);
        } catch (...) {
        }
    }
    dbe::Table* table;
    QString indexName, indexFields;
};

} // namespace

bool GuardBase::TestTable(dbe::Table* table, const QString& callerIn) {
    const QString caller = QStringLiteral("TestTable called by ") + callerIn;
    OrderKeeper order(table);
    try {
        if (!table->Active())
            table->Open();
        checkIntegrity(table);
        table->setIndexName(QString());
        table->UpdateIndexDefs();
        pump();
        const QList<dbe::IndexDef> defs = table->IndexDefs;
        for (const dbe::IndexDef& def : defs) {
            table->setIndexName(def.Name);
            pump();
        }
        table->setIndexName(QString());
        table->Close();
        pump();
        return true;
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("testing table:") + table->TableName() + QStringLiteral(" and all its indexes"),
                    caller);
        try {
            table->Close();
            table->setIndexName(QString());
        } catch (...) {
        }
        throw;
    }
}

// ---- DeleteIndexes

bool GuardBase::DeleteIndexes(dbe::Table* table, const QString& callerIn) {
    const QString caller = QStringLiteral("DeleteIndexes called by ") + callerIn;
    const QString folder = databaseFolder(table->DatabaseName());
    try {
        table->Close();
        pump();
        const QString base = stripExtension(table->TableName());
        for (const QString& file : filesOfTable(folder, base)) {
            const int dot = int(file.indexOf(QLatin1Char('.')));
            const QString ext = dot < 0 ? QString() : file.mid(dot + 1);
            if (ext.startsWith(QLatin1String("XG")) || ext.startsWith(QLatin1String("YG")) ||
                ext.startsWith(QLatin1String("PX")) || ext.startsWith(QLatin1String("VAL"))) {
                QFile::remove(folder + file);
                pump();
            }
        }
        // The engine keeps secondary indexes inside the table file: drop them there.
        if (table->Exists()) {
            table->UpdateIndexDefs();
            const QList<dbe::IndexDef> defs = table->IndexDefs;
            for (const dbe::IndexDef& def : defs) {
                if (def.Options & dbe::ixPrimary)
                    continue;
                table->DeleteIndex(def.Name);
                pump();
            }
        }
        return true;
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Index deletes failed"), caller);
        return false;
    }
}

// ---- copies

bool GuardBase::CopyFileLZ(const QString& source, const QString& dest) {
    try {
        QFile::remove(dest);
        QFile::copy(source, dest);
        return true;
    } catch (...) {
        return false;
    }
}

bool GuardBase::CopyTable(dbe::Table* source, dbe::Table* dest, const QString& callerIn) {
    const QString caller = QStringLiteral("CopyTable called by ") + callerIn;
    try {
        TestTable(source, caller);
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Copy table failed"), caller);
        return false;
    }
    source->Close();
    dest->Close();
    pump();
    bool ok;
    if (source->DatabaseName() == dest->DatabaseName()) {
        ok = CopyTableBDE(source, dest, false, caller);
        if (!ok) {
            pump();
            ok = CopyTableAPI(source, dest, caller, false, false);
        }
    } else {
        ok = CopyTableAPI(source, dest, caller, false, false);
        if (!ok) {
            pump();
            ok = CopyTableAPI(source, dest, caller, false, true);
        }
    }
    pump();
    return ok;
}

bool GuardBase::CopyTableBDE(dbe::Table* source, dbe::Table* dest, bool testSource, const QString& callerIn) {
    const QString caller = QStringLiteral("CopyTableBDE called by ") + callerIn;
    auto db = std::make_unique<dbe::Database>();
    try {
        struct Finally {
            dbe::Database* db;
            dbe::Table* source;
            ~Finally() {
                try {
                    db->Close();
                    pump();
                    source->Close();
                } catch (...) {
                }
            }
        } finally{db.get(), source};
        if (testSource)
            TestTable(source, caller);
        source->Close();
        pump();
        openAimed(*db, source->DatabaseName(), kCopyDb, Driver);
        pump();
        dest->Close();
        pump();
        // The destination's file, in the destination's folder.
        const QString destPath = tableFilePath(databaseFolder(dest->DatabaseName()), dest->TableName());
        QFile::remove(destPath);
        pump();
        db->CopyTable(source->TableName(), destPath, true);
        pump();
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("copy table failed"), caller);
        return false;
    }
    return testCopiedTable(dest, caller);
}

// The last step of both table copies: the destination must pass the table test.
bool GuardBase::testCopiedTable(dbe::Table* dest, const QString& caller) {
    try {
        TestTable(dest, caller);
        dest->Close();
        pump();
        return true;
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Testing destination table of table copy"), caller);
        dest->Close();
        pump();
        return false;
    }
}

bool GuardBase::CopyTableAPI(dbe::Table* source, dbe::Table* dest, const QString& callerIn, bool testSource,
                             bool lzCopy) {
    const QString caller = QStringLiteral("CopyTableAPI called by ") + callerIn;
    const QString sourceFolder = databaseFolder(source->DatabaseName());
    const QString destFolder = databaseFolder(dest->DatabaseName());
    try {
        if (testSource)
            TestTable(source, caller);
        source->Close();
        pump();
        const QString sourceBase = stripExtension(source->TableName());
        const QString destBase = stripExtension(dest->TableName());
        for (const QString& file : filesOfTable(sourceFolder, sourceBase)) {
            const int dot = int(file.indexOf(QLatin1Char('.')));
            const QString ext = dot < 0 ? QString() : file.mid(dot + 1);
            // The existing file of that name whatever its case, so a table never gets two files.
            const QString target = orvo::common::findFileNoCase(destFolder.left(destFolder.size() - 1), destBase + QLatin1Char('.') + ext);
            if (lzCopy) {
                CopyFileLZ(sourceFolder + file, target);
            } else {
                if (QFileInfo::exists(target) && !QFile::remove(target))
                    return false;
                if (!QFile::copy(sourceFolder + file, target))
                    return false;
            }
            pump();
        }
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("copy table failed"), caller);
        return false;
    }
    return testCopiedTable(dest, caller);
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

QList<dbe::FieldDef> GuardBase::fieldsBackupLacks(dbe::Table* table, dbe::Table* backup) const {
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
    const QList<dbe::FieldDef>& wanted = own.isEmpty() ? RequiredFields : own;
    QList<dbe::FieldDef> out;
    for (const dbe::FieldDef& f : wanted) {
        bool found = false;
        for (const dbe::FieldDef& b : backupFields)
            found = found || b.Name.compare(f.Name, Qt::CaseInsensitive) == 0;
        // An autoincrement field cannot be added to a table; a backup lacking its key is no
        // backup of this table.
        if (!found && f.kind() != '+')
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

    bool backupNamed() const { return backup && !backup->TableName().isEmpty(); }
};

bool GuardBase::RepairTable(bool useTUtil, const QString& callerIn) {
    RepairRun run;
    run.caller = QStringLiteral("RepairTable called by ") + callerIn;
    run.table = guardedTable();
    run.name = tableLabel(run.table);

    if (!hostLetsRepair(run))
        return false;
    closeForRepair(run.table);
    // The host's choice of order is given back at the end.
    OrderKeeper order(run.table);
    if (!lockForRepair(run))
        return false;
    startAccount();

    bool result = false;
    try {
        try {
            result = repairLocked(run, useTUtil);
        } catch (const dbe::EngineError& e) {
            LogBDEError(e, run.stage, run.caller);
            result = false;
        }
    } catch (...) {
        endRepair(run, false);
        throw;
    }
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
        pump();
        if (granted)
            break;
        if (!notify(NoticeKind::LockRefused, lockRefusalText(run.name))) {
            db->Close();
            pump();
            table->Close();
            return false;
        }
    }
    db->Close();
    table->Close();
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
    run.lacking = fieldsBackupLacks(run.table, run.backupNamed() ? run.backup : nullptr);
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
    pump();
    try {
        TestTable(table, run.caller);
        run.rebuildAllowed = false;
        run.tutilPartial = lastRebuildCode_ == TU_ERR_PARTIAL;
        if (lastRebuildCode_ == 0 || run.tutilPartial)
            accountUtilityRebuild(table);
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
    pump();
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

// 8.7 The damaged table replaced: its file kept aside, its indexes deleted, the structure
// backup copied over it, and the work table's rows copied back. The work table goes only once
// its rows are all back.
void GuardBase::replaceFromWorkTable(RepairRun& run, const SalvageResult& moved, const ProblemTable& problems,
                                     int workRows) {
    dbe::Table* table = run.table;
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
        // The copy may have removed the table: put the damaged file back.
        if (!IsKillData && !damagedCopy_.isEmpty() && !table->fileName().isEmpty()) {
            QFile::remove(table->fileName());
            QFile::copy(damagedCopy_, table->fileName());
        }
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("Copy of the structure backup failed: ") + run.name);
    }
    if (!run.lacking.isEmpty()) {
        table->Close();
        table->AddFields(run.lacking);
    }
    pump();
    const bool copiedBack = workRows <= 0 || copyWorkRowsBack(run, workRows);
    if (!copiedBack)
        throw dbe::EngineError(dbe::Err::WriteErr, QStringLiteral("Not every row came back from the work table: ") + run.name);
    accountInternalRebuild(run, moved, problems);
    try {
        work_->Close();
        work_->DeleteTable();
    } catch (...) {
    }
}

// The work table's rows into the rebuilt table; true when every one of them came back.
bool GuardBase::copyWorkRowsBack(RepairRun& run, int workRows) {
    run.stage = QStringLiteral("Error batch-moving data from temporary table to repaired table");
    work_->Open();
    run.table->Open();
    dbe::BatchMove back;
    back.Source = work_.get();
    back.Destination = run.table;
    back.Mode = dbe::BatchMode::AppendUpdate;
    back.Execute();
    const bool all = back.MovedCount() >= workRows;
    run.table->Close();
    work_->Close();
    pump();
    return all;
}

// The account of a table rebuilt internally, and the information record of what it could not
// rescue.
void GuardBase::accountInternalRebuild(RepairRun& run, const SalvageResult& moved, const ProblemTable& problems) {
    lastRepair_.replaced = true;
    lastRepair_.complete = moved.complete();
    lastRepair_.rowsRescued = moved.rowsWritten;
    lastRepair_.rowsSetAside = moved.keptAside;
    lastRepair_.recordsUnreadable = moved.undecodable;
    lastRepair_.pagesUnreadable = moved.lostPages;
    lastRepair_.textsRepaired = moved.textsRepaired;
    lastRepair_.damagedCopy = damagedCopy_;
    if (problems.kept() > 0)
        lastRepair_.setAsideIn << problems.path();
    if (moved.complete())
        return;
    run.leftBehind = QStringLiteral("Table ") + run.name +
                     QStringLiteral(" rebuilt, but not every record could be rescued: ") + moved.summary() +
                     QStringLiteral(". The damaged file is kept as ") + QFileInfo(damagedCopy_).fileName();
    if (problems.kept() > 0)
        run.leftBehind += QStringLiteral(", the records set aside are in ") + QFileInfo(problems.path()).fileName();
}

// A replacement that failed half-way. When rows may be given up, the table is made again from
// the structure backup; otherwise the failure is the repair's, whatever the final test says.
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

// ---- table utility

uint16_t GuardBase::checkStatus(uint16_t status) {
    checked(TBDEUtil::Library(kind_), status);
    return status;
}

bool GuardBase::TUtilRepair(dbe::Table* table, dbe::Table* backup, const QString& callerIn) {
    const QString caller = QStringLiteral("TUtilRepair called by ") + callerIn;
    // The process's current folder is never changed: every path below is absolute.
    const QString folder = dbe::session().resolveDatabase(table->DatabaseName());  // raises when unknown
    const QString tablePath = tableFilePath(folder, table->TableName());
    QString backupPath = kNoBackup;
    if (backup) {
        const bool describe = kind_ == ComponentKind::Protector || !backup->DatabaseName().isEmpty();
        if (describe) {
            const QString backupFolder = dbe::session().resolveDatabase(backup->DatabaseName());
            if (!backup->TableName().isEmpty())
                backupPath = tableFilePath(backupFolder, backup->TableName());
        }
    }
    TUtilNames names;
    if (kind_ == ComponentKind::Protector) {
        const QString dir = QFileInfo(tablePath).absolutePath() + QLatin1Char('/');
        names = {dir + QStringLiteral("VERIFY.DB"), dir + QStringLiteral("REBUILD.DB"), dir + QStringLiteral("FIX_BAK.DB"),
                 dir + QStringLiteral("KEYVIOL.DB"), dir + QStringLiteral("PROBLEM.DB")};
    } else {
        const QString dir = orvo::common::privateTempDir();
        const QString tuerr = orvo::common::joinPath(dir, QStringLiteral("_TUERR"));
        names = {tuerr, tuerr, orvo::common::joinPath(dir, QStringLiteral("FIX_BAK")),
                 orvo::common::joinPath(dir, QStringLiteral("_KEYVIOL")),
                 orvo::common::joinPath(dir, QStringLiteral("_PROBLEM"))};
    }
    const int rc = TUtilVerifyAndRebuild(tablePath, backupPath, names, caller);
    pump();
    return rc == 0;
}

int GuardBase::TUtilVerifyAndRebuild(const QString& tablePath, const QString& backupPath, const TUtilNames& names,
                                     const QString& caller) {
    int result = -1;
    const bool useBackup = backupPath != kNoBackup;
    SharedLibrary* lib = TBDEUtil::Library(kind_);
    if (!lib || !util_)
        return -1;

    // A fresh session.
    auto exitFn = lib->function<TUExitFn>("TUExit");
    if (!exitFn) {
        errorBox(QStringLiteral("TUExit function not found in the TUtility.DLL"));
        return -1;
    }
    checkStatus(exitFn(util_->Session));
    auto initFn = lib->function<TUInitFn>("TUInit");
    if (!initFn) {
        errorBox(QStringLiteral("TUInit function not found in the TUtility.DLL"));
        return -1;
    }
    checkStatus(initFn(&util_->Session));

    if (kind_ == ComponentKind::Rebuilder) {
        rlimit lim{};
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 80)
            errorBox(QStringLiteral("Not enough file handles available for TUtility.DLL table repair funtion"));
    }

    auto verifyFn = lib->function<TUVerifyTableFn>("TUVerifyTable");
    auto countFn = lib->function<TUGetCRTblDescCountFn>("TUGetCRTblDescCount");
    auto fillFn = lib->function<TUFillCRTblDescFn>("TUFillCRTblDesc");
    auto rebuildFn = lib->function<TURebuildTableFn>("TURebuildTable");
    if (!verifyFn || !countFn || !fillFn || !rebuildFn)
        return -1;

    const QByteArray driver("PARADOX");
    const QByteArray verifyName = names.verifyTable.toUtf8();
    uint16_t counts[7] = {0, 0, 0, 0, 0, 0, 0};
    uint16_t status = 0;
    bool fromBackup = false;
    if (useBackup) {
        int32_t level = 0;
        const QByteArray b = backupPath.toUtf8();
        status = verifyFn(util_->Session, b.constData(), driver.constData(), verifyName.constData(), nullptr, 0, &level);
        if (status == 0) {
            status = countFn(util_->Session, b.constData(), &counts[0], &counts[1], &counts[2], &counts[3], &counts[4],
                             &counts[5], &counts[6]);
            if (status == 0)
                fromBackup = true;
            else
                LogTUtilError(lib, status, QStringLiteral("TUGetCRTblDescCount failed on Table: ") + backupPath, caller);
        }
    }
    const QByteArray t = tablePath.toUtf8();
    if (!fromBackup) {
        int32_t level = 0;
        status = verifyFn(util_->Session, t.constData(), driver.constData(), verifyName.constData(), nullptr, 0, &level);
        if (status != 0) {
            LogTUtilError(lib, status, QStringLiteral("TUVerifyTable failed on Table: ") + tablePath, caller);
        } else {
            status = countFn(util_->Session, t.constData(), &counts[0], &counts[1], &counts[2], &counts[3], &counts[4],
                             &counts[5], &counts[6]);
            if (status != 0)
                LogTUtilError(lib, status, QStringLiteral("TUGetCRTblDescCount failed on Table: ") + tablePath, caller);
        }
    }
    if (status != 0)
        return -1;

    // The descriptor, its arrays sized from the counts.
    CRTblDesc desc;
    std::memset(&desc, 0, sizeof desc);
    const QByteArray errName = names.errorTable.toUtf8();
    std::strncpy(desc.szTblName, t.constData(), TU_TBLNAME_LEN - 1);
    std::strncpy(desc.szTblType, driver.constData(), TU_TBLTYPE_LEN - 1);
    std::strncpy(desc.szErrTblName, errName.constData(), TU_PATH_LEN - 1);
    std::vector<char> fld(size_t(counts[0]) * TU_FLDDESC_SIZE), idx(size_t(counts[1]) * TU_IDXDESC_SIZE),
        sec(size_t(counts[2]) * TU_SECDESC_SIZE), vchk(size_t(counts[3]) * TU_VCHKDESC_SIZE),
        rint(size_t(counts[4]) * TU_RINTDESC_SIZE), optp(size_t(counts[5]) * TU_OPTPARAM_SIZE),
        optd(size_t(counts[6]) * TU_OPTDATA_SIZE);
    desc.iFldCount = counts[0];
    desc.pfldDesc = counts[0] ? reinterpret_cast<TUFldDesc*>(fld.data()) : nullptr;
    desc.iIdxCount = counts[1];
    desc.pidxDesc = counts[1] ? reinterpret_cast<TUIdxDesc*>(idx.data()) : nullptr;
    desc.iSecRecCount = counts[2];
    desc.psecDesc = counts[2] ? sec.data() : nullptr;
    desc.iValChkCount = counts[3];
    desc.pvchkDesc = counts[3] ? vchk.data() : nullptr;
    desc.iRintCount = counts[4];
    desc.printDesc = counts[4] ? rint.data() : nullptr;
    desc.iOptParams = counts[5];
    desc.pfldOptParams = counts[5] ? optp.data() : nullptr;
    desc.pOptData = counts[6] ? optd.data() : nullptr;

    const QByteArray source = (fromBackup ? backupPath : tablePath).toUtf8();
    status = fillFn(util_->Session, &desc, source.constData(), nullptr);
    if (status != 0) {
        LogTUtilError(lib, status, QStringLiteral("TUFillCRTblDesc failed on Table: ") + tablePath, caller);
        return 2;
    }
    const QByteArray fixBak = names.backupTable.toUtf8();
    const QByteArray keyViol = names.keyViolTable.toUtf8();
    const QByteArray problem = names.problemTable.toUtf8();
    // The problem and key-violation tables this rebuild writes (a table of those names kept
    // from before is set aside by the utility, or left untouched).
    auto stamp = [](const QString& path) {
        const QFileInfo fi(path);
        return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() ^ fi.size() : -1;
    };
    const QStringList setAside{names.keyViolTable, names.problemTable};
    QList<qint64> before;
    for (const QString& p : setAside)
        before << stamp(p);
    const uint16_t code = rebuildFn(util_->Session, t.constData(), driver.constData(), fixBak.constData(),
                                    keyViol.constData(), problem.constData(), &desc);
    lastRebuildCode_ = code;
    utilityTables_.clear();
    for (int i = 0; i < setAside.size(); ++i)
        if (QFileInfo::exists(setAside[i]) && stamp(setAside[i]) != before[i])
            utilityTables_ << setAside[i];
    LogTUtilError(lib, code, QStringLiteral("TURebuildTable (TUtility DLL table rebuild) on Table: ") + tablePath, caller);
    result = code == 0 ? 0 : 1;
    return result;
}

} // namespace tableguard
