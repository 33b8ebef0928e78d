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
        int64_t freePages = 0, usedPages = 0, size = 0;
        try {
            // one read of the file: its free pages and its last page as the same state has them
            execSql(db, QStringLiteral("BEGIN"));
            Stmt count(db, QStringLiteral("PRAGMA freelist_count"));
            if (count.step()) freePages = sqlite3_column_int64(count.get(), 0);
            Stmt pages(db, QStringLiteral("PRAGMA page_count"));
            if (pages.step()) usedPages = sqlite3_column_int64(pages.get(), 0);
            Stmt page(db, QStringLiteral("PRAGMA page_size"));
            if (page.step()) size = sqlite3_column_int64(page.get(), 0);
        } catch (...) {
            closeDb(db);
            return 0;
        }
        // A compaction killed after its commit but before the file was cut to its new length
        // leaves the old pages past the table's last page: nothing reads them, and only a
        // compaction gives them back.
        const int64_t past = std::max<int64_t>(0, QFileInfo(tableFile).size() - usedPages * size);
        closeDb(db);
        return freePages * size + past;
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
