/*
 * Builds the engine's error objects and converts schema specs into field and index definitions. An
 * EngineError holds a list of ErrorEntry records, and each entry splits a 16-bit code into a
 * high-byte category and a low-byte subcode. kindOf and typeOfKind convert between field types and
 * one-character kinds. throwSqlite turns a SQLite result code into an engine code and throws an
 * EngineError with one entry, or two when a context is given.
 */
#include "Internal.h"

#include <orvo/common/Schema.h>

namespace dbe {

// Example: code 0x1234 gives Category 0x12 and SubCode 0x34.
ErrorEntry ErrorEntry::make(uint16_t code, const QString& message, int32_t native)
{
    ErrorEntry e;
    e.Message = message;
    e.Category = uint8_t(code >> 8);
    e.SubCode = uint8_t(code & 0xFF);
    e.NativeError = native;
    return e;
}

EngineError::EngineError(uint16_t code, const QString& message, int32_t native)
{
    Errors.append(ErrorEntry::make(code, message, native));
}

EngineError::EngineError(QList<ErrorEntry> errors) : Errors(std::move(errors)) {}

QString EngineError::Message() const
{
    QStringList parts;
    for (const auto& e : Errors)
        parts << e.Message;
    return parts.join('\n');
}

const char* EngineError::what() const noexcept
{
    // The text is rebuilt on every call and stored in what_, so the returned pointer stays valid
    // only until the next call or until the object is destroyed.
    what_ = Message().toStdString();
    return what_.c_str();
}

DatabaseError::DatabaseError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

char kindOf(FieldType t)
{
    switch (t) {
    case FieldType::String: return 'A';
    case FieldType::Smallint: return 'S';
    case FieldType::Integer: return 'I';
    case FieldType::Float: return 'N';
    case FieldType::Currency: return '$';
    case FieldType::Date: return 'D';
    case FieldType::Time: return 'T';
    case FieldType::DateTime: return '@';
    case FieldType::Boolean: return 'L';
    case FieldType::Memo: return 'M';
    case FieldType::Blob: return 'B';
    case FieldType::AutoInc: return '+';
    case FieldType::Unknown: break;
    }
    // Unknown, and any value not listed above, returns the kind 0.
    return 0;
}

FieldType typeOfKind(char kind)
{
    switch (kind) {
    case 'A': return FieldType::String;
    case 'S': return FieldType::Smallint;
    case 'I': return FieldType::Integer;
    // 'F' is a second spelling of Float, so kindOf(typeOfKind('F')) returns 'N', not 'F'.
    case 'N': case 'F': return FieldType::Float;
    case '$': return FieldType::Currency;
    case 'D': return FieldType::Date;
    case 'T': return FieldType::Time;
    case '@': return FieldType::DateTime;
    case 'L': return FieldType::Boolean;
    case 'M': return FieldType::Memo;
    case 'B': return FieldType::Blob;
    case '+': return FieldType::AutoInc;
    default: return FieldType::Unknown;
    }
}

bool isBlobType(FieldType t) { return t == FieldType::Memo || t == FieldType::Blob; }

FieldDef FieldDef::fromSpec(const orvo::common::FieldSpec& s)
{
    FieldDef d(s.name, typeOfKind(s.type), s.size, s.required);
    // Kind keeps the spec's own character, so a kind of 'F' stays 'F' here.
    d.Kind = s.type;
    return d;
}

QStringList IndexDef::fieldList() const
{
    QStringList out;
    // Empty segments are dropped, so "A;;B " yields ["A","B"]. A segment of only spaces is not
    // dropped and becomes an empty name after trimming.
    for (const QString& p : Fields.split(';', Qt::SkipEmptyParts))
        out << p.trimmed();
    return out;
}

IndexDef IndexDef::fromSpec(const orvo::common::IndexSpec& s)
{
    IndexOptions o = 0;
    // A primary index is always marked unique as well, and its name is cleared below.
    if (s.primary) o |= ixPrimary | ixUnique;
    if (s.unique) o |= ixUnique;
    if (s.caseInsensitive) o |= ixCaseInsensitive;
    if (s.descending) o |= ixDescending;
    return IndexDef(s.primary ? QString() : s.name, s.fields.join(';'), o);
}

} // namespace dbe

namespace dbe::detail {

void throwEngine(uint16_t code, const QString& message, int native)
{
    throw EngineError(code, message, native);
}

uint16_t codeForSqlite(int rc)
{
    // Masking with 0xFF reduces an extended code to its primary code, so every constraint variant
    // reaches one case. Only the exact NOT NULL code, checked against the unmasked rc, becomes
    // ReqdErr.
    switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_NOTNULL) return Err::ReqdErr;
        return Err::KeyViol;
    case SQLITE_NOTADB: return Err::HeaderCorrupt;
    case SQLITE_CORRUPT: return Err::FileCorrupt;
    case SQLITE_BUSY: case SQLITE_LOCKED: return Err::FileLocked;
    case SQLITE_READONLY: return Err::TableReadOnly;
    case SQLITE_CANTOPEN: return Err::NoSuchTable;
    case SQLITE_PERM: case SQLITE_AUTH: return Err::FileNoAccess;
    case SQLITE_IOERR: case SQLITE_FULL: return Err::WriteErr;
    case SQLITE_RANGE: return Err::OutOfRange;
    case SQLITE_ERROR: return Err::QuerySyntax;
    default: return Err::OtherBase;
    }
}

void throwSqlite(sqlite3* db, int rc, const QString& context)
{
    const uint16_t code = codeForSqlite(rc);
    QString msg;
    switch (code) {
    case Err::KeyViol: msg = QStringLiteral("Key violation."); break;
    case Err::HeaderCorrupt: msg = QStringLiteral("Corrupt table/index header."); break;
    case Err::FileCorrupt: msg = QStringLiteral("Corrupt file - other than header."); break;
    case Err::FileLocked: msg = QStringLiteral("Table is busy."); break;
    case Err::ReqdErr: msg = QStringLiteral("Field value required."); break;
    // Codes without fixed text take the connection's last message, or the generic text for rc when
    // db is null.
    default: msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)); break;
    }
    QList<ErrorEntry> list;
    list << ErrorEntry::make(code, msg, rc);
    // A non-empty context adds a second entry with the same code and rc, reading "context:
    // detail"; the ": detail" part is left off when SQLite gives no text.
    if (!context.isEmpty()) {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        list << ErrorEntry::make(code, context + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail), rc);
    }
    throw EngineError(list);
}

} // namespace dbe::detail
