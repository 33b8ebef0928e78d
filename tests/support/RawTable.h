#pragma once
// A table file read with plain SQLite, apart from the engine: where its pages lie, for tests that
// damage them.
#include <QString>

namespace orvotest {

// The root page of the named table of a table file (name compared without case); 0 when the file
// has no such table or cannot be read.
int tableRootPage(const QString& tableFile, const QString& table);

} // namespace orvotest
