#pragma once
// The order of names (orvo::common::compareNames) as the SQLite collations ORVO_NAME and
// ORVO_NAME_CI. The engine registers them on each of its connections and orders every view on an
// alphanumeric field with them; the table files never depend on them (their indexes keep
// SQLite's own collations). A program that reads the files with plain SQLite and wants the
// engine's order registers them on its connection.
struct sqlite3;

namespace dbe {

void RegisterNameCollations(sqlite3* db);

} // namespace dbe
