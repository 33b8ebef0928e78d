// C exports: the left/right and single-foot curve windows.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "analysis/GraphDynLR.h"
#include "analysis/GraphDynSP.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "exports/ExportState.h"

#include <QPointer>

using namespace orvobox;
using orvobox::analysis::TfmGraphDynLR;
using orvobox::analysis::TfmGraphDynSP;

namespace {
// Holds the open left/right window. A QPointer becomes null once the window is deleted, so
// openGraphDynLR and the save export find no window after OVGraphDynLR has returned.
QPointer<TfmGraphDynLR> g_lr;
QPointer<TfmGraphDynSP> g_sp;
}

namespace orvobox::analysis {
TfmGraphDynLR* openGraphDynLR() { return g_lr.data(); }
TfmGraphDynSP* openGraphDynSP() { return g_sp.data(); }
}

extern "C" {

OV_EXPORT void OVGraphDynLR(int32_t ID, uint16_t Image, uint8_t View, const char* Title)
{
    NoThrowVoid([&] {
        // Refused while an acquisition runs or while a left/right window is already open, so this
        // call never opens a second window.
        if (AcquisitionBusy() || g_lr) return;
        // The tool items are switched off for the window's life. They are restored after the
        // catch(...), so an exception inside the window still puts them back.
        const bool savedTools = Display.ToolItems;
        Display.ToolItems = false;
        auto* w = new TfmGraphDynLR;
        g_lr = w;
        try {
            w->setWindowTitle(FromC(Title));
            w->ID = ID;
            // Views above 4 fall back to 0; for example, View 7 gives 0.
            w->View = View <= 4 ? View : 0;
            // The frame is mapped on ID's own acquisition once it is loaded.
            if (w->GraphDynLRInit()) {
                // The image is selected only after a successful init. A failed init skips
                // runModal, but the window is still deleted below.
                w->selectImage(Image);
                w->runModal();
            }
        } catch (...) {
        }
        // Deleting through g_lr.data() also nulls g_lr, so the save export works only between the
        // creation and this line.
        delete g_lr.data();
        Display.ToolItems = savedTools;
    });
}

// Left and Top are ignored, and Right and Bottom are passed as the size. The result is 1 on
// success, and 0 when no window is open or the save fails.
OV_EXPORT uint8_t OVGraphDynLRSaveToFile(uint8_t Chart, const char* FileName, int32_t /*Left*/, int32_t /*Top*/,
                                         int32_t Right, int32_t Bottom, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        if (!g_lr) return 0;
        return g_lr->SaveToFile(Chart, FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

// Works like OVGraphDynLR, but the tool items are left alone and Side is passed unchecked.
OV_EXPORT void OVGraphDynSP(int32_t ID, uint8_t Side, const char* Title)
{
    NoThrowVoid([&] {
        if (AcquisitionBusy() || g_sp) return;
        auto* w = new TfmGraphDynSP;
        g_sp = w;
        try {
            w->ID = ID;
            w->Side = Side;
            w->setWindowTitle(FromC(Title));
            if (w->GraphDynSPInit()) w->runModal();
        } catch (...) {
        }
        delete g_sp.data();
    });
}

OV_EXPORT uint8_t OVGraphDynSPSaveToFile(const char* FileName, int32_t /*Left*/, int32_t /*Top*/, int32_t Right,
                                         int32_t Bottom, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        if (!g_sp) return 0;
        return g_sp->SaveToFile(FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

} // extern "C"
