// The repair engine's ground: the folders of tables, the private database a repair opens, the
// log, the test of a table, and the copies and index deletion its repairs use.
#include <tableguard/TableGuard.h>

#include "GuardParts.h"

#include <tableguard/ErrorLog.h>
#include <tableguard/TUtilApi.h>

#include <orvo/common/Paths.h>
#include <orvo/base/SharedLibrary.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace tableguard {

using orvo::base::SharedLibrary;

namespace {

// Name given to the private database that CopyTableBDE opens; openAimed puts it in DatabaseName.
const QString kCopyDb = QStringLiteral("repair");

// The table name without its extension: from the first '.', the dot and up to three
// characters after it are removed.
QString stripExtension(const QString& name) {
    // Only the first dot counts, so for "ORDERS.DB" dot is 6 and the result is "ORDERS". For
    // "T.DBX1" it is "T" + "1" = "T1", because only four characters from the dot are cut.
    const int dot = int(name.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return name;
    // A name with no dot is returned unchanged above.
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
        // Only the part before the first dot is compared, so base "ORDERS" matches "orders.px" and
        // "ORDERS.DB" but not "ORDERS2.DB". Entries without a dot are skipped.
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
    // Params are cleared so a PATH left from an earlier folder aim cannot override the alias.
    db.Params.clear();
}

// Closes the database first, since its settings are changed below. When resolveDatabase throws,
// the database name itself is used as the folder.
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

} // namespace

// The alias is tried first; if opening that way throws, the folder is tried. A failure of the
// second Open propagates to the caller.
void openAimed(dbe::Database& db, const QString& databaseName, const QString& name, const QString& driver) {
    aimDatabase(db, databaseName, name);
    try {
        db.Open();
    } catch (...) {
        aimDatabaseByFolder(db, databaseName, name, driver);
        db.Open();
    }
}

// ------------------------------------------------------------------ folders

QString databaseFolder(const QString& databaseName) {
    QString folder;
    bool found = false;
    try {
        const QStringList params = dbe::session().GetAliasParams(databaseName);
        for (const QString& line : params) {
            const int eq = int(line.indexOf(QLatin1Char('=')));
            // eq > 0 skips lines that start with '='. The key is trimmed and compared
            // case-insensitively; the value after '=' is taken as is.
            if (eq > 0 && line.left(eq).trimmed().compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0) {
                folder = line.mid(eq + 1);
                found = true;
                break;
            }
        }
    } catch (...) {
    }
    // Falls back in order: the alias PATH, then resolveDatabase, then the name itself.
    if (!found) {
        try {
            folder = dbe::session().resolveDatabase(databaseName);
        } catch (...) {
            folder = databaseName;
        }
    }
    // The result always uses '/' and ends with one, so callers can append a file name directly.
    // For example, "PATH=C:\Data" gives "C:/Data/".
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
    // An absolute table name is returned as given, without the folder or case lookup.
    if (QFileInfo(name).isAbsolute())
        return name;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".DB");
    return orvo::common::findFileNoCase(dir, name);
}

// ------------------------------------------------------------------ GuardBase

GuardBase::GuardBase(ComponentKind kind, QObject* owner) : QObject(owner), kind_(kind) {
    work_ = std::make_unique<dbe::Table>();
    // The work table is created with its name at construction.
    work_->Name = QStringLiteral("FixBak");
}

GuardBase::~GuardBase() { dropUtility(); }

// ---- log

void GuardBase::LogBDEError(const dbe::EngineError& error, const QString& otherInfo, const QString& caller) {
    // With no log file set, nothing is written.
    if (ErrorLogFile.isEmpty())
        return;
    // A failure while writing the log is swallowed, so logging never throws into the repair.
    try {
        ErrorLog::append(ErrorLogFile, ErrorLog::engineErrorLines(error, otherInfo, caller));
    } catch (...) {
    }
}

// *available becomes false only when the library is loaded but lacks TUGetErrorString. A null or
// unloaded library still counts as available and yields the fixed text below.
QString GuardBase::tutilErrorString(SharedLibrary* library, uint16_t code, bool* available) {
    *available = true;
    if (library && library->isLoaded()) {
        auto fn = library->function<TUGetErrorStringFn>("TUGetErrorString");
        if (!fn) {
            *available = false;
            return {};
        }
        // The buffer is zeroed, and strnlen caps the read at 128 bytes, even if the function fills
        // it without a terminator.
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
        // The lookup runs before the log-file test; nothing is logged when the function is missing
        // or no log file is set.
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

// ---- TestTable

namespace {
// SQLite's integrity check of a table file; raises the engine's corrupt-file error.
void checkIntegrity(dbe::Table* table) {
    const QString path = table->fileName();
    // A table with no file name is not checked.
    if (path.isEmpty())
        return;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    QStringList problems;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        // At most 20 problem rows are reported. A healthy file yields exactly one row, "ok".
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            // SQLITE_DONE is turned into SQLITE_OK, so rc keeps only a real error for the busy
            // test and the error code below.
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK)
            problems << QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    } else {
        // When opening failed, db may be null, so the message comes from the result code instead.
        problems << QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    sqlite3_close(db);
    if (problems.size() == 1 && problems.first() == QLatin1String("ok"))
        return;
    // Busy or locked results raise nothing, even though problems is not empty.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return;  // someone is writing: not a damage
    // The message carries the first five problems. If the check ran but reported problems, rc is
    // SQLITE_OK and the code sent is SQLITE_CORRUPT; for example, three problem rows give
    // SQLITE_CORRUPT.
    throw dbe::EngineError(dbe::Err::FileCorrupt,
                           QStringLiteral("Corrupt file - other than header.\nTable: ") + path + QLatin1Char('\n') +
                               problems.mid(0, 5).join(QLatin1Char('\n')),
                           rc == SQLITE_OK ? SQLITE_CORRUPT : rc);
}
} // namespace

// Never returns false: a healthy table returns true and is left closed; any EngineError is logged
// and rethrown.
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
        // Each index is selected in turn, so an error from any of them reaches the catch below.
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
        // Closing is guarded so that a second failure cannot replace the error being rethrown.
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
    // databaseFolder catches its own errors, so it is safe to call outside the try.
    const QString folder = databaseFolder(table->DatabaseName());
    try {
        table->Close();
        pump();
        const QString base = stripExtension(table->TableName());
        // Files are removed after the table is closed, so the engine does not hold them open.
        for (const QString& file : filesOfTable(folder, base)) {
            const int dot = int(file.indexOf(QLatin1Char('.')));
            const QString ext = dot < 0 ? QString() : file.mid(dot + 1);
            // Only side files are removed: for example, "ORDERS.XG0" and "ORDERS.PX" go, while
            // "ORDERS.DB" stays. Failed removals are not reported.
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
                // The primary index is kept; only secondary ones are dropped.
                if (def.Options & dbe::ixPrimary)
                    continue;
                table->DeleteIndex(def.Name);
                pump();
            }
        }
        return true;
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Index deletes failed"), caller);
        // Only an EngineError yields false.
        return false;
    }
}

// ---- copies

bool GuardBase::CopyFileLZ(const QString& source, const QString& dest) {
    try {
        // The old destination is removed first, because QFile::copy does not overwrite an existing
        // file.
        QFile::remove(dest);
        QFile::copy(source, dest);
        return true;
    } catch (...) {
        return false;
    }
}

// The source must pass TestTable before any copy is tried. Within one database, the engine copy
// runs first with a file copy as fallback. Between databases, a file copy runs, then one ignoring
// per-file failures.
bool GuardBase::CopyTable(dbe::Table* source, dbe::Table* dest, const QString& callerIn) {
    const QString caller = QStringLiteral("CopyTable called by ") + callerIn;
    try {
        TestTable(source, caller);
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Copy table failed"), caller);
        return false;
    }
    // Both tables are closed so their files can be copied or replaced.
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
        // Its destructor closes the private database and the source on every exit from the try,
        // including a throw, and swallows errors there.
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
        // The private database is aimed at the source's database, so db->CopyTable finds the
        // source table by name.
        openAimed(*db, source->DatabaseName(), kCopyDb, Driver);
        pump();
        dest->Close();
        pump();
        // The destination's file, in the destination's folder.
        const QString destPath = tableFilePath(databaseFolder(dest->DatabaseName()), dest->TableName());
        // Any old destination file is removed before the engine writes the copy.
        QFile::remove(destPath);
        pump();
        db->CopyTable(source->TableName(), destPath, true);
        pump();
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("copy table failed"), caller);
        return false;
    }
    // The destination is tested only after the Finally destructor has closed everything.
    return testCopiedTable(dest, caller);
}

// The last step of both table copies: the destination must pass the table test.
bool GuardBase::testCopiedTable(dbe::Table* dest, const QString& caller) {
    // The destination is closed on both paths, so callers always get it closed.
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

// Each file of the source table is copied under the destination's base name with the same
// extension. For example, "ORDERS.DB" and "ORDERS.PX" become "ARCH.DB" and "ARCH.PX" for
// destination "ARCH.DB".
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
                // With lzCopy, per-file failures are ignored; testCopiedTable alone decides the
                // result.
                CopyFileLZ(sourceFolder + file, target);
            } else {
                // Without lzCopy, the first file that cannot be replaced or copied ends the copy
                // with false. Files copied before it stay in place.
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

} // namespace tableguard
