/*
 * Opens a table file read-only with plain SQLite and looks up one table's root page in
 * sqlite_schema.
 */
#include "RawTable.h"

#include <QFile>

#include <sqlite3.h>

namespace orvotest {

int tableRootPage(const QString& tableFile, const QString& table)
{
    sqlite3* db = nullptr;
    // The handle is closed even when the open fails, because SQLite may return one in that case.
    if (sqlite3_open_v2(QFile::encodeName(tableFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    int root = 0;
    sqlite3_stmt* st = nullptr;
    const QByteArray name = table.toUtf8();
    // LIKE matches the name without regard to ASCII case; the first matching row wins.
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE type='table' AND name LIKE ?", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            root = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return root;
}

} // namespace orvotest
