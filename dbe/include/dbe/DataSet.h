#pragma once
// Base of the engine's cursors (tables and queries).
//
// A dataset is opened, moved over its rows (First/Next/Prior/Last/MoveBy), read through
// its fields, and, when it can be modified, edited (Edit/Append/Insert, then Post or
// Cancel, Delete). Every post is committed at once: another program that refreshes sees
// the row. Names of fields are compared case-insensitively.

#include <dbe/Errors.h>
#include <dbe/Field.h>
#include <dbe/Types.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dbe {

enum class DataSetState { Inactive, Browse, Edit, Insert, SetKey, CalcFields };

// loNameSearch: texts compared as an incremental search compares names, by their letters and
// digits (case, accents, punctuation and blanks aside, orvo::common::nameStartsWith): a text
// matches when it starts with the letters of the value.
enum LocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2, loNameSearch = 4 };
using LocateOptions = unsigned;

// Position of a row, valid while the dataset stays open on the same table.
struct Bookmark {
    int64_t rowId = -1;   // -1: none
    bool isValid() const { return rowId >= 0; }
    bool operator==(const Bookmark&) const = default;
};

// What a listener (grids, data-aware controls) is told. UpdateRecord comes first in Post and
// in CheckBrowseMode while a row is edited: controls write what they hold into the row then
// (a control that refuses its text throws, and the post does not happen). Destroyed is the
// last event: the dataset is going away, listeners forget it (and must not call it).
enum class DataEvent { Opened, Closed, Scrolled, RecordChanged, DataSetChanged, StateChanged, UpdateRecord, Destroyed };

struct DataSetPrivate;
struct LocateSpec;

class DataSet {
public:
    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    // Component name, used in messages ("tData: Field 'VP' not found").
    QString Name;

    // --- opening
    void Open();
    void Close();
    bool Active() const;
    void setActive(bool on) { on ? Open() : Close(); }

    // --- declared (persistent) fields. When any are declared, the dataset exposes exactly
    // those, in that order (plus calculated fields); opening a table that lacks one raises
    // DatabaseError "<Name>: Field '<field>' not found". Declare while closed.
    void DeclareFields(const QStringList& names);
    QStringList DeclaredFields() const;
    // A calculated field (not stored), filled by OnCalcFields. Declare while closed.
    void AddCalcField(const QString& name, FieldType type, int size = 0);

    // --- fields of the open dataset
    int FieldCount() const;
    Field* Fields(int index) const;                 // EngineError OutOfRange when out of range
    Field* FieldByName(const QString& name) const;  // DatabaseError "<Name>: Field 'x' not found"
    Field* FindField(const QString& name) const;    // nullptr when absent
    QStringList FieldNames() const;
    QList<FieldDef> FieldDefList() const;           // definitions of the stored fields

    // --- navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);   // returns the distance actually moved
    bool Bof() const;
    bool Eof() const;
    bool IsEmpty() const;
    int RecordCount() const;    // rows in the current view (filter, range, master link applied)
    int RecNo() const;          // 1-based position, 0 when empty or inserting
    void setRecNo(int recNo);

    // --- reading any row of the view without moving (grids): row from 0, in view order.
    // The stored value as Field::Value reads it in browse state, and the text as
    // Field::AsString gives it; null / empty for a blob or calculated field, an unknown
    // field or a row out of range.
    QVariant ValueAt(int row, const QString& field) const;
    QString TextAt(int row, const QString& field) const;

    // --- editing
    DataSetState State() const;
    bool CanModify() const;
    bool Modified() const;
    void Edit();
    void Append();
    void Insert();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();     // posts a modified row, cancels an unmodified one
    // Re-reads the rows (what other cursors and programs posted), keeping the position
    // on the same row when it still exists.
    void Refresh();

    // --- search. keyFields: names separated by ';'. Moves to the first matching row.
    bool Locate(const QString& keyFields, const QVariantList& values, LocateOptions options = 0);
    bool Locate(const QString& keyField, const QVariant& value, LocateOptions options = 0) {
        return Locate(keyField, QVariantList{value}, options);
    }
    QVariant Lookup(const QString& keyFields, const QVariantList& values, const QString& resultField);

    // --- filter: expressions such as "FK_EXA=12", "Type=0", "NOM='O''Brien' and FLAG2<>1",
    // with = <> < > <= >=, and, or, not, parentheses, quoted strings, numbers, "is null".
    // Parsed; values are bound, never pasted into SQL. A malformed filter raises EngineError
    // InvalidFilter when applied.
    QString Filter() const;
    void setFilter(const QString& filter);
    bool Filtered() const;
    void setFiltered(bool on);

    // --- bookmarks
    Bookmark GetBookmark() const;
    void GotoBookmark(const Bookmark& bm);   // EngineError InvalidBookmark when the row is gone
    bool BookmarkValid(const Bookmark& bm) const;
    void FreeBookmark(Bookmark&) {}

    // --- controls (counted; while disabled, listeners are not told)
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    // --- events
    using Event = std::function<void(DataSet&)>;
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    Event OnNewRecord, OnCalcFields;
    Event BeforeRefresh, AfterRefresh;

    using Listener = std::function<void(DataSet&, DataEvent)>;
    int addListener(Listener l);      // returns an id for removeListener
    void removeListener(int id);

    // Master-detail: datasets whose MasterSource is this one.
    void registerDetail(DataSet* detail);
    void unregisterDetail(DataSet* detail);

protected:
    friend class Field;
    friend struct DataSetPrivate;
    friend class BatchMove;
    friend class RowCopy;
    // Implemented by Table and Query.
    virtual void doOpen() = 0;     // opens the storage, fills storedDefs(), loads rows
    virtual void doClose() = 0;
    virtual void doReload() = 0;   // re-reads the rows of the view
    virtual void doPost(bool inserting) = 0;  // writes the edit buffer; updates the rows
    virtual void doDelete() = 0;   // deletes the current row
    virtual bool doCanModify() const = 0;
    virtual QByteArray doLoadBlob(int column, int64_t rowId) = 0;
    virtual void masterChanged() {}
    virtual void doFreshen() {}    // re-reads the rows when another connection changed them
    // Lists more rows of the view after those listed: at least up to `wanted` rows in all when
    // the view holds them (SIZE_MAX: all of them); marks the listing complete at the view's
    // end. A dataset that lists its whole view when it opens leaves this as it is.
    virtual void doExtend(size_t /*wanted*/) {}
    // Reads the values of listed rows, around row `row`, whose values are not read yet.
    virtual void doLoadValues(size_t /*row*/) {}
    // Rows of the view counted without listing them; -1 when the dataset cannot.
    virtual int64_t doCount() const { return -1; }
    // A view listed in row-id order may list a window of its rows anywhere in the view instead
    // of the rows from its first: doSeek lists, in place of the rows listed, the rows from
    // `fromRowId` on (exact: only when the view holds that row; -1: the last rows of the view)
    // and returns whether it did; doExtendBack lists rows before the first one listed;
    // doCountBefore counts the rows of the view before a row.
    virtual bool doSeek(int64_t /*fromRowId*/, bool /*exact*/) { return false; }
    virtual void doExtendBack(size_t /*wanted*/) {}
    virtual int64_t doCountBefore(int64_t /*rowId*/) const { return 0; }
    virtual bool doHolds(int64_t /*rowId*/) const { return false; }
    // The place of a row in the view when the dataset holds the order of its whole view (the
    // rows listed are the first ones of it): -1 when the view does not hold the row; -2 when the
    // dataset does not know it without listing.
    virtual int64_t doPlaceOf(int64_t /*rowId*/) const { return -2; }
    // The row id of the first row of the view that the search matches, searched in the
    // storage; -1 for none; -2 when the dataset searches the rows it holds itself.
    virtual int64_t doLocate(const LocateSpec&) { return -2; }
    virtual void masterDestroyed(DataSet* /*master*/) {}
    // The file an engine error of this dataset is about (EngineError::Table); empty for none.
    virtual QString errorSubject() const { return {}; }
    // Runs a step that reads or writes the storage; an engine error it raises names this
    // dataset's file (errorSubject) unless it names one already.
    template <class F>
    decltype(auto) naming(F&& step)
    {
        try {
            return step();
        } catch (EngineError& e) {
            if (e.Table.isEmpty())
                e.Table = errorSubject();
            throw;
        }
    }
    // Re-reads the rows of the view and stands on the first one, telling the listeners.
    void reloadAtFirst();

    std::unique_ptr<DataSetPrivate> d;
};

// Told of every dataset that opens, with the time its opening took in nanoseconds (a
// benchmark's view of a program's start); none by default. Returns the observer it replaces.
using OpenObserver = std::function<void(const DataSet&, int64_t nanoseconds)>;
OpenObserver setOpenObserver(OpenObserver observer);

} // namespace dbe
