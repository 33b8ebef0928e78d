/*
 * Test helpers that read and rewrite table files with plain SQLite, without going through the
 * engine. rewriteInFieldOrder builds a new database beside the file and attaches the file as src.
 * It reads the data table's name from _dbe_info and its field order from _dbe_fields, then
 * recreates every other schema object and the data table with columns in that order. Rows, the
 * sequence counter and indexes are copied inside one transaction before the new file takes the old
 * one's place. storedColumnOrder reads back the column order a file actually stores.
 */
#include "OldLayout.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

namespace orvotest {

namespace {

// Reads column i of the current row as UTF-8; a NULL column gives an empty string.
QString text(sqlite3_stmt* st, int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); }
// Quotes an SQL identifier and doubles any inner quote, so a"b becomes "a""b".
QString quoted(QString s) { return '"' + s.replace('"', QStringLiteral("\"\"")) + '"'; }

// Owns one connection and closes it on scope exit, so every early return releases it;
// sqlite3_close on a null handle does nothing.
struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close(db); }
    // On failure, puts SQLite's message (or ? when there is none) followed by the failing
    // statement into *error, when error is given.
    bool exec(const QString& sql, QString* error)
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK) return true;
        if (error) *error = QString::fromUtf8(err ? err : "?") + QStringLiteral(" in ") + sql;
        sqlite3_free(err);
        return false;
    }
};

} // namespace

bool rewriteInFieldOrder(const QString& tableFile, QString* error)
{
    // The new database goes beside the table file; a leftover from an earlier run is removed so
    // the main database starts empty.
    const QString tmp = tableFile + QStringLiteral(".old-layout");
    QFile::remove(tmp);
    Db d;
    if (sqlite3_open(QFile::encodeName(tmp).constData(), &d.db) != SQLITE_OK) return false;
    {
        sqlite3_stmt* st = nullptr;
        // The table file's path is bound as a parameter, so it needs no quoting.
        sqlite3_prepare_v2(d.db, "ATTACH DATABASE ? AS src", -1, &st, nullptr);
        const QByteArray path = tableFile.toUtf8();
        sqlite3_bind_text(st, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return false;
    }
    QString inner;
    QStringList fields;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT value FROM src._dbe_info WHERE key = 'table'", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) inner = text(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(d.db, "SELECT name FROM src._dbe_fields ORDER BY pos", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) fields << text(st, 0);
    sqlite3_finalize(st);
    // the definition of each column as the file has it
    QStringList defs, names;
    // Set when a field is part of the primary key. The copy then relies on that column for the row
    // ids instead of copying rowid, and it carries over sqlite_sequence.
    bool rowidAlias = false;
    for (const QString& f : fields) {
        sqlite3_prepare_v2(d.db, ("SELECT type, pk FROM pragma_table_info(" + quoted(inner) + ", 'src') WHERE name = ?").toUtf8().constData(), -1,
                           &st, nullptr);
        const QByteArray n = f.toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        QString def = quoted(f);
        if (sqlite3_step(st) == SQLITE_ROW) {
            def += ' ' + text(st, 0);
            if (sqlite3_column_int(st, 1)) {
                def += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
                rowidAlias = true;
            }
        }
        sqlite3_finalize(st);
        defs << def;
        names << quoted(f);
    }
    // Checked after the loop: a file with no table entry in _dbe_info, or with no fields, is
    // refused with a reason.
    if (inner.isEmpty() || fields.isEmpty()) {
        if (error) *error = QStringLiteral("not a table file of the engine");
        return false;
    }
    QStringList others, indexes;
    // Every other schema object that has SQL of its own. Names starting with sqlite_ and the data
    // table itself are skipped, and each entry is kept as name, newline, SQL.
    sqlite3_prepare_v2(d.db, "SELECT type, name, sql FROM src.sqlite_master WHERE sql IS NOT NULL", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (text(st, 1).startsWith("sqlite_") || text(st, 1) == inner) continue;
        (text(st, 0) == "index" ? indexes : others) << text(st, 1) + '\n' + text(st, 2);
    }
    sqlite3_finalize(st);
    if (!d.exec("BEGIN", error)) return false;
    for (const QString& o : others) {
        // section('\n', 1) takes everything after the first newline, so SQL that spans several
        // lines stays whole; each object is created and then filled from its src counterpart.
        const QString name = o.section('\n', 0, 0), sql = o.section('\n', 1);
        if (!d.exec(sql, error) || !d.exec("INSERT INTO main." + quoted(name) + " SELECT * FROM src." + quoted(name), error)) return false;
    }
    // Without a row-id column, rowid is copied explicitly so that every row keeps its id; with
    // one, that column carries the id.
    const QString cols = rowidAlias ? names.join(',') : "rowid," + names.join(',');
    if (!d.exec("CREATE TABLE main." + quoted(inner) + " (" + defs.join(',') + ")", error) ||
        !d.exec("INSERT INTO main." + quoted(inner) + " (" + cols + ") SELECT " + cols + " FROM src." + quoted(inner), error))
        return false;
    // Creating an AUTOINCREMENT table makes main.sqlite_sequence; emptying it and copying the
    // file's rows keeps the counter where it was.
    if (rowidAlias && (!d.exec("DELETE FROM main.sqlite_sequence", error) ||
                       !d.exec("INSERT INTO main.sqlite_sequence SELECT * FROM src.sqlite_sequence", error)))
        return false;
    // Indexes are created after the rows are in, from the SQL the file had.
    for (const QString& i : indexes)
        if (!d.exec(i.section('\n', 1), error)) return false;
    // src is detached before the connection closes and the files are swapped.
    if (!d.exec("COMMIT", error) || !d.exec("DETACH DATABASE src", error)) return false;
    sqlite3_close(d.db);
    // Cleared so that the Db destructor does not close the handle a second time.
    d.db = nullptr;
    QFile::remove(tableFile);
    // The original is removed first because QFile::rename does not overwrite an existing file.
    return QFile::rename(tmp, tableFile);
}

QString storedColumnOrder(const QString& tableFile)
{
    Db d;
    // Opened read-only; a file that cannot be opened gives an empty string.
    if (sqlite3_open_v2(QFile::encodeName(tableFile).constData(), &d.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {};
    sqlite3_stmt* st = nullptr;
    QString inner;
    sqlite3_prepare_v2(d.db, "SELECT value FROM _dbe_info WHERE key = 'table'", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) inner = text(st, 0);
    sqlite3_finalize(st);
    QStringList out;
    sqlite3_prepare_v2(d.db, ("PRAGMA table_info(" + quoted(inner) + ")").toUtf8().constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out << text(st, 1);
    sqlite3_finalize(st);
    return out.join(',');
}

} // namespace orvotest
