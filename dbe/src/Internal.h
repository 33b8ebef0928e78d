#pragma once
// Internals shared by the engine's sources.

#include <dbe/Dbe.h>

#include <QHash>
#include <QMap>
#include <QString>
#include <sqlite3.h>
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

// ---- values
// Canonical in-memory values: A/M QString, S/I/+ qlonglong, N/F/$ double, D QDate,
// T QTime, @ QDateTime, L bool, B QByteArray; null = invalid QVariant.
QVariant readColumn(sqlite3_stmt* st, int col, char kind);
void bindValue(Stmt& st, int i, const QVariant& v, char kind);
QVariant convertForKind(const QVariant& v, char kind, int size, const QString& fieldName); // raises DatabaseError
// Ordering compatible with SQLite's ORDER BY on the stored values.
int compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive);
QString declTypeForKind(char kind, int size);
char kindFromDeclType(const QString& decl, int* size);

// ---- table files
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
void closeDb(sqlite3*& db);
void configureConnection(sqlite3* db);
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

} // namespace dbe::detail

namespace dbe {

// A row of a view: its row id and the place of its values in the view's cell store
// (one flat array of values, so that loading a view allocates no memory per row).
struct Row {
    int64_t rowId = -1;
    uint32_t slot = 0;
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
    std::vector<Row> rows;
    std::vector<QVariant> cells;                // values of the rows, ncols per slot
    size_t ncols = 0;
    int cur = -1;
    bool bof = true, eof = true;
    // edit buffer
    int64_t editRowId = -1;
    std::vector<QVariant> editVals;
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

    const QVariant* vals(const Row& r) const { return cells.data() + size_t(r.slot) * ncols; }
    QVariant* vals(const Row& r) { return cells.data() + size_t(r.slot) * ncols; }
    // Starts a new store for `columns` values a row (keeps the memory).
    void resetStore(size_t columns, size_t expectRows)
    {
        rows.clear();
        cells.clear();
        ncols = columns;
        rows.reserve(expectRows);
        cells.reserve(expectRows * columns);
    }
    // Appends the values of a new row to the store and returns the row.
    Row storeRow(int64_t rowId, const QVariant* values)
    {
        Row r;
        r.rowId = rowId;
        r.slot = uint32_t(ncols ? cells.size() / ncols : rows.size());
        for (size_t i = 0; i < ncols; ++i) cells.push_back(values ? values[i] : QVariant());
        return r;
    }
};

} // namespace dbe
