/*
 * Holds the shared data module and some process-wide state: a pointer to the one live TF_Data, a
 * terminate flag, and the location of the settings file. Building a TF_Data registers it for
 * F_Data(), closes and then reopens the database under an alias, and reads the alias name and a
 * recreate switch from the INI file. When the alias is not recreated and cannot be found, a
 * message is shown and the terminate flag is set rather than an exception being thrown. Destroying
 * the module closes both tables and clears the registration and AppDir. LowestVersion returns the
 * smallest version stored in the Version table.
 */
#include <basekeep/DataModule.h>

#include <orvo/common/IniFile.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/DialogService.h>

#include <QFile>

namespace basekeep {

QString AppDir;

namespace {
bool g_terminate = false;
TF_Data* g_data = nullptr;
} // namespace

void RequestTerminate() { g_terminate = true; }
bool TerminateRequested() { return g_terminate; }
void ClearTerminateRequest() { g_terminate = false; }

QString SettingsFile()
{
    // An empty AppDir falls back to the library's application folder. ORVO.INI takes precedence
    // over DURSEL.INI, and an empty result means neither file exists.
    const QString dir = AppDir.isEmpty() ? orvo::common::AppDir() : AppDir;
    if (QFile::exists(dir + QStringLiteral("ORVO.INI")))
        return dir + QStringLiteral("ORVO.INI");
    if (QFile::exists(dir + QStringLiteral("DURSEL.INI")))
        return dir + QStringLiteral("DURSEL.INI");
    return {};
}

TF_Data* F_Data() { return g_data; }

// Widens the float before comparing and returns true unless lowest is strictly below gate. For
// example, lowest 1.0 against gate 1.2 gives false.
bool VersionAtLeast(float lowest, double gate) { return !(static_cast<double>(lowest) < gate); }

TF_Data::TF_Data() : DB(QStringLiteral("DB"), QStringLiteral("ORVOQMR"))
{
    g_data = this;
    tVersion.Name = QStringLiteral("tVersion");
    tVersion.setDatabaseName(QStringLiteral("DB"));
    tVersion.setTableName(QStringLiteral("Version.db"));
    // If creation throws, the registration is undone so that F_Data() never returns a half-built
    // module.
    try {
        DataModuleCreate();
    } catch (...) {
        g_data = nullptr;
        throw;
    }
}

TF_Data::~TF_Data()
{
    DataModuleDestroy();
    if (g_data == this)
        g_data = nullptr;
    AppDir.clear();
}

void TF_Data::DataModuleCreate()
{
    DB.Close();
    DB.AliasName = QStringLiteral("ORVOQMR");
    aliasName_ = QStringLiteral("ORVOQMR");
    AppDir = orvo::common::AppDir();
    const QString ini = SettingsFile();
    // Without an INI file the alias is always recreated, under the name ORVOQMR.
    createAlias_ = true;
    if (!ini.isEmpty()) {
        orvo::common::IniFile f(ini);
        createAlias_ = f.ReadBool(QStringLiteral("Main"), QStringLiteral("CreateAlias"), true);
        aliasName_ = f.ReadString(QStringLiteral("Main"), QStringLiteral("NomAlias"), QStringLiteral("ORVOQMR"));
    }
    dbe::Session& s = dbe::session();
    if (createAlias_) {
        if (s.IsAlias(aliasName_))
            s.DeleteAlias(aliasName_);
        s.AddStandardAlias(aliasName_, AppDir + QStringLiteral("DATA"), QStringLiteral("PARADOX"));
    } else {
        // When the alias is not recreated it must already exist. A failed lookup shows a message,
        // requests termination and returns with DB still closed.
        try {
            (void)s.GetAliasParams(aliasName_);
        } catch (const dbe::EngineError&) {
            orvo::platform::ShowMessage(QStringLiteral("Information BDE : alias %1 non trouvé !").arg(aliasName_));
            RequestTerminate();
            return;
        }
    }
    DB.AliasName = aliasName_;
    DB.Open();
}

void TF_Data::DataModuleDestroy()
{
    tVersion.Close();
    DB.Close();
}

float TF_Data::LowestVersion()
{
    tVersion.Open();
    float lowest = 0.0f;
    tVersion.First();
    // The minimum is seeded from the first row, so an empty table yields 0.
    if (!tVersion.Eof())
        lowest = static_cast<float>(tVersion.FieldByName(QStringLiteral("Version"))->AsFloat());
    for (; !tVersion.Eof(); tVersion.Next()) {
        const float v = static_cast<float>(tVersion.FieldByName(QStringLiteral("Version"))->AsFloat());
        if (v < lowest)
            lowest = v;
    }
    tVersion.Close();
    return lowest;
}

} // namespace basekeep
