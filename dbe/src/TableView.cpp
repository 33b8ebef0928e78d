// Reading of a table cursor's view.
//
// An open table lists the rows of its view (the current order, master link, range and filter
// applied) as they are needed: when it opens, the first rows with their values (a screen);
// further rows by their row id and order key only, in chunks that grow, or all at once when a
// call needs the whole view (Last, a row far down). Values are read by row id, a window of rows
// at a time, and kept for a few thousand rows; blob fields are read on their own when asked
// for. Before a positioning call (First, Last, FindKey, Locate, ...) the rows are listed again
// when the file changed since they were listed (its data version).
#include "TableImpl.h"

#include <orvo/common/NameOrder.h>

#include <optional>

namespace dbe {

using namespace detail;

// ---------------------------------------------------------------- order, view

static int metaColumn(const TableMeta& m, const QString& name)
{
    for (int i = 0; i < m.fields.size(); ++i)
        if (m.fields[i].Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// A unique index is built on ifnull(field, '') of each field (blanks compare equal): when its
// fields hold texts, the view is ordered by the same expressions so that SQLite walks it.
static bool orderedByBlanks(const TableMeta& m, const IndexDef& ix)
{
    if (!(ix.Options & (ixUnique | ixPrimary))) return false;
    for (const QString& f : ix.fieldList()) {
        const int c = metaColumn(m, f);
        if (c < 0) return false;
        switch (m.fields[c].kind()) {
        case 'A': case 'M': case 'D': case 'T': case '@': break;
        default: return false;
        }
    }
    return true;
}

void detail::computeOrder(Table& t, Table::Impl& im, const QString& indexName, const QString& indexFields)
{
    im.listStmts.clear();   // listings of another order
    im.orderCols.clear();
    im.orderCI.clear();
    im.orderDesc.clear();
    im.orderBlank.clear();
    im.rowidOrder = false;
    if (!indexFields.trimmed().isEmpty()) {
        for (const QString& f : indexFields.split(';', Qt::SkipEmptyParts)) {
            const int c = metaColumn(im.meta, f);
            if (c < 0) throw DatabaseError((t.Name.isEmpty() ? QString() : t.Name + QStringLiteral(": ")) + QStringLiteral("Field '%1' not found").arg(f.trimmed()));
            // a case-insensitive index on exactly these fields gives its collation
            im.orderCols.push_back(c);
            im.orderCI.push_back(false);
            im.orderDesc.push_back(false);
            im.orderBlank.push_back(false);
        }
        for (const IndexDef& ix : im.meta.indexes) {
            QStringList a = ix.fieldList(), b = indexFields.split(';', Qt::SkipEmptyParts);
            for (auto& s : b) s = s.trimmed();
            if (a.size() == b.size() && a.join(';').compare(b.join(';'), Qt::CaseInsensitive) == 0) {
                const bool blanks = orderedByBlanks(im.meta, ix);
                for (size_t k = 0; k < im.orderCI.size(); ++k) {
                    im.orderCI[k] = ix.Options & ixCaseInsensitive;
                    im.orderDesc[k] = ix.Options & ixDescending;
                    im.orderBlank[k] = blanks;
                }
                break;
            }
        }
        return;
    }
    const IndexDef* found = nullptr;
    if (indexName.trimmed().isEmpty()) {
        for (const IndexDef& ix : im.meta.indexes)
            if (ix.Options & ixPrimary) { found = &ix; break; }
        if (!found) { im.rowidOrder = true; return; }
    } else {
        for (const IndexDef& ix : im.meta.indexes)
            if (!(ix.Options & ixPrimary) && ix.Name.compare(indexName.trimmed(), Qt::CaseInsensitive) == 0) { found = &ix; break; }
        if (!found)
            throwEngine(Err::NoSuchIndex, QStringLiteral("Index does not exist.\nIndex: %1\nTable: %2").arg(indexName, t.TableName()));
    }
    const bool blanks = orderedByBlanks(im.meta, *found);
    for (const QString& f : found->fieldList()) {
        const int c = metaColumn(im.meta, f);
        if (c < 0) throwEngine(Err::IndexCorrupt, QStringLiteral("Index is out of date.\nIndex: %1").arg(found->Name));
        im.orderCols.push_back(c);
        im.orderCI.push_back(found->Options & ixCaseInsensitive);
        im.orderDesc.push_back(found->Options & ixDescending);
        im.orderBlank.push_back(blanks);
    }
}

QStringList Table::IndexFieldList() const
{
    QStringList out;
    if (impl_ && impl_->db) {
        for (int c : impl_->orderCols) out << impl_->meta.fields[c].Name;
        return out;
    }
    if (!indexFieldNames_.isEmpty()) {
        for (const QString& f : indexFieldNames_.split(';', Qt::SkipEmptyParts)) out << f.trimmed();
        return out;
    }
    for (const IndexDef& ix : IndexDefs) {
        if (indexName_.isEmpty() ? bool(ix.Options & ixPrimary) : ix.Name.compare(indexName_, Qt::CaseInsensitive) == 0)
            return ix.fieldList();
    }
    return out;
}

// The value of order field k as the order compares it (the row id for the row id's field).
static QString orderValue(const Table::Impl& im, size_t k)
{
    const int c = im.orderCols[k];
    if (c == im.rowidField) return QStringLiteral("rowid");
    const QString f = quoteIdent(im.meta.fields[c].Name);
    return im.orderBlank[k] ? QStringLiteral("ifnull(%1, '')").arg(f) : f;
}

// Alphanumeric fields in the order of names (as compareValues orders them in memory); the
// others as their index orders them.
static QString orderTerm(const Table::Impl& im, size_t k)
{
    QString s = orderValue(im, k);
    if (im.orderCols[k] != im.rowidField && im.meta.fields[im.orderCols[k]].kind() == 'A')
        s += im.orderCI[k] ? QStringLiteral(" COLLATE ORVO_NAME_CI") : QStringLiteral(" COLLATE ORVO_NAME");
    else if (im.orderCI[k])
        s += QStringLiteral(" COLLATE NOCASE");
    return s;
}

static QString orderBy(const Table::Impl& im)
{
    QStringList order;
    for (size_t k = 0; k < im.orderCols.size(); ++k)
        order << orderTerm(im, k) + (im.orderDesc[k] ? QStringLiteral(" DESC") : QString());
    order << QStringLiteral("rowid");
    return QStringLiteral(" ORDER BY ") + order.join(',');
}

// The key values of the order for a key given field by field (a blank for a null where the
// order reads ifnull(field, '')).
std::vector<QVariant> detail::orderKey(const Table::Impl& im, const QVariantList& fieldValues, size_t n)
{
    std::vector<QVariant> key(n);
    for (size_t k = 0; k < n; ++k) {
        const FieldDef& fd = im.meta.fields[im.orderCols[k]];
        QVariant v = convertForKind(fieldValues[int(k)], fd.kind(), 0, fd.Name);
        if (im.orderBlank[k] && !v.isValid()) v = QString(QLatin1String(""));
        key[k] = v;
    }
    return key;
}

// What the view's listings share: its condition (master link, range, filter) and values.
static void prepareView(Table& t, Table::Impl& im, DataSetPrivate& d, const QVariantList& masterVals, bool masterEmpty,
                        const QStringList& detailFields, bool rangeOn, const QVariantList& rs, const QVariantList& re)
{
    QStringList where;
    QVariantList binds;
    bool empty = false;
    // master link
    if (!detailFields.isEmpty()) {
        if (masterEmpty) empty = true;
        for (int i = 0; i < detailFields.size() && !empty; ++i) {
            const int c = metaColumn(im.meta, detailFields[i]);
            if (c < 0) throw DatabaseError(t.Name + QStringLiteral(": Field '%1' not found").arg(detailFields[i]));
            const QVariant v = i < masterVals.size() ? masterVals[i] : QVariant();
            if (!v.isValid() || v.isNull()) { empty = true; break; }
            where << quoteIdent(im.meta.fields[c].Name) + QStringLiteral(" = ?");
            binds << v;
        }
    }
    // range on the fields of the order
    if (rangeOn && !im.orderCols.empty()) {
        auto tuple = [&](const QVariantList& vals, const char* op) {
            const size_t n = std::min(size_t(vals.size()), im.orderCols.size());
            if (n == 0) return;
            QStringList l, r;
            const std::vector<QVariant> key = orderKey(im, vals, n);
            for (size_t k = 0; k < n; ++k) {
                l << orderTerm(im, k);
                r << QStringLiteral("?");
                binds << key[k];
            }
            where << QStringLiteral("(%1) %2 (%3)").arg(l.join(','), QLatin1String(op), r.join(','));
        };
        // partial keys: compare only the given fields (a shorter tuple)
        tuple(rs, ">=");
        tuple(re, "<=");
    }
    if (d.filtered && !d.filter.trimmed().isEmpty()) {
        const CompiledFilter f = compileFilter(d.filter, im.meta.fields);
        where << '(' + f.sql + ')';
        binds << f.binds;
    }
    im.simpleView = where.isEmpty() && !empty;
    const QString condition = where.join(QStringLiteral(" AND "));
    if (condition != im.where) im.listStmts.clear();   // prepared for another condition
    im.where = condition;
    im.binds = binds;
    im.noRows = empty;
}

// An order of names (an alphanumeric field of the order, compared by the name collations) is
// given by no index: SQLite sorts the whole view for every statement that lists it. Such a view
// is listed whole once and kept (SortedListing.h).
static bool ordersByNames(const Table::Impl& im)
{
    if (im.keysetOrder()) return false;
    for (const int c : im.orderCols)
        if (c != im.rowidField && im.meta.fields[c].kind() == 'A') return true;
    return false;
}

// First rows listed: about a screen, with their values; a window where a search lands.
constexpr size_t kFirstRows = 32, kSeekRows = 8;
// Rows a listing after the first asks for: doubling up to the largest.
constexpr size_t kListRows = 512, kMaxListRows = 65536;
// Values read at once, and the rows whose values are kept.
constexpr size_t kWindow = 64, kKeptValues = 4096;

// Where a listing takes its rows: after the rows listed (from the view's first row when none
// are), and, in a view listed in windows (row-id order): from a row on (the rows listed are
// replaced), before the first row listed (put in front), the view's last rows (replacing), or
// one row by its row id (replacing, when the view holds it; else nothing changes).
enum class ListFrom { After, Row, Before, End, Key };

// The kind of the statement that lists a view whole (listStmts).
constexpr int kWholeListing = 1000;

// Sorts the rows of a listing read in the file's order into the view's order: the order keys as
// SQLite orders them under the view's ORDER BY (alphanumeric fields by the order of names on
// their stored texts, the others as compareCell orders them), then the row id.
static void sortListing(const Table::Impl& im, SortedListing& all, const std::vector<char>& keyKinds)
{
    const size_t nk = im.orderCols.size();
    std::vector<bool> names(nk);
    for (size_t k = 0; k < nk; ++k) names[k] = im.orderCols[k] != im.rowidField && keyKinds[k] == 'A';
    const CellStore& keys = all.keys;
    auto compareNamesAt = [&](size_t a, size_t b, bool ci) {
        const CellStore::Tag ta = keys.tag(a), tb = keys.tag(b);
        if (ta == CellStore::Text && tb == CellStore::Text) {
            qsizetype na = 0, nb = 0;
            const char* pa = keys.textAt(a, na);
            const char* pb = keys.textAt(b, nb);
            return compareNameTexts(pa, int(na), pb, int(nb), ci);
        }
        if (ta == CellStore::Null || tb == CellStore::Null) return ta == tb ? 0 : ta == CellStore::Null ? -1 : 1;
        return compareValues(keys.value(a), keys.value(b), ci);
    };
    // The first key of an order of names compared first on its folded letters (the first level of
    // the order of names), made once a row: its UTF-16 units, big-endian, so that bytes compare as
    // the units do and a name comes before its continuations.
    // (Only texts and nulls: another value in the field is left to the full comparison.)
    bool folded = nk > 0 && names[0];
    PodArray<char> letters;
    std::vector<std::pair<uint32_t, uint32_t>> at;   // offset and length in letters, by slot
    if (folded) {
        at.reserve(all.size());
        letters.reserve(all.size() * 24);
        for (size_t r = 0; r < all.size() && folded; ++r) {
            const size_t i = keys.indexOf(uint32_t(r), 0);
            const size_t from = letters.size();
            folded = keys.tag(i) == CellStore::Text || keys.tag(i) == CellStore::Null;
            if (keys.tag(i) == CellStore::Text) {
                qsizetype n = 0;
                const char* p = keys.textAt(i, n);
                bool ascii = true;
                for (qsizetype j = 0; j < n && ascii; ++j) ascii = static_cast<unsigned char>(p[j]) < 0x80;
                if (ascii) {
                    char* out = letters.extend(size_t(n) * 2);
                    for (qsizetype j = 0; j < n; ++j) {
                        const char c = p[j];
                        *out++ = 0;
                        *out++ = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
                    }
                } else {
                    const QString f = orvo::common::foldName(QString::fromUtf8(p, n));
                    char* out = letters.extend(size_t(f.size()) * 2);
                    for (const QChar u : f) {
                        *out++ = char(u.unicode() >> 8);
                        *out++ = char(u.unicode() & 0xff);
                    }
                }
            }
            at.emplace_back(uint32_t(from), uint32_t(letters.size() - from));
        }
    }
    auto firstLetters = [&](uint32_t a, uint32_t b) {
        const auto [oa, na] = at[a];
        const auto [ob, nb] = at[b];
        const int c = std::memcmp(letters.data() + oa, letters.data() + ob, std::min(na, nb));
        return c ? c : na == nb ? 0 : na < nb ? -1 : 1;
    };
    std::vector<uint32_t>& order = all.keySlots;
    order.resize(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        // a null first key has no letters, as an empty one: the full comparison tells them apart
        if (folded) {
            if (const int c = firstLetters(a, b)) return im.orderDesc[0] ? c > 0 : c < 0;
        }
        for (size_t k = 0; k < nk; ++k) {
            const size_t ia = keys.indexOf(a, int(k)), ib = keys.indexOf(b, int(k));
            const int c = names[k] ? compareNamesAt(ia, ib, im.orderCI[k]) : compareCell(keys, ia, keys.value(ib), im.orderCI[k]);
            if (c) return im.orderDesc[k] ? c > 0 : c < 0;
        }
        return all.rowIds[a] < all.rowIds[b];
    });
    std::vector<int64_t> ids(order.size());
    for (size_t i = 0; i < order.size(); ++i) ids[i] = all.rowIds[order[i]];
    all.rowIds.swap(ids);
}

// Lists the whole view, its row ids and order keys (keySource and keyKinds: what each key reads,
// as listRows reads it), through `scan` (the view in the file's order), and sorts it; `sql` names
// the view in its order. The listing is kept for other cursors when the file can be told from a
// later state of it.
static std::shared_ptr<const SortedListing> listWhole(Table::Impl& im, const QString& scan, const QString& sql,
                                                      const std::vector<int>& keySource, const std::vector<char>& keyKinds,
                                                      size_t expectRows)
{
    // the rows in the file's order, sorted below with the same comparisons and no sorter
    auto it = im.listStmts.find(kWholeListing);
    if (it == im.listStmts.end()) it = im.listStmts.emplace(kWholeListing, Stmt(im.conn(), scan)).first;
    Stmt& st = it->second;
    st.reset();
    int b = 1;
    for (const QVariant& v : im.binds) st.bind(b++, v);
    struct Done {
        Stmt& st;
        ~Done() { st.reset(); }
    } done{st};
    auto listing = std::make_shared<SortedListing>();
    listing->keys.reset(keySource.size(), 0);
    // room for about as many rows as the view held (no growth by copies on the way)
    listing->rowIds.reserve(expectRows);
    listing->keys.reserveCells(expectRows * keySource.size());
    // a committed state of the file, read while the statement holds its read lock; not inside a
    // transaction of this process (its rows are not committed)
    CommittedState state;
    const bool keep = !im.txdb;
    sqlite3_stmt* raw = st.get();
    while (st.step()) {
        if (keep && listing->rowIds.empty()) state = committedState(im.conn(), im.schema, im.path);
        const int64_t id = sqlite3_column_int64(raw, 0);
        listing->rowIds.push_back(id);
        listing->keys.newSlot();
        listing->keys.appendRow(raw, keySource.data(), keyKinds.data(), id);
    }
    im.sortedVersion = im.lastReadVersion();
    sortListing(im, *listing, keyKinds);
    im.sorted = listing;
    im.sortedSql = sql;
    im.sortedBinds = im.binds;
    if (keep) keepListing(im.path, state, sql, im.binds, listing);
    return listing;
}

// listRows of a view listed whole: the rows after those listed taken from the view's listing,
// without their values (read a window at a time when needed). A first listing takes the cursor's
// listing again while the file is unchanged, else one kept for the same state of the file (when
// the opening holds its read lock), else lists the view whole.
static void listFromWhole(Table::Impl& im, DataSetPrivate& d, size_t limit, const QString& keyCols, const std::vector<int>& keySource,
                          const std::vector<char>& keyKinds)
{
    const QString scan = QStringLiteral("SELECT rowid%1 FROM %2%3")
                             .arg(keyCols, im.tableSql(), im.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + im.where);
    const QString sql = scan + orderBy(im);
    const bool same = im.sorted && im.sortedSql == sql && im.sortedBinds == im.binds;
    const size_t expect = same ? im.sorted->size() + 64 : 0;
    if (d.rows.empty()) {
        bool have = same && im.version() == im.sortedVersion;
        if (!have && im.underReadLock) {
            const CommittedState state = committedState(im.conn(), im.schema, im.path);
            if (auto kept = keptListing(im.path, state, sql, im.binds)) {
                im.sorted = std::move(kept);
                im.sortedVersion = im.lastReadVersion();
                im.sortedSql = sql;
                im.sortedBinds = im.binds;
                have = true;
            }
        }
        if (!have) listWhole(im, scan, sql, keySource, keyKinds, expect);
        if (im.sortedVersion != im.seenVersion) d.knownCount = -1;   // counted in another state of the file
        im.seenVersion = im.sortedVersion;
        im.sortedRows = true;
    } else if (!same || !im.sortedRows) {
        // more rows of the file as it was listed (the caller saw it unchanged) after rows this
        // cursor placed itself: the view listed whole again
        listWhole(im, scan, sql, keySource, keyKinds, expect);
        im.sortedRows = true;
    }
    const SortedListing& all = *im.sorted;
    const size_t from = d.rows.size(), n = all.size();
    const size_t to = from >= n ? from : limit == 0 ? n : std::min(n, from + limit);
    if (d.rows.capacity() < to) d.rows.reserve(std::max(to, d.rows.capacity() * 2));
    for (size_t i = from; i < to; ++i) {
        Row r;
        r.rowId = all.rowIds[i];
        r.keySlot = d.keys.appendSlotOf(all.keys, all.keySlots[i]);
        d.rows.push_back(r);
    }
    d.complete = to >= n;
    d.knownCount = int64_t(n);
}

// Lists `limit` rows of the view (0: every one left), with their values when withValues.
static void listRows(Table::Impl& im, DataSetPrivate& d, size_t limit, bool withValues, ListFrom from = ListFrom::After,
                     int64_t fromRowId = 0)
{
    if (im.noRows) {
        d.complete = true;
        return;
    }
    const bool replacing = from == ListFrom::Row || from == ListFrom::End || from == ListFrom::Key;
    // a listing from scratch: the version of the file it read is taken after it (one
    // statement, one read of the file)
    const bool fresh = d.rows.empty() || replacing;
    im.conn();   // the connection in use, looked up before its statements are taken
    // what each cell reads: a column of the statement (from 1), 0 for the row id, -1 for
    // nothing (blobs are read on demand)
    const size_t nk = im.orderCols.size();
    std::vector<int> keySource(nk);
    std::vector<char> keyKinds(nk);
    int selected = 0;
    for (size_t k = 0; k < nk; ++k) {
        keyKinds[k] = im.meta.fields[im.orderCols[k]].kind();
        if (im.orderCols[k] == im.rowidField) continue;
        keySource[k] = ++selected;
    }
    if (from == ListFrom::After && ordersByNames(im)) {
        QString keyCols;
        for (size_t k = 0; k < nk; ++k)
            if (keySource[k] > 0) keyCols += ',' + orderValue(im, k);
        listFromWhole(im, d, limit, keyCols, keySource, keyKinds);
        return;
    }
    const int n = int(im.meta.fields.size());
    std::vector<int> source(static_cast<size_t>(n), -1);
    std::vector<char> kinds(static_cast<size_t>(n));
    for (int i = 0; i < n && withValues; ++i) {
        kinds[size_t(i)] = im.meta.fields[i].kind();
        if (kinds[size_t(i)] == 'B') continue;
        if (i == im.rowidField) { source[size_t(i)] = 0; continue; }
        source[size_t(i)] = ++selected;
    }
    // the statement of this kind of listing, prepared once for the view
    const bool afterRow = from == ListFrom::After && !d.rows.empty() && im.keysetOrder();
    // An order no index gives is sorted by SQLite: under a LIMIT it keeps the first rows in a
    // temporary table of its own (a page cache to set up, more than reading a small file), so a
    // small file's first listing sorts every row and the stepping stops after `limit` rows (an
    // order of names is listed whole, above).
    const bool unbounded =
        (from == ListFrom::After && d.rows.empty() && limit > 0 && !im.keysetOrder() && im.smallFile) || from == ListFrom::Key;
    const int kind = int(from) * 8 + (unbounded ? 4 : 0) + (withValues ? 2 : 0) + (afterRow ? 1 : 0);
    auto it = im.listStmts.find(kind);
    if (it == im.listStmts.end()) {
        QString cols;
        for (size_t k = 0; k < nk; ++k)
            if (keySource[k] > 0) cols += ',' + orderValue(im, k);
        for (int i = 0; i < n; ++i)
            if (source[size_t(i)] > 0) cols += ',' + quoteIdent(im.meta.fields[i].Name);
        QStringList where;
        if (!im.where.isEmpty()) where << '(' + im.where + ')';
        if (afterRow) where << QStringLiteral("rowid > ?");
        if (from == ListFrom::Row) where << QStringLiteral("rowid >= ?");
        if (from == ListFrom::Key) where << QStringLiteral("rowid = ?");
        if (from == ListFrom::Before) where << QStringLiteral("rowid < ?");
        const bool backwards = from == ListFrom::Before || from == ListFrom::End;
        const QString sql = QStringLiteral("SELECT rowid%1 FROM %2%3%4%5")
                                .arg(cols, im.tableSql(), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                                     backwards ? QStringLiteral(" ORDER BY rowid DESC") : from == ListFrom::Key ? QString() : orderBy(im),
                                     unbounded ? QString() : QStringLiteral(" LIMIT ? OFFSET ?"));
        it = im.listStmts.emplace(kind, Stmt(im.conn(), sql)).first;
    }
    Stmt& st = it->second;
    st.reset();
    int b = 1;
    for (const QVariant& v : im.binds) st.bind(b++, v);
    if (afterRow) st.bindInt(b++, d.rows.back().rowId);
    if (from == ListFrom::Row || from == ListFrom::Key) st.bindInt(b++, fromRowId);
    if (from == ListFrom::Before) st.bindInt(b++, d.rows.front().rowId);
    if (!unbounded) {
        st.bindInt(b++, limit > 0 ? int64_t(limit) : int64_t(-1));
        st.bindInt(b, from == ListFrom::After && !afterRow ? int64_t(d.rows.size()) : 0);
    }
    struct Done {
        Stmt& st;
        ~Done() { st.reset(); }
    } done{st};
    sqlite3_stmt* raw = st.get();
    // rows after those listed go straight to their place; others are put in place after
    std::vector<Row> others;
    std::vector<Row>& got = from == ListFrom::After ? d.rows : others;
    const size_t before = got.size();
    if (limit > 0 && got.capacity() < before + limit) got.reserve(std::max(before + limit, got.capacity() * 2));
    while ((!unbounded || got.size() - before < limit) && st.step()) {
        Row r;
        r.rowId = sqlite3_column_int64(raw, 0);
        r.keySlot = d.keys.newSlot();
        d.keys.appendRow(raw, keySource.data(), keyKinds.data(), r.rowId);
        if (withValues) {
            r.slot = d.cells.newSlot();
            d.cells.appendRow(raw, source.data(), kinds.data(), r.rowId);
        }
        got.push_back(r);
    }
    // a row the view does not hold leaves the rows listed as they were
    if (from == ListFrom::Key && got.size() == before) return;
    if (fresh) {
        const int64_t version = im.lastReadVersion();
        if (version != im.seenVersion) d.knownCount = -1;   // counted in another state of the file
        im.seenVersion = version;
    }
    const bool all = limit == 0 || got.size() - before < limit;
    switch (from) {
    case ListFrom::After:
        if (all) d.complete = true;
        break;
    case ListFrom::Key:
        // the row alone, at the start of the stores (the stores of the rows listed before are
        // taken again)
        d.spareKeys.reset(d.keys.columns(), 1);
        d.spareCells.reset(d.cells.columns(), 1);
        got.back().keySlot = d.spareKeys.appendSlotOf(d.keys, got.back().keySlot);
        got.back().slot = d.spareCells.appendSlotOf(d.cells, got.back().slot);
        std::swap(d.keys, d.spareKeys);
        std::swap(d.cells, d.spareCells);
        d.rows.assign(1, got.back());
        d.complete = false;
        d.atStart = false;
        d.base = -1;
        ++d.generation;
        break;
    case ListFrom::Row:
        d.rows = std::move(got);
        d.complete = all;
        ++d.generation;
        break;
    case ListFrom::Before:
        std::reverse(got.begin(), got.end());
        d.rows.insert(d.rows.begin(), got.begin(), got.end());
        if (d.cur >= 0) d.cur += int(got.size());
        if (d.base >= 0) d.base = std::max<int64_t>(0, d.base - int64_t(got.size()));
        if (all) {
            d.atStart = true;
            d.base = 0;
        }
        break;
    case ListFrom::End:
        std::reverse(got.begin(), got.end());
        d.rows = std::move(got);
        d.complete = true;
        d.atStart = all;
        d.base = all ? 0 : -1;
        ++d.generation;
        break;
    }
}

static QStringList linkFields(const Table& t, const Table::Impl& im, int count)
{
    QStringList out;
    if (!t.DetailFields.trimmed().isEmpty()) {
        for (const QString& f : t.DetailFields.split(';', Qt::SkipEmptyParts)) out << f.trimmed();
        return out;
    }
    for (int k = 0; k < count && k < int(im.orderCols.size()); ++k) out << im.meta.fields[im.orderCols[size_t(k)]].Name;
    return out;
}

Stmt& detail::rowStatement(Table::Impl& im)
{
    sqlite3* const db = im.conn();
    if (im.rowStmt) return im.rowStmt;
    const int nf = int(im.meta.fields.size());
    im.rowSource.assign(size_t(nf), -1);
    im.rowKinds.resize(size_t(nf));
    QString cols;
    int selected = 0;
    for (int i = 0; i < nf; ++i) {
        im.rowKinds[size_t(i)] = im.meta.fields[i].kind();
        if (im.rowKinds[size_t(i)] == 'B') continue;
        if (i == im.rowidField) { im.rowSource[size_t(i)] = 0; continue; }
        im.rowSource[size_t(i)] = ++selected;
        cols += ',' + quoteIdent(im.meta.fields[i].Name);
    }
    im.rowStmt = Stmt(db, QStringLiteral("SELECT rowid%1 FROM %2 WHERE rowid = ?").arg(cols, im.tableSql()));
    return im.rowStmt;
}

// The values of the first listed row, read by its row id; a row another program deleted since it
// was listed reads as nulls.
static void loadFirstValues(Table::Impl& im, DataSetPrivate& d)
{
    Stmt& st = rowStatement(im);
    st.reset();
    Row& r = d.rows.front();
    st.bindInt(1, r.rowId);
    if (st.step()) {
        r.slot = d.cells.newSlot();
        d.cells.appendRow(st.get(), im.rowSource.data(), im.rowKinds.data(), r.rowId);
    } else {
        std::vector<QVariant> nulls(im.meta.fields.size());
        if (im.rowidField >= 0) nulls[size_t(im.rowidField)] = QVariant(qlonglong(r.rowId));
        r.slot = d.storeRow(r.rowId, nulls.data()).slot;
    }
    st.reset();
}

// Lists the view again from its first rows (with their values).
void Table::doReload()
{
    QVariantList mv;
    bool masterEmpty = false;
    QStringList detail;
    if (master_ && !masterFields_.trimmed().isEmpty()) {
        const QStringList mf = masterFields_.split(';', Qt::SkipEmptyParts);
        detail = linkFields(*this, *impl_, int(mf.size()));
        if (detail.isEmpty()) throw DatabaseError(Name + QStringLiteral(": no index for the master link"));
        if (!master_->Active() || master_->IsEmpty() || master_->State() == DataSetState::Insert) {
            masterEmpty = true;
        } else {
            for (const QString& f : mf) mv << master_->FieldByName(f.trimmed())->Value();
        }
    }
    Impl& im = *impl_;
    prepareView(*this, im, *d, mv, masterEmpty, detail, rangeActive_, rangeStart_, rangeEnd_);
    d->resetStore(size_t(im.meta.fields.size()), kFirstRows);
    d->keys.reset(im.orderCols.size(), kFirstRows);
    d->complete = false;
    d->windowed = im.keysetOrder();
    d->atStart = true;
    d->base = 0;
    d->knownCount = -1;
    ++d->generation;
    im.chunk = kListRows;
    im.sortedRows = false;
    if (!ordersByNames(im)) im.sorted.reset();
    listRows(im, *d, kFirstRows, true);
    // rows taken from a view listed whole come without their values: the first row's read now, as
    // a statement stepping to it reads them, the others a window at a time when they are needed
    if (!d->rows.empty() && d->rows.front().slot == Row::kNoSlot) loadFirstValues(im, *d);
}

// Lists the view again when another connection changed the file; keeps the current row, or
// the row at its place when it is gone.
static void relist(Table& t, DataSetPrivate& d)
{
    const int64_t rowId = (d.cur >= 0 && d.cur < int(d.rows.size())) ? d.rows[size_t(d.cur)].rowId : -1;
    const int64_t oldPlace = d.cur >= 0 && (d.atStart || d.base >= 0) ? d.firstPlace() + d.cur : 0;
    t.doReloadPublic();
    d.invalidateBlobCache();
    int pos = rowId >= 0 ? d.findRow(rowId) : -1;
    if (pos < 0 && !d.rows.empty()) {
        if (!d.atStart) t.doReloadPublic();
        d.extendTo(size_t(oldPlace) + 1);
        pos = std::min(int(oldPlace), int(d.rows.size()) - 1);
    }
    d.cur = pos;
    d.eof = d.rows.empty();
    d.bof = d.rows.empty();
}

void detail::freshen(Table& t, Table::Impl& im, DataSetPrivate& d)
{
    if (!im.db) return;
    if (im.version() == im.seenVersion) return;
    relist(t, d);
}

// The values read before are forgotten (read again when needed).
static void forgetValues(DataSetPrivate& d)
{
    d.cells.reset(d.cells.columns(), kKeptValues);
    for (Row& r : d.rows) r.slot = Row::kNoSlot;
}

void Table::doExtend(size_t wanted)
{
    Impl& im = *impl_;
    if (!im.db) {
        d->complete = true;
        return;
    }
    size_t limit = 0;
    if (wanted != SIZE_MAX) {
        limit = std::max(wanted > d->rows.size() ? wanted - d->rows.size() : size_t(1), im.chunk);
    }
    // in row-id order the next rows come at no cost of their place: a walk reads their values
    // with them, a few thousand at a time. They are rows of the file as it was listed only when
    // the listing read the same version of it (read after its statement, so that a walk reads
    // the file once a listing): else the file is listed again.
    if (im.keysetOrder() && limit > 0 && !d->rows.empty() && im.seenVersion >= 0) {
        im.chunk = std::min(im.chunk * 2, kMaxListRows);
        limit = std::min(limit, kKeptValues / 2);
        if (d->cells.slotCount() + limit > kKeptValues) forgetValues(*d);
        d->reserveValues(limit);
        const int64_t seen = im.seenVersion;
        const size_t listed = d->rows.size();
        listRows(im, *d, limit, true);
        if (im.lastReadVersion() != seen) {
            d->rows.resize(listed);   // (their values are forgotten with the listing)
            relist(*this, *d);
        }
        return;
    }
    // more rows only of the file as it was listed: a changed file is listed again
    if (!d->rows.empty() && im.version() != im.seenVersion) {
        relist(*this, *d);
        return;
    }
    if (wanted != SIZE_MAX) im.chunk = std::min(im.chunk * 2, kMaxListRows);
    if (im.keysetOrder() && limit > 0) {
        limit = std::min(limit, kKeptValues / 2);
        if (d->cells.slotCount() + limit > kKeptValues) forgetValues(*d);
        listRows(im, *d, limit, true);
        return;
    }
    listRows(im, *d, limit, false);
}

bool Table::doSeek(int64_t fromRowId, bool exact)
{
    Impl& im = *impl_;
    if (!im.db || !d->windowed || im.noRows) return false;
    if (exact && !doHolds(fromRowId)) return false;
    DataSetPrivate& dd = *d;
    const int64_t rowId = (dd.cur >= 0 && dd.cur < int(dd.rows.size())) ? dd.rows[size_t(dd.cur)].rowId : -1;
    dd.resetStore(dd.cells.columns(), kSeekRows);
    dd.keys.reset(dd.keys.columns(), kSeekRows);
    im.chunk = kListRows;
    if (fromRowId < 0) {
        listRows(im, dd, kSeekRows, true, ListFrom::End);
    } else {
        // rows before the window are listed (and counted) only when a call needs them
        listRows(im, dd, kSeekRows, true, ListFrom::Row, fromRowId);
        if (dd.rows.empty()) return false;
        dd.atStart = false;
        dd.base = -1;
    }
    // the current row, when the window holds it
    dd.cur = -1;
    for (size_t i = 0; i < dd.rows.size() && rowId >= 0; ++i)
        if (dd.rows[i].rowId == rowId) dd.cur = int(i);
    return !dd.rows.empty();
}

bool detail::seekRow(Table::Impl& im, DataSetPrivate& d, int64_t rowId)
{
    if (!im.db || !d.windowed || im.noRows) return false;
    const uint64_t listing = d.generation;
    listRows(im, d, 1, true, ListFrom::Key, rowId);
    if (listing == d.generation) return false;
    im.chunk = kListRows;
    return true;
}

void Table::doExtendBack(size_t wanted)
{
    Impl& im = *impl_;
    if (!im.db || d->rows.empty()) {
        d->atStart = true;
        d->base = 0;
        return;
    }
    if (im.version() != im.seenVersion) {
        relist(*this, *d);
        return;
    }
    listRows(im, *d, std::max(wanted, im.chunk), false, ListFrom::Before);
    im.chunk = std::min(im.chunk * 2, kMaxListRows);
}

int64_t Table::doCountBefore(int64_t rowId) const
{
    const Impl& im = *impl_;
    if (!im.db || im.noRows) return 0;
    QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE rowid < ?").arg(impl_->tableSql());
    if (!im.where.isEmpty()) sql += QStringLiteral(" AND (") + im.where + ')';
    Stmt st(impl_->conn(), sql);
    st.bindInt(1, rowId);
    for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 2, im.binds[i]);
    return st.step() ? sqlite3_column_int64(st.get(), 0) : 0;
}

bool Table::doHolds(int64_t rowId) const
{
    const Impl& im = *impl_;
    if (!im.db || im.noRows) return false;
    QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?").arg(impl_->tableSql());
    if (!im.where.isEmpty()) sql += QStringLiteral(" AND (") + im.where + ')';
    Stmt st(impl_->conn(), sql);
    st.bindInt(1, rowId);
    for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 2, im.binds[i]);
    return st.step();
}

void Table::doLoadValues(size_t row)
{
    Impl& im = *impl_;
    if (!im.db) return;
    DataSetPrivate& dd = *d;
    if (dd.cells.slotCount() + kWindow > kKeptValues) forgetValues(dd);
    // the rows without values from this one on, and a few before it (moving back)
    size_t idx[kWindow];
    size_t n = 0;
    for (size_t j = row; j < dd.rows.size() && n < kWindow; ++j)
        if (dd.rows[j].slot == Row::kNoSlot) idx[n++] = j;
    for (size_t j = row; j-- > 0 && n < kWindow && row - j <= kWindow / 4;)
        if (dd.rows[j].slot == Row::kNoSlot) idx[n++] = j;
    const int nf = int(im.meta.fields.size());
    std::vector<int> source(static_cast<size_t>(nf), -1);
    std::vector<char> kinds(static_cast<size_t>(nf));
    QString cols;
    int selected = 0;
    for (int i = 0; i < nf; ++i) {
        kinds[size_t(i)] = im.meta.fields[i].kind();
        if (kinds[size_t(i)] == 'B') continue;
        if (i == im.rowidField) { source[size_t(i)] = 0; continue; }
        source[size_t(i)] = ++selected;
        cols += ',' + quoteIdent(im.meta.fields[i].Name);
    }
    sqlite3* const db = im.conn();
    if (!im.valuesStmt) {
        QStringList marks;
        for (size_t k = 0; k < kWindow; ++k) marks << QStringLiteral("?");
        im.valuesStmt = Stmt(db, QStringLiteral("SELECT rowid%1 FROM %2 WHERE rowid IN (%3)").arg(cols, im.tableSql(), marks.join(',')));
    }
    Stmt& st = im.valuesStmt;
    st.reset();
    for (size_t k = 0; k < kWindow; ++k) {
        if (k < n) st.bindInt(int(k) + 1, dd.rows[idx[k]].rowId);
        else st.bind(int(k) + 1, QVariant());
    }
    sqlite3_stmt* raw = st.get();
    while (st.step()) {
        const int64_t id = sqlite3_column_int64(raw, 0);
        for (size_t k = 0; k < n; ++k) {
            Row& r = dd.rows[idx[k]];
            if (r.rowId != id || r.slot != Row::kNoSlot) continue;
            r.slot = dd.cells.newSlot();
            dd.cells.appendRow(raw, source.data(), kinds.data(), id);
            break;
        }
    }
    st.reset();
    // a row another program deleted since it was listed reads as nulls (its row id kept)
    for (size_t k = 0; k < n; ++k) {
        Row& r = dd.rows[idx[k]];
        if (r.slot != Row::kNoSlot) continue;
        std::vector<QVariant> nulls(static_cast<size_t>(nf));
        if (im.rowidField >= 0) nulls[size_t(im.rowidField)] = QVariant(qlonglong(r.rowId));
        r.slot = dd.storeRow(r.rowId, nulls.data()).slot;
    }
}

int64_t Table::doCount() const
{
    const Impl& im = *impl_;
    if (!im.db) return 0;
    if (im.noRows) return 0;
    Stmt st(impl_->conn(), QStringLiteral("SELECT count(*) FROM %1%2")
                               .arg(impl_->tableSql(), im.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + im.where));
    for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 1, im.binds[i]);
    return st.step() ? sqlite3_column_int64(st.get(), 0) : 0;
}

namespace {

// The search of a Locate inside SQLite: each value is read as the view reads it and compared
// as a Locate compares it.
struct LocateCall {
    const LocateSpec* spec;
    CellStore scratch;
};

void locateFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* call = static_cast<LocateCall*>(sqlite3_user_data(ctx));
    const LocateSpec& spec = *call->spec;
    bool match = true;
    for (int k = 0; k < argc && match; ++k) {
        call->scratch.reset(1, 1);
        call->scratch.newSlot();
        call->scratch.appendSqlite(argv[k], spec.kinds[size_t(k)]);
        match = spec.matches(call->scratch, 0, size_t(k));
    }
    sqlite3_result_int(ctx, match ? 1 : 0);
}

} // namespace

// A search in a view listed whole, on the order keys of its listing when they hold every field
// searched as the view stores it (alphanumeric fields): the first row of the listing that
// matches, without a statement; -2 when they do not.
static int64_t locateInListing(const Table::Impl& im, const LocateSpec& spec)
{
    std::vector<int> keyOf;
    for (size_t j = 0; j < spec.cols.size(); ++j) {
        const int c = spec.cols[j];
        int key = -1;
        for (size_t k = 0; k < im.orderCols.size() && key < 0; ++k)
            if (im.orderCols[k] == c && c != im.rowidField) key = int(k);
        if (key < 0 || spec.kinds[j] != 'A') return -2;
        // a key read as ifnull(field, '') holds an empty text for a null as for an empty text:
        // a search for either is left to the statement
        if (im.orderBlank[size_t(key)] && (spec.names ? spec.wantText[j].isEmpty() : bool(spec.wantNull[j]))) return -2;
        keyOf.push_back(key);
    }
    const SortedListing& all = *im.sorted;
    auto matches = [&](size_t i, size_t j) { return spec.matches(all.keys, all.keys.indexOf(all.keySlots[i], keyOf[j]), j); };
    for (size_t i = 0; i < all.size(); ++i) {
        bool match = true;
        for (size_t j = 0; j < keyOf.size() && match; ++j) match = matches(i, j);
        if (match) return all.rowIds[i];
    }
    return -1;
}

int64_t Table::doPlaceOf(int64_t rowId) const
{
    const Impl& im = *impl_;
    if (!im.db || !im.sortedRows || !im.sorted || im.sortedVersion != im.seenVersion) return -2;
    const std::vector<int64_t>& ids = im.sorted->rowIds;
    const auto it = std::find(ids.begin(), ids.end(), rowId);
    return it == ids.end() ? -1 : int64_t(it - ids.begin());
}

int64_t Table::doLocate(const LocateSpec& spec)
{
    Impl& im = *impl_;
    if (!im.db || im.noRows) return -1;
    if (im.sortedRows && im.sorted && im.sortedVersion == im.seenVersion) {
        const int64_t found = locateInListing(im, spec);
        if (found != -2) return found;
    }
    sqlite3* const db = im.conn();
    LocateCall call{&spec, {}};
    const int argc = int(spec.cols.size());
    if (sqlite3_create_function_v2(db, "dbe_locate", argc, SQLITE_UTF8, &call, locateFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqlite(db, sqlite3_errcode(db), QString());
    struct Drop {
        sqlite3* db;
        int argc;
        ~Drop() { sqlite3_create_function_v2(db, "dbe_locate", argc, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
    } drop{db, argc};
    QStringList args;
    for (const int c : spec.cols) args << (c == im.rowidField ? QStringLiteral("rowid") : quoteIdent(im.meta.fields[c].Name));
    QString sql = QStringLiteral("SELECT rowid FROM %1 WHERE ").arg(im.tableSql());
    if (!im.where.isEmpty()) sql += '(' + im.where + QStringLiteral(") AND ");
    sql += QStringLiteral("dbe_locate(%1)").arg(args.join(',')) + orderBy(im) + QStringLiteral(" LIMIT 1");
    int64_t found = -1;
    {
        Stmt st(db, sql);
        for (int i = 0; i < im.binds.size(); ++i) st.bind(i + 1, im.binds[i]);
        if (st.step()) found = sqlite3_column_int64(st.get(), 0);
    }
    return found;
}

} // namespace dbe
