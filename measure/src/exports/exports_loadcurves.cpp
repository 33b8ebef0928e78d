// C exports: the left/right and single-foot curve windows.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "analysis/GraphDynLR.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "exports/ExportState.h"

#include <QPointer>

using namespace orvobox;
using orvobox::analysis::TfmGraphDynLR;

namespace {
QPointer<TfmGraphDynLR> g_lr;
}

namespace orvobox::analysis {
TfmGraphDynLR* openGraphDynLR() { return g_lr.data(); }
}

extern "C" {

OV_EXPORT void OVGraphDynLR(int32_t ID, uint16_t Image, uint8_t View, const char* Title)
{
    NoThrowVoid([&] {
        if (exports::AcquisitionBusy() || g_lr) return;
        const bool savedTools = Display.ToolItems;
        Display.ToolItems = false;
        try {
            auto* w = new TfmGraphDynLR;
            g_lr = w;
            w->setWindowTitle(FromC(Title));
            w->ID = ID;
            w->View = View <= 4 ? View : 0;
            // The frame is mapped on ID's own acquisition once it is loaded.
            if (w->GraphDynLRInit()) {
                w->selectImage(Image);
                w->runModal();
            }
            delete w;
        } catch (...) {
            delete g_lr.data();
        }
        Display.ToolItems = savedTools;
    });
}

OV_EXPORT uint8_t OVGraphDynLRSaveToFile(uint8_t Chart, const char* FileName, int32_t /*Left*/, int32_t /*Top*/,
                                         int32_t Right, int32_t Bottom, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        if (!g_lr) return 0;
        return g_lr->SaveToFile(Chart, FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

} // extern "C"
