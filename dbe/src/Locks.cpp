// Table locks between programs.
//
// Every open of a table, and every table lock, is written into a small lock file beside
// the table (".<table file>.lck", hidden so that folder scans and "<name>.*" copies leave
// it alone): one line "<pid> <mode>" per process and mode. The file is read and rewritten
// under flock(). Lines of processes that no longer run are ignored and dropped. Modes:
//   S  the table is open (shared)          X  the table is open exclusively
//   P  persistent exclusive lock           W  write lock        R  read lock
// A process never conflicts with itself for S, P, W and R; an exclusive open (X) also
// refuses other cursors of the same process. A process writes one line per table and mode
// and counts its holders itself: a second cursor on a table leaves the file alone, and the
// line goes when the last holder lets the mode go.
#include "Internal.h"
#include "KnownStructure.h"
#include "QueryConnections.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <atomic>
#include <map>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbe::detail {

namespace {

struct ProcState {
    pid_t pid = 0;
    // canonical path -> mode -> count
    std::map<QString, std::map<char, int>> held;
};

QMutex& mutex()
{
    static QMutex m;
    return m;
}

// The process id, asked of the system once and again after a fork (a child holds nothing).
std::atomic<pid_t> knownPid{0};

pid_t processId()
{
    static const int registered = pthread_atfork(nullptr, nullptr, [] { knownPid.store(0, std::memory_order_relaxed); });
    (void)registered;
    pid_t p = knownPid.load(std::memory_order_relaxed);
    if (p == 0) {
        p = getpid();
        knownPid.store(p, std::memory_order_relaxed);
    }
    return p;
}

ProcState& state()
{
    static ProcState s;
    if (s.pid != processId()) {   // after fork: the child holds nothing
        s.pid = processId();
        s.held.clear();
    }
    return s;
}

// The same key for a table file whether or not it exists at the moment (a repair deletes
// and re-creates the file while it holds its lock): canonical folder + file name. A folder's
// canonical path is looked up once (resolving it takes a system call per path component).
QString canonical(const QString& path)
{
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    static QMutex cacheMutex;
    static QHash<QString, QString> cache;
    QString dir;
    {
        QMutexLocker g(&cacheMutex);
        dir = cache.value(folder);
    }
    if (dir.isEmpty()) {
        dir = QFileInfo(folder).canonicalFilePath();
        if (dir.isEmpty()) return folder + '/' + fi.fileName();   // no such folder (yet): not kept
        QMutexLocker g(&cacheMutex);
        if (cache.size() > 256) cache.clear();
        cache.insert(folder, dir);
    }
    return dir + '/' + fi.fileName();
}

bool alive(pid_t pid)
{
    if (pid <= 0) return false;
    if (kill(pid, 0) == 0) return true;
    return errno != ESRCH;
}

struct LockFile {
    int fd = -1;
    QString path;
    off_t size = 0;   // as it was found under the lock
    // closing the only descriptor of the file lets its lock go
    ~LockFile()
    {
        if (fd >= 0) ::close(fd);
    }
    bool open(const QString& p, bool create)
    {
        path = p;
        const QByteArray n = QFile::encodeName(p);
        for (int attempt = 0; attempt < 20; ++attempt) {
            fd = ::open(n.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
            if (fd < 0) {
                if (errno == ENOENT && !create) return false;
                // read-only folder: nothing can be recorded; treat as no locks
                return false;
            }
            if (flock(fd, LOCK_EX) != 0) {
                ::close(fd);
                fd = -1;
                return false;
            }
            struct stat a {}, b {};
            if (fstat(fd, &a) == 0 && stat(n.constData(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
                size = a.st_size;
                return true;
            }
            // removed or replaced between open and lock: try again
            ::close(fd);
            fd = -1;
            if (!create) return false;
        }
        return false;
    }
    // other processes' live entries
    std::vector<std::pair<pid_t, char>> readOthers(pid_t self)
    {
        std::vector<std::pair<pid_t, char>> out;
        // every program changes the file under the lock only: its size is the one found
        QByteArray data;
        if (size > 0) {
            data.resize(qsizetype(size));
            qsizetype got = 0;
            while (got < data.size()) {
                const ssize_t n = ::pread(fd, data.data() + got, size_t(data.size() - got), off_t(got));
                if (n <= 0) break;
                got += n;
            }
            data.truncate(got);
        }
        for (const QByteArray& line : data.split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() < 2 || parts[1].isEmpty()) continue;
            bool ok = false;
            const pid_t pid = pid_t(parts[0].toLong(&ok));
            if (!ok || pid == self || !alive(pid)) continue;
            out.emplace_back(pid, parts[1].at(0));
        }
        return out;
    }
    void write(const std::vector<std::pair<pid_t, char>>& others, pid_t self, const std::map<char, int>& mine)
    {
        QByteArray out;
        for (const auto& [pid, mode] : others)
            out += QByteArray::number(pid) + ' ' + mode + '\n';
        for (const auto& [mode, count] : mine)
            if (count > 0) out += QByteArray::number(self) + ' ' + mode + '\n';
        if (out.isEmpty()) {
            ::unlink(QFile::encodeName(path).constData());
            return;
        }
        // written over and cut to its length: emptied first, the file system would flush it at
        // its close (the replace-by-truncate safeguard of ext4), for every open of a table
        // (a text as long as the one before, or longer, needs no cut)
        if (::pwrite(fd, out.constData(), size_t(out.size()), 0) == ssize_t(out.size()) && off_t(out.size()) < size) {
            const int rc = ftruncate(fd, out.size());
            (void)rc;
        }
    }
};

bool conflicts(char wanted, char other)
{
    switch (wanted) {
    case LockShared: return other == LockExclusive || other == LockPersistent;
    case LockExclusive: case LockPersistent: return true;
    case LockWrite: return other != LockShared;
    case LockRead: return other == LockWrite || other == LockExclusive || other == LockPersistent;
    default: return false;
    }
}

QString describe(char mode)
{
    switch (mode) {
    case LockExclusive: return QStringLiteral("opened exclusively");
    case LockPersistent: return QStringLiteral("locked for repair");
    case LockWrite: return QStringLiteral("write-locked");
    case LockRead: return QStringLiteral("read-locked");
    default: return QStringLiteral("open");
    }
}

} // namespace

QString Locks::lockFileFor(const QString& tablePath)
{
    const QFileInfo fi(canonical(tablePath));
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lck");
}

void Locks::acquire(const QString& tablePath, LockMode mode)
{
    // the process takes the file for itself (to change its structure, rebuild, repair or
    // delete it): the idle connections of queries let it go first
    if (mode == LockExclusive || mode == LockPersistent) {
        releaseQueryConnections(tablePath);
        forgetStructure(tablePath);   // what cursors kept of its structure is read again
    }
    QMutexLocker guard(&mutex());
    ProcState& st = state();
    const QString key = canonical(tablePath);
    auto& mine = st.held[key];
    // inside this process only an exclusive open conflicts
    if (mode == LockExclusive) {
        for (const auto& [m, c] : mine)
            if (c > 0 && (m == LockShared || m == LockExclusive))
                throwEngine(Err::FileBusy, QStringLiteral("Table is busy.\nTable: %1").arg(tablePath));
    } else if (mode == LockShared && mine[LockExclusive] > 0) {
        throwEngine(Err::FileBusy, QStringLiteral("Table is busy.\nTable: %1").arg(tablePath));
    }
    // the process holds the table in this mode already: its line is in the lock file, and no
    // other process took a conflicting lock since (the line refuses it); only the count grows
    if (mode != LockExclusive && mine[char(mode)] > 0) {
        mine[char(mode)]++;
        return;
    }
    LockFile lf;
    if (lf.open(lockFileFor(key), true)) {
        const auto others = lf.readOthers(st.pid);
        for (const auto& [pid, m] : others) {
            if (conflicts(char(mode), m)) {
                const std::map<char, int> unchanged = mine;
                lf.write(others, st.pid, unchanged);
                throwEngine(mode == LockShared ? Err::FileLocked : Err::FileLocked,
                            QStringLiteral("Table is locked.\nTable: %1\nThe table is %2 by another program (process %3).")
                                .arg(tablePath, describe(m)).arg(pid));
            }
        }
        mine[char(mode)]++;
        lf.write(others, st.pid, mine);
    } else {
        mine[char(mode)]++;
    }
}

void Locks::release(const QString& tablePath, LockMode mode)
{
    QMutexLocker guard(&mutex());
    ProcState& st = state();
    const QString key = canonical(tablePath);
    auto it = st.held.find(key);
    if (it == st.held.end() || it->second[char(mode)] <= 0) {
        if (mode == LockPersistent || mode == LockWrite || mode == LockRead)
            throwEngine(Err::NotLocked, QStringLiteral("Record/Table is not locked.\nTable: %1").arg(tablePath));
        return;
    }
    // the line stays while other cursors of the process hold the mode
    if (--it->second[char(mode)] > 0) return;
    LockFile lf;
    if (lf.open(lockFileFor(key), false)) {
        const auto others = lf.readOthers(st.pid);
        lf.write(others, st.pid, it->second);
    }
    bool any = false;
    for (const auto& [m, c] : it->second) any = any || c > 0;
    if (!any) st.held.erase(it);
}

void Locks::checkCanWrite(const QString& tablePath)
{
    checkCanWriteLockFile(lockFileFor(canonical(tablePath)), tablePath);
}

void Locks::checkCanWriteLockFile(const QString& lockPath, const QString& tablePath, CheckMemo& memo)
{
    // one system call when the lock file is as it was at the last clean check: no line came
    // or went since (a change moves its times, unless it came in the same clock tick as the
    // one before: a file that was changing then is read every time)
    FileStamp now;
    const bool exists = stampOf(lockPath, now);
    if (memo.valid && exists == memo.exists &&
        (!exists || (now.dev == memo.dev && now.ino == memo.ino && now.size == memo.size && now.mtimeNs == memo.mtimeNs &&
                     now.ctimeNs == memo.ctimeNs)))
        return;
    memo.valid = false;
    checkCanWriteLockFile(lockPath, tablePath);
    memo.exists = exists;
    memo.dev = now.dev;
    memo.ino = now.ino;
    memo.size = now.size;
    memo.mtimeNs = now.mtimeNs;
    memo.ctimeNs = now.ctimeNs;
    memo.valid = !exists || !settling(now);
}

void Locks::checkCanWriteLockFile(const QString& lockPath, const QString& tablePath)
{
    QMutexLocker guard(&mutex());
    ProcState& st = state();
    LockFile lf;
    if (!lf.open(lockPath, false)) return;
    for (const auto& [pid, m] : lf.readOthers(st.pid)) {
        if (m == LockWrite || m == LockRead || m == LockExclusive || m == LockPersistent)
            throwEngine(Err::FileLocked, QStringLiteral("Table is locked.\nTable: %1\nThe table is %2 by another program (process %3).")
                                             .arg(tablePath, describe(m)).arg(pid));
    }
}

} // namespace dbe::detail
