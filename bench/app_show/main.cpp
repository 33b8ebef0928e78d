// app_show [folder]: a practice with four dynamic recordings of 3,500 frames (1,750 per foot,
// 48 x 48 sensors of the QMR38 plate), two at 100 Hz and two at 200 Hz, written once from the
// simulator's walking model, zipped, and kept in the folder (default build/bench-app-show).
// Prints, for each frequency:
//  - the animation on the detail page and in "2 cadres" with the timer at the recording's frame
//    period: frames shown per second beside the recorded rate (target >= 0.95 x);
//  - switching the shown measurement between the two recordings (ChangeMesure until the detail
//    panel is painted), both kept in the library's inflation cache, beside the bare OVLoadData +
//    OVInitDraw + OVDraw of the same measurement, the two sides taking turns run by run: min /
//    median / max of each (targets: median < 50 ms, <= 1.2 x the bare one).
// Then the same with the four recordings in turn, so that every switch meets a recording loaded
// neither of the two times before (a user moving down a list): each one is inflated again.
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
#include <functional>
#include <vector>
#include <zlib.h>

namespace {

using namespace walkfolder;

// Frames per second the animation shows over a few seconds: every tick draws one frame.
using bench::loadAverage;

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

// The times of the two sides of a switching line, one entry per run each.
struct SwitchSides {
    std::vector<double> ours, bare;
};

// runs runs of both sides, taking turns run by run (the bare library first in every other run);
// side(run, ours) prepares untimed and answers the milliseconds of one switch.
SwitchSides switchInTurn(int runs, const std::function<double(int, bool)>& side)
{
    SwitchSides r;
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        (oursFirst ? r.ours : r.bare).push_back(side(i, oursFirst));
        (oursFirst ? r.bare : r.ours).push_back(side(i, !oursFirst));
    }
    return r;
}

// The program's switch: the measurement row made current (untimed), then ChangeMesure, which
// loads slot 1 and paints P_Detail before it returns. A slot left on another recording counts
// in wrong.
double switchOurs(orvo99::TfmOrvoMain& w, orvo99::TF_Data& d, int id, int& wrong)
{
    d.tMes.Locate("FK_DAT", id);
    QElapsedTimer t;
    t.start();
    w.ChangeMesure();
    const double ms = t.nsecsElapsed() / 1e6;
    if (w.Mesures->Id[1] != id) {
        std::printf("  slot 1 holds %d, not %d\n", w.Mesures->Id[1], id);
        ++wrong;
    }
    return ms;
}

// The bare library: load, drawing area, draw.
double switchBare(orvo99::TfmOrvoMain& w, int32_t handle, int id)
{
    QElapsedTimer t;
    t.start();
    OVLoadData(id, nullptr, 0);
    OVInitDraw(handle, 0, 0, uint16_t(w.P_Detail->height()), uint16_t(w.P_Detail->width()));
    OVDraw(id, 1, 1, 1);
    return t.nsecsElapsed() / 1e6;
}

// Prints both sides' min / median / max and the ratio of the medians; answers the targets missed
// (median < 50 ms, ratio <= 1.2).
int report(const char* what, const SwitchSides& s)
{
    const bench::Spread o = bench::spread(s.ours), b = bench::spread(s.bare);
    std::printf("  %s: min / median / max %.2f / %.2f / %.2f ms (target: median < 50)\n", what, o.min, o.median, o.max);
    std::printf("  bare OVLoadData + OVInitDraw + OVDraw, in turn: %.2f / %.2f / %.2f ms; ratio of the medians %.2f "
                "(target <= 1.2)\n",
                b.min, b.median, b.max, o.median / b.median);
    return int(o.median >= 50) + int(o.median > 1.2 * b.median);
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
    // APP_SHOW_GRAB=folder: the detail page chosen as soon as the program started, grabbed
    // before and after the start's measurement came in (to look at).
    const QString grab = qEnvironmentVariable("APP_SHOW_GRAB");
    if (!grab.isEmpty())
        w.showPage(orvo99::pmDetail);
    w.show();
    walkfolder::waitExposed(w);
    if (!grab.isEmpty()) {
        w.grab().save(grab + "/app_show_start_painted.png");
        while (!w.FirstMeasurementLoaded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        w.grab().save(grab + "/app_show_start_loaded.png");
        for (int i = 0; i < 120; ++i)
            w.Boutons_Navigation(3);
        w.grab().save(grab + "/app_show_image_121.png");
    }
    while (!w.FirstMeasurementLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("load %s\n", qPrintable(loadAverage()));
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

        // Switching between the two recordings on the detail page, beside the bare load and draw:
        // both stay in the library's inflation cache.
        w.showPage(orvo99::pmDetail);
        const int handle = orvo::platform::handleOf(w.P_Detail);
        int shown = 0;
        SwitchSides two = switchInTurn(40, [&](int run, bool ours) {
            const int id = run % 2 ? b : a;
            const int other = id == a ? b : a;
            // The other recording first, untimed, so that this one really loads again.
            OVLoadData(other, nullptr, 0);
            return ours ? switchOurs(w, d, id, shown) : switchBare(w, handle, id);
        });
        failures += report("switching the shown measurement (two recordings)", two);
        failures += shown;
    }

    // A user moving down a list meets a new recording at every switch: the four recordings in
    // turn, each load's recording neither of the two loaded before it (outside the library's
    // inflation cache), ours and the bare library taking turns.
    {
        std::printf("\na new recording at every switch (the four in turn, each one inflated):\n");
        w.showPage(orvo99::pmDetail);
        const int handle = orvo::platform::handleOf(w.P_Detail);
        int shown = 0, load = 0;
        SwitchSides four = switchInTurn(40, [&](int, bool ours) {
            const int id = ids[size_t(load++ % 4)];
            return ours ? switchOurs(w, d, id, shown) : switchBare(w, handle, id);
        });
        failures += report("switching the shown measurement (a new recording each time)", four);
        failures += shown;
    }
    OVExit();
    p.finish();
    std::printf("\nload %s\n%s\n", qPrintable(loadAverage()), failures ? "some targets missed" : "every target met");
    return failures ? 1 : 0;
}
