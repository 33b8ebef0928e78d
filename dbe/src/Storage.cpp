// Table files: statements, values, metadata, folders.
#include "Internal.h"
#include "KnownStructure.h"

#include <dbe/Untrusted.h>

#include <orvo/common/NameOrder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbe::detail {

// ---------------------------------------------------------------- statements

Stmt::Stmt(sqlite3* db, const QString& sql) : db_(db)
{
    const QByteArray u = sql.toUtf8();
    // Prepared as persistent, which tells SQLite the statement will be stepped and reset many
    // times. On failure any partial handle is finalized and st_ is left null before the throw. The
    // destructor of an object whose constructor throws never runs, so only this path can release
    // that handle.
    const int rc = sqlite3_prepare_v3(db, u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
    if (rc != SQLITE_OK) {
        if (st_) sqlite3_finalize(st_);
        st_ = nullptr;
        throwSqlite(db, rc, QString());
    }
}

Stmt::~Stmt()
{
    if (st_) sqlite3_finalize(st_);
}

// The current statement is finalized before the other's is taken. The other is left with a null
// handle, so its destructor finalizes nothing. The self-check keeps a self-move from finalizing
// the very statement it would keep.
Stmt& Stmt::operator=(Stmt&& o) noexcept
{
    if (this != &o) {
        if (st_) sqlite3_finalize(st_);
        st_ = o.st_;
        db_ = o.db_;
        o.st_ = nullptr;
    }
    return *this;
}

// Resetting alone keeps the last bound values. Clearing the bindings as well means a reused
// statement starts with every parameter NULL, so a parameter left unbound on the next use cannot
// carry the previous row's value.
void Stmt::reset()
{
    if (st_) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
}

void Stmt::bindText(int i, const QString& s)
{
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is destroyed when this method returns.
    sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

void Stmt::bindInt(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }

// Binds by the variant's own type. Invalid and null variants become SQL NULL, bool becomes 0 or 1,
// every integer type goes through toLongLong, and dates and times become the same text forms that
// readValue parses and sortText compares. Any other type is bound as its toString() text.
void Stmt::bind(int i, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st_, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: sqlite3_bind_int64(st_, i, v.toBool() ? 1 : 0); break;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        sqlite3_bind_int64(st_, i, v.toLongLong()); break;
    case QMetaType::Double: case QMetaType::Float: sqlite3_bind_double(st_, i, v.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob64(st_, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDate: bindText(i, v.toDate().toString(Qt::ISODate)); break;
    case QMetaType::QTime: bindText(i, v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))); break;
    case QMetaType::QDateTime: bindText(i, v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))); break;
    default: bindText(i, v.toString()); break;
    }
}

// Returns true for each row and false once the statement is done. Any other code throws. The
// extended code is read before the reset so that the thrown error belongs to the failed step, with
// the basic code used when no extended one is set. The reset leaves the statement ready to be
// stepped again after the error is caught.
bool Stmt::step()
{
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const int ext = sqlite3_extended_errcode(db_);
    sqlite3_reset(st_);
    throwSqlite(db_, ext ? ext : rc, QString());
}

void Stmt::exec()
{
    // Runs the statement to its end and throws away any rows. Errors surface as throws from
    // step().
    while (step()) {}
}

void execSql(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    // sqlite3_exec runs every statement in the text in turn. Its own message is freed unread, and
    // the thrown error is built from the connection's extended code instead.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
    if (rc != SQLITE_OK) throwSqlite(db, sqlite3_extended_errcode(db), QString());
}

QString quoteIdent(const QString& name)
{
    // Embedded double quotes are doubled, so a"b becomes "a""b" and cannot end the identifier
    // early.
    QString s = name;
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}

// ---------------------------------------------------------------- values

static QString colText(sqlite3_value* v)
{
    // The text is fetched before its byte count, the order SQLite needs for the count to be the
    // UTF-8 length. Passing the count keeps the whole value, including any embedded NUL
    // characters.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

QVariant readColumn(sqlite3_stmt* st, int col, char kind)
{
    return readValue(sqlite3_column_value(st, col), kind);
}

QVariant readValue(sqlite3_value* val, char kind)
{
    // The field kind chooses the conversion, not the stored class alone. A stored NULL gives an
    // invalid QVariant for every kind.
    const int t = sqlite3_value_type(val);
    if (t == SQLITE_NULL) return {};
    switch (kind) {
    case 'S': case 'I': case '+':
        // Stored floats are truncated toward zero, so 3.9 gives 3.
        if (t == SQLITE_INTEGER) return QVariant(qlonglong(sqlite3_value_int64(val)));
        if (t == SQLITE_FLOAT) return QVariant(qlonglong(sqlite3_value_double(val)));
        {
            bool ok = false;
            // Text is trimmed and must be a whole integer: " 42 " gives 42, while "4.5" or "abc"
            // fail toLongLong and give a null value instead of an error.
            const qlonglong v = colText(val).trimmed().toLongLong(&ok);
            return ok ? QVariant(v) : QVariant();
        }
    case 'N': case 'F': case '$':
        // Text is parsed after trimming, and unparsable text gives null. Integers and other
        // classes go through sqlite3_value_double, so a stored 7 reads as 7.0.
        if (t == SQLITE_TEXT) {
            bool ok = false;
            const double v = colText(val).trimmed().toDouble(&ok);
            return ok ? QVariant(v) : QVariant();
        }
        return QVariant(sqlite3_value_double(val));
    case 'L':
        // Text is true only for 1, TRUE, T or Y in any case, so "yes" or "x" read as false.
        // Non-text values are tested as integers, so a stored 0.5 truncates to 0 and reads as
        // false.
        if (t == SQLITE_TEXT) {
            const QString s = colText(val).trimmed().toUpper();
            return QVariant(s == "1" || s == "TRUE" || s == "T" || s == "Y");
        }
        return QVariant(sqlite3_value_int64(val) != 0);
    case 'D': {
        // Only the first ten characters are parsed, so a date stored with a time after it still
        // gives its date. Anything unparsable gives null.
        const QDate d = QDate::fromString(colText(val).left(10), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case 'T': {
        // The stored form (HH:mm:ss.zzz) is ISO 8601, which reads without the general parser.
        const QString s = colText(val);
        // The ISO parser with milliseconds is tried first. The explicit format is only a fallback
        // for text that parser refuses.
        QTime tm = QTime::fromString(s, Qt::ISODateWithMs);
        if (!tm.isValid()) tm = QTime::fromString(s, QStringLiteral("HH:mm:ss.zzz"));
        return tm.isValid() ? QVariant(tm) : QVariant();
    }
    case '@': {
        // The stored form (yyyy-MM-ddTHH:mm:ss.zzz) read as its date and time parts: the general
        // date-time parser costs tens of microseconds a value.
        const QString s = colText(val);
        QDateTime dt;
        // Position 10 is the separator right after yyyy-MM-dd, and 19 characters is the shortest
        // stored form with seconds. mid(11) hands the time part, milliseconds included, to the
        // cheap ISO time parser.
        if (s.size() >= 19 && s.at(10) == QLatin1Char('T')) {
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            const QTime t = QTime::fromString(s.mid(11), Qt::ISODateWithMs);
            if (d.isValid() && t.isValid())
                dt = QDateTime(d, t);
        }
        // Values not in the stored shape fall back to the slower general parsers, first with the
        // stored format and then with Qt's ISO form. Only when both fail is null returned.
        if (!dt.isValid()) dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case 'B': {
        // A stored text or number is returned as its bytes too, because SQLite converts it when
        // asked for a blob.
        const void* p = sqlite3_value_blob(val);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_value_bytes(val)));
    }
    // Always text, whatever the stored class: a stored integer 42 reads back as "42".
    case 'A': case 'M':
        return QVariant(colText(val));
    default:
        // An unknown kind follows the stored class: integers as qlonglong, floats as double, blobs
        // as byte arrays, and anything else as text.
        switch (t) {
        case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_value_int64(val)));
        case SQLITE_FLOAT: return QVariant(sqlite3_value_double(val));
        case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(val);
            return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_value_bytes(val)));
        }
        default: return QVariant(colText(val));
        }
    }
}

void bindValue(Stmt& st, int i, const QVariant& v, char kind)
{
    // Null and invalid values bind NULL for every kind.
    if (!v.isValid() || v.isNull()) {
        st.bind(i, QVariant());
        return;
    }
    switch (kind) {
    case 'M':
        // A memo given as bytes is decoded as UTF-8 and bound as text. It is never bound as a
        // blob, so memo columns stay text.
        if (v.typeId() == QMetaType::QByteArray) { st.bindText(i, QString::fromUtf8(v.toByteArray())); return; }
        st.bindText(i, v.toString());
        return;
    case 'A': st.bindText(i, v.toString()); return;
    // Goes through QVariant::toBool, so a string "false", "0" or an empty string binds 0, and
    // other strings bind 1.
    case 'L': st.bindInt(i, v.toBool() ? 1 : 0); return;
    // Every other kind binds by the variant's own type through Stmt::bind.
    default: st.bind(i, v); return;
    }
}

static bool parseInt(const QString& s, qlonglong& out)
{
    bool ok = false;
    // Whitespace around the digits is allowed: " 12 " gives 12.
    out = s.trimmed().toLongLong(&ok);
    return ok;
}

QVariant convertForKind(const QVariant& v, char kind, int size, const QString& fieldName)
{
    // Brings a value given for a field into the QVariant type its kind stores. Null, invalid and
    // blank input give null, and input that cannot be read throws a DatabaseError naming the
    // field.
    if (!v.isValid() || v.isNull()) return {};
    const int tid = v.typeId();
    auto bad = [&](const QString& what) -> DatabaseError {
        return DatabaseError(QStringLiteral("'%1' is not a valid %2 value for field '%3'").arg(v.toString(), what, fieldName));
    };
    switch (kind) {
    case 'A': {
        QString s = v.toString();
        // A size of 0 or less means no limit. With size 3, "abcdef" becomes "abc". An empty text
        // becomes null, so blank alpha fields are stored as NULL.
        if (size > 0 && s.size() > size) s.truncate(size);
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case 'M': {
        QString s = tid == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case 'S': case 'I': case '+': {
        qlonglong n = 0;
        if (tid == QMetaType::QString) {
            const QString s = v.toString();
            if (s.trimmed().isEmpty()) return {};
            // A text that is not a whole integer is tried as a decimal and truncated: "12.7" gives
            // 12, while "abc" throws.
            if (!parseInt(s, n)) {
                bool ok = false;
                const double dv = s.trimmed().toDouble(&ok);
                if (!ok) throw bad(QStringLiteral("integer"));
                n = qlonglong(dv);
            }
        } else if (tid == QMetaType::Double || tid == QMetaType::Float) {
            n = qlonglong(v.toDouble());
        } else if (tid == QMetaType::Bool) {
            n = v.toBool() ? 1 : 0;
        } else {
            bool ok = false;
            n = v.toLongLong(&ok);
            if (!ok) throw bad(QStringLiteral("integer"));
        }
        // Smallints must fit 16 bits, so 40000 throws with the allowed range in its message.
        // Integer and autoincrement kinds must fit 32 bits.
        if (kind == 'S' && (n < -32768 || n > 32767))
            throw DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is -32768 to 32767").arg(n).arg(fieldName));
        if (kind != 'S' && (n < INT32_MIN || n > INT32_MAX))
            throw DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'").arg(n).arg(fieldName));
        return QVariant(n);
    }
    case 'N': case 'F': case '$': {
        bool ok = false;
        double dv = 0;
        if (tid == QMetaType::QString) {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return {};
            dv = s.toDouble(&ok);
            // A decimal comma is retried as a point: "3,5" fails the first parse and gives 3.5 on
            // the second.
            if (!ok) { s.replace(',', '.'); dv = s.toDouble(&ok); }
        } else {
            dv = v.toDouble(&ok);
        }
        if (!ok) throw bad(QStringLiteral("floating point"));
        return QVariant(dv);
    }
    case 'L': {
        if (tid == QMetaType::QString) {
            // Text accepts TRUE, T, 1, Y or YES and FALSE, F, 0, N or NO in any case. Any other
            // text throws instead of quietly becoming false.
            const QString s = v.toString().trimmed().toUpper();
            if (s.isEmpty()) return {};
            if (s == "TRUE" || s == "T" || s == "1" || s == "Y" || s == "YES") return QVariant(true);
            if (s == "FALSE" || s == "F" || s == "0" || s == "N" || s == "NO") return QVariant(false);
            throw bad(QStringLiteral("boolean"));
        }
        return QVariant(v.toBool());
    }
    case 'D': {
        if (tid == QMetaType::QDate) return v.toDate().isValid() ? v : QVariant();
        // A date and time keeps only its date, and an invalid one gives null.
        if (tid == QMetaType::QDateTime) return v.toDateTime().isValid() ? QVariant(v.toDateTime().date()) : QVariant();
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        // The ISO form is tried on the first ten characters, then a day-first form with slashes.
        // Only text that neither reads throws.
        QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (!d.isValid()) d = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid()) throw bad(QStringLiteral("date"));
        return QVariant(d);
    }
    case 'T': {
        if (tid == QMetaType::QTime) return v.toTime().isValid() ? v : QVariant();
        if (tid == QMetaType::QDateTime) return v.toDateTime().isValid() ? QVariant(v.toDateTime().time()) : QVariant();
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        // Three forms are tried in turn: with milliseconds, H:mm:ss and H:mm. For example "9:30"
        // is read only by the last.
        QTime t = QTime::fromString(s, QStringLiteral("HH:mm:ss.zzz"));
        if (!t.isValid()) t = QTime::fromString(s, QStringLiteral("H:mm:ss"));
        if (!t.isValid()) t = QTime::fromString(s, QStringLiteral("H:mm"));
        if (!t.isValid()) throw bad(QStringLiteral("time"));
        return QVariant(t);
    }
    case '@': {
        if (tid == QMetaType::QDateTime) return v.toDateTime().isValid() ? v : QVariant();
        // A date alone becomes midnight of that day.
        if (tid == QMetaType::QDate) return QVariant(QDateTime(v.toDate(), QTime(0, 0)));
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid()) dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!dt.isValid()) throw bad(QStringLiteral("date and time"));
        return QVariant(dt);
    }
    case 'B':
        if (tid == QMetaType::QByteArray) return v;
        // Any value that is not already bytes is stored as the UTF-8 of its text.
        return QVariant(v.toString().toUtf8());
    default:
        return v;
    }
}

static int typeRank(const QVariant& v)
{
    // Ranks follow SQLite's order of storage classes: null 0, numbers and bools 1, text, dates and
    // times 2, byte arrays 3. Values of different ranks therefore sort the way the stored column
    // would.
    if (!v.isValid() || v.isNull()) return 0;
    switch (v.typeId()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return 1;
    case QMetaType::QByteArray: return 3;
    default: return 2;
    }
}

static QString sortText(const QVariant& v)
{
    // Dates and times are given the same text forms that Stmt::bind stores. Comparing them in
    // memory then agrees with comparing the stored texts.
    switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    default: return v.toString();
    }
}

// Texts in the order of names (the collations ORVO_NAME and ORVO_NAME_CI): on dates and times,
// written with digits, it is their plain order.
static int compareText(const QString& a, const QString& b, bool ci)
{
    return orvo::common::compareNames(a, b, ci);
}

int compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    // Returns -1, 0 or 1 in every case. A lower rank sorts first, and two nulls compare equal.
    const int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 0: return 0;
    case 1: {
        const bool ia = a.typeId() != QMetaType::Double && a.typeId() != QMetaType::Float;
        const bool ib = b.typeId() != QMetaType::Double && b.typeId() != QMetaType::Float;
        // Two integer-like values compare as 64-bit integers, which keeps precision a double would
        // lose above 2^53. A mix of integer and double compares as doubles, so 2 against 2.5 gives
        // -1.
        if (ia && ib) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: return compareText(sortText(a), sortText(b), caseInsensitive);
    default: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        // The common prefix is compared bytewise, and on a tie the shorter value sorts first, so
        // "ab" comes before "abc".
        const int c = memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
        if (c) return c < 0 ? -1 : 1;
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    }
}

// Declared column types: chosen so that SQLite gives the right affinity and a query's
// result column tells the field kind back.
QString declTypeForKind(char kind, int size)
{
    switch (kind) {
    // A size of 0 is declared as VARCHAR(255), the same default that kindFromDeclType gives back.
    case 'A': return QStringLiteral("VARCHAR(%1)").arg(size > 0 ? size : 255);
    case 'S': return QStringLiteral("SMALLINT");
    case 'I': return QStringLiteral("INTEGER");
    // The same declaration as 'I', so kindFromDeclType reads it back as 'I'. Declaring exactly
    // INTEGER is also what lets createTableFile's PRIMARY KEY make this column the row id.
    case '+': return QStringLiteral("INTEGER");
    case 'N': return QStringLiteral("DOUBLE");
    case 'F': return QStringLiteral("FLOAT");
    // Under SQLite's affinity rules the name containing REAL gives REAL affinity. The next three
    // contain TEXT and get TEXT affinity, and BOOLEAN_INT contains INT and gets INTEGER affinity.
    // Each prefix still maps back to its kind below.
    case '$': return QStringLiteral("MONEY_REAL");
    case 'D': return QStringLiteral("DATE_TEXT");
    case 'T': return QStringLiteral("TIME_TEXT");
    case '@': return QStringLiteral("TIMESTAMP_TEXT");
    case 'L': return QStringLiteral("BOOLEAN_INT");
    // A size of 0 gives MEMO_TEXT(0), which reads back as 'M' with size 0.
    case 'M': return QStringLiteral("MEMO_TEXT(%1)").arg(size);
    case 'B': return QStringLiteral("BLOB");
    default: return QStringLiteral("TEXT");
    }
}

char kindFromDeclType(const QString& declIn, int* size)
{
    // The declaration is trimmed and upper-cased, and the size is taken from the first
    // parenthesized number, so "char(10)" gives 'A' with size 10. An unknown declaration gives 0
    // with size 0.
    const QString decl = declIn.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)\\)"));
    const auto m = sizeRe.match(decl);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (size) *size = 0;
    if (decl.startsWith("VARCHAR") || decl.startsWith("CHAR") || decl.startsWith("ALPHA")) {
        if (size) *size = n > 0 ? n : 255;
        return 'A';
    }
    if (decl.startsWith("MEMO")) { if (size) *size = n; return 'M'; }
    if (decl == "SMALLINT") return 'S';
    if (decl.startsWith("INT") || decl == "LONG" || decl == "AUTOINC") return 'I';
    if (decl.startsWith("DOUBLE") || decl.startsWith("NUMERIC") || decl.startsWith("DECIMAL") || decl == "NUMBER") return 'N';
    if (decl.startsWith("FLOAT") || decl.startsWith("REAL")) return 'F';
    if (decl.startsWith("MONEY")) return '$';
    // DATE_ and plain DATE are tested before the time prefixes, and TIMESTAMP before TIME. Without
    // that order TIMESTAMP_TEXT would read as 'T' instead of '@'.
    if (decl.startsWith("DATE_") || decl == "DATE") return 'D';
    if (decl.startsWith("TIMESTAMP") || decl.startsWith("DATETIME")) return '@';
    if (decl.startsWith("TIME")) return 'T';
    if (decl.startsWith("BOOL") || decl == "LOGICAL") return 'L';
    if (decl.startsWith("BLOB") || decl.startsWith("BINARY") || decl.startsWith("GRAPHIC")) return 'B';
    if (decl.startsWith("TEXT") || decl.startsWith("CLOB")) { if (size) *size = 255; return 'A'; }
    return 0;
}

// ---------------------------------------------------------------- table files

// ORVO_UPPER(text): the text in Unicode upper case ("é" -> "É"), where SQLite's upper() only
// folds ASCII letters; NULL stays NULL, numbers and blobs are read as text.
static void orvoUpper(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The result is sized from the converted UTF-8 bytes, not from the input. SQLITE_TRANSIENT
    // copies them because upper dies on return.
    const QByteArray upper = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toUpper().toUtf8();
    sqlite3_result_text(ctx, upper.constData(), int(upper.size()), SQLITE_TRANSIENT);
}

void configureConnection(sqlite3* db)
{
    // Registered as deterministic and innocuous, which SQLite needs before the function may be
    // used in indexes, and in schema code when schema trust is off. Functions and collations exist
    // only on the connection that registers them, so each connection needs them before it prepares
    // statements that use them.
    sqlite3_create_function_v2(db, "ORVO_UPPER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               orvoUpper, nullptr, nullptr, nullptr);
    registerNameCollations(db);
    // Statements wait up to three seconds for another connection's lock before failing as busy.
    // Extended result codes let throwSqlite tell apart errors that share a basic code.
    sqlite3_busy_timeout(db, 3000);
    sqlite3_extended_result_codes(db, 1);
    // Double-quoted strings stay accepted as string literals when no column matches, in statements
    // and schema alike.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
    char* err = nullptr;
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
}

void closeDb(sqlite3*& db)
{
    // sqlite3_close_v2 defers the close while statements of the connection are still unfinalized.
    // The caller's pointer is nulled, so a second call does nothing.
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

sqlite3* openTableFile(const QString& path, bool readOnly)
{
    QFileInfo fi(path);
    // Checked first so a missing table gets its own error with its path, before any SQLite open
    // error.
    if (!fi.exists() || !fi.isFile())
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nFile or directory does not exist.\nTable: %1").arg(path), 0);
    // SQLite would open an empty file as a new, empty database. A zero-length file is therefore
    // reported here as a corrupt header instead.
    if (fi.size() == 0)
        throwEngine(Err::HeaderCorrupt, QStringLiteral("Corrupt table/index header.\nFile: %1").arg(path), SQLITE_NOTADB);
    return openFoundTableFile(path, readOnly);
}

sqlite3* openFoundTableFile(const QString& path, bool readOnly)
{
    sqlite3* db = nullptr;
    // NOMUTEX puts the connection in multi-thread mode: it must be used by only one thread at a
    // time.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message is taken before closeDb, since it belongs to the connection being closed.
        QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        closeDb(db);
        // A file that is there but cannot be read: the system's reason, not "does not exist".
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            throwEngine(Err::FileNoAccess,
                        QStringLiteral("Cannot open table file.\n%1.\nTable: %2").arg(QString::fromLocal8Bit(std::strerror(err)), path),
                        err);
        }
        ::close(fd);
        throwEngine(codeForSqlite(rc), msg + QStringLiteral("\nFile: ") + path, rc);
    }
    configureConnection(db);
    if (readOnly)
        hardenReadOnlyConnection(db);
    return db;
}

static QString metaName(const QString& schema, const char* table)
{
    // Only the schema is quoted. The metadata table names are passed in by this file as fixed
    // names.
    return quoteIdent(schema) + '.' + QLatin1String(table);
}

TableMeta readMeta(sqlite3* db, const QString& schema)
{
    TableMeta m;
    try {
        // the three small tables in one statement: the inner name, the fields, the indexes
        Stmt s(db, QStringLiteral("SELECT 0, value, NULL, NULL, NULL, 0 FROM %1 WHERE key='table' "
                                  "UNION ALL SELECT 1, name, kind, size, required, pos FROM %2 "
                                  "UNION ALL SELECT 2, name, fields, options, sqlname, pos FROM %3 ORDER BY 1, 6")
                       .arg(metaName(schema, "_dbe_info"), metaName(schema, "_dbe_fields"), metaName(schema, "_dbe_indexes")));
        // sqlite3_column_text gives a null pointer for NULL, which this turns into an empty
        // string.
        auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), i))); };
        while (s.step()) {
            switch (sqlite3_column_int(s.get(), 0)) {
            case 0:
                m.internalName = text(1);
                break;
            case 1: {
                FieldDef d;
                d.Name = text(1);
                const QByteArray k = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2)));
                // A NULL or empty kind is read as 'A'.
                d.Kind = k.isEmpty() ? 'A' : k.at(0);
                d.DataType = typeOfKind(d.Kind);
                d.Size = sqlite3_column_int(s.get(), 3);
                d.Required = sqlite3_column_int(s.get(), 4) != 0;
                // Records the position of the autoincrement field in field order. It stays at its
                // default when no field has that kind.
                if (d.Kind == '+') m.autoIncField = int(m.fields.size());
                m.fields << d;
                break;
            }
            default: {
                IndexDef d;
                d.Name = text(1);
                d.Fields = text(2);
                d.Options = IndexOptions(sqlite3_column_int(s.get(), 3));
                m.indexes << d;
                m.indexSqlNames << text(4);
                break;
            }
            }
        }
    } catch (const EngineError& e) {
        // A table another program holds, or a file the system refuses to read, is not damaged:
        // that error goes on as it is, so that nobody is sent to repair a sound file.
        switch (e.ErrorCode()) {
        // These codes are rethrown unchanged.
        case Err::FileLocked: case Err::FileNoAccess: case Err::WriteErr: case Err::OtherBase:
            throw;
        default:
            break;
        }
        // A file that is not one of our tables (or whose metadata is damaged).
        const uint16_t code = e.ErrorCode() == Err::FileCorrupt ? Err::FileCorrupt : Err::HeaderCorrupt;
        QList<ErrorEntry> list;
        const ErrorEntry head = ErrorEntry::make(code, code == Err::FileCorrupt ? QStringLiteral("Corrupt file - other than header.")
                                                                                : QStringLiteral("Corrupt table/index header."),
                                                 e.Errors.isEmpty() ? 0 : e.Errors.first().NativeError);
        // The storage layer's own entry may already say the same: it is listed once.
        if (e.Errors.isEmpty() || e.Errors.first().ErrorCode() != head.ErrorCode() || e.Errors.first().Message != head.Message)
            list << head;
        list << e.Errors;
        throw EngineError(list);
    }
    // A metadata read that succeeds but finds no table name or no field is also a corrupt header,
    // for example when the metadata tables are there but empty.
    if (m.internalName.isEmpty() || m.fields.isEmpty())
        throwEngine(Err::HeaderCorrupt, QStringLiteral("Corrupt table/index header."), SQLITE_CORRUPT);
    return m;
}

static QString indexSqlName(const QString& table, const QString& name)
{
    // The SQL index name is the table name, a '$' and the index name. A primary index, whose name
    // is empty, becomes T$PRIMARY for a table T.
    return table + '$' + (name.isEmpty() ? QStringLiteral("PRIMARY") : name);
}

// Columns of an index. In a unique index blank values compare equal (as the engine's
// keys do), so each column is indexed as ifnull(column, '').
static QString indexColumns(const TableMeta& meta, const IndexDef& def)
{
    QStringList cols;
    const bool unique = def.Options & (ixUnique | ixPrimary);
    for (const QString& f : def.fieldList()) {
        QString real = f;
        for (const FieldDef& fd : meta.fields)
            if (fd.Name.compare(f, Qt::CaseInsensitive) == 0) real = fd.Name;
        // For a unique index on Name, the column becomes ifnull("Name", ''). Two rows with NULL
        // Name then collide just as two empty names do.
        QString c = unique ? QStringLiteral("ifnull(%1, '')").arg(quoteIdent(real)) : quoteIdent(real);
        if (def.Options & ixCaseInsensitive) c += QStringLiteral(" COLLATE NOCASE");
        if (def.Options & ixDescending) c += QStringLiteral(" DESC");
        cols << c;
    }
    return cols.join(',');
}

// Throws when the index names no field at all, or a field the table does not have, compared
// without case.
static void checkIndexFields(const TableMeta& meta, const IndexDef& def)
{
    if (def.fieldList().isEmpty())
        throwEngine(Err::InvalidParam, QStringLiteral("Index %1 has no fields.").arg(def.Name));
    for (const QString& f : def.fieldList()) {
        bool found = false;
        for (const FieldDef& fd : meta.fields)
            if (fd.Name.compare(f, Qt::CaseInsensitive) == 0) found = true;
        if (!found)
            throwEngine(Err::InvalidIdxDesc, QStringLiteral("Invalid index descriptor.\nField: %1").arg(f));
    }
}

StructuralChange::StructuralChange(sqlite3* db) : db_(db)
{
    // A savepoint opens a transaction when none is open and nests inside one that is. The change
    // can therefore run inside createTableFile's transaction or on its own.
    execSql(db_, QStringLiteral("SAVEPOINT dbe_structure"));
}

StructuralChange::~StructuralChange()
{
    if (done_) return;
    // a failed step: nothing of the change stays (the savepoint may be gone already when
    // SQLite rolled the whole transaction back itself)
    sqlite3_exec(db_, "ROLLBACK TO dbe_structure", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE dbe_structure", nullptr, nullptr, nullptr);
}

void StructuralChange::release()
{
    // When the release throws, done_ stays false and the destructor rolls the change back.
    execSql(db_, QStringLiteral("RELEASE dbe_structure"));
    done_ = true;
}

void addIndexToFile(sqlite3* db, TableMeta& metaOut, const IndexDef& defIn, const QString& schema)
{
    // The file is changed inside a savepoint and the table's metadata on copies. metaOut is
    // assigned only after the release, so a throw anywhere leaves both the file and the caller's
    // metadata as they were.
    StructuralChange change(db);
    TableMeta meta = metaOut;
    IndexDef def = defIn;
    // A primary index is always unique and has an empty name. A second primary therefore matches
    // the first one's empty name below and is refused as an existing index.
    if (def.Options & ixPrimary) { def.Options |= ixUnique; def.Name.clear(); }
    checkIndexFields(meta, def);
    for (const IndexDef& e : meta.indexes)
        if (e.Name.compare(def.Name, Qt::CaseInsensitive) == 0)
            throwEngine(Err::IndexExists, QStringLiteral("Index already exists.\nIndex: %1").arg(def.Name));
    QString sqlName;
    // A primary index on the autoincrement field alone is the table's row id already, so no SQL
    // index is created. Its empty SQL name tells dropIndexFromFile that there is nothing to drop.
    const bool rowidPrimary = (def.Options & ixPrimary) && meta.autoIncField >= 0 && def.fieldList().size() == 1
        && def.fieldList().first().compare(meta.fields[meta.autoIncField].Name, Qt::CaseInsensitive) == 0;
    if (!rowidPrimary) {
        sqlName = indexSqlName(meta.internalName, def.Name);
        execSql(db, QStringLiteral("CREATE %1INDEX %2.%3 ON %4 (%5)")
                        .arg((def.Options & ixUnique) ? QStringLiteral("UNIQUE ") : QString(), quoteIdent(schema),
                             quoteIdent(sqlName), quoteIdent(meta.internalName), indexColumns(meta, def)));
    }
    Stmt s(db, QStringLiteral("INSERT INTO %1(pos, name, fields, options, sqlname) VALUES (?,?,?,?,?)").arg(metaName(schema, "_dbe_indexes")));
    int pos = int(meta.indexes.size());
    if (def.Options & ixPrimary) {
        // the primary index comes first
        execSql(db, QStringLiteral("UPDATE %1 SET pos = pos + 1").arg(metaName(schema, "_dbe_indexes")));
        pos = 0;
    }
    s.bindInt(1, pos);
    s.bindText(2, def.Name);
    s.bindText(3, def.Fields);
    s.bindInt(4, def.Options);
    s.bindText(5, sqlName);
    s.exec();
    if (def.Options & ixPrimary) {
        meta.indexes.prepend(def);
        meta.indexSqlNames.prepend(sqlName);
    } else {
        meta.indexes << def;
        meta.indexSqlNames << sqlName;
    }
    change.release();
    metaOut = meta;
}

void dropIndexFromFile(sqlite3* db, TableMeta& meta, const QString& name, const QString& schema)
{
    StructuralChange change(db);
    // An empty name or PRIMARY, in any case, selects the index with the primary option. Any other
    // name is matched case-insensitively.
    const bool primary = name.isEmpty() || name.compare(QStringLiteral("PRIMARY"), Qt::CaseInsensitive) == 0;
    for (int i = 0; i < meta.indexes.size(); ++i) {
        const IndexDef& d = meta.indexes[i];
        const bool match = primary ? bool(d.Options & ixPrimary) : d.Name.compare(name, Qt::CaseInsensitive) == 0;
        if (!match) continue;
        // An empty SQL name stands for the row id primary index, which has no SQL index to drop.
        if (!meta.indexSqlNames[i].isEmpty())
            execSql(db, QStringLiteral("DROP INDEX IF EXISTS %1.%2").arg(quoteIdent(schema), quoteIdent(meta.indexSqlNames[i])));
        // The metadata row is found by both its name and its options, which keeps an index and the
        // primary, both possibly empty-named, apart.
        Stmt s(db, QStringLiteral("DELETE FROM %1 WHERE name = ? AND options = ?").arg(metaName(schema, "_dbe_indexes")));
        s.bindText(1, d.Name);
        s.bindInt(2, d.Options);
        s.exec();
        // The savepoint is released before the metadata is touched, so a failure before this point
        // leaves meta as it was. When no index matches, the throw below lets the destructor roll
        // back the still-empty savepoint.
        change.release();
        meta.indexes.removeAt(i);
        meta.indexSqlNames.removeAt(i);
        return;
    }
    throwEngine(Err::NoSuchIndex, QStringLiteral("Index does not exist.\nIndex: %1").arg(name));
}

void addFieldsToFile(sqlite3* db, TableMeta& metaOut, const QList<FieldDef>& defs, const QString& schema)
{
    TableMeta meta = metaOut;
    for (const FieldDef& d : defs) {
        for (const FieldDef& e : meta.fields)
            if (e.Name.compare(d.Name, Qt::CaseInsensitive) == 0)
                throwEngine(Err::NameNotUnique, QStringLiteral("Name not unique in this context.\nField: %1").arg(d.Name));
        // SQLite's ALTER TABLE ADD COLUMN cannot add a PRIMARY KEY column, so an autoincrement
        // field can only be made with the table.
        if (d.kind() == '+')
            throwEngine(Err::InvalidFldType, QStringLiteral("Invalid field type.\nField: %1").arg(d.Name));
    }
    // every column and its definition, or nothing
    StructuralChange change(db);
    for (const FieldDef& d : defs) {
        // Each new column is appended at the end of the table, and its metadata row takes pos
        // equal to the current field count. The new fields therefore follow the old ones in field
        // order.
        execSql(db, QStringLiteral("ALTER TABLE %1.%2 ADD COLUMN %3 %4")
                        .arg(quoteIdent(schema), quoteIdent(meta.internalName), quoteIdent(d.Name), declTypeForKind(d.kind(), d.Size)));
        Stmt s(db, QStringLiteral("INSERT INTO %1(pos, name, kind, size, required) VALUES (?,?,?,?,?)").arg(metaName(schema, "_dbe_fields")));
        s.bindInt(1, meta.fields.size());
        s.bindText(2, d.Name);
        s.bindText(3, QString(QChar(d.kind())));
        s.bindInt(4, d.Size);
        s.bindInt(5, d.Required ? 1 : 0);
        s.exec();
        FieldDef nd = d;
        nd.Kind = d.kind();
        meta.fields << nd;
    }
    change.release();
    metaOut = meta;
}

void ensureInternalName(sqlite3* db, TableMeta& meta, const QString& wanted, const QString& schema)
{
    // Renames only when needed, the table and its name in _dbe_info in one savepoint. The stored
    // SQL index names keep their old prefix and still work, because drops use the stored names.
    if (meta.internalName == wanted) return;
    StructuralChange change(db);
    execSql(db, QStringLiteral("ALTER TABLE %1.%2 RENAME TO %3").arg(quoteIdent(schema), quoteIdent(meta.internalName), quoteIdent(wanted)));
    Stmt s(db, QStringLiteral("UPDATE %1 SET value = ? WHERE key = 'table'").arg(metaName(schema, "_dbe_info")));
    s.bindText(1, wanted);
    s.exec();
    change.release();
    meta.internalName = wanted;
}

std::vector<int> storageOrder(const QList<FieldDef>& fields)
{
    std::vector<int> out;
    for (int i = 0; i < fields.size(); ++i)
        if (!isLargeKind(fields[i].kind())) out.push_back(i);
    for (int i = 0; i < fields.size(); ++i)
        if (isLargeKind(fields[i].kind())) out.push_back(i);
    return out;
}

void createTableFile(const QString& path, const QList<FieldDef>& fields, const QList<IndexDef>& indexes)
{
    // Any remembered structure of a file at this path is forgotten before it is replaced.
    forgetStructure(path);
    if (fields.isEmpty())
        throwEngine(Err::InvalidParam, QStringLiteral("A table needs at least one field."));
    // The journal is removed along with the old file. Otherwise SQLite could take a leftover
    // journal as hot and roll it into the new file of the same name.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        closeDb(db);
        throwEngine(Err::DirNoAccess, msg + QStringLiteral("\nFile: ") + path, rc);
    }
    configureConnection(db);
    try {
        TableMeta meta;
        // The inner name is the file name up to its first dot: Orders.DB gives Orders.
        meta.internalName = baseName(QFileInfo(path).fileName());
        int autoInc = 0;
        for (const FieldDef& d : fields) {
            for (const FieldDef& e : meta.fields)
                if (e.Name.compare(d.Name, Qt::CaseInsensitive) == 0)
                    throwEngine(Err::NameNotUnique, QStringLiteral("Name not unique in this context.\nField: %1").arg(d.Name));
            // A field whose kind() is 0 is refused before any SQL is written.
            if (d.kind() == 0) throwEngine(Err::InvalidFldType, QStringLiteral("Invalid field type.\nField: %1").arg(d.Name));
            if (d.kind() == '+') {
                // A second autoincrement field is refused.
                if (++autoInc > 1) throwEngine(Err::InvalidFldType, QStringLiteral("Only one autoincrement field.\nField: %1").arg(d.Name));
                meta.autoIncField = int(meta.fields.size());
            }
            FieldDef nd = d;
            nd.Kind = d.kind();
            meta.fields << nd;
        }
        // the columns in storage order (large ones last); _dbe_fields keeps the field order
        QStringList cols;
        for (const int i : storageOrder(meta.fields)) {
            const FieldDef& d = meta.fields[i];
            QString c = quoteIdent(d.Name) + ' ' + declTypeForKind(d.kind(), d.Size);
            // The declaration is exactly INTEGER, so PRIMARY KEY makes this column an alias of the
            // row id. AUTOINCREMENT keeps SQLite from reusing the ids of deleted rows.
            if (d.kind() == '+') c += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
            cols << c;
        }
        // The metadata tables, the table and its indexes are created in one transaction.
        // addIndexToFile's savepoints nest inside it.
        SqlTransaction create(db);
        execSql(db, QStringLiteral("CREATE TABLE _dbe_info(key TEXT PRIMARY KEY, value TEXT)"));
        execSql(db, QStringLiteral("CREATE TABLE _dbe_fields(pos INTEGER, name TEXT, kind TEXT, size INTEGER, required INTEGER)"));
        execSql(db, QStringLiteral("CREATE TABLE _dbe_indexes(pos INTEGER, name TEXT, fields TEXT, options INTEGER, sqlname TEXT)"));
        {
            Stmt s(db, QStringLiteral("INSERT INTO _dbe_info VALUES ('table', ?), ('format', ?)"));
            s.bindText(1, meta.internalName);
            s.bindText(2, QString::number(TableFormat));
            s.exec();
        }
        execSql(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdent(meta.internalName), cols.join(',')));
        {
            Stmt s(db, QStringLiteral("INSERT INTO _dbe_fields VALUES (?,?,?,?,?)"));
            for (int i = 0; i < meta.fields.size(); ++i) {
                // Reset before each row, which also clears the previous row's bindings.
                s.reset();
                s.bindInt(1, i);
                s.bindText(2, meta.fields[i].Name);
                s.bindText(3, QString(QChar(meta.fields[i].Kind)));
                s.bindInt(4, meta.fields[i].Size);
                s.bindInt(5, meta.fields[i].Required ? 1 : 0);
                s.exec();
            }
        }
        for (const IndexDef& ix : indexes)
            addIndexToFile(db, meta, ix);
        create.commit();
    } catch (...) {
        // On any failure the half-made file is closed and deleted before the error goes on.
        closeDb(db);
        QFile::remove(path);
        throw;
    }
    closeDb(db);
}

// ---------------------------------------------------------------- folders

QString baseName(const QString& tableName)
{
    // Takes the part after the last slash, up to its first dot: "data/Orders.DB" gives "Orders".
    const int slash = int(tableName.lastIndexOf('/'));
    QString n = slash >= 0 ? tableName.mid(slash + 1) : tableName;
    const int dot = int(n.indexOf('.'));
    return dot >= 0 ? n.left(dot) : n;
}

QStringList listTableFiles(const QString& folder)
{
    QStringList out;
    const QFileInfoList list = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : list) {
        const QString n = fi.fileName();
        // Hidden dot files are skipped. Rollback journals and lock files are skipped by name, and
        // only names ending in .db in any case are listed, sorted by name.
        if (n.startsWith('.')) continue;
        if (n.endsWith(QStringLiteral("-journal")) || n.endsWith(QStringLiteral(".lck"), Qt::CaseInsensitive)) continue;
        if (n.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive)) out << n;
    }
    return out;
}

// Where a table named in another case than its file was found: its file is taken again while
// it is there, instead of listing the folder at every open.
static QMutex foundMutex;
// The cache is shared by all threads, and every access goes through foundMutex.
static QHash<QString, QString> found;   // folder + '\n' + table name -> the file's name

QString findTableFile(const QString& folder, const QString& tableName)
{
    // An empty name finds nothing.
    if (tableName.isEmpty()) return {};
    if (QFileInfo(tableName).isAbsolute()) {
        if (QFileInfo::exists(tableName)) return tableName;
        const QFileInfo fi(tableName);
        // A missing absolute path is looked up again by its folder and file name. The file name is
        // relative, so the call recurses at most once.
        return findTableFile(fi.absolutePath(), fi.fileName());
    }
    const QString direct = folder + '/' + tableName;
    const bool hasExt = tableName.contains('.');
    // A name with a dot is tried as given. One without is tried with .DB added, before any listing
    // of the folder.
    if (hasExt && QFileInfo(direct).isFile()) return direct;
    if (!hasExt && QFileInfo(direct + QStringLiteral(".DB")).isFile()) return direct + QStringLiteral(".DB");
    const QString key = folder + '\n' + tableName;
    {
        QMutexLocker g(&foundMutex);
        const QString name = found.value(key);
        // A remembered file name is used only while that file still exists. After a rename or
        // removal the folder is listed again.
        if (!name.isEmpty() && QFileInfo(folder + '/' + name).isFile()) return folder + '/' + name;
    }
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries) {
        // Names are compared without case. A name without a dot matches a file named with .db
        // added in any case, so a request for ORDERS finds orders.db.
        const bool match = hasExt ? e.compare(tableName, Qt::CaseInsensitive) == 0
                                  : e.compare(tableName + QStringLiteral(".db"), Qt::CaseInsensitive) == 0;
        if (!match) continue;
        QMutexLocker g(&foundMutex);
        // The cache is emptied whole at 256 entries instead of dropping single entries.
        if (found.size() >= 256) found.clear();
        found.insert(key, e);
        return folder + '/' + e;
    }
    return {};
}

QString tableFilePath(const QString& folder, const QString& tableName)
{
    // Returns where the table is, or where it would be created. A name without a dot gets .DB
    // added, and a relative one is placed in the folder.
    const QString found = findTableFile(folder, tableName);
    if (!found.isEmpty()) return found;
    if (QFileInfo(tableName).isAbsolute()) return tableName.contains('.') ? tableName : tableName + QStringLiteral(".DB");
    return folder + '/' + (tableName.contains('.') ? tableName : tableName + QStringLiteral(".DB"));
}

} // namespace dbe::detail
