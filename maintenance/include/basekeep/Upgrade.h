#pragma once
// The schema upgrade of table Data (field ZIPPED) and the summary of the tables listed in
// Version.db, without windows.
#include <QList>
#include <QString>
#include <QStringList>

namespace basekeep {

class MaintLog;

// The table version a database has once its upgrade is done: the lowest version that opens the
// compression.
constexpr double kUpgradedVersion = 1.2;

// What an upgrade did: the tables it changed, the compression marks it set again, and the
// tables it could not bring up, each with the reason.
struct UpgradeAccount {
    struct Left {
        QString table;        // "Patient", "Data (DATA.BAK)"
        QString reason;       // the engine's text
        bool damaged = false; // the file is damaged; otherwise another program holds it or the
                              // change was refused
        // Why a table that is not damaged was left: what the user is told to do follows it.
        enum class Cause { Other, InUse, ReadOnly, DiskFull };
        Cause cause = Cause::Other;
    };
    QStringList upgraded;     // tables changed, as in the log ("Patient", "Data (DATA.BAK)")
    QList<Left> left;
    bool zippedAdded = false; // Data was given ZIPPED by this run
    int marksSet = 0;         // recordings stored compressed whose mark said raw or nothing
    bool versionRaised = false;
    bool complete() const { return left.isEmpty(); }
};

// Upgrades database "DB" and its structure backups ("<folder>.BAK"):
// - adds the integer field ZIPPED to Data when it lacks it; the new field and the marks of
//   every row land together or not at all;
// - marks 1 every recording stored as a stream of the blob codec whose mark says otherwise (the
//   mark a repair or an earlier upgrade lost), so that none is read as raw or compressed again;
// - rebuilds once the table files that keep memo or blob fields among the others
//   (dbe::RebuildStorageOrder; a table another program has open is left for a later run);
// - brings every structure backup to the fields and indexes of its table (dbe::MatchStructure),
//   so that a repair from it keeps every field;
// - once nothing was left, raises the rows of Version.db below kUpgradedVersion to it.
// Entries: "Mise à jour de la table <name>" for each table changed ("<name> (DATA.BAK)" for a
// backup), then "Mise à jour de la table Data" (also when nothing changed); a table that could
// not be upgraded gets "Mise à jour impossible de la table <name> : <reason>" instead. A damaged
// or locked table does not stop the others. Raises only what keeps every table out of reach
// (no database "DB", a log that cannot be written).
UpgradeAccount UpgradeDataTable(MaintLog& log);

// The message for the user after an upgrade: "Mise à jour terminée" followed by what it did (the
// field added, the tables brought up, the compression marks set back, the versions raised),
// alone when it had nothing to do; or what was and was not upgraded and what to do about each
// table left, as its cause calls for (another program to close, write access to give, room to
// free on the disk).
QString UpgradeMessage(const UpgradeAccount& account);

// What to do about a table that is damaged: start the main program, whose table protection
// checks and repairs it, then come back.
QString DamagedTableAdvice(const QString& table);

// One line of the summary: table, version as text, record count, field count (count left
// empty and "Table non trouvée" as field count for a table that is missing, "Table occupée"
// for one another program or workstation holds, "Table endommagée" for one that cannot be read).
struct SummaryRow {
    QString table;
    QString version;
    QString records;
    QString fields;
    bool damaged = false;
    bool busy = false;        // held by another program or workstation: not damaged
    QString reason;           // the engine's text for a damaged or busy table
};

// The rows of Version.db of database "DB" in table order. A missing table (or a name that is
// not a plain table name) is reported in its row and, with a log, in an entry
// "Table non trouvée : <name>"; a table that cannot be read in its row and in an entry
// "Table endommagée : <name>" ("Table occupée : <name>" when another program holds it), and the
// summary goes on with the next row.
QList<SummaryRow> TableSummary(MaintLog* log);

// True for a plain table name of a database folder ("Patient", "Data.DB"): no folder
// separators, no drive, not starting with a dot.
bool IsPlainTableName(const QString& name);

} // namespace basekeep
