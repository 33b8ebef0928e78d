// Key search and ranges of a table cursor: FindKey, FindNearest, the SetKey buffer, SetRange.
#include "TableImpl.h"

namespace dbe {

using namespace detail;

// ---------------------------------------------------------------- keys and ranges

// Order of a listed row against key values (one a field of the order), on its first n fields.
static int compareRowKey(const CellStore& keys, const Row& a, const QVariant* key, const std::vector<bool>& ci,
                         const std::vector<bool>& desc, size_t n)
{
    for (size_t k = 0; k < n && k < ci.size(); ++k) {
        int c = compareCell(keys, keys.indexOf(a.keySlot, int(k)), key[k], ci[k]);
        if (desc[k]) c = -c;
        if (c) return c;
    }
    return 0;
}

// The first listed row whose key is not below the key (the first n fields of the order), listing
// further while the last listed row is below it.
// In a view listed in windows, a key outside the rows listed: a window from it will be listed
// (and, with it, the rows as the file holds them).
static bool outsideWindow(const Table::Impl& im, const DataSetPrivate& d, const std::vector<QVariant>& key, size_t n)
{
    if (!d.windowed || n == 0 || !key[0].canConvert<qlonglong>()) return false;
    auto below = [&](const Row& a) { return compareRowKey(d.keys, a, key.data(), im.orderCI, im.orderDesc, n) < 0; };
    const bool after = !d.complete && (d.rows.empty() || below(d.rows.back()));
    const bool before = !d.atStart && !d.rows.empty() && compareRowKey(d.keys, d.rows.front(), key.data(), im.orderCI, im.orderDesc, n) > 0;
    return after || before;
}

static int lowerBound(Table& t, const Table::Impl& im, DataSetPrivate& d, const std::vector<QVariant>& key, size_t n)
{
    auto below = [&](const Row& a) { return compareRowKey(d.keys, a, key.data(), im.orderCI, im.orderDesc, n) < 0; };
    // a key outside the window: a window from it (the view's last rows when none is left)
    if (outsideWindow(im, d, key, n) && !t.doSeekPublic(key[0].toLongLong(), false)) t.doSeekPublic(-1, false);
    while (!d.complete && (d.rows.empty() || below(d.rows.back()))) d.extendTo(d.rows.size() + 1);
    auto it = std::lower_bound(d.rows.begin(), d.rows.end(), key, [&](const Row& a, const std::vector<QVariant>&) { return below(a); });
    return int(it - d.rows.begin());
}

bool Table::FindKey(const QVariantList& keyValues)
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    Impl& im = *impl_;
    if (im.rowidOrder || im.orderCols.empty())
        throwEngine(Err::NotIndexed, QStringLiteral("Table is not indexed.\nTable: %1").arg(tableName_));
    const size_t n = std::min(size_t(keyValues.size()), im.orderCols.size());
    std::vector<QVariant> key;
    try {
        key = orderKey(im, keyValues, n);
    } catch (const DatabaseError&) {
        return false;
    }
    if (n == 0) return false;
    // the row id itself outside the rows listed: that one row read alone (the file as it is now)
    if (n == 1 && im.orderCols[0] == im.rowidField && outsideWindow(im, *d, key, n)) {
        if (!seekRow(im, *d, key[0].toLongLong())) return false;
        if (BeforeScroll) BeforeScroll(*this);
        d->cur = 0;
        d->bof = d->eof = false;
        d->afterScroll();
        return true;
    }
    if (!outsideWindow(im, *d, key, n)) freshen(*this, im, *d);   // a window from the key is read afresh
    const int pos = lowerBound(*this, im, *d, key, n);
    if (pos >= int(d->rows.size()) || compareRowKey(d->keys, d->rows[size_t(pos)], key.data(), im.orderCI, im.orderDesc, n) != 0)
        return false;
    if (BeforeScroll) BeforeScroll(*this);
    d->cur = pos;
    d->bof = d->eof = false;
    d->afterScroll();
    return true;
}

void Table::FindNearest(const QVariantList& keyValues)
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    Impl& im = *impl_;
    if (im.rowidOrder || im.orderCols.empty())
        throwEngine(Err::NotIndexed, QStringLiteral("Table is not indexed.\nTable: %1").arg(tableName_));
    const size_t n = std::min(size_t(keyValues.size()), im.orderCols.size());
    const std::vector<QVariant> key = orderKey(im, keyValues, n);
    if (!outsideWindow(im, *d, key, n)) freshen(*this, im, *d);   // a window from the key is read afresh
    int pos = n == 0 ? 0 : lowerBound(*this, im, *d, key, n);
    if (BeforeScroll) BeforeScroll(*this);
    d->bof = d->eof = false;
    if (pos >= int(d->rows.size())) { pos = int(d->rows.size()) - 1; d->eof = true; }
    d->cur = pos;
    d->afterScroll();
}

void Table::SetKey()
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    d->savedKeyState = DataSetState::Browse;
    d->keyBuf.assign(size_t(d->storedDefs.size()), QVariant());
    d->state = DataSetState::SetKey;
}

void Table::EditKey()
{
    if (!Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    d->savedKeyState = DataSetState::Browse;
    if (d->keyBuf.size() != size_t(d->storedDefs.size())) d->keyBuf.assign(size_t(d->storedDefs.size()), QVariant());
    d->state = DataSetState::SetKey;
}

static QVariantList keyFromBuffer(const Table::Impl& im, const DataSetPrivate& d)
{
    QVariantList keys;
    for (int c : im.orderCols) {
        const QVariant v = size_t(c) < d.keyBuf.size() ? d.keyBuf[size_t(c)] : QVariant();
        if (!v.isValid()) break;
        keys << v;
    }
    return keys;
}

bool Table::GotoKey()
{
    if (State() != DataSetState::SetKey) throw DatabaseError(Name + QStringLiteral(": Dataset not in SetKey state"));
    const QVariantList keys = keyFromBuffer(*impl_, *d);
    d->state = DataSetState::Browse;
    return FindKey(keys);
}

void Table::GotoNearest()
{
    if (State() != DataSetState::SetKey) throw DatabaseError(Name + QStringLiteral(": Dataset not in SetKey state"));
    const QVariantList keys = keyFromBuffer(*impl_, *d);
    d->state = DataSetState::Browse;
    FindNearest(keys);
}

void Table::SetRange(const QVariantList& startValues, const QVariantList& endValues)
{
    rangeActive_ = true;
    rangeStart_ = startValues;
    rangeEnd_ = endValues;
    if (Active()) {
        CheckBrowseMode();
        reloadAtFirst();
    }
}

void Table::CancelRange()
{
    if (!rangeActive_) return;
    rangeActive_ = false;
    rangeStart_.clear();
    rangeEnd_.clear();
    if (Active()) {
        CheckBrowseMode();
        reloadAtFirst();
    }
}

} // namespace dbe
