// The sorted listings kept between cursors (see SortedListing.h).
#include "SortedListing.h"

#include <QFile>
#include <QMutex>

#include <sys/stat.h>

namespace dbe::detail {

namespace {

struct Kept {
    QString path;
    CommittedState state;
    QString sql;
    QVariantList binds;
    std::shared_ptr<const SortedListing> listing;
};

// A few views (the patients in the order of names, a reference list or two), and not more
// than some tens of megabytes of keys.
constexpr size_t kMaxKept = 8;
constexpr size_t kMaxKeptRows = 500000;

QMutex& mutex()
{
    static QMutex m;
    return m;
}

// The oldest first.
std::vector<Kept>& kept()
{
    static std::vector<Kept> k;
    return k;
}

} // namespace

CommittedState committedState(sqlite3* db, const QString& schema, const QString& path)
{
    CommittedState out;
    sqlite3_file* file = nullptr;
    const QByteArray name = schema.toUtf8();
    if (!db || sqlite3_file_control(db, name.constData(), SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return out;
    // header bytes 18 and 19: the write and read versions (1 rollback journal, 2 WAL); 24 to 27:
    // the change counter, big-endian
    unsigned char h[10] = {};
    if (file->pMethods->xRead(file, h, int(sizeof h), 18) != SQLITE_OK || h[0] != 1 || h[1] != 1) return out;
    out.counter = uint32_t(h[6]) << 24 | uint32_t(h[7]) << 16 | uint32_t(h[8]) << 8 | uint32_t(h[9]);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return out;
    out.stamp = stampOf(st);
    out.valid = true;
    return out;
}

std::shared_ptr<const SortedListing> keptListing(const QString& path, const CommittedState& state, const QString& sql,
                                                 const QVariantList& binds)
{
    if (!state.valid) return nullptr;
    QMutexLocker g(&mutex());
    for (const Kept& k : kept())
        if (k.state == state && k.path == path && k.sql == sql && k.binds == binds) return k.listing;
    return nullptr;
}

void keepListing(const QString& path, const CommittedState& state, const QString& sql, const QVariantList& binds,
                 std::shared_ptr<const SortedListing> listing)
{
    if (!state.valid || !listing || listing->size() > kMaxKeptRows) return;
    QMutexLocker g(&mutex());
    std::vector<Kept>& all = kept();
    // the same view of an older state of the file is of no more use
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Kept& k) { return k.path == path && k.sql == sql && k.binds == binds; }),
              all.end());
    size_t rows = listing->size();
    for (const Kept& k : all) rows += k.listing->size();
    while (!all.empty() && (all.size() >= kMaxKept || rows > kMaxKeptRows)) {
        rows -= all.front().listing->size();
        all.erase(all.begin());
    }
    all.push_back(Kept{path, state, sql, binds, std::move(listing)});
}

} // namespace dbe::detail
