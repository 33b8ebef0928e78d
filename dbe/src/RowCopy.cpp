// Keyed look-ups and row copies through prepared statements (see RowCopy.h).
#include <dbe/RowCopy.h>

#include "TableImpl.h"

namespace dbe {

using namespace detail;

namespace {

// Compares names without regard to case and returns the first match, so of two fields whose names
// differ only in case the earlier one wins; -1 means no such field, and every caller turns that
// into missingField.
int findColumn(const TableMeta& meta, const QString& name)
{
    for (int i = 0; i < int(meta.fields.size()); ++i)
        if (meta.fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Error messages start with the dataset's Name when it has one, else with TableName().
QString tableLabel(const Table& t) { return t.Name.isEmpty() ? t.TableName() : t.Name; }

DatabaseError missingField(const Table& t, const QString& field)
{
    return DatabaseError(tableLabel(t) + QStringLiteral(": Field '%1' not found").arg(field));
}

// Every entry point runs this before touching the Impl: a table without an Impl, or whose Impl has
// no connection, counts as closed and raises DatabaseError.
void checkOpen(const Table& t, const Table::Impl* im)
{
    if (!im || !im->db)
        throw DatabaseError(tableLabel(t) + QStringLiteral(": Cannot perform this operation on a closed dataset"));
}

// A statement prepared on the connection a table reads through, prepared again when a
// transaction started or ended since (the connection, or its schema names, changed).
struct Prepared {
    // The statement, the connection it was prepared on and the transactionEpoch() at that time;
    // on() compares the last two with the present ones to decide whether to prepare again.
    Stmt st;
    sqlite3* db = nullptr;
    uint64_t epoch = 0;
    // The statement for the table's connection now; `make` gives its text.
    template <class Make>
    Stmt& on(Table::Impl& im, Make make)
    {
        sqlite3* const c = im.conn();
        // Prepares on first use, when the table now reads through another connection, or when the
        // epoch moved; e.g. prepared at epoch 3, a transaction starts and the epoch becomes 4, so
        // the next call prepares anew.
        if (!st || db != c || epoch != transactionEpoch()) {
            // The old statement is emptied before the new one is built, so if preparing throws, st
            // stays empty and db and epoch are not updated: the next call prepares again.
            st = Stmt();
            st = Stmt(c, make());
            db = c;
            epoch = transactionEpoch();
        }
        return st;
    }
};

// Resets a statement when the scope ends (its read of the file ends with it).
struct ResetAtEnd {
    // Holds a reference only; the destructor also runs when a bind, step or exec throws, so the
    // statement never stays part-way through its rows.
    Stmt& st;
    ~ResetAtEnd() { st.reset(); }
};

// A key column of -1 means the row id; otherwise the quoted field name, so a key field Code gives
// the condition on Code with one parameter, bound later as parameter 1.
QString keyCondition(const Table::Impl& im, int keyColumn)
{
    return keyColumn < 0 ? QStringLiteral("rowid = ?") : quoteIdent(im.meta.fields[keyColumn].Name) + QStringLiteral(" = ?");
}

} // namespace

// ---------------------------------------------------------------- one read

ReadScope::ReadScope(Table& table) : table_(table)
{
    Table::Impl* im = table.impl_;
    checkOpen(table, im);
    // Only a read-only table may have a read scope; a modifiable one raises DatabaseError before
    // anything is begun.
    if (table.CanModify())
        throw DatabaseError(tableLabel(table) + QStringLiteral(": A read scope needs a read-only table"));
    // No transaction is begun when the table reads through another connection than its own db or
    // when db is already inside a transaction; db_ then stays null and the destructor does
    // nothing.
    if (im->conn() != im->db || !sqlite3_get_autocommit(im->db)) return;
    // One explicit transaction, so every read inside the scope runs in it; db_ records that this
    // scope began it.
    execSql(im->db, QStringLiteral("BEGIN"));
    db_ = im->db;
}

ReadScope::~ReadScope()
{
    // the same connection still open (a closed table ended its read with its connection)
    Table::Impl* im = table_.impl_;
    // Commits only what this scope began, and only while the table is still open on that same
    // connection and it is still in a transaction; otherwise there is nothing of this scope's left
    // to end.
    if (!db_ || !im || im->db != db_ || sqlite3_get_autocommit(im->db)) return;
    sqlite3_exec(im->db, "COMMIT", nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- keyed rows

struct KeyedRows::Impl {
    Table& table;
    // Index of the key field in the table's fields; the constructor always sets it to a found
    // field, never the row id.
    int keyColumn = -1;
    // Indexes of the requested fields, in the order given; row values come out in this order.
    std::vector<int> columns;
    Prepared select;
    explicit Impl(Table& t) : table(t) {}
};

// Field names are resolved once here; the first unknown key or field name raises missingField. An
// empty field list is allowed: each row then carries its row id only.
KeyedRows::KeyedRows(Table& table, const QString& keyField, const QStringList& fields) : impl_(std::make_unique<Impl>(table))
{
    Table::Impl* im = table.impl_;
    checkOpen(table, im);
    impl_->keyColumn = findColumn(im->meta, keyField);
    if (impl_->keyColumn < 0) throw missingField(table, keyField);
    for (const QString& f : fields) {
        const int c = findColumn(im->meta, f);
        if (c < 0) throw missingField(table, f);
        impl_->columns.push_back(c);
    }
}

KeyedRows::~KeyedRows() = default;

QList<KeyedRows::Row> KeyedRows::rows(const QVariant& key)
{
    QList<Row> out;
    // An invalid or null key matches nothing: an empty list comes back without touching the table
    // or its statement.
    if (!key.isValid() || key.isNull()) return out;
    Table::Impl* im = impl_->table.impl_;
    checkOpen(impl_->table, im);
    // Selects rowid first and the fields after it, matched on the key and ordered by rowid, so
    // field k is result column k + 1 and rows come back in row id order.
    Stmt& st = impl_->select.on(*im, [&] {
        QStringList cols{QStringLiteral("rowid")};
        for (int c : impl_->columns) cols << quoteIdent(im->meta.fields[c].Name);
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY rowid")
            .arg(cols.join(','), im->tableSql(), keyCondition(*im, impl_->keyColumn));
    });
    checkTransactionAlive(im->txdb);
    ResetAtEnd end{st};
    st.reset();
    st.bind(1, key);
    while (st.step()) {
        Row r;
        r.rowId = sqlite3_column_int64(st.get(), 0);
        for (size_t k = 0; k < impl_->columns.size(); ++k) {
            const char kind = im->meta.fields[impl_->columns[k]].kind();
            // Blob fields yield a null QVariant instead of their bytes; other kinds are read with
            // the field's kind, e.g. the second requested field is read from column 2.
            r.values << (kind == 'B' ? QVariant() : readColumn(st.get(), int(k) + 1, kind));
        }
        out << r;
    }
    return out;
}

// ---------------------------------------------------------------- row copy

struct RowCopy::Impl {
    Table& source;
    Table& target;
    // Index of the key field in the source's fields; an empty keyField in the constructor leaves
    // -1, matching on the row id.
    int keyColumn = -1;                 // in the source; -1: the row id
    struct Column {
        // Index of the field in the source, -1 when the source has no such field; the value then
        // always comes from ifNull.
        int source = -1;                // selected as column `selected` of the source statement
        // Position in the source SELECT, counted only over fields the source has.
        int selected = -1;
        int target = -1;
        // Written when the source has no such field or its value is NULL; converted to the target
        // field's kind at the time of writing.
        QVariant ifNull;
    };
    std::vector<Column> copied;
    Prepared select, insert;
    std::vector<int> insertColumns;     // the target's fields the insert binds, in order
    Impl(Table& s, Table& t) : source(s), target(t) {}
};

// Each Copied names a source field and, through to, the target field, which defaults to the same
// name. A missing target field throws, a missing source field does not. Example: A (in source), B
// (not in source), C (in source) give selected 0, -1 and 1.
RowCopy::RowCopy(Table& source, const QString& keyField, Table& target, const QList<Copied>& fields)
    : impl_(std::make_unique<Impl>(source, target))
{
    Table::Impl* sm = source.impl_;
    Table::Impl* tm = target.impl_;
    checkOpen(source, sm);
    checkOpen(target, tm);
    if (!keyField.isEmpty()) {
        impl_->keyColumn = findColumn(sm->meta, keyField);
        if (impl_->keyColumn < 0) throw missingField(source, keyField);
    }
    int selected = 0;
    for (const Copied& f : fields) {
        Impl::Column c;
        const QString to = f.to.isEmpty() ? f.from : f.to;
        c.target = findColumn(tm->meta, to);
        if (c.target < 0) throw missingField(target, to);
        c.source = findColumn(sm->meta, f.from);
        if (c.source >= 0) c.selected = selected++;
        c.ifNull = f.ifNull;
        impl_->copied.push_back(c);
    }
    // every field but the autoincrement one, as a post writes a new row
    for (int i = 0; i < int(tm->meta.fields.size()); ++i)
        if (tm->meta.fields[i].kind() != '+') impl_->insertColumns.push_back(i);
}

RowCopy::~RowCopy() = default;

// Checks run in order: both tables open, target in Browse and modifiable, every given name a
// target field. Then a null key or a key with no source row returns -1 with nothing written;
// otherwise one row is inserted and its row id returned.
int64_t RowCopy::append(const QVariant& key, const QList<std::pair<QString, QVariant>>& values)
{
    Table& t = impl_->target;
    Table::Impl* sm = impl_->source.impl_;
    Table::Impl* tm = t.impl_;
    checkOpen(impl_->source, sm);
    checkOpen(t, tm);
    if (t.State() != DataSetState::Browse)
        throw DatabaseError(tableLabel(t) + QStringLiteral(": Dataset not in browse mode"));
    if (!t.CanModify())
        throw DatabaseError(tableLabel(t) + QStringLiteral(": Cannot modify a read-only dataset"));
    const int n = int(tm->meta.fields.size());
    // the given values first: a field both copied and given takes the given value
    std::vector<QVariant> row(static_cast<size_t>(n));
    std::vector<bool> given(static_cast<size_t>(n), false);
    for (const auto& [name, value] : values) {
        const int c = findColumn(tm->meta, name);
        if (c < 0) throw missingField(t, name);
        const FieldDef& f = tm->meta.fields[c];
        // Given values for autoincrement fields are dropped silently, not rejected.
        if (f.kind() == '+') continue;   // the engine assigns autoincrement values
        row[size_t(c)] = convertForKind(value, f.kind(), f.Size, f.Name);
        given[size_t(c)] = true;
    }
    // Given values are converted and checked before the key is looked at, so a bad field name
    // throws even when the key is null.
    if (!key.isValid() || key.isNull()) return -1;

    Stmt& sel = impl_->select.on(*sm, [&] {
        QStringList cols;
        for (const Impl::Column& c : impl_->copied)
            if (c.selected >= 0) cols << quoteIdent(sm->meta.fields[c.source].Name);
        // With no copied field present in the source, NULL is selected so the statement is still
        // valid and stepping it still tells whether the key row exists.
        if (cols.isEmpty()) cols << QStringLiteral("NULL");
        // LIMIT 1 with ORDER BY rowid: when several source rows share the key, only the one with
        // the lowest row id is copied.
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY rowid LIMIT 1")
            .arg(cols.join(','), sm->tableSql(), keyCondition(*sm, impl_->keyColumn));
    });
    checkTransactionAlive(sm->txdb);
    ResetAtEnd endSelect{sel};
    sel.reset();
    sel.bind(1, key);
    if (!sel.step()) return -1;

    Locks::checkCanWriteLockFile(tm->lockFile, tm->path, tm->lockCheck);
    Stmt& ins = impl_->insert.on(*tm, [&] {
        QStringList cols, qs;
        for (int c : impl_->insertColumns) {
            cols << quoteIdent(tm->meta.fields[c].Name);
            qs << QStringLiteral("?");
        }
        // A target whose only fields are autoincrement ones gets an insert with no column list.
        return cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(tm->tableSql())
                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tm->tableSql(), cols.join(','), qs.join(','));
    });
    sqlite3* const db = tm->conn();
    checkTransactionAlive(tm->txdb);
    // a blob read on the connection that writes could move under the write: SQLite copies it then
    const bool sameConnection = db == sm->conn();
    std::vector<int> bindAt(size_t(n), -1);
    // Maps a target field to its 1-based parameter, -1 for autoincrement fields; fields [ID '+',
    // Name, Note] give insertColumns [1, 2] and bindAt [-1, 1, 2].
    for (size_t k = 0; k < impl_->insertColumns.size(); ++k) bindAt[size_t(impl_->insertColumns[k])] = int(k) + 1;
    ResetAtEnd endInsert{ins};
    ins.reset();
    // Parameters this call does not bind go back to NULL instead of keeping the values of the
    // previous append.
    sqlite3_clear_bindings(ins.get());
    std::vector<bool> bound(size_t(n), false);
    for (const Impl::Column& c : impl_->copied) {
        const size_t tc = size_t(c.target);
        // Skipped: a field that was also given (the given value wins), an autoincrement target,
        // and a target already bound by an earlier copied entry, so of two entries with the same
        // target the first wins.
        if (given[tc] || bindAt[tc] < 0 || bound[tc]) continue;
        bound[tc] = true;
        const FieldDef& tf = tm->meta.fields[c.target];
        sqlite3_value* v = c.selected >= 0 ? sqlite3_column_value(sel.get(), c.selected) : nullptr;
        // A field absent from the source, or NULL there, takes ifNull converted to the target's
        // kind; a NULL ifNull stays NULL after conversion as convertForKind makes it.
        if (!v || sqlite3_value_type(v) == SQLITE_NULL) {
            row[tc] = convertForKind(c.ifNull, tf.kind(), tf.Size, tf.Name);
            bindValue(ins, bindAt[tc], row[tc], tf.kind());
            continue;
        }
        const char sk = sm->meta.fields[c.source].kind();
        if (tf.kind() == 'B' && sk == 'B') {
            // the stored bytes, straight from the source's statement
            const int bytes = sqlite3_value_bytes(v);
            const void* p = sqlite3_value_blob(v);
            // A zero-length or pointerless blob is bound as an empty blob, not as NULL.
            if (bytes == 0 || !p) sqlite3_bind_zeroblob(ins.get(), bindAt[tc], 0);
            else sqlite3_bind_blob(ins.get(), bindAt[tc], p, bytes, sameConnection ? SQLITE_TRANSIENT : SQLITE_STATIC);
            // row keeps nothing for this field, so the cursor's copy of the new row has no blob
            // bytes.
            continue;   // a posted row keeps no blob in the cursor's rows
        }
        // as Field::setValue takes the source field's value (a text field its text)
        QVariant value = readValue(v, sk);
        // Text targets ('A', 'M') take the source value's display text, so e.g. a number copied
        // into a text field arrives as its written form.
        if (tf.kind() == 'A' || tf.kind() == 'M') value = displayText(value);
        row[tc] = convertForKind(value, tf.kind(), tf.Size, tf.Name);
        // A blob target filled from another kind is bound and then dropped from row, as for
        // blob-to-blob copies.
        if (tf.kind() == 'B') { bindValue(ins, bindAt[tc], row[tc], 'B'); row[tc] = QVariant(); continue; }
        bindValue(ins, bindAt[tc], row[tc], tf.kind());
    }
    // Given values are bound last, at their own parameters; blob values are dropped from row once
    // bound.
    for (int c = 0; c < n; ++c)
        if (given[size_t(c)] && bindAt[size_t(c)] >= 0) {
            bindValue(ins, bindAt[size_t(c)], row[size_t(c)], tm->meta.fields[c].kind());
            if (tm->meta.fields[c].kind() == 'B') row[size_t(c)] = QVariant();
        }
    const int64_t before = tm->lastReadVersion();
    ins.exec();
    // Both statements are reset right after the insert so neither keeps reading its file; sel only
    // now, after the blob bytes it handed out were used.
    ins.reset();
    sel.reset();
    tm->wroteAfter(before);
    // The id comes from the target's connection and is also written into every autoincrement field
    // of row.
    const int64_t id = sqlite3_last_insert_rowid(db);
    t.lastInsertId_ = id;
    for (int c = 0; c < n; ++c)
        if (tm->meta.fields[c].kind() == '+') row[size_t(c)] = QVariant(qlonglong(id));

    // the cursor stands on the new row, as after a post
    DataSetPrivate& d = *t.d;
    placeRow(t, *tm, d, id, row.data());
    // -1 leaves the row count unknown, to be counted again when asked for.
    d.knownCount = -1;
    d.invalidateBlobCache();
    // The cursor is at both beginning and end only when it has no rows at all.
    d.bof = d.eof = d.rows.empty();
    d.calcFields();
    d.notify(DataEvent::DataSetChanged);
    const auto details = d.details;
    for (DataSet* det : details) det->masterChanged();
    return id;
}

} // namespace dbe
