#pragma once
// A cursor on one table file of a database.
//
// A table is one SQLite file in the database folder, named as the table ("Patient.DB");
// the name given may omit the extension (".DB" is tried, whatever the case). Each file
// keeps its field kinds and widths, and its index definitions, in small metadata tables.
//
// An open table lists the rows of its view (order, master link, range, filter) as they are
// needed: opening reads the first rows with their values (a screen); moving further, a grid
// reading a row far down, RecordCount (a count), Last or a search list more, by row id and
// order key only; values are read by row id a window of rows at a time. Blob fields are read
// when asked for. Every Post and Delete is committed at once.
//
// What a table sees of other connections and programs: Refresh, and First, Last, Locate,
// FindKey and FindNearest, list the view again when the file changed since it was listed
// (PRAGMA data_version), keeping the current row (or the row at its place when it is gone).
// Between those calls the rows listed stay as they are, and a row's values are read from the
// file when they are first needed: a row another program changed meanwhile shows its new
// values unless they were read before, and a row it deleted reads as nulls (its row id kept;
// posting it fails with "Record/key deleted."). A post writes a row only while the file holds
// it as the cursor showed it when Edit began (blobs aside): a row changed since raises
// EngineError RecChanged and stays in edit with the values the file holds now, so that nothing
// is written over a change the cursor never showed. A move or a read past the rows listed lists
// the view again when the file changed, keeping the current row: it counts the rows as the
// file holds them then.

#include <dbe/DataSet.h>
#include <dbe/Session.h>

namespace orvo::common { struct TableSpec; }

namespace dbe {

class Table : public DataSet {
public:
    Table();
    Table(const QString& databaseName, const QString& tableName);
    ~Table() override;

    QString DatabaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name);
    QString TableName() const { return tableName_; }
    void setTableName(const QString& name);
    // Absolute path of the table file (resolving the database name); empty when unresolvable.
    QString fileName() const;

    // Order: an index by name ("" = primary index), or fields ("ID_Acq" or "FK_PAT;DATE").
    // Setting one clears the other. Switching while open keeps the current row.
    QString IndexName() const { return indexName_; }
    void setIndexName(const QString& name);
    QString IndexFieldNames() const { return indexFieldNames_; }
    void setIndexFieldNames(const QString& fields);
    QStringList IndexFieldList() const;     // fields of the current order

    bool Exclusive = false;   // set before Open
    bool ReadOnly = false;    // set before Open

    // Master-detail: the detail shows the rows whose fields of the current order (or
    // DetailFields when set) equal MasterFields of the master's current row; it follows
    // every move of the master and reads empty when nothing matches (or the master is empty).
    DataSet* MasterSource() const { return master_; }
    void setMasterSource(DataSet* master);
    QString MasterFields() const { return masterFields_; }
    void setMasterFields(const QString& fields);   // names separated by ';'
    QString DetailFields;                          // optional: detail side of the link

    // --- definitions
    QList<FieldDef> FieldDefs;
    QList<IndexDef> IndexDefs;
    void UpdateFieldDefs();   // FieldDefs from the file (open or closed)
    void UpdateIndexDefs();   // IndexDefs from the file (open or closed)
    void CreateTable();       // creates (replacing) the file from FieldDefs and IndexDefs
    void CreateTable(const orvo::common::TableSpec& spec);  // also sets FieldDefs/IndexDefs
    void DeleteTable();       // deletes the file (closed table); EngineError when missing/locked
    void EmptyTable();        // removes every row; autoincrement values are not reused
    void RenameTable(const QString& newName);  // closed table
    bool Exists() const;
    void AddIndex(const QString& name, const QString& fields, IndexOptions options,
                  const QString& descFields = {});
    void DeleteIndex(const QString& name);
    void AddFields(const QList<FieldDef>& fields);  // ALTER TABLE ... ADD
    void Pack();              // compacts the file (closed table)

    // --- keys (on the fields of the current order)
    bool FindKey(const QVariantList& keyValues);
    void FindNearest(const QVariantList& keyValues);
    void SetKey();            // state SetKey: field assignments fill the key buffer
    void EditKey();
    bool GotoKey();
    void GotoNearest();

    // --- ranges (on the fields of the current order); values may be fewer than the fields
    void SetRange(const QVariantList& startValues, const QVariantList& endValues);
    void CancelRange();
    bool RangeActive() const { return rangeActive_; }

    // --- locks
    // Write lock: other programs cannot post to the table. Read lock: other programs cannot
    // take a write or exclusive lock. Refused: EngineError FileLocked.
    void LockTable(LockType type);
    void UnlockTable(LockType type);

    // Every post is already committed; kept for callers that flush after posting.
    void FlushBuffers();

    // Engine-assigned value of the autoincrement field of the last row this cursor inserted.
    int64_t LastInsertId() const { return lastInsertId_; }

protected:
    void doOpen() override;
    void doClose() override;
    void doReload() override;
    void doPost(bool inserting) override;
    void doDelete() override;
    bool doCanModify() const override;
    QByteArray doLoadBlob(int column, int64_t rowId) override;
    void masterChanged() override;
    void doFreshen() override;
    void doExtend(size_t wanted) override;
    void doLoadValues(size_t row) override;
    int64_t doCount() const override;
    int64_t doLocate(const LocateSpec& spec) override;
    bool doSeek(int64_t fromRowId, bool exact) override;
    void doExtendBack(size_t wanted) override;
    int64_t doCountBefore(int64_t rowId) const override;
    bool doHolds(int64_t rowId) const override;
    int64_t doPlaceOf(int64_t rowId) const override;
    void masterDestroyed(DataSet* master) override { if (master_ == master) master_ = nullptr; }
    QString errorSubject() const override;

public:
    // Re-reads the rows of the view, lists a window of them (internal use of the engine).
    void doReloadPublic();
    bool doSeekPublic(int64_t fromRowId, bool exact);
    struct Impl;
private:
    void changeOrder(const QString& name, const QString& fields);
    friend class BatchMove;
    friend class Query;
    friend class KeyedRows;
    friend class ReadScope;
    friend class RowCopy;
    Impl* impl_ = nullptr;
    QString databaseName_;
    QString tableName_;
    QString indexName_;
    QString indexFieldNames_;
    DataSet* master_ = nullptr;
    QString masterFields_;
    bool rangeActive_ = false;
    QVariantList rangeStart_, rangeEnd_;
    int64_t lastInsertId_ = -1;
};

} // namespace dbe
