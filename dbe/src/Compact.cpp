// Free pages of table files: their size, and their return to the system.
#include "Internal.h"

#include <dbe/Compact.h>
#include <dbe/Table.h>

#include <QFileInfo>

#include <algorithm>

namespace dbe {

using namespace detail;

int64_t FreeSpace(const QString& tableFile)
{
    try {
        sqlite3* db = openTableFile(tableFile, true);
        int64_t pages = 0, size = 0;
        try {
            Stmt count(db, QStringLiteral("PRAGMA freelist_count"));
            if (count.step()) pages = sqlite3_column_int64(count.get(), 0);
            Stmt page(db, QStringLiteral("PRAGMA page_size"));
            if (page.step()) size = sqlite3_column_int64(page.get(), 0);
        } catch (...) {
            closeDb(db);
            return 0;
        }
        closeDb(db);
        return pages * size;
    } catch (...) {
        return 0;
    }
}

int64_t Compact(const QString& tableFile)
{
    const QFileInfo info(tableFile);
    const int64_t before = info.size();
    Table t(QString(), info.absoluteFilePath());
    t.Pack();
    return std::max<int64_t>(0, before - QFileInfo(info.absoluteFilePath()).size());
}

} // namespace dbe
