#include "Internal.h"

#include <dbe/Backup.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

namespace dbe {

using namespace detail;

bool SyncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void BackupTableFile(const QString& source, const QString& destination)
{
    const QFileInfo fi(source);
    if (!fi.exists() || !fi.isFile())
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nFile or directory does not exist.\nTable: %1").arg(source));
    if (fi.size() == 0)
        throwEngine(Err::HeaderCorrupt, QStringLiteral("Corrupt table/index header.\nFile: %1").arg(source), SQLITE_NOTADB);

    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    auto fail = [&](sqlite3* db, int rc, const QString& what) {
        // The message is taken before the connections close.
        try {
            throwSqlite(db, rc, what);
        } catch (...) {
            closeDb(src);
            closeDb(dst);
            QFile::remove(destination);
            QFile::remove(destination + QStringLiteral("-journal"));
            throw;
        }
    };

    int rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        fail(src, rc, QStringLiteral("Backup: cannot open %1").arg(source));
    configureConnection(src);

    QFile::remove(destination);
    QFile::remove(destination + QStringLiteral("-journal"));
    rc = sqlite3_open_v2(QFile::encodeName(destination).constData(), &dst,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        fail(dst, rc, QStringLiteral("Backup: cannot create %1").arg(destination));
    configureConnection(dst);
    // The copy is flushed once at the end: no journal, no sync per page.
    sqlite3_exec(dst, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(dst, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);

    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b)
        fail(dst, sqlite3_errcode(dst), QStringLiteral("Backup of %1").arg(source));
    // One step for the whole file: a single read of the source, so the copy is one state of it.
    // A writer holding the file makes the step answer busy; it is tried again for a while.
    int busyRounds = 0;
    for (;;) {
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_DONE)
            break;
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++busyRounds < 50) {
            QThread::msleep(100);
            continue;
        }
        break;
    }
    const int finishRc = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        fail(rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? src : dst, rc, QStringLiteral("Backup of %1").arg(source));
    if (finishRc != SQLITE_OK)
        fail(dst, finishRc, QStringLiteral("Backup of %1").arg(source));
    closeDb(src);
    closeDb(dst);
    if (!SyncPath(destination)) {
        QFile::remove(destination);
        throwEngine(Err::WriteErr, QStringLiteral("Backup: cannot flush %1 to disk").arg(destination), errno);
    }
}

} // namespace dbe
