// Storage order of table files: large fields last, and the rebuild of files stored otherwise.
#include "Internal.h"

#include <dbe/Backup.h>
#include <dbe/StorageOrder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace dbe {

using namespace detail;

namespace {

struct Column {
    QString name, type;
    bool notNull = false, primaryKey = false;
    QString defaultValue;   // SQL text, empty for none
};

// The columns of a table as the file stores them (from its CREATE statement).
QList<Column> storedColumns(sqlite3* db, const QString& schema, const QString& table)
{
    QList<Column> out;
    Stmt st(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(quoteIdent(schema), quoteIdent(table)));
    while (st.step()) {
        auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i))); };
        Column c;
        c.name = text(1);
        c.type = text(2);
        c.notNull = sqlite3_column_int(st.get(), 3) != 0;
        if (sqlite3_column_type(st.get(), 4) != SQLITE_NULL) c.defaultValue = text(4);
        c.primaryKey = sqlite3_column_int(st.get(), 5) != 0;
        out << c;
    }
    return out;
}

// The kind of each stored column (0 when the field list does not name it).
std::vector<char> kindsOf(const QList<Column>& columns, const TableMeta& meta)
{
    std::vector<char> kinds;
    for (const Column& c : columns) {
        char k = 0;
        for (const FieldDef& f : meta.fields)
            if (f.Name.compare(c.name, Qt::CaseInsensitive) == 0) k = f.kind();
        kinds.push_back(k);
    }
    return kinds;
}

// Large columns after all others? Columns the field list does not name are left out of the
// question.
bool largeLast(const std::vector<char>& kinds)
{
    bool large = false;
    for (const char k : kinds) {
        if (!k) continue;
        if (isLargeKind(k)) large = true;
        else if (large) return false;
    }
    return true;
}

// Removes a rebuild's leftover beside a table file.
void removeLeftover(const QString& tmp)
{
    QFile::remove(tmp);
    QFile::remove(tmp + QStringLiteral("-journal"));
}

} // namespace

namespace detail {
QStringList storedColumnNames(sqlite3* db, const QString& schema, const QString& table)
{
    QStringList out;
    for (const Column& c : storedColumns(db, schema, table)) out << c.name;
    return out;
}
} // namespace detail

bool StorageOrderCurrent(const QString& tableFile)
{
    sqlite3* db = nullptr;
    try {
        db = openTableFile(tableFile, true);
        const TableMeta meta = readMeta(db);
        const bool current = largeLast(kindsOf(storedColumns(db, QStringLiteral("main"), meta.internalName), meta));
        closeDb(db);
        return current;
    } catch (const EngineError&) {
        closeDb(db);
        return true;
    }
}

QStringList TablesToReorder(const QString& folder)
{
    QStringList out;
    for (const QString& name : listTableFiles(folder))
        if (!StorageOrderCurrent(folder + '/' + name)) out << name;
    return out;
}

bool RebuildStorageOrder(const QString& tableFile)
{
    const QString path = QFileInfo(tableFile).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(path), ENOENT);
    if (transactionFor(path).db)
        throwEngine(Err::FileLocked, QStringLiteral("Table is locked.\nTable: %1").arg(path));
    // nobody may have the table open while its file is replaced
    Locks::acquire(path, LockExclusive);
    struct Release {
        QString path;
        ~Release() { try { Locks::release(path, LockExclusive); } catch (...) {} }
    } release{path};

    const QString tmp = path + QStringLiteral(".reorder");
    removeLeftover(tmp);
    sqlite3* db = nullptr;
    struct Cleanup {
        sqlite3*& db;
        QString tmp;
        bool keep = false;
        ~Cleanup()
        {
            closeDb(db);
            if (!keep) removeLeftover(tmp);
        }
    } cleanup{db, tmp};

    // The old file, attached to a connection on the new one. Its first read rolls back a
    // journal left by a program that died during a commit.
    {
        sqlite3* probe = openTableFile(path, false);
        try {
            const TableMeta meta = readMeta(probe);
            const bool current = largeLast(kindsOf(storedColumns(probe, QStringLiteral("main"), meta.internalName), meta));
            closeDb(probe);
            if (current) return false;
        } catch (...) {
            closeDb(probe);
            throw;
        }
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(tmp).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        throwEngine(Err::DirNoAccess, QStringLiteral("Cannot create %1").arg(tmp), rc);
    configureConnection(db);
    {
        Stmt attach(db, QStringLiteral("ATTACH DATABASE ? AS src"));
        attach.bindText(1, path);
        attach.exec();
    }
    const QString src = QStringLiteral("src");
    const TableMeta meta = readMeta(db, src);
    const QList<Column> columns = storedColumns(db, src, meta.internalName);
    const std::vector<char> kinds = kindsOf(columns, meta);
    {
        // the same page size; no journal: the new file counts only once it is renamed
        Stmt pageSize(db, QStringLiteral("PRAGMA src.page_size"));
        if (pageSize.step()) execSql(db, QStringLiteral("PRAGMA main.page_size = %1").arg(sqlite3_column_int(pageSize.get(), 0)));
    }
    execSql(db, QStringLiteral("PRAGMA main.journal_mode = OFF"));
    execSql(db, QStringLiteral("PRAGMA main.synchronous = OFF"));

    // the data table: the columns that are not large in their stored order, then the large ones
    QList<int> order;
    for (int i = 0; i < columns.size(); ++i)
        if (!isLargeKind(kinds[size_t(i)])) order << i;
    for (int i = 0; i < columns.size(); ++i)
        if (isLargeKind(kinds[size_t(i)])) order << i;
    QStringList defs, names;
    bool rowidAlias = false;
    for (const int i : order) {
        const Column& c = columns[i];
        QString def = quoteIdent(c.name) + (c.type.isEmpty() ? QString() : ' ' + c.type);
        if (c.primaryKey) {
            const bool autoInc = kinds[size_t(i)] == '+';
            def += autoInc ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
            rowidAlias = rowidAlias || c.type.compare(QStringLiteral("INTEGER"), Qt::CaseInsensitive) == 0;
        }
        if (c.notNull) def += QStringLiteral(" NOT NULL");
        if (!c.defaultValue.isEmpty()) def += QStringLiteral(" DEFAULT ") + c.defaultValue;
        defs << def;
        names << quoteIdent(c.name);
    }

    execSql(db, QStringLiteral("BEGIN"));
    // the engine's tables as they are, then the rows, the counter and the indexes
    QStringList indexSql;
    {
        Stmt objects(db, QStringLiteral("SELECT type, name, sql FROM src.sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"));
        QList<QPair<QString, QString>> tables;
        while (objects.step()) {
            auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), i))); };
            const QString type = text(0), name = text(1), sql = text(2);
            if (name.startsWith(QStringLiteral("sqlite_"))) continue;
            if (type == QLatin1String("index")) indexSql << sql;
            else if (type == QLatin1String("table") && name != meta.internalName) tables << qMakePair(name, sql);
        }
        for (const auto& [name, sql] : tables) {
            execSql(db, sql);
            execSql(db, QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1").arg(quoteIdent(name)));
        }
    }
    execSql(db, QStringLiteral("CREATE TABLE main.%1 (%2)").arg(quoteIdent(meta.internalName), defs.join(',')));
    const QString target = rowidAlias ? names.join(',') : QStringLiteral("rowid,") + names.join(',');
    execSql(db, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM src.%1 ORDER BY rowid").arg(quoteIdent(meta.internalName), target));
    {
        Stmt hasSequence(db, QStringLiteral("SELECT 1 FROM src.sqlite_master WHERE name = 'sqlite_sequence'"));
        if (hasSequence.step()) {
            execSql(db, QStringLiteral("DELETE FROM main.sqlite_sequence"));
            execSql(db, QStringLiteral("INSERT INTO main.sqlite_sequence SELECT * FROM src.sqlite_sequence"));
        }
    }
    for (const QString& sql : indexSql) execSql(db, sql);
    execSql(db, QStringLiteral("COMMIT"));
    execSql(db, QStringLiteral("DETACH DATABASE src"));
    closeDb(db);

    // the new file on disk before it takes the old one's place, and the rename on disk
    if (!SyncPath(tmp))
        throwEngine(Err::WriteErr, QStringLiteral("Cannot write %1").arg(tmp), errno);
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        throwEngine(Err::WriteErr, QStringLiteral("Cannot replace %1").arg(path), errno);
    cleanup.keep = true;
    SyncPath(QFileInfo(path).absolutePath());
    return true;
}

} // namespace dbe
