// C exports: the load repartition window.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "analysis/Repart.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "exports/ExportState.h"

#include <QPointer>

using namespace orvobox;
using orvobox::analysis::TfmRepart;

namespace {
// Null whenever no repartition window is open. openRepart and the save export rely on this.
QPointer<TfmRepart> g_repart;

// Display options 20, 22 and 23 off for the window's life, back on every return.
class RepartOptions {
public:
    // Saves the three display flags and then clears them. It is built after the busy check, so a
    // refused call leaves the flags untouched.
    RepartOptions() : m_tools(Display.ToolItems), m_toes(Display.ToeLines), m_angles(Display.AngleLines)
    {
        Display.ToolItems = Display.ToeLines = Display.AngleLines = false;
    }
    // Runs on every exit from OVRepart's lambda, including after a swallowed exception, and
    // restores each flag to its saved value.
    ~RepartOptions()
    {
        Display.ToolItems = m_tools;
        Display.ToeLines = m_toes;
        Display.AngleLines = m_angles;
    }
    // Copying is deleted, so each saved state is restored by exactly one destructor.
    RepartOptions(const RepartOptions&) = delete;
    RepartOptions& operator=(const RepartOptions&) = delete;

private:
    bool m_tools, m_toes, m_angles;
};
} // namespace

namespace orvobox::analysis {
TfmRepart* openRepart() { return g_repart.data(); }
}

extern "C" {

OV_EXPORT int32_t OVRepart(const char* Title, int32_t ID, uint16_t Image, uint8_t Side)
{
    return NoThrow<int32_t>(0, [&]() -> int32_t {
        // Returns 0 when busy or when a repartition window is already open.
        if (AcquisitionBusy() || g_repart) return 0;
        RepartOptions options;
        auto* w = new TfmRepart;
        g_repart = w;
        int32_t result = 0;
        try {
            w->setWindowTitle(FromC(Title));
            // Init's result goes back to the host unchanged; only a result of 1 opens the modal
            // session.
            result = w->Init(ID, Image, Side);
            if (result == 1) w->runModal();
        } catch (...) {
        }
        delete g_repart.data();
        return result;
    });
}

OV_EXPORT uint8_t OVRepartSaveToFile(uint8_t Part, int32_t /*Left*/, int32_t /*Top*/, int32_t /*Right*/,
                                     int32_t /*Bottom*/, const char* FileName, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        // Only parts 1 to 6 are accepted; for example, Part 7 returns 0. All four coordinates are
        // ignored.
        if (!g_repart || Part < 1 || Part > 6) return 0;
        return g_repart->SaveToFile(Part, FromC(FileName), AsMetafile != 0) ? 1 : 0;
    });
}

} // extern "C"
