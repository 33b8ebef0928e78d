#pragma once
// Settings of the simulated plate, shared by DLLVexor.so and the simulated port card.
//
// Read from "DLLVexor.ini" in the program folder (env ORVO_APPDIR when set, else the folder
// of the running executable), section [Simulator]; environment variables override the file:
//
//   key        env               values                               default
//   Mode       ORVO_SIM_MODE     stand | walk | sway | empty          stand
//   Rate       ORVO_SIM_RATE     scans per second (0: unpaced)        100
//   Fail       ORVO_SIM_FAIL     none | init | lost:<n> | gone:<n>    none
//   Cols       ORVO_SIM_COLS     sensors per row                      0 (caller's or 64)
//   Rows       ORVO_SIM_ROWS     sensor rows                          0 (caller's or 64)
//   Seed       ORVO_SIM_SEED     patient seed                         1
//   VPFull     ORVO_SIM_VPFULL   output level at which a standing     150
//                                peak reaches 255
//   VP         ORVO_SIM_VP       output level at start                118
//   FenwaPeak  ORVO_SIM_FENWAPEAK  standing peak of fenwa frames      200
#include "FeetModel.h"

#include <string>

namespace orvo::drivers::sim {

enum class Failure { None, Init, Lost, Gone };

struct SimSettings {
    Mode mode = Mode::Stand;
    double rateHz = 100.0;
    Failure failure = Failure::None;
    int failAfter = 0;       // frames delivered before the interface is lost (Lost, Gone)
    int cols = 0;            // 0: not set
    int rows = 0;
    uint32_t seed = 1;
    int vpFull = 150;
    int vp = 118;
    int fenwaPeak = 200;
    std::string iniFile;     // the file read (may not exist)
};

// "none", "init", "lost:<n>", "gone:<n>"; false on anything else.
bool parseFailure(const std::string& text, Failure& failure, int& after);

// Program folder with a trailing '/'.
std::string appDir();

// File (when it exists) then environment.
SimSettings loadSimSettings();
// Applies "key=value" lines of the [Simulator] section of an INI text.
void applyIniText(const std::string& text, SimSettings& s);
// Applies the ORVO_SIM_* environment variables.
void applyEnvironment(SimSettings& s);

}  // namespace orvo::drivers::sim
