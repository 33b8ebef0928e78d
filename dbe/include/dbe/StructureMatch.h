#pragma once
// Bringing the structure of one table file to that of another: a structure backup to the table
// it stands for, after an upgrade changed the table.
//
// The structure is the field list and the index list. A target is brought up by adding the
// fields it lacks and by making its indexes those of the model; a field that the target holds
// beyond the model stays with its values, so nothing stored is ever dropped.
#include <dbe/Types.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace orvo::common { struct TableSpec; }

namespace dbe {

struct StructureDifference {
    QStringList missingFields;   // fields of the model the target lacks (model's names, its order)
    QStringList indexes;         // indexes missing from the target, extra in it, or defined otherwise
                                 // (same rule as the alias check: name, options and field text);
                                 // the primary index is named ""
    bool empty() const { return missingFields.isEmpty() && indexes.isEmpty(); }
};

// What the target file lacks or holds otherwise than the model file. Raises EngineError when
// either file cannot be read.
StructureDifference CompareStructure(const QString& modelFile, const QString& targetFile);

// Brings the target file to the model's structure: the missing fields are added after the
// target's own (with the model's kinds, sizes and required flags) in one step, then each index
// that differs is dropped and made again as the model defines it, one step each. A step cut
// short leaves the file as it was before that step, and a second run finishes what the first
// left. Returns one line per change for a log ("field ZIPPED added", "index HEURE dropped",
// "index IDHeure made"); empty when the files already matched. Raises EngineError when a file
// cannot be read or the change is refused (another program holds the target, rows that a
// unique index refuses); the steps before it stay done.
QStringList MatchStructure(const QString& modelFile, const QString& targetFile);

// Whether a table file holds the table a definition describes, or another one (the file of
// one table copied over another's): the fields of the file lack the definition's key field, or,
// for a table without key, every field of the definition (below: or its whole structure is
// another table's). An older structure of the same table
// (fields an upgrade adds still missing, other indexes) is still its own table. Returns why the
// file holds another table (for a log: "it has no field PK_PRE; its fields are PK_PRO, Nom"),
// empty when it holds its own.
QString OtherTableReason(const QList<FieldDef>& fields, const orvo::common::TableSpec& spec);
// The same with the file's indexes: a file whose fields (names and kinds) and indexes are those
// of another table of common/Schema.h, and of no version of its own definition, holds that table
// too (a table's temporary twin: TmpMes.DB, which has Mesure's key, in the place of Mesure.DB).
QString OtherTableReason(const QList<FieldDef>& fields, const QList<IndexDef>& indexes, const orvo::common::TableSpec& spec);
// The same for a table file (both rules); raises EngineError when its definitions cannot be read.
QString OtherTableReason(const QString& file, const orvo::common::TableSpec& spec);

} // namespace dbe
