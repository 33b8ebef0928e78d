#pragma once
// Library-wide state of OrvoBox: one set per process, alive from library load to unload.
//
// Every variable here is constant-initialised (no constructor runs at load), so any code may read
// it at any time. Values that need code are filled at load: the texts by core/Library.cpp, the
// global plate by hw/Plate.cpp, the current acquisition by acq/CurrentAcq.cpp; the settings by
// ReadIniFile at OVInit, the unit texts by InitUnitLabels.
// Qt widgets exist only once OVInit ran: the hidden main form until OVExit, the library's windows
// until the next OVInit or the end of the application object.
// The window messages the library sends to its host (OV_WM_*) have their numbers in the C header.
#include <orvobox/OrvoBoxMessages.h>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace orvobox {

class TPlate;
class TAcqui;
class TfmMain;

// ---------------------------------------------------------------------------------------------
// Initialisation and host coupling

// Kind of host program, decided from the executable's file name at load.
enum THostKind : int32_t { hkOther = 0, hkTavrine = 2, hkOrvo99 = 4 };

// Bits of OVInit's fourth argument, kept in InitOptions.
enum TInitFlag : uint32_t {
    ifDynForms = 1u << 0,      // create TfmParamDyn and TfmGraphDyn
    ifPosForm = 1u << 1,       // create TfmParamPos
    ifGraphSpeed = 1u << 3,    // gait-curves window shows rbSpeed (with bit 0)
    ifGraphRotation = 1u << 4, // ... rbRotation
    ifGraphLabels = 1u << 5,   // ... cbLib and cbDia
    ifGraphRef = 1u << 6,      // ... plRef
    ifReportMode = 1u << 7,    // report mode of the gait windows
    ifChartPopups = 1u << 9,   // chart popup menus of the analysis windows
};

// Window codes of OVShowDlgbox (TDialogCode).
enum TDialogCode : int32_t {
    dcRepartition = 12, dc3D = 13, dcGraphDyn = 24, dcStabilo = 34, dcPosturo = 35, dcFFT = 36
};

constexpr const char* OrvoBoxVersionText = "V2.11";
constexpr int32_t OrvoBoxVersionInt = 211;

inline bool NotInitialised = true;    // OVInit runs only while set
inline int64_t LoadingProcess = 0;    // process id recorded at load
inline int32_t HostWindow = -1;       // window given to OVInit (0x7F10, 0x7F11, 0x7F12)
inline int32_t ChartCopyWindow = 0;   // window given to OVSetHostHandle (0x7F16)
inline int32_t HostKind = hkOther;    // THostKind
inline int32_t ScanSpeed = 0;         // frames read in 1000 ms, measured at OVInit
inline uint32_t InitOptions = 0;      // TInitFlags bits given to OVInit
inline TfmMain* fmMain = nullptr;     // hidden main form (core/MainForm.h: TAcq, TPla, TRef, ...)

// Folder of the host executable with its trailing '/', where ORVOBOX.INI, _orvobox.log,
// OrvoBox.mld and the temporary files live. Follows ORVO_APPDIR (read at every call).
QString HostFolder();

// ---------------------------------------------------------------------------------------------
// Acquisition control flags (shared by OVCreate, OVPause/OVValidate/OVCancel, the live windows,
// the reading loops and TPlate.AutoGain)

inline bool IdleFlag = true;          // false while an acquisition or a live window runs
inline bool ValidateFlag = false;     // set by OVValidate
inline bool PauseFlag = false;        // toggled by OVPause, set during TPlate.AutoGain
inline uint8_t ActiveThreshold = 30;  // byte above which a sensor counts as load (starts as Filter)

// Drawing target given by OVInitDraw: window or device-context handle (negative: none) and rectangle.
inline int32_t DrawHandle = -1;
inline QRect DrawRect;

// The global plate, created at load by the plate code (hw/; never null while the library is
// loaded).
inline TPlate* GlobalPlate = nullptr;
// The library's one acquisition object. Created and freed by the acquisition code (acq/);
// null until then.
inline TAcqui* CurrentAcq = nullptr;

// ---------------------------------------------------------------------------------------------
// Settings of ORVOBOX.INI, in the widths they are held in (ReadIniFile clamps to the width)

struct TIniSettings {
    // [CONFIG]
    int32_t UnitPressure = 0;      // TPressureUnit
    int32_t MesureSystem = 0;      // TMesureSystem
    int32_t Positioneur = 0;       // read, no effect
    // [Main]
    int32_t LastUser = 99;
    // [PLATE]  (NAME is in PlateName below)
    uint8_t Filter = 30;
    uint8_t UsbFilter = 15;
    uint8_t AcquiFilter = 5;       // port-read threshold
    uint16_t Adress = 768;         // port base of the port card
    uint16_t FreqMax = 200;
    int32_t HorlogeDelay = 30;     // busy-wait turns of the port scan
    bool Enabled = true;           // read, no effect
    uint8_t Sensitivity = 4;       // gain of the type-3 scan
    uint8_t CalibrateMinVal = 255; // normalisation target
    bool UseRealPorts = false;     // [PLATE] RealPorts: direct port access instead of the simulated card
    // [STATIC]
    uint8_t NbScan = 10;
    // [DYNAMIC]
    double DynDuration = 1.0;      // seconds per foot
    uint16_t DynNbImg = 20;        // read, no effect
    uint16_t DynNbImgMax = 200;
    uint16_t DynFreq = 60;         // written back by OVSaveIni
    uint16_t FreqSlow = 30;
    uint16_t FreqNorm = 60;
    uint16_t FreqFast = 80;
    uint16_t FreqRun = 100;
    uint8_t NbStart = 5;
    uint8_t OverCal = 10;
    uint8_t rotation = 0;          // 1 right, 2 left (plate types 3, 4, 8)
    // [POSTURO]
    double PostDuration = 51.2;
    uint16_t PostNbImgMax = 512;
    uint16_t PostFreq = 100;
    uint16_t ScanFact = 50;
    // [IsoPression]
    uint8_t IsoPC[3] = {75, 50, 30};
};
inline TIniSettings Ini;
inline QString PlateName;          // [PLATE] NAME ("QMR38" by default)
inline bool IniFileRead = false;   // set once ReadIniFile has run (the pressure map's minimum cell half-size becomes 1)

// ---------------------------------------------------------------------------------------------
// Display options (codes 1..25 of OVConfig) and the switches without a code

struct TDisplayOptions {
    uint8_t InterpFactor = 0;      // codes 1 (2), 2 (4), 25 (8): the last one set wins; 0 = none
    bool Squares = false;          // 3 cells as squares (else ellipses)
    bool FullSize = false;         // 4 full-size cells
    bool MarkCOP = true;           // 5 centre-of-pressure marker
    bool MarkLeft = true;          // 6 left-foot marker
    bool MarkRight = true;         // 7 right-foot marker
    bool MarkPeak = true;          // 8 peak marker
    bool PathCOP = true;           // 9 centre-of-pressure path (dynamic and single-frame kinds)
    bool PathLeft = true;          // 10 left-foot path (posturography)
    bool PathRight = true;         // 11 right-foot path (posturography)
    bool PathPeak = true;          // 12 peak path (dynamic)
    bool IsoNumbers = false;       // 13 iso level numbers
    bool IsoOutlines = false;      // 14 iso outlines
    bool ImageNumber = false;      // 15 image number text
    bool Overlays = true;          // 16 overlays
    bool CenterLines = true;       // 17 centre lines
    bool MaxBehind = false;        // 18 maximum image behind a dynamic frame
    bool CellOutlines = false;     // 19 cell outlines in colour index 34
    bool ToolItems = true;         // 20 measuring-tool items
    bool AutoGain = true;          // 21 automatic gain at every OVCreate
    bool ToeLines = false;         // 22 toe lines
    bool AngleLines = false;       // 23 angle lines
    bool RepartPercent = false;    // 24 repartition percentages
    // switches without a code
    bool PathTicks = true;
    bool ImageCount = true;        // image count after the image number
    bool IsoCells = true;
    bool ChartPopups = true;       // chart popup menus; set by OVInit's flag bit 9
};
inline TDisplayOptions Display;
// The same object under a name that X11's global "Display" (declared by <QApplication>) cannot
// make ambiguous after "using namespace orvobox;".
inline TDisplayOptions& DisplayOpts = Display;
inline TDisplayOptions DisplayBackup1;  // OVSaveConfig / OVRestoreConfig (16 values)
inline TDisplayOptions DisplayBackup2;  // SaveDisplayOptions / RestoreDisplayOptions (22 values)

// Sets option Code (1..25); false for a code outside 1..25 (nothing changes).
bool SetDisplayOption(int code, bool on);
// Reads option Code (1..25): for 1, 2 and 25 whether the interpolation factor is 2, 4 or 8.
bool DisplayOption(int code);
void SaveDisplayOptions();     // second backup set
void RestoreDisplayOptions();
void SaveConfigSet1();         // first backup set (OVSaveConfig / OVRestoreConfig)
void RestoreConfigSet1();

// ---------------------------------------------------------------------------------------------
// Units, built by InitUnitLabels from Ini.UnitPressure and Ini.MesureSystem

enum TPressureUnit : int32_t { puGcm2 = 0, puKPa = 1, puPsi = 2 };
enum TMesureSystem : int32_t { msMetric = 0, msImperial = 1 };

struct TUnits {
    float PressureFactor = 1.0f;   // g/cm² -> unit in force
    float SurfaceFactor = 1.0f;    // cm² -> unit in force
    float LengthFactor = 1.0f;     // mm -> unit in force
    QString PressureLabel;         // "g/cm²", "KPa", "psi"
    QString SurfaceLabel;          // "cm²", "in²"
    QString SpeedLabel1, SpeedLabel2;   // "mm/s", "in/s"
    QString LengthLabel1, LengthLabel2; // "mm", "in"
    QString SmallSurfaceLabel;     // "mm²", "in²"
    QString ScaleLabel;            // "cm", "x10in"
    QString PressureFormat;        // "%5.0f", "%4.1f"
    QString SurfFormat;            // "%5.0f", "%3.2f"
    QString LengthFormat;          // "%3.1f", "%2.2f"
    QString PositionFormat;        // "%3.1f", "%3.3f": positions (cm, x10in) to a step of 1 mm at most
};
inline TUnits Units;
void InitUnitLabels();
// A text of the library in the language of its dictionary ("OrvoBox.mld"); the French text
// itself without a dictionary or an entry.
QString LibText(const QString& french);

// ---------------------------------------------------------------------------------------------
// The library's windows. Their owners register a factory; every OVInit frees the windows of
// the start before and calls the factories in this order (by its flags). The windows outlive
// OVExit and are freed when the application object goes away.

enum class LibForm { ParamDyn, GraphDyn, ParamPos, ToolMes, MsgBox, Progress };
// Factory gets OVInit's flags and returns the new window (or null). Register from a static
// initialiser or before OVInit; registering again replaces the factory.
void RegisterFormFactory(LibForm form, std::function<QWidget*(uint32_t initFlags)> factory);
// The window created by OVInit, or null (also after it was destroyed).
QWidget* LibraryForm(LibForm form);

// Analysis windows that OVShowDlgbox shows or hides: their owners declare them while they live.
void SetDialogWindow(int32_t dialogCode, QWidget* window);
QWidget* DialogWindow(int32_t dialogCode);

} // namespace orvobox
