/*
 * Holds the program-wide settings as plain globals, fills them from the INI files of the program
 * folder, and parses typed weights. Define sets AppDir before reading, because both INI files are
 * looked up in AppDir.
 */
#include "Define.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/Paths.h>

#include <QDir>
#include <QFileInfo>

namespace orvo99 {

QString AppDir;
bool IniCreateAlias = false;
bool IniLockTables = false;
bool StartupOk = false;
bool IniRealSizePreview = false;
std::array<QString, 3> MesureTypeNames;
int IniLanguage = 0;
int LastDataId = 0;
bool LastDataChanged = false;
QString PlateName;
QString IniSaveDir;
bool IniSaveActive = false;

void ResetSettings()
{
    AppDir.clear();
    // Puts back exactly what a fresh process holds, so that one test does not see the settings of
    // another.
    IniCreateAlias = IniLockTables = StartupOk = IniRealSizePreview = false;
    MesureTypeNames = {};
    IniLanguage = 0;
    LastDataId = 0;
    LastDataChanged = false;
    PlateName.clear();
    IniSaveDir.clear();
    IniSaveActive = false;
}

void Define()
{
    AppDir = orvo::common::AppDir();
    ReadIniSettings();
}

namespace {
// Booleans are stored as integers: 0 false, anything else true.
bool readFlag(const orvo::common::IniFile& ini, const QString& section, const QString& key, bool def)
{
    // The default is written as 1 or 0 so that a missing key answers it: with def true, an absent
    // CreateAlias reads true.
    return ini.ReadInteger(section, key, def ? 1 : 0) != 0;
}
} // namespace

void ReadIniSettings()
{
    const QString orvoIni = orvo::common::findFileNoCase(AppDir, QStringLiteral("ORVO.INI"));
    // A key missing from an existing ORVO.INI takes the default given here, not its zero value.
    // RealSizePreview and CreateAlias default to true, LockTables and SaveActive to false, and
    // SaveDir to AppDir's data.sav in native separators.
    if (QFileInfo(orvoIni).isFile()) {
        const orvo::common::IniFile ini(orvoIni);
        IniRealSizePreview = readFlag(ini, QStringLiteral("Main"), QStringLiteral("RealSizePreview"), true);
        IniCreateAlias = readFlag(ini, QStringLiteral("Main"), QStringLiteral("CreateAlias"), true);
        IniLockTables = readFlag(ini, QStringLiteral("Main"), QStringLiteral("LockTables"), false);
        IniLanguage = ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Language"), 0);
        IniSaveDir = ini.ReadString(QStringLiteral("Options"), QStringLiteral("SaveDir"),
                                    QDir::toNativeSeparators(AppDir + QStringLiteral("data.sav")));
        IniSaveActive = readFlag(ini, QStringLiteral("Options"), QStringLiteral("SaveActive"), false);
    }
    const QString boxIni = orvo::common::findFileNoCase(AppDir, QStringLiteral("ORVOBOX.INI"));
    if (QFileInfo(boxIni).isFile())
        PlateName = orvo::common::IniFile(boxIni).ReadString(QStringLiteral("Plate"), QStringLiteral("Name"), QString());
}

bool parseWeight(const QString& text, double& value)
{
    // Weights are typed with a comma; the conversion takes '.' whatever the format setting,
    // so both forms read on any locale.
    QString t = text.trimmed();
    // "70,5" becomes "70.5" and reads 70.5, while "1.234,5" becomes "1.234.5" and fails. A blank
    // text fails before any conversion.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return !t.isEmpty() && orvo::common::TryStrToFloat(t, value);
}

} // namespace orvo99
