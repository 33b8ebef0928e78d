#pragma once
// Internals shared by the engine's sources.

#include <dbe/Dbe.h>

#include <QHash>
#include <QMap>
#include <QString>
#include <sqlite3.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <functional>
#include <memory>
#include <unordered_map>

namespace dbe::detail {

// ---- errors
[[noreturn]] void throwEngine(uint16_t code, const QString& message, int native = 0);
// Raises the engine error matching an SQLite result (constraint -> key violation,
// not a database / corrupt -> corrupt file, busy/locked -> locked, ...).
[[noreturn]] void throwSqlite(sqlite3* db, int rc, const QString& context);
uint16_t codeForSqlite(int rc);

// ---- statements
class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, const QString& sql);   // raises EngineError when it cannot prepare
    ~Stmt();
    Stmt(Stmt&& o) noexcept : st_(o.st_), db_(o.db_) { o.st_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return st_; }
    explicit operator bool() const { return st_ != nullptr; }
    void reset();
    void bind(int i, const QVariant& v);     // 1-based
    void bindText(int i, const QString& s);
    void bindInt(int i, int64_t v);
    bool step();                              // true: a row; raises on error
    void exec();                              // steps to the end
private:
    sqlite3_stmt* st_ = nullptr;
    sqlite3* db_ = nullptr;
};

void execSql(sqlite3* db, const QString& sql);
QString quoteIdent(const QString& name);

// A write transaction on one connection, rolled back unless committed: BEGIN (IMMEDIATE takes
// the file's write lock at once) when made, COMMIT on commit(), ROLLBACK when it goes still
// open (an error on the way). An inactive guard (a connection already in a transaction of the
// caller's) does nothing.
class SqlTransaction {
public:
    enum Kind { Deferred, Immediate };
    explicit SqlTransaction(sqlite3* db, Kind kind = Deferred, bool active = true) : db_(active ? db : nullptr)
    {
        if (db_) execSql(db_, kind == Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    }
    ~SqlTransaction() { rollback(); }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    // Raises as COMMIT does; the transaction is rolled back then.
    void commit()
    {
        if (!db_) return;
        execSql(db_, QStringLiteral("COMMIT"));
        db_ = nullptr;
    }
    void rollback() noexcept
    {
        if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        db_ = nullptr;
    }
private:
    sqlite3* db_;
};

// ---- values
// Canonical in-memory values: A/M QString, S/I/+ qlonglong, N/F/$ double, D QDate,
// T QTime, @ QDateTime, L bool, B QByteArray; null = invalid QVariant.
QVariant readColumn(sqlite3_stmt* st, int col, char kind);
QVariant readValue(sqlite3_value* v, char kind);   // the same, from a column's value
void bindValue(Stmt& st, int i, const QVariant& v, char kind);
QVariant convertForKind(const QVariant& v, char kind, int size, const QString& fieldName); // raises DatabaseError
// A value as a field's AsString gives it (process formats for numbers, dates and times).
QString displayText(const QVariant& v);
// Ordering compatible with SQLite's ORDER BY on the stored values.
int compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive);
QString declTypeForKind(char kind, int size);
char kindFromDeclType(const QString& decl, int* size);

// ---- table files
// Large variable-length kinds (memo, blob): a file stores them after every other field.
inline bool isLargeKind(char kind) { return kind == 'M' || kind == 'B'; }
// The order in which a new file stores fields (indexes into fields): the fields that are not
// large in field order, then the large ones in field order.
std::vector<int> storageOrder(const QList<FieldDef>& fields);

// The column names of a table as its file stores them (from its CREATE statement).
QStringList storedColumnNames(sqlite3* db, const QString& schema, const QString& table);

struct TableMeta {
    QString internalName;            // SQLite table name inside the file
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    QStringList indexSqlNames;       // SQLite index name of each index ("" for a rowid primary)
    int autoIncField = -1;
};

// Opens (or creates) a table file. Raises EngineError NoSuchTable when missing,
// HeaderCorrupt / FileCorrupt when damaged.
sqlite3* openTableFile(const QString& path, bool readOnly);
// The same for a file the caller found to be a regular file of some size.
sqlite3* openFoundTableFile(const QString& path, bool readOnly);
void closeDb(sqlite3*& db);
void configureConnection(sqlite3* db);
// The collations ORVO_NAME and ORVO_NAME_CI (the order of names) on a connection.
void registerNameCollations(sqlite3* db);
// The order of names (compareNames) of two texts as the files store them (UTF-8), as the
// collations compare them.
int compareNameTexts(const char* a, int na, const char* b, int nb, bool caseInsensitive);
// Read-only connections read files that may come from outside: defensive, no trust in the schema.
void hardenReadOnlyConnection(sqlite3* db);
TableMeta readMeta(sqlite3* db, const QString& schema = "main");
void createTableFile(const QString& path, const QList<FieldDef>& fields, const QList<IndexDef>& indexes);
void addIndexToFile(sqlite3* db, TableMeta& meta, const IndexDef& def, const QString& schema = "main");
void dropIndexFromFile(sqlite3* db, TableMeta& meta, const QString& name, const QString& schema = "main");
void addFieldsToFile(sqlite3* db, TableMeta& meta, const QList<FieldDef>& defs, const QString& schema = "main");
// Makes the inner table name equal the given one (after a file copy or rename).
void ensureInternalName(sqlite3* db, TableMeta& meta, const QString& wanted, const QString& schema = "main");

// Folder helpers.
QString baseName(const QString& tableName);  // "Patient.DB" -> "Patient"
// Existing file of a table in a folder (case-insensitive, ".DB" added when the name has no
// extension); empty when none.
QString findTableFile(const QString& folder, const QString& tableName);
// Path for a new table file (the existing one when there is one).
QString tableFilePath(const QString& folder, const QString& tableName);
QStringList listTableFiles(const QString& folder);

// ---- locks between programs
enum LockMode : char { LockShared = 'S', LockExclusive = 'X', LockPersistent = 'P', LockWrite = 'W', LockRead = 'R' };
class Locks {
public:
    static void acquire(const QString& tablePath, LockMode mode);   // raises EngineError
    static void release(const QString& tablePath, LockMode mode);
    static void checkCanWrite(const QString& tablePath);            // raises EngineError
    // The same, given the lock file (lockFileFor) already worked out.
    static void checkCanWriteLockFile(const QString& lockFile, const QString& tablePath);
    // What a cursor keeps of its last clean check: the lock file is read again only when it
    // changed since (or was changing then).
    struct CheckMemo {
        bool valid = false;
        bool exists = false;
        uint64_t dev = 0, ino = 0;
        int64_t size = -1, mtimeNs = 0, ctimeNs = 0;
    };
    static void checkCanWriteLockFile(const QString& lockFile, const QString& tablePath, CheckMemo& memo);
    static QString lockFileFor(const QString& tablePath);
};

// ---- filter
struct CompiledFilter {
    QString sql;            // WHERE expression over quoted column names
    QVariantList binds;
};
// Raises EngineError InvalidFilter on a malformed expression or unknown field.
CompiledFilter compileFilter(const QString& text, const QList<FieldDef>& fields);

// Copies a table file onto another name (replacing it when overwrite).
void copyTableFile(const QString& src, const QString& dst, bool overwrite);

// ---- session resolution
QString resolveFolder(const QString& databaseName);

// ---- transactions
// The connection of the transaction that holds a table file, and the schema the file is
// attached under there ("main" for the first table of the transaction). db is null when
// no transaction of this process holds the file. path: an absolute file path.
struct TxnConn {
    sqlite3* db = nullptr;
    QString schema;
};
TxnConn transactionFor(const QString& path);
// Changes whenever a transaction starts, ends or goes back to a savepoint: cursors compare
// it to know when to look up their connection again and re-read their rows.
uint64_t transactionEpoch();
// Raises EngineError WriteErr when SQLite ended the transaction of this connection itself
// (after a full disk, an I/O error): a write there would be committed on its own.
void checkTransactionAlive(sqlite3* txdb);

// One structural change of a table file (ALTER TABLE ... ADD with its field definitions,
// an index and its definition) as one transaction: a savepoint, so that it also nests in a
// transaction already open on the connection. Rolled back unless release() was called.
class StructuralChange {
public:
    explicit StructuralChange(sqlite3* db);
    ~StructuralChange();
    void release();
    StructuralChange(const StructuralChange&) = delete;
    StructuralChange& operator=(const StructuralChange&) = delete;
private:
    sqlite3* db_;
    bool done_ = false;
};

} // namespace dbe::detail

namespace dbe {

// A row of a view: its row id, the place of its values in the view's cell store (kNoSlot
// until they are read) and the place of its order-key values in the view's key store.
struct Row {
    static constexpr uint32_t kNoSlot = 0xffffffffu;
    int64_t rowId = -1;
    uint32_t slot = kNoSlot;
    uint32_t keySlot = kNoSlot;
};

// A growable array of plain values: appending is a store and a count, growth goes through
// realloc. Moving leaves the source empty.
template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodArray() = default;
    ~PodArray() { std::free(p_); }
    PodArray(PodArray&& o) noexcept { swap(o); }
    PodArray& operator=(PodArray&& o) noexcept
    {
        if (this != &o) {
            std::free(p_);
            p_ = nullptr;
            n_ = cap_ = 0;
            swap(o);
        }
        return *this;
    }
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;
    void swap(PodArray& o) noexcept
    {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        std::swap(cap_, o.cap_);
    }
    size_t size() const { return n_; }
    size_t capacity() const { return cap_; }
    void clear() { n_ = 0; }
    void reserve(size_t n) { if (n > cap_) grow(n); }
    const T* data() const { return p_; }
    T& operator[](size_t i) { return p_[i]; }
    const T& operator[](size_t i) const { return p_[i]; }
    void push_back(T v)
    {
        if (n_ == cap_) grow(n_ + 1);
        p_[n_++] = v;
    }
    // Room for k more values at the end (left as they are); returns where they start.
    T* extend(size_t k)
    {
        if (n_ + k > cap_) grow(n_ + k);
        T* r = p_ + n_;
        n_ += k;
        return r;
    }

private:
    void grow(size_t atLeast)
    {
        const size_t n = std::max(atLeast, std::max<size_t>(16, cap_ * 2));
        void* q = std::realloc(p_, n * sizeof(T));
        if (!q) throw std::bad_alloc();
        p_ = static_cast<T*>(q);
        cap_ = n;
    }
    T* p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

struct ViewMemory;

// The values of a view's rows in compact form: one tag and 8 bytes a cell, `columns()`
// cells a slot. Numbers, booleans, dates and times are kept as such; texts read from a file
// stay UTF-8 in one shared buffer and become QString only when read. Anything else is kept
// as a QVariant aside. Loading a view thus allocates nothing per row for the usual kinds,
// and `value()` gives back exactly the QVariant that readColumn (or the stored QVariant) would.
class CellStore {
public:
    enum Tag : uint8_t { Null, Int, Double, Bool, Text, Date, Time, Boxed };

    // Starts a new store of `columns` cells a slot (keeps the memory).
    void reset(size_t columns, size_t expectRows);
    size_t columns() const { return ncols_; }
    // Starts a new row and returns its slot; `columns()` appends of its cells follow, in the
    // order of the columns.
    uint32_t newSlot() { return slots_++; }
    void appendNull() { push(Null, 0); }
    void appendInt(int64_t v) { push(Int, uint64_t(v)); }
    void appendValue(const QVariant& v);
    // Appends the cells of a row that a statement returns: field i gets the value readValue
    // gives of column source[i] for kinds[i], the row id when source[i] is 0, null when -1.
    void appendRow(sqlite3_stmt* st, const int* source, const char* kinds, int64_t rowId);
    // Appends one cell: the value readValue gives of v for kind.
    void appendSqlite(sqlite3_value* v, char kind) { appendFromSqlite(v, kind); }
    uint32_t slotCount() const { return slots_; }
    // Appends a copy of the cells of slot `slot` of another store of as many columns; returns
    // the new slot.
    uint32_t appendSlotOf(const CellStore& o, uint32_t slot)
    {
        for (size_t c = 0; c < ncols_; ++c) {
            const size_t i = o.indexOf(slot, int(c));
            const Tag t = o.tag(i);
            if (t == Text) {
                qsizetype len = 0;
                const char* p = o.textAt(i, len);
                pushText(p, int(len));
            } else if (t == Boxed) {
                pushBoxed(o.boxed_[size_t(o.data_[i])]);
            } else {
                push(t, o.data_[i]);
            }
        }
        return newSlot();
    }

    size_t index(const Row& r, int col) const { return size_t(r.slot) * ncols_ + size_t(col); }
    size_t indexOf(uint32_t slot, int col) const { return size_t(slot) * ncols_ + size_t(col); }
    Tag tag(size_t i) const { return Tag(tags_[i]); }
    bool isValid(size_t i) const { return tags_[i] != Null; }
    int64_t intAt(size_t i) const { int64_t v; std::memcpy(&v, &data_[i], 8); return v; }    // Int, Bool
    double doubleAt(size_t i) const { double v; std::memcpy(&v, &data_[i], 8); return v; }   // Double
    const char* textAt(size_t i, qsizetype& len) const;                                       // Text: UTF-8
    QString stringAt(size_t i) const;                                                         // Text
    QVariant value(size_t i) const;

    // Exchanges the memory with `m` (the store is left empty).
    void swapMemory(ViewMemory& m);
    // Moves the content into the memory of `m`, which gets the store's memory (empty) instead.
    void moveInto(ViewMemory& m);
    // Room for `cells` cells without growing on the way (the content kept): memory that closed
    // views left when there is some of a fitting size, else the allocator's.
    void reserveCells(size_t cells);
    size_t cellCapacity() const { return data_.capacity(); }

private:
    void push(Tag t, uint64_t bits)
    {
        tags_.push_back(uint8_t(t));
        data_.push_back(bits);
    }
    void pushDouble(double x) { uint64_t bits; std::memcpy(&bits, &x, 8); push(Double, bits); }
    void pushText(const char* p, int n);
    void pushBoxed(const QVariant& v) { push(Boxed, uint64_t(boxed_.size())); boxed_.push_back(v); }
    void appendFromSqlite(sqlite3_value* v, char kind);
    bool appendDateOrTime(const char* p, int n, char kind);
    size_t ncols_ = 0;
    uint32_t slots_ = 0;
    PodArray<uint8_t> tags_;
    PodArray<uint64_t> data_;       // Int/Bool: the integer, Double: its bits, Text: offset<<32|length,
                                    // Date: Julian day, Time: ms of the day, Boxed: index in boxed_
    PodArray<char> text_;
    std::vector<QVariant> boxed_;
};

// Memory of a view (its rows and cells) without content. Closed datasets hand theirs to a
// small process-wide pool, and a big view that opens takes it back: reusing memory the
// process already has spares the page faults of fresh memory, which cost more than reading
// the rows. The pool keeps a few of them, within a bound.
struct ViewMemory {
    std::vector<Row> rows;
    PodArray<uint8_t> tags;
    PodArray<uint64_t> data;
    PodArray<char> text;
    size_t bytes() const
    {
        return rows.capacity() * sizeof(Row) + tags.capacity() + data.capacity() * sizeof(uint64_t) + text.capacity();
    }
};
void releaseViewMemory(ViewMemory&& m);
// Memory for about `cells` cells (and cells / columns rows) from the pool; false when it has
// none of a fitting size.
bool takeViewMemory(size_t cells, ViewMemory& out);

// Ordering of a stored cell against a value, as compareValues on the cell's value.
int compareCell(const CellStore& store, size_t i, const QVariant& b, bool caseInsensitive);

// What a Locate looks for: the storage columns compared, the values wanted and the options.
// A stored value matches as the engine compares values: a null or empty text wanted matches
// only a null; texts as QString compares them (case-insensitively with loCaseInsensitive, by
// their beginning with loPartialKey); other values by compareValues. With names (loNameSearch)
// a text matches when it starts with the letters wanted (wantText holds them, as searchLetters
// gives them), and a null or empty one only when no letter is wanted.
struct LocateSpec {
    std::vector<int> cols;
    std::vector<char> kinds;
    std::vector<QVariant> wanted;
    std::vector<bool> wantNull;
    std::vector<QString> wantText;
    bool partial = false;
    bool names = false;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    // Whether cell i of a store (the stored value of key field k) matches.
    bool matches(const CellStore& cells, size_t i, size_t k) const;
};

struct DataSetPrivate {
    DataSet* q = nullptr;
    bool active = false;
    DataSetState state = DataSetState::Inactive;
    QList<FieldDef> storedDefs;                 // storage columns
    std::vector<bool> blobColumn;               // loaded lazily (not in rows)
    std::vector<std::unique_ptr<Field>> fields; // exposed fields
    QStringList declared;
    QList<FieldDef> calcDefs;
    // The rows of the view listed so far, in view order: every row once `complete`. A table
    // lists the first rows when it opens and more as they are needed; a query all at once.
    std::vector<Row> rows;
    bool complete = true;                       // the last listed row is the view's last
    // A view in row-id order lists a window of its rows, anywhere in the view: atStart tells
    // whether its first listed row is the view's first, base where it stands (-1 not counted).
    bool windowed = false;
    bool atStart = true;
    mutable int64_t base = 0;
    uint64_t generation = 0;                    // counts the listings started afresh
    mutable int64_t knownCount = -1;            // rows of the view when counted, -1 unknown
    CellStore cells;                            // values of rows read (Row::slot)
    CellStore keys;                             // order-key values of the listed rows (Row::keySlot)
    // stores a forward walk copies the rows it keeps into, exchanged with cells and keys: the
    // walk reuses the same memory window after window
    CellStore spareCells, spareKeys;
    int cur = -1;
    bool bof = true, eof = true;
    // edit buffer
    int64_t editRowId = -1;
    std::vector<QVariant> editVals;
    // the row's stored values as the cursor showed them when the edit began: a post writes the
    // row only while the file still holds them
    std::vector<QVariant> readVals;
    std::vector<bool> dirty;
    std::vector<bool> editBlobLoaded;
    bool modified = false;
    int insertAt = -1;
    DataSetState savedKeyState = DataSetState::Browse;
    std::vector<QVariant> keyBuf;
    std::vector<QVariant> calcBuf;
    // blob cache of one row
    int64_t blobRow = -1;
    QHash<int, QByteArray> blobCache;
    QHash<int, bool> blobNull;
    QString filter;
    bool filtered = false;
    int disableCount = 0;
    int nextListener = 1;
    std::map<int, DataSet::Listener> listeners;
    std::vector<DataSet*> details;
    bool inCalc = false;

    // helpers
    void buildFields();
    void clearFields();
    int columnOf(const QString& name) const;    // storage column, -1
    QVariant value(const Field& f) const;
    void setValue(Field& f, const QVariant& v);
    QByteArray blob(int column, int64_t rowId) const;
    void notify(DataEvent e);
    void afterScroll();
    void calcFields();
    void invalidateBlobCache() { blobRow = -1; blobCache.clear(); blobNull.clear(); }
    void setCurrent(int index);

    size_t cellIndex(const Row& r, int col) const { return cells.index(r, col); }
    QVariant cellValue(const Row& r, int col) const { return cells.value(cells.index(r, col)); }
    // The cell a stored field reads in browse state (the current row), or -1 when the field
    // reads elsewhere (edit or key buffer, calculated, a blob loaded on demand, no row).
    ptrdiff_t browseCell(const Field& f) const
    {
        const int col = f.column_;
        if (f.calculated_ || col < 0) return -1;
        if (state == DataSetState::SetKey || state == DataSetState::Edit || state == DataSetState::Insert) return -1;
        if (cur < 0 || size_t(cur) >= rows.size()) return -1;
        if (blobColumn[size_t(col)]) return -1;
        const_cast<DataSetPrivate*>(this)->ensureValues(size_t(cur));
        return ptrdiff_t(cells.index(rows[size_t(cur)], col));
    }
    // Lists rows until n are listed or the view ends; true when n are listed.
    bool extendTo(size_t n);
    void ensureComplete() { extendTo(SIZE_MAX); }
    // Lists k rows more before the first listed one, as far as the view holds them (the
    // current row kept).
    void extendBack(size_t k);
    // A forward walk in a view listed in windows: forgets the listed rows well behind the
    // current one (listed again when a call needs them), so that the walk keeps a few
    // thousand rows and reuses their memory.
    void dropRowsBehind();
    // Place in the view of the first listed row (counted when it is not known).
    int64_t firstPlace() const;
    // Index among the listed rows of place p of the view, listing rows before or after those
    // listed as needed; -1 when the view holds no such place.
    int64_t indexOfPlace(int64_t p);
    // Lists the view from its first row again.
    void listFromStart();
    // Index of a row of the view among the listed rows, listing further (or, in a view listed
    // in windows, listing a window from that row) when needed; -1 when the view does not hold it.
    int findRow(int64_t rowId);
    // Whether the view holds a row, without changing the rows listed.
    bool holdsRow(int64_t rowId) const;
    // The values of listed row i (and of neighbours) read when they are not.
    void ensureValues(size_t i)
    {
        if (rows[i].slot == Row::kNoSlot) loadValues(i);
    }
    void loadValues(size_t i);
    // Rows of the view (counted without listing them when needed).
    int64_t count() const;
    // Forgets the listed rows and their values (the view is listed again).
    void clearList();
    // Starts a new store for `columns` values a row (keeps the memory; a big view takes
    // memory that closed views left).
    void resetStore(size_t columns, size_t expectRows);
    // Gives the memory of the rows to the pool (the dataset closes).
    void releaseStore();
    // Room in the value store for `more` rows after those stored.
    void reserveValues(size_t more) { cells.reserveCells((cells.slotCount() + more) * cells.columns()); }
    // Appends the values of a new row to the store and returns the row.
    Row storeRow(int64_t rowId, const QVariant* values)
    {
        Row r;
        r.rowId = rowId;
        r.slot = cells.newSlot();
        for (size_t i = 0; i < cells.columns(); ++i) {
            if (values) cells.appendValue(values[i]);
            else cells.appendNull();
        }
        return r;
    }
    // Key store cell of order key k of a listed row.
    size_t keyIndex(const Row& r, int k) const { return keys.indexOf(r.keySlot, k); }
};

} // namespace dbe
