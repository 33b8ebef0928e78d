// Bringing a table file's fields and indexes to those of another file.
#include "Internal.h"

#include <dbe/StructureMatch.h>
#include <dbe/Table.h>
#include <orvo/common/Schema.h>

#include <QFileInfo>
#include <QSet>

namespace dbe {

namespace {

struct Defs {
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
};

// Both lists read on one connection (a start compares a few files this way every time).
Defs readDefs(const QString& file)
{
    if (detail::transactionFor(QFileInfo(file).absoluteFilePath()).db) {
        // as the transaction holding the file sees it
        Table t(QString(), file);
        t.UpdateFieldDefs();
        t.UpdateIndexDefs();
        return {t.FieldDefs, t.IndexDefs};
    }
    sqlite3* db = detail::openTableFile(file, true);
    try {
        const detail::TableMeta meta = detail::readMeta(db);
        detail::closeDb(db);
        return {meta.fields, meta.indexes};
    } catch (...) {
        detail::closeDb(db);
        throw;
    }
}

bool hasField(const QList<FieldDef>& fields, const QString& name)
{
    for (const FieldDef& f : fields)
        if (f.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const IndexDef* findIndex(const QList<IndexDef>& indexes, const QString& name)
{
    for (const IndexDef& i : indexes)
        if (i.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// Two definitions of one index that the alias check takes as the same.
bool sameIndex(const IndexDef& a, const IndexDef& b) { return a.Options == b.Options && a.Fields == b.Fields; }

StructureDifference compare(const Defs& model, const Defs& target)
{
    StructureDifference d;
    for (const FieldDef& f : model.fields)
        if (!hasField(target.fields, f.Name))
            d.missingFields << f.Name;
    for (const IndexDef& m : model.indexes) {
        const IndexDef* t = findIndex(target.indexes, m.Name);
        if (!t || !sameIndex(*t, m))
            d.indexes << m.Name;
    }
    for (const IndexDef& t : target.indexes)
        if (!findIndex(model.indexes, t.Name))
            d.indexes << t.Name;
    return d;
}

QString indexLabel(const QString& name) { return name.isEmpty() ? QStringLiteral("primary index") : QStringLiteral("index ") + name; }

} // namespace

StructureDifference CompareStructure(const QString& modelFile, const QString& targetFile)
{
    return compare(readDefs(modelFile), readDefs(targetFile));
}

QStringList MatchStructure(const QString& modelFile, const QString& targetFile)
{
    const Defs model = readDefs(modelFile);
    const Defs target = readDefs(targetFile);
    const StructureDifference d = compare(model, target);
    QStringList done;
    if (d.empty())
        return done;
    Table t(QString(), targetFile);
    if (!d.missingFields.isEmpty()) {
        QList<FieldDef> add;
        for (const FieldDef& f : model.fields)
            if (d.missingFields.contains(f.Name))
                add << f;
        t.AddFields(add);
        for (const FieldDef& f : add)
            done << QStringLiteral("field %1 added").arg(f.Name);
    }
    for (const QString& name : d.indexes) {
        if (findIndex(target.indexes, name)) {
            t.DeleteIndex(name);
            done << indexLabel(name) + QStringLiteral(" dropped");
        }
        if (const IndexDef* m = findIndex(model.indexes, name)) {
            t.AddIndex(m->Name, m->Fields, m->Options);
            done << indexLabel(name) + QStringLiteral(" made");
        }
    }
    return done;
}

QString OtherTableReason(const QList<FieldDef>& fields, const orvo::common::TableSpec& spec)
{
    QStringList names;
    for (const FieldDef& f : fields)
        names << f.Name;
    const QString theirs = QStringLiteral("; its fields are ") + names.join(QStringLiteral(", "));
    if (const orvo::common::IndexSpec* primary = spec.primaryIndex(); primary && !primary->fields.isEmpty()) {
        const QString key = primary->fields.first();
        return hasField(fields, key) ? QString() : QStringLiteral("it has no field ") + key + theirs;
    }
    for (const orvo::common::FieldSpec& f : spec.fields)
        if (hasField(fields, f.name))
            return QString();
    return spec.fields.isEmpty() ? QString() : QStringLiteral("it has none of the fields ") + spec.fieldNames().join(QStringLiteral(", ")) + theirs;
}

namespace {

// A structure as a set of lines: each field's name and kind, each index's name and fields (the
// primary index unnamed), letter case aside; the order of the fields does not count.
QSet<QString> shapeOf(const QList<FieldDef>& fields, const QList<IndexDef>& indexes)
{
    QSet<QString> out;
    for (const FieldDef& f : fields)
        out << QStringLiteral("F ") + f.Name.toUpper() + QLatin1Char(' ') + QLatin1Char(f.kind());
    for (const IndexDef& i : indexes)
        out << QStringLiteral("I ") + ((i.Options & ixPrimary) ? QString() : i.Name.toUpper()) + QLatin1Char(' ') +
                   i.fieldList().join(QLatin1Char(';')).toUpper();
    return out;
}

QSet<QString> shapeOf(const orvo::common::TableSpec& spec)
{
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    for (const orvo::common::FieldSpec& f : spec.fields)
        fields << FieldDef::fromSpec(f);
    for (const orvo::common::IndexSpec& i : spec.indexes)
        indexes << IndexDef::fromSpec(i);
    return shapeOf(fields, indexes);
}

// The definitions of a table in every version of the programs.
QList<const orvo::common::TableSpec*> versionsOf(const orvo::common::TableSpec& spec)
{
    using namespace orvo::common;
    QList<const TableSpec*> out{&spec};
    for (const TableSpec* v1 : {&patientTableSpecV1(), &examenTableSpecV1(), &mesureTableSpecV1(), &dataTableSpecV1(),
                                &presTableSpecV1(), &pathTableSpecV1()})
        if (v1->name.compare(spec.name, Qt::CaseInsensitive) == 0)
            out << v1;
    return out;
}

} // namespace

QString OtherTableReason(const QList<FieldDef>& fields, const QList<IndexDef>& indexes, const orvo::common::TableSpec& spec)
{
    if (QString why = OtherTableReason(fields, spec); !why.isEmpty())
        return why;
    // The structure of another table of the programs, field for field and index for index (a
    // table's temporary twin, TmpMes.DB in the place of Mesure.DB): that table, whatever fields
    // the two share.
    const QSet<QString> shape = shapeOf(fields, indexes);
    for (const orvo::common::TableSpec* own : versionsOf(spec))
        if (shapeOf(*own) == shape)
            return QString();
    for (const orvo::common::TableSpec* other : orvo::common::allDatabaseTables())
        if (other->name.compare(spec.name, Qt::CaseInsensitive) != 0 && shapeOf(*other) == shape) {
            QStringList names;
            for (const FieldDef& f : fields)
                names << f.Name;
            return QStringLiteral("it has the fields and indexes of ") + other->name + QStringLiteral("; its fields are ") +
                   names.join(QStringLiteral(", "));
        }
    return QString();
}

QString OtherTableReason(const QString& file, const orvo::common::TableSpec& spec)
{
    const Defs defs = readDefs(file);
    return OtherTableReason(defs.fields, defs.indexes, spec);
}

} // namespace dbe
