#pragma once
// Field and index definitions of the engine's tables.

#include <QList>
#include <QString>
#include <QStringList>

namespace orvo::common { struct FieldSpec; struct IndexSpec; struct TableSpec; }

namespace dbe {

enum class FieldType {
    Unknown,
    String,    // 'A' n
    Smallint,  // 'S'
    Integer,   // 'I'
    Float,     // 'N' / 'F'
    Currency,  // '$'
    Date,      // 'D'
    Time,      // 'T'
    DateTime,  // '@'
    Boolean,   // 'L'
    Memo,      // 'M' n
    Blob,      // 'B'
    AutoInc,   // '+'
};

// Paradox kind letter of a type ('A', 'S', 'I', 'N', '$', 'D', 'T', '@', 'L', 'M', 'B', '+').
char kindOf(FieldType t);
// Type of a Paradox kind letter ('F' reads as Float); Unknown for anything else.
FieldType typeOfKind(char kind);
bool isBlobType(FieldType t);  // Memo, Blob

struct FieldDef {
    QString Name;
    FieldType DataType = FieldType::String;
    int Size = 0;          // width of String and Memo
    bool Required = false;
    char Kind = 0;         // the stored kind letter ('N' or 'F' for Float); 0: kindOf(DataType)

    FieldDef() = default;
    FieldDef(QString name, FieldType type, int size = 0, bool required = false)
        : Name(std::move(name)), DataType(type), Size(size), Required(required) {}
    char kind() const { return Kind ? Kind : kindOf(DataType); }
    static FieldDef fromSpec(const orvo::common::FieldSpec&);
    bool operator==(const FieldDef&) const = default;
};

enum IndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
};
using IndexOptions = unsigned;  // OR of IndexOption

struct IndexDef {
    QString Name;          // empty for the primary index
    QString Fields;        // field names separated by ';' as written at creation
    IndexOptions Options = 0;

    IndexDef() = default;
    IndexDef(QString name, QString fields, IndexOptions options)
        : Name(std::move(name)), Fields(std::move(fields)), Options(options) {}
    QStringList fieldList() const;
    static IndexDef fromSpec(const orvo::common::IndexSpec&);
    bool operator==(const IndexDef&) const = default;
};

} // namespace dbe
