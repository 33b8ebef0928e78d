// One blob field read by row id on a read-only connection of its own.
#include "Internal.h"

#include <dbe/BlobReader.h>

namespace dbe {

using namespace detail;

namespace {
constexpr int kBusyMs = 15000;
}

BlobReader::BlobReader(const QString& tableFile, const QString& fieldName)
{
    db_ = openTableFile(tableFile, true);
    // a writer's commit (a group of large rows flushed to disk) may hold the file for a while
    sqlite3_busy_timeout(db_, kBusyMs);
    try {
        const TableMeta meta = readMeta(db_);
        for (const FieldDef& f : meta.fields)
            if (f.Name.compare(fieldName, Qt::CaseInsensitive) == 0) column_ = f.Name.toUtf8();
        if (column_.isEmpty()) throw DatabaseError(QStringLiteral("Field '%1' not found.").arg(fieldName));
        table_ = meta.internalName.toUtf8();
    } catch (...) {
        closeDb(db_);
        throw;
    }
}

BlobReader::~BlobReader() { closeDb(db_); }

bool BlobReader::read(int64_t rowId, QByteArray& out)
{
    out.resize(0);
    sqlite3_blob* blob = nullptr;
    // a handle holds a read of the file: it is closed right after the bytes are read, so that
    // a writer is never kept waiting for it
    int rc = sqlite3_blob_open(db_, "main", table_.constData(), column_.constData(), rowId, 0, &blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob);
        if (rc == SQLITE_ERROR) return false;   // no such row (or a value that is no blob nor text)
        throwSqlite(db_, rc, QStringLiteral("Reading row %1").arg(rowId));
    }
    const int size = sqlite3_blob_bytes(blob);
    if (size > 0) {
        out.resize(size);
        rc = sqlite3_blob_read(blob, out.data(), size, 0);
    }
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) {
        out.resize(0);
        throwSqlite(db_, rc, QStringLiteral("Reading row %1").arg(rowId));
    }
    return size > 0;
}

} // namespace dbe
