#pragma once
// A table another program holds is busy, not damaged: what holds it, and the words the user is
// told (NoticeKind::TableBusy): which table, held by what, and that it is not repaired.
#include <QString>

namespace dbe { class EngineError; }

namespace tableguard {

// What holds a table file so that it cannot be read now: another connection's write
// transaction (a plain SQLite tool, a workstation writing), in the words of the busy notice;
// empty when nothing does. A short write is waited for, up to waitMs, the host's windows
// breathing meanwhile.
QString tableHeldBy(const QString& tableFile, int waitMs = 1000);

// What holds a table, read from the engine's refusal to open it: a lock of another process
// (with its number), else a write transaction.
QString heldByOf(const dbe::EngineError& e);

// The text of the busy notice: the table, what holds it, that it is neither damaged nor repaired,
// and what "Réessayer" and "Ignorer" do.
QString busyTableText(const QString& tableFile, const QString& heldBy);

} // namespace tableguard
