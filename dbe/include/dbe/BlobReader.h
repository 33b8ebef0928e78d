#pragma once
// Reads one blob field of a table file's rows by row id, on a read-only connection of its own,
// straight into a caller's buffer: a worker thread can read a large row while the cursor that
// found it goes on with other rows. The reader sees committed rows only.
#include <QByteArray>
#include <QString>

#include <cstdint>

struct sqlite3;

namespace dbe {

class BlobReader {
public:
    // Raises EngineError when the file is missing or damaged, DatabaseError when the table has
    // no such field.
    BlobReader(const QString& tableFile, const QString& fieldName);
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    // The field's bytes in row rowId (a Bookmark's row id) into out, resized to them (its
    // allocation is kept when large enough). False, out empty, when the row is gone or the
    // value null or empty. A writer committing holds the read back (up to 15 s, then
    // EngineError FileLocked); raises EngineError on a read error. One thread at a time.
    bool read(int64_t rowId, QByteArray& out);

private:
    sqlite3* db_ = nullptr;
    QByteArray table_;
    QByteArray column_;
};

} // namespace dbe
