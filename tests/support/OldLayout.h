#pragma once
// Table files as the engine wrote them before it stored the large fields (memos, blobs) last:
// every column in field order. Written with plain SQLite, apart from the engine.
#include <QString>

namespace orvotest {

// Rewrites a table file of the engine so that it stores its columns in field order (the
// order of _dbe_fields), with the same rows, row ids, autoincrement counter, indexes and
// metadata. Returns false (with the reason in *error) when it cannot.
bool rewriteInFieldOrder(const QString& tableFile, QString* error = nullptr);

// The column names of the file's data table in stored order, joined by ','.
QString storedColumnOrder(const QString& tableFile);

} // namespace orvotest
