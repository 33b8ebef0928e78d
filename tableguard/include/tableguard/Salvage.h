#pragma once
// Rescue of the rows of a damaged table file.
//
// The damaged file is read directly (read-only, never written): every row that can still be
// read is handed on, damaged pages are stepped over, and the scan goes on after them. Rows are
// written into a healthy table file of the engine's format with their stored values unchanged
// (fields matched by name, autoincrement values kept).

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>

#include <tableguard/PageReader.h>

namespace tableguard {

// One row read from a damaged file: the stored values of the named columns, as they are kept
// in the file (integers, reals, texts, bytes; null as an invalid QVariant).
struct SalvagedRow {
    int64_t rowId = 0;
    QStringList columns;
    QVariantList values;
};

// Why a row that was read could not be written.
enum class RejectReason { KeyViolation, Problem };

struct SalvageResult {
    bool sourceReadable = false;  // SQLite opened the file as a table and could list its rows
    bool structureKnown = false;  // the columns came from a field list (the file's or the backup's)
    bool scanComplete = false;    // every record found was decoded whole and no page is lost
    int rowsRead = 0;             // rows handed on (both sources)
    int rowsFromPages = 0;        // of which only the page reader reached
    int rowsWritten = 0;
    int keyViolations = 0;
    int problems = 0;
    int misfits = 0;              // records whose shape does not fit the field list
    int keptAside = 0;            // refused rows and misfits stored in a problem or key-violation table
    int undecodable = 0;          // records found that could not be decoded whole, nor read by SQLite
    int textsRepaired = 0;        // rows handed on whose texts held bytes that are no UTF-8 (read as U+FFFD)
    int lostPages = 0;            // pages that may have held rows and could not be read, by any way
    int disorderedPages = 0;      // pages whose row ids are out of order: their rows may hold damaged values
    int damagedRegions = 0;       // stretches SQLite could not read (the page reader went over them)
    QList<QPair<int64_t, int64_t>> unreadableRanges;  // rowids after / before each stretch
    QString error;                // first error met (empty when none)

    // Every row and record found is in the destination, or set aside in a problem table.
    bool everyReadableRowKept() const { return rowsWritten + keptAside == rowsRead + misfits; }
    // Nothing was left behind: every record decoded as stored, every row written where it belongs.
    bool complete() const {
        return structureKnown && scanComplete && misfits == 0 && rowsWritten == rowsRead && textsRepaired == 0;
    }
    // A line for the log: rows rescued and what could not be.
    QString summary() const;
};

// A unique key of a destination table besides the row id: its fields, and whether letter case
// counts in it.
struct UniqueKey {
    QStringList fields;
    bool caseInsensitive = false;
};
// The unique keys of a table file of the engine's format other than its row id (none when its
// description cannot be read).
QList<UniqueKey> uniqueKeysOf(const QString& file);

// Field list (name and kind) of a table file of the engine's format, read through SQLite, else
// from its pages; empty when it cannot be read.
QList<FieldShape> readFieldList(const QString& file);

// Reads every row of the table file sourceFile: first through SQLite (its scan as far as it goes,
// then a look-up by key of each row id the pages show that the scan did not give and, when it
// stopped on damage, of the ids between them), then, page by page, the rows SQLite could not
// read. The same record is handed on once; undecodable and lostPages count only what came back
// by no way. A text holding bytes that are
// no UTF-8 (a damaged character) reads with U+FFFD in their place, the rest of its row as stored;
// such a record on a page whose row ids are out of order goes to onMisfit as stored, and a row
// whose date or time text the engine cannot read is handed on with a copy to onMisfit. A record
// of row id 0 with no value is no row and is not handed on. Records that claim one row id,
// or one value of a unique key (uniqueKeys: the destination's), are all handed on: a record that
// loses the claim to one of a more trusted page (a sound page before a damaged one) comes after
// every other row, so that a destination keeping the first of each key sets it aside.
// Columns come from the file's
// own field list, else from structure (the backup's); a record that does not fit them goes to
// onMisfit (values as stored, columns empty) and never into a column by guess. onRow is called
// for each fitting row; the scan stops early when it returns false. onMisfit returns true when
// it kept the record somewhere.
SalvageResult readRows(const QString& sourceFile, const std::function<bool(const SalvagedRow&)>& onRow,
                       const QList<FieldShape>& structure = {},
                       const std::function<bool(const SalvagedRow&, const QString&)>& onMisfit = {},
                       const QList<UniqueKey>& uniqueKeys = {});

// Field names and inner table name of a table file of the engine's format; false when its
// description cannot be read.
bool readTableColumns(const QString& file, QString& innerName, QStringList& columns);

// Appends the readable rows of sourceFile to the healthy table file destFile (fields matched by
// name, case-insensitively; the destination's field list stands in for a damaged one; its unique
// keys decide which of two records claiming one value is set aside). A row
// the destination refuses goes to rejected, a record that fits no field to misfit (when
// given; each returns true when it kept the row); it is counted as not written.
SalvageResult salvageInto(const QString& sourceFile, const QString& destFile,
                          const std::function<bool(const SalvagedRow&, RejectReason, const QString&)>& rejected = {},
                          const std::function<bool(const SalvagedRow&, const QString&)>& misfit = {});

// Copies every row of the table file `from` into the table file `into`, which holds none yet,
// raw (stored values and row ids unchanged, fields matched by name), in one transaction: true when
// exactly `expected` rows went in; false (nothing written) when `into` already holds rows, a row
// is refused or a file cannot be opened.
bool appendRowsRaw(const QString& from, const QString& into, int expected);

// Appends rows to a healthy table file of the engine's format, raw (stored values unchanged).
// Returns the number written; rows refused go to rejected.
class RawTableWriter {
public:
    RawTableWriter() = default;
    ~RawTableWriter();
    RawTableWriter(const RawTableWriter&) = delete;
    RawTableWriter& operator=(const RawTableWriter&) = delete;

    // Opens destFile and prepares to write the given columns (those the file lacks are left
    // out). False with error() when the file cannot be opened as a table.
    bool open(const QString& destFile, const QStringList& columns);
    // Writes one row (values in the order of the columns given to open). False when refused;
    // reason and message tell why.
    bool write(const QVariantList& values, RejectReason* reason = nullptr, QString* message = nullptr);
    // Commits; false when the commit failed (nothing written then).
    bool commit();
    void close();
    QString error() const { return error_; }

private:
    void* db_ = nullptr;
    void* stmt_ = nullptr;
    QList<int> sourceIndex_;   // position in the caller's columns of each bound column
    QString error_;
    bool inTransaction_ = false;
};

// A table that keeps what a rebuild could not put back: the rows the rebuilt table refused
// (their fields filled) and the records that fit no field (fields empty, values written out in
// PROBLEM_TEXT). Its fields are the table's (an autoincrement as a plain integer), then
// PROBLEM_ROWID and PROBLEM_TEXT. Created when the first row comes; a file already there is
// kept aside.
class ProblemTable {
public:
    ProblemTable(const QString& path, const QList<FieldShape>& fields) : path_(path), fields_(fields) {}
    bool keepRow(const SalvagedRow& row, const QString& why);
    bool keepMisfit(const SalvagedRow& record, const QString& why);
    // Commits what was kept; false when it could not be.
    bool commit();
    int kept() const { return kept_; }
    QString path() const { return path_; }

private:
    bool ensureOpen();
    QString path_;
    QList<FieldShape> fields_;
    std::unique_ptr<RawTableWriter> writer_;
    bool failed_ = false;
    int kept_ = 0;
};

// A record's values written out for the problem table: NULL, numbers, 'texts', x'bytes'.
QString describeValues(const QVariantList& values);

// A name beside file for a kept copy of a damaged table: "<base>_<yyyyMMdd_HHmmss>.damaged"
// (then "_2", "_3" ... when taken). It never matches "<base>.*" nor "*.db", so folder scans and
// table copies leave it alone.
QString quarantineName(const QString& file);
// Copies file to its quarantine name; returns the copy's path, empty when the copy failed.
QString quarantineCopy(const QString& file);
// Renames file to its quarantine name; returns the new path, empty when the rename failed.
QString quarantineMove(const QString& file);

// The name beside a table file under which a repair makes its new table before it takes the
// table's place in one rename: "<table file>.rebuilt" (the engine lists no such file as a table).
// The table protection and the table utility use the same one.
QString rebuiltFileFor(const QString& tableFile);

} // namespace tableguard
