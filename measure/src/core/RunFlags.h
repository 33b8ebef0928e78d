// What runs now in the library: the flags an export sets for the length of its call, and the
// rules by which the other exports, the windows and the acquisition code wait for them. One set
// per process, like the acquisition control flags of core/Globals.h they join.
#pragma once

#include "core/Globals.h"

#include <cstdint>

namespace orvobox {

// Set while the drawing target is a device context of the library's own bitmap (OVDrawMultiSave).
inline bool TargetIsDC = false;
// Set for the whole of OVCreate, dialogs and storage included (the idle flag is true again
// while the parameter dialogs are shown).
inline bool CreateRunning = false;

// Set while an export other than OVCreate shows one of the library's modal dialogs (the
// gait-line file dialog): the host's handlers run meanwhile. The export has taken what it needs
// from the current acquisition before, so the host may draw and read acquisitions as usual; only
// what takes the main form away or needs it (OVExit, OVCreate, the dialog again) waits.
inline bool DialogRunning = false;
// Set for the whole of OVInit (the scan-speed measure pumps the host's messages).
inline bool InitRunning = false;

// True while OVInit, OVCreate, an acquisition read or a live window runs: the exports that load,
// replace or edit the current acquisition or the drawing target refuse with -3 then.
inline bool AcquisitionBusy()
{
    return CreateRunning || InitRunning || !IdleFlag;
}
// AcquisitionBusy, or a modal dialog of an export is open over the main form.
inline bool FormBusy()
{
    return AcquisitionBusy() || DialogRunning;
}
constexpr int32_t kBusy = -3;

// Sets a flag for a scope (the running flags above).
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
private:
    bool& m_flag;
};

} // namespace orvobox
