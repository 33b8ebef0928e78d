#pragma once
// The schema upgrade of a version-1 database: ten statements, each skipped when its effect is
// already in the files, so that an upgrade cut short (program killed, power lost) finishes at
// the next start instead of failing on the statements already done.
//
// A version-1 database may hold patients that share their name, first name and birth date,
// which the unique index "Patient_Existant" of version 2 refuses. Then that index is made
// without its uniqueness for now (the program opens and the operator can tell the patients
// apart), the other statements run, and the duplicates are reported; the statement stays
// pending, so the start after they are resolved makes the index unique.
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace orvo99 {

struct UpgradeStep {
    QString sql;
    QString table;                          // the table file the statement changes
    std::function<bool(const QString& folder)> done;  // its effect is in the folder's files
};

const QList<UpgradeStep>& upgradeSteps();

// Index (0-based) of the statement that makes the unique index of the patients.
constexpr int kUniquePatientIndexStep = 3;

// Indexes (0-based) of the statements whose effect is missing from the folder's tables.
// A table the folder lacks, or whose definitions cannot be read, counts as nothing to do
// (the table protection deals with damaged files).
QList<int> pendingUpgradeSteps(const QString& folder);

// The table files the upgrade changes ("Patient.DB", "Examen.DB", ...).
QStringList upgradedTables();

// The tables among those whose structure backup in backupFolder differs from the table in
// folder (a field missing, an index missing, extra or defined otherwise). A table or backup
// that is missing or cannot be read is left out (the table protection deals with it).
QStringList backupsBehind(const QString& folder, const QString& backupFolder);

// Brings the structure backups of the given tables to the fields and indexes of their tables
// (dbe::MatchStructure), so that a repair from a backup keeps what the upgrade added. done,
// when given, is told of each backup changed (with the changes) or left as it was (with the
// error, which the next start retries).
void matchBackups(const QString& folder, const QString& backupFolder, const QStringList& tables,
                  const std::function<void(const QString& table, const QStringList& changes, const std::exception* failed)>& done = {});

// Patients who share their name, first name and birth date (a blank value equal to another
// blank, as in the engine's unique keys): those the unique index refuses.
struct DuplicatePatients {
    QString nom, prenom;
    QString birth;       // the birth date as the program shows it
    QList<int> keys;     // their PK_PAT, ascending
};
// The groups of such patients in the folder's Patient table, by name; empty when there are
// none or the table cannot be read.
QList<DuplicatePatients> duplicatePatients(const QString& folder);

struct UpgradeResult {
    // Not empty: the unique index of the patients is still to be made, these patients share
    // their name, first name and birth date.
    QList<DuplicatePatients> duplicates;
};

// Runs the pending statements on databaseName (a database object, alias or folder) in order.
// afterStatement (optional) is called with the index of each statement run. patientsFolder
// (default: folder) is the folder whose patients decide whether the patients' index can be
// unique. A failing statement raises the engine's error; the statements before it stay done.
UpgradeResult runUpgrade(const QString& databaseName, const QString& folder,
                         const std::function<void(int)>& afterStatement = {}, const QString& patientsFolder = {});

// The message that names the duplicate patients and says how to resolve them (at most
// maxGroups groups listed, the others counted).
QString duplicatePatientsMessage(const QList<DuplicatePatients>& duplicates, int maxGroups = 20);

// The table files of a folder whose large fields (memos, blobs) are not stored after the others
// (written before the engine stored them last, or given a field since), each rebuilt once
// (dbe::RebuildStorageOrder: a new file renamed over the old one; the old file stays whole when
// the rebuild is cut short). done, when given, is told of every file rebuilt or left: its name,
// and the error that left it as it was (in use, unreadable), which the next start retries.
void reorderStorage(const QString& folder,
                    const std::function<void(const QString& table, const std::exception* failed)>& done = {});

} // namespace orvo99
