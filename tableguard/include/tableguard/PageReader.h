#pragma once
// Page-level reader of damaged table files (SQLite's file format), without SQLite.
//
// It finds the page size even when the file header is damaged (the power of two from 512 to
// 65,536 whose pages parse), reads the schema and the free list when they can be read, walks
// every b-tree from its root and then every table leaf page that no tree reaches, and gives
// each record it can decode whole (overflow chains followed). Nothing is ever written.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <limits>

namespace tableguard {

// One field of the engine's field list: its name and kind letter (A, S, I, +, N, ...).
struct FieldShape {
    QString name;
    char kind = 0;
};

// One record of a table leaf page.
struct PageRecord {
    int64_t rowId = 0;
    uint32_t page = 0;
    QVariantList values;  // in stored order; the rowid alias column is stored as null
    bool pageInOrder = true;  // the page's row ids ascend, as on a sound page
    // What else tells a sound page (dataRecords): the page was reached through the data
    // table's tree; the row id lies within the keys that the tree's interior pages give the
    // page (always true on a page no tree reaches); every cell of the page was decoded whole.
    bool reached = false;
    bool inBounds = true;
    bool pageWhole = true;
    // A text of the record held bytes that are no UTF-8 (a damaged character): they read as
    // U+FFFD, as the engine reads such a text, the rest of the record as stored.
    bool textRepaired = false;
    // Such a record on a page whose row ids are out of order (or outside its place in the tree)
    // may be no record at all, or a row whose key was damaged: it is handed on for the problem
    // table, never as a row (dataRecords counts it as undecodable).
    bool doubtful = false;
};

class PageReader {
public:
    PageReader() = default;
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // Maps the file (read-only). False when it cannot be read or holds not one page.
    bool open(const QString& file, QString* error = nullptr);

    int pageSize() const { return pageSize_; }
    uint32_t pageCount() const { return pageCount_; }
    // The header names this page size and the file's magic text is intact.
    bool headerIntact() const { return headerIntact_; }
    // Pages the header counts that the file no longer holds (a truncated file).
    uint32_t pagesMissing() const { return pagesMissing_; }

    // Tables of the schema (names lower-case -> root page), empty when the schema is unreadable.
    const QHash<QString, uint32_t>& tableRoots() const { return roots_; }
    // The engine's field list (_dbe_fields) and inner table name (_dbe_info) as found on the
    // pages; empty when they cannot be read.
    const QList<FieldShape>& fieldList() const { return fields_; }
    const QString& innerName() const { return inner_; }
    // The column names of the data table in the order its records store them, from the
    // CREATE statement kept in the schema; empty when it cannot be read.
    QStringList storedColumns() const;
    // The column names of a CREATE TABLE statement, in order; empty when it does not parse.
    static QStringList columnsOfCreate(const QString& sql);

    struct DataScan {
        int records = 0;         // records decoded whole
        int undecodable = 0;     // cells whose record could not be decoded whole
        int lostPages = 0;       // pages of the data tree that are gone or do not parse
        int textsRepaired = 0;   // records decoded with a damaged character in a text
        bool rootKnown = false;  // the data table's tree was found through the schema
        // Every row id the data table's pages show: the key of each cell of its leaves (also of
        // a cell whose record cannot be decoded, and of a leaf counted lost) and each key of its
        // interior pages, in no order.
        QList<int64_t> rowIdsShown;
        // The row id of each record counted undecodable (kUnknownRowId when it cannot be read),
        // and for each page counted lost the row ids its cells still show (none for most): what
        // was not read page by page, to be told from what SQLite read by key.
        QList<int64_t> unreadRowIds;
        QList<QList<int64_t>> lostPageRowIds;
    };
    static constexpr int64_t kUnknownRowId = std::numeric_limits<int64_t>::min();
    // Every record of the data table: first those of its tree (when the schema names it), then
    // those of table leaf pages that belong to no tree and are not the engine's own metadata.
    // wanted, when given, picks the row ids whose records are decoded (the others are only
    // counted for the order of their page).
    DataScan dataRecords(const std::function<void(const PageRecord&)>& onRecord,
                         const std::function<bool(int64_t)>& wanted = {});

    // Decodes one record (header and body); false when it is not whole. Exposed for tests.
    // Serial types 10 and 11 (reserved) read as null, as SQLite reads them; reserved is then
    // set, the mark of a damaged record header. A text whose bytes are no UTF-8 reads with
    // U+FFFD in their place, as the engine reads it through SQLite; badText is then set.
    static bool decodeRecord(const QByteArray& payload, QVariantList& values, bool* reserved = nullptr,
                             bool* badText = nullptr);

private:
    const uchar* page(uint32_t n) const;      // 1-based; nullptr outside the file
    int headerOffset(uint32_t n) const { return n == 1 ? 100 : 0; }
    // A table page (leaf or interior) whose header holds but some of whose cell pointers are
    // damaged still parses when leafCellsMayBeBad (each pointer read as SQLite reads it, masked to
    // the page size; a leaf's sound cells are read, the others counted undecodable).
    bool parsesAsBtree(uint32_t n, int size, const uchar* base, qint64 fileSize, bool leafCellsMayBeBad = false) const;
    // Whether cell pointer value c of a page (pointer array ending at ptrEnd, content from
    // content) points at a cell inside the page.
    static bool cellPointerFits(uint32_t c, uint32_t ptrEnd, uint32_t content, int size) {
        return c >= ptrEnd && c >= content && c + 4 <= uint32_t(size);
    }
    // The cell a pointer of a table leaf names, read as SQLite reads it (the pointer masked to
    // the page size, so that a flipped high bit does not lose the cell); -1 when it points
    // outside the page.
    static int leafCellAt(uint32_t c, uint32_t ptrEnd, int size) {
        if (cellPointerFits(c, ptrEnd, 0, size))
            return int(c);
        const uint32_t masked = c & uint32_t(size - 1);
        return cellPointerFits(masked, ptrEnd, 0, size) ? int(masked) : -1;
    }
    int usable() const { return pageSize_ - reserved_; }
    // Cells of a table leaf page, decoded; false when the page is no table leaf.
    // unreadIds, when given, receives the row id of each cell counted undecodable.
    bool leafRecords(uint32_t n, QList<PageRecord>& out, int* undecodable, QSet<uint32_t>* overflowPages,
                     const std::function<bool(int64_t)>& wanted = {}, QList<int64_t>* unreadIds = nullptr) const;
    bool payloadOf(const uchar* p, int cellOffset, int64_t* rowId, QByteArray& payload,
                   QSet<uint32_t>* overflowPages) const;
    // Where the cell of a table leaf at cellOffset ends in its page (its overflow link included);
    // -1 when it does not fit.
    int cellEnd(const uchar* p, int cellOffset) const;
    qint64 localPayload(qint64 size) const;
    // Records of a table leaf whose cell pointers were damaged, read from the cells no sound
    // pointer reaches: the content area holds the cells one after another, so a gap between the
    // cells (and free blocks) found starts a cell that lost its pointer.
    void lostCells(uint32_t n, const QList<QPair<int, int>>& found, const QSet<int64_t>& rowIds,
                   QList<PageRecord>& out, QSet<uint32_t>* overflowPages) const;
    // Adds the overflow pages of the cells of page n (any b-tree page).
    void markOverflow(uint32_t n, QSet<uint32_t>& overflow) const;
    // The row ids a leaf page may hold by its place in the tree: above low (when hasLow), up to
    // high (when hasHigh).
    struct KeyBounds {
        int64_t low = 0, high = 0;
        bool hasLow = false, hasHigh = false;
        bool holds(int64_t rowId) const { return (!hasLow || rowId > low) && (!hasHigh || rowId <= high); }
    };
    // Leaf pages of a table tree (depth first); lost counts children that are gone; bounds,
    // when given, receives the key bounds of each leaf.
    // keys, when given, receives every key its interior pages show.
    void walkTree(uint32_t root, QList<uint32_t>& leaves, QSet<uint32_t>& seen, int* lost,
                  QHash<uint32_t, KeyBounds>* bounds = nullptr, QList<int64_t>* keys = nullptr) const;
    // The row ids of the cells of a table leaf (a cell whose record cannot be decoded included).
    void leafRowIds(uint32_t n, QList<int64_t>& out) const;
    void readSchema();
    void readFreeList();
    void findMetadata();
    bool isMetadataPage(const QList<PageRecord>& recs) const;

    QFile file_;
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
    int pageSize_ = 0;
    int reserved_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t pagesMissing_ = 0;
    bool headerIntact_ = false;
    QHash<QString, uint32_t> roots_;
    QHash<QString, QString> createSql_;   // table name (lower-case) -> its CREATE statement
    QSet<uint32_t> freePages_;
    QSet<uint32_t> metaPages_;   // pages of the engine's own tables, reached or recognised
    QList<FieldShape> fields_;
    QString inner_;
};

} // namespace tableguard
