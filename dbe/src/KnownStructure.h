#pragma once
// What cursors read of table files' structure (the field and index lists), kept for the next
// cursor on the same file. A kept structure is taken again only while the file is the same
// file (device and inode), unchanged since (size, modification and change times) and of the
// same schema version. Most changes of the field or index lists change the schema version;
// those that only rewrite rows of the structure tables (the primary index of an auto-increment
// field) show in the stamp alone, as does a file deleted, replaced or written over. So a file
// whose stamp is still settling (changed within the last moments) is not kept.
#include "Internal.h"
#include "QueryConnections.h"

namespace dbe::detail {

struct KnownStructure {
    TableMeta meta;
    int rowidField = -1;
};

// The schema version of a file (the schema of a connection), -1 when it cannot be read.
int schemaVersion(sqlite3* db, const QString& schema = QStringLiteral("main"));
// The structure kept of the file at `path` (absolute) for that stamp and schema version.
bool knownStructure(const QString& path, const FileStamp& stamp, int version, KnownStructure& out);
void rememberStructure(const QString& path, const FileStamp& stamp, int version, const KnownStructure& s);
// Forgets what was kept of a file (this process changes, replaces or deletes it).
void forgetStructure(const QString& path);

} // namespace dbe::detail
