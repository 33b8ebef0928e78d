#pragma once
// The copy of the data folder made at the end of the program (ORVO.INI [Options] SaveActive,
// SaveDir), once the data module has disconnected.
#include <QString>
#include <QStringList>

namespace orvo99 {

// Copies every file of dataDir into saveDir and answers the failures, one line each (empty when
// everything was copied):
//  - saveDir is created when missing; a saveDir that is dataDir or inside it is refused;
//  - table files go through the engine's online backup (a consistent state even while another
//    program writes), other files are copied plainly; lock files (".<table>.lck") and journals
//    ("-journal", "-wal", "-shm") are skipped, and so are folders;
//  - each file is written as "<name>.tmp", flushed, then renamed over the older copy, so a copy
//    that fails leaves the older one whole.
QStringList CopyDataFolder(const QString& dataDir, const QString& saveDir);

// The end-of-program copy: AppDir + "DATA" into IniSaveDir (a setting with '\' read as a
// separator, relative to AppDir); the failures shown together in one message box. Returns
// whether everything was copied.
bool RunDataCopy();

} // namespace orvo99
