// The order of names on the engine's connections: SQLite collations ORVO_NAME and ORVO_NAME_CI
// (the latter for case-insensitive indexes), the order compareNames gives, so that a view
// listed by SQLite and the keys the cursor compares in memory agree.
//
// The collations are used only in the engine's own statements (ORDER BY and ranges of a view
// on an alphanumeric field); the files' indexes keep SQLite's built-in collations, so a table
// file stays readable and writable by any SQLite program.
#include "Internal.h"

#include <dbe/NameCollation.h>

#include <orvo/common/NameOrder.h>

#include <sqlite3.h>

namespace dbe::detail {

namespace {

template <bool CaseInsensitive>
int compareUtf16(void*, int na, const void* a, int nb, const void* b)
{
    const QStringView x(static_cast<const char16_t*>(a), na / 2), y(static_cast<const char16_t*>(b), nb / 2);
    return orvo::common::compareNames(x, y, CaseInsensitive);
}

} // namespace

void registerNameCollations(sqlite3* db)
{
    sqlite3_create_collation_v2(db, "ORVO_NAME", SQLITE_UTF16_ALIGNED, nullptr, compareUtf16<false>, nullptr);
    sqlite3_create_collation_v2(db, "ORVO_NAME_CI", SQLITE_UTF16_ALIGNED, nullptr, compareUtf16<true>, nullptr);
}

} // namespace dbe::detail

void dbe::RegisterNameCollations(sqlite3* db) { detail::registerNameCollations(db); }
