// Cursors on table files.
//
// An open table keeps its own SQLite connection. It lists the rows of its view (the current
// order, master link, range and filter applied) as they are needed: when it opens, the first
// rows with their values (a screen); further rows by their row id and order key only, in
// chunks that grow, or all at once when a call needs the whole view (Last, a row far down).
// Values are read by row id, a window of rows at a time, and kept for a few thousand rows;
// blob fields are read on their own when asked for. Every post is its own transaction,
// committed at once. Before a positioning call (First, Last, FindKey, Locate, ...) the rows
// are listed again when another connection changed the file (PRAGMA data_version).
#include "Internal.h"

#include <orvo/common/Schema.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace dbe {

using namespace detail;

struct Table::Impl {
    sqlite3* db = nullptr;      // the cursor's own connection
    // While a transaction holds the file, statements run on its connection, on the file's
    // schema there; epoch tells when to look that up again.
    sqlite3* txdb = nullptr;
    QString schema = QStringLiteral("main");
    uint64_t epoch = 0;
    QString path;
    QString lockFile;
    TableMeta meta;
    LockMode openMode = LockShared;
    bool writeLocked = false, readLocked = false;
    bool readOnly = false;
    // order of the view
    std::vector<int> orderCols;
    std::vector<bool> orderCI;
    std::vector<bool> orderDesc;
    // ordered by ifnull(field, '') as the unique index that gives the order is built, so that
    // SQLite walks that index (its text fields hold no empty text: the engine stores it null)
    std::vector<bool> orderBlank;
    bool rowidOrder = true;
    bool simpleView = true;     // no master link, range or filter
    int rowidField = -1;        // the autoincrement field when it is the row id
    // the view as SQL: its condition and values, or no rows at all (a master without rows)
    QString where;
    QVariantList binds;
    bool noRows = false;
    size_t chunk = 0;           // rows the next listing asks for
    // statements
    Stmt dataVersion;
    int64_t seenVersion = -1;
    Stmt insertStmt;
    std::vector<int> insertCols;
    std::map<QString, Stmt> updateStmts;
    Stmt deleteStmt;
    Stmt rowStmt;
    Stmt valuesStmt;            // the values of a window of rows, by row id
    std::map<int, Stmt> listStmts;   // the listings of the view, by their kind (listRows)
    std::map<int, Stmt> blobStmts;

    ~Impl() { close(); }
    void dropStatements()
    {
        dataVersion = Stmt();
        beginStmt = Stmt();
        commitStmt = Stmt();
        insertStmt = Stmt();
        updateStmts.clear();
        deleteStmt = Stmt();
        rowStmt = Stmt();
        valuesStmt = Stmt();
        listStmts.clear();
        blobStmts.clear();
    }
    // Listed by row id: more rows are found after the last one listed, without counting the
    // rows before it again.
    bool keysetOrder() const
    {
        return rowidOrder || orderCols.empty() || (orderCols.size() == 1 && orderCols[0] == rowidField && !orderDesc[0]);
    }
    void close()
    {
        dropStatements();
        closeDb(db);
        txdb = nullptr;
        schema = QStringLiteral("main");
        epoch = 0;
    }
    // The connection statements run on: the transaction's one while a transaction holds the
    // file, else the cursor's own.
    sqlite3* conn()
    {
        if (epoch != transactionEpoch()) {
            epoch = transactionEpoch();
            const TxnConn t = transactionFor(path);
            if (txdb || t.db) {
                // another connection, or the same one gone back to a savepoint: prepare again
                // and re-read the rows at the next positioning
                dropStatements();
                txdb = t.db;
                schema = t.db ? t.schema : QStringLiteral("main");
                seenVersion = -1;
            }
        }
        return txdb ? txdb : db;
    }
    // A read transaction around a listing and the version it is of, so that both take the one
    // lock of the file (nothing when a transaction is open already).
    Stmt beginStmt, commitStmt;
    struct ReadTxn {
        Impl& im;
        bool began = false;
        explicit ReadTxn(Impl& i) : im(i)
        {
            sqlite3* c = im.conn();
            if (!sqlite3_get_autocommit(c)) return;
            if (!im.beginStmt) im.beginStmt = Stmt(c, QStringLiteral("BEGIN"));
            im.beginStmt.reset();
            im.beginStmt.exec();
            began = true;
        }
        ~ReadTxn()
        {
            if (!began) return;
            if (!im.commitStmt) {
                sqlite3_exec(im.conn(), "COMMIT", nullptr, nullptr, nullptr);
                return;
            }
            sqlite3_reset(im.commitStmt.get());
            sqlite3_step(im.commitStmt.get());
            sqlite3_reset(im.commitStmt.get());
        }
    };
    int64_t version()
    {
        sqlite3* c = conn();
        if (!dataVersion) dataVersion = Stmt(c, QStringLiteral("PRAGMA %1.data_version").arg(quoteIdent(schema)));
        dataVersion.reset();
        int64_t v = -1;
        if (dataVersion.step()) v = sqlite3_column_int64(dataVersion.get(), 0);
        dataVersion.reset();
        return v;
    }
    // The rows' table, qualified by the schema of the connection in use.
    QString tableSql()
    {
        conn();
        return quoteIdent(schema) + '.' + quoteIdent(meta.internalName);
    }
    // The autoincrement field of our files is SQLite's INTEGER PRIMARY KEY AUTOINCREMENT, that
    // is the row id itself: a view reads it with the row id instead of as a column.
    void findRowidField()
    {
        rowidField = -1;
        if (meta.autoIncField < 0) return;
        int primaryKey = 0, autoInc = 0;
        const QByteArray table = meta.internalName.toUtf8();
        const QByteArray column = meta.fields[meta.autoIncField].Name.toUtf8();
        const QByteArray schemaName = schema.toUtf8();
        if (sqlite3_table_column_metadata(conn(), schemaName.constData(), table.constData(), column.constData(), nullptr, nullptr, nullptr,
                                          &primaryKey, &autoInc) == SQLITE_OK && primaryKey && autoInc)
            rowidField = meta.autoIncField;
    }
};

// ---------------------------------------------------------------- helpers

namespace {

// A short-lived connection on a closed table's file; the connection of the transaction
// that holds the file, when there is one (its changes then belong to the transaction).
struct FileHandle {
    sqlite3* db = nullptr;
    QString schema = QStringLiteral("main");
    bool owned = true;
    TableMeta meta;
    explicit FileHandle(const QString& path, bool readOnly = false)
    {
        if (const TxnConn t = transactionFor(QFileInfo(path).absoluteFilePath()); t.db) {
            checkTransactionAlive(t.db);
            db = t.db;
            schema = t.schema;
            owned = false;
            meta = readMeta(db, schema);
            return;
        }
        db = openTableFile(path, readOnly);
        try {
            meta = readMeta(db);
        } catch (...) {
            closeDb(db);
            throw;
        }
    }
    ~FileHandle() { if (owned) closeDb(db); }
    QString tableSql() const { return quoteIdent(schema) + '.' + quoteIdent(meta.internalName); }
};

// Order of a listed row against key values (one a field of the order), on its first n fields.
int compareRowKey(const CellStore& keys, const Row& a, const QVariant* key, const std::vector<bool>& ci,
                  const std::vector<bool>& desc, size_t n)
{
    for (size_t k = 0; k < n && k < ci.size(); ++k) {
        int c = compareCell(keys, keys.indexOf(a.keySlot, int(k)), key[k], ci[k]);
        if (desc[k]) c = -c;
        if (c) return c;
    }
    return 0;
}

// Order of two listed rows (their order keys, then their row ids).
int compareRows(const CellStore& keys, const Row& a, const Row& b, const std::vector<bool>& ci, const std::vector<bool>& desc)
{
    for (size_t k = 0; k < ci.size(); ++k) {
        int c = compareCell(keys, keys.indexOf(a.keySlot, int(k)), keys.value(keys.indexOf(b.keySlot, int(k))), ci[k]);
        if (desc[k]) c = -c;
        if (c) return c;
    }
    return a.rowId < b.rowId ? -1 : (a.rowId > b.rowId ? 1 : 0);
}

} // namespace

Table::Table() = default;

Table::Table(const QString& databaseName, const QString& tableName)
    : databaseName_(databaseName), tableName_(tableName) {}

Table::~Table()
{
    if (master_) master_->unregisterDetail(this);
    try {
        Close();
    } catch (...) {
    }
    delete impl_;
}

void Table::setDatabaseName(const QString& name)
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    databaseName_ = name;
}

void Table::setTableName(const QString& name)
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    tableName_ = name;
}

QString Table::fileName() const
{
    if (impl_ && impl_->db) return impl_->path;
    try {
        if (QFileInfo(tableName_).isAbsolute()) return tableFilePath(QFileInfo(tableName_).absolutePath(), QFileInfo(tableName_).fileName());
        return tableFilePath(resolveFolder(databaseName_), tableName_);
    } catch (const EngineError&) {
        return {};
    }
}

static QString existingFile(const Table& t)
{
    const QString p = t.fileName();
    if (p.isEmpty()) resolveFolder(t.DatabaseName());   // raises UnknownDb
    if (!QFileInfo(p).isFile())
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nFile or directory does not exist.\nTable: %1").arg(t.TableName()), ENOENT);
    return p;
}

bool Table::Exists() const
{
    const QString p = fileName();
    return !p.isEmpty() && QFileInfo(p).isFile();
}

// ---------------------------------------------------------------- order, view

static int metaColumn(const TableMeta& m, const QString& name)
{
    for (int i = 0; i < m.fields.size(); ++i)
        if (m.fields[i].Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// A unique index is built on ifnull(field, '') of each field (blanks compare equal): when its
// fields hold texts, the view is ordered by the same expressions so that SQLite walks it.
static bool orderedByBlanks(const TableMeta& m, const IndexDef& ix)
{
    if (!(ix.Options & (ixUnique | ixPrimary))) return false;
    for (const QString& f : ix.fieldList()) {
        const int c = metaColumn(m, f);
        if (c < 0) return false;
        switch (m.fields[c].kind()) {
        case 'A': case 'M': case 'D': case 'T': case '@': break;
        default: return false;
        }
    }
    return true;
}

static void computeOrder(Table& t, Table::Impl& im, const QString& indexName, const QString& indexFields)
{
    im.listStmts.clear();   // listings of another order
    im.orderCols.clear();
    im.orderCI.clear();
    im.orderDesc.clear();
    im.orderBlank.clear();
    im.rowidOrder = false;
    if (!indexFields.trimmed().isEmpty()) {
        for (const QString& f : indexFields.split(';', Qt::SkipEmptyParts)) {
            const int c = metaColumn(im.meta, f);
            if (c < 0) throw DatabaseError((t.Name.isEmpty() ? QString() : t.Name + QStringLiteral(": ")) + QStringLiteral("Field '%1' not found").arg(f.trimmed()));
            // a case-insensitive index on exactly these fields gives its collation
            im.orderCols.push_back(c);
            im.orderCI.push_back(false);
            im.orderDesc.push_back(false);
            im.orderBlank.push_back(false);
        }
        for (const IndexDef& ix : im.meta.indexes) {
            QStringList a = ix.fieldList(), b = indexFields.split(';', Qt::SkipEmptyParts);
            for (auto& s : b) s = s.trimmed();
            if (a.size() == b.size() && a.join(';').compare(b.join(';'), Qt::CaseInsensitive) == 0) {
                const bool blanks = orderedByBlanks(im.meta, ix);
                for (size_t k = 0; k < im.orderCI.size(); ++k) {
                    im.orderCI[k] = ix.Options & ixCaseInsensitive;
                    im.orderDesc[k] = ix.Options & ixDescending;
                    im.orderBlank[k] = blanks;
                }
                break;
            }
        }
        return;
    }
    const IndexDef* found = nullptr;
    if (indexName.trimmed().isEmpty()) {
        for (const IndexDef& ix : im.meta.indexes)
            if (ix.Options & ixPrimary) { found = &ix; break; }
        if (!found) { im.rowidOrder = true; return; }
    } else {
        for (const IndexDef& ix : im.meta.indexes)
            if (!(ix.Options & ixPrimary) && ix.Name.compare(indexName.trimmed(), Qt::CaseInsensitive) == 0) { found = &ix; break; }
        if (!found)
            throwEngine(Err::NoSuchIndex, QStringLiteral("Index does not exist.\nIndex: %1\nTable: %2").arg(indexName, t.TableName()));
    }
    const bool blanks = orderedByBlanks(im.meta, *found);
    for (const QString& f : found->fieldList()) {
        const int c = metaColumn(im.meta, f);
        if (c < 0) throwEngine(Err::IndexCorrupt, QStringLiteral("Index is out of date.\nIndex: %1").arg(found->Name));
        im.orderCols.push_back(c);
        im.orderCI.push_back(found->Options & ixCaseInsensitive);
        im.orderDesc.push_back(found->Options & ixDescending);
        im.orderBlank.push_back(blanks);
    }
}

QStringList Table::IndexFieldList() const
{
    QStringList out;
    if (impl_ && impl_->db) {
        for (int c : impl_->orderCols) out << impl_->meta.fields[c].Name;
        return out;
    }
    if (!indexFieldNames_.isEmpty()) {
        for (const QString& f : indexFieldNames_.split(';', Qt::SkipEmptyParts)) out << f.trimmed();
        return out;
    }
    for (const IndexDef& ix : IndexDefs) {
        if (indexName_.isEmpty() ? bool(ix.Options & ixPrimary) : ix.Name.compare(indexName_, Qt::CaseInsensitive) == 0)
            return ix.fieldList();
    }
    return out;
}

// The value of order field k as the order compares it (the row id for the row id's field).
static QString orderValue(const Table::Impl& im, size_t k)
{
    const int c = im.orderCols[k];
    if (c == im.rowidField) return QStringLiteral("rowid");
    const QString f = quoteIdent(im.meta.fields[c].Name);
    return im.orderBlank[k] ? QStringLiteral("ifnull(%1, '')").arg(f) : f;
}

static QString orderTerm(const Table::Impl& im, size_t k)
{
    QString s = orderValue(im, k);
    if (im.orderCI[k]) s += QStringLiteral(" COLLATE NOCASE");
    return s;
}

static QString orderBy(const Table::Impl& im)
{
    QStringList order;
    for (size_t k = 0; k < im.orderCols.size(); ++k)
        order << orderTerm(im, k) + (im.orderDesc[k] ? QStringLiteral(" DESC") : QString());
    order << QStringLiteral("rowid");
    return QStringLiteral(" ORDER BY ") + order.join(',');
}

// The key values of the order for a key given field by field (a blank for a null where the
// order reads ifnull(field, '')).
static std::vector<QVariant> orderKey(const Table::Impl& im, const QVariantList& fieldValues, size_t n)
{
    std::vector<QVariant> key(n);
    for (size_t k = 0; k < n; ++k) {
        const FieldDef& fd = im.meta.fields[im.orderCols[k]];
        QVariant v = convertForKind(fieldValues[int(k)], fd.kind(), 0, fd.Name);
        if (im.orderBlank[k] && !v.isValid()) v = QString(QLatin1String(""));
        key[k] = v;
    }
    return key;
}

// What the view's listings share: its condition (master link, range, filter) and values.
static void prepareView(Table& t, Table::Impl& im, DataSetPrivate& d, const QVariantList& masterVals, bool masterEmpty,
                        const QStringList& detailFields, bool rangeOn, const QVariantList& rs, const QVariantList& re)
{
    QStringList where;
    QVariantList binds;
    bool empty = false;
    // master link
    if (!detailFields.isEmpty()) {
        if (masterEmpty) empty = true;
        for (int i = 0; i < detailFields.size() && !empty; ++i) {
            const int c = metaColumn(im.meta, detailFields[i]);
            if (c < 0) throw DatabaseError(t.Name + QStringLiteral(": Field '%1' not found").arg(detailFields[i]));
            const QVariant v = i < masterVals.size() ? masterVals[i] : QVariant();
            if (!v.isValid() || v.isNull()) { empty = true; break; }
            where << quoteIdent(im.meta.fields[c].Name) + QStringLiteral(" = ?");
            binds << v;
        }
    }
    // range on the fields of the order
    if (rangeOn && !im.orderCols.empty()) {
        auto tuple = [&](const QVariantList& vals, const char* op) {
            const size_t n = std::min(size_t(vals.size()), im.orderCols.size());
            if (n == 0) return;
            QStringList l, r;
            const std::vector<QVariant> key = orderKey(im, vals, n);
            for (size_t k = 0; k < n; ++k) {
                l << orderTerm(im, k);
                r << QStringLiteral("?");
                binds << key[k];
            }
            where << QStringLiteral("(%1) %2 (%3)").arg(l.join(','), QLatin1String(op), r.join(','));
        };
        // partial keys: compare only the given fields (a shorter tuple)
        tuple(rs, ">=");
        tuple(re, "<=");
    }
    if (d.filtered && !d.filter.trimmed().isEmpty()) {
        const CompiledFilter f = compileFilter(d.filter, im.meta.fields);
        where << '(' + f.sql + ')';
        binds << f.binds;
    }
    im.simpleView = where.isEmpty() && !empty;
    const QString condition = where.join(QStringLiteral(" AND "));
    if (condition != im.where) im.listStmts.clear();   // prepared for another condition
    im.where = condition;
    im.binds = binds;
    im.noRows = empty;
}

// First rows listed: about a screen, with their values; a window where a search lands.
constexpr size_t kFirstRows = 32, kSeekRows = 8;
// Rows a listing after the first asks for: doubling up to the largest.
constexpr size_t kListRows = 512, kMaxListRows = 65536;
// Values read at once, and the rows whose values are kept.
constexpr size_t kWindow = 64, kKeptValues = 4096;

// Where a listing takes its rows: after the rows listed (from the view's first row when none
// are), and, in a view listed in windows (row-id order): from a row on (the rows listed are
// replaced), before the first row listed (put in front), or the view's last rows (replacing).
enum class ListFrom { After, Row, Before, End };

// Lists `limit` rows of the view (0: every one left), with their values when withValues.
static void listRows(Table::Impl& im, DataSetPrivate& d, size_t limit, bool withValues, ListFrom from = ListFrom::After,
                     int64_t fromRowId = 0)
{
    if (im.noRows) {
        d.complete = true;
        return;
    }
    const bool replacing = from == ListFrom::Row || from == ListFrom::End;
    // a listing from scratch and the version of the file it reads, in one read transaction
    std::optional<Table::Impl::ReadTxn> txn;
    if (d.rows.empty() || replacing) {
        txn.emplace(im);
        if (txn->began && !im.commitStmt) im.commitStmt = Stmt(im.conn(), QStringLiteral("COMMIT"));
        im.seenVersion = im.version();
    }
    // what each cell reads: a column of the statement (from 1), 0 for the row id, -1 for
    // nothing (blobs are read on demand)
    const size_t nk = im.orderCols.size();
    std::vector<int> keySource(nk);
    std::vector<char> keyKinds(nk);
    int selected = 0;
    for (size_t k = 0; k < nk; ++k) {
        keyKinds[k] = im.meta.fields[im.orderCols[k]].kind();
        if (im.orderCols[k] == im.rowidField) continue;
        keySource[k] = ++selected;
    }
    const int n = int(im.meta.fields.size());
    std::vector<int> source(static_cast<size_t>(n), -1);
    std::vector<char> kinds(static_cast<size_t>(n));
    for (int i = 0; i < n && withValues; ++i) {
        kinds[size_t(i)] = im.meta.fields[i].kind();
        if (kinds[size_t(i)] == 'B') continue;
        if (i == im.rowidField) { source[size_t(i)] = 0; continue; }
        source[size_t(i)] = ++selected;
    }
    // the statement of this kind of listing, prepared once for the view
    const bool afterRow = from == ListFrom::After && !d.rows.empty() && im.keysetOrder();
    const int kind = int(from) * 4 + (withValues ? 2 : 0) + (afterRow ? 1 : 0);
    auto it = im.listStmts.find(kind);
    if (it == im.listStmts.end()) {
        QString cols;
        for (size_t k = 0; k < nk; ++k)
            if (keySource[k] > 0) cols += ',' + orderValue(im, k);
        for (int i = 0; i < n; ++i)
            if (source[size_t(i)] > 0) cols += ',' + quoteIdent(im.meta.fields[i].Name);
        QStringList where;
        if (!im.where.isEmpty()) where << '(' + im.where + ')';
        if (afterRow) where << QStringLiteral("rowid > ?");
        if (from == ListFrom::Row) where << QStringLiteral("rowid >= ?");
        if (from == ListFrom::Before) where << QStringLiteral("rowid < ?");
        const bool backwards = from == ListFrom::Before || from == ListFrom::End;
        const QString sql = QStringLiteral("SELECT rowid%1 FROM %2%3%4 LIMIT ? OFFSET ?")
                                .arg(cols, im.tableSql(), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                                     backwards ? QStringLiteral(" ORDER BY rowid DESC") : orderBy(im));
        it = im.listStmts.emplace(kind, Stmt(im.conn(), sql)).first;
    }
    Stmt& st = it->second;
    st.reset();
    int b = 1;
    for (const QVariant& v : im.binds) st.bind(b++, v);
    if (afterRow) st.bindInt(b++, d.rows.back().rowId);
    if (from == ListFrom::Row) st.bindInt(b++, fromRowId);
    if (from == ListFrom::Before) st.bindInt(b++, d.rows.front().rowId);
    st.bindInt(b++, limit > 0 ? int64_t(limit) : int64_t(-1));
    st.bindInt(b, from == ListFrom::After && !afterRow ? int64_t(d.rows.size()) : 0);
    struct Done {
        Stmt& st;
        ~Done() { st.reset(); }
    } done{st};
    sqlite3_stmt* raw = st.get();
    // rows after those listed go straight to their place; others are put in place after
    std::vector<Row> others;
    std::vector<Row>& got = from == ListFrom::After ? d.rows : others;
    const size_t before = got.size();
    if (limit > 0 && got.capacity() < before + limit) got.reserve(std::max(before + limit, got.capacity() * 2));
    while (st.step()) {
        Row r;
        r.rowId = sqlite3_column_int64(raw, 0);
        r.keySlot = d.keys.newSlot();
        d.keys.appendRow(raw, keySource.data(), keyKinds.data(), r.rowId);
        if (withValues) {
            r.slot = d.cells.newSlot();
            d.cells.appendRow(raw, source.data(), kinds.data(), r.rowId);
        }
        got.push_back(r);
    }
    const bool all = limit == 0 || got.size() - before < limit;
    switch (from) {
    case ListFrom::After:
        if (all) d.complete = true;
        break;
    case ListFrom::Row:
        d.rows = std::move(got);
        d.complete = all;
        ++d.generation;
        break;
    case ListFrom::Before:
        std::reverse(got.begin(), got.end());
        d.rows.insert(d.rows.begin(), got.begin(), got.end());
        if (d.cur >= 0) d.cur += int(got.size());
        if (d.base >= 0) d.base = std::max<int64_t>(0, d.base - int64_t(got.size()));
        if (all) {
            d.atStart = true;
            d.base = 0;
        }
        break;
    case ListFrom::End:
        std::reverse(got.begin(), got.end());
        d.rows = std::move(got);
        d.complete = true;
        d.atStart = all;
        d.base = all ? 0 : -1;
        ++d.generation;
        break;
    }
}

static QStringList linkFields(const Table& t, const Table::Impl& im, int count)
{
    QStringList out;
    if (!t.DetailFields.trimmed().isEmpty()) {
        for (const QString& f : t.DetailFields.split(';', Qt::SkipEmptyParts)) out << f.trimmed();
        return out;
    }
    for (int k = 0; k < count && k < int(im.orderCols.size()); ++k) out << im.meta.fields[im.orderCols[size_t(k)]].Name;
    return out;
}

// Lists the view again from its first rows (with their values).
void Table::doReload()
{
    QVariantList mv;
    bool masterEmpty = false;
    QStringList detail;
    if (master_ && !masterFields_.trimmed().isEmpty()) {
        const QStringList mf = masterFields_.split(';', Qt::SkipEmptyParts);
        detail = linkFields(*this, *impl_, int(mf.size()));
        if (detail.isEmpty()) throw DatabaseError(Name + QStringLiteral(": no index for the master link"));
        if (!master_->Active() || master_->IsEmpty() || master_->State() == DataSetState::Insert) {
            masterEmpty = true;
        } else {
            for (const QString& f : mf) mv << master_->FieldByName(f.trimmed())->Value();
        }
    }
    Impl& im = *impl_;
    prepareView(*this, im, *d, mv, masterEmpty, detail, rangeActive_, rangeStart_, rangeEnd_);
    d->resetStore(size_t(im.meta.fields.size()), kFirstRows);
    d->keys.reset(im.orderCols.size(), kFirstRows);
    d->complete = false;
    d->windowed = im.keysetOrder();
    d->atStart = true;
    d->base = 0;
    d->knownCount = -1;
    ++d->generation;
    im.chunk = kListRows;
    listRows(im, *d, kFirstRows, true);
}

// Lists the view again when another connection changed the file; keeps the current row, or
// the row at its place when it is gone.
static void relist(Table& t, DataSetPrivate& d)
{
    const int64_t rowId = (d.cur >= 0 && d.cur < int(d.rows.size())) ? d.rows[size_t(d.cur)].rowId : -1;
    const int64_t oldPlace = d.cur >= 0 && (d.atStart || d.base >= 0) ? d.firstPlace() + d.cur : 0;
    t.doReloadPublic();
    d.invalidateBlobCache();
    int pos = rowId >= 0 ? d.findRow(rowId) : -1;
    if (pos < 0 && !d.rows.empty()) {
        if (!d.atStart) t.doReloadPublic();
        d.extendTo(size_t(oldPlace) + 1);
        pos = std::min(int(oldPlace), int(d.rows.size()) - 1);
    }
    d.cur = pos;
    d.eof = d.rows.empty();
    d.bof = d.rows.empty();
}

static void freshen(Table& t, Table::Impl& im, DataSetPrivate& d)
{
    if (!im.db) return;
    if (im.version() == im.seenVersion) return;
    relist(t, d);
}

// The values read before are forgotten (read again when needed).
static void forgetValues(DataSetPrivate& d)
{
    d.cells.reset(d.cells.columns(), kKeptValues);
    for (Row& r : d.rows) r.slot = Row::kNoSlot;
}

void Table::doExtend(size_t wanted)
{
    Impl& im = *impl_;
    if (!im.db) {
        d->complete = true;
        return;
    }
    // more rows only of the file as it was listed: a changed file is listed again
    if (!d->rows.empty() && im.version() != im.seenVersion) {
        relist(*this, *d);
        return;
    }
    size_t limit = 0;
    if (wanted != SIZE_MAX) {
        limit = std::max(wanted > d->rows.size() ? wanted - d->rows.size() : size_t(1), im.chunk);
        im.chunk = std::min(im.chunk * 2, kMaxListRows);
    }
    // in row-id order the next rows come at no cost of their place: a walk reads their values
    // with them, a few thousand at a time
    if (im.keysetOrder() && limit > 0) {
        limit = std::min(limit, kKeptValues / 2);
        if (d->cells.slotCount() + limit > kKeptValues) forgetValues(*d);
        listRows(im, *d, limit, true);
        return;
    }
    listRows(im, *d, limit, false);
}

bool Table::doSeek(int64_t fromRowId, bool exact)
{
    Impl& im = *impl_;
    if (!im.db || !d->windowed || im.noRows) return false;
    if (exact && !doHolds(fromRowId)) return false;
    DataSetPrivate& dd = *d;
    const int64_t rowId = (dd.cur >= 0 && dd.cur < int(dd.rows.size())) ? dd.rows[size_t(dd.cur)].rowId : -1;
    dd.resetStore(dd.cells.columns(), kSeekRows);
    dd.keys.reset(dd.keys.columns(), kSeekRows);
    im.chunk = kListRows;
    if (fromRowId < 0) {
        listRows(im, dd, kSeekRows, true, ListFrom::End);
    } else {
        // rows before the window are listed (and counted) only when a call needs them
        listRows(im, dd, kSeekRows, true, ListFrom::Row, fromRowId);
        if (dd.rows.empty()) return false;
        dd.atStart = false;
        dd.base = -1;
    }
    // the current row, when the window holds it
    dd.cur = -1;
    for (size_t i = 0; i < dd.rows.size() && rowId >= 0; ++i)
        if (dd.rows[i].rowId == rowId) dd.cur = int(i);
    return !dd.rows.empty();
}

void Table::doExtendBack(size_t wanted)
{
    Impl& im = *impl_;
    if (!im.db || d->rows.empty()) {
        d->atStart = true;
        d->base = 0;
        return;
    }
    if (im.version() != im.seenVersion) {
        relist(*this, *d);
        return;
    }
    listRows(im, *d, std::max(wanted, im.chunk), false, ListFrom::Before);
    im.chunk = std::min(im.chunk * 2, kMaxListRows);
}

int64_t Table::doCountBefore(int64_t rowId) const
{
    const Impl& im = *impl_;
    if (!im.db || im.noRows) return 0;
    QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE rowid < ?").arg(impl_->tableSql());
    if (!im.where.isEmpty()) sql += QStringLiteral(" AND (") + im.where + ')';
    Stmt st(impl_->conn(), sql);
    st.bindInt(1, rowId);
    for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 2, im.binds[i]);
    return st.step() ? sqlite3_column_int64(st.get(), 0) : 0;
}

bool Table::doHolds(int64_t rowId) const
{
    const Impl& im = *impl_;
    if (!im.db || im.noRows) return false;
    QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?").arg(impl_->tableSql());
    if (!im.where.isEmpty()) sql += QStringLiteral(" AND (") + im.where + ')';
    Stmt st(impl_->conn(), sql);
    st.bindInt(1, rowId);
    for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 2, im.binds[i]);
    return st.step();
}

void Table::doLoadValues(size_t row)
{
    Impl& im = *impl_;
    if (!im.db) return;
    DataSetPrivate& dd = *d;
    if (dd.cells.slotCount() + kWindow > kKeptValues) forgetValues(dd);
    // the rows without values from this one on, and a few before it (moving back)
    size_t idx[kWindow];
    size_t n = 0;
    for (size_t j = row; j < dd.rows.size() && n < kWindow; ++j)
        if (dd.rows[j].slot == Row::kNoSlot) idx[n++] = j;
    for (size_t j = row; j-- > 0 && n < kWindow && row - j <= kWindow / 4;)
        if (dd.rows[j].slot == Row::kNoSlot) idx[n++] = j;
    const int nf = int(im.meta.fields.size());
    std::vector<int> source(static_cast<size_t>(nf), -1);
    std::vector<char> kinds(static_cast<size_t>(nf));
    QString cols;
    int selected = 0;
    for (int i = 0; i < nf; ++i) {
        kinds[size_t(i)] = im.meta.fields[i].kind();
        if (kinds[size_t(i)] == 'B') continue;
        if (i == im.rowidField) { source[size_t(i)] = 0; continue; }
        source[size_t(i)] = ++selected;
        cols += ',' + quoteIdent(im.meta.fields[i].Name);
    }
    sqlite3* const db = im.conn();
    if (!im.valuesStmt) {
        QStringList marks;
        for (size_t k = 0; k < kWindow; ++k) marks << QStringLiteral("?");
        im.valuesStmt = Stmt(db, QStringLiteral("SELECT rowid%1 FROM %2 WHERE rowid IN (%3)").arg(cols, im.tableSql(), marks.join(',')));
    }
    Stmt& st = im.valuesStmt;
    st.reset();
    for (size_t k = 0; k < kWindow; ++k) {
        if (k < n) st.bindInt(int(k) + 1, dd.rows[idx[k]].rowId);
        else st.bind(int(k) + 1, QVariant());
    }
    sqlite3_stmt* raw = st.get();
    while (st.step()) {
        const int64_t id = sqlite3_column_int64(raw, 0);
        for (size_t k = 0; k < n; ++k) {
            Row& r = dd.rows[idx[k]];
            if (r.rowId != id || r.slot != Row::kNoSlot) continue;
            r.slot = dd.cells.newSlot();
            dd.cells.appendRow(raw, source.data(), kinds.data(), id);
            break;
        }
    }
    st.reset();
    // a row another program deleted since it was listed reads as nulls (its row id kept)
    for (size_t k = 0; k < n; ++k) {
        Row& r = dd.rows[idx[k]];
        if (r.slot != Row::kNoSlot) continue;
        std::vector<QVariant> nulls(static_cast<size_t>(nf));
        if (im.rowidField >= 0) nulls[size_t(im.rowidField)] = QVariant(qlonglong(r.rowId));
        r.slot = dd.storeRow(r.rowId, nulls.data()).slot;
    }
}

int64_t Table::doCount() const
{
    const Impl& im = *impl_;
    if (!im.db) return 0;
    if (im.noRows) return 0;
    Stmt st(impl_->conn(), QStringLiteral("SELECT count(*) FROM %1%2")
                               .arg(impl_->tableSql(), im.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + im.where));
    for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 1, im.binds[i]);
    return st.step() ? sqlite3_column_int64(st.get(), 0) : 0;
}

namespace {

// The search of a Locate inside SQLite: each value is read as the view reads it and compared
// as a Locate compares it.
struct LocateCall {
    const LocateSpec* spec;
    CellStore scratch;
};

void locateFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* call = static_cast<LocateCall*>(sqlite3_user_data(ctx));
    const LocateSpec& spec = *call->spec;
    bool match = true;
    for (int k = 0; k < argc && match; ++k) {
        call->scratch.reset(1, 1);
        call->scratch.newSlot();
        call->scratch.appendSqlite(argv[k], spec.kinds[size_t(k)]);
        match = spec.matches(call->scratch, 0, size_t(k));
    }
    sqlite3_result_int(ctx, match ? 1 : 0);
}

} // namespace

int64_t Table::doLocate(const LocateSpec& spec)
{
    Impl& im = *impl_;
    if (!im.db || im.noRows) return -1;
    sqlite3* const db = im.conn();
    LocateCall call{&spec, {}};
    const int argc = int(spec.cols.size());
    if (sqlite3_create_function_v2(db, "dbe_locate", argc, SQLITE_UTF8, &call, locateFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqlite(db, sqlite3_errcode(db), QString());
    struct Drop {
        sqlite3* db;
        int argc;
        ~Drop() { sqlite3_create_function_v2(db, "dbe_locate", argc, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
    } drop{db, argc};
    QStringList args;
    for (const int c : spec.cols) args << (c == im.rowidField ? QStringLiteral("rowid") : quoteIdent(im.meta.fields[c].Name));
    QString sql = QStringLiteral("SELECT rowid FROM %1 WHERE ").arg(im.tableSql());
    if (!im.where.isEmpty()) sql += '(' + im.where + QStringLiteral(") AND ");
    sql += QStringLiteral("dbe_locate(%1)").arg(args.join(',')) + orderBy(im) + QStringLiteral(" LIMIT 1");
    int64_t found = -1;
    {
        Stmt st(db, sql);
        for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 1, im.binds[i]);
        if (st.step()) found = sqlite3_column_int64(st.get(), 0);
    }
    return found;
}

// ---------------------------------------------------------------- open, close

void Table::doOpen()
{
    const QString path = existingFile(*this);
    if (!impl_) impl_ = new Impl;
    Impl& im = *impl_;
    im.path = QFileInfo(path).absoluteFilePath();
    im.readOnly = ReadOnly;
    im.openMode = Exclusive ? LockExclusive : LockShared;
    im.lockFile = Locks::lockFileFor(im.path);
    Locks::acquire(im.path, im.openMode);
    try {
        im.db = openTableFile(im.path, ReadOnly);
        // the structure as the transaction holding the file sees it, when one does
        sqlite3* const db = im.conn();
        // the structure and the first rows read under one lock of the file
        struct ReadTogether {
            sqlite3* db;
            ReadTogether(sqlite3* c) : db(c) { execSql(db, QStringLiteral("BEGIN")); }
            ~ReadTogether() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
        };
        std::optional<ReadTogether> together;
        if (!im.txdb) together.emplace(db);
        im.meta = readMeta(db, im.schema);
        im.findRowidField();
        d->storedDefs = im.meta.fields;
        computeOrder(*this, im, indexName_, indexFieldNames_);
        if (master_) master_->registerDetail(this);
        doReload();
    } catch (...) {
        im.close();
        Locks::release(im.path, im.openMode);
        throw;
    }
}

void Table::doClose()
{
    if (!impl_) return;
    Impl& im = *impl_;
    const bool wasOpen = im.db != nullptr;
    im.close();
    if (wasOpen) {
        if (im.writeLocked) { try { Locks::release(im.path, LockWrite); } catch (...) {} im.writeLocked = false; }
        if (im.readLocked) { try { Locks::release(im.path, LockRead); } catch (...) {} im.readLocked = false; }
        try { Locks::release(im.path, im.openMode); } catch (...) {}
    }
}

bool Table::doCanModify() const { return impl_ && impl_->db && !impl_->readOnly; }

QByteArray Table::doLoadBlob(int column, int64_t rowId)
{
    Impl& im = *impl_;
    if (!im.db || rowId < 0) return {};
    im.conn();
    auto it = im.blobStmts.find(column);
    if (it == im.blobStmts.end())
        it = im.blobStmts.emplace(column, Stmt(im.conn(), QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                                                           .arg(quoteIdent(im.meta.fields[column].Name), im.tableSql()))).first;
    Stmt& st = it->second;
    st.reset();
    st.bindInt(1, rowId);
    QByteArray out;
    if (st.step() && sqlite3_column_type(st.get(), 0) != SQLITE_NULL) {
        const void* p = sqlite3_column_blob(st.get(), 0);
        const int n = sqlite3_column_bytes(st.get(), 0);
        out = n > 0 ? QByteArray(static_cast<const char*>(p), n) : QByteArray("");
    }
    st.reset();
    return out;
}

// ---------------------------------------------------------------- post, delete

// Puts a row just posted in its place in the view and stands on it.
static void placeRow(Table& t, Table::Impl& im, DataSetPrivate& d, int64_t id, const QVariant* values)
{
    if (!im.simpleView) {
        // whether and where a filtered or linked view holds it: listed again
        t.doReloadPublic();
        int pos = d.findRow(id);
        if (pos < 0 && !d.rows.empty()) {
            d.extendTo(size_t(std::max(d.cur, 0)) + 1);
            pos = std::min(std::max(d.cur, 0), int(d.rows.size()) - 1);
        }
        d.cur = pos;
        return;
    }
    // the row's order key, as a listing reads it
    const size_t nk = im.orderCols.size();
    Row row;
    row.rowId = id;
    row.keySlot = d.keys.newSlot();
    for (size_t k = 0; k < nk; ++k) {
        QVariant v = values[im.orderCols[k]];
        if (im.orderBlank[k] && !v.isValid()) v = QString(QLatin1String(""));
        d.keys.appendValue(v);
    }
    auto less = [&](const Row& a, const Row& b) { return compareRows(d.keys, a, b, im.orderCI, im.orderDesc) < 0; };
    // a row after every listed one while more are to list (or, in a window, before the first
    // listed one): it is found where a listing reaches it
    if ((!d.complete && (d.rows.empty() || less(d.rows.back(), row))) ||
        (!d.atStart && !d.rows.empty() && less(row, d.rows.front()))) {
        d.cur = d.findRow(id);
        return;
    }
    row.slot = d.storeRow(id, values).slot;
    auto it = d.rows.end();
    if (!d.rows.empty() && less(d.rows.back(), row)) it = d.rows.end();   // appended in order: the usual case
    else it = std::lower_bound(d.rows.begin(), d.rows.end(), row, less);
    it = d.rows.insert(it, row);
    d.cur = int(it - d.rows.begin());
}

void Table::doPost(bool inserting)
{
    Impl& im = *impl_;
    Locks::checkCanWriteLockFile(im.lockFile, im.path);
    sqlite3* const db = im.conn();
    checkTransactionAlive(im.txdb);
    const int n = int(im.meta.fields.size());
    std::vector<QVariant>& e = d->editVals;
    if (inserting) {
        if (!im.insertStmt) {
            QStringList cols, qs;
            im.insertCols.clear();
            for (int i = 0; i < n; ++i) {
                if (im.meta.fields[i].kind() == '+') continue;
                im.insertCols.push_back(i);
                cols << quoteIdent(im.meta.fields[i].Name);
                qs << QStringLiteral("?");
            }
            im.insertStmt = cols.isEmpty()
                ? Stmt(db, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(im.tableSql()))
                : Stmt(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(im.tableSql(), cols.join(','), qs.join(',')));
        }
        Stmt& st = im.insertStmt;
        st.reset();
        for (size_t k = 0; k < im.insertCols.size(); ++k) {
            const int c = im.insertCols[k];
            bindValue(st, int(k) + 1, e[size_t(c)], im.meta.fields[c].kind());
        }
        st.exec();
        st.reset();
        const int64_t id = sqlite3_last_insert_rowid(db);
        lastInsertId_ = id;
        std::vector<QVariant> row = e;
        for (int i = 0; i < n; ++i) {
            if (im.meta.fields[i].kind() == '+') row[size_t(i)] = QVariant(qlonglong(id));
            if (im.meta.fields[i].kind() == 'B') row[size_t(i)] = QVariant();
        }
        placeRow(*this, im, *d, id, row.data());
    } else {
        QString key;
        std::vector<int> cols;
        for (int i = 0; i < n; ++i)
            if (d->dirty[size_t(i)] && im.meta.fields[i].kind() != '+') { cols.push_back(i); key += QString::number(i) + ','; }
        if (!cols.empty()) {
            auto it = im.updateStmts.find(key);
            if (it == im.updateStmts.end()) {
                QStringList sets;
                for (int c : cols) sets << quoteIdent(im.meta.fields[c].Name) + QStringLiteral(" = ?");
                it = im.updateStmts.emplace(key, Stmt(db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(im.tableSql(), sets.join(',')))).first;
            }
            Stmt& st = it->second;
            st.reset();
            int k = 1;
            for (int c : cols) bindValue(st, k++, e[size_t(c)], im.meta.fields[c].kind());
            st.bindInt(k, d->editRowId);
            st.exec();
            st.reset();
            if (sqlite3_changes(db) == 0)
                throwEngine(Err::RecNotFound, QStringLiteral("Record/key deleted."));
        }
        // the row in its (new) place
        int pos = -1;
        for (size_t i = 0; i < d->rows.size(); ++i)
            if (d->rows[i].rowId == d->editRowId) { pos = int(i); break; }
        std::vector<QVariant> row = e;
        for (int i = 0; i < n; ++i)
            if (im.meta.fields[i].kind() == 'B') row[size_t(i)] = QVariant();
        if (pos >= 0) d->rows.erase(d->rows.begin() + pos);
        placeRow(*this, im, *d, d->editRowId, row.data());
    }
}

void Table::doDelete()
{
    Impl& im = *impl_;
    Locks::checkCanWriteLockFile(im.lockFile, im.path);
    const int64_t id = d->rows[size_t(d->cur)].rowId;
    sqlite3* const db = im.conn();
    checkTransactionAlive(im.txdb);
    if (!im.deleteStmt) im.deleteStmt = Stmt(db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(im.tableSql()));
    im.deleteStmt.reset();
    im.deleteStmt.bindInt(1, id);
    im.deleteStmt.exec();
    im.deleteStmt.reset();
    d->rows.erase(d->rows.begin() + d->cur);
}

void Table::doReloadPublic() { doReload(); }
bool Table::doSeekPublic(int64_t fromRowId, bool exact) { return doSeek(fromRowId, exact); }

void Table::doFreshen()
{
    if (impl_) freshen(*this, *impl_, *d);
}

// ---------------------------------------------------------------- order setters

static void reorder(Table& t, Table::Impl* im, DataSetPrivate& d, const QString& indexName, const QString& fields)
{
    if (!im || !im->db) return;
    t.CheckBrowseMode();
    const int64_t rowId = (d.cur >= 0 && d.cur < int(d.rows.size())) ? d.rows[size_t(d.cur)].rowId : -1;
    computeOrder(t, *im, indexName, fields);
    t.doReloadPublic();
    int pos = rowId >= 0 ? d.findRow(rowId) : -1;
    if (pos < 0 && !d.rows.empty()) pos = 0;
    d.cur = pos;
    d.bof = pos <= 0;
    d.eof = d.rows.empty();
    d.invalidateBlobCache();
    d.notify(DataEvent::DataSetChanged);
    d.afterScroll();
}

void Table::setIndexName(const QString& name)
{
    changeOrder(name, QString());
}

void Table::setIndexFieldNames(const QString& fields)
{
    changeOrder(QString(), fields);
}

// Switches to the order of an index name or a field list (one of them empty); a refused
// order leaves the previous one in force.
void Table::changeOrder(const QString& name, const QString& fields)
{
    const QString oldName = indexName_, oldFields = indexFieldNames_;
    indexName_ = name;
    indexFieldNames_ = fields;
    try {
        reorder(*this, impl_, *d, indexName_, indexFieldNames_);
    } catch (...) {
        indexName_ = oldName;
        indexFieldNames_ = oldFields;
        if (impl_ && impl_->db) computeOrder(*this, *impl_, indexName_, indexFieldNames_);
        throw;
    }
}

void Table::setMasterSource(DataSet* master)
{
    if (master_ == master) return;
    if (master_) master_->unregisterDetail(this);
    master_ = master;
    if (master_ && Active()) master_->registerDetail(this);
    masterChanged();
}

void Table::setMasterFields(const QString& fields)
{
    masterFields_ = fields;
    masterChanged();
}

void Table::masterChanged()
{
    if (!Active() || !impl_ || !impl_->db) return;
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) Cancel();
    reloadAtFirst();
}

// ---------------------------------------------------------------- keys and ranges

// The first listed row whose key is not below the key (the first n fields of the order), listing
// further while the last listed row is below it.
// In a view listed in windows, a key outside the rows listed: a window from it will be listed
// (and, with it, the rows as the file holds them).
static bool outsideWindow(const Table::Impl& im, const DataSetPrivate& d, const std::vector<QVariant>& key, size_t n)
{
    if (!d.windowed || n == 0 || !key[0].canConvert<qlonglong>()) return false;
    auto below = [&](const Row& a) { return compareRowKey(d.keys, a, key.data(), im.orderCI, im.orderDesc, n) < 0; };
    const bool after = !d.complete && (d.rows.empty() || below(d.rows.back()));
    const bool before = !d.atStart && !d.rows.empty() && compareRowKey(d.keys, d.rows.front(), key.data(), im.orderCI, im.orderDesc, n) > 0;
    return after || before;
}

static int lowerBound(Table& t, const Table::Impl& im, DataSetPrivate& d, const std::vector<QVariant>& key, size_t n)
{
    auto below = [&](const Row& a) { return compareRowKey(d.keys, a, key.data(), im.orderCI, im.orderDesc, n) < 0; };
    // a key outside the window: a window from it (the view's last rows when none is left)
    if (outsideWindow(im, d, key, n) && !t.doSeekPublic(key[0].toLongLong(), false)) t.doSeekPublic(-1, false);
    while (!d.complete && (d.rows.empty() || below(d.rows.back()))) d.extendTo(d.rows.size() + 1);
    auto it = std::lower_bound(d.rows.begin(), d.rows.end(), key, [&](const Row& a, const std::vector<QVariant>&) { return below(a); });
    return int(it - d.rows.begin());
}

bool Table::FindKey(const QVariantList& keyValues)
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    Impl& im = *impl_;
    if (im.rowidOrder || im.orderCols.empty())
        throwEngine(Err::NotIndexed, QStringLiteral("Table is not indexed.\nTable: %1").arg(tableName_));
    const size_t n = std::min(size_t(keyValues.size()), im.orderCols.size());
    std::vector<QVariant> key;
    try {
        key = orderKey(im, keyValues, n);
    } catch (const DatabaseError&) {
        return false;
    }
    if (!outsideWindow(im, *d, key, n)) freshen(*this, im, *d);   // a window from the key is read afresh
    if (n == 0) return false;
    const int pos = lowerBound(*this, im, *d, key, n);
    if (pos >= int(d->rows.size()) || compareRowKey(d->keys, d->rows[size_t(pos)], key.data(), im.orderCI, im.orderDesc, n) != 0)
        return false;
    if (BeforeScroll) BeforeScroll(*this);
    d->cur = pos;
    d->bof = d->eof = false;
    d->afterScroll();
    return true;
}

void Table::FindNearest(const QVariantList& keyValues)
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    Impl& im = *impl_;
    if (im.rowidOrder || im.orderCols.empty())
        throwEngine(Err::NotIndexed, QStringLiteral("Table is not indexed.\nTable: %1").arg(tableName_));
    const size_t n = std::min(size_t(keyValues.size()), im.orderCols.size());
    const std::vector<QVariant> key = orderKey(im, keyValues, n);
    if (!outsideWindow(im, *d, key, n)) freshen(*this, im, *d);   // a window from the key is read afresh
    int pos = n == 0 ? 0 : lowerBound(*this, im, *d, key, n);
    if (BeforeScroll) BeforeScroll(*this);
    d->bof = d->eof = false;
    if (pos >= int(d->rows.size())) { pos = int(d->rows.size()) - 1; d->eof = true; }
    d->cur = pos;
    d->afterScroll();
}

void Table::SetKey()
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    d->savedKeyState = DataSetState::Browse;
    d->keyBuf.assign(size_t(d->storedDefs.size()), QVariant());
    d->state = DataSetState::SetKey;
}

void Table::EditKey()
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    d->savedKeyState = DataSetState::Browse;
    if (d->keyBuf.size() != size_t(d->storedDefs.size())) d->keyBuf.assign(size_t(d->storedDefs.size()), QVariant());
    d->state = DataSetState::SetKey;
}

static QVariantList keyFromBuffer(const Table::Impl& im, const DataSetPrivate& d)
{
    QVariantList keys;
    for (int c : im.orderCols) {
        const QVariant v = size_t(c) < d.keyBuf.size() ? d.keyBuf[size_t(c)] : QVariant();
        if (!v.isValid()) break;
        keys << v;
    }
    return keys;
}

bool Table::GotoKey()
{
    if (State() != DataSetState::SetKey) throw DatabaseError(Name + QStringLiteral(": Dataset not in SetKey state"));
    const QVariantList keys = keyFromBuffer(*impl_, *d);
    d->state = DataSetState::Browse;
    return FindKey(keys);
}

void Table::GotoNearest()
{
    if (State() != DataSetState::SetKey) throw DatabaseError(Name + QStringLiteral(": Dataset not in SetKey state"));
    const QVariantList keys = keyFromBuffer(*impl_, *d);
    d->state = DataSetState::Browse;
    FindNearest(keys);
}

void Table::SetRange(const QVariantList& startValues, const QVariantList& endValues)
{
    rangeActive_ = true;
    rangeStart_ = startValues;
    rangeEnd_ = endValues;
    if (Active()) {
        CheckBrowseMode();
        reloadAtFirst();
    }
}

void Table::CancelRange()
{
    if (!rangeActive_) return;
    rangeActive_ = false;
    rangeStart_.clear();
    rangeEnd_.clear();
    if (Active()) {
        CheckBrowseMode();
        reloadAtFirst();
    }
}

// ---------------------------------------------------------------- locks

void Table::LockTable(LockType type)
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    Impl& im = *impl_;
    if (type == LockType::Write) {
        if (im.writeLocked) return;
        Locks::acquire(im.path, LockWrite);
        im.writeLocked = true;
    } else {
        if (im.readLocked) return;
        Locks::acquire(im.path, LockRead);
        im.readLocked = true;
    }
}

void Table::UnlockTable(LockType type)
{
    if (!impl_ || !impl_->db) return;
    Impl& im = *impl_;
    if (type == LockType::Write && im.writeLocked) { Locks::release(im.path, LockWrite); im.writeLocked = false; }
    if (type == LockType::Read && im.readLocked) { Locks::release(im.path, LockRead); im.readLocked = false; }
}

void Table::FlushBuffers()
{
    if (Active()) CheckBrowseMode();
}

// ---------------------------------------------------------------- definitions

void Table::UpdateFieldDefs()
{
    if (impl_ && impl_->db) { FieldDefs = impl_->meta.fields; return; }
    FileHandle h(existingFile(*this), true);
    FieldDefs = h.meta.fields;
}

void Table::UpdateIndexDefs()
{
    if (impl_ && impl_->db) {
        sqlite3* const db = impl_->conn();
        impl_->meta = readMeta(db, impl_->schema);
        IndexDefs = impl_->meta.indexes;
        return;
    }
    FileHandle h(existingFile(*this), true);
    IndexDefs = h.meta.indexes;
}

// Takes every lock a structural change needs: nobody else may have the table open.
struct ExclusiveUse {
    QString path;
    bool held = false;
    explicit ExclusiveUse(const QString& p) : path(p)
    {
        if (QFileInfo(p).isFile()) {
            Locks::acquire(p, LockExclusive);
            held = true;
        }
    }
    ~ExclusiveUse()
    {
        if (held) { try { Locks::release(path, LockExclusive); } catch (...) {} }
    }
};

void Table::CreateTable()
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    const QString folder = QFileInfo(tableName_).isAbsolute() ? QFileInfo(tableName_).absolutePath() : resolveFolder(databaseName_);
    const QString path = tableFilePath(folder, QFileInfo(tableName_).isAbsolute() ? QFileInfo(tableName_).fileName() : tableName_);
    ExclusiveUse use(path);
    createTableFile(path, FieldDefs, IndexDefs);
}

void Table::CreateTable(const orvo::common::TableSpec& spec)
{
    FieldDefs.clear();
    IndexDefs.clear();
    for (const auto& f : spec.fields) FieldDefs << FieldDef::fromSpec(f);
    for (const auto& i : spec.indexes) IndexDefs << IndexDef::fromSpec(i);
    if (tableName_.isEmpty()) tableName_ = spec.name;
    CreateTable();
}

void Table::DeleteTable()
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    const QString path = existingFile(*this);
    if (transactionFor(QFileInfo(path).absoluteFilePath()).db)
        throwEngine(Err::FileLocked, QStringLiteral("Table is locked.\nTable: %1").arg(path));
    {
        ExclusiveUse use(path);
        if (!QFile::remove(path))
            throwEngine(Err::FileDeleteFail, QStringLiteral("Cannot delete file.\nTable: %1").arg(path), errno);
        QFile::remove(path + QStringLiteral("-journal"));
    }
    // the lock file stays: a persistent lock held on the name survives the delete
}

void Table::EmptyTable()
{
    const QString path = Active() ? impl_->path : existingFile(*this);
    Locks::checkCanWrite(path);
    if (Active()) {
        CheckBrowseMode();
        sqlite3* const db = impl_->conn();
        execSql(db, QStringLiteral("DELETE FROM %1").arg(impl_->tableSql()));
        doReload();
        d->invalidateBlobCache();
        d->cur = -1;
        d->bof = d->eof = true;
        d->notify(DataEvent::DataSetChanged);
        d->afterScroll();
        return;
    }
    FileHandle h(path);
    execSql(h.db, QStringLiteral("DELETE FROM %1").arg(h.tableSql()));
}

void Table::RenameTable(const QString& newName)
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    const QString path = existingFile(*this);
    const QString folder = QFileInfo(path).absolutePath();
    QString target = newName.contains('.') ? newName : newName + '.' + QFileInfo(path).suffix();
    const QString dest = folder + '/' + target;
    if (!findTableFile(folder, target).isEmpty() && QFileInfo(findTableFile(folder, target)).canonicalFilePath() != QFileInfo(path).canonicalFilePath())
        throwEngine(Err::NameNotUnique, QStringLiteral("Table already exists.\nTable: %1").arg(target));
    {
        ExclusiveUse use(path);
        if (!QFile::rename(path, dest))
            throwEngine(Err::WriteErr, QStringLiteral("Cannot rename table %1 to %2").arg(path, dest), errno);
    }
    FileHandle h(dest);
    ensureInternalName(h.db, h.meta, baseName(target));
    tableName_ = target;
}

void Table::AddIndex(const QString& name, const QString& fields, IndexOptions options, const QString& descFields)
{
    IndexOptions o = options;
    if (!descFields.isEmpty()) o |= ixDescending;
    IndexDef def(name, fields, o);
    if (Active()) {
        sqlite3* const db = impl_->conn();
        addIndexToFile(db, impl_->meta, def, impl_->schema);
        IndexDefs = impl_->meta.indexes;
        return;
    }
    FileHandle h(existingFile(*this));
    addIndexToFile(h.db, h.meta, def, h.schema);
    IndexDefs = h.meta.indexes;
}

void Table::DeleteIndex(const QString& name)
{
    if (Active()) {
        bool current = indexName_.compare(name, Qt::CaseInsensitive) == 0;
        if (current) throwEngine(Err::ActiveIndex, QStringLiteral("Index is being used to order table.\nIndex: %1").arg(name));
        sqlite3* const db = impl_->conn();
        dropIndexFromFile(db, impl_->meta, name, impl_->schema);
        IndexDefs = impl_->meta.indexes;
        return;
    }
    FileHandle h(existingFile(*this));
    dropIndexFromFile(h.db, h.meta, name, h.schema);
    IndexDefs = h.meta.indexes;
}

void Table::AddFields(const QList<FieldDef>& fields)
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    FileHandle h(existingFile(*this));
    addFieldsToFile(h.db, h.meta, fields, h.schema);
    FieldDefs = h.meta.fields;
}

void Table::Pack()
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    const QString path = existingFile(*this);
    ExclusiveUse use(path);
    FileHandle h(path);
    execSql(h.db, QStringLiteral("VACUUM"));
}

} // namespace dbe
