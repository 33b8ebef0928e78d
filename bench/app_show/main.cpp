// app_show [folder]: a practice with four dynamic recordings of 3,500 frames (1,750 per foot,
// 48 x 48 sensors of the QMR38 plate), two at 100 Hz and two at 200 Hz, written once from the
// simulator's walking model, zipped, and kept in the folder (default build/bench-app-show).
// Prints, for each frequency:
//  - the animation on the detail page and in "2 cadres" with the timer at the recording's frame
//    period: frames shown per second beside the recorded rate (target >= 0.95 x);
//  - switching the shown measurement between the two recordings (ChangeMesure until the detail
//    panel is painted): median and worst, beside the bare OVLoadData + OVInitDraw + OVDraw of the
//    same measurement timed in the same loop (targets: median < 50 ms, <= 1.2 x the bare one).
#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "MainWindow.h"
#include "Mesures.h"
#include "WalkProgram.h"

#include "BenchTiming.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/drivers/sim/FeetModel.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTime>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

using namespace walkfolder;

// Frames per second the animation shows over a few seconds: every tick draws one frame.
double animate(orvo99::TfmOrvoMain& w, int rate, double seconds)
{
    int shown = 0;
    auto c = QObject::connect(&w.TT_Timer, &QTimer::timeout, [&] { ++shown; });
    w.TT_Timer.setInterval(1000 / rate);
    w.B_Animer->click();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = t.nsecsElapsed() / 1e9;
    w.B_Animer->click();
    QObject::disconnect(c);
    return shown / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    orvo99::Program p;
    if (!walkfolder::startProgram(p, argc, argv))
        return 1;
    orvo99::TfmOrvoMain& w = *p.main;
    orvo99::TF_Data& d = *p.data;
    w.setWindowState(Qt::WindowNoState);
    w.resize(1024, 768);
    w.show();
    walkfolder::waitExposed(w);
    std::printf("app_show: %d-frame walking recordings (%d per foot, %dx%d), zipped; window 1024x768\n", Frames, PerFoot,
                Cols, Rows);

    std::vector<int> ids;
    for (d.tMes.First(); !d.tMes.Eof(); d.tMes.Next())
        ids.push_back(d.tMes.FieldByName("FK_DAT")->AsInteger());
    int failures = 0;
    for (size_t r = 0; r < std::size(Rates); ++r) {
        const int rate = Rates[r];
        const int a = ids[2 * r], b = ids[2 * r + 1];
        std::printf("\n%d Hz (timer %d ms):\n", rate, 1000 / rate);

        // Animation on the detail page.
        d.tMes.Locate("FK_DAT", a);
        w.showPage(orvo99::pmDetail);
        w.ChangeMesure();
        const double detail = animate(w, rate, 3.0);
        // And in "2 cadres": the pair over two panels, both drawn every tick.
        w.showPage(orvo99::pmCompare);
        w.B_Comp2->click();
        w.Mesures->CurrentSlot = 1;
        w.ChangeMesure();
        QCoreApplication::processEvents();
        const double compare = animate(w, rate, 3.0);
        std::printf("  animation, detail page: %6.1f frames/s = %.2f x the recorded rate (target >= 0.95)\n", detail,
                    detail / rate);
        std::printf("  animation, \"2 cadres\":  %6.1f frames/s = %.2f x the recorded rate (target >= 0.95)\n", compare,
                    compare / rate);
        failures += detail < 0.95 * rate;
        failures += compare < 0.95 * rate;

        // Switching between the two recordings on the detail page, beside the bare load and draw.
        w.showPage(orvo99::pmDetail);
        std::vector<double> ours, bare;
        const int32_t handle = orvo::platform::handleOf(w.P_Detail);
        for (int i = 0; i < 40; ++i) {
            const int id = i % 2 ? b : a;
            d.tMes.Locate("FK_DAT", id);
            QElapsedTimer t;
            t.start();
            w.ChangeMesure();   // loads slot 1 and paints P_Detail before it returns
            ours.push_back(t.nsecsElapsed() / 1e6);
            if (w.Mesures->Id[1] != id)
                std::printf("  switch %d: slot 1 holds %d, not %d\n", i, w.Mesures->Id[1], id);

            // The bare library: the other recording first, so that this one really loads again.
            OVLoadData(id == a ? b : a, nullptr, 0);
            t.restart();
            OVLoadData(id, nullptr, 0);
            OVInitDraw(handle, 0, 0, uint16_t(w.P_Detail->height()), uint16_t(w.P_Detail->width()));
            OVDraw(id, 1, 1, 1);
            bare.push_back(t.nsecsElapsed() / 1e6);
            // The library now holds this recording: the next switch, to the other one, loads again.
        }
        const double mo = bench::median(ours), mb = bench::median(bare);
        std::printf("  switching the shown measurement: median %.1f ms, worst %.1f ms (target < 50)\n", mo,
                    *std::max_element(ours.begin(), ours.end()));
        std::printf("  bare OVLoadData + OVInitDraw + OVDraw: median %.1f ms, worst %.1f ms; ratio %.2f (target <= 1.2)\n",
                    mb, *std::max_element(bare.begin(), bare.end()), mo / mb);
        failures += mo >= 50;
        failures += mo > 1.2 * mb;
    }
    OVExit();
    p.finish();
    std::printf("\n%s\n", failures ? "some targets missed" : "every target met");
    return failures ? 1 : 0;
}
