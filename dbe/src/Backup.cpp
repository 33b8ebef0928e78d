#include "Internal.h"

#include <dbe/Backup.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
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

    // Read-write, as every open of the engine, so that a journal left by a program that died
    // mid-commit is rolled back before the copy is read; read-only where the file cannot be written.
    int rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        closeDb(src);
        rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc != SQLITE_OK)
        fail(src, rc, QStringLiteral("Backup: cannot open %1").arg(source));
    configureConnection(src);

    QFile::remove(destination);
    QFile::remove(destination + QStringLiteral("-journal"));

    // A read transaction holds the file's shared lock: in rollback-journal mode no other
    // connection can write the file until it ends (a writer needs the exclusive lock to commit
    // or to spill its cache), so the bytes read meanwhile are one committed state. They are read
    // through SQLite's own handle of the file: opening and closing another descriptor of it in
    // this process would drop the process's locks on it.
    rc = sqlite3_exec(src, "BEGIN", nullptr, nullptr, nullptr);
    for (int busyRounds = 0; rc == SQLITE_OK;) {
        rc = sqlite3_exec(src, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++busyRounds < 50) {
            QThread::msleep(100);
            rc = SQLITE_OK;
            continue;
        }
        break;
    }
    if (rc != SQLITE_OK)
        fail(src, rc, QStringLiteral("Backup of %1").arg(source));
    QByteArray mode;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(src, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            mode = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
        sqlite3_finalize(st);
    }
    if (mode != "wal") {
        sqlite3_file* file = nullptr;
        sqlite3_int64 size = 0;
        if (sqlite3_file_control(src, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
            file->pMethods->xFileSize(file, &size) != SQLITE_OK)
            fail(src, SQLITE_IOERR, QStringLiteral("Backup of %1").arg(source));
        const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            fail(nullptr, SQLITE_CANTOPEN, QStringLiteral("Backup: cannot create %1: %2").arg(destination, QString::fromLocal8Bit(strerror(errno))));
        QByteArray buf(1 << 20, Qt::Uninitialized);
        int err = SQLITE_OK;
        for (sqlite3_int64 off = 0; off < size && err == SQLITE_OK;) {
            const int n = int(std::min<sqlite3_int64>(buf.size(), size - off));
            err = file->pMethods->xRead(file, buf.data(), n, off);
            for (int done = 0; err == SQLITE_OK && done < n;) {
                const ssize_t w = ::write(out, buf.constData() + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    err = SQLITE_IOERR_WRITE;
                else
                    done += int(w);
            }
            off += n;
        }
        const bool synced = err == SQLITE_OK && ::fsync(out) == 0;
        ::close(out);
        sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);
        if (err != SQLITE_OK)
            fail(nullptr, err, QStringLiteral("Backup of %1 to %2").arg(source, destination));
        closeDb(src);
        if (!synced) {
            QFile::remove(destination);
            throwEngine(Err::WriteErr, QStringLiteral("Backup: cannot flush %1 to disk").arg(destination), errno);
        }
        return;
    }
    // A file in WAL mode: its committed state is spread over the file and its log; SQLite's
    // online backup puts it together.
    sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);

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
