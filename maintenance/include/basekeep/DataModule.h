#pragma once
// The data module of Basekeep: the database connection "DB" under the configured alias,
// Version.db, and the program folder.
#include <dbe/Dbe.h>

#include <QString>

namespace basekeep {

// The program folder with a trailing separator; set when the data module is created,
// cleared when it is destroyed.
extern QString AppDir;

// Asks the program to end: the message loop is not entered (or left at once).
void RequestTerminate();
bool TerminateRequested();
void ClearTerminateRequest();   // tests

// The settings file of the program: AppDir + "ORVO.INI" when it exists, else
// AppDir + "DURSEL.INI" when it exists, else empty.
QString SettingsFile();

class TF_Data {
public:
    // Runs DataModuleCreate.
    TF_Data();
    ~TF_Data();
    TF_Data(const TF_Data&) = delete;
    TF_Data& operator=(const TF_Data&) = delete;

    dbe::Database DB;       // database name "DB"
    dbe::Table tVersion;    // Version.db on "DB"

    // Connects DB under the alias of the settings (re-created on AppDir + "DATA" when
    // CreateAlias). A missing alias (CreateAlias false) shows its message, asks the program to
    // end and leaves DB disconnected. Engine errors of the connection are raised.
    void DataModuleCreate();
    void DataModuleDestroy();

    // The smallest Version of Version.db as a single-precision value; 0 when it is empty.
    float LowestVersion();

    QString AliasName() const { return aliasName_; }
    bool CreateAlias() const { return createAlias_; }

private:
    QString aliasName_;
    bool createAlias_ = true;
};

// The data module of the running program (nullptr when none).
TF_Data* F_Data();

// Whether a lowest version passes a gate (the single-precision value compared with the
// constant as the original comparison did: a stored 1.2 passes the gate 1.2).
bool VersionAtLeast(float lowest, double gate);

} // namespace basekeep
