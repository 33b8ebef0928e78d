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
    bool sourceReadable = false;  // the file opened as a table and its rows could be listed
    bool scanComplete = false;    // the scan reached the end without stepping over damage
    int rowsRead = 0;
    int rowsWritten = 0;
    int keyViolations = 0;
    int problems = 0;
    int damagedRegions = 0;       // stretches of rows that could not be read
    QList<QPair<int64_t, int64_t>> unreadableRanges;  // rowids after / before each stretch
    QString error;                // first error met (empty when none)

    // Every row of the source was read and written.
    bool complete() const { return sourceReadable && scanComplete && rowsWritten == rowsRead; }
};

// Reads every readable row of the table file sourceFile. onRow is called for each; the scan
// stops early when it returns false.
SalvageResult readRows(const QString& sourceFile, const std::function<bool(const SalvagedRow&)>& onRow);

// Field names and inner table name of a table file of the engine's format; false when its
// description cannot be read.
bool readTableColumns(const QString& file, QString& innerName, QStringList& columns);

// Appends the readable rows of sourceFile to the healthy table file destFile (fields matched by
// name, case-insensitively). A row the destination refuses goes to rejected (when given), with
// the reason; it is counted as not written.
SalvageResult salvageInto(const QString& sourceFile, const QString& destFile,
                          const std::function<void(const SalvagedRow&, RejectReason, const QString&)>& rejected = {});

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

// A name beside file for a kept copy of a damaged table: "<base>_<yyyyMMdd_HHmmss>.damaged"
// (then "_2", "_3" ... when taken). It never matches "<base>.*" nor "*.db", so folder scans and
// table copies leave it alone.
QString quarantineName(const QString& file);
// Copies file to its quarantine name; returns the copy's path, empty when the copy failed.
QString quarantineCopy(const QString& file);
// Renames file to its quarantine name; returns the new path, empty when the rename failed.
QString quarantineMove(const QString& file);

} // namespace tableguard
