#pragma once
// Rows looked up by a key, and rows copied from one table into another, each through statements
// prepared once.
//
// KeyedRows reads chosen fields of the rows of an open table whose key field equals a value: one
// prepared keyed statement per look-up, where a filter or a range would list the cursor's view
// again. RowCopy appends to an open table a row copied from the row of another open table found
// by its key: the values go from the source file's statement straight into the target's insert,
// a blob never copied into this program's memory (a recording of megabytes costs SQLite's own
// read and write of it, nothing more).
//
// Both read the files as the tables' cursors do: through the connection of the transaction that
// holds a file when there is one, else through the cursor's own connection; they prepare their
// statements again when a transaction starts or ends. Values are those of the file as it is when
// the call runs (no listing of the cursor is involved).
#include <dbe/Table.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>

namespace dbe {

// One read of a read-only table's file for as long as it lives: the cursor's own connection
// begins a read transaction and keeps it, so that the statements of the cursor and of KeyedRows
// and RowCopy on that table read the same state of the file without taking and checking the
// file's lock again at each statement (a look-up of a few rows otherwise costs several system
// calls). Other programs cannot commit to that file meanwhile (they wait as for any reader):
// for files nobody else writes, such as files unpacked from an archive. Nothing while a
// transaction holds the file (its connection reads it already). DatabaseError for a closed or
// a writable table.
class ReadScope {
public:
    explicit ReadScope(Table& table);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    Table& table_;
    void* db_ = nullptr;   // the connection whose read it began, when it began one
};

class KeyedRows {
public:
    // table: an open table; keyField: the field a look-up compares; fields: the fields read.
    // DatabaseError "<table>: Field 'x' not found" for a field the table lacks.
    KeyedRows(Table& table, const QString& keyField, const QStringList& fields);
    ~KeyedRows();
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;

    struct Row {
        int64_t rowId = -1;
        QVariantList values;   // of the fields, in their order
    };
    // The rows whose key field equals key, in row-id order, with the values of the fields as
    // Field::Value reads them (a blob field reads null); none for a null key.
    QList<Row> rows(const QVariant& key);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class RowCopy {
public:
    // A field copied: the source field's value into the target field (`to` empty: the field of
    // the same name). A null value, or a source table without that field (an older layout),
    // gives ifNull when it is set, else null.
    struct Copied {
        QString from;
        QString to;
        QVariant ifNull;
    };

    // source, target: open tables (distinct cursors, possibly on one connection); keyField: the
    // source field a copy finds its row by (empty: the row id, as KeyedRows gives it). DatabaseError for a field the target lacks, or for
    // a key field the source lacks.
    RowCopy(Table& source, const QString& keyField, Table& target, const QList<Copied>& fields);
    ~RowCopy();
    RowCopy(const RowCopy&) = delete;
    RowCopy& operator=(const RowCopy&) = delete;

    // Appends to the target a row of the copied fields of the first source row (in row-id order)
    // whose key field equals key, and of `values` (target field, value); every other field null,
    // the autoincrement field the engine's next value. Values take the target field's kind as
    // Field::setValue gives it (texts cut to the field's width); blobs are copied as they are
    // stored. The row is written as a Post writes it (the lock file checked, committed at once
    // outside a transaction, the transaction's inside one), the target standing on it after,
    // without BeforePost / AfterPost (there is no edit buffer). Returns the new row's row id (its
    // autoincrement value, also the target's LastInsertId), or -1 when no source row has that
    // key (nothing is written). The target must be in browse state (DatabaseError otherwise);
    // a refused write raises as Post does.
    int64_t append(const QVariant& key, const QList<std::pair<QString, QVariant>>& values = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dbe
