#pragma once
// Program-wide settings of Orvo99: the program folder, the values read from ORVO.INI and
// ORVOBOX.INI at start-up, and the few values the windows share while the program runs.
// Before ReadIniSettings every value holds its zero value.
#include <QString>
#include <array>

namespace orvo99 {

extern QString AppDir;            // program folder, with a trailing '/'
extern bool IniCreateAlias;       // [Main] CreateAlias
extern bool IniLockTables;        // [Main] LockTables
extern bool StartupOk;            // the library came up (set by the main window's creation)
extern bool IniRealSizePreview;   // [Main] RealSizePreview
extern std::array<QString, 3> MesureTypeNames;  // 0 static, 1 dynamic, 2 posturological
extern int IniLanguage;           // [Main] Language
extern int LastDataId;            // acquisition last chosen in the browser or last recorded
extern bool LastDataChanged;
extern QString PlateName;         // ORVOBOX.INI [Plate] Name
extern QString IniSaveDir;        // [Options] SaveDir
extern bool IniSaveActive;        // [Options] SaveActive

// Every value back to its zero value (tests).
void ResetSettings();
// AppDir := the program folder (ORVO_APPDIR when set), then ReadIniSettings.
void Define();
// Reads ORVO.INI and ORVOBOX.INI of AppDir; a file that does not exist leaves its values
// as they are.
void ReadIniSettings();

// A weight typed by the operator ("70,5" or "70.5"); false when it is not a number.
bool parseWeight(const QString& text, double& value);

} // namespace orvo99
