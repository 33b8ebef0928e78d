#pragma once
// The state of an open table cursor, and the helpers its sources share: Table.cpp (open, close,
// posts, order, locks, definitions), TableView.cpp (the view's reading) and TableKeys.cpp (key
// search and ranges).
#include "Internal.h"
#include "SortedListing.h"

#include <dbe/Table.h>

#include <map>
#include <memory>

namespace dbe {

// Only the table's own sources include this header, and they work in the engine's internals.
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
    Locks::CheckMemo lockCheck;   // the last clean check of the lock file before a write
    TableMeta meta;
    LockMode openMode = LockShared;
    bool writeLocked = false, readLocked = false;
    bool readOnly = false;
    // the file or its folder cannot be written (a write could not keep its journal)
    bool fileReadOnly = false;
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
    // a file of a few pages (when opened): its first listing sorts every row rather than keep
    // the first ones in a temporary table (see listRows)
    bool smallFile = false;
    // A view in an order of names: its rows listed whole once (SortedListing.h), of the file's
    // data version sortedVersion, for that statement and values; sortedRows while the rows listed
    // are taken from it. underReadLock while the opening holds the file's read lock (a listing
    // kept by another cursor can be taken then).
    std::shared_ptr<const SortedListing> sorted;
    int64_t sortedVersion = -1;
    QString sortedSql;
    QVariantList sortedBinds;
    bool sortedRows = false;
    bool underReadLock = false;
    // statements
    Stmt dataVersion;
    int64_t seenVersion = -1;
    Stmt insertStmt;
    std::vector<int> insertCols;
    std::map<QString, Stmt> updateStmts;
    Stmt deleteStmt;
    // The values of one row, by row id (rowStatement): the row id, then each field that is
    // neither a blob nor the row id, in the order rowSource gives (per field: its column, 0 for
    // the row id, -1 for a blob, not read). The opening's first row and a post's look at the row
    // as the file holds it read it alike.
    Stmt rowStmt;
    std::vector<int> rowSource;
    std::vector<char> rowKinds;
    Stmt valuesStmt;            // the values of a window of rows, by row id
    std::map<int, Stmt> listStmts;   // the listings of the view, by their kind (listRows)
    std::map<int, Stmt> blobStmts;

    ~Impl() { close(); }
    void dropStatements()
    {
        dataVersion = Stmt();
        insertStmt = Stmt();
        updateStmts.clear();
        deleteStmt = Stmt();
        rowStmt = Stmt();
        valuesStmt = Stmt();
        listStmts.clear();
        blobStmts.clear();
        sorted.reset();
        sortedRows = false;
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
    // The version of the file as the connection's last read of it saw it: it moves at every
    // commit, of another connection (seen when a read begins) or of this one. Read after a
    // statement, it is the version of what the statement read.
    // (On the connection in use: callers looked it up with conn() before their statement, so
    // that statements dropped for another connection are not in their hands.)
    int64_t lastReadVersion()
    {
        sqlite3* c = txdb ? txdb : db;
        if (!c) return -1;
        unsigned int v = 0;
        const QByteArray name = schema.toUtf8();
        if (sqlite3_file_control(c, name.constData(), SQLITE_FCNTL_DATA_VERSION, &v) != SQLITE_OK) return -1;
        return int64_t(v);
    }
    // The version of the file now (a read of it begins and ends).
    int64_t version()
    {
        sqlite3* c = conn();
        if (!dataVersion) dataVersion = Stmt(c, QStringLiteral("PRAGMA %1.data_version").arg(quoteIdent(schema)));
        dataVersion.reset();
        int64_t v = -1;
        if (dataVersion.step()) v = lastReadVersion();
        dataVersion.reset();
        return v;
    }
    // After a write of this cursor committed on its own connection: when nothing else changed
    // the file since the rows were listed, they stay those of the file's new version.
    void wroteAfter(int64_t before)
    {
        // the rows of a listing kept are no more those of the file (the rows listed are placed
        // by the write itself)
        sorted.reset();
        sortedRows = false;
        if (txdb || seenVersion < 0 || before != seenVersion) return;
        const int64_t now = lastReadVersion();
        if (now == before + 1) seenVersion = now;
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

namespace detail {

// The order of the view: of an index name or a field list (one of them empty; none: the primary
// index, or the row id).
void computeOrder(Table& t, Table::Impl& im, const QString& indexName, const QString& indexFields);
// The key values of the order for a key given field by field, on its first n fields.
std::vector<QVariant> orderKey(const Table::Impl& im, const QVariantList& fieldValues, size_t n);
// Lists the view again when another connection changed the file.
void freshen(Table& t, Table::Impl& im, DataSetPrivate& d);
// In a view listed in windows: the row of that row id alone listed (read from the file as it is
// now), true; false when the view does not hold it (the rows listed stay as they were).
bool seekRow(Table::Impl& im, DataSetPrivate& d, int64_t rowId);
// Puts a row just written (its values, by field) in its place in the view and stands on it.
void placeRow(Table& t, Table::Impl& im, DataSetPrivate& d, int64_t id, const QVariant* values);
// The statement of one row's values by row id (Impl::rowStmt), prepared on the connection in use
// when it is not; its layout in rowSource and rowKinds.
Stmt& rowStatement(Table::Impl& im);

} // namespace detail

} // namespace dbe
