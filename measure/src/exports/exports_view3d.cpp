// C exports: the 3D view.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "analysis/View3D.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "core/HostMessages.h"
#include "exports/ExportState.h"

#include <QLayout>
#include <QPointer>

using namespace orvobox;
using orvobox::analysis::Tfm3D;

namespace {
// Null whenever no 3D window is open. openView3D and OV3DSaveToFile rely on this.
QPointer<Tfm3D> g_view3d;
}

namespace orvobox::analysis {
Tfm3D* openView3D() { return g_view3d.data(); }
}

extern "C" {

OV_EXPORT int32_t OVShow3D(const char* Title, int32_t ID, uint16_t Image, uint8_t Side)
{
    return NoThrow<int32_t>(0, [&]() -> int32_t {
        if (AcquisitionBusy() || g_view3d) return 0;
        auto* w = new Tfm3D;
        g_view3d = w;
        int32_t result = 0;
        try {
            w->setWindowTitle(FromC(Title));
            // Show3D's result is returned to the host. Only 1 goes on to the copy and the modal
            // session.
            result = w->Show3D(ID, Image, Side);
            if (result == 1) {
                if (Tfm3D::compactHost()) {
                    if (w->layout()) w->layout()->activate();
                    // The chart is copied at its own size, or at 600 x 500 when it has no size
                    // yet.
                    w->ch3D->copyToClipboard(w->ch3D->size().isEmpty() ? QSize(600, 500) : w->ch3D->size());
                    const int kind = w->Acq->TypeAcq;
                    // The number depends on the acquisition kind: static gives 12, dynamic gives
                    // 221 for Side 1 and 222 otherwise, and any other kind gives 32. For example,
                    // dynamic with Side 2 gives 222.
                    PostChartCopied(kind == mkStatic ? 12 : kind == mkDynamic ? (Side == 1 ? 221 : 222) : 32);
                }
                w->runModal();
            }
        } catch (...) {
        }
        delete g_view3d.data();
        return result;
    });
}

// The file name comes after the coordinates. Left and Top are ignored, and 0 is returned when no
// 3D window is open.
OV_EXPORT uint8_t OV3DSaveToFile(int32_t /*Left*/, int32_t /*Top*/, int32_t Right, int32_t Bottom, const char* FileName,
                                 uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        if (!g_view3d) return 0;
        return g_view3d->SaveToFile(FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

} // extern "C"
