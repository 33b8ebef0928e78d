// The compact store of a view's values.
#include "Internal.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <mutex>

namespace dbe {

using namespace detail;

namespace {

// Static zero-length text handed out by textAt for empty cells; being static, the pointer stays
// valid whatever happens to text_ later.
const char kEmpty[] = "";

bool isIntegerType(int typeId)
{
    // True for every type id except Double and Float. compareCell calls it only after its switch
    // has narrowed the id to numeric and bool types, so there it means "compare as integers".
    return typeId != QMetaType::Double && typeId != QMetaType::Float;
}

} // namespace

// Drops every value and sets the column count, then asks for room for expectRows × columns cells.
// For example, 10 columns × 1000 rows is 10000 cells, which is above kPoolMinCells, so
// reserveCells first tries memory pooled from closed views.
void CellStore::reset(size_t columns, size_t expectRows)
{
    ncols_ = columns;
    slots_ = 0;
    tags_.clear();
    data_.clear();
    text_.clear();
    boxed_.clear();
    reserveCells(expectRows * columns);
}

const char* CellStore::textAt(size_t i, qsizetype& len) const
{
    // A Text cell packs its place in text_ into data_: the high 32 bits hold the byte offset and
    // the low 32 bits the byte length. For example, 5 bytes at offset 100 are stored as (100 <<
    // 32) | 5.
    const uint64_t bits = data_[i];
    len = qsizetype(bits & 0xffffffffu);
    // never a null pointer: an empty text reads as an empty (not a null) string
    return len ? text_.data() + (bits >> 32) : kEmpty;
}

QString CellStore::stringAt(size_t i) const
{
    qsizetype len = 0;
    const char* p = textAt(i, len);
    // The bytes are stored as UTF-8 and are decoded again on every call.
    return QString::fromUtf8(p, len);
}

QVariant CellStore::value(size_t i) const
{
    // Each tag uses data_ its own way: Date holds a Julian day, Time holds milliseconds since
    // midnight, Bool holds 0 or 1, and Boxed holds an index into boxed_.
    const uint64_t bits = data_[i];
    switch (Tag(tags_[i])) {
    case Null: return {};
    case Int: return QVariant(qlonglong(intAt(i)));
    case Double: return QVariant(doubleAt(i));
    case Bool: return QVariant(bits != 0);
    case Text: return QVariant(stringAt(i));
    case Date: return QVariant(QDate::fromJulianDay(qint64(bits)));
    case Time: return QVariant(QTime::fromMSecsSinceStartOfDay(int(bits)));
    case Boxed: return boxed_[size_t(bits)];
    }
    // Reached only when the stored tag byte matches none of the cases.
    return {};
}

void CellStore::appendValue(const QVariant& v)
{
    // An invalid QVariant becomes a Null cell. A valid but null QVariant skips the switch and is
    // boxed, so it keeps its type.
    if (!v.isValid()) { push(Null, 0); return; }
    if (!v.isNull()) {
        switch (v.typeId()) {
        case QMetaType::LongLong: appendInt(v.toLongLong()); return;
        case QMetaType::Double: pushDouble(v.toDouble()); return;
        case QMetaType::Bool: push(Bool, v.toBool() ? 1 : 0); return;
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            // An invalid date or time falls through to pushBoxed instead of being stored as a
            // number.
            if (d.isValid()) { push(Date, uint64_t(d.toJulianDay())); return; }
            break;
        }
        case QMetaType::QTime: {
            const QTime t = v.toTime();
            if (t.isValid()) { push(Time, uint64_t(t.msecsSinceStartOfDay())); return; }
            break;
        }
        default: break;
        }
    }
    // texts given as QString stay QString: a round trip through UTF-8 could alter them
    pushBoxed(v);
}

void CellStore::pushText(const char* p, int n)
{
    if (!p) { pushBoxed(QVariant(QString::fromUtf8(p, n))); return; }
    // A zero-length text is stored as Text with bits 0, which textAt reads back as length 0 and
    // therefore kEmpty.
    if (n <= 0) { push(Text, 0); return; }
    const size_t off = text_.size();
    // Offset and length must each fit in 32 bits. Once text_ would pass 0xffffffff bytes, for
    // example 4294967290 bytes already held plus 10 more, the text is kept as a boxed QString
    // instead.
    if (off + size_t(n) > 0xffffffffu) { pushBoxed(QVariant(QString::fromUtf8(p, n))); return; }
    std::memcpy(text_.extend(size_t(n)), p, size_t(n));
    push(Text, (uint64_t(off) << 32) | uint64_t(uint32_t(n)));
}

namespace {

// Reads exactly n decimal characters with no sign, and returns -1 at the first non-digit. For
// example, "07" gives 7 and "7a" gives -1.
int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

// The forms the engine stores ("yyyy-MM-dd", "HH:mm:ss.zzz" or "HH:mm:ss") read without the
// general parsers; false for anything else (readValue decides then).
bool CellStore::appendDateOrTime(const char* p, int n, char kind)
{
    // For 'D' only the first ten bytes are examined. A year below 1 is refused here; a zero month
    // or day, or an impossible day, is refused by QDate::isValid.
    if (!p) return false;
    if (kind == 'D') {
        if (n < 10 || p[4] != '-' || p[7] != '-') return false;
        const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
        if (y < 1 || m < 0 || d < 0) return false;
        const QDate date(y, m, d);
        if (!date.isValid()) return false;
        push(Date, uint64_t(date.toJulianDay()));
        return true;
    }
    // Any other kind is read as a time and must be exactly 8 or 12 bytes long. For example,
    // 12:30:05.250 gives 12×3600000 + 30×60000 + 5×1000 + 250 = 45005250 ms.
    if ((n != 8 && n != 12) || p[2] != ':' || p[5] != ':' || (n == 12 && p[8] != '.')) return false;
    const int h = digits(p, 2), m = digits(p + 3, 2), sec = digits(p + 6, 2), ms = n == 12 ? digits(p + 9, 3) : 0;
    if (h < 0 || m < 0 || sec < 0 || ms < 0) return false;
    const QTime time(h, m, sec, ms);
    if (!time.isValid()) return false;
    push(Time, uint64_t(time.msecsSinceStartOfDay()));
    return true;
}

inline void CellStore::appendFromSqlite(sqlite3_value* val, char kind)
{
    // mirrors readValue, without building a QVariant for the usual kinds
    const int t = sqlite3_value_type(val);
    if (t == SQLITE_NULL) { push(Null, 0); return; }
    switch (kind) {
    case 'S': case 'I': case '+':
        if (t == SQLITE_INTEGER) { appendInt(sqlite3_value_int64(val)); return; }
        if (t == SQLITE_FLOAT) { appendInt(qlonglong(sqlite3_value_double(val))); return; }
        break;
    case 'N': case 'F': case '$':
        if (t != SQLITE_TEXT) { pushDouble(sqlite3_value_double(val)); return; }
        break;
    case 'L':
        if (t != SQLITE_TEXT) { push(Bool, sqlite3_value_int64(val) != 0 ? 1 : 0); return; }
        break;
    case 'A': case 'M':
        pushText(reinterpret_cast<const char*>(sqlite3_value_text(val)), sqlite3_value_bytes(val));
        return;
    case 'D': case 'T':
        if (t == SQLITE_TEXT && appendDateOrTime(reinterpret_cast<const char*>(sqlite3_value_text(val)), sqlite3_value_bytes(val), kind))
            return;
        break;
    case 'B': case '@':
        break;
    default:
        switch (t) {
        case SQLITE_INTEGER: appendInt(sqlite3_value_int64(val)); return;
        case SQLITE_FLOAT: pushDouble(sqlite3_value_double(val)); return;
        case SQLITE_TEXT:
            pushText(reinterpret_cast<const char*>(sqlite3_value_text(val)), sqlite3_value_bytes(val));
            return;
        default: break;
        }
        break;
    }
    appendValue(readValue(val, kind));
}

// Builds one cell per column from source[i]: a positive number is a statement column, 0 means the
// row id passed in, and a negative number stores a null. Statement column 0 is therefore never
// read as a value here.
void CellStore::appendRow(sqlite3_stmt* st, const int* source, const char* kinds, int64_t rowId)
{
    for (size_t i = 0; i < ncols_; ++i) {
        const int from = source[i];
        if (from > 0) appendFromSqlite(sqlite3_column_value(st, from), kinds[i]);
        else if (from == 0) appendInt(rowId);
        else appendNull();
    }
}

// Empties both this store and m, then swaps their buffers. The store ends up with m's capacity and
// m holds the store's former, empty buffers, ready to go back to the pool. boxed_ and ncols_ are
// not swapped.
void CellStore::swapMemory(ViewMemory& m)
{
    slots_ = 0;
    tags_.clear();
    data_.clear();
    text_.clear();
    boxed_.clear();
    m.tags.clear();
    m.data.clear();
    m.text.clear();
    tags_.swap(m.tags);
    data_.swap(m.data);
    text_.swap(m.text);
}

// Copies the current cells into m's larger buffers and swaps, so the store keeps its contents in
// the new memory. m is left holding the old buffers, cleared. boxed_ and slots_ stay as they are,
// so Boxed indices remain valid.
void CellStore::moveInto(ViewMemory& m)
{
    m.tags.clear();
    m.data.clear();
    m.text.clear();
    if (tags_.size()) std::memcpy(m.tags.extend(tags_.size()), tags_.data(), tags_.size());
    if (data_.size()) std::memcpy(m.data.extend(data_.size()), data_.data(), data_.size() * sizeof(uint64_t));
    if (text_.size()) std::memcpy(m.text.extend(text_.size()), text_.data(), text_.size());
    tags_.swap(m.tags);
    data_.swap(m.data);
    text_.swap(m.text);
    m.tags.clear();
    m.data.clear();
    m.text.clear();
}

// When a pooled buffer fits, the store's old buffers are handed back through releaseViewMemory,
// which simply frees them if they are below kPoolMinCells. Otherwise only tags_ and data_ are
// reserved; text_ grows as texts arrive.
void CellStore::reserveCells(size_t cells)
{
    if (data_.capacity() >= cells) return;
    ViewMemory m;
    if (takeViewMemory(cells, m)) {
        moveInto(m);
        releaseViewMemory(std::move(m));
        return;
    }
    tags_.reserve(cells);
    data_.reserve(cells);
}

// ---------------------------------------------------------------- memory of closed views

namespace {

// Views smaller than this use the allocator as it comes; a view takes memory at most this many
// times bigger than it needs; the pool keeps at most kPoolCount of them, kPoolBytes in all.
constexpr size_t kPoolMinCells = 8 * 1024;
// With a slack of 4, a request for 10000 cells accepts a pooled buffer whose capacity is between
// 10000 and 40000 cells.
constexpr size_t kPoolSlack = 4;
constexpr size_t kPoolCount = 4;
constexpr size_t kPoolBytes = size_t(64) << 20;

// items is ordered oldest first, and every access holds mutex.
struct Pool {
    std::mutex mutex;
    std::vector<ViewMemory> items;
};

Pool& pool()
{
    static Pool* p = new Pool;   // never destroyed: datasets may close during exit
    return *p;
}

} // namespace

// Buffers below kPoolMinCells are freed when m goes out of scope. Larger ones are cleared, keeping
// their capacity, and queued at the back of the pool.
void releaseViewMemory(ViewMemory&& m)
{
    if (m.data.capacity() < kPoolMinCells) return;
    m.rows.clear();
    m.tags.clear();
    m.data.clear();
    m.text.clear();
    ViewMemory dropped;   // freed outside the lock
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    try {
        p.items.push_back(std::move(m));
    } catch (const std::bad_alloc&) {
        // m still owns its buffers here, so they are freed when it is destroyed on return.
        return;   // the memory is simply freed
    }
    // The total is summed again over every item on each release. For example, with five items the
    // oldest is removed until at most four remain and they come to at most 64 MiB.
    size_t total = 0;
    for (const ViewMemory& v : p.items) total += v.bytes();
    // over the bound: the oldest go first
    while (!p.items.empty() && (p.items.size() > kPoolCount || total > kPoolBytes)) {
        total -= p.items.front().bytes();
        dropped = std::move(p.items.front());
        p.items.erase(p.items.begin());
    }
}

// Best fit: among buffers whose capacity lies within [cells, cells × kPoolSlack], the smallest
// wins, and on ties the oldest. best == items.size() means none qualified.
bool takeViewMemory(size_t cells, ViewMemory& out)
{
    if (cells < kPoolMinCells) return false;
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    // the smallest that holds the cells, and not much more
    size_t best = p.items.size();
    for (size_t i = 0; i < p.items.size(); ++i) {
        const size_t cap = p.items[i].data.capacity();
        if (cap < cells || cap > cells * kPoolSlack) continue;
        if (best == p.items.size() || cap < p.items[best].data.capacity()) best = i;
    }
    if (best == p.items.size()) return false;
    out = std::move(p.items[best]);
    p.items.erase(p.items.begin() + ptrdiff_t(best));
    return true;
}

// If the current cells are too small, pooled memory is swapped in for both rows and cells, and
// what this dataset held goes into the pool. cells.reset then finds enough capacity; if nothing
// fitted, it reserves the memory itself.
void DataSetPrivate::resetStore(size_t columns, size_t expectRows)
{
    const size_t want = expectRows * columns;
    if (cells.cellCapacity() < want) {
        ViewMemory m;
        if (takeViewMemory(want, m)) {
            rows.swap(m.rows);
            cells.swapMemory(m);
            releaseViewMemory(std::move(m));   // what this dataset had
        }
    }
    rows.clear();
    cells.reset(columns, expectRows);
    rows.reserve(expectRows);
}

// The spare store's buffers go to the pool first, and the spare stores are then replaced by empty
// ones, which drops their boxed values. rows and cells are then released together as one
// ViewMemory. keys is not released here.
void DataSetPrivate::releaseStore()
{
    {
        ViewMemory spare;
        spareCells.swapMemory(spare);
        releaseViewMemory(std::move(spare));
    }
    spareCells = CellStore();
    spareKeys = CellStore();
    ViewMemory m;
    rows.clear();
    rows.swap(m.rows);
    cells.swapMemory(m);
    releaseViewMemory(std::move(m));
}

int compareCell(const CellStore& store, size_t i, const QVariant& b, bool caseInsensitive)
{
    const CellStore::Tag t = store.tag(i);
    // Fast path when the cell is a number or a bool and b is numeric. If both are integer-like,
    // they are compared as qlonglong; otherwise both are compared as double. For example, Int 3
    // against Double 2.5 compares 3.0 with 2.5 and gives 1. Every other case builds a QVariant and
    // calls compareValues.
    if (t == CellStore::Int || t == CellStore::Bool || t == CellStore::Double) {
        // numbers (and booleans) against a number: as compareValues, without a QVariant
        const int tb = b.typeId();
        if (b.isValid() && !b.isNull()) {
            switch (tb) {
            case QMetaType::Bool: case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt:
            case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Short:
            case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
                if (t != CellStore::Double && isIntegerType(tb)) {
                    const qlonglong x = store.intAt(i), y = b.toLongLong();
                    return x < y ? -1 : (x > y ? 1 : 0);
                } else {
                    const double x = t == CellStore::Double ? store.doubleAt(i) : double(store.intAt(i));
                    const double y = b.toDouble();
                    return x < y ? -1 : (x > y ? 1 : 0);
                }
            default: break;
            }
        }
    }
    return compareValues(store.value(i), b, caseInsensitive);
}

} // namespace dbe
