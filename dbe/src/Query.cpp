// SQL on the tables of a database.
//
// A query runs on an in-memory SQLite connection (kept for the next statement after one that
// only read: QueryConnections.h). Before a statement runs, every
// name in it that is a table of the database folder (with or without extension, any
// case) is ATTACHed under the table's name; each file holds its rows in a table of that
// same name, so "SELECT ... FROM Examen INNER JOIN Path ON ..." resolves across files,
// and "Path.Nom" reads as table Path, column Nom. A quoted file name ("Patient.db") is
// rewritten to the table name. The statements that change the structure of a table
// (ALTER TABLE ... ADD, CREATE INDEX, DROP INDEX, DROP TABLE) are carried out by the
// engine itself so that the field kinds and index definitions stored in the file follow.
#include "Internal.h"
#include "QueryConnections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace dbe {

using namespace detail;

struct Query::Impl {
    std::vector<std::unique_ptr<Param>> params;
};

namespace {

struct Token {
    enum Kind { Other, Ident, Quoted, String, Param } kind = Other;
    int start = 0, len = 0;
    QString text;   // identifier text without quotes
};

std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) { ++i; continue; }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') { while (i < n && s[i] != '\n') ++i; continue; }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const int e = int(s.indexOf(QStringLiteral("*/"), i + 2));
            i = e < 0 ? n : e + 2;
            continue;
        }
        if (c == '\'') {
            int j = i + 1;
            while (j < n) {
                if (s[j] == '\'') { if (j + 1 < n && s[j + 1] == '\'') { j += 2; continue; } break; }
                ++j;
            }
            out.push_back({Token::String, i, std::min(j + 1, n) - i, {}});
            i = std::min(j + 1, n);
            continue;
        }
        if (c == '"' || c == '[' || c == '`') {
            const QChar close = c == '[' ? QChar(']') : c;
            int j = i + 1;
            QString text;
            while (j < n) {
                if (s[j] == close) { if (close != ']' && j + 1 < n && s[j + 1] == close) { text += close; j += 2; continue; } break; }
                text += s[j++];
            }
            out.push_back({Token::Quoted, i, std::min(j + 1, n) - i, text});
            i = std::min(j + 1, n);
            continue;
        }
        if (c == ':' && i + 1 < n && (s[i + 1].isLetter() || s[i + 1] == '_')) {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == '_')) ++j;
            out.push_back({Token::Param, i, j - i, s.mid(i + 1, j - i - 1)});
            i = j;
            continue;
        }
        if (c.isLetter() || c == '_') {
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == '_' || s[j] == '$')) ++j;
            out.push_back({Token::Ident, i, j - i, s.mid(i, j - i)});
            i = j;
            continue;
        }
        out.push_back({Token::Other, i, 1, QString(c)});
        ++i;
    }
    return out;
}

struct FolderTables {
    QHash<QString, QString> byName;   // upper file name and upper base name -> file name
    explicit FolderTables(const QString& folder)
    {
        for (const QString& f : listTableFiles(folder)) {
            byName.insert(f.toUpper(), f);
            const QString b = baseName(f).toUpper();
            if (!byName.contains(b)) byName.insert(b, f);
        }
    }
    QString find(const QString& name) const { return byName.value(name.trimmed().toUpper()); }
};

QString unquote(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && ((s.startsWith('"') && s.endsWith('"')) || (s.startsWith('[') && s.endsWith(']')) || (s.startsWith('`') && s.endsWith('`'))))
        return s.mid(1, s.size() - 2);
    return s;
}

const QString kIdent = QStringLiteral(R"(("[^"]+"|\[[^\]]+\]|`[^`]+`|[A-Za-z_][A-Za-z0-9_$]*(?:\.[Dd][Bb])?))");

FieldDef typeFromSql(const QString& name, const QString& typeText)
{
    QString t = typeText.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRe.match(t);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    FieldDef d;
    d.Name = name;
    auto set = [&](char k, int s = 0) { d.Kind = k; d.DataType = typeOfKind(k); d.Size = s; };
    if (t.startsWith("CHAR") || t.startsWith("VARCHAR") || t.startsWith("ALPHA")) set('A', size > 0 ? size : 255);
    else if (t.startsWith("SMALLINT") || t.startsWith("SHORT")) set('S');
    else if (t.startsWith("INT") || t.startsWith("LONG")) set('I');
    else if (t.startsWith("AUTOINC")) set('+');
    else if (t.startsWith("FLOAT") || t.startsWith("NUMERIC") || t.startsWith("DOUBLE") || t.startsWith("REAL") || t.startsWith("DECIMAL") || t.startsWith("NUMBER")) set('N');
    else if (t.startsWith("MONEY")) set('$');
    else if (t.startsWith("TIMESTAMP") || t.startsWith("DATETIME")) set('@');
    else if (t.startsWith("DATE")) set('D');
    else if (t.startsWith("TIME")) set('T');
    else if (t.startsWith("BOOL") || t.startsWith("LOGICAL")) set('L');
    else if (t.startsWith("BLOB") || t.startsWith("BINARY") || t.startsWith("GRAPHIC")) set('B');
    else if (t.startsWith("MEMO") || t.startsWith("TEXT")) set('M', size);
    else throwEngine(Err::InvalidFldType, QStringLiteral("Invalid field type: %1").arg(typeText));
    return d;
}

// Runs one structural statement itself; false when the text is not one of them.
bool runStructural(const QString& sql, const QString& folder, const FolderTables& tables)
{
    const QString s = sql.trimmed();
    auto fileFor = [&](const QString& raw) {
        const QString name = unquote(raw);
        const QString f = tables.find(name);
        if (f.isEmpty()) throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(name));
        return folder + '/' + f;
    };
    static const QRegularExpression alterRe(QStringLiteral(R"(^ALTER\s+TABLE\s+%1\s+(ADD\b.*)$)").arg(kIdent),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression createIdxRe(QStringLiteral(R"(^CREATE\s+(UNIQUE\s+)?INDEX\s+%1\s+ON\s+%1\s*\((.*)\)$)").arg(kIdent),
                                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression dropIdxRe(QStringLiteral(R"(^DROP\s+INDEX\s+("[^"]+"|\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_$]*)\s*\.\s*("[^"]+"|\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_$]*)$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dropTableRe(QStringLiteral(R"(^DROP\s+TABLE\s+(IF\s+EXISTS\s+)?%1$)").arg(kIdent), QRegularExpression::CaseInsensitiveOption);

    if (auto m = alterRe.match(s); m.hasMatch()) {
        const QString path = fileFor(m.captured(1));
        QList<FieldDef> defs;
        // "ADD c type, ADD c type" or "ADD COLUMN c type"
        const QStringList parts = m.captured(2).split(QRegularExpression(QStringLiteral(R"(,\s*(?=ADD\b))"), QRegularExpression::CaseInsensitiveOption));
        static const QRegularExpression addRe(QStringLiteral(R"(^ADD\s+(?:COLUMN\s+)?("[^"]+"|\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_$]*)\s+(.+)$)"),
                                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        for (const QString& p : parts) {
            const auto a = addRe.match(p.trimmed());
            if (!a.hasMatch()) throwEngine(Err::QuerySyntax, QStringLiteral("Invalid ALTER TABLE clause: %1").arg(p.trimmed()));
            defs << typeFromSql(unquote(a.captured(1)), a.captured(2));
        }
        Table t(QString(), path);
        t.AddFields(defs);
        return true;
    }
    if (auto m = createIdxRe.match(s); m.hasMatch()) {
        const QString path = fileFor(m.captured(3));
        QStringList fields;
        for (const QString& f : m.captured(4).split(',', Qt::SkipEmptyParts)) {
            QString n = f.trimmed();
            n.remove(QRegularExpression(QStringLiteral(R"(\s+(ASC|DESC)$)"), QRegularExpression::CaseInsensitiveOption));
            fields << unquote(n);
        }
        Table t(QString(), path);
        t.AddIndex(unquote(m.captured(2)), fields.join(';'), m.captured(1).isEmpty() ? IndexOptions(0) : IndexOptions(ixUnique));
        return true;
    }
    if (auto m = dropIdxRe.match(s); m.hasMatch()) {
        const QString path = fileFor(m.captured(1));
        Table t(QString(), path);
        QString idx = unquote(m.captured(2));
        if (idx.compare(QStringLiteral("PRIMARY"), Qt::CaseInsensitive) == 0) idx.clear();
        t.DeleteIndex(idx);
        return true;
    }
    if (auto m = dropTableRe.match(s); m.hasMatch()) {
        const QString name = unquote(m.captured(2));
        if (tables.find(name).isEmpty()) {
            if (!m.captured(1).isEmpty()) return true;
            throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(name));
        }
        Table t(QString(), folder + '/' + tables.find(name));
        t.DeleteTable();
        return true;
    }
    return false;
}

struct Attached {
    QString schema;
    QString path;
};

} // namespace

Query::Query() = default;
Query::Query(const QString& databaseName) : databaseName_(databaseName) {}

Query::~Query()
{
    try { Close(); } catch (...) {}
    delete impl_;
}

void Query::setDatabaseName(const QString& name)
{
    if (Active()) throw DatabaseError(Name + QStringLiteral(": Cannot perform this operation on an open dataset"));
    databaseName_ = name;
}

void Query::syncParams()
{
    if (!impl_) impl_ = new Impl;
    QStringList names;
    for (const Token& t : tokenize(SQL.join('\n')))
        if (t.kind == Token::Param && !names.contains(t.text, Qt::CaseInsensitive)) names << t.text;
    std::vector<std::unique_ptr<Param>> next;
    for (const QString& n : names) {
        std::unique_ptr<Param> p;
        for (auto& old : impl_->params)
            if (old && old->Name().compare(n, Qt::CaseInsensitive) == 0) p = std::move(old);
        if (!p) p = std::make_unique<Param>(n);
        next.push_back(std::move(p));
    }
    impl_->params.swap(next);
}

Param* Query::ParamByName(const QString& name)
{
    syncParams();
    for (auto& p : impl_->params)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
    throw DatabaseError((Name.isEmpty() ? QString() : Name + QStringLiteral(": ")) + QStringLiteral("Parameter '%1' not found").arg(name));
}

QList<Param*> Query::Params()
{
    syncParams();
    QList<Param*> out;
    for (auto& p : impl_->params) out << p.get();
    return out;
}

int Query::ParamCount() { return int(Params().size()); }

// Prepares the statement on a connection with its tables attached (QueryConnections.h) and
// runs `body` with it.
// The one table file a statement names, for the user's message of its failure; empty when it
// names none or several.
static QString statementTable(const QString& folder, const QStringList& sqlLines)
{
    const FolderTables tables(folder);
    QString found;
    for (const Token& t : tokenize(sqlLines.join('\n'))) {
        if (t.kind != Token::Ident && t.kind != Token::Quoted) continue;
        const QString file = tables.find(t.text);
        if (file.isEmpty()) continue;
        const QString path = folder + '/' + file;
        if (!found.isEmpty() && found != path) return {};
        found = path;
    }
    return found;
}

static void runStatement(Query& q, const QString& databaseName, const QStringList& sqlLines, bool* structural,
                         const std::function<void(sqlite3*, sqlite3_stmt*)>& body);

static void withStatement(Query& q, const QString& databaseName, const QStringList& sqlLines,
                          bool* structural, const std::function<void(sqlite3*, sqlite3_stmt*)>& body)
{
    try {
        runStatement(q, databaseName, sqlLines, structural, body);
    } catch (EngineError& e) {
        if (e.Table.isEmpty()) {
            try {
                e.Table = statementTable(resolveFolder(databaseName), sqlLines);
            } catch (...) {
            }
        }
        throw;
    }
}

namespace {

bool isKeyword(const std::vector<Token>& toks, size_t i, const char* word)
{
    return i < toks.size() && toks[i].kind == Token::Ident && toks[i].text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// A change of the statement's text: a quoted file name becomes its table name; after the table
// of an INSERT without column list, the column list when its file stores the fields in another
// order (insertInto: that file's path).
struct TextEdit {
    int start, len;
    QString text;
    QString insertInto;
};

// What a statement names: its tokens, the table files to attach, the edits of its text.
struct NamedTables {
    std::vector<Token> toks;
    QList<Attached> attach;
    QList<TextEdit> edits;
};

// Finds the tables named, rewrites quoted file names, and notes where an INSERT without a
// column list names its table (the field order is given there when the file stores its fields
// in another order).
NamedTables findNamedTables(const QString& sql, const QString& folder, const FolderTables& tables)
{
    NamedTables n;
    n.toks = tokenize(sql);
    const std::vector<Token>& toks = n.toks;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind != Token::Ident && t.kind != Token::Quoted) continue;
        const QString file = tables.find(t.text);
        if (file.isEmpty()) continue;
        const QString base = baseName(file);
        bool known = false;
        for (const Attached& a : n.attach) known = known || a.schema.compare(base, Qt::CaseInsensitive) == 0;
        if (!known) n.attach << Attached{base, folder + '/' + file};
        size_t end = i;   // last token of the name
        if (t.kind == Token::Quoted && t.text.contains('.')) {
            n.edits << TextEdit{t.start, t.len, quoteIdent(base), {}};
        } else if (t.kind == Token::Ident && i + 2 < toks.size() && toks[i + 1].kind == Token::Other && toks[i + 1].text == "." &&
                   toks[i + 2].kind == Token::Ident && toks[i + 2].text.compare(QStringLiteral("db"), Qt::CaseInsensitive) == 0 &&
                   toks[i + 1].start == t.start + t.len && !tables.find(t.text + QStringLiteral(".db")).isEmpty()) {
            n.edits << TextEdit{t.start, toks[i + 2].start + toks[i + 2].len - t.start, quoteIdent(base), {}};
            end = i + 2;
        }
        const bool afterInto = i >= 1 && isKeyword(toks, i - 1, "INTO") && (isKeyword(toks, 0, "INSERT") || isKeyword(toks, 0, "REPLACE"));
        if (afterInto && (isKeyword(toks, end + 1, "VALUES") || isKeyword(toks, end + 1, "SELECT") || isKeyword(toks, end + 1, "WITH")))
            n.edits << TextEdit{toks[end].start + toks[end].len, 0, {}, folder + '/' + file};
    }
    return n;
}

// A statement on the tables of a transaction runs on the transaction's connection, where every
// one of them is attached already; one that mixes them with other tables cannot.
TxnConn transactionOf(const QList<Attached>& attach)
{
    TxnConn txn;
    int inTxn = 0;
    for (const Attached& a : attach) {
        const TxnConn t = transactionFor(a.path);
        if (!t.db) continue;
        if (txn.db && txn.db != t.db)
            throwEngine(Err::InvalidParam, QStringLiteral("The tables of one statement belong to different transactions."));
        txn = t;
        ++inTxn;
    }
    if (inTxn > 0 && inTxn < attach.size()) {
        QStringList outside;
        for (const Attached& a : attach)
            if (!transactionFor(a.path).db) outside << a.schema;
        throwEngine(Err::InvalidParam, QStringLiteral("Table is not in the transaction: %1").arg(outside.join(QStringLiteral(", "))));
    }
    checkTransactionAlive(txn.db);
    return txn;
}

// The tables' open locks for the statement (given back when the statement ends), and the files
// to attach; none on a transaction's connection.
std::vector<AttachedFile> lockForStatement(const QList<Attached>& attach, const TxnConn& txn, QStringList& locked)
{
    std::vector<AttachedFile> files;
    for (const Attached& a : attach) {
        if (txn.db) break;
        Locks::acquire(a.path, LockShared);
        locked << a.path;
        if (QFileInfo(a.path).size() == 0)
            throwEngine(Err::HeaderCorrupt, QStringLiteral("Corrupt table/index header.\nFile: %1").arg(a.path), SQLITE_NOTADB);
        files.push_back(AttachedFile{a.schema, a.path});
    }
    return files;
}

// Tables whose file stores the fields in another order than the field list: schema -> quoted
// field names, for those tables. What a statement on a kept connection read of a file that has
// not changed since is taken again; what is read here is kept with the connection.
QHash<QString, QStringList> fieldOrders(sqlite3* conn, const QList<Attached>& attach, const TxnConn& txn,
                                        std::optional<QueryConnection>& lease)
{
    QHash<QString, QStringList> fieldOrder;
    for (qsizetype i = 0; i < attach.size(); ++i) {
        const Attached& a = attach[i];
        const QString schema = txn.db ? transactionFor(a.path).schema : a.schema;
        const QueryConnection::FileMeta* known = lease ? lease->meta(size_t(i)) : nullptr;
        QueryConnection::FileMeta read;
        if (!known) {
            read.meta = readMeta(conn, schema);
            // the rows live in a table named as the file (a file copied or renamed gets it here)
            if (!txn.db && read.meta.internalName != a.schema) ensureInternalName(conn, read.meta, a.schema, a.schema);
            read.storedColumns = storedColumnNames(conn, schema, read.meta.internalName);
        }
        const TableMeta& meta = known ? known->meta : read.meta;
        const QStringList& stored = known ? known->storedColumns : read.storedColumns;
        QStringList fields, quoted;
        for (const FieldDef& f : meta.fields) {
            fields << f.Name.toUpper();
            quoted << quoteIdent(f.Name);
        }
        QStringList storedUpper;
        for (const QString& n : stored) storedUpper << n.toUpper();
        if (storedUpper != fields) fieldOrder.insert(a.schema, quoted);
        if (lease && !known) lease->setMeta(size_t(i), std::move(read));
    }
    return fieldOrder;
}

// The statement's text with its edits made.
QString editedText(const QString& sql, const QList<TextEdit>& edits, const QHash<QString, QStringList>& fieldOrder)
{
    QString out;
    int last = 0;
    for (const TextEdit& e : edits) {
        QString text = e.text;
        if (!e.insertInto.isEmpty()) {
            const QString schema = baseName(QFileInfo(e.insertInto).fileName());
            for (auto it = fieldOrder.cbegin(); it != fieldOrder.cend(); ++it)
                if (it.key().compare(schema, Qt::CaseInsensitive) == 0) text = QStringLiteral(" (") + it.value().join(',') + ')';
        }
        out += sql.mid(last, e.start - last) + text;
        last = e.start + e.len;
    }
    out += sql.mid(last);
    return out;
}

// A prepared statement, finalized when it goes.
struct Prepared {
    sqlite3_stmt* s = nullptr;
    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { sqlite3_finalize(s); }
    // Prepares text in place of what was prepared; a failure raises `code` with `what` and
    // SQLite's message.
    void prepare(sqlite3* conn, const QByteArray& text, uint16_t code, const QString& what, const char** tail = nullptr)
    {
        sqlite3_finalize(s);
        s = nullptr;
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(conn, text.constData(), int(text.size()), &raw, tail);
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(conn));
            if (raw) sqlite3_finalize(raw);
            throwEngine(code, what.arg(msg), rc);
        }
        s = raw;
    }
};

// Views in field order, for "SELECT *" on tables stored in another order; they live for one
// statement only (on a transaction's connection too), dropped after it is finalized.
struct StatementViews {
    sqlite3* db;
    QStringList names;
    ~StatementViews()
    {
        for (const QString& n : names)
            sqlite3_exec(db, ("DROP VIEW IF EXISTS temp." + quoteIdent(n)).toUtf8().constData(), nullptr, nullptr, nullptr);
    }
};

// Prepares the statement; a "SELECT *" that reads tables stored in another order is prepared
// again over views of them in field order.
void prepareStatement(Prepared& st, StatementViews& views, sqlite3* conn, const QString& text, const NamedTables& named,
                      const QHash<QString, QStringList>& fieldOrder, const TxnConn& txn, const QString& folder,
                      const FolderTables& tables)
{
    const QByteArray u = text.toUtf8();
    const char* tail = nullptr;
    st.prepare(conn, u, Err::QuerySyntax, QStringLiteral("Invalid SQL statement: %1"), &tail);
    if (!st.s) throwEngine(Err::QuerySyntax, QStringLiteral("Empty SQL statement."));
    if (tail && QString::fromUtf8(tail).trimmed().remove(';').size() > 0)
        throwEngine(Err::QuerySyntax, QStringLiteral("Only one SQL statement can be run at a time."));
    const bool star = std::any_of(named.toks.begin(), named.toks.end(), [](const Token& t) { return t.kind == Token::Other && t.text == "*"; });
    if (!star || fieldOrder.isEmpty() || !sqlite3_stmt_readonly(st.s)) return;
    for (auto it = fieldOrder.cbegin(); it != fieldOrder.cend(); ++it) {
        const QString schema = txn.db ? transactionFor(folder + '/' + tables.find(it.key())).schema : it.key();
        const TableMeta meta = readMeta(conn, schema);
        execSql(conn, QStringLiteral("CREATE TEMP VIEW %1 AS SELECT %2 FROM %3.%4")
                          .arg(quoteIdent(it.key()), it.value().join(','), quoteIdent(schema), quoteIdent(meta.internalName)));
        views.names << it.key();
    }
    st.prepare(conn, u, Err::QuerySyntax, QStringLiteral("Invalid SQL statement: %1"));
}

// A filter on the result: the statement becomes a subquery, the filter's values are bound.
void applyFilter(Query& q, Prepared& st, sqlite3* conn, const QString& text)
{
    if (!q.Filtered() || q.Filter().trimmed().isEmpty() || !sqlite3_stmt_readonly(st.s) || sqlite3_column_count(st.s) <= 0)
        return;
    QList<FieldDef> cols;
    for (int i = 0; i < sqlite3_column_count(st.s); ++i) {
        FieldDef f;
        f.Name = QString::fromUtf8(sqlite3_column_name(st.s, i));
        const char* decl = sqlite3_column_decltype(st.s, i);
        int size = 0;
        f.Kind = decl ? kindFromDeclType(QString::fromUtf8(decl), &size) : 'A';
        if (!f.Kind) f.Kind = 'A';
        f.DataType = typeOfKind(f.Kind);
        cols << f;
    }
    const CompiledFilter cf = compileFilter(q.Filter(), cols);
    const QVariantList& filterBinds = cf.binds;
    const QByteArray wrapped = (QStringLiteral("SELECT * FROM (") + text + QStringLiteral(") WHERE ") + cf.sql).toUtf8();
    st.prepare(conn, wrapped, Err::InvalidFilter, QStringLiteral("Invalid filter: %1"));
    sqlite3_stmt* raw = st.s;
    int k = 0;
    for (int i = 1; i <= sqlite3_bind_parameter_count(raw) && k < filterBinds.size(); ++i) {
        if (sqlite3_bind_parameter_name(raw, i)) continue;
        const QVariant& v = filterBinds[k++];
        if (!v.isValid() || v.isNull()) sqlite3_bind_null(raw, i);
        else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(raw, i, v.toDouble());
        else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) sqlite3_bind_int64(raw, i, v.toLongLong());
        else {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(raw, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
}

// The query's parameters, bound by name.
void bindParams(Query& q, sqlite3_stmt* raw)
{
    for (Param* p : q.Params()) {
        const int idx = sqlite3_bind_parameter_index(raw, (':' + p->Name()).toUtf8().constData());
        if (idx <= 0) continue;
        QVariant v = p->Value;
        switch (v.typeId()) {
        case QMetaType::QDate: v = v.toDate().toString(Qt::ISODate); break;
        case QMetaType::QTime: v = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")); break;
        case QMetaType::QDateTime: v = v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); break;
        case QMetaType::Bool: v = v.toBool() ? 1 : 0; break;
        default: break;
        }
        if (!v.isValid() || v.isNull()) sqlite3_bind_null(raw, idx);
        else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob64(raw, idx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(raw, idx, v.toDouble());
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt)
            sqlite3_bind_int64(raw, idx, v.toLongLong());
        else {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(raw, idx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
}

} // namespace

static void runStatement(Query& q, const QString& databaseName, const QStringList& sqlLines, bool* structural,
                         const std::function<void(sqlite3*, sqlite3_stmt*)>& body)
{
    const QString folder = resolveFolder(databaseName);
    const FolderTables tables(folder);
    QString sql = sqlLines.join('\n').trimmed();
    while (sql.endsWith(';')) sql.chop(1);
    if (sql.trimmed().isEmpty()) throwEngine(Err::QuerySyntax, QStringLiteral("Empty SQL statement."));
    if (runStructural(sql, folder, tables)) {
        if (structural) *structural = true;
        return;
    }
    const NamedTables named = findNamedTables(sql, folder, tables);
    const TxnConn txn = transactionOf(named.attach);

    // The tables' open locks for the statement, then a connection with them attached: one
    // kept from an earlier statement on the same unchanged files, else a new one.
    QStringList locked;
    struct Unlock {
        QStringList& locked;
        ~Unlock()
        {
            for (const QString& p : locked) { try { Locks::release(p, LockShared); } catch (...) {} }
        }
    } unlock{locked};
    const std::vector<AttachedFile> files = lockForStatement(named.attach, txn, locked);
    std::optional<QueryConnection> lease;
    if (!txn.db) lease.emplace(files);
    sqlite3* const conn = txn.db ? txn.db : lease->db();

    const QHash<QString, QStringList> fieldOrder = fieldOrders(conn, named.attach, txn, lease);
    const QString text = editedText(sql, named.edits, fieldOrder);
    StatementViews views{conn, {}};
    Prepared st;
    prepareStatement(st, views, conn, text, named, fieldOrder, txn, folder, tables);
    if (!sqlite3_stmt_readonly(st.s))
        for (const Attached& a : named.attach) Locks::checkCanWrite(a.path);
    applyFilter(q, st, conn, text);
    bindParams(q, st.s);
    body(conn, st.s);
    // a statement that only read leaves the connection as it was: it is kept for the next one
    if (lease && sqlite3_stmt_readonly(st.s) && (isKeyword(named.toks, 0, "SELECT") || isKeyword(named.toks, 0, "WITH"))) lease->keep();
}

static void runToRows(Query& q, DataSetPrivate& d, const QString& databaseName, int* affected)
{
    // a query's result is read whole
    d.resetStore(0, 0);
    d.keys.reset(0, 0);
    d.complete = true;
    d.knownCount = -1;
    ++d.generation;
    d.storedDefs.clear();
    bool structural = false;
    withStatement(q, databaseName, q.SQL, &structural, [&](sqlite3* db, sqlite3_stmt* st) {
        const int n = sqlite3_column_count(st);
        std::vector<char> kinds(size_t(n), 0);
        std::vector<int> sizes(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            FieldDef def;
            def.Name = QString::fromUtf8(sqlite3_column_name(st, i));
            const char* decl = sqlite3_column_decltype(st, i);
            int size = 0;
            const char k = decl ? kindFromDeclType(QString::fromUtf8(decl), &size) : 0;
            kinds[size_t(i)] = k;
            sizes[size_t(i)] = size;
            d.storedDefs << def;
        }
        int64_t rowNo = 0;
        std::vector<int> maxLen(size_t(n), 0);
        d.resetStore(size_t(n), 0);
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throwSqlite(db, sqlite3_extended_errcode(db), QString());
            Row row;
            row.rowId = rowNo++;
            row.slot = d.cells.newSlot();
            for (int i = 0; i < n; ++i) {
                sqlite3_value* const v = sqlite3_column_value(st, i);
                char k = kinds[size_t(i)];
                if (!k) {
                    switch (sqlite3_value_type(v)) {
                    case SQLITE_INTEGER: k = 'I'; break;
                    case SQLITE_FLOAT: k = 'N'; break;
                    case SQLITE_BLOB: k = 'B'; break;
                    case SQLITE_TEXT: k = 'A'; break;
                    default: k = 0; break;
                    }
                    if (k) {
                        // the first value that is not null decides the kind of an expression column
                        bool allNull = true;
                        for (const Row& prev : d.rows) allNull = allNull && !d.cells.isValid(d.cellIndex(prev, i));
                        if (allNull) kinds[size_t(i)] = k;
                        else k = kinds[size_t(i)] ? kinds[size_t(i)] : k;
                    }
                }
                // the value as readColumn reads it, kept without a QVariant for the usual kinds
                d.cells.appendSqlite(v, k);
                if (k == 'A') {
                    const size_t cell = d.cells.indexOf(row.slot, i);
                    int& longest = maxLen[size_t(i)];
                    if (d.cells.tag(cell) == CellStore::Text) {
                        // a text has no more UTF-16 units than UTF-8 bytes: counted only when it may be longer
                        qsizetype bytes = 0;
                        const char* p = d.cells.textAt(cell, bytes);
                        if (bytes > longest) longest = std::max(longest, int(QString::fromUtf8(p, bytes).size()));
                    } else if (d.cells.isValid(cell)) {
                        longest = std::max(longest, int(d.cells.value(cell).toString().size()));
                    }
                }
            }
            d.rows.push_back(row);
        }
        for (int i = 0; i < n; ++i) {
            char k = kinds[size_t(i)] ? kinds[size_t(i)] : 'A';
            FieldDef& def = d.storedDefs[i];
            def.Kind = k;
            def.DataType = typeOfKind(k);
            def.Size = k == 'A' ? (sizes[size_t(i)] > 0 ? sizes[size_t(i)] : std::max(maxLen[size_t(i)], 1)) : sizes[size_t(i)];
            if (k == 'A' && kinds[size_t(i)] == 0) def.Size = std::max(def.Size, 1);
        }
        if (affected) *affected = sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes(db);
    });
}

void Query::doOpen()
{
    if (!impl_) impl_ = new Impl;
    runToRows(*this, *d, databaseName_, nullptr);
}

void Query::doClose() {}

void Query::doReload()
{
    runToRows(*this, *d, databaseName_, nullptr);
}

void Query::doPost(bool) { throwEngine(Err::TableReadOnly, QStringLiteral("Table is read only.")); }
void Query::doDelete() { throwEngine(Err::TableReadOnly, QStringLiteral("Table is read only.")); }
QByteArray Query::doLoadBlob(int, int64_t) { return {}; }

void Query::ExecSQL()
{
    if (Active()) Close();
    if (!impl_) impl_ = new Impl;
    rowsAffected_ = 0;
    bool structural = false;
    withStatement(*this, databaseName_, SQL, &structural, [&](sqlite3* db, sqlite3_stmt* st) {
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc == SQLITE_ROW) continue;
            throwSqlite(db, sqlite3_extended_errcode(db), QString());
        }
        rowsAffected_ = sqlite3_changes(db);
    });
}

QVariant Query::scalar()
{
    Close();
    Open();
    QVariant v = (FieldCount() > 0 && !IsEmpty()) ? Fields(0)->Value() : QVariant();
    Close();
    return v;
}

} // namespace dbe
