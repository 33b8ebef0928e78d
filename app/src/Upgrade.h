#pragma once
// The schema upgrade of a version-1 database: ten statements, each skipped when its effect is
// already in the files, so that an upgrade cut short (program killed, power lost) finishes at
// the next start instead of failing on the statements already done.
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

// Indexes (0-based) of the statements whose effect is missing from the folder's tables.
// A table the folder lacks, or whose definitions cannot be read, counts as nothing to do
// (the table protection deals with damaged files).
QList<int> pendingUpgradeSteps(const QString& folder);

// Runs the pending statements on databaseName (a database object, alias or folder) in order.
// afterStatement (optional) is called with the index of each statement run. A failing
// statement raises the engine's error; the statements before it stay done.
void runUpgrade(const QString& databaseName, const QString& folder,
                const std::function<void(int)>& afterStatement = {});

// The table files of a folder whose large fields (memos, blobs) are not stored after the others
// (written before the engine stored them last, or given a field since), each rebuilt once
// (dbe::RebuildStorageOrder: a new file renamed over the old one; the old file stays whole when
// the rebuild is cut short). done, when given, is told of every file rebuilt or left: its name,
// and the error that left it as it was (in use, unreadable), which the next start retries.
void reorderStorage(const QString& folder,
                    const std::function<void(const QString& table, const std::exception* failed)>& done = {});

} // namespace orvo99
