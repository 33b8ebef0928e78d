#pragma once
// A consistent copy of one table file while other connections and programs may write to it.
#include <QString>

namespace dbe {

// Copies the table file `source` to `destination` while other connections and programs may use
// it: the copy is the table as one committed state, never a mix of two. The file is read in one
// pass under SQLite's shared lock (a journal left by a program that died mid-commit is rolled
// back first; writers wait for the read to end); a file in WAL mode goes through SQLite's online
// backup instead. An existing destination (and a journal beside it) is replaced; the destination
// is flushed to disk (fsync) before returning.
// Raises EngineError when the source is missing (0x2728) or not a table file (0x2301), when it
// stays locked past the busy timeout, or when the destination cannot be written; a destination
// left half-written is removed.
void BackupTableFile(const QString& source, const QString& destination);

// Flushes a written file (or a folder, after a rename in it) to disk; false when it fails.
bool SyncPath(const QString& path);

} // namespace dbe
