// The connections queries run on, kept idle between statements (QueryConnections.h).
#include "QueryConnections.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace dbe::detail {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many idle connections (each holds up to 11 files open).
constexpr size_t kMaxIdle = 8;

using FileMetas = std::vector<std::shared_ptr<const QueryConnection::FileMeta>>;

struct Idle {
    QString key;
    std::vector<FileStamp> stamps;
    FileMetas metas;
    sqlite3* db = nullptr;
    Clock::time_point since;
};

// The idle connections of the process, and the thread that closes them once they have
// been idle kIdleMs.
class Pool {
public:
    const pid_t pid = getpid();

    // An idle connection for `key` whose files still have these stamps; the ones for `key`
    // whose files changed are closed.
    sqlite3* take(const QString& key, const std::vector<FileStamp>& stamps, FileMetas& metas)
    {
        std::vector<sqlite3*> stale;
        sqlite3* found = nullptr;
        {
            std::lock_guard g(m_);
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (it->key != key) { ++it; continue; }
                if (!found && it->stamps == stamps) {
                    found = it->db;
                    metas = std::move(it->metas);
                } else {
                    stale.push_back(it->db);
                }
                it = idle_.erase(it);
            }
        }
        for (sqlite3* db : stale) closeDb(db);
        return found;
    }

    void put(const QString& key, std::vector<FileStamp> stamps, FileMetas metas, sqlite3* db)
    {
        std::vector<sqlite3*> out;
        {
            std::lock_guard g(m_);
            if (stopped_) {
                out.push_back(db);
            } else {
                idle_.push_back(Idle{key, std::move(stamps), std::move(metas), db, Clock::now()});
                while (idle_.size() > kMaxIdle) {
                    out.push_back(idle_.front().db);
                    idle_.pop_front();
                }
                if (!sweeper_) {
                    sweeper_ = true;
                    std::thread([this] { sweep(); }).detach();
                }
            }
        }
        cv_.notify_all();
        for (sqlite3* c : out) closeDb(c);
    }

    // Closes the idle connections that match.
    template <class Pred>
    void release(Pred matches)
    {
        std::vector<sqlite3*> out;
        {
            std::lock_guard g(m_);
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (matches(*it)) {
                    out.push_back(it->db);
                    it = idle_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (sqlite3* c : out) closeDb(c);
    }

    int count()
    {
        std::lock_guard g(m_);
        return int(idle_.size());
    }

    // The end of the process: every idle connection closed, none kept any more.
    void stop()
    {
        {
            std::lock_guard g(m_);
            stopped_ = true;
        }
        release([](const Idle&) { return true; });
        cv_.notify_all();
    }

private:
    void sweep()
    {
        std::unique_lock g(m_);
        while (!stopped_) {
            if (idle_.empty()) {
                cv_.wait(g);
                continue;
            }
            // the oldest first: connections are appended as they become idle
            const Clock::time_point due = idle_.front().since + std::chrono::milliseconds(QueryConnection::kIdleMs);
            if (Clock::now() < due) {
                cv_.wait_until(g, due);
                continue;
            }
            sqlite3* db = idle_.front().db;
            idle_.pop_front();
            g.unlock();
            closeDb(db);
            g.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Idle> idle_;
    bool sweeper_ = false;
    bool stopped_ = false;
};

// The pool of this process. After a fork the child starts a pool of its own: the parent's
// connections (and the lock of its pool, which another thread may have held) are left alone.
std::atomic<Pool*> currentPool{nullptr};

Pool& pool()
{
    Pool* p = currentPool.load(std::memory_order_acquire);
    if (p && p->pid == getpid()) return *p;
    static std::mutex creating;
    std::lock_guard g(creating);
    p = currentPool.load(std::memory_order_acquire);
    if (!p || p->pid != getpid()) {
        // never deleted: the sweeping thread may still look at it while the process ends
        p = new Pool;
        currentPool.store(p, std::memory_order_release);
    }
    return *p;
}

// Closes the idle connections when the process ends.
struct EndOfProcess {
    ~EndOfProcess()
    {
        Pool* p = currentPool.load(std::memory_order_acquire);
        if (p && p->pid == getpid()) p->stop();
    }
} endOfProcess;

} // namespace

QueryConnection::QueryConnection(const std::vector<AttachedFile>& files)
{
    for (const AttachedFile& f : files) key_ += f.schema + QLatin1Char('\n') + f.path + QLatin1Char('\n');
    stamps_.resize(files.size());
    bool known = true;
    for (size_t i = 0; i < files.size(); ++i) known = stampOf(files[i].path, stamps_[i]) && known;
    if (known) db_ = pool().take(key_, stamps_, metas_);
    // never kept when a file could not be looked at or has just changed
    bool keepable = known;
    for (const FileStamp& s : stamps_) keepable = keepable && !settling(s);
    if (db_) {
        reused_ = true;
        if (!keepable) key_.clear();
        return;
    }
    metas_.clear();
    int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        try { throwSqlite(db_, rc, QStringLiteral("Cannot start the query engine")); } catch (...) { closeDb(db_); throw; }
    }
    configureConnection(db_);
    try {
        for (const AttachedFile& f : files) {
            Stmt st(db_, QStringLiteral("ATTACH DATABASE ? AS %1").arg(quoteIdent(f.schema)));
            st.bindText(1, f.path);
            st.exec();
        }
    } catch (...) {
        closeDb(db_);
        throw;
    }
    if (!keepable) key_.clear();
}

void QueryConnection::setMeta(size_t i, FileMeta m)
{
    if (metas_.size() < stamps_.size()) metas_.resize(stamps_.size());
    if (i < metas_.size()) metas_[i] = std::make_shared<const FileMeta>(std::move(m));
}

QueryConnection::~QueryConnection()
{
    if (!db_) return;
    // kept only as it was made: out of any transaction, no statement left running
    if (keep_ && !key_.isEmpty() && sqlite3_get_autocommit(db_) && !sqlite3_next_stmt(db_, nullptr)) {
        pool().put(key_, std::move(stamps_), std::move(metas_), db_);
        db_ = nullptr;
        return;
    }
    closeDb(db_);
}

FileStamp stampOf(const struct ::stat& st)
{
    FileStamp out;
    out.dev = uint64_t(st.st_dev);
    out.ino = uint64_t(st.st_ino);
    out.size = int64_t(st.st_size);
    out.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return out;
}

bool stampOf(const QString& path, FileStamp& out)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    out = stampOf(st);
    return true;
}

// Whether a file changed so recently that a change in the same clock tick could follow
// without moving its times.
bool settling(const FileStamp& s)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    const int64_t settle = int64_t(kSettleMs) * 1000000;
    return nowNs - s.mtimeNs < settle || nowNs - s.ctimeNs < settle;
}

void releaseQueryConnections(const QString& tablePath)
{
    Pool* p = currentPool.load(std::memory_order_acquire);
    if (!p || p->pid != getpid() || p->count() == 0) return;
    FileStamp s;
    if (!stampOf(tablePath, s)) {
        p->release([](const Idle&) { return true; });
        return;
    }
    p->release([&](const Idle& i) {
        for (const FileStamp& f : i.stamps)
            if (f.dev == s.dev && f.ino == s.ino) return true;
        return false;
    });
}

void releaseAllQueryConnections()
{
    Pool* p = currentPool.load(std::memory_order_acquire);
    if (p && p->pid == getpid()) p->release([](const Idle&) { return true; });
}

int idleQueryConnections()
{
    Pool* p = currentPool.load(std::memory_order_acquire);
    return p && p->pid == getpid() ? p->count() : 0;
}

} // namespace dbe::detail
