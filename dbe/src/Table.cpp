// Cursors on table files.
//
// An open table keeps its own SQLite connection. Every post is its own transaction, committed
// at once. This file holds the cursor's construction, open and close, posts and deletes, order
// setters, locks and definitions; the view's reading is in TableView.cpp, key search and ranges
// in TableKeys.cpp, the cursor's state in TableImpl.h.
#include "KnownStructure.h"
#include "TableImpl.h"

#include <orvo/common/Schema.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace dbe {

using namespace detail;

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

QString Table::errorSubject() const
{
    const QString p = fileName();
    return p.isEmpty() ? tableName_ : p;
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

// ---------------------------------------------------------------- open, close

// A file of a few pages: a few hundred rows at most.
constexpr int64_t kSmallFileBytes = 64 * 1024;

// The file of an open: one look at it tells whether it is there, and gives the stamp the kept
// structure is taken by.
static QString fileToOpen(const Table& t, FileStamp& stamp)
{
    const QString p = t.fileName();
    if (p.isEmpty()) resolveFolder(t.DatabaseName());   // raises UnknownDb
    struct stat st {};
    if (p.isEmpty() || ::stat(QFile::encodeName(p).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nFile or directory does not exist.\nTable: %1").arg(t.TableName()), ENOENT);
    stamp = stampOf(st);
    return p;
}

void Table::doOpen()
{
    FileStamp stamp;
    const QString path = fileToOpen(*this, stamp);
    if (!impl_) impl_ = new Impl;
    Impl& im = *impl_;
    im.path = QFileInfo(path).absoluteFilePath();
    im.readOnly = ReadOnly;
    im.openMode = Exclusive ? LockExclusive : LockShared;
    im.lockFile = Locks::lockFileFor(im.path);
    im.lockCheck = {};
    Locks::acquire(im.path, im.openMode);
    try {
        if (stamp.size == 0)
            throwEngine(Err::HeaderCorrupt, QStringLiteral("Corrupt table/index header.\nFile: %1").arg(im.path), SQLITE_NOTADB);
        im.db = openFoundTableFile(im.path, ReadOnly);
        im.fileReadOnly = !ReadOnly && (sqlite3_db_readonly(im.db, "main") == 1 ||
                                        ::access(QFile::encodeName(QFileInfo(im.path).absolutePath()).constData(), W_OK) != 0);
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
        // the structure a cursor read before on the same, unchanged file (as it was looked at
        // before its connection read it); else read now
        const bool stamped = !im.txdb;
        im.smallFile = stamped && stamp.size <= kSmallFileBytes;
        const int version = stamped ? schemaVersion(db) : -1;
        KnownStructure known;
        if (stamped && knownStructure(im.path, stamp, version, known)) {
            im.meta = std::move(known.meta);
            im.rowidField = known.rowidField;
        } else {
            im.meta = readMeta(db, im.schema);
            im.findRowidField();
            if (stamped) rememberStructure(im.path, stamp, version, KnownStructure{im.meta, im.rowidField});
        }
        d->storedDefs = im.meta.fields;
        computeOrder(*this, im, indexName_, indexFieldNames_);
        if (master_) master_->registerDetail(this);
        // the first rows read under the read lock the structure's read took: a view another
        // cursor listed whole is known by the state of the file then
        struct UnderReadLock {
            bool& on;
            ~UnderReadLock() { on = false; }
        } lock{im.underReadLock};
        im.underReadLock = version >= 0;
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

bool Table::doCanModify() const { return impl_ && impl_->db && !impl_->readOnly && !impl_->fileReadOnly; }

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

void detail::placeRow(Table& t, Table::Impl& im, DataSetPrivate& d, int64_t id, const QVariant* values)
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

// The stored values of a row (every field but the blobs, which read as null), as a listing
// reads them; false when the file no longer holds the row.
static bool readStoredRow(Table::Impl& im, int64_t rowId, std::vector<QVariant>& out)
{
    Stmt& st = rowStatement(im);
    st.reset();
    st.bindInt(1, rowId);
    const size_t n = im.meta.fields.size();
    out.assign(n, QVariant());
    const bool found = st.step();
    if (found)
        for (size_t i = 0; i < n; ++i) {
            const int from = im.rowSource[i];
            if (from > 0) out[i] = readColumn(st.get(), from, im.rowKinds[i]);
            else if (from == 0) out[i] = QVariant(qlonglong(rowId));
        }
    st.reset();
    return found;
}

// Whether two values of a field are the same stored value: an empty text is a null, a number
// compares as a number whatever its type.
static bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    const bool aNull = !a.isValid() || a.isNull() || (a.typeId() == QMetaType::QString && a.toString().isEmpty());
    const bool bNull = !b.isValid() || b.isNull() || (b.typeId() == QMetaType::QString && b.toString().isEmpty());
    if (aNull || bNull) return aNull == bNull;
    auto number = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Double: case QMetaType::Bool: return true;
        default: return false;
        }
    };
    if (number(a) && number(b)) return a.toDouble() == b.toDouble();
    return a == b;
}

// Whether the row now stored holds the values the cursor showed when the edit began (blobs aside).
static bool sameAsRead(const Table::Impl& im, const std::vector<QVariant>& read, const std::vector<QVariant>& now)
{
    for (size_t i = 0; i < now.size(); ++i) {
        if (im.meta.fields[int(i)].kind() == 'B') continue;
        if (!sameStoredValue(i < read.size() ? read[i] : QVariant(), now[i])) return false;
    }
    return true;
}

// The row as the file holds it now, after a refused post: the view shows it and the edit starts
// again from it, none of the fields changed.
static void showStoredRow(Table::Impl& im, DataSetPrivate& d, const std::vector<QVariant>& now)
{
    const int64_t id = d.editRowId;
    for (Row& r : d.rows)
        if (r.rowId == id) {
            r.slot = d.storeRow(id, now.data()).slot;
            break;
        }
    for (size_t i = 0; i < now.size() && i < d.editVals.size(); ++i) {
        const bool blob = im.meta.fields[int(i)].kind() == 'B';
        d.editVals[i] = blob ? QVariant() : now[i];
        if (i < d.editBlobLoaded.size()) d.editBlobLoaded[i] = !blob;
    }
    d.readVals = d.editVals;
    d.dirty.assign(d.dirty.size(), false);
    d.modified = false;
    d.invalidateBlobCache();
    d.notify(DataEvent::DataSetChanged);
}

void Table::doPost(bool inserting)
{
    Impl& im = *impl_;
    Locks::checkCanWriteLockFile(im.lockFile, im.path, im.lockCheck);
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
        const int64_t before = im.lastReadVersion();
        st.exec();
        st.reset();
        im.wroteAfter(before);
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
            // The row is written only while the file holds it as the cursor showed it when the
            // edit began: a row another cursor or program changed or deleted meanwhile is
            // refused, looked at and written under the file's write lock (the transaction's,
            // or one taken for this post), so that nothing slips in between.
            const bool own = !im.txdb;
            std::vector<QVariant> now;
            bool found = false, same = false;
            int64_t before = -1;
            {
                SqlTransaction write(db, SqlTransaction::Immediate, own);
                found = readStoredRow(im, d->editRowId, now);
                same = found && sameAsRead(im, d->readVals, now);
                if (same) {
                    Stmt& st = it->second;
                    st.reset();
                    int k = 1;
                    for (int c : cols) bindValue(st, k++, e[size_t(c)], im.meta.fields[c].kind());
                    st.bindInt(k, d->editRowId);
                    before = im.lastReadVersion();
                    st.exec();
                    st.reset();
                }
                // a row that is not as it was read is left as the file holds it
                if (same) write.commit();
            }
            if (!found)
                throwEngine(Err::RecNotFound, QStringLiteral("Record/key deleted."));
            if (!same) {
                showStoredRow(im, *d, now);
                throwEngine(Err::RecChanged,
                            QStringLiteral("L'enregistrement a été modifié par un autre poste depuis sa lecture : "
                                           "il est affiché tel qu'il est maintenant, sans vos changements."));
            }
            im.wroteAfter(before);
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
    Locks::checkCanWriteLockFile(im.lockFile, im.path, im.lockCheck);
    const int64_t id = d->rows[size_t(d->cur)].rowId;
    sqlite3* const db = im.conn();
    checkTransactionAlive(im.txdb);
    if (!im.deleteStmt) im.deleteStmt = Stmt(db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(im.tableSql()));
    im.deleteStmt.reset();
    im.deleteStmt.bindInt(1, id);
    const int64_t before = im.lastReadVersion();
    im.deleteStmt.exec();
    im.deleteStmt.reset();
    im.wroteAfter(before);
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
    naming([&] {
        FileHandle h(existingFile(*this), true);
        FieldDefs = h.meta.fields;
    });
}

void Table::UpdateIndexDefs()
{
    if (impl_ && impl_->db) {
        sqlite3* const db = impl_->conn();
        impl_->meta = readMeta(db, impl_->schema);
        IndexDefs = impl_->meta.indexes;
        return;
    }
    naming([&] {
        FileHandle h(existingFile(*this), true);
        IndexDefs = h.meta.indexes;
    });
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
