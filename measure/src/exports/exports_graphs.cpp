// C exports: the gait-curves window.
#include "OrvoBox.h"

#include "analysis/GraphDyn.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "exports/ExportState.h"

using namespace orvobox;
using orvobox::analysis::fmGraphDyn;
using orvobox::analysis::TfmGraphDyn;

extern "C" {

OV_EXPORT void OVGraphDynInit(const char* Title, uint8_t CurveType, uint8_t Diagonal)
{
    NoThrowVoid([&] {
        TfmGraphDyn* w = fmGraphDyn();
        // With no window, or while an acquisition is busy, nothing is initialised and the caller
        // is not told.
        if (!w || AcquisitionBusy()) return;
        w->Init(FromC(Title), CurveType, Diagonal != 0);
    });
}

OV_EXPORT int32_t OVGraphDynAdd(const char* Legend, int32_t ID)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        TfmGraphDyn* w = fmGraphDyn();
        if (!w || AcquisitionBusy()) return -1;
        // A graph that AddGraph refuses gives -1 before the window state is touched.
        if (!w->AddGraph(FromC(Legend), ID)) return -1;
        // Only the minimised bit is cleared, so a maximised or full-screen state is kept.
        if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        return 1;
    });
}

OV_EXPORT int32_t OVGraphDynCount(void)
{
    return NoThrow<int32_t>(0, []() -> int32_t {
        TfmGraphDyn* w = fmGraphDyn();
        // The first two series of GLeft are not counted as graphs: five series give 3. Without a
        // window the count is 0.
        return w ? w->GLeft->seriesCount() - 2 : 0;
    });
}

OV_EXPORT int32_t OVGraphDynGetLegend(char* Legend, int32_t LegendSize, int16_t Index)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        TfmGraphDyn* w = fmGraphDyn();
        if (!w || Index == 0) return -1;
        const int count = w->GLeft->seriesCount() - 2;
        // Index 0 is refused. An index past the count or above 4 is not an error: it copies an
        // empty text, so with 5 graphs, Index 5 gives "".
        const QString text = (Index >= 1 && Index <= count && Index <= 4) ? w->GraphLegends[Index] : QString();
        return CopyOut(text, Legend, LegendSize);
    });
}

OV_EXPORT int32_t OVGraphDynShow(void)
{
    return NoThrow<int32_t>(0, []() -> int32_t {
        TfmGraphDyn* w = fmGraphDyn();
        // The result is 0 for a missing window, one already visible, or a busy acquisition;
        // otherwise it is ShowGraph's result.
        if (!w || w->isVisible() || AcquisitionBusy()) return 0;
        return w->ShowGraph();
    });
}

OV_EXPORT uint8_t OVGraphDynSaveToFile(uint8_t Chart, const char* FileName, int32_t /*Left*/, int32_t /*Top*/,
                                       int32_t Right, int32_t Bottom, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        TfmGraphDyn* w = fmGraphDyn();
        if (!w) return 0;
        // Only Right and Bottom reach SaveToFile; Left and Top are ignored.
        return w->SaveToFile(Chart, FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

} // extern "C"
