// C exports: the posture windows (spectrum, stabilogram, trace, comparison).
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "analysis/GraphFFT.h"
#include "analysis/PostComp.h"
#include "analysis/Posturo.h"
#include "core/HostMessages.h"
#include "analysis/Stabilo.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "exports/ExportState.h"

#include <QLayout>
#include <memory>

using namespace orvobox;
using namespace orvobox::analysis;

extern "C" {

// Opens only for a posture acquisition (TypeAcq mkPosturo) and only when no spectrum window
// exists. The unique_ptr destroys the window on every return, including when FillGraph fails.
OV_EXPORT void OVGraphFFT(const char* Title)
{
    NoThrowVoid([&] {
        if (AcquisitionBusy() || TfmFFT::current()) return;
        if (!CurrentAcq || CurrentAcq->TypeAcq != mkPosturo) return;
        auto w = std::make_unique<TfmFFT>();
        w->setWindowTitle(FromC(Title));
        w->PenWidth = 1;
        if (!w->FillGraph()) return;
        // In a compact host the layout is activated first, so the charts have their geometry
        // before copyChartsForHost copies them.
        if (AnalysisWindow::compactHost()) {
            if (w->layout()) w->layout()->activate();
            AnalysisWindow::copyChartsForHost({{w->chAnt, 351}, {w->chLat, 352}});
        }
        w->runModal();
    });
}

// Finds the window through TfmFFT::current(), so it works only while OVGraphFFT's window exists.
// Left and Top are ignored.
OV_EXPORT uint8_t OVGraphFFTSaveToFile(uint8_t Chart, const char* FileName, int32_t /*Left*/, int32_t /*Top*/,
                                       int32_t Right, int32_t Bottom, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        TfmFFT* w = TfmFFT::current();
        if (!w) return 0;
        return w->SaveToFile(Chart, FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

// Returns -1 when an acquisition is busy, when a stabilogram is already open, or when Init returns
// a negative value. It returns 1 after the modal session.
OV_EXPORT int32_t OVStabilo(const char* Title, int32_t ID)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (AcquisitionBusy() || TfmStabilo::current()) return -1;
        auto w = std::make_unique<TfmStabilo>();
        if (w->Init(FromC(Title), ID) < 0) return -1;
        if (AnalysisWindow::compactHost()) {
            // The halves are laid out before the three charts are copied, so the copies use that
            // layout.
            w->layoutHalves();
            AnalysisWindow::copyChartsForHost({{w->GAnt, 331}, {w->GLat, 332}, {w->GIns, 333}});
        }
        w->runModal();
        return 1;
    });
}

OV_EXPORT uint8_t OVStabiloSaveToFile(uint8_t Chart, const char* FileName, int32_t /*Left*/, int32_t /*Top*/,
                                      int32_t Right, int32_t Bottom, uint8_t AsMetafile)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        TfmStabilo* w = TfmStabilo::current();
        if (!w) return 0;
        return w->SaveToFile(Chart, FromC(FileName), Right, Bottom, AsMetafile != 0) ? 1 : 0;
    });
}

// Any nonzero ShowData counts as true. The result is -1 on refusal or when Prepare is negative,
// and 1 after the modal session.
OV_EXPORT int32_t OVTracePost(const char* Title, int32_t ID, uint8_t ShowData)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (AcquisitionBusy() || TfmPosturo::current()) return -1;
        auto w = std::make_unique<TfmPosturo>();
        if (w->Prepare(FromC(Title), ID, ShowData != 0) < 0) return -1;
        if (AnalysisWindow::compactHost()) {
            // A compact host gets the trace drawn at 500 x 500 with an empty file name and the
            // last flag true, followed by PostChartCopied(34).
            w->TracePostDraw({500, 500}, QString(), true);
            PostChartCopied(34);
        }
        w->runModal();
        return 1;
    });
}

// The file name comes last here. An empty name is refused. Otherwise the name goes through
// outputPath, and the trace is drawn at Right x Bottom with the last flag false.
OV_EXPORT uint8_t OVTracePostSaveToFile(int32_t /*Left*/, int32_t /*Top*/, int32_t Right, int32_t Bottom,
                                        const char* FileName)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        TfmPosturo* w = TfmPosturo::current();
        const QString name = FromC(FileName);
        if (!w || name.isEmpty()) return 0;
        return w->TracePostDraw({Right, Bottom}, outputPath(name), false) ? 1 : 0;
    });
}

// Passes both titles and both IDs to Prepare. This window gets no compact-host copy.
OV_EXPORT int32_t OVPostComp(const char* Title1, const char* Title2, int32_t ID1, int32_t ID2)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (AcquisitionBusy() || TfmPostComp::current()) return -1;
        auto w = std::make_unique<TfmPostComp>();
        if (w->Prepare(FromC(Title1), FromC(Title2), ID1, ID2) < 0) return -1;
        w->runModal();
        return 1;
    });
}

} // extern "C"
