// mosaic_bench [folder]: the walking practice of app_show (1,750 images per foot, 48 x 48
// sensors; default folder build/bench-app-show, written when missing). The mosaic window opens
// on a 100-image grid (10 x 10) of the first recording at 1280 x 800 and pages with "Suivant >>"
// through the left foot's images; each page is timed until the grid is painted, beside the bare
// OVInitDraw + OVDrawMulti of the same range into the same panel, timed in the same loop.
// Prints the medians and worsts and their ratio (target <= 1.2).
#include "Data.h"
#include "MainWindow.h"
#include "Mesures.h"
#include "Mosaiq.h"
#include "WalkProgram.h"

#include "BenchTiming.h"

#include <OrvoBox.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    orvo99::Program p;
    if (!walkfolder::startProgram(p, argc, argv))
        return 1;
    orvo99::TfmOrvoMain& w = *p.main;
    orvo99::TF_Data& d = *p.data;
    orvo99::TMesures& M = *w.Mesures;
    d.tMes.First();
    const int id = d.tMes.FieldByName("FK_DAT")->AsInteger();
    if (!M.Load(1, id, 75, 50, 30)) {
        std::printf("the recording %d did not load\n", id);
        return 1;
    }
    M.CurrentSlot = 1;

    orvo99::TfmMosaiq mos(M);
    mos.prepare();
    mos.setRange(1, 100);
    mos.setFeet(true, true);
    mos.setWindowState(Qt::WindowNoState);
    mos.resize(1280, 800);
    mos.show();
    walkfolder::waitExposed(mos);
    QCoreApplication::processEvents();
    QWidget* area = mos.panMosaic;
    const int32_t handle = orvo::platform::handleOf(area);
    std::printf("mosaic_bench: %d images per foot, %dx%d sensors; grid %d x %d in a %d x %d area\n", M.ImageCount[1],
                walkfolder::Cols, walkfolder::Rows, mos.paging().n, mos.paging().n, area->width(), area->height());

    std::vector<double> ours, bare;
    for (int round = 0; round < 3; ++round) {
        mos.setRange(1, 100);
        while (mos.paging().last < mos.paging().count) {
            QElapsedTimer t;
            t.start();
            mos.B_GoNext->click();   // pages and paints the grid before it returns
            ours.push_back(t.nsecsElapsed() / 1e6);
            const orvo99::MosaicSheet s = mos.sheet();
            t.restart();
            OVInitDraw(handle, 0, 0, uint16_t(area->height()), uint16_t(area->width()));
            OVDrawMulti(s.id, s.first, s.last);
            bare.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double mo = bench::median(ours), mb = bench::median(bare);
    std::printf("B_GoNext until painted:        median %6.2f ms, worst %6.2f ms (%zu pages)\n", mo,
                *std::max_element(ours.begin(), ours.end()), ours.size());
    std::printf("bare OVInitDraw + OVDrawMulti: median %6.2f ms, worst %6.2f ms\n", mb,
                *std::max_element(bare.begin(), bare.end()));
    std::printf("ratio %.2f (target <= 1.2)\n", mo / mb);
    mos.hide();
    OVExit();
    p.finish();
    return mo > 1.2 * mb ? 1 : 0;
}
