#pragma once
// ORVOBOX.INI, the plate's and the recordings' settings: reading it at OVInit also selects the
// global plate and sets its ports, so it sits with the plate code.
#include <QString>

namespace orvobox {

// Full path of ORVOBOX.INI in the host folder.
QString IniFileName();
// Reads ORVOBOX.INI into Ini / PlateName and selects the global plate by name (needs the
// hidden main form's TPla open for the selection; without it the selection fails).
void ReadIniFile();
// Writes [Dynamic] Freq, [Config] UnitPressure, [Config] MesureSystem, [Main] LastUser.
void SaveIniFile();

} // namespace orvobox
