#pragma once
// The connections queries run on.
//
// A query runs on an in-memory SQLite connection with the table files it names ATTACHed
// under their table names. Opening that connection, attaching the files and reading their
// pages into a cold cache cost more than most statements of the programs, so after a
// read-only statement the connection is kept idle for the next statement on the same files:
//   - a kept connection is taken again only when each file is the same file (device and
//     inode) and unchanged (size, modification and change times) since it was last taken;
//     otherwise it is closed and a new one attached. A connection whose files changed less
//     than kSettleMs before it was taken is not kept (file times move by clock ticks: a change
//     in the same tick would leave the times as they were). So a file deleted, replaced or
//     written over, by the engine or not, is never read through an old connection, and what
//     the connection learnt of a file (its field list) holds while it is kept. Commits of
//     other connections are seen as on any connection (SQLite checks the change counter);
//   - an idle connection holds no lock of SQLite and no line in a table's lock file: nothing
//     refuses another program's exclusive open, lock, repair or delete;
//   - it is closed after kIdleMs without use (a file deleted meanwhile is let go then), when
//     this process takes one of its files for itself (an exclusive open or lock, a structural
//     change, a delete, a rebuild: releaseQueryConnections), and at the end of the process;
//   - a connection a statement left in a transaction, or with anything of its own (an ATTACH,
//     a temporary table), or after an error, is closed, never kept.
#include "Internal.h"

#include <vector>

struct stat;

namespace dbe::detail {

struct AttachedFile {
    QString schema;   // the table name the file is attached under
    QString path;
};

// What tells one state of a file from another: which file, its size and its times.
struct FileStamp {
    uint64_t dev = 0, ino = 0;
    int64_t size = -1;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of a file as it is now; false when it cannot be looked at.
bool stampOf(const QString& path, FileStamp& out);
// The stamp of what stat() said of a file.
FileStamp stampOf(const struct ::stat& st);
// File times move by clock ticks: a file changed less than this before its stamp was taken
// could change again in the same tick without moving them.
constexpr int kSettleMs = 100;
// Whether a file changed so recently that a change in the same clock tick could follow
// without moving its times.
bool settling(const FileStamp& s);

// The connection of one statement on `files` (attached in that order): a kept one, else a
// new one. Raises EngineError as ATTACH does (a file that is no table file, a damaged one).
class QueryConnection {
public:
    explicit QueryConnection(const std::vector<AttachedFile>& files);
    ~QueryConnection();
    QueryConnection(const QueryConnection&) = delete;
    QueryConnection& operator=(const QueryConnection&) = delete;
    sqlite3* db() const { return db_; }
    // Whether the connection was kept from an earlier statement.
    bool reused() const { return reused_; }
    // What a statement on this connection read of file i (files unchanged since), or null.
    struct FileMeta {
        TableMeta meta;
        QStringList storedColumns;
    };
    const FileMeta* meta(size_t i) const { return i < metas_.size() ? metas_[i].get() : nullptr; }
    void setMeta(size_t i, FileMeta m);
    // The statement ended well and left the connection as it found it: it may be kept.
    void keep() { keep_ = true; }

    static constexpr int kIdleMs = 2000;
    static constexpr int kSettleMs = detail::kSettleMs;

private:
    sqlite3* db_ = nullptr;
    QString key_;
    std::vector<FileStamp> stamps_;
    std::vector<std::shared_ptr<const FileMeta>> metas_;
    bool reused_ = false;
    bool keep_ = false;
};

// Closes the idle query connections that have this table file attached (every idle one when
// the file cannot be looked at).
void releaseQueryConnections(const QString& tablePath);
// Closes every idle query connection.
void releaseAllQueryConnections();
// Idle query connections kept at the moment (tests).
int idleQueryConnections();

} // namespace dbe::detail
