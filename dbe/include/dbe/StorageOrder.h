#pragma once
// Where a table file keeps its fields.
//
// A table's fields keep the order it was defined with: FieldDefs, Fields(i), "SELECT *" and
// "INSERT INTO t VALUES" through the engine, batch moves and text exports all see that order.
// Inside the file the large variable-length fields (memos and blobs) are stored after all the
// others, so that reading the other fields of a row never walks through the pages of a blob.
// Files written before stored their fields in the defined order: they keep working, and are
// rebuilt once by the programs' upgrades. A field added later (ALTER TABLE ... ADD) is stored
// after the existing ones until the next rebuild.
#include <QString>
#include <QStringList>

namespace dbe {

// True when the table file stores its large fields after all its other fields (a file without
// large fields always does). A file whose description cannot be read counts as current: there
// is nothing to rebuild in it (the table protection deals with damaged files).
bool StorageOrderCurrent(const QString& tableFile);

// The table files of a folder (names as Session::GetTableNames gives them) that are not current.
QStringList TablesToReorder(const QString& folder);

// Rebuilds a table file whose large fields are not stored last, atomically: a new file beside
// it ("<file>.reorder") receives the same field list, indexes, rows (row ids kept) and
// autoincrement counter, is flushed to disk and renamed over the old file. A rebuild cut short
// at any point leaves the old file whole; its leftover is removed by the next rebuild.
// Returns false when the file was current (nothing written). Raises EngineError when the table
// is open (in this process or another program), locked or in a transaction, when it cannot be
// read, or when the new file cannot be written; the old file is then left as it was.
bool RebuildStorageOrder(const QString& tableFile);

} // namespace dbe
