// Cursors on table files.
//
// An open table keeps its own SQLite connection and an ordered snapshot of the rows of
// its view (the current order, master link, range and filter applied): one query per
// (re)load, no query per move. Blob fields are read on demand, by row id. Every post is
// its own transaction, committed at once. Before a positioning call (First, Last, FindKey,
// Locate, ...) the snapshot is re-read when another connection changed the file.
#include "Internal.h"

#include <orvo/common/Schema.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    bool rowidOrder = true;
    bool simpleView = true;     // no master link, range or filter
    int rowidField = -1;        // the autoincrement field when it is the row id
    // statements
    Stmt dataVersion;
    int64_t seenVersion = -1;
    Stmt insertStmt;
    std::vector<int> insertCols;
    std::map<QString, Stmt> updateStmts;
    Stmt deleteStmt;
    Stmt rowStmt;
    std::map<int, Stmt> blobStmts;

    ~Impl() { close(); }
    void dropStatements()
    {
        dataVersion = Stmt();
        insertStmt = Stmt();
        updateStmts.clear();
        deleteStmt = Stmt();
        rowStmt = Stmt();
        blobStmts.clear();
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

// Order of a stored row against key values (indexed by column), on the first n fields of the order.
int compareRowKey(const CellStore& cells, const Row& a, const QVariant* key, const std::vector<int>& cols,
                  const std::vector<bool>& ci, const std::vector<bool>& desc, size_t n)
{
    for (size_t k = 0; k < n && k < cols.size(); ++k) {
        int c = compareCell(cells, cells.index(a, cols[k]), key[cols[k]], ci[k]);
        if (desc[k]) c = -c;
        if (c) return c;
    }
    return 0;
}

// Order of two stored rows.
int compareRows(const CellStore& cells, const Row& a, const Row& b, const std::vector<int>& cols,
                const std::vector<bool>& ci, const std::vector<bool>& desc, size_t n)
{
    for (size_t k = 0; k < n && k < cols.size(); ++k) {
        int c = compareCell(cells, cells.index(a, cols[k]), cells.value(cells.index(b, cols[k])), ci[k]);
        if (desc[k]) c = -c;
        if (c) return c;
    }
    return 0;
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

static void computeOrder(Table& t, Table::Impl& im, const QString& indexName, const QString& indexFields)
{
    im.orderCols.clear();
    im.orderCI.clear();
    im.orderDesc.clear();
    im.rowidOrder = false;
    if (!indexFields.trimmed().isEmpty()) {
        for (const QString& f : indexFields.split(';', Qt::SkipEmptyParts)) {
            const int c = metaColumn(im.meta, f);
            if (c < 0) throw DatabaseError((t.Name.isEmpty() ? QString() : t.Name + QStringLiteral(": ")) + QStringLiteral("Field '%1' not found").arg(f.trimmed()));
            // a case-insensitive index on exactly these fields gives its collation
            im.orderCols.push_back(c);
            im.orderCI.push_back(false);
            im.orderDesc.push_back(false);
        }
        for (const IndexDef& ix : im.meta.indexes) {
            QStringList a = ix.fieldList(), b = indexFields.split(';', Qt::SkipEmptyParts);
            for (auto& s : b) s = s.trimmed();
            if (a.size() == b.size() && a.join(';').compare(b.join(';'), Qt::CaseInsensitive) == 0) {
                for (size_t k = 0; k < im.orderCI.size(); ++k) {
                    im.orderCI[k] = ix.Options & ixCaseInsensitive;
                    im.orderDesc[k] = ix.Options & ixDescending;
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
    for (const QString& f : found->fieldList()) {
        const int c = metaColumn(im.meta, f);
        if (c < 0) throwEngine(Err::IndexCorrupt, QStringLiteral("Index is out of date.\nIndex: %1").arg(found->Name));
        im.orderCols.push_back(c);
        im.orderCI.push_back(found->Options & ixCaseInsensitive);
        im.orderDesc.push_back(found->Options & ixDescending);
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

static QString orderTerm(const Table::Impl& im, size_t k)
{
    QString s = quoteIdent(im.meta.fields[im.orderCols[k]].Name);
    if (im.orderCI[k]) s += QStringLiteral(" COLLATE NOCASE");
    return s;
}

// Loads the rows of the view.
static void loadRows(Table& t, Table::Impl& im, DataSetPrivate& d, const QVariantList& masterVals, bool masterEmpty,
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
            for (size_t k = 0; k < n; ++k) {
                l << orderTerm(im, k);
                r << QStringLiteral("?");
                const FieldDef& fd = im.meta.fields[im.orderCols[k]];
                QVariant v = convertForKind(vals[int(k)], fd.kind(), 0, fd.Name);
                binds << v;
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
    size_t expect = d.rows.size() + 16;
    if (where.isEmpty() && !empty) {
        // one allocation of the right size instead of repeated growth (min and max in
        // subqueries: each is then one step down the table's tree, not a scan of it)
        Stmt count(im.conn(), QStringLiteral("SELECT (SELECT max(rowid) FROM %1) - (SELECT min(rowid) FROM %1) + 1").arg(im.tableSql()));
        if (count.step()) expect = size_t(std::max<int64_t>(0, sqlite3_column_int64(count.get(), 0))) + 16;
        expect = std::min<size_t>(expect, 50'000'000 / std::max<size_t>(1, size_t(im.meta.fields.size())));
    }
    d.resetStore(size_t(im.meta.fields.size()), expect);
    if (empty) return;
    // what each field reads: a column of the statement (from 1), 0 for the row id, -1 for
    // nothing (blobs are read on demand)
    const int n = int(im.meta.fields.size());
    std::vector<int> source(static_cast<size_t>(n), -1);
    std::vector<char> kinds(static_cast<size_t>(n));
    QString sql = QStringLiteral("SELECT rowid");
    int selected = 0;
    for (int i = 0; i < n; ++i) {
        const FieldDef& f = im.meta.fields[i];
        kinds[size_t(i)] = f.kind();
        if (kinds[size_t(i)] == 'B') continue;
        if (i == im.rowidField) { source[size_t(i)] = 0; continue; }
        source[size_t(i)] = ++selected;
        sql += ',' + quoteIdent(f.Name);
    }
    sql += QStringLiteral(" FROM ") + im.tableSql();
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    QStringList order;
    for (size_t k = 0; k < im.orderCols.size(); ++k)
        order << orderTerm(im, k) + (im.orderDesc[k] ? QStringLiteral(" DESC") : QString());
    order << QStringLiteral("rowid");
    sql += QStringLiteral(" ORDER BY ") + order.join(',');
    im.seenVersion = im.version();   // before reading: a later commit is seen next time
    Stmt st(im.conn(), sql);
    for (int i = 0; i < binds.size(); ++i) {
        QVariant v = binds[i];
        st.bind(i + 1, v);
    }
    CellStore& cells = d.cells;
    sqlite3_stmt* raw = st.get();
    while (st.step()) {
        Row r;
        r.rowId = sqlite3_column_int64(raw, 0);
        r.slot = cells.newSlot();
        cells.appendRow(raw, source.data(), kinds.data(), r.rowId);
        d.rows.push_back(r);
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
    loadRows(*this, *impl_, *d, mv, masterEmpty, detail, rangeActive_, rangeStart_, rangeEnd_);
}

// Re-reads the rows when another connection changed the file; keeps the current row.
static void freshen(Table& t, Table::Impl& im, DataSetPrivate& d)
{
    if (!im.db) return;
    if (im.version() == im.seenVersion) return;
    const int64_t rowId = (d.cur >= 0 && d.cur < int(d.rows.size())) ? d.rows[size_t(d.cur)].rowId : -1;
    t.doReloadPublic();
    d.invalidateBlobCache();
    int pos = -1;
    for (size_t i = 0; i < d.rows.size(); ++i)
        if (d.rows[i].rowId == rowId) { pos = int(i); break; }
    if (pos < 0) pos = d.rows.empty() ? -1 : std::min(std::max(d.cur, 0), int(d.rows.size()) - 1);
    d.cur = pos;
    d.eof = d.rows.empty();
    d.bof = d.rows.empty();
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

static void placeRow(Table& t, Table::Impl& im, DataSetPrivate& d, int64_t id, const QVariant* values)
{
    if (!im.simpleView) {
        t.doReloadPublic();
        int pos = -1;
        for (size_t i = 0; i < d.rows.size(); ++i)
            if (d.rows[i].rowId == id) { pos = int(i); break; }
        if (pos < 0) pos = d.rows.empty() ? -1 : std::min(std::max(d.cur, 0), int(d.rows.size()) - 1);
        d.cur = pos;
        return;
    }
    // ordered insert: the view's order, then the row id
    const Row row = d.storeRow(id, values);
    auto less = [&](const Row& a, const Row& b) {
        const int c = compareRows(d.cells, a, b, im.orderCols, im.orderCI, im.orderDesc, im.orderCols.size());
        if (c) return c < 0;
        return a.rowId < b.rowId;
    };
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
        // update the snapshot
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
    int pos = -1;
    for (size_t i = 0; i < d.rows.size(); ++i)
        if (d.rows[i].rowId == rowId) { pos = int(i); break; }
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

static std::vector<QVariant> keyRowValues(const Table::Impl& im, const QVariantList& keys, size_t& n)
{
    n = std::min(size_t(keys.size()), im.orderCols.size());
    std::vector<QVariant> vals(size_t(im.meta.fields.size()));
    for (size_t k = 0; k < n; ++k) {
        const FieldDef& fd = im.meta.fields[im.orderCols[k]];
        vals[size_t(im.orderCols[k])] = convertForKind(keys[int(k)], fd.kind(), 0, fd.Name);
    }
    return vals;
}

static int lowerBound(const Table::Impl& im, const DataSetPrivate& d, const std::vector<QVariant>& key, size_t n)
{
    auto it = std::lower_bound(d.rows.begin(), d.rows.end(), key, [&](const Row& a, const std::vector<QVariant>& k) {
        return compareRowKey(d.cells, a, k.data(), im.orderCols, im.orderCI, im.orderDesc, n) < 0;
    });
    return int(it - d.rows.begin());
}

bool Table::FindKey(const QVariantList& keyValues)
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    Impl& im = *impl_;
    if (im.rowidOrder || im.orderCols.empty())
        throwEngine(Err::NotIndexed, QStringLiteral("Table is not indexed.\nTable: %1").arg(tableName_));
    freshen(*this, im, *d);
    size_t n = 0;
    std::vector<QVariant> key;
    try {
        key = keyRowValues(im, keyValues, n);
    } catch (const DatabaseError&) {
        return false;
    }
    if (n == 0) return false;
    const int pos = lowerBound(im, *d, key, n);
    if (pos >= int(d->rows.size()) || compareRowKey(d->cells, d->rows[size_t(pos)], key.data(), im.orderCols, im.orderCI, im.orderDesc, n) != 0)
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
    freshen(*this, im, *d);
    size_t n = 0;
    const std::vector<QVariant> key = keyRowValues(im, keyValues, n);
    int pos = n == 0 ? 0 : lowerBound(im, *d, key, n);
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
