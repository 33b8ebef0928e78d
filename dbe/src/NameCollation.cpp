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

#include <algorithm>

namespace dbe::detail {

namespace {

bool isAscii(const unsigned char* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

// compareNames on two texts of ASCII letters only: their letters in lower case, a name before
// its continuations, then (case-sensitive) the texts themselves.
int compareAscii(const unsigned char* a, int na, const unsigned char* b, int nb, bool caseInsensitive)
{
    const int n = std::min(na, nb);
    for (int i = 0; i < n; ++i) {
        const int x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i], y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    if (na != nb) return na < nb ? -1 : 1;
    if (caseInsensitive) return 0;
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

template <bool CaseInsensitive>
int compareUtf8(void*, int na, const void* a, int nb, const void* b)
{
    return compareNameTexts(static_cast<const char*>(a), na, static_cast<const char*>(b), nb, CaseInsensitive);
}

} // namespace

// The texts as the files store them (UTF-8): no conversion for names of ASCII letters, the
// others read as the cursors read them (QString::fromUtf8).
int compareNameTexts(const char* a, int na, const char* b, int nb, bool caseInsensitive)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    if (isAscii(x, na) && isAscii(y, nb)) return compareAscii(x, na, y, nb, caseInsensitive);
    const QString u = QString::fromUtf8(a, na), v = QString::fromUtf8(b, nb);
    return orvo::common::compareNames(u, v, caseInsensitive);
}

void registerNameCollations(sqlite3* db)
{
    sqlite3_create_collation_v2(db, "ORVO_NAME", SQLITE_UTF8, nullptr, compareUtf8<false>, nullptr);
    sqlite3_create_collation_v2(db, "ORVO_NAME_CI", SQLITE_UTF8, nullptr, compareUtf8<true>, nullptr);
}

} // namespace dbe::detail

void dbe::RegisterNameCollations(sqlite3* db) { detail::registerNameCollations(db); }
