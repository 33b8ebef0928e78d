// The check of a table file's pages for damage that reads without an error.
#include "Internal.h"

#include <dbe/DamageCheck.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace dbe {

using namespace detail;

QString FindUnseenDamage(const QString& path, qint64 limit)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.size() == 0 || fi.size() > limit)
        return {};
    // The check visits the pages in the order of the trees; a file not yet in the system's
    // cache is read ahead in one sequential pass first, much faster than page by page.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<char> chunk(1 << 20);
        while (::read(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    }
    sqlite3* db = nullptr;
    try {
        db = openFoundTableFile(path, true);
    } catch (const EngineError&) {
        return {};  // the table's own opening says why
    }
    // A writer holds the file only for its commit: a short wait, then the check is given up.
    sqlite3_busy_timeout(db, 1000);
    QStringList problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            problems << QString::fromUtf8(text ? text : "");
        }
    }
    const int primary = rc & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        problems << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    closeDb(db);
    if (primary != SQLITE_DONE && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
        return {};  // busy, locked, or unreadable: not a finding of damage
    if (problems.size() == 1 && problems.first() == QLatin1String("ok"))
        return {};
    return problems.join(QLatin1Char('\n'));
}

} // namespace dbe
