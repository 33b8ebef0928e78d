#pragma once
// Table files that come from outside the program (unpacked from an archive that another
// installation wrote, or sent by anybody): checked before any cursor reads them, and read only.

#include <dbe/Table.h>
#include <dbe/Types.h>

#include <QList>
#include <QString>

namespace dbe {

// Checks a table file from outside. It is opened read-only and defensive (SQLite's defensive
// mode, trusted_schema off: nothing the file's schema names runs with any trust), must pass
// SQLite's quick_check, may hold only tables and indexes (no view, no trigger), and must carry
// the engine's field list whose inner table exists with every listed column.
// Returns the file's fields. Raises EngineError HeaderCorrupt (not a table file at all),
// FileCorrupt (damaged, or not shaped as an engine table) or NoSuchTable (missing), the file
// named in the message.
QList<FieldDef> CheckUntrustedTable(const QString& path);

// The format mark of the table files this engine writes and reads (the "format" line of the
// file's table information); a file of a later engine carries a greater one.
constexpr int TableFormat = 1;
// The format mark of a table file (TableFormat for a file that carries none); -1 when the mark
// is no number. Raises as CheckUntrustedTable for a file that is missing or no table file.
int TableFormatOf(const QString& path);

// Opens a cursor on such a file (its DatabaseName and TableName set by the caller): checks
// the file as above, then opens it read-only. The cursor's connection is defensive too, as
// every read-only connection of the engine is.
void OpenUntrusted(Table& table);

} // namespace dbe
