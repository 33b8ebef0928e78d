// Checks of table files that come from outside, and the hardening of read-only connections.
#include "Internal.h"

#include <dbe/Untrusted.h>

#include <QFileInfo>

namespace dbe {

using namespace detail;

namespace detail {

void hardenReadOnlyConnection(sqlite3* db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    char* err = nullptr;
    sqlite3_exec(db, "PRAGMA cell_size_check=ON", nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
}

} // namespace detail

namespace {

// Always throws a corrupt-file error carrying SQLITE_CORRUPT; being noreturn, it can end a path
// that would otherwise need a return value.
[[noreturn]] void refuse(const QString& path, const QString& why)
{
    throwEngine(Err::FileCorrupt, QStringLiteral("Corrupt file - other than header.\n%1\nFile: %2").arg(why, path), SQLITE_CORRUPT);
}

// Closes the connection on every way out, including the throws from refuse.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { closeDb(db); }
};

} // namespace

// The checks run in order: integrity, only tables and indexes in the schema, readable metadata,
// then every declared field present as a column. The first failure refuses the file.
QList<FieldDef> CheckUntrustedTable(const QString& path)
{
    // existence, size 0 and an unreadable file give their own errors
    Connection c;
    c.db = openTableFile(path, true);
    try {
        {
            // quick_check(1) stops at the first problem. It answers the single row "ok" when
            // nothing is found, and otherwise gives that problem's text as the reason.
            Stmt s(c.db, QStringLiteral("PRAGMA quick_check(1)"));
            const QString answer = s.step() ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)))
                                            : QString();
            if (answer != QLatin1String("ok"))
                refuse(path, answer.isEmpty() ? QStringLiteral("Integrity check failed.") : answer);
        }
        {
            // Views and triggers are refused; only the first one found is named.
            Stmt s(c.db, QStringLiteral("SELECT type, name FROM sqlite_schema WHERE type NOT IN ('table', 'index')"));
            if (s.step())
                refuse(path, QStringLiteral("Unexpected %1 \"%2\".")
                                 .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))),
                                      QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)))));
        }
        TableMeta meta;
        try {
            meta = readMeta(c.db);
        } catch (const EngineError&) {
            refuse(path, QStringLiteral("No field definitions."));
        }
        if (meta.internalName.isEmpty() || meta.fields.isEmpty())
            refuse(path, QStringLiteral("No field definitions."));
        QStringList columns;
        {
            // An unknown table name gives no rows here, which is what the check for a missing
            // table relies on.
            Stmt s(c.db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
            s.bindText(1, meta.internalName);
            while (s.step())
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
        }
        if (columns.isEmpty())
            refuse(path, QStringLiteral("Table \"%1\" missing.").arg(meta.internalName));
        for (const FieldDef& f : meta.fields) {
            bool found = false;
            for (const QString& col : columns)
                if (col.compare(f.Name, Qt::CaseInsensitive) == 0)
                    found = true;
            if (!found)
                refuse(path, QStringLiteral("Field \"%1\" missing.").arg(f.Name));
        }
        return meta.fields;
    } catch (const EngineError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(path, QString::fromUtf8(e.what()));
    }
}

int TableFormatOf(const QString& path)
{
    Connection c;
    c.db = openTableFile(path, true);
    QString mark;
    try {
        Stmt s(c.db, QStringLiteral("SELECT value FROM _dbe_info WHERE key = 'format'"));
        if (!s.step())
            return TableFormat;
        mark = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))).trimmed();
    } catch (const EngineError&) {
        refuse(path, QStringLiteral("No table information."));
    }
    // Text that is not a number, or a negative one, gives -1: " 3 " trims to 3, while "x" gives
    // -1.
    bool ok = false;
    const int format = mark.toInt(&ok);
    return ok && format >= 0 ? format : -1;
}

void OpenUntrusted(Table& table)
{
    // The file is checked before it is opened, and ReadOnly is set before Open so that it takes
    // effect for that open.
    table.Close();
    const QString path = table.fileName();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(table.TableName()), 0);
    CheckUntrustedTable(path);
    table.ReadOnly = true;
    table.Open();
}

} // namespace dbe
