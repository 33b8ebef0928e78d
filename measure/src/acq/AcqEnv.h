#pragma once
// What the acquisition code reads from and does to the rest of the library: the
// library-wide settings and flags, the host window, the library's small windows and the
// drawing target. Kept in one place so the acquisition code reads like the rest. The
// acquisition code sees only these declarations: their bodies reach the library's dialogs and
// drawing, so they sit above the windows, in dialogs/AcqEnv.cpp.
#include <QString>
#include <cstdint>
#include <functional>

namespace orvobox {

class TAcqui;
class TPlate;

namespace env {

// Settings and library-wide state.
uint8_t activeThreshold();
double pressureFactor();   // 1, 0.09807 or 0.01422
double surfaceFactor();    // 1 or 0.155
double lengthFactor();     // 1 or 0.03937
uint8_t staticScans();     // [STATIC] NBSCAN
uint8_t dynamicStartCount();  // [DYNAMIC] NbStart
uint16_t scanSpeed();      // frames per second measured at OVInit
uint8_t normalizeTarget(); // [PLATE] CalibrateMinVal or OVSetCalibrate
uint16_t postureDialogFrequency();  // the posture parameter dialog's frequency
bool idle();
void setIdle(bool);
int32_t hostWindow();      // window given to OVInit (-1: none)

// Windows and messages.
void postFootWait(int foot);  // message 0x7F10, WParam 1, LParam foot
// The library's own message box; returns 1 for OK, 2 for Cancel.
int libraryMessageBox(const QString& caption, const QString& text, bool showCancel);
// An ordinary message box; OK only, or OK/Cancel (returns true for OK).
bool messageBoxOk(const QString& caption, const QString& text, bool withCancel);
// The Yes/No confirmation; true for Yes.
bool confirmYesNo(const QString& text);
void progressShow(int max, const QString& text);
void progressUpdate(int position, const QString& text);
void progressHide();
void hourglass(bool on);
void processMessages();
void sleepMs(int ms);
uint32_t tickCount();

// The drawing target.
void invalidateTarget();
// Draws image Image (0-based) of Acq into the drawing target: pressure map, centre-line
// style 1, with the measuring tool's items.
void drawReplay(TAcqui& Acq, int Image);

// Test seam: when set, frames are read through this function instead of TPlate::Scan.
using FrameReader = std::function<void(TPlate& plate, uint8_t* buffer, int scans)>;
void setFrameReader(FrameReader);
void scan(TPlate& plate, uint8_t* buffer, int scans);

} // namespace env
} // namespace orvobox
