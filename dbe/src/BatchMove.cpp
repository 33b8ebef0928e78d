// Batch moves and table copies.
#include "Internal.h"

#include <QFile>
#include <QFileInfo>

namespace dbe {

using namespace detail;

namespace detail {

// Copies a table file (rows, indexes, metadata) through SQLite's backup, so that a damaged
// source fails with an engine error instead of producing a damaged copy.
void copyTableFile(const QString& src, const QString& dst, bool overwrite)
{
    // With overwrite off, an existing destination raises NameNotUnique before any lock is taken.
    // With overwrite on, the old destination stays in place until the new copy is complete.
    if (QFileInfo(dst).exists()) {
        if (!overwrite) throwEngine(Err::NameNotUnique, QStringLiteral("Table already exists.\nTable: %1").arg(dst));
    }
    // The source is held shared, and an existing destination exclusively, while the copy is made.
    // If the destination lock is refused, the source lock is released by hand, because the Release
    // guard below does not exist yet.
    Locks::acquire(src, LockShared);
    const bool dstExisted = QFileInfo(dst).isFile();
    if (dstExisted) {
        try {
            Locks::acquire(dst, LockExclusive);
        } catch (...) {
            Locks::release(src, LockShared);
            throw;
        }
    }
    // Releases both locks at every exit. A failing release is swallowed so that it cannot replace
    // the error already on its way. dHeld is set only when the destination existed as a file,
    // since only then was its lock taken.
    struct Release {
        QString s, d;
        bool dHeld;
        ~Release()
        {
            try { Locks::release(s, LockShared); } catch (...) {}
            if (dHeld) { try { Locks::release(d, LockExclusive); } catch (...) {} }
        }
    } rel{src, dst, dstExisted};
    // Any failure while reading the metadata or checking the file closes the source connection
    // before the error goes on.
    sqlite3* from = openTableFile(src, true);
    TableMeta meta;
    try {
        meta = readMeta(from);
        // reading every page proves the source is sound
        Stmt check(from, QStringLiteral("PRAGMA quick_check"));
        // quick_check answers a single "ok" row for a sound file. Otherwise the first row's text
        // is carried into the FileCorrupt message.
        if (check.step()) {
            const QString r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
            if (r != QLatin1String("ok")) throwEngine(Err::FileCorrupt, QStringLiteral("Corrupt file - other than header.\n%1").arg(r), SQLITE_CORRUPT);
        }
    } catch (...) {
        closeDb(from);
        throw;
    }
    // The copy is built beside the destination under "<dst>.tmp-copy", so the destination is
    // untouched until the final rename. A leftover from an earlier run is removed first.
    const QString tmp = dst + QStringLiteral(".tmp-copy");
    QFile::remove(tmp);
    sqlite3* to = nullptr;
    int rc = sqlite3_open_v2(tmp.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        closeDb(to);
        closeDb(from);
        throwEngine(Err::DirNoAccess, QStringLiteral("Cannot create %1").arg(tmp), rc);
    }
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) {
        const int ext = sqlite3_extended_errcode(to);
        const QString msg = QString::fromUtf8(sqlite3_errmsg(to));
        closeDb(to);
        closeDb(from);
        QFile::remove(tmp);
        throwEngine(codeForSqlite(ext), msg, ext);
    }
    // A step of -1 copies every page at once. Any result but DONE removes the partial copy and
    // raises with SQLite's text for the code.
    rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        closeDb(to);
        closeDb(from);
        QFile::remove(tmp);
        throwEngine(codeForSqlite(rc), QStringLiteral("Table copy failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))), rc);
    }
    // The copy still holds the source's metadata. It is read back and handed to ensureInternalName
    // with the destination's base name before the file takes that name.
    try {
        configureConnection(to);
        TableMeta m = readMeta(to);
        ensureInternalName(to, m, baseName(QFileInfo(dst).fileName()));
    } catch (...) {
        closeDb(to);
        closeDb(from);
        QFile::remove(tmp);
        throw;
    }
    closeDb(to);
    closeDb(from);
    // A journal left beside the old destination is removed so that it cannot be taken for the new
    // file's journal. Between removing the old file and the rename, no file exists at dst.
    QFile::remove(dst + QStringLiteral("-journal"));
    if (QFileInfo(dst).exists() && !QFile::remove(dst)) {
        QFile::remove(tmp);
        throwEngine(Err::FileDeleteFail, QStringLiteral("Cannot replace %1").arg(dst), errno);
    }
    if (!QFile::rename(tmp, dst)) {
        QFile::remove(tmp);
        throwEngine(Err::WriteErr, QStringLiteral("Cannot write %1").arg(dst), errno);
    }
}

} // namespace detail

namespace {

// The destination of a copy, made anew with the source's fields (a field of no known kind as
// text) and, for a table source, its primary index. Returns the destination's file.
QString createCopyDestination(Table* srcTable, Table& destination, const QList<FieldDef>& srcDefs, bool destWasActive)
{
    // The destination is closed because CreateTable replaces its file. The caller reopens nothing.
    if (destWasActive) destination.Close();
    QList<FieldDef> defs;
    for (FieldDef f : srcDefs) {
        // Each field keeps its stored kind letter. A field whose kind has no letter becomes
        // 255-wide text.
        f.Kind = f.kind();
        if (f.Kind == 0) { f.Kind = 'A'; f.DataType = FieldType::String; f.Size = 255; }
        defs << f;
    }
    QList<IndexDef> idx;
    // Only the primary index is carried over; the source's other indexes are not made on the
    // destination.
    if (srcTable) {
        srcTable->UpdateIndexDefs();
        for (const IndexDef& i : srcTable->IndexDefs)
            if (i.Options & ixPrimary) idx << i;
    }
    destination.FieldDefs = defs;
    destination.IndexDefs = idx;
    destination.CreateTable();
    return destination.fileName();
}

// What a move does with one source row.
enum class RowOutcome { Moved, KeyViolation, Skipped };

// The move into one destination file: which source column fills each destination column, the
// destination's primary key, and the statements that insert, find, update and delete its rows.
struct MovePlan {
    // A reference to the caller's metadata, which must outlive the plan; Execute declares it
    // before the plan.
    const TableMeta& meta;
    BatchMode mode;
    bool abortOnKeyViol;
    std::vector<int> map;       // destination column -> source column (-1: none)
    std::vector<int> keyCols;   // the destination's primary key columns
    bool needKey;
    Stmt ins, find, upd, del;

    // needKey must be set before prepare, which decides from it whether the find, update and
    // delete statements are made.
    MovePlan(sqlite3* db, const TableMeta& m, const QList<FieldDef>& srcDefs, const QStringList& mappings, BatchMode md,
             bool abort, const QString& destName)
        : meta(m), mode(md), abortOnKeyViol(abort)
    {
        mapColumns(srcDefs, mappings);
        findPrimaryKey();
        needKey = mode == BatchMode::Update || mode == BatchMode::AppendUpdate || mode == BatchMode::Delete;
        if (needKey && keyCols.empty())
            throwEngine(Err::NotIndexed, QStringLiteral("Destination must be indexed.\nTable: %1").arg(destName));
        prepare(db);
    }

    // By name, a mapping "Dest=Source" naming another source field.
    void mapColumns(const QList<FieldDef>& srcDefs, const QStringList& mappings)
    {
        // Example: with mappings {"Nom=LastName"}, destination field Nom takes source field
        // LastName. When several mappings name the same field, the last one wins. Names match
        // without case. An entry without '=', or with '=' first, is ignored. A field with no
        // source gets -1 and is written as null.
        map.assign(size_t(meta.fields.size()), -1);
        for (int i = 0; i < meta.fields.size(); ++i) {
            QString srcName = meta.fields[i].Name;
            for (const QString& m : mappings) {
                const int eq = int(m.indexOf('='));
                if (eq > 0 && m.left(eq).trimmed().compare(srcName, Qt::CaseInsensitive) == 0) srcName = m.mid(eq + 1).trimmed();
            }
            for (int j = 0; j < srcDefs.size(); ++j)
                if (srcDefs[j].Name.compare(srcName, Qt::CaseInsensitive) == 0) { map[size_t(i)] = j; break; }
        }
    }

    void findPrimaryKey()
    {
        // Collects the columns of every primary index in the order of its field list. A listed
        // name with no matching field adds nothing.
        for (const IndexDef& ix : meta.indexes) {
            if (!(ix.Options & ixPrimary)) continue;
            for (const QString& f : ix.fieldList())
                for (int i = 0; i < meta.fields.size(); ++i)
                    if (meta.fields[i].Name.compare(f, Qt::CaseInsensitive) == 0) keyCols.push_back(i);
        }
    }

    // The insert always names every destination column. The update sets only mapped columns that
    // are not autoincrement, so unmapped columns keep their values. When no column qualifies, no
    // update is prepared.
    void prepare(sqlite3* db)
    {
        const QString tbl = quoteIdent(meta.internalName);
        QStringList insCols, insQs;
        for (int i = 0; i < meta.fields.size(); ++i) {
            insCols << quoteIdent(meta.fields[i].Name);
            insQs << QStringLiteral("?");
        }
        ins = Stmt(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tbl, insCols.join(','), insQs.join(',')));
        if (!needKey) return;
        QString keyWhere;
        for (size_t k = 0; k < keyCols.size(); ++k)
            keyWhere += (k ? QStringLiteral(" AND ") : QString()) + quoteIdent(meta.fields[keyCols[k]].Name) + QStringLiteral(" = ?");
        find = Stmt(db, QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(tbl, keyWhere));
        QStringList sets;
        for (int i = 0; i < meta.fields.size(); ++i)
            if (map[size_t(i)] >= 0 && meta.fields[i].kind() != '+') sets << quoteIdent(meta.fields[i].Name) + QStringLiteral(" = ?");
        if (!sets.isEmpty()) upd = Stmt(db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(tbl, sets.join(',')));
        del = Stmt(db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(tbl));
    }

    // The destination row with the source row's primary key, or -1.
    template <class Value>
    int64_t existingRow(const Value& srcVal)
    {
        // Without a key (append and copy modes) every row counts as new. With a key, only the
        // first matching row id is taken. The statement is reset again after the step so it holds
        // no read open.
        if (!needKey) return -1;
        int64_t existing = -1;
        find.reset();
        for (size_t k = 0; k < keyCols.size(); ++k) bindValue(find, int(k) + 1, srcVal(keyCols[k]), meta.fields[keyCols[k]].kind());
        if (find.step()) existing = sqlite3_column_int64(find.get(), 0);
        find.reset();
        return existing;
    }

    template <class Value>
    RowOutcome updateRow(int64_t existing, const Value& srcVal)
    {
        // With no update statement, a matched row counts as moved without any write. The
        // parameters are bound in the order prepare listed them, with the row id last.
        if (!upd) return RowOutcome::Moved;
        upd.reset();
        int k = 1;
        for (int i = 0; i < meta.fields.size(); ++i)
            if (map[size_t(i)] >= 0 && meta.fields[i].kind() != '+') bindValue(upd, k++, srcVal(i), meta.fields[i].kind());
        upd.bindInt(k, existing);
        try {
            upd.exec();
        } catch (const EngineError& e) {
            if (e.ErrorCode() != Err::KeyViol || abortOnKeyViol) throw;
            return RowOutcome::KeyViolation;
        }
        return RowOutcome::Moved;
    }

    // The row appended with its autoincrement value (or with one the engine assigns).
    template <class Value>
    void insertRow(const Value& srcVal, bool keepAuto)
    {
        // When keepAuto is false, the autoincrement column is bound to null so that the engine
        // assigns its value.
        ins.reset();
        for (int c = 0; c < meta.fields.size(); ++c) {
            QVariant v = srcVal(c);
            if (meta.fields[c].kind() == '+' && !keepAuto) v = QVariant();
            bindValue(ins, c + 1, v, meta.fields[c].kind());
        }
        ins.exec();
    }

    template <class Value>
    RowOutcome appendRow(const Value& srcVal)
    {
        // The first insert keeps the source's autoincrement value. On a key violation, and only
        // for a destination with an autoincrement field outside Copy mode, the row is inserted
        // again with an engine-assigned value. A violation on that second try, or any other, is
        // counted or raised as AbortOnKeyViol says.
        try {
            try {
                insertRow(srcVal, true);
            } catch (const EngineError& e) {
                // an autoincrement value already used: let the engine assign one
                if (e.ErrorCode() == Err::KeyViol && meta.autoIncField >= 0 && mode != BatchMode::Copy) insertRow(srcVal, false);
                else throw;
            }
            return RowOutcome::Moved;
        } catch (const EngineError& e) {
            if (e.ErrorCode() != Err::KeyViol || abortOnKeyViol) throw;
            return RowOutcome::KeyViolation;
        }
    }

    // One source row, as the mode says: deleted, updated, appended, or left.
    template <class Value>
    RowOutcome moveRow(const Value& srcVal)
    {
        // In Delete mode, a row without a match is skipped. In Update mode, unmatched rows are
        // skipped. In AppendUpdate mode, matches are updated and the rest appended. Other modes
        // always append, since existingRow returns -1 for them.
        const int64_t existing = existingRow(srcVal);
        if (mode == BatchMode::Delete) {
            if (existing < 0) return RowOutcome::Skipped;
            del.reset();
            del.bindInt(1, existing);
            del.exec();
            return RowOutcome::Moved;
        }
        if (existing >= 0) return updateRow(existing, srcVal);
        if (mode == BatchMode::Update) return RowOutcome::Skipped;
        return appendRow(srcVal);
    }
};

} // namespace

void BatchMove::Execute()
{
    // The counters start from zero on each run and count rows as they go.
    moved_ = 0;
    keyViol_ = 0;
    if (!Source || !Destination) throw DatabaseError(QStringLiteral("Batch move: source and destination are required"));
    // The source is opened here only when it was closed, and CloseSource closes it again at every
    // exit only in that case.
    const bool openedSource = !Source->Active();
    if (openedSource) Source->Open();
    struct CloseSource {
        DataSet* s;
        bool on;
        ~CloseSource() { if (on) { try { s->Close(); } catch (...) {} } }
    } closer{Source, openedSource};
    Source->CheckBrowseMode();

    DataSetPrivate& sd = *Source->d;
    const QList<FieldDef> srcDefs = sd.storedDefs;
    const bool destWasActive = Destination->Active();

    QString destPath = Destination->fileName();
    if (destPath.isEmpty()) resolveFolder(Destination->DatabaseName());
    // In Copy mode the destination is first made anew from the source's fields, and its new file
    // is the one moved into.
    if (Mode == BatchMode::Copy) destPath = createCopyDestination(dynamic_cast<Table*>(Source), *Destination, srcDefs, destWasActive);

    const QString path = findTableFile(QFileInfo(destPath).absolutePath(), QFileInfo(destPath).fileName());
    if (path.isEmpty()) throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(Destination->TableName()));
    // The destination must be writable and is held shared for the whole move; Rel releases the
    // lock at every exit.
    Locks::checkCanWrite(path);
    Locks::acquire(path, LockShared);
    struct Rel { QString p; ~Rel() { try { Locks::release(p, LockShared); } catch (...) {} } } rel{path};

    sqlite3* db = openTableFile(path, false);
    // CloseDb holds a reference, so it closes whatever connection db points to when it goes.
    struct CloseDb { sqlite3*& db; ~CloseDb() { closeDb(db); } } cdb{db};
    const TableMeta meta = readMeta(db);
    MovePlan plan(db, meta, srcDefs, Mappings, Mode, AbortOnKeyViol, Destination->TableName());

    // One immediate transaction covers every row, so the move is written by a single commit.
    SqlTransaction txn(db, SqlTransaction::Immediate);
    // the source's rows in view order, listed and read as the move goes
    if (!sd.atStart) sd.listFromStart();
    for (int r = 0; (RecordCount <= 0 || r < RecordCount) && sd.extendTo(size_t(r) + 1); ++r) {
        sd.ensureValues(size_t(r));
        const Row& row = sd.rows[size_t(r)];
        // a source value, converted for the destination column (empty when it does not convert)
        auto srcVal = [&](int destCol) -> QVariant {
            const int sc = plan.map[size_t(destCol)];
            if (sc < 0) return {};
            QVariant v = sd.cellValue(row, sc);
            if (sd.blobColumn.size() > size_t(sc) && sd.blobColumn[size_t(sc)] && !v.isValid()) {
                const QByteArray b = Source->doLoadBlob(sc, row.rowId);
                v = b.isNull() ? QVariant() : QVariant(b);
            }
            const FieldDef& fd = meta.fields[destCol];
            try {
                return convertForKind(v, fd.kind(), fd.Size, fd.Name);
            } catch (const DatabaseError&) {
                return {};
            }
        };
        switch (plan.moveRow(srcVal)) {
        case RowOutcome::Moved: ++moved_; break;
        case RowOutcome::KeyViolation: ++keyViol_; break;
        case RowOutcome::Skipped: break;
        }
    }
    // A destination that was open and is still open is refreshed. In Copy mode it was closed
    // above, so it is not refreshed.
    txn.commit();
    if (destWasActive && Destination->Active()) Destination->Refresh();
}

} // namespace dbe
