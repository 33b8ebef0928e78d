#include <tableguard/Salvage.h>
#include <tableguard/Recordings.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <sqlite3.h>

#include <dbe/Dbe.h>

#include <QHash>
#include <QMap>
#include <QSet>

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

// A column's value as the engine reads it; a text whose bytes are no UTF-8 reads with U+FFFD
// in their place (badText, when given, is then set).
QVariant columnValue(sqlite3_stmt* st, int col, bool* badText = nullptr) {
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, col));
    case SQLITE_TEXT: {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = dec(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                          sqlite3_column_bytes(st, col)));
        if (dec.hasError() && badText)
            *badText = true;
        return QVariant(text);
    }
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

// Reads the rows through SQLite in row-id order, as far as it reads; false when it stopped on
// damage (the page reader and the look-ups by key take over from there).
template <class Deliver>
bool readThroughSqlite(sqlite3* db, const QByteArray& scanSql, SalvageResult& r, bool& stop, Deliver deliverRow) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, scanSql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        if (r.error.isEmpty())
            r.error = errText(db);
        ++r.damagedRegions;
        return false;
    }
    int64_t last = std::numeric_limits<int64_t>::min();
    int rc = SQLITE_DONE;
    while (!stop && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        last = sqlite3_column_int64(st, 0);
        deliverRow(st);
    }
    const bool whole = stop || rc == SQLITE_DONE;
    if (!whole) {
        if (r.error.isEmpty())
            r.error = errText(db);
        ++r.damagedRegions;
        r.unreadableRanges << qMakePair(last, std::numeric_limits<int64_t>::max());
    }
    sqlite3_finalize(st);
    return whole;
}

// The row ids to ask SQLite for by key once its scan is over: every id the pages show that the
// scan did not give and, when the scan stopped on damage, the ids in the gaps between the ids
// known (shown or given by the scan): the rows of a leaf whose cells the page reader cannot read
// lie between the ids of the leaves around it, and a damaged interior page may have led the scan
// past them. Ids the scan gave are not asked again. A gap is filled from both of its ends, at most
// maxPerLeaf ids from each (the rows a leaf holds at most), so that an id that is only a damaged
// key far above the table's own ids costs a bounded number of look-ups.
QList<int64_t> idsToLookUp(QList<int64_t> shown, const QSet<int64_t>& scanned, bool scanWhole,
                           int64_t maxPerLeaf) {
    QList<int64_t> out;
    for (int64_t id : shown)
        if (!scanned.contains(id))
            out << id;
    if (!scanWhole) {
        QList<int64_t> known = shown;
        for (int64_t id : scanned)
            known << id;
        std::sort(known.begin(), known.end());
        known.erase(std::unique(known.begin(), known.end()), known.end());
        int64_t below = 0;
        for (int64_t above : known) {
            if (above <= below)
                continue;
            const int64_t gap = above - below - 1;
            if (gap > 0) {
                const int64_t fromBelow = std::min(gap, maxPerLeaf);
                for (int64_t id = below + 1; id <= below + fromBelow; ++id)
                    out << id;
                for (int64_t id = std::max(below + fromBelow + 1, above - maxPerLeaf); id < above; ++id)
                    out << id;
            }
            below = above;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The engine's field list of an open file (through SQLite); empty when it cannot be read.
QList<FieldShape> fieldListOf(sqlite3* db) {
    QList<FieldShape> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, kind FROM _dbe_fields ORDER BY pos", -1, &st, nullptr) != SQLITE_OK)
        return out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QByteArray kind(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        out << FieldShape{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                          kind.isEmpty() ? char(0) : kind.at(0)};
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        out.clear();
    for (const FieldShape& f : out)
        if (f.name.isEmpty() || !f.kind)
            return {};
    return out;
}

bool sameKinds(const QList<FieldShape>& a, const QList<FieldShape>& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind)
            return false;
    return true;
}

bool typeIs(const QVariant& v, QMetaType::Type t) { return v.typeId() == t; }

// The values of a record put into the fields, by position and kind. False (with the reason)
// when the record does not fit: more values than fields, or a value of another kind.
bool fitRecord(const QList<FieldShape>& fields, int64_t rowId, const QVariantList& stored, QVariantList& out,
               QString* why) {
    out.clear();
    if (stored.size() > fields.size()) {
        *why = QStringLiteral("record of %1 values for %2 fields").arg(stored.size()).arg(fields.size());
        return false;
    }
    out.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant v = i < stored.size() ? stored[i] : QVariant();
        const bool null = !v.isValid();
        bool ok = true;
        QVariant put = v;
        switch (fields[i].kind) {
        case '+':
            ok = null || (typeIs(v, QMetaType::LongLong) && v.toLongLong() == rowId);
            put = QVariant(qlonglong(rowId));
            break;
        case 'A': case 'M': case 'D': case 'T': case '@':
            ok = null || typeIs(v, QMetaType::QString);
            break;
        case 'S': case 'I': case 'L':
            ok = null || typeIs(v, QMetaType::LongLong);
            break;
        case 'N': case 'F': case '$':
            ok = null || typeIs(v, QMetaType::Double) || typeIs(v, QMetaType::LongLong);
            if (ok && !null)
                put = QVariant(v.toDouble());  // a whole real may be stored as an integer
            break;
        case 'B':
            ok = null || typeIs(v, QMetaType::QByteArray);
            break;
        default:
            break;
        }
        if (!ok) {
            *why = QStringLiteral("value %1 does not fit field %2 (%3)")
                       .arg(i + 1)
                       .arg(fields[i].name, QString(QLatin1Char(fields[i].kind)));
            return false;
        }
        out << put;
    }
    return true;
}

bool isLarge(char kind) { return kind == 'M' || kind == 'B'; }

// Whether a stored value reads as a value in a field of this kind, as the engine reads dates,
// times and time stamps from their stored texts (a text it cannot read gives no value).
bool readsInField(char kind, const QVariant& v) {
    if (v.typeId() != QMetaType::QString)
        return true;
    const QString s = v.toString();
    if (s.isEmpty())
        return true;   // no value either way
    switch (kind) {
    case 'D': return QDate::fromString(s.left(10), Qt::ISODate).isValid();
    case 'T':
        return QTime::fromString(s, Qt::ISODateWithMs).isValid() ||
               QTime::fromString(s, QStringLiteral("HH:mm:ss.zzz")).isValid();
    case '@':
        return (s.size() >= 19 && s.at(10) == QLatin1Char('T') && QDate::fromString(s.left(10), Qt::ISODate).isValid() &&
                QTime::fromString(s.mid(11), Qt::ISODateWithMs).isValid()) ||
               QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).isValid() ||
               QDateTime::fromString(s, Qt::ISODate).isValid();
    default: return true;
    }
}

// The fields in the order the file's records store them. The CREATE statement gives it
// (stored: its column names) when its names are the file's own field names (named). Otherwise
// (a name damaged, the schema lost) the order is one of the two the engine writes: large
// fields (memos, blobs) after the others, or the field order of files written before; the one
// whose positions name more of the stored columns, else the one under which more records of
// the pages fit the fields' kinds.
QList<FieldShape> inStoredOrder(const QList<FieldShape>& fields, const QList<FieldShape>& named,
                                const QStringList& stored, PageReader* pages) {
    const int n = int(fields.size());
    auto apply = [&](const QList<int>& order) {
        QList<FieldShape> out;
        for (int i : order)
            out << fields[i];
        return out;
    };
    // The stored columns by name: the fields' own names (those of the backup, when the file's list
    // describes the same fields, so that a damaged name in the file's list misleads nothing), else
    // the names of the file's list.
    auto byName = [&](const QList<FieldShape>& names, QList<int>& order) {
        order.clear();
        QSet<int> used;
        for (const QString& column : stored) {
            for (int i = 0; i < n; ++i)
                if (!used.contains(i) && names[i].name.compare(column, Qt::CaseInsensitive) == 0) {
                    order << i;
                    used.insert(i);
                    break;
                }
        }
        return order.size() == n;
    };
    if (stored.size() == n) {
        QList<int> order;
        if (byName(fields, order) || (named.size() == n && byName(named, order)))
            return apply(order);
    }
    QList<int> fieldOrder, largeLast;
    for (int i = 0; i < n; ++i) {
        fieldOrder << i;
        if (!isLarge(fields[i].kind))
            largeLast << i;
    }
    for (int i = 0; i < n; ++i)
        if (isLarge(fields[i].kind))
            largeLast << i;
    if (largeLast == fieldOrder)
        return fields;
    int byLarge = 0, byField = 0;
    if (stored.size() == n && named.size() == n) {
        for (int p = 0; p < n; ++p) {
            byLarge += named[largeLast[p]].name.compare(stored[p], Qt::CaseInsensitive) == 0;
            byField += named[fieldOrder[p]].name.compare(stored[p], Qt::CaseInsensitive) == 0;
        }
    } else if (pages) {
        const QList<FieldShape> a = apply(largeLast), b = apply(fieldOrder);
        pages->dataRecords([&](const PageRecord& rec) {
            if (rec.doubtful)
                return;
            QVariantList out;
            QString why;
            byLarge += fitRecord(a, rec.rowId, rec.values, out, &why);
            byField += fitRecord(b, rec.rowId, rec.values, out, &why);
        });
    }
    return apply(byField > byLarge ? fieldOrder : largeLast);
}

} // namespace

QString SalvageResult::summary() const {
    QString text = QStringLiteral("%1 rows rescued (%2 of them read page by page), %3 records set aside in the problem "
                                  "table, %4 records could not be decoded, %5 pages could not be read")
                       .arg(rowsWritten)
                       .arg(rowsFromPages)
                       .arg(keptAside)
                       .arg(undecodable)
                       .arg(lostPages);
    if (textsRepaired > 0)
        text += QStringLiteral(", %1 rows with damaged characters (each shown as U+FFFD)").arg(textsRepaired);
    if (disorderedPages > 0)
        text += QStringLiteral(", %1 pages whose row ids are out of order (their rows may hold damaged values)")
                    .arg(disorderedPages);
    return text;
}

QString describeValues(const QVariantList& values) {
    QStringList parts;
    for (const QVariant& v : values) {
        if (!v.isValid())
            parts << QStringLiteral("NULL");
        else if (typeIs(v, QMetaType::QByteArray))
            parts << QStringLiteral("x'") + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('\'');
        else if (typeIs(v, QMetaType::QString))
            parts << QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        else if (typeIs(v, QMetaType::Double))
            parts << QString::number(v.toDouble(), 'g', 17);
        else
            parts << v.toString();
    }
    return parts.join(QStringLiteral(", "));
}

QList<FieldShape> readFieldList(const QString& file) {
    QString error;
    if (sqlite3* db = openDamaged(file, error)) {
        const QList<FieldShape> list = fieldListOf(db);
        sqlite3_close(db);
        if (!list.isEmpty())
            return list;
    }
    PageReader pages;
    if (pages.open(file))
        return pages.fieldList();
    return {};
}

QList<UniqueKey> uniqueKeysOf(const QString& file) {
    QList<UniqueKey> out;
    try {
        const QList<FieldShape> shapes = readFieldList(file);
        dbe::Table t(QFileInfo(file).absolutePath(), QFileInfo(file).fileName());
        t.UpdateIndexDefs();
        for (const dbe::IndexDef& d : t.IndexDefs) {
            if (!(d.Options & (dbe::ixUnique | dbe::ixPrimary)))
                continue;
            const QStringList f = d.fieldList();
            // The autoincrement field is the row id itself.
            bool rowId = false;
            for (const FieldShape& s : shapes)
                rowId = rowId || (f.size() == 1 && s.kind == '+' && s.name.compare(f.first(), Qt::CaseInsensitive) == 0);
            if (!rowId && !f.isEmpty())
                out << UniqueKey{f, bool(d.Options & dbe::ixCaseInsensitive)};
        }
    } catch (...) {
        out.clear();
    }
    return out;
}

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

namespace {

// The reading of one damaged table file, stage by stage: the columns settled, the records of
// the pages weighed against each other, then the rows handed on through SQLite as far as it
// reads and page by page for the rest.
class RowRescue {
public:
    RowRescue(const QString& sourceFile, const std::function<bool(const SalvagedRow&)>& onRow,
              const QList<FieldShape>& structure, const std::function<bool(const SalvagedRow&, const QString&)>& onMisfit,
              const QList<UniqueKey>& uniqueKeys)
        : sourceFile_(sourceFile), onRow_(onRow), onMisfit_(onMisfit) {
        db_ = openDamaged(sourceFile, openError_);
        pagesOpen_ = pages_.open(sourceFile);
        settleFields(structure);
        findKeyColumns(uniqueKeys);
    }
    ~RowRescue() {
        if (db_)
            sqlite3_close(db_);
    }
    RowRescue(const RowRescue&) = delete;
    RowRescue& operator=(const RowRescue&) = delete;

    SalvageResult run() {
        if (pagesOpen_)
            weighPageRecords();
        readThroughSqliteFirst();
        if (pagesOpen_ && !stop_)
            readPagesForTheRest();
        else if (!pagesOpen_)
            settleWithoutPages();
        if (r_.rowsRead == 0 && r_.misfits == 0 && !r_.sourceReadable && !pagesOpen_ && r_.error.isEmpty())
            r_.error = QStringLiteral("The file holds no readable table: ") + sourceFile_;
        return r_;
    }

private:
    // One claimant of a row id: the fingerprint of its record, the trust of its page, the
    // fingerprints of its unique keys.
    struct Candidate {
        size_t print = 0;
        int trust = 0;
        QList<size_t> keys;
    };
    // A record read by SQLite alone that loses a key: handed on last.
    struct Deferred {
        int64_t rowId;
        QVariantList stored;
        bool textRepaired;
    };
    using Record = QPair<int64_t, size_t>;   // row id, fingerprint

    void settleFields(const QList<FieldShape>& structure);
    void findKeyColumns(const QList<UniqueKey>& uniqueKeys);
    // fitted: the record already put into the fields, when it was.
    void hand(int64_t rowId, const QVariantList& stored, const QStringList& columns, bool fromPages, bool textRepaired,
              const QVariantList* fitted = nullptr);
    static bool isNoRecord(int64_t rowId, const QVariantList& stored);
    void setAside(int64_t rowId, const QVariantList& stored, const QString& why);
    static size_t printOf(const QVariantList& v);
    size_t fingerprint(int64_t rowId, const QVariantList& stored) const;
    QList<size_t> keyPrints(int64_t rowId, const QVariantList& stored) const;
    QList<size_t> fittedKeyPrints(const QVariantList& fitted) const;
    void weighPageRecords();
    bool loses(int64_t rowId, size_t print, int trust, const QList<size_t>& keys) const;
    int trustOf(int64_t rowId, size_t print) const;
    void readThroughSqliteFirst();
    void lookUpByKey(const QString& select, const QSet<int64_t>& scanned, bool scanWhole);
    void deliverSqliteRow(sqlite3_stmt* st);
    void readPagesForTheRest();
    void settleWithoutPages();

    QString sourceFile_;
    const std::function<bool(const SalvagedRow&)>& onRow_;
    const std::function<bool(const SalvagedRow&, const QString&)>& onMisfit_;
    SalvageResult r_;
    QString openError_;
    sqlite3* db_ = nullptr;
    PageReader pages_;
    bool pagesOpen_ = false;
    QList<FieldShape> fields_;
    QStringList names_;
    QStringList sqlColumns_;
    bool stop_ = false;
    QList<QList<int>> keyColumns_;   // the unique keys' fields, by position in the fields
    QList<bool> keyNoCase_;
    QHash<int64_t, QList<Candidate>> candidates_;
    QHash<size_t, QList<QPair<Record, int>>> keyClaims_;   // unique key -> (record, trust)
    int disorderedPages_ = 0;
    PageReader::DataScan scan_;
    QSet<Record> handed_;
    QList<Deferred> deferred_;
    QSet<int64_t> kept_;   // the row ids of the rows and records handed on or kept aside
};

// The columns: the file's own field list, else the backup's; the names of the backup when both
// describe the same fields (a damaged name in the file is not taken over).
void RowRescue::settleFields(const QList<FieldShape>& structure) {
    QList<FieldShape> fields = db_ ? fieldListOf(db_) : QList<FieldShape>();
    if (fields.isEmpty() && pagesOpen_)
        fields = pages_.fieldList();
    const QList<FieldShape> own = fields;
    // Records hold the fields in the order of the file's CREATE statement (large fields may
    // come after the others): the fields are matched to it by the file's own names.
    QStringList stored;
    if (db_) {
        const QString table = dataTableOf(db_, sourceFile_);
        if (!table.isEmpty())
            stored = tableColumns(db_, table);
    }
    if (stored.isEmpty() && pagesOpen_)
        stored = pages_.storedColumns();
    // A list of the file that lost fields its table's columns still have (a row of the list on a
    // damaged page) gives way to the backup's, when that one has them.
    const bool ownShort = !stored.isEmpty() && fields.size() != stored.size() && structure.size() == stored.size();
    if (fields.isEmpty() || ownShort)
        fields = structure;
    else if (sameKinds(fields, structure))
        fields = structure;
    if (!fields.isEmpty())
        fields = inStoredOrder(fields, own.isEmpty() ? fields : own, stored, pagesOpen_ ? &pages_ : nullptr);
    fields_ = fields;
    r_.structureKnown = !fields_.isEmpty();
    for (const FieldShape& f : fields_)
        names_ << f.name;
}

// The unique keys whose every field is among the columns, by position.
void RowRescue::findKeyColumns(const QList<UniqueKey>& uniqueKeys) {
    if (!r_.structureKnown)
        return;
    for (const UniqueKey& k : uniqueKeys) {
        QList<int> cols;
        for (const QString& f : k.fields)
            for (int i = 0; i < fields_.size(); ++i)
                if (fields_[i].name.compare(f, Qt::CaseInsensitive) == 0)
                    cols << i;
        if (!cols.isEmpty() && cols.size() == k.fields.size()) {
            keyColumns_ << cols;
            keyNoCase_ << k.caseInsensitive;
        }
    }
}

// A record handed on: as a row when it fits the fields (or no field list is known), else as a
// misfit.
void RowRescue::hand(int64_t rowId, const QVariantList& stored, const QStringList& columns, bool fromPages,
                     bool textRepaired, const QVariantList* fitted) {
    if (isNoRecord(rowId, stored))
        return;
    SalvagedRow row;
    row.rowId = rowId;
    QString why;
    if (fitted)
        row.values = *fitted;
    else if (r_.structureKnown && !fitRecord(fields_, rowId, stored, row.values, &why)) {
        ++r_.misfits;
        row.values = stored;
        if (onMisfit_ && onMisfit_(row, why)) {
            ++r_.keptAside;
            kept_.insert(rowId);
        }
        return;
    }
    if (!r_.structureKnown)
        row.values = stored;
    row.columns = columns;
    ++r_.rowsRead;
    kept_.insert(rowId);
    if (fromPages)
        ++r_.rowsFromPages;
    if (textRepaired)
        ++r_.textsRepaired;
    if (onRow_ && !onRow_(row))
        stop_ = true;
    // A date or a time whose text was damaged is read by the engine as no value: the row keeps
    // its place, and a copy of the record as stored is kept aside, so the text is not lost.
    if (r_.structureKnown)
        for (int i = 0; i < fields_.size() && i < row.values.size(); ++i)
            if (!readsInField(fields_[i].kind, row.values[i])) {
                setAside(rowId, stored, QStringLiteral("Damaged field ") + fields_[i].name);
                break;
            }
}

// A record that may be a row, or no record at all: kept aside as stored, never as a row.
void RowRescue::setAside(int64_t rowId, const QVariantList& stored, const QString& why) {
    if (isNoRecord(rowId, stored))
        return;
    SalvagedRow row;
    row.rowId = rowId;
    row.values = stored;
    ++r_.misfits;
    if (onMisfit_ && onMisfit_(row, why)) {
        ++r_.keptAside;
        kept_.insert(rowId);
    }
}

// A cell pointer that points at the zeros of a page's free space reads as a record of row id 0
// whose every value is null (or only its key, the row id itself): nothing was ever stored there,
// and such a record is no row.
bool RowRescue::isNoRecord(int64_t rowId, const QVariantList& stored) {
    if (rowId != 0)
        return false;
    for (const QVariant& v : stored)
        if (v.isValid() && !v.isNull() && !(v.typeId() == QMetaType::LongLong && v.toLongLong() == 0))
            return false;
    return true;
}

// The fingerprint of a record: its values as put into the fields (as stored when they do not
// fit), so that the same record read by SQLite and from its page compare equal.
size_t RowRescue::printOf(const QVariantList& v) {
    size_t h = qHash(v.size());
    for (const QVariant& x : v) {
        switch (x.typeId()) {
        case QMetaType::QByteArray: h = qHashMulti(h, 1, x.toByteArray()); break;
        case QMetaType::QString: h = qHashMulti(h, 2, x.toString()); break;
        case QMetaType::Double: h = qHashMulti(h, 3, x.toDouble()); break;
        case QMetaType::LongLong: h = qHashMulti(h, 4, x.toLongLong()); break;
        default: h = qHashMulti(h, 5); break;
        }
    }
    return h;
}

size_t RowRescue::fingerprint(int64_t rowId, const QVariantList& stored) const {
    QVariantList fitted;
    QString why;
    return printOf(r_.structureKnown && fitRecord(fields_, rowId, stored, fitted, &why) ? fitted : stored);
}

// The claims of a record on the unique keys, as the engine compares them: a blank equal to
// another blank, letter case folded as SQLite's NOCASE does when the key ignores it.
QList<size_t> RowRescue::keyPrints(int64_t rowId, const QVariantList& stored) const {
    if (keyColumns_.isEmpty())
        return {};
    QVariantList v;
    QString why;
    if (!fitRecord(fields_, rowId, stored, v, &why))
        return {};
    return fittedKeyPrints(v);
}

QList<size_t> RowRescue::fittedKeyPrints(const QVariantList& v) const {
    QList<size_t> out;
    for (int k = 0; k < keyColumns_.size(); ++k) {
        size_t h = qHash(k);
        for (int c : keyColumns_[k]) {
            const QVariant& x = v.value(c);
            switch (x.typeId()) {
            case QMetaType::QByteArray: h = qHashMulti(h, 1, x.toByteArray()); break;
            case QMetaType::Double: h = qHashMulti(h, 3, x.toDouble()); break;
            case QMetaType::LongLong: h = qHashMulti(h, 4, x.toLongLong()); break;
            case QMetaType::QString: {
                QString t = x.toString();
                if (keyNoCase_[k])
                    for (QChar& ch : t)
                        if (ch.unicode() < 128)
                            ch = ch.toLower();
                h = qHashMulti(h, 2, t);
                break;
            }
            default: h = qHashMulti(h, 2, QString()); break;
            }
        }
        out << h;
    }
    return out;
}

// Precedence. Several records may claim one row id (a damaged cell whose row id changed, a page
// left from before), or one value of a unique key (a damaged cell's field). Each record gets a
// trust from its page: 2 for a sound page (reached through the tree, every cell decoded and
// fitting the fields, row ids ascending within the keys the tree gives the page), 1 for a record
// that is in order and within its page's keys on a page that is not sound, 0 otherwise. A
// record loses when another claimant of its row id or of one of its unique keys is more trusted:
// losers are handed on last, most trusted first, so that the destination's keys go to the
// records of intact pages and refuses the losers into the problem table. Every other record
// goes in row id order, as SQLite reads it. The same record read twice (by SQLite and from its
// page) is handed on once.
void RowRescue::weighPageRecords() {
    struct Seen {
        int64_t rowId;
        uint32_t page;
        size_t print;
        bool consistent;
        QList<size_t> keys;
    };
    QList<Seen> all;
    QHash<uint32_t, bool> pageSound;
    QSet<uint32_t> disordered;
    scan_ = pages_.dataRecords([&](const PageRecord& rec) {
        if (rec.doubtful)
            return;
        QVariantList fitted;
        QString why;
        const bool fitsFields = r_.structureKnown && fitRecord(fields_, rec.rowId, rec.values, fitted, &why);
        const bool fits = !r_.structureKnown || fitsFields;
        const bool consistent = rec.pageInOrder && rec.inBounds;
        auto sound = pageSound.find(rec.page);
        if (sound == pageSound.end())
            sound = pageSound.insert(rec.page, rec.reached && rec.pageWhole);
        *sound = *sound && consistent && fits;
        if (!consistent)
            disordered.insert(rec.page);
        all << Seen{rec.rowId, rec.page, printOf(fitsFields ? fitted : rec.values), consistent,
                    fitsFields && !keyColumns_.isEmpty() ? fittedKeyPrints(fitted) : QList<size_t>()};
    });
    disorderedPages_ = int(disordered.size());
    for (const Seen& s : all) {
        const int trust = pageSound.value(s.page) ? 2 : s.consistent ? 1 : 0;
        QList<Candidate>& list = candidates_[s.rowId];
        bool known = false;
        for (Candidate& c : list)
            if (c.print == s.print) {
                c.trust = std::max(c.trust, trust);
                known = true;
            }
        if (!known)
            list << Candidate{s.print, trust, s.keys};
    }
    for (auto it = candidates_.cbegin(); it != candidates_.cend(); ++it)
        for (const Candidate& c : *it)
            for (size_t k : c.keys)
                keyClaims_[k] << qMakePair(qMakePair(it.key(), c.print), c.trust);
}

// Whether a record loses its row id or one of its keys to a more trusted record.
bool RowRescue::loses(int64_t rowId, size_t print, int trust, const QList<size_t>& keys) const {
    for (const Candidate& c : candidates_.value(rowId))
        if (c.print != print && c.trust > trust)
            return true;
    for (size_t k : keys)
        for (const auto& [record, t] : keyClaims_.value(k))
            if (record != qMakePair(rowId, print) && t > trust)
                return true;
    return false;
}

int RowRescue::trustOf(int64_t rowId, size_t print) const {
    for (const Candidate& c : candidates_.value(rowId))
        if (c.print == print)
            return c.trust;
    return -1;
}

// 1. Through SQLite, as far as it reads: every record that loses no key; a loser that the
// pages hold comes from them, last.
void RowRescue::readThroughSqliteFirst() {
    if (!db_) {
        r_.error = openError_;
        return;
    }
    const QString table = dataTableOf(db_, sourceFile_);
    const QString select = QStringLiteral("SELECT rowid, * FROM ") + quoteIdent(table);
    const QByteArray scanSql = (select + QStringLiteral(" ORDER BY rowid")).toUtf8();
    sqlite3_stmt* probeSt = nullptr;
    bool usable = !table.isEmpty() && sqlite3_prepare_v2(db_, scanSql.constData(), -1, &probeSt, nullptr) == SQLITE_OK;
    if (usable) {
        for (int i = 1; i < sqlite3_column_count(probeSt); ++i)
            sqlColumns_ << QString::fromUtf8(sqlite3_column_name(probeSt, i));
        // A stored definition that does not match the field list is not trusted.
        if (r_.structureKnown && sqlColumns_.size() != fields_.size())
            usable = false;
    } else if (r_.error.isEmpty()) {
        r_.error = errText(db_);
    }
    sqlite3_finalize(probeSt);
    if (!r_.structureKnown)
        names_ = sqlColumns_;
    if (usable) {
        r_.sourceReadable = true;
        // One read transaction for the scan and the look-ups: the file is locked and its header
        // checked once, not at every statement.
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        QSet<int64_t> scanned;
        const bool whole = readThroughSqlite(db_, scanSql, r_, stop_, [&](sqlite3_stmt* st) {
            scanned.insert(sqlite3_column_int64(st, 0));
            deliverSqliteRow(st);
        });
        if (pagesOpen_ && !stop_)
            lookUpByKey(select, scanned, whole);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db_);
    db_ = nullptr;
}

// 1b. By key, what the scan did not give: SQLite finds a row from the root down to its leaf, so a
// damaged page that stopped its scan, or a leaf whose cells the page reader cannot decode whole,
// still leaves rows it reads by their key.
void RowRescue::lookUpByKey(const QString& select, const QSet<int64_t>& scanned, bool scanWhole) {
    // A leaf cell takes at least 6 bytes with its pointer.
    const QList<int64_t> ids = idsToLookUp(scan_.rowIdsShown, scanned, scanWhole, pages_.pageSize() / 6);
    if (ids.isEmpty())
        return;
    const QByteArray sql = (select + QStringLiteral(" WHERE rowid = ?")).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return;
    for (int64_t id : ids) {
        if (stop_)
            break;
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, id);
        while (!stop_ && sqlite3_step(st) == SQLITE_ROW)
            deliverSqliteRow(st);
    }
    sqlite3_finalize(st);
}

void RowRescue::deliverSqliteRow(sqlite3_stmt* st) {
    const int64_t id = sqlite3_column_int64(st, 0);
    QVariantList stored;
    stored.reserve(sqlColumns_.size());
    bool badText = false;
    for (int i = 0; i < sqlColumns_.size(); ++i)
        stored << columnValue(st, i + 1, &badText);
    // The record put into the fields once: its fingerprint, its keys and the row handed on.
    QVariantList fitted;
    QString why;
    const bool fits = r_.structureKnown && fitRecord(fields_, id, stored, fitted, &why);
    const size_t print = printOf(fits ? fitted : stored);
    if (handed_.contains({id, print}))
        return;
    const int onPages = trustOf(id, print);
    // A record no page shows counts as one of a page that is not sound.
    if (loses(id, print, onPages < 0 ? 1 : onPages, fits && !keyColumns_.isEmpty() ? fittedKeyPrints(fitted) : QList<size_t>())) {
        if (onPages < 0)
            deferred_ << Deferred{id, stored, badText};
        return;
    }
    handed_.insert({id, print});
    hand(id, stored, names_, false, badText, fits ? &fitted : nullptr);
}

// 2. Page by page: what SQLite did not hand on, in row id order, then the losers, most trusted
// first, then what SQLite alone read and lost.
void RowRescue::readPagesForTheRest() {
    QList<QPair<int, PageRecord>> losers;
    QMap<Record, PageRecord> pendingInOrder;
    QList<PageRecord> doubtful;
    QSet<Record> queued;
    pages_.dataRecords(
        [&](const PageRecord& rec) {
            if (rec.doubtful) {
                if (!stop_ && !handed_.contains({rec.rowId, fingerprint(rec.rowId, rec.values)}))
                    doubtful << rec;
                return;
            }
            // A row id that one record alone claims: that record (it reads the same again).
            const auto claims = candidates_.constFind(rec.rowId);
            const size_t print = claims != candidates_.constEnd() && claims->size() == 1
                                     ? claims->first().print
                                     : fingerprint(rec.rowId, rec.values);
            if (stop_ || handed_.contains({rec.rowId, print}) || queued.contains({rec.rowId, print}))
                return;
            queued.insert({rec.rowId, print});
            const int trust = std::max(0, trustOf(rec.rowId, print));
            if (loses(rec.rowId, print, trust, keyPrints(rec.rowId, rec.values)))
                losers << qMakePair(trust, rec);
            else
                pendingInOrder.insert(qMakePair(rec.rowId, print), rec);
        },
        [&](int64_t rowId) {
            const auto it = candidates_.constFind(rowId);
            if (it == candidates_.constEnd())
                return true;
            for (const Candidate& c : *it)
                if (!handed_.contains({rowId, c.print}))
                    return true;
            return false;
        });
    for (auto it = pendingInOrder.cbegin(); it != pendingInOrder.cend() && !stop_; ++it)
        hand(it->rowId, it->values, names_, true, it->textRepaired);
    std::stable_sort(losers.begin(), losers.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.rowId < b.second.rowId;
    });
    for (const auto& [trust, rec] : losers) {
        if (stop_)
            break;
        hand(rec.rowId, rec.values, names_, true, rec.textRepaired);
    }
    for (const Deferred& d : deferred_) {
        if (stop_)
            break;
        hand(d.rowId, d.stored, names_, false, d.textRepaired);
    }
    for (const PageRecord& rec : doubtful)
        setAside(rec.rowId, rec.values, QStringLiteral("Damaged characters on a damaged page"));
    // What was lost: a record the pages could not decode, or a page they could not read, whose
    // rows did not come back otherwise (SQLite reads many of them by key). A page whose row ids
    // are out of order, or outside the keys of its place in the tree, holds damaged cells: the
    // rows read from it may not be what was stored, so such a scan is not complete either.
    r_.undecodable = 0;
    for (int64_t id : scan_.unreadRowIds)
        r_.undecodable += id == PageReader::kUnknownRowId || !kept_.contains(id);
    r_.lostPages = 0;
    for (const QList<int64_t>& ids : scan_.lostPageRowIds)
        r_.lostPages += ids.isEmpty() ||
                        std::any_of(ids.cbegin(), ids.cend(), [this](int64_t id) { return !kept_.contains(id); });
    r_.disorderedPages = disorderedPages_;
    r_.scanComplete = r_.undecodable == 0 && r_.lostPages == 0 && disorderedPages_ == 0;
}

// Without the page reader, what SQLite read is all there is.
void RowRescue::settleWithoutPages() {
    r_.scanComplete = r_.sourceReadable && r_.damagedRegions == 0;
    if (!r_.sourceReadable && QFileInfo(sourceFile_).size() == 0)
        r_.scanComplete = true;  // an empty file holds nothing to lose
}

} // namespace

SalvageResult readRows(const QString& sourceFile, const std::function<bool(const SalvagedRow&)>& onRow,
                       const QList<FieldShape>& structure,
                       const std::function<bool(const SalvagedRow&, const QString&)>& onMisfit,
                       const QList<UniqueKey>& uniqueKeys) {
    return RowRescue(sourceFile, onRow, structure, onMisfit, uniqueKeys).run();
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
                          const std::function<bool(const SalvagedRow&, RejectReason, const QString&)>& rejected,
                          const std::function<bool(const SalvagedRow&, const QString&)>& misfit) {
    const QList<FieldShape> destFields = readFieldList(destFile);
    const QList<UniqueKey> keys = uniqueKeysOf(destFile);
    RawTableWriter writer;
    bool opened = false, openFailed = false;
    int written = 0, keyViol = 0, problems = 0;
    QList<SalvagedRow> refused;
    QList<QPair<RejectReason, QString>> why;
    SalvageResult r = readRows(
        sourceFile,
        [&](const SalvagedRow& row) {
            if (!opened && !openFailed) {
                opened = writer.open(destFile, row.columns);
                openFailed = !opened;
            }
            RejectReason reason = RejectReason::Problem;
            QString message = writer.error();
            // A recording marked compressed whose stream fails its check is damaged: set aside,
            // never put back as a sound one.
            if (const QString damaged = damagedRecordingWhy(row.columns, row.values); !damaged.isEmpty()) {
                ++problems;
                refused << row;
                why << qMakePair(RejectReason::Problem, damaged);
                return true;
            }
            if (opened && writer.write(row.values, &reason, &message)) {
                ++written;
            } else {
                (reason == RejectReason::KeyViolation ? keyViol : problems)++;
                refused << row;
                why << qMakePair(reason, message);
            }
            return true;
        },
        destFields, misfit, keys);
    if (openFailed && r.error.isEmpty())
        r.error = writer.error();
    if (opened && !writer.commit()) {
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
            if (rejected(refused[i], why[i].first, why[i].second))
                ++r.keptAside;
    return r;
}

bool appendRowsRaw(const QString& from, const QString& into, int expected) {
    if (!QFileInfo(from).isFile() || !QFileInfo(into).isFile())
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(into).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    bool ok = false;
    const auto exec = [&](const QByteArray& sql) { return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK; };
    sqlite3_stmt* st = nullptr;
    const QString target = dataTableOf(db, into);
    const QStringList targetColumns = target.isEmpty() ? QStringList() : tableColumns(db, target);
    QString source;
    QStringList sourceColumns;
    const auto attach = [&] {
        const QByteArray path = QFile::encodeName(from);
        sqlite3_stmt* a = nullptr;
        const bool done = sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS work", -1, &a, nullptr) == SQLITE_OK &&
                          sqlite3_bind_text(a, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                          sqlite3_step(a) == SQLITE_DONE;
        sqlite3_finalize(a);
        return done;
    };
    if (!targetColumns.isEmpty() && readTableColumns(from, source, sourceColumns) && attach()) {
        QStringList names;
        for (const QString& c : targetColumns)
            if (sourceColumns.contains(c, Qt::CaseInsensitive))
                names << quoteIdent(c);
        const QString list = names.join(QLatin1Char(','));
        const QByteArray count = ("SELECT count(*) FROM main." + quoteIdent(target)).toUtf8();
        const QByteArray copy = ("INSERT INTO main." + quoteIdent(target) + "(" + list + ") SELECT " + list +
                                 " FROM work." + quoteIdent(source) + " ORDER BY rowid")
                                    .toUtf8();
        if (!names.isEmpty() && exec("BEGIN IMMEDIATE") &&
            sqlite3_prepare_v2(db, count.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_int64(st, 0) == 0) {
            sqlite3_finalize(st);
            st = nullptr;
            ok = exec(copy) && sqlite3_changes(db) == expected && exec("COMMIT");
            if (!ok)
                exec("ROLLBACK");
        } else {
            exec("ROLLBACK");
        }
        sqlite3_finalize(st);
        exec("DETACH DATABASE work");
    }
    sqlite3_close(db);
    return ok;
}

bool ProblemTable::ensureOpen() {
    if (writer_)
        return true;
    if (failed_ || fields_.isEmpty() || path_.isEmpty())
        return false;
    failed_ = true;
    try {
        if (QFileInfo::exists(path_) && quarantineMove(path_).isEmpty())
            return false;
        dbe::Table t;
        t.setDatabaseName(QFileInfo(path_).absolutePath());
        t.setTableName(QFileInfo(path_).fileName());
        QStringList names;
        for (const FieldShape& f : fields_) {
            const char kind = f.kind == '+' ? 'I' : f.kind;  // a kept row keeps its number as a plain integer
            dbe::FieldDef d(f.name, dbe::typeOfKind(kind), kind == 'A' ? 255 : 0);
            d.Kind = kind;
            t.FieldDefs << d;
            names << f.name;
        }
        t.FieldDefs << dbe::FieldDef(QStringLiteral("PROBLEM_ROWID"), dbe::FieldType::Integer)
                    << dbe::FieldDef(QStringLiteral("PROBLEM_TEXT"), dbe::FieldType::Memo);
        t.CreateTable();
        names << QStringLiteral("PROBLEM_ROWID") << QStringLiteral("PROBLEM_TEXT");
        auto w = std::make_unique<RawTableWriter>();
        if (!w->open(path_, names))
            return false;
        writer_ = std::move(w);
        failed_ = false;
        return true;
    } catch (...) {
        return false;
    }
}

bool ProblemTable::keepRow(const SalvagedRow& row, const QString& why) {
    if (!ensureOpen())
        return false;
    QVariantList values;
    for (const FieldShape& f : fields_) {
        int at = -1;
        for (int i = 0; i < row.columns.size() && at < 0; ++i)
            if (row.columns[i].compare(f.name, Qt::CaseInsensitive) == 0)
                at = i;
        values << (at >= 0 && at < row.values.size() ? row.values[at] : QVariant());
    }
    values << QVariant(qlonglong(row.rowId)) << QVariant(why);
    if (!writer_->write(values))
        return false;
    ++kept_;
    return true;
}

bool ProblemTable::keepMisfit(const SalvagedRow& record, const QString& why) {
    if (!ensureOpen())
        return false;
    QVariantList values;
    for (int i = 0; i < fields_.size(); ++i)
        values << QVariant();
    values << QVariant(qlonglong(record.rowId)) << QVariant(why + QStringLiteral(": ") + describeValues(record.values));
    if (!writer_->write(values))
        return false;
    ++kept_;
    return true;
}

bool ProblemTable::commit() {
    if (!writer_)
        return true;
    const bool ok = writer_->commit();
    writer_.reset();
    return ok;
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

QString rebuiltFileFor(const QString& tableFile) {
    const QFileInfo fi(tableFile);
    return fi.absolutePath() + QLatin1Char('/') + fi.fileName() + QStringLiteral(".rebuilt");
}

} // namespace tableguard
