#pragma once
#include <QString>

namespace orvo::common {

// Folder of the running executable with a trailing '/'; the environment variable
// ORVO_APPDIR replaces it (a trailing '/' is added when missing).
QString AppDir();
// The entry of folder named name whatever its case, or folder/name when there is none.
QString findFileNoCase(const QString& folder, const QString& name);
// A path read from the settings, written the Windows way:
//  - '\' separators become '/';
//  - a path with a drive letter ("c:\orvo99\data.sav") is taken relative to base: the drive
//    is dropped, then the first folder when it is the program's own folder of the original
//    install ("orvo", "orvo99", ... or the name of base's folder) and more follows:
//    "c:\orvo99\data.sav" -> base + "data.sav", "c:\orvo99\DATA\x.db" -> base + "DATA/x.db",
//    "c:\x.ini" -> base + "x.ini", "d:\Sauvegarde\Orvo" -> base + "Sauvegarde/Orvo";
//  - a rooted path without a drive ("/home/x" or "\\x") is kept as is (with '/' separators);
//  - any other relative path is taken relative to base.
// Each part is then looked up case-insensitively when the folder exists.
QString fromWindowsPath(const QString& setting, const QString& base = AppDir());
// A folder private to this process (mode 0700), created on first use, removed at exit.
QString privateTempDir();
// a + '/' + b, with exactly one separator between them.
QString joinPath(const QString& a, const QString& b);

} // namespace orvo::common
