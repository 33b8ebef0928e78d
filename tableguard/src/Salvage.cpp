#include <tableguard/Salvage.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace tableguard {

namespace {

QString quoteIdent(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString errText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// A read-only connection that reads past a damaged page count: SQLite refuses a file shorter
// than its header says unless the schema is "writable"; the connection is read-only and
// query-only, so nothing is ever written through it.
sqlite3* openDamaged(const QString& file, QString& error) {
    if (!QFileInfo(file).isFile()) {
        error = QStringLiteral("File does not exist: ") + file;
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = db ? errText(db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA writable_schema=1", nullptr, nullptr, nullptr);
    return db;
}

QVariant columnValue(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, col));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                          sqlite3_column_bytes(st, col)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, col);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st, col)));
    }
    default: return QVariant();
    }
}

void bindValue(sqlite3_stmt* st, int i, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(st, i, v.toLongLong());
        break;
    case QMetaType::Double: sqlite3_bind_double(st, i, v.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob64(st, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text64(st, i, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
}

// Names of the user tables of the file (not SQLite's, not the engine's metadata).
QStringList userTables(sqlite3* db) {
    QStringList out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString n = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (n.startsWith(QLatin1String("sqlite_")) || n.startsWith(QLatin1String("_dbe_")))
            continue;
        out << n;
    }
    sqlite3_finalize(st);
    return out;
}

QString metaInnerName(sqlite3* db) {
    QString name;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM _dbe_info WHERE key='table'", -1, &st, nullptr) == SQLITE_OK) {
        if (sqlite3_step(st) == SQLITE_ROW)
            name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return name;
}

QStringList tableColumns(sqlite3* db, const QString& table) {
    QStringList out;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = (QStringLiteral("PRAGMA table_info(") + quoteIdent(table) + QLatin1Char(')')).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return out;
}

// The data table of a file of the engine's format (its metadata names it; when the metadata
// is damaged, the only user table, or the one named like the file).
QString dataTableOf(sqlite3* db, const QString& file) {
    const QStringList tables = userTables(db);
    const QString inner = metaInnerName(db);
    if (!inner.isEmpty() && tables.contains(inner))
        return inner;
    if (tables.size() == 1)
        return tables.first();
    const QString base = QFileInfo(file).fileName().section(QLatin1Char('.'), 0, 0);
    for (const QString& t : tables)
        if (t.compare(base, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

enum class Probe { Fail, Row, Done };

// Where a scan can go on after damage: the smallest rowid >= from that a seek reaches.
Probe probe(sqlite3* db, const QByteArray& seekSql, int64_t from, int64_t* found = nullptr) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, seekSql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return Probe::Fail;
    sqlite3_bind_int64(st, 1, from);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && found)
        *found = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW ? Probe::Row : rc == SQLITE_DONE ? Probe::Done : Probe::Fail;
}

} // namespace

bool readTableColumns(const QString& file, QString& innerName, QStringList& columns) {
    QString error;
    sqlite3* db = openDamaged(file, error);
    if (!db)
        return false;
    innerName = dataTableOf(db, file);
    columns = innerName.isEmpty() ? QStringList() : tableColumns(db, innerName);
    sqlite3_close(db);
    return !columns.isEmpty();
}

SalvageResult readRows(const QString& sourceFile, const std::function<bool(const SalvagedRow&)>& onRow) {
    SalvageResult r;
    sqlite3* db = openDamaged(sourceFile, r.error);
    if (!db)
        return r;
    const QString table = dataTableOf(db, sourceFile);
    const QStringList columns = table.isEmpty() ? QStringList() : tableColumns(db, table);
    if (columns.isEmpty()) {
        r.error = QStringLiteral("The file holds no readable table: ") + sourceFile;
        sqlite3_close(db);
        return r;
    }
    QStringList quoted;
    for (const QString& c : columns)
        quoted << quoteIdent(c);
    const QString select = QStringLiteral("SELECT rowid, ") + quoted.join(QLatin1Char(',')) +
                           QStringLiteral(" FROM ") + quoteIdent(table);
    const QByteArray scanSql = (select + QStringLiteral(" WHERE rowid >= ?1 ORDER BY rowid")).toUtf8();
    const QByteArray seekSql = (QStringLiteral("SELECT rowid FROM ") + quoteIdent(table) +
                                QStringLiteral(" WHERE rowid >= ?1 ORDER BY rowid LIMIT 1")).toUtf8();
    const QByteArray exactSql = (select + QStringLiteral(" WHERE rowid = ?1")).toUtf8();

    sqlite3_stmt* probeSt = nullptr;
    if (sqlite3_prepare_v2(db, scanSql.constData(), -1, &probeSt, nullptr) != SQLITE_OK) {
        r.error = errText(db);
        sqlite3_close(db);
        return r;
    }
    sqlite3_finalize(probeSt);
    r.sourceReadable = true;

    bool stop = false;
    auto deliver = [&](sqlite3_stmt* st) {
        SalvagedRow row;
        row.rowId = sqlite3_column_int64(st, 0);
        row.columns = columns;
        row.values.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row.values << columnValue(st, i + 1);
        ++r.rowsRead;
        if (onRow && !onRow(row))
            stop = true;
    };

    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t from = kMin;        // next rowid to read from
    bool anyRow = false;
    int64_t last = 0;           // last rowid read (or stepped over)
    for (;;) {
        const int readBefore = r.rowsRead;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, scanSql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            if (r.error.isEmpty())
                r.error = errText(db);
            break;
        }
        sqlite3_bind_int64(st, 1, from);
        int rc = SQLITE_DONE;
        while (!stop && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            last = sqlite3_column_int64(st, 0);
            anyRow = true;
            deliver(st);
        }
        if (stop) {
            sqlite3_finalize(st);
            break;
        }
        if (rc == SQLITE_DONE) {
            sqlite3_finalize(st);
            r.scanComplete = r.damagedRegions == 0;
            break;
        }
        if (r.error.isEmpty())
            r.error = errText(db);
        sqlite3_finalize(st);

        // A round that read nothing failed on the row it was sent to: step over that row.
        if (r.rowsRead == readBefore && from != kMin) {
            int64_t at = from;
            probe(db, seekSql, from, &at);
            last = std::max(last, at);
            anyRow = true;
        }
        // Damage after `last`: find the first rowid past it that a seek can reach again.
        const int64_t base = anyRow ? last : 0;
        if (base == kMax)
            break;
        int64_t lo = base;          // every seek in (base, lo] failed
        int64_t hi = 0;
        Probe hiProbe = Probe::Fail;
        for (int64_t step = 1;; step = step > kMax / 2 ? kMax : step * 2) {
            const int64_t at = base > kMax - step ? kMax : base + step;
            const Probe p = probe(db, seekSql, at);
            if (p != Probe::Fail) {
                hi = at;
                hiProbe = p;
                break;
            }
            lo = at;
            if (at == kMax)
                break;
        }
        ++r.damagedRegions;
        if (hiProbe == Probe::Fail) {
            // Nothing past the damage can be reached by a seek: rows with rowids just after the
            // last one read may still sit on sound pages; try them one by one.
            sqlite3_stmt* ex = nullptr;
            if (sqlite3_prepare_v2(db, exactSql.constData(), -1, &ex, nullptr) == SQLITE_OK) {
                int misses = 0;
                for (int64_t id = base + 1; id > base && misses < 4096 && !stop; ++id) {
                    sqlite3_reset(ex);
                    sqlite3_bind_int64(ex, 1, id);
                    if (sqlite3_step(ex) == SQLITE_ROW) {
                        deliver(ex);
                        misses = 0;
                    } else {
                        ++misses;
                    }
                }
                sqlite3_finalize(ex);
            }
            r.unreadableRanges << qMakePair(base, kMax);
            break;
        }
        // The smallest reachable rowid in (lo, hi].
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (probe(db, seekSql, mid) == Probe::Fail)
                lo = mid;
            else
                hi = mid;
        }
        // Rows inside the damaged stretch may still be found one by one when it is short.
        if (hi - base <= 65536) {
            sqlite3_stmt* ex = nullptr;
            if (sqlite3_prepare_v2(db, exactSql.constData(), -1, &ex, nullptr) == SQLITE_OK) {
                for (int64_t id = base + 1; id < hi && !stop; ++id) {
                    sqlite3_reset(ex);
                    sqlite3_bind_int64(ex, 1, id);
                    if (sqlite3_step(ex) == SQLITE_ROW)
                        deliver(ex);
                }
                sqlite3_finalize(ex);
            }
        }
        r.unreadableRanges << qMakePair(base, hi);
        if (stop)
            break;
        from = hi;
        anyRow = true;
        last = hi - 1;
    }
    sqlite3_close(db);
    return r;
}

RawTableWriter::~RawTableWriter() { close(); }

bool RawTableWriter::open(const QString& destFile, const QStringList& columns) {
    close();
    sqlite3* db = nullptr;
    if (!QFileInfo(destFile).isFile()) {
        error_ = QStringLiteral("File does not exist: ") + destFile;
        return false;
    }
    if (sqlite3_open_v2(QFile::encodeName(destFile).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error_ = db ? errText(db) : QStringLiteral("cannot open ") + destFile;
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    db_ = db;
    const QString table = dataTableOf(db, destFile);
    const QStringList destColumns = table.isEmpty() ? QStringList() : tableColumns(db, table);
    if (destColumns.isEmpty()) {
        error_ = QStringLiteral("The file holds no table: ") + destFile;
        close();
        return false;
    }
    QStringList names, marks;
    sourceIndex_.clear();
    for (const QString& dc : destColumns) {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].compare(dc, Qt::CaseInsensitive) == 0) {
                names << quoteIdent(dc);
                marks << QStringLiteral("?");
                sourceIndex_ << i;
                break;
            }
        }
    }
    if (names.isEmpty()) {
        error_ = QStringLiteral("No field in common with ") + destFile;
        close();
        return false;
    }
    const QByteArray sql = (QStringLiteral("INSERT INTO ") + quoteIdent(table) + QLatin1Char('(') +
                            names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                            marks.join(QLatin1Char(',')) + QLatin1Char(')')).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        error_ = errText(db);
        close();
        return false;
    }
    stmt_ = st;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = errText(db);
        close();
        return false;
    }
    inTransaction_ = true;
    return true;
}

bool RawTableWriter::write(const QVariantList& values, RejectReason* reason, QString* message) {
    auto* st = static_cast<sqlite3_stmt*>(stmt_);
    auto* db = static_cast<sqlite3*>(db_);
    if (!st) {
        if (reason) *reason = RejectReason::Problem;
        if (message) *message = error_;
        return false;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (int i = 0; i < sourceIndex_.size(); ++i)
        bindValue(st, i + 1, sourceIndex_[i] < values.size() ? values[sourceIndex_[i]] : QVariant());
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        return true;
    const int ext = sqlite3_extended_errcode(db);
    if (reason)
        *reason = (ext == SQLITE_CONSTRAINT_PRIMARYKEY || ext == SQLITE_CONSTRAINT_UNIQUE ||
                   ext == SQLITE_CONSTRAINT_ROWID)
                      ? RejectReason::KeyViolation
                      : RejectReason::Problem;
    if (message)
        *message = errText(db);
    sqlite3_reset(st);
    return false;
}

bool RawTableWriter::commit() {
    auto* db = static_cast<sqlite3*>(db_);
    if (!db || !inTransaction_)
        return false;
    if (stmt_) {
        sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt_));
        stmt_ = nullptr;
    }
    inTransaction_ = false;
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = errText(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

void RawTableWriter::close() {
    auto* db = static_cast<sqlite3*>(db_);
    if (stmt_)
        sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt_));
    stmt_ = nullptr;
    if (db) {
        if (inTransaction_)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    inTransaction_ = false;
    db_ = nullptr;
}

SalvageResult salvageInto(const QString& sourceFile, const QString& destFile,
                          const std::function<void(const SalvagedRow&, RejectReason, const QString&)>& rejected) {
    QString inner;
    QStringList columns;
    SalvageResult failed;
    if (!readTableColumns(sourceFile, inner, columns)) {
        failed.error = QStringLiteral("The file holds no readable table: ") + sourceFile;
        return failed;
    }
    RawTableWriter writer;
    if (!writer.open(destFile, columns)) {
        failed.error = writer.error();
        return failed;
    }
    int written = 0, keyViol = 0, problems = 0;
    QList<SalvagedRow> refused;
    QList<QPair<RejectReason, QString>> why;
    SalvageResult r = readRows(sourceFile, [&](const SalvagedRow& row) {
        RejectReason reason = RejectReason::Problem;
        QString message;
        if (writer.write(row.values, &reason, &message)) {
            ++written;
        } else {
            (reason == RejectReason::KeyViolation ? keyViol : problems)++;
            refused << row;
            why << qMakePair(reason, message);
        }
        return true;
    });
    if (!writer.commit()) {
        r.rowsWritten = 0;
        if (r.error.isEmpty())
            r.error = writer.error();
        r.problems = r.rowsRead;
        return r;
    }
    r.rowsWritten = written;
    r.keyViolations = keyViol;
    r.problems = problems;
    if (rejected)
        for (int i = 0; i < refused.size(); ++i)
            rejected(refused[i], why[i].first, why[i].second);
    return r;
}

QString quarantineName(const QString& file) {
    const QFileInfo fi(file);
    const QString base = fi.fileName().section(QLatin1Char('.'), 0, 0);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString stem = fi.absolutePath() + QLatin1Char('/') + base + QLatin1Char('_') + stamp;
    QString name = stem + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".damaged");
    return name;
}

QString quarantineCopy(const QString& file) {
    if (!QFileInfo(file).isFile())
        return {};
    const QString target = quarantineName(file);
    return QFile::copy(file, target) ? target : QString();
}

QString quarantineMove(const QString& file) {
    if (!QFileInfo(file).isFile())
        return {};
    const QString target = quarantineName(file);
    return QFile::rename(file, target) ? target : QString();
}

} // namespace tableguard
