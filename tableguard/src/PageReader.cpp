#include <tableguard/PageReader.h>

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace tableguard {

namespace {

constexpr uchar kInteriorIndex = 0x02;
constexpr uchar kInteriorTable = 0x05;
constexpr uchar kLeafIndex = 0x0a;
constexpr uchar kLeafTable = 0x0d;

uint32_t be16(const uchar* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const uchar* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// SQLite's variable-length integer; the number of bytes read, 0 when it runs past end.
int getVarint(const uchar* p, const uchar* end, uint64_t* v) {
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i) {
        if (p + i >= end)
            return 0;
        x = (x << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            *v = x;
            return i + 1;
        }
    }
    if (p + 8 >= end)
        return 0;
    *v = (x << 8) | p[8];
    return 9;
}

// Which of the keys (those flagged present) form the longest strictly ascending run, picked
// out of order as a longest increasing subsequence.
QList<bool> longestAscending(const QList<int64_t>& keys, const QList<bool>& present) {
    const int n = int(keys.size());
    QList<int> tailAt, prev(n, -1);   // tailAt[k]: the key ending the best run of length k + 1
    for (int i = 0; i < n; ++i) {
        if (!present[i])
            continue;
        int lo = 0, hi = int(tailAt.size());
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (keys[tailAt[mid]] < keys[i]) lo = mid + 1;
            else hi = mid;
        }
        if (lo > 0)
            prev[i] = tailAt[lo - 1];
        if (lo == tailAt.size())
            tailAt << i;
        else
            tailAt[lo] = i;
    }
    QList<bool> kept(n, false);
    for (int i = tailAt.isEmpty() ? -1 : tailAt.last(); i >= 0; i = prev[i])
        kept[i] = true;
    return kept;
}

bool isBtreeType(uchar t) { return t == kInteriorIndex || t == kInteriorTable || t == kLeafIndex || t == kLeafTable; }

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }
bool isInt(const QVariant& v) { return v.typeId() == QMetaType::LongLong; }
bool isNullOrText(const QVariant& v) { return !v.isValid() || isText(v); }

const char kKinds[] = "ASIN F$DT@LMB+";

} // namespace

PageReader::~PageReader() {
    if (data_)
        file_.unmap(const_cast<uchar*>(data_));
}

const uchar* PageReader::page(uint32_t n) const {
    if (n == 0 || pageSize_ == 0)
        return nullptr;
    const qint64 off = qint64(n - 1) * pageSize_;
    if (off + pageSize_ > size_)
        return nullptr;
    return data_ + off;
}

// A page that could be a b-tree page of this size: a known type, and a header, cell pointer
// array and content area that fit the page.
bool PageReader::parsesAsBtree(uint32_t n, int size, const uchar* base, qint64 fileSize, bool leafCellsMayBeBad) const {
    const qint64 off = qint64(n - 1) * size;
    if (off + size > fileSize)
        return false;
    const uchar* p = base + off;
    const int h = n == 1 ? 100 : 0;
    const uchar type = p[h];
    if (!isBtreeType(type))
        return false;
    const int hdrLen = (type == kInteriorIndex || type == kInteriorTable) ? 12 : 8;
    const uint32_t cells = be16(p + h + 3);
    uint32_t content = be16(p + h + 5);
    if (content == 0)
        content = 65536;
    const uint32_t ptrEnd = uint32_t(h + hdrLen) + 2 * cells;
    // A flipped byte in the pointer array or in the header's free-space fields spoils one cell
    // or nothing, not the page: on a table page the other cells can still be read (SQLite
    // itself finds them by key), as long as one points inside the page.
    const bool lenient = leafCellsMayBeBad && (type == kLeafTable || type == kInteriorTable);
    if (ptrEnd > uint32_t(size))
        return false;
    if (cells == 0 && hdrLen == 12)
        return false;  // an interior page always has cells
    if (!lenient) {
        if (content > uint32_t(size))
            return false;
        if (cells > 0 && content < ptrEnd)
            return false;
        const uint32_t freeBlock = be16(p + h + 1);
        if (freeBlock != 0 && (freeBlock < ptrEnd || freeBlock + 4 > uint32_t(size)))
            return false;
    }
    uint32_t fitting = 0;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t c = be16(p + h + hdrLen + 2 * i);
        if (lenient ? leafCellAt(c, ptrEnd, size) >= 0 : cellPointerFits(c, ptrEnd, content, size))
            ++fitting;
        else if (!lenient)
            return false;
    }
    return fitting > 0 || cells == 0;
}

bool PageReader::open(const QString& file, QString* error) {
    file_.setFileName(file);
    if (!file_.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    size_ = file_.size();
    if (size_ < 512) {
        if (error)
            *error = QStringLiteral("The file is too short to hold a page");
        return false;
    }
    data_ = file_.map(0, size_);
    if (!data_) {
        if (error)
            *error = file_.errorString();
        return false;
    }

    // The header's page size, when its magic text is intact and the value is a power of two.
    int headerSize = 0;
    const bool magic = std::memcmp(data_, "SQLite format 3", 16) == 0;
    if (magic) {
        uint32_t s = be16(data_ + 16);
        if (s == 1)
            s = 65536;
        if (s >= 512 && s <= 65536 && (s & (s - 1)) == 0)
            headerSize = int(s);
    }
    // Every size is tried; the header's value wins unless another size parses more pages.
    int best = 0, bestScore = -1;
    for (int s = 512; s <= 65536; s *= 2) {
        const uint32_t pages = uint32_t(size_ / s);
        if (pages == 0)
            break;
        int score = 0;
        for (uint32_t n = 1; n <= pages; ++n)
            if (parsesAsBtree(n, s, data_, size_))
                ++score;
        if (score > bestScore || (score == bestScore && s == headerSize)) {
            best = s;
            bestScore = score;
        }
    }
    pageSize_ = bestScore > 0 ? best : (headerSize ? headerSize : 4096);
    headerIntact_ = magic && headerSize == pageSize_;
    reserved_ = headerIntact_ && data_[20] < 64 ? data_[20] : 0;
    const uint32_t inFile = uint32_t(size_ / pageSize_);
    pageCount_ = inFile;
    if (headerIntact_) {
        const uint32_t counted = be32(data_ + 28);
        if (counted > inFile && be32(data_ + 24) == be32(data_ + 92))
            pagesMissing_ = counted - inFile;
    }
    if (size_ % pageSize_ != 0)
        ++pagesMissing_;  // a page cut short
    readSchema();
    readFreeList();
    findMetadata();
    return true;
}

bool PageReader::payloadOf(const uchar* p, int cell, int64_t* rowId, QByteArray& payload,
                           QSet<uint32_t>* overflowPages) const {
    const uchar* end = p + usable();
    uint64_t size = 0, rid = 0;
    int n = getVarint(p + cell, end, &size);
    if (!n)
        return false;
    int m = getVarint(p + cell + n, end, &rid);
    if (!m)
        return false;
    *rowId = int64_t(rid);
    const int start = cell + n + m;
    const qint64 U = usable();
    const qint64 local = localPayload(qint64(size));
    if (size > uint64_t(1) << 31)
        return false;
    const bool spills = local < qint64(size);
    if (start + local + (spills ? 4 : 0) > U)
        return false;
    payload.resize(qsizetype(size));
    char* out = payload.data();
    std::memcpy(out, p + start, size_t(local));
    if (!spills)
        return true;
    qint64 have = local;
    uint32_t next = be32(p + start + local);
    QSet<uint32_t> chain;
    while (have < qint64(size)) {
        if (next < 2 || next > pageCount_ || chain.contains(next))
            return false;
        const uchar* o = page(next);
        if (!o)
            return false;
        chain.insert(next);
        const qint64 take = std::min<qint64>(qint64(size) - have, U - 4);
        std::memcpy(out + have, o + 4, size_t(take));
        have += take;
        next = be32(o);
    }
    // The chain's last page holds the payload's end: its link is not read (nor by SQLite), so a
    // damaged link there loses nothing.
    if (overflowPages)
        overflowPages->unite(chain);
    return true;
}

bool PageReader::decodeRecord(const QByteArray& payload, QVariantList& values, bool* reserved, bool* badText) {
    values.clear();
    if (reserved)
        *reserved = false;
    if (badText)
        *badText = false;
    const uchar* p = reinterpret_cast<const uchar*>(payload.constData());
    const uchar* end = p + payload.size();
    uint64_t hs = 0;
    const int n = getVarint(p, end, &hs);
    if (!n || hs < uint64_t(n) || hs > uint64_t(payload.size()))
        return false;
    QList<uint64_t> types;
    const uchar* h = p + n;
    const uchar* hEnd = p + hs;
    uint64_t body = 0;
    while (h < hEnd) {
        uint64_t t = 0;
        const int k = getVarint(h, hEnd, &t);
        if (!k)
            return false;
        if (t == 10 || t == 11) {
            if (reserved)
                *reserved = true;
            t = 0;
        }
        h += k;
        types << t;
        static const int intSize[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        body += t < 10 ? uint64_t(intSize[t]) : (t - 12) / 2;
        if (body > uint64_t(payload.size()))
            return false;
    }
    if (h != hEnd || hs + body != uint64_t(payload.size()))
        return false;
    const uchar* b = hEnd;
    values.reserve(types.size());
    for (uint64_t t : types) {
        if (t == 0) {
            values << QVariant();
        } else if (t <= 6) {
            static const int intSize[] = {0, 1, 2, 3, 4, 6, 8};
            const int len = intSize[t];
            int64_t v = (b[0] & 0x80) ? -1 : 0;
            for (int i = 0; i < len; ++i)
                v = int64_t((uint64_t(v) << 8) | b[i]);
            values << QVariant(qlonglong(v));
            b += len;
        } else if (t == 7) {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | b[i];
            double d;
            std::memcpy(&d, &bits, 8);
            values << QVariant(d);
            b += 8;
        } else if (t == 8 || t == 9) {
            values << QVariant(qlonglong(t - 8));
        } else {
            const qsizetype len = qsizetype((t - 12) / 2);
            if (t % 2 == 0) {
                values << QVariant(QByteArray(reinterpret_cast<const char*>(b), len));
            } else {
                // A damaged character spoils one character, not the record: it reads as
                // U+FFFD, as the engine reads the same bytes through SQLite.
                QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                QString s = dec(QByteArrayView(reinterpret_cast<const char*>(b), len));
                if (dec.hasError() && badText)
                    *badText = true;
                values << QVariant(s);
            }
            b += len;
        }
    }
    return true;
}

bool PageReader::leafRecords(uint32_t n, QList<PageRecord>& out, int* undecodable, QSet<uint32_t>* overflowPages,
                             const std::function<bool(int64_t)>& wanted, QList<int64_t>* unreadIds) const {
    const uchar* p = page(n);
    if (!p || !parsesAsBtree(n, pageSize_, data_, size_, true))
        return false;
    const int h = headerOffset(n);
    if (p[h] != kLeafTable)
        return false;
    const uint32_t cells = be16(p + h + 3);
    const uint32_t ptrEnd = uint32_t(h + 8) + 2 * cells;
    const int first = int(out.size());
    bool inOrder = true, whole = true;
    int64_t last = 0;
    QByteArray payload;
    QList<QPair<int, int>> found;   // the cells sound pointers reach: where each starts and ends
    QSet<int64_t> foundIds;
    int lost = 0;                   // cells whose pointer reaches no record
    QList<int64_t> unread;          // the row id of each cell counted undecodable (kUnknownRowId: none)
    for (uint32_t i = 0; i < cells; ++i) {
        // a damaged content start spoils no cell
        const int cell = leafCellAt(be16(p + h + 8 + 2 * i), ptrEnd, pageSize_);
        if (cell < 0) {
            if (undecodable)
                ++*undecodable;
            unread << kUnknownRowId;
            whole = false;
            ++lost;
            continue;
        }
        if (wanted) {
            // A record not asked for is not decoded; its row id still counts for the order.
            uint64_t size = 0, rid = 0;
            const uchar* end = p + usable();
            const int k = cell < usable() ? getVarint(p + cell, end, &size) : 0;
            if (k && getVarint(p + cell + k, end, &rid) && !wanted(int64_t(rid))) {
                if (i > 0 && int64_t(rid) <= last)
                    inOrder = false;
                last = int64_t(rid);
                if (const int e = cellEnd(p, cell); e > 0) {
                    found << qMakePair(cell, e);
                    foundIds << int64_t(rid);
                }
                continue;
            }
        }
        PageRecord r;
        r.page = n;
        bool reserved = false;
        if (!payloadOf(p, cell, &r.rowId, payload, overflowPages) ||
            !decodeRecord(payload, r.values, &reserved, &r.textRepaired)) {
            if (undecodable)
                ++*undecodable;
            uint64_t size = 0, rid = 0;
            const uchar* end = p + usable();
            const int k = cell < usable() ? getVarint(p + cell, end, &size) : 0;
            unread << (k && getVarint(p + cell + k, end, &rid) ? int64_t(rid) : kUnknownRowId);
            whole = false;
            ++lost;
            continue;
        }
        if (const int e = cellEnd(p, cell); e > 0) {
            found << qMakePair(cell, e);
            foundIds << r.rowId;
        }
        if (reserved) {
            // read as SQLite reads it, but its header was damaged: the page is not sound, the
            // scan not complete
            if (undecodable)
                ++*undecodable;
            unread << r.rowId;
            whole = false;
        }
        // a damaged character: the record comes, but its page is not sound
        if (r.textRepaired)
            whole = false;
        if (i > 0 && r.rowId <= last)
            inOrder = false;
        last = r.rowId;
        out << r;
    }
    if (lost > 0) {
        const int before = int(out.size());
        lostCells(n, found, foundIds, out, overflowPages);
        const int back = std::min(lost, int(out.size()) - before);
        if (undecodable)
            *undecodable -= back;
        // The cells found again are no longer unread: by their row id, else one whose id could
        // not be read, else one whose damaged pointer led to bytes that only looked like an id.
        for (int i = before; i < before + back; ++i)
            if (!unread.removeOne(out[i].rowId) && !unread.removeOne(kUnknownRowId) && !unread.isEmpty())
                unread.removeFirst();
        if (back > 0)
            inOrder = false;   // read without a pointer: the trust of a damaged page
    }
    if (unreadIds)
        *unreadIds << unread;
    for (int i = first; i < out.size(); ++i) {
        out[i].pageInOrder = inOrder;
        out[i].pageWhole = whole;
    }
    return true;
}

// How many bytes of a payload of this size its cell holds on a table leaf; the rest is on
// overflow pages.
qint64 PageReader::localPayload(qint64 size) const {
    const qint64 U = usable();
    const qint64 X = U - 35;
    if (size <= X)
        return size;
    const qint64 M = ((U - 12) * 32 / 255) - 23;
    const qint64 K = M + ((size - M) % (U - 4));
    return K <= X ? K : M;
}

int PageReader::cellEnd(const uchar* p, int cell) const {
    const uchar* end = p + usable();
    uint64_t size = 0, rid = 0;
    const int n = cell < usable() ? getVarint(p + cell, end, &size) : 0;
    if (!n)
        return -1;
    const int m = getVarint(p + cell + n, end, &rid);
    if (!m || size > uint64_t(1) << 31)
        return -1;
    const qint64 U = usable();
    const qint64 local = localPayload(qint64(size));
    const qint64 e = cell + n + m + local + (local < qint64(size) ? 4 : 0);
    return e <= U ? int(e) : -1;
}

void PageReader::lostCells(uint32_t n, const QList<QPair<int, int>>& foundCells, const QSet<int64_t>& rowIds,
                           QList<PageRecord>& out, QSet<uint32_t>* overflowPages) const {
    const uchar* p = page(n);
    const int h = headerOffset(n);
    const int U = usable();
    const uint32_t cells = be16(p + h + 3);
    const int ptrEnd = h + 8 + 2 * int(cells);
    const int content = be16(p + h + 5) == 0 ? 65536 : int(be16(p + h + 5));
    if (content < ptrEnd || content >= U)
        return;   // the content area's start is damaged too: no place to begin at
    QList<QPair<int, int>> taken = foundCells;
    // The page's free blocks are no cells (a chain within the content area, each once).
    QSet<int> seen;
    for (int fb = be16(p + h + 1); fb != 0 && fb >= content && fb + 4 <= U && !seen.contains(fb);) {
        seen.insert(fb);
        const int len = be16(p + fb + 2);
        if (len < 4 || fb + len > U)
            break;
        taken << qMakePair(fb, fb + len);
        fb = be16(p + fb);
    }
    std::sort(taken.begin(), taken.end());
    QSet<int64_t> ids = rowIds;
    QByteArray payload;
    int at = content;
    for (int i = 0; i <= taken.size(); ++i) {
        const int gapEnd = i < taken.size() ? taken[i].first : U;
        // Cells one after another from the gap's start; fragments under 4 bytes hold nothing.
        while (gapEnd - at >= 4) {
            const int e = cellEnd(p, at);
            if (e < 0 || e > gapEnd)
                break;
            PageRecord r;
            r.page = n;
            bool reserved = false;
            QSet<uint32_t> chain;
            if (!payloadOf(p, at, &r.rowId, payload, &chain) ||
                !decodeRecord(payload, r.values, &reserved, &r.textRepaired) || reserved)
                break;
            if (!ids.contains(r.rowId)) {
                ids.insert(r.rowId);
                if (overflowPages)
                    overflowPages->unite(chain);
                out << r;
            }
            at = e;
        }
        if (i < taken.size())
            at = std::max(at, taken[i].second);
    }
}

void PageReader::leafRowIds(uint32_t n, QList<int64_t>& out) const {
    const uchar* p = page(n);
    const int h = headerOffset(n);
    if (!p || p[h] != kLeafTable)
        return;
    const uint32_t cells = be16(p + h + 3);
    const uint32_t ptrEnd = uint32_t(h + 8) + 2 * cells;
    if (ptrEnd > uint32_t(pageSize_))
        return;
    const uchar* end = p + usable();
    for (uint32_t i = 0; i < cells; ++i) {
        const int cell = leafCellAt(be16(p + h + 8 + 2 * i), ptrEnd, pageSize_);
        uint64_t size = 0, rid = 0;
        const int k = cell >= 0 && cell < usable() ? getVarint(p + cell, end, &size) : 0;
        if (k && getVarint(p + cell + k, end, &rid))
            out << int64_t(rid);
    }
}

void PageReader::markOverflow(uint32_t n, QSet<uint32_t>& overflow) const {
    const uchar* p = page(n);
    if (!p || !parsesAsBtree(n, pageSize_, data_, size_, true))
        return;
    const int h = headerOffset(n);
    const uchar type = p[h];
    if (type == kInteriorTable)
        return;  // its cells hold no payload
    const int hdrLen = type == kInteriorIndex ? 12 : 8;
    const qint64 U = usable();
    const uchar* end = p + U;
    const uint32_t cells = be16(p + h + 3);
    const uint32_t ptrEnd = uint32_t(h + hdrLen) + 2 * cells;
    const uint32_t content = be16(p + h + 5) ? be16(p + h + 5) : 65536;
    for (uint32_t i = 0; i < cells; ++i) {
        int at = int(be16(p + h + hdrLen + 2 * i));
        if (type == kLeafTable)
            at = leafCellAt(uint32_t(at), ptrEnd, pageSize_);
        else if (!cellPointerFits(uint32_t(at), ptrEnd, content, pageSize_))
            at = -1;
        if (at < 0)
            continue;
        if (type == kInteriorIndex)
            at += 4;
        uint64_t size = 0, skip = 0;
        const int k = getVarint(p + at, end, &size);
        if (!k)
            continue;
        at += k;
        if (type == kLeafTable) {
            const int m = getVarint(p + at, end, &skip);
            if (!m)
                continue;
            at += m;
        }
        const qint64 X = type == kLeafTable ? U - 35 : ((U - 12) * 64 / 255) - 23;
        const qint64 M = ((U - 12) * 32 / 255) - 23;
        if (size > uint64_t(1) << 31 || qint64(size) <= X)
            continue;
        const qint64 K = M + ((qint64(size) - M) % (U - 4));
        const qint64 local = K <= X ? K : M;
        if (at + local + 4 > U)
            continue;
        uint32_t next = be32(p + at + local);
        qint64 have = local;
        QSet<uint32_t> chain;
        while (have < qint64(size) && next >= 2 && next <= pageCount_ && !chain.contains(next)) {
            const uchar* o = page(next);
            if (!o)
                break;
            chain.insert(next);
            have += U - 4;
            next = be32(o);
        }
        overflow.unite(chain);
    }
}

void PageReader::walkTree(uint32_t root, QList<uint32_t>& leaves, QSet<uint32_t>& seen, int* lost,
                          QHash<uint32_t, KeyBounds>* bounds, QList<int64_t>* shownKeys) const {
    QList<uint32_t> stack{root};
    QHash<uint32_t, KeyBounds> within;   // the bounds each page pushed was given by its parent
    while (!stack.isEmpty()) {
        const uint32_t n = stack.takeLast();
        if (seen.contains(n))
            continue;
        const uchar* p = page(n);
        if (!p || !parsesAsBtree(n, pageSize_, data_, size_, true)) {
            if (lost)
                ++*lost;
            continue;
        }
        const int h = headerOffset(n);
        const uchar type = p[h];
        if (type == kLeafTable) {
            seen.insert(n);
            leaves << n;
            if (bounds)
                bounds->insert(n, within.value(n));
            continue;
        }
        if (type != kInteriorTable) {
            if (lost)
                ++*lost;
            continue;
        }
        seen.insert(n);
        const uint32_t cells = be16(p + h + 3);
        // Children pushed right to left, so that leaves come out in key order. A cell's child
        // holds the keys up to the cell's key, above the previous cell's; the right-most child
        // those above the last key. A key out of the ascending order (a damaged cell) bounds
        // nothing: the keys kept are the longest ascending run of those within the page's own
        // bounds, and a child beside a dropped key is bounded by the kept keys around it.
        QList<uint32_t> children;
        QList<int64_t> keys;
        QList<bool> hasKey;
        const KeyBounds range = within.value(n);
        const uchar* end = p + usable();
        // A cell pointer is read as SQLite reads it, masked to the page size: a flipped high bit
        // loses no child. One that still points outside the page gives none (page 0, lost).
        const uint32_t ptrEnd = uint32_t(h + 12) + 2 * cells;
        for (uint32_t i = 0; i < cells; ++i) {
            const int cell = leafCellAt(be16(p + h + 12 + 2 * i), ptrEnd, pageSize_);
            children << (cell >= 0 && cell + 4 <= usable() ? be32(p + cell) : 0u);
            uint64_t key = 0;
            const bool read = cell >= 0 && cell + 4 < usable() && getVarint(p + cell + 4, end, &key);
            const bool ok = read && range.holds(int64_t(key));
            if (read && shownKeys)
                *shownKeys << int64_t(key);
            keys << int64_t(key);
            hasKey << ok;
        }
        children << be32(p + h + 8);
        const QList<bool> kept = longestAscending(keys, hasKey);
        QList<KeyBounds> childBounds;
        KeyBounds below = range;   // the bounds left for the children after the last kept key
        for (int i = 0; i < int(cells); ++i) {
            KeyBounds b = below;
            int next = i;
            while (next < int(cells) && !kept[next])
                ++next;
            if (next < int(cells)) {
                b.high = keys[next];
                b.hasHigh = true;
            } else {
                b.high = range.high;
                b.hasHigh = range.hasHigh;
            }
            if (kept[i]) {
                below.low = keys[i];
                below.hasLow = true;
            }
            childBounds << b;
        }
        childBounds << below;
        for (int i = int(children.size()) - 1; i >= 0; --i) {
            stack << children[i];
            if (!within.contains(children[i]))
                within.insert(children[i], childBounds[i]);
        }
    }
}

void PageReader::readSchema() {
    QList<uint32_t> leaves;
    QSet<uint32_t> seen;
    walkTree(1, leaves, seen, nullptr);
    for (uint32_t leaf : leaves) {
        QList<PageRecord> recs;
        leafRecords(leaf, recs, nullptr, nullptr);
        for (const PageRecord& r : recs) {
            if (r.values.size() < 5 || r.values[0].toString() != QLatin1String("table") || !isInt(r.values[3]))
                continue;
            roots_.insert(r.values[1].toString().toLower(), uint32_t(r.values[3].toLongLong()));
            if (isText(r.values[4]))
                createSql_.insert(r.values[1].toString().toLower(), r.values[4].toString());
        }
    }
    metaPages_.unite(seen);
}

void PageReader::readFreeList() {
    if (!headerIntact_)
        return;
    uint32_t trunk = be32(data_ + 32);
    QSet<uint32_t> trunks;
    while (trunk >= 2 && trunk <= pageCount_ && !trunks.contains(trunk)) {
        const uchar* p = page(trunk);
        if (!p)
            break;
        trunks.insert(trunk);
        freePages_.insert(trunk);
        const uint32_t count = be32(p + 4);
        if (count > uint32_t(usable() / 4 - 2))
            break;
        for (uint32_t i = 0; i < count; ++i)
            freePages_.insert(be32(p + 8 + 4 * i));
        trunk = be32(p);
    }
}

// A page of the engine's own tables, recognised by the shape of its records.
bool PageReader::isMetadataPage(const QList<PageRecord>& recs) const {
    if (recs.isEmpty())
        return false;
    auto fieldsShape = [](const QVariantList& v) {
        return v.size() == 5 && isInt(v[0]) && isText(v[1]) && isText(v[2]) && v[2].toString().size() == 1 &&
               std::strchr(kKinds, v[2].toString().at(0).toLatin1()) && isInt(v[3]) && isInt(v[4]);
    };
    auto indexesShape = [](const QVariantList& v) {
        return v.size() == 5 && isInt(v[0]) && isNullOrText(v[1]) && isText(v[2]) && isInt(v[3]) && isNullOrText(v[4]);
    };
    auto infoShape = [](const QVariantList& v) {
        return v.size() == 2 && isText(v[0]) &&
               (v[0].toString() == QLatin1String("table") || v[0].toString() == QLatin1String("format")) &&
               isNullOrText(v[1]);
    };
    auto masterShape = [](const QVariantList& v) {
        static const QStringList kinds{"table", "index", "view", "trigger"};
        return v.size() == 5 && isText(v[0]) && kinds.contains(v[0].toString()) && isText(v[1]) && isText(v[2]) &&
               isInt(v[3]);
    };
    bool all = true;
    for (const PageRecord& r : recs)
        all = all && (fieldsShape(r.values) || indexesShape(r.values) || infoShape(r.values) || masterShape(r.values));
    if (all)
        return true;
    // The autoincrement counter: one (table name, number) record naming the inner table.
    return recs.size() == 1 && recs[0].values.size() == 2 && isText(recs[0].values[0]) && isInt(recs[0].values[1]) &&
           !inner_.isEmpty() && recs[0].values[0].toString().compare(inner_, Qt::CaseInsensitive) == 0;
}

void PageReader::findMetadata() {
    auto recordsOf = [&](const QString& table, QList<PageRecord>& recs) {
        const auto it = roots_.constFind(table);
        if (it == roots_.constEnd())
            return false;
        QList<uint32_t> leaves;
        QSet<uint32_t> seen;
        walkTree(it.value(), leaves, seen, nullptr);
        metaPages_.unite(seen);
        for (uint32_t leaf : leaves)
            leafRecords(leaf, recs, nullptr, nullptr);
        return !leaves.isEmpty();
    };
    QList<PageRecord> info, fields;
    recordsOf(QStringLiteral("_dbe_info"), info);
    recordsOf(QStringLiteral("_dbe_fields"), fields);
    QList<PageRecord> ignored;
    recordsOf(QStringLiteral("_dbe_indexes"), ignored);
    recordsOf(QStringLiteral("sqlite_sequence"), ignored);

    // Without the schema, the engine's tables are found by the shape of their records.
    if (info.isEmpty() || fields.isEmpty()) {
        for (uint32_t n = 1; n <= pageCount_; ++n) {
            if (metaPages_.contains(n) || freePages_.contains(n))
                continue;
            QList<PageRecord> recs;
            if (!leafRecords(n, recs, nullptr, nullptr) || recs.isEmpty())
                continue;
            bool fieldPage = true, infoPage = true;
            for (const PageRecord& r : recs) {
                const QVariantList& v = r.values;
                fieldPage = fieldPage && v.size() == 5 && isInt(v[0]) && isText(v[1]) && isText(v[2]) &&
                            v[2].toString().size() == 1 && std::strchr(kKinds, v[2].toString().at(0).toLatin1()) &&
                            isInt(v[3]) && isInt(v[4]);
                infoPage = infoPage && v.size() == 2 && isText(v[0]) &&
                           (v[0].toString() == QLatin1String("table") || v[0].toString() == QLatin1String("format"));
            }
            if (fieldPage && fields.isEmpty()) {
                fields = recs;
                metaPages_.insert(n);
            } else if (infoPage && info.isEmpty()) {
                info = recs;
                metaPages_.insert(n);
            }
        }
    }
    for (const PageRecord& r : info)
        if (r.values.size() == 2 && r.values[0].toString() == QLatin1String("table") && isText(r.values[1]))
            inner_ = r.values[1].toString();
    // The field list, ordered by position; positions must run 0..n-1 without a gap.
    QList<QPair<qlonglong, FieldShape>> list;
    for (const PageRecord& r : fields) {
        const QVariantList& v = r.values;
        if (v.size() != 5 || !isInt(v[0]) || !isText(v[1]) || !isText(v[2]) || v[2].toString().isEmpty())
            continue;
        list << qMakePair(v[0].toLongLong(), FieldShape{v[1].toString(), v[2].toString().at(0).toLatin1()});
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool ok = !list.isEmpty();
    for (int i = 0; i < list.size() && ok; ++i)
        ok = list[i].first == i && std::strchr(kKinds, list[i].second.kind) && list[i].second.kind != ' ';
    if (ok)
        for (const auto& e : list)
            fields_ << e.second;
}

QStringList PageReader::columnsOfCreate(const QString& sql) {
    // "CREATE TABLE name (def, def, ...)": the first word of each definition at the first level
    // of parentheses, table constraints left out; quoted texts and names may hold anything.
    QStringList out;
    const int n = int(sql.size());
    int i = 0, depth = 0;
    QString part;
    QList<QString> parts;
    bool open = false;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            for (; j < n; ++j) {
                if (sql[j] != close)
                    continue;
                if (close != QLatin1Char(']') && j + 1 < n && sql[j + 1] == close)
                    ++j;  // a doubled quote stands for itself
                else
                    break;
            }
            if (open)
                part += sql.mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('(')) {
            if (depth++ == 0) {
                open = true;
                ++i;
                continue;
            }
        } else if (c == QLatin1Char(')')) {
            if (--depth == 0) {
                parts << part;
                break;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            parts << part;
            part.clear();
            ++i;
            continue;
        }
        if (open)
            part += c;
        ++i;
    }
    if (depth != 0)
        return {};
    static const QStringList constraints{"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
    for (QString p : parts) {
        p = p.trimmed();
        if (p.isEmpty())
            return {};
        QString name;
        const QChar q = p[0];
        if (q == QLatin1Char('"') || q == QLatin1Char('`') || q == QLatin1Char('[')) {
            const QChar close = q == QLatin1Char('[') ? QLatin1Char(']') : q;
            for (int j = 1; j < p.size(); ++j) {
                if (p[j] == close) {
                    if (close != QLatin1Char(']') && j + 1 < p.size() && p[j + 1] == close) {
                        name += close;
                        ++j;
                        continue;
                    }
                    break;
                }
                name += p[j];
            }
        } else {
            int j = 0;
            while (j < p.size() && !p[j].isSpace() && p[j] != QLatin1Char('('))
                ++j;
            name = p.left(j);
            if (constraints.contains(name.toUpper()))
                continue;
        }
        out << name;
    }
    return out;
}

QStringList PageReader::storedColumns() const {
    QString table = inner_.toLower();
    if (table.isEmpty() || !createSql_.contains(table)) {
        QStringList users;
        for (auto it = createSql_.cbegin(); it != createSql_.cend(); ++it)
            if (!it.key().startsWith(QLatin1String("sqlite_")) && !it.key().startsWith(QLatin1String("_dbe_")))
                users << it.key();
        table = users.size() == 1 ? users.first() : QString();
    }
    return table.isEmpty() ? QStringList() : columnsOfCreate(createSql_.value(table));
}

PageReader::DataScan PageReader::dataRecords(const std::function<void(const PageRecord&)>& onRecord,
                                             const std::function<bool(int64_t)>& wanted) {
    DataScan scan;
    // The data table's root: the one the engine's information names, else the only user table.
    uint32_t root = 0;
    if (!inner_.isEmpty())
        root = roots_.value(inner_.toLower(), 0);
    if (!root) {
        QList<uint32_t> users;
        for (auto it = roots_.cbegin(); it != roots_.cend(); ++it)
            if (!it.key().startsWith(QLatin1String("sqlite_")) && !it.key().startsWith(QLatin1String("_dbe_")))
                users << it.value();
        if (users.size() == 1)
            root = users.first();
    }
    QSet<uint32_t> seen = metaPages_;
    QSet<uint32_t> overflow;
    QHash<uint32_t, KeyBounds> bounds;
    auto emitPage = [&](uint32_t n, bool reached) {
        QList<PageRecord> recs;
        if (!leafRecords(n, recs, &scan.undecodable, &overflow, wanted, &scan.unreadRowIds))
            return false;
        leafRowIds(n, scan.rowIdsShown);
        const KeyBounds b = bounds.value(n);
        for (PageRecord& r : recs) {
            r.reached = reached;
            r.inBounds = !reached || b.holds(r.rowId);
            if (r.textRepaired && !(r.pageInOrder && r.inBounds)) {
                // bytes that are no text on a page out of order may be no record at all: not
                // a row, but handed on to be kept aside
                ++scan.undecodable;
                scan.unreadRowIds << r.rowId;
                r.doubtful = true;
                if (onRecord)
                    onRecord(r);
                continue;
            }
            ++scan.records;
            if (r.textRepaired)
                ++scan.textsRepaired;
            if (onRecord)
                onRecord(r);
        }
        return true;
    };
    if (root) {
        scan.rootKnown = true;
        QList<uint32_t> leaves;
        walkTree(root, leaves, seen, &scan.lostPages, &bounds, &scan.rowIdsShown);
        for (int i = 0; i < scan.lostPages; ++i)
            scan.lostPageRowIds << QList<int64_t>();   // pages of the tree that are gone: nothing shows
        for (uint32_t leaf : leaves)
            emitPage(leaf, true);
    }
    // Overflow pages of every cell of every page that parses (index keys and the engine's own
    // records spill too), so that they are not taken for lost pages.
    for (uint32_t n = 1; n <= pageCount_; ++n)
        if (!freePages_.contains(n))
            markOverflow(n, overflow);
    // Table leaves that no tree reaches (their parent is gone, or the schema is unreadable).
    QList<uint32_t> unknown;
    for (uint32_t n = 1; n <= pageCount_; ++n) {
        if (seen.contains(n) || freePages_.contains(n) || overflow.contains(n))
            continue;
        const uchar* p = page(n);
        // Reached by no tree, a page must look whole to be taken for a table leaf.
        if (p && parsesAsBtree(n, pageSize_, data_, size_)) {
            const uchar type = p[headerOffset(n)];
            if (type != kLeafTable)
                continue;  // index pages and interior pages of other trees
            QList<PageRecord> recs;
            leafRecords(n, recs, nullptr, nullptr);
            if (isMetadataPage(recs))
                continue;
            seen.insert(n);
            emitPage(n, false);
        } else {
            unknown << n;
        }
    }
    // A page that is no b-tree page, no free page and no overflow page of a record read may
    // have held rows: it counts as lost (the overflow pages are only known once every record
    // has been read).
    // The row ids its cells still show are asked for by key (a leaf whose header was damaged
    // may still be read by SQLite); the page is not lost when every one of them comes back.
    for (uint32_t n : unknown)
        if (!overflow.contains(n)) {
            ++scan.lostPages;
            QList<int64_t> ids;
            leafRowIds(n, ids);
            scan.rowIdsShown << ids;
            scan.lostPageRowIds << ids;
        }
    scan.lostPages += int(pagesMissing_);
    for (uint32_t i = 0; i < pagesMissing_; ++i)
        scan.lostPageRowIds << QList<int64_t>();
    return scan;
}

} // namespace tableguard
