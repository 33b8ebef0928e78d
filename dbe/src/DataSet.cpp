// The cursor over the rows of a view, shared by tables and queries.
#include "Internal.h"

#include <orvo/common/NameOrder.h>

#include <QElapsedTimer>

namespace dbe {

using namespace detail;

// The message is prefixed with the dataset's Name and ": " only when Name is set.
static DatabaseError notEditing(const DataSet& ds)
{
    return DatabaseError((ds.Name.isEmpty() ? QString() : ds.Name + QStringLiteral(": ")) + QStringLiteral("Dataset not in edit or insert mode"));
}

// ---------------------------------------------------------------- private helpers

void DataSetPrivate::clearFields()
{
    fields.clear();
}

// Returns the index in storedDefs of the first name that matches case-insensitively, or -1. Stored
// fields use this index as their column in cells.
int DataSetPrivate::columnOf(const QString& name) const
{
    for (int i = 0; i < storedDefs.size(); ++i)
        if (storedDefs[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Rebuilds the Field objects after an open. Stored fields come first: the declared names in
// declared order, or otherwise every stored column. Calculated fields follow. An existing Field
// with the same name is reused rather than replaced, so pointers held by callers keep working.
void DataSetPrivate::buildFields()
{
    blobColumn.assign(size_t(storedDefs.size()), false);
    // Columns of kind 'B' are marked here; value() reads them lazily by row id instead of from
    // cells.
    for (int i = 0; i < storedDefs.size(); ++i) blobColumn[size_t(i)] = storedDefs[i].kind() == 'B';
    std::vector<std::unique_ptr<Field>> old;
    old.swap(fields);
    // Moves out the first old Field whose name matches, leaving a null slot behind so the same
    // object cannot be handed out twice.
    auto reuse = [&](const QString& name) -> std::unique_ptr<Field> {
        for (auto& f : old)
            if (f && f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return std::move(f);
        return nullptr;
    };
    if (!declared.isEmpty()) {
        for (const QString& name : declared) {
            const int col = columnOf(name);
            if (col < 0) {
                // keep the declared fields for a later open
                for (auto& f : old) if (f) fields.push_back(std::move(f));
                throw DatabaseError((q->Name.isEmpty() ? QString() : q->Name + QStringLiteral(": ")) +
                                    QStringLiteral("Field '%1' not found").arg(name));
            }
            std::unique_ptr<Field> f = reuse(name);
            const int no = int(fields.size());
            if (f) {
                // A reused field keeps its own ReadOnly setting, and an autoincrement ('+') column
                // is made read-only in addition.
                const bool ro = f->ReadOnly;
                f->def_ = storedDefs[col];
                f->fieldNo_ = no;
                f->ReadOnly = ro || storedDefs[col].kind() == '+';
            } else {
                f = std::make_unique<Field>(q, storedDefs[col], no, false);
            }
            f->column_ = col;
            fields.push_back(std::move(f));
        }
    } else {
        for (int col = 0; col < storedDefs.size(); ++col) {
            auto f = std::make_unique<Field>(q, storedDefs[col], int(fields.size()), false);
            f->column_ = col;
            fields.push_back(std::move(f));
        }
    }
    // For a calculated field, column_ is an index into calcDefs and calcBuf, not into cells.
    for (int i = 0; i < calcDefs.size(); ++i) {
        std::unique_ptr<Field> f = reuse(calcDefs[i].Name);
        if (!f) f = std::make_unique<Field>(q, calcDefs[i], int(fields.size()), true);
        f->fieldNo_ = int(fields.size());
        f->column_ = i;
        fields.push_back(std::move(f));
    }
    calcBuf.assign(size_t(calcDefs.size()), QVariant());
}

// Caches blobs for one row only: asking for another row id first empties the cache. Reading column
// 3 of row 7 twice therefore calls doLoadBlob once, and moving to row 8 starts afresh. const_cast
// is needed because value() is const.
QByteArray DataSetPrivate::blob(int column, int64_t rowId) const
{
    auto* self = const_cast<DataSetPrivate*>(this);
    if (blobRow != rowId) {
        self->blobCache.clear();
        self->blobNull.clear();
        self->blobRow = rowId;
    }
    auto it = blobCache.find(column);
    if (it != blobCache.end()) return it.value();
    QByteArray b = q->doLoadBlob(column, rowId);
    self->blobCache.insert(column, b);
    return b;
}

QVariant DataSetPrivate::value(const Field& f) const
{
    // The value depends on where it lives: calculated fields read calcBuf, SetKey reads keyBuf,
    // Edit and Insert read editVals, and Browse reads the current row's cells.
    if (f.calculated_) return f.column_ < int(calcBuf.size()) ? calcBuf[size_t(f.column_)] : QVariant();
    const int col = f.column_;
    if (col < 0) return {};
    if (state == DataSetState::SetKey)
        return col < int(keyBuf.size()) ? keyBuf[size_t(col)] : QVariant();
    if (state == DataSetState::Edit || state == DataSetState::Insert) {
        // In an edit, a blob column is loaded on its first read. After setValue has written it,
        // the flag is already set, so the stored bytes never overwrite the new value.
        if (blobColumn[size_t(col)] && !editBlobLoaded[size_t(col)]) {
            auto* self = const_cast<DataSetPrivate*>(this);
            QByteArray b = blob(col, editRowId);
            self->editVals[size_t(col)] = b.isNull() ? QVariant() : QVariant(b);
            self->editBlobLoaded[size_t(col)] = true;
        }
        return editVals[size_t(col)];
    }
    if (cur < 0 || cur >= int(rows.size())) return {};
    // The row's values may not be read yet; ensureValues loads them before the cell index is
    // taken.
    const_cast<DataSetPrivate*>(this)->ensureValues(size_t(cur));
    const Row& r = rows[size_t(cur)];
    const size_t i = cells.index(r, col);
    // A blob cell that is not valid in cells is fetched by row id; a null QByteArray reads as a
    // null QVariant.
    if (blobColumn[size_t(col)] && !cells.isValid(i)) {
        const QByteArray b = blob(col, r.rowId);
        return b.isNull() ? QVariant() : QVariant(b);
    }
    return cells.value(i);
}

// Calculated and SetKey writes are converted and stored only: they mark nothing dirty and fire no
// OnChange and no listeners. Every stored-field write goes through convertForKind, which may
// throw.
void DataSetPrivate::setValue(Field& f, const QVariant& v)
{
    if (f.calculated_) {
        if (f.column_ < int(calcBuf.size())) calcBuf[size_t(f.column_)] = convertForKind(v, f.Kind(), f.Size(), f.FieldName());
        return;
    }
    const int col = f.column_;
    if (state == DataSetState::SetKey) {
        // On the first key write, keyBuf is grown to the full count of stored columns.
        if (col >= int(keyBuf.size())) keyBuf.resize(size_t(storedDefs.size()));
        keyBuf[size_t(col)] = convertForKind(v, f.Kind(), f.Size(), f.FieldName());
        return;
    }
    if (state != DataSetState::Edit && state != DataSetState::Insert) throw notEditing(*q);
    if (f.Kind() == '+') return;   // the engine assigns autoincrement values
    if (f.ReadOnly)
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.FieldName()));
    editVals[size_t(col)] = convertForKind(v, f.Kind(), f.Size(), f.FieldName());
    dirty[size_t(col)] = true;
    // Without this, the next read in value() would load the stored blob over the value just
    // written.
    editBlobLoaded[size_t(col)] = true;
    modified = true;
    if (f.OnChange) f.OnChange(f);
    notify(DataEvent::RecordChanged);
}

void DataSetPrivate::notify(DataEvent e)
{
    if (disableCount > 0 || listeners.empty()) return;
    // The listeners are iterated over a copy, so a listener may add or remove listeners, including
    // itself, during the call.
    const auto copy = listeners;
    for (const auto& [id, l] : copy)
        if (l) l(*q, e);
}

// Clears calcBuf and lets OnCalcFields fill it. Outside an edit the state reads CalcFields during
// the handler, and both state and inCalc are restored even if the handler throws. With no handler
// or no current row, every calculated field stays null.
void DataSetPrivate::calcFields()
{
    if (calcDefs.isEmpty()) return;
    std::fill(calcBuf.begin(), calcBuf.end(), QVariant());
    if (!q->OnCalcFields || cur < 0) return;
    const DataSetState saved = state;
    const bool editing = saved == DataSetState::Edit || saved == DataSetState::Insert;
    if (!editing) state = DataSetState::CalcFields;
    inCalc = true;
    try {
        q->OnCalcFields(*q);
    } catch (...) {
        inCalc = false;
        state = saved;
        throw;
    }
    inCalc = false;
    state = saved;
}

void DataSetPrivate::setCurrent(int index)
{
    cur = index;
    calcFields();
}

// The order is: drop the blob cache, recompute calculated fields, run the AfterScroll handler,
// send Scrolled to listeners, then notify details. Details are iterated over a copy because
// masterChanged may unregister one.
void DataSetPrivate::afterScroll()
{
    // a blob read on another row is not kept
    if (blobRow >= 0 && (cur < 0 || cur >= int(rows.size()) || rows[size_t(cur)].rowId != blobRow)) invalidateBlobCache();
    if (!calcDefs.isEmpty()) calcFields();
    if (q->AfterScroll) q->AfterScroll(*q);
    if (disableCount == 0 && !listeners.empty()) notify(DataEvent::Scrolled);
    if (details.empty()) return;
    const auto ds = details;
    for (DataSet* d : ds) d->masterChanged();
}

// The view is marked complete only when a doExtend call neither adds rows nor starts a new listing
// (generation unchanged); after a relisting the loop goes on. For example, n=100 with 40 rows: one
// call adds 30 to reach 70, the next adds none, so complete is set and the result is false.
bool DataSetPrivate::extendTo(size_t n)
{
    while (rows.size() < n && !complete) {
        const size_t before = rows.size();
        const uint64_t listing = generation;
        q->doExtend(n);
        if (listing == generation && rows.size() == before) complete = true;   // nothing more to list
    }
    return rows.size() >= n;
}

void DataSetPrivate::extendBack(size_t k)
{
    if (atStart || k == 0) return;
    q->doExtendBack(k);
}

// Only windowed views drop rows, and only once cur reaches 2048; 64 rows are kept behind it. For
// example, cur=3000 drops 2936 rows, cur becomes 64, and a known base grows by 2936 so places stay
// right. The kept rows are copied compactly into the spare stores, which are then swapped in.
void DataSetPrivate::dropRowsBehind()
{
    // rows walked before a view drops any, and rows kept behind the current one for short
    // moves back
    constexpr int kWalked = 2048, kKeptBehind = 64;
    constexpr size_t kKeptRows = 4096;
    if (!windowed || cur < kWalked) return;
    const size_t drop = size_t(cur - kKeptBehind);
    rows.erase(rows.begin(), rows.begin() + ptrdiff_t(drop));
    // the rows kept, with their key and the values read of them, at the start of the spare
    // stores, which then take the place of the stores (whose memory waits for the next drop)
    spareKeys.reset(keys.columns(), rows.size());
    spareCells.reset(cells.columns(), rows.size());
    spareCells.reserveCells(kKeptRows * cells.columns());   // room for the walk's next rows
    for (Row& r : rows) {
        r.keySlot = spareKeys.appendSlotOf(keys, r.keySlot);
        if (r.slot != Row::kNoSlot) r.slot = spareCells.appendSlotOf(cells, r.slot);
    }
    std::swap(keys, spareKeys);
    std::swap(cells, spareCells);
    if (base >= 0) base += int64_t(drop);
    atStart = false;
    cur -= int(drop);
}

// Returns the 0-based place of rows.front() in the whole view. It is counted once through
// doCountBefore and cached in base; a base of -1 means not yet known.
int64_t DataSetPrivate::firstPlace() const
{
    if (atStart) return 0;
    if (base < 0) base = rows.empty() ? 0 : q->doCountBefore(rows.front().rowId);
    return base;
}

// Turns a place in the view into an index in rows, listing backward or forward as needed. For
// example, with firstPlace 500, p=520 gives index 20 and lists up to 21 rows; p=480 first lists 20
// rows back, then computes the index again.
int64_t DataSetPrivate::indexOfPlace(int64_t p)
{
    if (p < 0) return -1;
    int64_t i = p - firstPlace();
    if (i < 0) {
        extendBack(size_t(-i));
        i = p - firstPlace();
        if (i < 0) return -1;
    }
    return extendTo(size_t(i) + 1) ? i : -1;
}

void DataSetPrivate::listFromStart()
{
    q->doReload();
    cur = rows.empty() ? -1 : 0;
}

// A windowed view is in row-id order, so the listed rows are binary-searched. An id that falls
// between listed ids but is not among them is absent and costs no seek. Otherwise doSeek reopens
// the window at that row, which becomes index 0.
int DataSetPrivate::findRow(int64_t rowId)
{
    if (windowed) {
        // rows in row-id order: among those listed, else a window from that row
        auto it = std::lower_bound(rows.begin(), rows.end(), rowId, [](const Row& r, int64_t id) { return r.rowId < id; });
        if (it != rows.end() && it->rowId == rowId) return int(it - rows.begin());
        const bool inside = !rows.empty() && rowId > rows.front().rowId && (rowId < rows.back().rowId || complete);
        if (inside || (rows.empty() && complete && atStart)) return -1;
        return q->doSeek(rowId, true) ? 0 : -1;
    }
    // in a view whose order the dataset holds whole: the rows up to its place listed
    if (const int64_t p = q->doPlaceOf(rowId); p >= 0) {
        const uint64_t listing = generation;
        if (extendTo(size_t(p) + 1) && generation == listing && rows[size_t(p)].rowId == rowId) return int(p);
    }
    size_t from = 0;
    for (;;) {
        for (size_t i = from; i < rows.size(); ++i)
            if (rows[i].rowId == rowId) return int(i);
        if (complete) return -1;
        const uint64_t listing = generation;
        from = rows.size();
        extendTo(rows.size() + 1);
        // A new listing renumbers the rows, so the scan starts again from index 0.
        if (listing != generation) from = 0;   // listed again from the start
    }
}

bool DataSetPrivate::holdsRow(int64_t rowId) const
{
    // A non-windowed view may list rows to answer. A windowed view checks the listed rows, then
    // asks doHolds, without moving the window.
    if (!windowed) return const_cast<DataSetPrivate*>(this)->findRow(rowId) >= 0;
    const auto it = std::lower_bound(rows.begin(), rows.end(), rowId, [](const Row& r, int64_t id) { return r.rowId < id; });
    if (it != rows.end() && it->rowId == rowId) return true;
    return q->doHolds(rowId);
}

void DataSetPrivate::loadValues(size_t i)
{
    q->doLoadValues(i);
    // A row still without a slot after doLoadValues gets a slot of nulls, so later cells.index
    // calls on it have a slot to use.
    if (rows[i].slot == Row::kNoSlot) rows[i] = storeRow(rows[i].rowId, nullptr);   // nothing to read: nulls
}

// Returns rows.size() when the view is listed whole from its start. Otherwise doCount is cached in
// knownCount; if it gives -1, every row is listed. Post and Delete reset the cache.
int64_t DataSetPrivate::count() const
{
    if (complete && atStart) return int64_t(rows.size());
    if (knownCount < 0) knownCount = q->doCount();
    if (knownCount < 0) {
        const_cast<DataSetPrivate*>(this)->ensureComplete();
        return int64_t(rows.size());
    }
    return knownCount;
}

void DataSetPrivate::clearList()
{
    rows.clear();
    complete = false;
    atStart = true;
    base = 0;
    knownCount = -1;
    // The new generation tells the loops in extendTo and findRow that a fresh listing began.
    // Column counts of the stores are kept.
    ++generation;
    cells.reset(cells.columns(), 0);
    keys.reset(keys.columns(), 0);
}

// Whether a text of ASCII characters starts with the letters of a search (lower-case letters and
// digits): its letters and digits compared, in lower case, the rest left out.
static bool asciiStartsWith(const char* p, qsizetype n, const QString& letters)
{
    // The search letters are compared against the text's letters and digits only, lower-cased;
    // every other character is skipped. For example, "ab1" matches "A-b 1x": A, b and 1 match in
    // turn. Text that runs out before every letter has matched gives false.
    const qsizetype m = letters.size();
    if (m == 0) return true;
    qsizetype j = 0;
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) continue;
        if (letters[j].unicode() != c) return false;
        if (++j == m) return true;
    }
    return false;
}

// The match of a name search (LocateSpec::names).
static bool nameMatches(const CellStore& store, size_t i, const QString& letters)
{
    // A null cell matches only an empty search. ASCII text takes the fast path; other text, and
    // non-text values through displayText, go to nameStartsWith.
    switch (store.tag(i)) {
    case CellStore::Null:
        return letters.isEmpty();
    case CellStore::Text: {
        qsizetype len = 0;
        const char* p = store.textAt(i, len);
        bool ascii = true;
        for (qsizetype j = 0; j < len && ascii; ++j) ascii = static_cast<unsigned char>(p[j]) < 0x80;
        if (ascii) return asciiStartsWith(p, len, letters);
        return orvo::common::nameStartsWith(store.stringAt(i), letters);
    }
    default:
        return orvo::common::nameStartsWith(displayText(store.value(i)), letters);
    }
}

bool LocateSpec::matches(const CellStore& store, size_t i, size_t k) const
{
    // i is the cell index and k the index of the key among the spec's columns.
    if (names) return nameMatches(store, i, wantText[k]);
    const CellStore::Tag tag = store.tag(i);
    // A null cell matches only a wanted null, and a wanted null matches only a null cell. Locate
    // treats an empty text as a wanted null.
    if (tag == CellStore::Null || wantNull[k]) return tag == CellStore::Null && wantNull[k];
    if (tag == CellStore::Text) {
        qsizetype len = 0;
        const char* p = store.textAt(i, len);
        bool ascii = true;
        for (qsizetype j = 0; j < len && ascii; ++j) ascii = static_cast<unsigned char>(p[j]) < 0x80;
        if (ascii) {
            // plain ASCII reads the same as Latin-1: no string to build
            const QLatin1String h(p, len);
            return partial ? h.startsWith(wantText[k], cs) : wantText[k].compare(h, cs) == 0;
        }
        const QString h = store.stringAt(i);
        return partial ? h.startsWith(wantText[k], cs) : h.compare(wantText[k], cs) == 0;
    }
    // Numbers, booleans, dates and times compare through compareCell. Boxed cells are rebuilt as
    // QVariant, and boxed QStrings follow the text rules.
    if (tag != CellStore::Boxed) return compareCell(store, i, wanted[k], false) == 0;
    const QVariant have = store.value(i);
    if (!have.isValid() || have.isNull()) return false;
    if (have.typeId() == QMetaType::QString) {
        const QString h = have.toString();
        return partial ? h.startsWith(wantText[k], cs) : h.compare(wantText[k], cs) == 0;
    }
    return compareValues(have, wanted[k], false) == 0;
}

// ---------------------------------------------------------------- DataSet

DataSet::DataSet() : d(std::make_unique<DataSetPrivate>()) { d->q = this; }

// Details are told first that their master is going. The listeners are moved out before any is
// called, so none can be reached again; each then receives Destroyed.
DataSet::~DataSet()
{
    const auto ds = d->details;
    for (DataSet* det : ds) det->masterDestroyed(this);
    const auto listeners = std::move(d->listeners);
    d->listeners.clear();
    for (const auto& [id, l] : listeners)
        if (l) l(*this, DataEvent::Destroyed);
}

namespace {
OpenObserver& openObserver()
{
    static OpenObserver o;
    return o;
}
} // namespace

// Returns the previous observer so a caller can put it back. Open times itself only while an
// observer is set, and passes it the elapsed nanoseconds.
OpenObserver setOpenObserver(OpenObserver observer)
{
    OpenObserver old = std::move(openObserver());
    openObserver() = std::move(observer);
    return old;
}

// Does nothing when already active. If buildFields fails, the dataset is closed again and stays
// inactive. On success it is in Browse on its first row, or on no row when empty, before
// AfterOpen, Opened and afterScroll run.
void DataSet::Open()
{
    if (d->active) return;
    if (BeforeOpen) BeforeOpen(*this);
    QElapsedTimer timer;
    if (openObserver()) timer.start();
    naming([&] { doOpen(); });
    try {
        d->buildFields();
    } catch (...) {
        doClose();
        d->rows.clear();
        throw;
    }
    d->active = true;
    d->state = DataSetState::Browse;
    d->invalidateBlobCache();
    d->cur = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
    if (openObserver()) openObserver()(*this, timer.nsecsElapsed());
    if (AfterOpen) AfterOpen(*this);
    d->notify(DataEvent::Opened);
    d->afterScroll();
}

void DataSet::Close()
{
    if (!d->active) return;
    if (BeforeClose) BeforeClose(*this);
    // A pending edit or key entry is dropped without posting, and no cancel handlers run.
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert || d->state == DataSetState::SetKey)
        d->state = DataSetState::Browse;
    doClose();
    d->releaseStore();
    d->cur = -1;
    d->bof = d->eof = true;
    d->active = false;
    d->state = DataSetState::Inactive;
    d->invalidateBlobCache();
    // Without declared fields, Field objects for stored columns are destroyed here, so pointers to
    // them stop being valid.
    if (d->declared.isEmpty()) {
        // dynamic fields go with the open dataset; calculated ones stay
        std::vector<std::unique_ptr<Field>> keep;
        for (auto& f : d->fields) if (f->Calculated()) keep.push_back(std::move(f));
        d->fields.swap(keep);
    }
    if (AfterClose) AfterClose(*this);
    d->notify(DataEvent::Closed);
    const auto ds = d->details;
    for (DataSet* det : ds) det->masterChanged();
}

bool DataSet::Active() const { return d->active; }

// Only while closed. The Fields made here have an Unknown type until buildFields fills in their
// definitions on Open. Calculated Field objects are dropped too, but calcDefs stay, so buildFields
// makes them again.
void DataSet::DeclareFields(const QStringList& names)
{
    if (d->active) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    d->declared = names;
    d->fields.clear();
    for (const QString& n : names) {
        auto f = std::make_unique<Field>(this, FieldDef(n, FieldType::Unknown), int(d->fields.size()), false);
        d->fields.push_back(std::move(f));
    }
}

QStringList DataSet::DeclaredFields() const { return d->declared; }

void DataSet::AddCalcField(const QString& name, FieldType type, int size)
{
    if (d->active) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    FieldDef def(name, type, size);
    def.Kind = kindOf(type);
    d->calcDefs << def;
    auto f = std::make_unique<Field>(this, def, int(d->fields.size()), true);
    // column_ is the new definition's index in calcDefs.
    f->column_ = int(d->calcDefs.size()) - 1;
    d->fields.push_back(std::move(f));
}

int DataSet::FieldCount() const { return int(d->fields.size()); }

Field* DataSet::Fields(int index) const
{
    if (index < 0 || index >= int(d->fields.size()))
        throwEngine(Err::OutOfRange, QStringLiteral("Number is out of range.\nField number: %1").arg(index));
    return d->fields[size_t(index)].get();
}

Field* DataSet::FindField(const QString& name) const
{
    // The name is trimmed and compared case-insensitively; the first match wins, calculated fields
    // included.
    const QString n = name.trimmed();
    for (const auto& f : d->fields)
        if (f->FieldName().compare(n, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

Field* DataSet::FieldByName(const QString& name) const
{
    if (Field* f = FindField(name)) return f;
    throw DatabaseError((Name.isEmpty() ? QString() : Name + QStringLiteral(": ")) + QStringLiteral("Field '%1' not found").arg(name));
}

QStringList DataSet::FieldNames() const
{
    QStringList out;
    for (const auto& f : d->fields) out << f->FieldName();
    return out;
}

QList<FieldDef> DataSet::FieldDefList() const { return d->storedDefs; }

static void checkActive(const DataSet& ds)
{
    if (!ds.Active())
        throw DatabaseError((ds.Name.isEmpty() ? QString() : ds.Name + QStringLiteral(": ")) + QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::First()
{
    checkActive(*this);
    CheckBrowseMode();
    naming([&] {
        doFreshen();
        // The view is listed again only when its first row is no longer held, as after
        // dropRowsBehind.
        if (!d->atStart) d->listFromStart();
    });
    if (BeforeScroll) BeforeScroll(*this);
    d->cur = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
    d->afterScroll();
}

void DataSet::Last()
{
    checkActive(*this);
    CheckBrowseMode();
    naming([&] {
        doFreshen();
        // An incomplete windowed view seeks straight to its last rows; any other view lists every
        // row.
        if (!(d->windowed && !d->complete && doSeek(-1, false))) d->ensureComplete();   // a window: the last rows
    });
    if (BeforeScroll) BeforeScroll(*this);
    d->cur = int(d->rows.size()) - 1;
    d->eof = true;
    d->bof = d->rows.empty();
    d->afterScroll();
}

void DataSet::Next() { MoveBy(1); }
void DataSet::Prior() { MoveBy(-1); }

// Returns the distance actually moved, clamped to the rows available. For example, cur=5 in 8 rows
// with distance 10 moves to 7, returns 2 and sets eof. Moving forward past the listed rows first
// drops rows behind, which renumbers cur, then lists up to the destination.
int DataSet::MoveBy(int distance)
{
    checkActive(*this);
    if (d->state != DataSetState::Browse) CheckBrowseMode();
    if (distance == 0) return 0;
    if (distance < 0 && d->cur >= 0 && d->cur + int64_t(distance) < 0) d->extendBack(size_t(-(d->cur + int64_t(distance))));
    if (distance > 0 && d->cur >= 0) {
        if (!d->complete && d->rows.size() <= size_t(d->cur) + size_t(distance)) d->dropRowsBehind();
        // the rows up to the destination listed (a new listing keeps the current row)
        naming([&] {
            while (!d->complete && d->rows.size() <= size_t(d->cur) + size_t(distance)) {
                if (!d->extendTo(size_t(d->cur) + size_t(distance) + 1)) break;
            }
        });
    }
    const int n = int(d->rows.size());
    // In an empty view both flags are set and no handler runs.
    if (n == 0) { d->bof = d->eof = true; return 0; }
    if (BeforeScroll) BeforeScroll(*this);
    const int from = d->cur;
    int to = from + distance;
    d->bof = false;
    d->eof = false;
    if (to >= n) { to = n - 1; d->eof = true; }
    if (to < 0) { to = 0; d->bof = true; }
    const int moved = to - from;
    // BeforeScroll has already run, but afterScroll runs only when the row actually changed.
    if (moved != 0) {
        d->cur = to;
        d->afterScroll();
    }
    return moved;
}

bool DataSet::Bof() const { return d->bof; }
bool DataSet::Eof() const { return d->eof; }
bool DataSet::IsEmpty() const { return d->rows.empty() && d->state != DataSetState::Insert; }
// While active this may list every row to count them.
int DataSet::RecordCount() const { return d->active ? int(d->count()) : int(d->rows.size()); }
int DataSet::RecNo() const
{
    if (d->state == DataSetState::Insert || d->cur < 0) return 0;
    // The 1-based place in the whole view. For example, firstPlace 2936 with cur 64 gives 3001.
    return int(d->firstPlace()) + d->cur + 1;
}

void DataSet::setRecNo(int recNo)
{
    checkActive(*this);
    CheckBrowseMode();
    // A number below 1 or beyond the view is ignored silently.
    const int64_t i = recNo >= 1 ? d->indexOfPlace(recNo - 1) : -1;
    if (i < 0) return;
    if (BeforeScroll) BeforeScroll(*this);
    d->cur = int(i);
    d->bof = d->eof = false;
    d->afterScroll();
}

DataSetState DataSet::State() const { return d->state; }
bool DataSet::CanModify() const { return d->active && doCanModify(); }
bool DataSet::Modified() const { return d->modified; }

static void checkCanModify(DataSet& ds)
{
    if (!ds.CanModify())
        throw DatabaseError((ds.Name.isEmpty() ? QString() : ds.Name + QStringLiteral(": ")) + QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::Edit()
{
    checkActive(*this);
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) return;
    checkCanModify(*this);
    if (d->rows.empty() || d->cur < 0) { Append(); return; }
    if (BeforeEdit) BeforeEdit(*this);
    d->ensureValues(size_t(d->cur));
    // Later blob loads in the edit use editRowId.
    d->editRowId = d->rows[size_t(d->cur)].rowId;
    {
        const Row& r = d->rows[size_t(d->cur)];
        const size_t n = d->cells.columns();
        d->editVals.clear();
        d->editVals.reserve(n);
        for (size_t i = 0; i < n; ++i) d->editVals.push_back(d->cellValue(r, int(i)));
        // editVals is a snapshot of every stored cell of the row, and readVals keeps the values as
        // read. Blob columns are marked unloaded so value() fetches them on their first read.
        d->readVals = d->editVals;
    }
    d->dirty.assign(d->storedDefs.size(), false);
    d->editBlobLoaded.assign(d->storedDefs.size(), true);
    for (size_t i = 0; i < d->blobColumn.size(); ++i)
        if (d->blobColumn[i]) d->editBlobLoaded[i] = false;
    d->modified = false;
    d->state = DataSetState::Edit;
    if (AfterEdit) AfterEdit(*this);
    d->notify(DataEvent::StateChanged);
}

void DataSet::Append()
{
    checkActive(*this);
    CheckBrowseMode();
    checkCanModify(*this);
    if (BeforeInsert) BeforeInsert(*this);
    d->editRowId = -1;
    d->editVals.assign(d->storedDefs.size(), QVariant());
    d->dirty.assign(d->storedDefs.size(), false);
    // A new row has no stored blobs, so every column counts as loaded and reads null until set.
    d->editBlobLoaded.assign(d->storedDefs.size(), true);
    d->modified = false;
    d->insertAt = int(d->rows.size());
    d->state = DataSetState::Insert;
    std::fill(d->calcBuf.begin(), d->calcBuf.end(), QVariant());
    if (OnNewRecord) OnNewRecord(*this);
    if (AfterInsert) AfterInsert(*this);
    d->notify(DataEvent::StateChanged);
    const auto ds = d->details;
    // Details are told because their master now stands on a pending new row.
    for (DataSet* det : ds) det->masterChanged();
}

void DataSet::Insert()
{
    Append();
    // OnNewRecord and AfterInsert have already run with insertAt at the end of the rows; only then
    // is it moved to the current index, or 0 when there is none.
    d->insertAt = d->cur < 0 ? 0 : d->cur;
}

void DataSet::Post()
{
    checkActive(*this);
    if (d->state == DataSetState::SetKey) { d->state = d->savedKeyState; return; }
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) throw notEditing(*this);
    d->notify(DataEvent::UpdateRecord);
    if (BeforePost) BeforePost(*this);
    const bool inserting = d->state == DataSetState::Insert;
    naming([&] { doPost(inserting); });   // on failure the row stays in edit
    // A successful post can change the row count, so the cached count is dropped.
    d->knownCount = -1;
    d->state = DataSetState::Browse;
    d->modified = false;
    d->invalidateBlobCache();
    d->bof = d->eof = false;
    if (d->rows.empty()) d->bof = d->eof = true;
    d->calcFields();
    if (AfterPost) AfterPost(*this);
    d->notify(DataEvent::DataSetChanged);
    const auto ds = d->details;
    for (DataSet* det : ds) det->masterChanged();
}

void DataSet::Cancel()
{
    if (!d->active) return;
    if (d->state == DataSetState::SetKey) { d->state = d->savedKeyState; return; }
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) return;
    if (BeforeCancel) BeforeCancel(*this);
    const bool inserting = d->state == DataSetState::Insert;
    d->state = DataSetState::Browse;
    d->modified = false;
    d->editVals.clear();
    d->calcFields();
    if (AfterCancel) AfterCancel(*this);
    d->notify(DataEvent::DataSetChanged);
    // Details are told only when an insert is cancelled, since Append had already told them of the
    // new row.
    if (inserting) {
        const auto ds = d->details;
        for (DataSet* det : ds) det->masterChanged();
    }
}

void DataSet::Delete()
{
    checkActive(*this);
    // Deleting during an insert only cancels it; nothing stored is deleted.
    if (d->state == DataSetState::Insert) { Cancel(); return; }
    if (d->state == DataSetState::Edit) Cancel();
    checkCanModify(*this);
    if (d->rows.empty() || d->cur < 0)
        throw DatabaseError((Name.isEmpty() ? QString() : Name + QStringLiteral(": ")) + QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (BeforeDelete) BeforeDelete(*this);
    // The handler may have emptied the view, so this is checked again.
    if (d->rows.empty() || d->cur < 0) return;   // the handler emptied the view
    naming([&] { doDelete(); });
    d->knownCount = -1;
    d->invalidateBlobCache();
    // The row after the deleted one is listed so the cursor stays at the same index; cur is
    // clamped to the last row, or -1 when none remain.
    d->extendTo(size_t(d->cur) + 1);   // the row that takes the deleted one's place
    if (d->cur >= int(d->rows.size())) d->cur = int(d->rows.size()) - 1;
    d->bof = d->cur <= 0;
    d->eof = d->rows.empty();
    if (AfterDelete) AfterDelete(*this);
    d->notify(DataEvent::DataSetChanged);
    d->afterScroll();
}

void DataSet::CheckBrowseMode()
{
    if (!d->active) return;
    if (d->state == DataSetState::SetKey) { d->state = d->savedKeyState; return; }
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) {
        // UpdateRecord lets listeners write their pending edits into the fields before modified
        // decides between Post and Cancel. Post may throw and leave the edit open.
        d->notify(DataEvent::UpdateRecord);
        if (d->modified) Post();
        else Cancel();
    }
}

QVariant DataSet::ValueAt(int row, const QString& field) const
{
    const Field* f = FindField(field);
    // Reads any row by its 0-based place without moving the cursor. Calculated fields, blob fields
    // and unknown names give null, and reaching the row may list rows.
    if (!d->active || !f || f->calculated_ || f->column_ < 0 || row < 0) return {};
    const int64_t i = d->indexOfPlace(row);
    if (i < 0) return {};
    if (d->blobColumn[size_t(f->column_)]) return {};
    d->ensureValues(size_t(i));
    // The stored values are returned, not any pending edit.
    return d->cellValue(d->rows[size_t(i)], f->column_);
}

QString DataSet::TextAt(int row, const QString& field) const
{
    return detail::displayText(ValueAt(row, field));
}

void DataSet::Refresh()
{
    checkActive(*this);
    CheckBrowseMode();
    if (BeforeRefresh) BeforeRefresh(*this);
    const int64_t rowId = (d->cur >= 0 && d->cur < int(d->rows.size())) ? d->rows[size_t(d->cur)].rowId : -1;
    const int64_t oldPlace = d->cur >= 0 ? d->firstPlace() + d->cur : 0;
    naming([&] { doReload(); });
    d->invalidateBlobCache();
    // The cursor returns to the same row id if it still exists. Otherwise it goes to the same
    // place, or to the last row. For example, oldPlace 10 with 8 rows left gives 7.
    int pos = rowId >= 0 ? d->findRow(rowId) : -1;
    if (pos < 0) {
        // the row at its place, or the last
        if (!d->atStart) d->listFromStart();
        d->extendTo(size_t(oldPlace) + 1);
        pos = std::min(int(oldPlace), int(d->rows.size()) - 1);
    }
    if (pos < 0 && !d->rows.empty()) pos = 0;
    d->cur = pos;
    d->bof = d->cur <= 0;
    d->eof = d->rows.empty();
    if (AfterRefresh) AfterRefresh(*this);
    d->notify(DataEvent::DataSetChanged);
    d->afterScroll();
}

bool DataSet::Locate(const QString& keyFields, const QVariantList& values, LocateOptions options)
{
    checkActive(*this);
    CheckBrowseMode();
    // Field names are separated by ';', and empty names are skipped.
    QStringList names = keyFields.split(';', Qt::SkipEmptyParts);
    if (names.size() != values.size())
        throw DatabaseError(QStringLiteral("Locate: %1 fields but %2 values").arg(names.size()).arg(values.size()));
    LocateSpec spec;
    for (int i = 0; i < names.size(); ++i) {
        const int col = d->columnOf(names[i].trimmed());
        if (col < 0) throw DatabaseError((Name.isEmpty() ? QString() : Name + QStringLiteral(": ")) + QStringLiteral("Field '%1' not found").arg(names[i].trimmed()));
        const FieldDef& fd = d->storedDefs[col];
        QVariant v;
        const bool text = fd.kind() == 'A' || fd.kind() == 'M';
        try {
            // Partial and name searches on text columns keep the raw value. A value that cannot be
            // converted makes Locate return false instead of throwing.
            v = (options & (loPartialKey | loNameSearch)) && text ? values[i] : convertForKind(values[i], fd.kind(), 0, fd.Name);
        } catch (const DatabaseError&) {
            return false;
        }
        spec.cols.push_back(col);
        spec.kinds.push_back(fd.kind());
        spec.wanted.push_back(v);
        spec.wantNull.push_back(!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()));
        spec.wantText.push_back((options & loNameSearch) ? orvo::common::searchLetters(v.toString()) : v.toString());
    }
    spec.partial = options & loPartialKey;
    spec.names = options & loNameSearch;
    spec.cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    doFreshen();
    int found = -1;
    // A row id means found, and -2 asks for a scan of the rows the dataset holds; any other
    // negative value means not found. When nothing is found, the cursor stays where it was.
    const int64_t id = doLocate(spec);
    if (id >= 0) {
        found = d->findRow(id);
    } else if (id == -2) {
        // the rows the dataset holds, in view order
        d->ensureComplete();
        for (size_t r = 0; r < d->rows.size() && found < 0; ++r) {
            d->ensureValues(r);
            bool match = true;
            for (size_t k = 0; k < spec.cols.size() && match; ++k)
                match = spec.matches(d->cells, d->cells.index(d->rows[r], spec.cols[k]), k);
            if (match) found = int(r);
        }
    }
    if (found < 0) return false;
    if (BeforeScroll) BeforeScroll(*this);
    d->cur = found;
    d->bof = d->eof = false;
    d->afterScroll();
    return true;
}

QVariant DataSet::Lookup(const QString& keyFields, const QVariantList& values, const QString& resultField)
{
    // Afterwards the cursor returns to the bookmarked row. When no bookmark is usable, the index
    // is restored directly, with no scroll events. The result is null when nothing is found.
    const Bookmark bm = GetBookmark();
    const int cur = d->cur;
    QVariant result;
    if (Locate(keyFields, values)) result = FieldByName(resultField)->Value();
    if (bm.isValid() && BookmarkValid(bm)) GotoBookmark(bm);
    else d->cur = cur;
    return result;
}

void DataSet::reloadAtFirst()
{
    doReload();   // the view listed from its first row
    d->invalidateBlobCache();
    d->cur = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
    d->notify(DataEvent::DataSetChanged);
    d->afterScroll();
}

QString DataSet::Filter() const { return d->filter; }

void DataSet::setFilter(const QString& filter)
{
    // The filter is stored always, but the view is listed again only while it is both active and
    // filtered.
    if (d->filter == filter) return;
    d->filter = filter;
    if (d->active && d->filtered) {
        CheckBrowseMode();
        reloadAtFirst();
    }
}

bool DataSet::Filtered() const { return d->filtered; }

void DataSet::setFiltered(bool on)
{
    if (d->filtered == on) return;
    d->filtered = on;
    if (d->active) {
        CheckBrowseMode();
        reloadAtFirst();
    }
}

Bookmark DataSet::GetBookmark() const
{
    if (!d->active || d->cur < 0 || d->cur >= int(d->rows.size())) return {};
    // A bookmark is the current row's id; it is invalid when inactive or on no row.
    return Bookmark{d->rows[size_t(d->cur)].rowId};
}

void DataSet::GotoBookmark(const Bookmark& bm)
{
    checkActive(*this);
    CheckBrowseMode();
    // findRow may move a windowed view's window to reach the row. A row that is not found throws.
    if (const int i = bm.isValid() ? d->findRow(bm.rowId) : -1; i >= 0) {
        if (BeforeScroll) BeforeScroll(*this);
        d->cur = i;
        d->bof = d->eof = false;
        d->afterScroll();
        return;
    }
    throwEngine(Err::InvalidBookmark, QStringLiteral("Bookmarks does not match table, or the record no longer exists."));
}

bool DataSet::BookmarkValid(const Bookmark& bm) const
{
    if (!bm.isValid() || !d->active) return false;
    return d->holdsRow(bm.rowId);
}

// Calls nest. EnableControls sends a single DataSetChanged when the count drops back to zero.
void DataSet::DisableControls() { ++d->disableCount; }
void DataSet::EnableControls()
{
    if (d->disableCount > 0 && --d->disableCount == 0) d->notify(DataEvent::DataSetChanged);
}
bool DataSet::ControlsDisabled() const { return d->disableCount > 0; }

int DataSet::addListener(Listener l)
{
    // Ids count up and are not reused within one dataset, so removeListener of an old id cannot
    // hit a newer listener.
    const int id = d->nextListener++;
    d->listeners[id] = std::move(l);
    return id;
}

void DataSet::removeListener(int id) { d->listeners.erase(id); }

void DataSet::registerDetail(DataSet* detail)
{
    // Registering the same detail twice keeps a single entry.
    if (std::find(d->details.begin(), d->details.end(), detail) == d->details.end()) d->details.push_back(detail);
}

void DataSet::unregisterDetail(DataSet* detail)
{
    d->details.erase(std::remove(d->details.begin(), d->details.end(), detail), d->details.end());
}

} // namespace dbe
