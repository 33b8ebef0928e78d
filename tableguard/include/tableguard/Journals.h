#pragma once
// What a process killed in the middle of a write leaves beside the tables: a rollback journal
// ("<table>-journal") that SQLite rolls back at the next write open, and, after a commit over
// several tables, a super-journal ("<table>-mjXXXXXXXX") that SQLite removes only once the last
// journal pointing at it is rolled back, and never when the process died before any journal
// pointed at it.
#include <QString>

namespace tableguard {

// The super-journal a rollback journal points at (empty when it points at none or cannot be
// read).
QString superJournalOf(const QString& journal);

// Rolls back the unfinished write a killed process left on a table file, as SQLite does at
// its next write open. True when no journal is left beside the file (none was there, or it was
// rolled back); false when it could not be (another program is writing, no write access).
bool rollBackHotJournal(const QString& tableFile);

// The clean-up after killed runs, for the tables of folder that no other program holds (each
// taken under a persistent lock for the time it is looked at): their unfinished writes are
// rolled back, then every super-journal no journal points at any more is removed. Returns the
// number of super-journals removed. Never raises.
int cleanUpAfterKilledRuns(const QString& folder);

} // namespace tableguard
