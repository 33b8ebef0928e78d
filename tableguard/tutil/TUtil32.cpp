// TUTIL32.so: the table utility. Verifies table files of the engine's format and rebuilds a
// damaged one from a create-table descriptor: the new table is written from the descriptor, the
// old file is kept under the backup name, and every row that can still be read is moved into
// the new table; rows the new table refuses go to the key-violation or problem table.
#define TUTIL32_BUILD 1
#include <tableguard/TUtilApi.h>

#include <tableguard/Salvage.h>

#include <dbe/Dbe.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

constexpr uint16_t kOk = 0;
constexpr uint16_t kHeaderCorrupt = dbe::Err::HeaderCorrupt;
constexpr uint16_t kWriteErr = dbe::Err::WriteErr;
constexpr uint16_t kInvalidParam = dbe::Err::InvalidParam;
constexpr uint16_t kNoSuchTable = dbe::Err::NoSuchTable;
constexpr uint16_t kInvalidHandle = 0x2706;   // invalid session handle
constexpr uint16_t kFileCorrupt = dbe::Err::FileCorrupt;
constexpr uint16_t kPartial = TU_ERR_PARTIAL;

QMutex& mutex() {
    static QMutex m;
    return m;
}
QSet<uint16_t>& sessions() {
    static QSet<uint16_t> s;
    return s;
}
uint16_t& lastSession() {
    static uint16_t n = 0;
    return n;
}

bool validSession(uint16_t h) {
    QMutexLocker g(&mutex());
    return sessions().contains(h);
}

QString pathOf(const char* p) { return p ? QString::fromUtf8(p) : QString(); }

// A work-table name given to the utility: relative names live beside the table; a name without
// extension gets ".DB".
QString resolveName(const QString& name, const QString& tablePath) {
    if (name.isEmpty())
        return {};
    QString n = name;
    if (!QFileInfo(n).isAbsolute())
        n = QFileInfo(tablePath).absolutePath() + QLatin1Char('/') + n;
    if (!QFileInfo(n).fileName().contains(QLatin1Char('.')))
        n += QStringLiteral(".DB");
    return n;
}

struct Meta {
    QList<dbe::FieldDef> fields;
    QList<dbe::IndexDef> indexes;
};

// The field and index definitions kept in a table file, read directly (also from a file whose
// rows are damaged).
bool readMeta(const QString& path, Meta& meta) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "PRAGMA writable_schema=1", nullptr, nullptr, nullptr);
    bool ok = true;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, kind, size, required FROM _dbe_fields ORDER BY pos", -1, &st, nullptr) ==
        SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            dbe::FieldDef d;
            d.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            const QByteArray k(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            d.Kind = k.isEmpty() ? 'A' : k.at(0);
            d.DataType = dbe::typeOfKind(d.Kind);
            d.Size = sqlite3_column_int(st, 2);
            d.Required = sqlite3_column_int(st, 3) != 0;
            meta.fields << d;
        }
        ok = rc == SQLITE_DONE;
    } else {
        ok = false;
    }
    sqlite3_finalize(st);
    st = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT name, fields, options FROM _dbe_indexes ORDER BY pos", -1, &st, nullptr) ==
                  SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            dbe::IndexDef d;
            d.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            d.Fields = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            d.Options = dbe::IndexOptions(sqlite3_column_int(st, 2));
            meta.indexes << d;
        }
        ok = rc == SQLITE_DONE;
    } else {
        ok = false;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok && !meta.fields.isEmpty();
}

// SQLite's integrity check through an ordinary connection: "ok" or not.
bool integrityOk(const QString& path) {
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            ok = std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

void copyName(char* dest, size_t size, const QString& text) {
    const QByteArray b = text.toUtf8();
    std::memset(dest, 0, size);
    std::strncpy(dest, b.constData(), size - 1);
}

QString textOf(const char* p, size_t size) { return QString::fromUtf8(p, int(strnlen(p, size))); }

// Creates a table file at path with the given definitions (replacing a file of that name).
void createTable(const QString& path, const QList<dbe::FieldDef>& fields, const QList<dbe::IndexDef>& indexes) {
    dbe::Table t;
    t.setDatabaseName(QFileInfo(path).absolutePath());
    t.setTableName(QFileInfo(path).fileName());
    t.FieldDefs = fields;
    t.IndexDefs = indexes;
    t.CreateTable();
}

// Moves a file out of the way, keeping it under a dated name.
bool setAside(const QString& path) {
    if (!QFileInfo::exists(path))
        return true;
    return !tableguard::quarantineMove(path).isEmpty();
}

// What every entry point on a table checks first: the session open (else kInvalidHandle) and
// its arguments given (else kInvalidParam). Then the body runs; an exception in it answers
// failed.
template <class Body>
uint16_t checkedEntry(uint16_t hSession, bool argumentsGiven, uint16_t failed, Body body) {
    if (!validSession(hSession))
        return kInvalidHandle;
    if (!argumentsGiven)
        return kInvalidParam;
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// The table file a path names, with the engine's description of it: kNoSuchTable when no file
// is there, kHeaderCorrupt when its description cannot be read, else kOk.
uint16_t describeTable(const char* tablePath, QString& path, Meta& meta) {
    path = pathOf(tablePath);
    if (!QFileInfo(path).isFile())
        return kNoSuchTable;
    return readMeta(path, meta) ? kOk : kHeaderCorrupt;
}

} // namespace

extern "C" {

uint16_t TUInit(uint16_t* hSession) {
    if (!hSession)
        return kInvalidParam;
    QMutexLocker g(&mutex());
    uint16_t& n = lastSession();
    do {
        n = uint16_t(n + 1);
    } while (n == 0 || sessions().contains(n));
    sessions().insert(n);
    *hSession = n;
    return kOk;
}

uint16_t TUExit(uint16_t hSession) {
    QMutexLocker g(&mutex());
    sessions().remove(hSession);
    return kOk;
}

uint16_t TUVerifyTable(uint16_t hSession, const char* tablePath, const char* /*driverType*/,
                       const char* /*resultTable*/, const char* /*password*/, int32_t /*options*/,
                       int32_t* errorLevel) {
    return checkedEntry(hSession, tablePath && errorLevel, kInvalidParam, [&]() -> uint16_t {
        QString path;
        Meta meta;
        if (const uint16_t described = describeTable(tablePath, path, meta); described != kOk) {
            if (described == kNoSuchTable)
                return kNoSuchTable;
            *errorLevel = TU_LEVEL_HEADER;
            return kOk;
        }
        const tableguard::SalvageResult scan = tableguard::readRows(path, {});
        if (!scan.sourceReadable)
            *errorLevel = TU_LEVEL_HEADER;
        else if (!scan.scanComplete)
            *errorLevel = TU_LEVEL_DATA;
        else if (!integrityOk(path))
            *errorLevel = TU_LEVEL_INDEX;
        else
            *errorLevel = TU_LEVEL_OK;
        return kOk;
    });
}

uint16_t TUGetCRTblDescCount(uint16_t hSession, const char* tablePath, uint16_t* fldCount, uint16_t* idxCount,
                             uint16_t* secCount, uint16_t* vchkCount, uint16_t* rintCount, uint16_t* optParamCount,
                             uint16_t* optDataCount) {
    return checkedEntry(
        hSession,
        tablePath && fldCount && idxCount && secCount && vchkCount && rintCount && optParamCount && optDataCount,
        kInvalidParam, [&]() -> uint16_t {
        QString path;
        Meta meta;
        if (const uint16_t described = describeTable(tablePath, path, meta); described != kOk)
            return described;
        *fldCount = uint16_t(meta.fields.size());
        *idxCount = uint16_t(meta.indexes.size());
        *secCount = *vchkCount = *rintCount = *optParamCount = *optDataCount = 0;
        return kOk;
    });
}

uint16_t TUFillCRTblDesc(uint16_t hSession, CRTblDesc* desc, const char* tablePath, const char* /*password*/) {
    return checkedEntry(hSession, desc && tablePath, kInvalidParam, [&]() -> uint16_t {
        QString path;
        Meta meta;
        if (const uint16_t described = describeTable(tablePath, path, meta); described != kOk)
            return described;
        if (desc->iFldCount != meta.fields.size() || desc->iIdxCount != meta.indexes.size() || !desc->pfldDesc ||
            (meta.indexes.size() && !desc->pidxDesc))
            return kInvalidParam;
        for (int i = 0; i < meta.fields.size(); ++i) {
            TUFldDesc& f = desc->pfldDesc[i];
            std::memset(&f, 0, sizeof f);
            f.iFldNum = uint16_t(i + 1);
            copyName(f.szName, sizeof f.szName, meta.fields[i].Name);
            f.cKind = meta.fields[i].kind();
            f.bRequired = meta.fields[i].Required ? 1 : 0;
            f.iUnits1 = uint16_t(meta.fields[i].Size);
        }
        for (int i = 0; i < meta.indexes.size(); ++i) {
            TUIdxDesc& x = desc->pidxDesc[i];
            std::memset(&x, 0, sizeof x);
            const dbe::IndexDef& d = meta.indexes[i];
            copyName(x.szName, sizeof x.szName, d.Name);
            x.iIndexId = uint16_t(i + 1);
            x.bPrimary = (d.Options & dbe::ixPrimary) ? 1 : 0;
            x.bUnique = (d.Options & dbe::ixUnique) ? 1 : 0;
            x.bDescending = (d.Options & dbe::ixDescending) ? 1 : 0;
            x.bCaseInsensitive = (d.Options & dbe::ixCaseInsensitive) ? 1 : 0;
            x.iFldsInKey = uint16_t(d.fieldList().size());
            copyName(x.szKeyFields, sizeof x.szKeyFields, d.Fields);
        }
        return kOk;
    });
}

uint16_t TURebuildTable(uint16_t hSession, const char* tablePath, const char* /*driverType*/, const char* backupTable,
                        const char* keyViolTable, const char* problemTable, CRTblDesc* desc) {
    return checkedEntry(
        hSession, tablePath && desc && desc->iFldCount && desc->pfldDesc && (!desc->iIdxCount || desc->pidxDesc),
        kWriteErr, [&]() -> uint16_t {
        const QString path = pathOf(tablePath);
        const QString backup = resolveName(pathOf(backupTable), path);
        const QString keyViol = resolveName(pathOf(keyViolTable), path);
        const QString problem = resolveName(pathOf(problemTable), path);
        if (backup.isEmpty() || QFileInfo(backup).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
            return kInvalidParam;

        QList<dbe::FieldDef> fields;
        for (int i = 0; i < desc->iFldCount; ++i) {
            const TUFldDesc& f = desc->pfldDesc[i];
            dbe::FieldDef d(textOf(f.szName, sizeof f.szName), dbe::typeOfKind(f.cKind), f.iUnits1, f.bRequired != 0);
            d.Kind = f.cKind;
            if (d.Name.isEmpty() || d.DataType == dbe::FieldType::Unknown)
                return kInvalidParam;
            fields << d;
        }
        QList<dbe::IndexDef> indexes;
        for (int i = 0; i < desc->iIdxCount; ++i) {
            const TUIdxDesc& x = desc->pidxDesc[i];
            dbe::IndexOptions o = 0;
            if (x.bPrimary) o |= dbe::ixPrimary;
            if (x.bUnique) o |= dbe::ixUnique;
            if (x.bDescending) o |= dbe::ixDescending;
            if (x.bCaseInsensitive) o |= dbe::ixCaseInsensitive;
            indexes << dbe::IndexDef(textOf(x.szName, sizeof x.szName), textOf(x.szKeyFields, sizeof x.szKeyFields), o);
        }

        // Without an old file the table is only made.
        if (!QFileInfo(path).isFile()) {
            try {
                createTable(path, fields, indexes);
            } catch (...) {
                QFile::remove(path);
                return kWriteErr;
            }
            return kOk;
        }

        // The new table is made whole beside the old file (every readable row in it, committed
        // and flushed), and only then takes its place in one rename, the old file kept under the
        // backup name: a rebuild cut short leaves the old table or the new one, never an empty one.
        const QString rebuilt = tableguard::rebuiltFileFor(path);
        auto dropRebuilt = [&]() {
            QFile::remove(rebuilt);
            QFile::remove(rebuilt + QStringLiteral("-journal"));
        };
        dropRebuilt();
        try {
            createTable(rebuilt, fields, indexes);
        } catch (...) {
            dropRebuilt();
            return kWriteErr;
        }

        // Every readable row into the new table; refused rows into the key-violation or problem
        // table, records that fit no field into the problem table (created when first needed).
        QList<tableguard::FieldShape> shapes;
        for (const dbe::FieldDef& f : fields)
            shapes << tableguard::FieldShape{f.Name, f.kind()};
        tableguard::ProblemTable keyTable(keyViol, shapes), problemTable(problem, shapes);
        const tableguard::SalvageResult moved = tableguard::salvageInto(
            path, rebuilt,
            [&](const tableguard::SalvagedRow& row, tableguard::RejectReason reason, const QString& why) {
                return (reason == tableguard::RejectReason::KeyViolation ? keyTable : problemTable).keepRow(row, why);
            },
            [&](const tableguard::SalvagedRow& record, const QString& why) { return problemTable.keepMisfit(record, why); });
        const bool keptOk = keyTable.commit() & problemTable.commit();

        // A rebuild that would put an empty table, or leave readable rows behind, in place of
        // the old one is given up: the old file stays.
        const bool somethingThere = moved.rowsRead + moved.misfits + moved.undecodable + moved.lostPages > 0 ||
                                    !moved.sourceReadable;
        const bool emptyForFull = moved.rowsWritten == 0 && somethingThere && moved.keptAside == 0;
        if (emptyForFull || !moved.everyReadableRowKept() || !keptOk || !dbe::SyncPath(rebuilt)) {
            dropRebuilt();
            return emptyForFull ? kFileCorrupt : kWriteErr;
        }

        // The old file under the backup name (a file already there is kept aside), by a second
        // name of the same file where the file system allows it, else by a copy.
        if (!setAside(backup)) {
            dropRebuilt();
            return kWriteErr;
        }
        const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(backup);
        if (::link(from.constData(), to.constData()) != 0 && !QFile::copy(path, backup)) {
            QFile::remove(backup);
            dropRebuilt();
            return kWriteErr;
        }
        // A journal of the old file goes with it, never onto the new table.
        const QString journal = path + QStringLiteral("-journal");
        if (QFileInfo::exists(journal) && !QFile::rename(journal, backup + QStringLiteral("-journal")))
            QFile::remove(journal);
        if (std::rename(QFile::encodeName(rebuilt).constData(), from.constData()) != 0) {
            dropRebuilt();
            return kWriteErr;
        }
        dbe::SyncPath(QFileInfo(path).absolutePath());

        // Rebuilt, but records that could not be decoded (or fit no field) stay behind in the
        // old file: not a success. Rows whose damaged characters were read as U+FFFD all came
        // back, and leave nothing behind.
        const bool nothingLeft = moved.structureKnown && moved.scanComplete && moved.misfits == 0 &&
                                 moved.rowsWritten == moved.rowsRead;
        return nothingLeft ? kOk : kPartial;
    });
}

uint16_t TUGetErrorString(uint16_t code, char* buffer128) {
    if (!buffer128)
        return kInvalidParam;
    const char* text;
    switch (code) {
    case kOk: text = "Successful completion."; break;
    case kNoSuchTable: text = "Table does not exist."; break;
    case kHeaderCorrupt: text = "Corrupt table/index header."; break;
    case kFileCorrupt: text = "Corrupt file - other than header: no row could be rescued."; break;
    case kInvalidParam: text = "Invalid parameter."; break;
    case kInvalidHandle: text = "Invalid handle to the function."; break;
    case kWriteErr: text = "Write error: the table could not be rebuilt."; break;
    case kPartial: text = "Table rebuilt, but some records could not be rescued."; break;
    default: text = nullptr; break;
    }
    std::memset(buffer128, 0, 128);
    if (text)
        std::strncpy(buffer128, text, 127);
    else
        std::snprintf(buffer128, 128, "TUtility error %u ($%04X).", unsigned(code), unsigned(code));
    return kOk;
}

} // extern "C"
