#pragma once
// The schema upgrade of table Data (field ZIPPED) and the summary of the tables listed in
// Version.db, without windows.
#include <QList>
#include <QString>

namespace basekeep {

class MaintLog;

// Adds the integer field ZIPPED to Data of database "DB" when it lacks it, with 0 on every
// row; the new field and its values land together or not at all. Then rebuilds once the table
// files of the database, and of its structure backups ("<folder>.BAK"), that keep memo or blob
// fields among the others (dbe::RebuildStorageOrder), each with the entry "Mise à jour de la
// table <name>" ("<name> (DATA.BAK)" for a backup) except Data, and writes the entry
// "Mise à jour de la table Data" (also when nothing changed). A table open in another program
// is left for a later run. Engine errors are raised (no entry then).
void UpgradeDataTable(MaintLog& log);

// One line of the summary: table, version as text, record count, field count (count left
// empty and "Table non trouvée" as field count for a table that is missing).
struct SummaryRow {
    QString table;
    QString version;
    QString records;
    QString fields;
};

// The rows of Version.db of database "DB" in table order. A missing table (or a name that is
// not a plain table name) is reported in its row and, with a log, in an entry
// "Table non trouvée : <name>".
QList<SummaryRow> TableSummary(MaintLog* log);

// True for a plain table name of a database folder ("Patient", "Data.DB"): no folder
// separators, no drive, not starting with a dot.
bool IsPlainTableName(const QString& name);

} // namespace basekeep
