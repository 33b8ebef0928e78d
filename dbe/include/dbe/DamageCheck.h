#pragma once
// Damage that SQLite reads without an error: a cell pointer that points outside its page, a
// cell written over, a free block that overlaps a cell. Reading such a page gives a row of nulls
// with row id 0, or a row that is not the one stored, and no error; only a check of the file's
// pages sees it.

#include <QString>
#include <QtGlobal>

namespace dbe {

// The largest table file checked whole when it is opened. SQLite's quick check reads every page
// of the file: about 4 ms per megabyte on the development machine (warm; twice that at a load of
// 40), so 16 MB keeps a start's checks of the tables it lists within a few tens of milliseconds
// for a practice of 200,000 measurements. A bigger file (the acquisitions of most practices) is
// checked page by page as it is read.
constexpr qint64 OpenCheckLimit = 16 * 1024 * 1024;

// What SQLite's quick check finds wrong in a table file: empty when the file is sound, and also
// when it was not checked (missing, bigger than limit, held by a writer, or not readable for
// another reason than damage: those are found when the table is opened). Otherwise the first
// problems found, one per line ("On tree page 6 cell 0: Offset 21913 out of range").
QString FindUnseenDamage(const QString& path, qint64 limit = OpenCheckLimit);

} // namespace dbe
