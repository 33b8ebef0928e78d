#pragma once
// Free space inside a table file, and giving it back to the system.
//
// Rows deleted, or rewritten smaller (a recording stored compressed), leave pages that hold
// nothing: the file keeps them for later rows and does not shrink by itself.
#include <QString>

#include <cstdint>

namespace dbe {

// Bytes of the file that hold nothing: its free pages, and the old pages a compaction killed
// before it cut the file left past the table's last page; 0 when the file cannot be read.
int64_t FreeSpace(const QString& tableFile);

// Rewrites the table file without its free pages (SQLite's VACUUM: the compacted content is
// written over the file under its rollback journal, so a program killed at any point leaves the
// table whole, as it was before or as it is after). The table must be free: no cursor of this
// program and no other program may have it open. Returns the bytes the file shrank by. Raises
// EngineError when the table is in use (table locked or busy), when the disk has no room for the
// journal and the compacted copy, or on any other error; the table is then left as it was.
int64_t Compact(const QString& tableFile);

} // namespace dbe
