#pragma once
// Views in an order of names, listed whole once and kept.
//
// An order of names (the collations ORVO_NAME and ORVO_NAME_CI) is given by no index of a file:
// SQLite would sort every row of the view for each statement that lists it, calling the collation
// for every comparison. A cursor in such an order reads its view's row ids and order keys whole,
// in one statement, sorts them itself (the same order, compared on the texts as the file stores
// them) and takes the rows it lists from that listing while the file is unchanged. The listing is also kept for the next cursors of the process on the same view of
// the same state of the file: the state is the file's stamp (which file, its size and times)
// with the change counter of its header, which SQLite moves at every commit of a file in
// rollback-journal mode, both read under the read lock of the statement that lists it (no
// commit can happen meanwhile). A file in WAL mode (whose counter need not move) keeps nothing.
#include "Internal.h"
#include "QueryConnections.h"

#include <memory>
#include <vector>

namespace dbe::detail {

// The rows of a view in its order: row i has row id rowIds[i] and its order keys in slot keySlots[i]
// of keys.
struct SortedListing {
    std::vector<int64_t> rowIds;
    std::vector<uint32_t> keySlots;
    CellStore keys;
    size_t size() const { return rowIds.size(); }
};

// The committed state of a table file, read through a connection that holds its read lock.
struct CommittedState {
    bool valid = false;
    FileStamp stamp;
    uint32_t counter = 0;
    bool operator==(const CommittedState&) const = default;
};
// Not valid when the file is in WAL mode or its header cannot be read.
CommittedState committedState(sqlite3* db, const QString& schema, const QString& path);

// The listing kept for a view (its statement and values) of a file (absolute path) in that
// state; null when none is.
std::shared_ptr<const SortedListing> keptListing(const QString& path, const CommittedState& state, const QString& sql,
                                                 const QVariantList& binds);
// Keeps a listing for the next cursors (a few, the oldest given up first).
void keepListing(const QString& path, const CommittedState& state, const QString& sql, const QVariantList& binds,
                 std::shared_ptr<const SortedListing> listing);

} // namespace dbe::detail
