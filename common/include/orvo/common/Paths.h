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
// The program's own folder for temporary files of this user: "orvo" in the session's runtime
// folder ($XDG_RUNTIME_DIR), else "orvo-<uid>" in the system's temporary folder; mode 0700,
// refused (empty) when it is a link or another user's.
QString runtimeTempRoot();
// A folder private to this process (mode 0700, "orvo-<pid>-XXXXXX") under runtimeTempRoot(),
// in the system's temporary folder when there is none; created on first use (the folders of
// processes that no longer run are removed then), removed at exit. Patients' data unpacked
// there never sits in a folder others can read.
QString privateTempDir();
// A new "orvo-<pid>-XXXXXX" folder of mode 0700 in root (made private first); empty on failure.
QString createPrivateTempDir(const QString& root);
// The folder privateTempDir() makes: in runtimeTempRoot(), else straight in the system's
// temporary folder (mode 0700 too, the shared folder left as it is); empty when neither can be
// made.
QString createProcessTempDir();
// Removes the "orvo-<pid>-XXXXXX" folders of folder whose process no longer runs: only real
// folders (no links) of this user. Returns how many were removed.
int removeStaleTempDirs(const QString& folder);
// The same in runtimeTempRoot() and in the system's temporary folder (where a process killed
// before this version left them).
int removeStaleTempDirs();
// a + '/' + b, with exactly one separator between them.
QString joinPath(const QString& a, const QString& b);

} // namespace orvo::common
