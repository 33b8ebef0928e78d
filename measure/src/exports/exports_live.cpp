// C exports: the live views.
#include "OrvoBox.h"

#include "analysis/Electro.h"
#include "analysis/LiveCalc.h"
#include "analysis/LiveView.h"
#include "acq/Acqui.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "core/MainForm.h"
#include "exports/ExportState.h"

#include <orvo/platform/DialogService.h>

using namespace orvobox;

namespace {

// Puts the idle and pause flags and NBSCAN back on every way out of a live window.
class LiveScope {
public:
    // NbScan is saved first and both flags are cleared, so the live window runs with IdleFlag
    // false.
    LiveScope() : m_scans(Ini.NbScan) { IdleFlag = false; PauseFlag = false; }
    ~LiveScope()
    {
        // The window may change NbScan, and that change is undone here.
        IdleFlag = true;
        PauseFlag = false;
        Ini.NbScan = m_scans;
    }
    // Copying is forbidden, so a copy cannot restore the flags and NbScan a second time.
    LiveScope(const LiveScope&) = delete;
    LiveScope& operator=(const LiveScope&) = delete;
private:
    uint8_t m_scans;
};

} // namespace

extern "C" {

OV_EXPORT int32_t OVLive(int32_t /*Value*/)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, []() -> int32_t {
        if (!fmMain || !GlobalPlate || !CurrentAcq) return -1;
        // The scope is declared before the window, so the window is destroyed first and the flags
        // are put back after it.
        LiveScope scope;
        analysis::TfmLive window;
        return orvo::platform::dialogs().execDialog(&window, QStringLiteral("TfmLive"));
    });
}

OV_EXPORT int32_t OVElectroPosturo(int32_t NbPoints)
{
    if (AcquisitionBusy()) return kBusy;
    // The point count is checked before NoThrow, so a negative count gives -1 without touching the
    // forms.
    const int n = analysis::ElectroPointCount(NbPoints);
    if (n < 0) return -1;
    return NoThrow<int32_t>(-1, [n]() -> int32_t {
        if (!fmMain || !GlobalPlate || !CurrentAcq) return -1;
        LiveScope scope;
        analysis::TfmElectro window;
        window.SetNbImages(uint16_t(n));
        return orvo::platform::dialogs().execDialog(&window, QStringLiteral("TfmElectro"));
    });
}

} // extern "C"
