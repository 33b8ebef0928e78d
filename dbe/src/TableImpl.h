#pragma once
// The state of an open table cursor, and the helpers its sources share: Table.cpp (open, close,
// posts, order, locks, definitions), TableView.cpp (the view's reading) and TableKeys.cpp (key
// search and ranges).
#include "Internal.h"

#include <dbe/Table.h>

#include <map>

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

namespace detail {

// The order of the view: of an index name or a field list (one of them empty; none: the primary
// index, or the row id).
void computeOrder(Table& t, Table::Impl& im, const QString& indexName, const QString& indexFields);
// The key values of the order for a key given field by field, on its first n fields.
std::vector<QVariant> orderKey(const Table::Impl& im, const QVariantList& fieldValues, size_t n);
// Lists the view again when another connection changed the file.
void freshen(Table& t, Table::Impl& im, DataSetPrivate& d);

} // namespace detail

} // namespace dbe
