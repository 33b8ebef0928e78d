// Live display benchmark: OVCreate's live loop on a 48 x 48 driver plate simulated at 200 scans
// per second, drawn into a 400 x 400 window, for a few seconds. Prints the frames read and the
// frames drawn per second (every live frame read should be drawn: when drawing is too slow the
// simulator's frames pass by unread and the read rate falls below the scan rate), and the time
// one OVDraw of such a frame takes.
//
//   live_bench [seconds=3] [NBSCAN=1]
#include <OrvoBox.h>

#include "acq/AcqEnv.h"
#include "core/ToolItems.h"
#include "hw/Plate.h"
#include "SimPractice.h"

#include <orvo/common/Real48.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int nbscan = argc > 2 ? std::atoi(argv[2]) : 1;

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    prepareSimPractice(appDir, 200, nbscan);
    orvo::platform::ScriptedDialogService dialogs;
    orvo::platform::ScopedDialogService scope(&dialogs);

    QWidget window;
    window.resize(400, 400);
    window.show();
    const int32_t hwnd = orvo::platform::handleOf(&window);
    if (OVInit(0, hwnd, "ORVOBENCH", 2047) <= 0) {
        std::printf("OVInit failed\n");
        return 1;
    }
    OVInitDraw(hwnd, 0, 0, 400, 400);

    // Counters: plate frames read by the live display, and live frames handed to the drawing.
    long scans = 0, draws = 0;
    orvobox::setToolItemsProvider([&]() -> const orvobox::ToolItems* {
        ++draws;
        return nullptr;
    });

    QElapsedTimer clock;
    long frames = 0;
    orvobox::env::FrameReader counting = [&](orvobox::TPlate& plate, uint8_t* buffer, int n) {
        plate.Scan(buffer, uint8_t(std::clamp(n, 0, 255)));
        scans += std::max(n, 1);
        ++frames;
    };
    orvobox::env::setFrameReader(counting);
    QTimer::singleShot(int(seconds * 1000), [] { OVCancel(); });
    clock.start();
    uint16_t vp = 0;
    OVReal48 w{};
    const orvo::common::Real48 r = orvo::common::doubleToReal48(80.0);
    std::memcpy(&w, &r, sizeof(w));
    const int32_t result = OVCreate(3, w, &vp);
    const double elapsed = clock.elapsed() / 1000.0;
    orvobox::env::setFrameReader(nullptr);
    orvobox::setToolItemsProvider(nullptr);

    std::printf("live display: %.2f s (OVCreate %d), simulator 200 scans/s, NBSCAN %d, 48 x 48 into 400 x 400\n",
                elapsed, result, nbscan);
    std::printf("  scans read   %6ld  %7.1f /s\n", scans, scans / elapsed);
    std::printf("  frames read  %6ld  %7.1f /s\n", frames, frames / elapsed);
    std::printf("  frames drawn %6ld  %7.1f /s\n", draws, draws / elapsed);
    std::printf("  frames read and not drawn: %ld\n", frames - draws);

    // One frame drawn through OVDraw, for the drawing cost alone.
    QTimer::singleShot(100, [] { OVValidate(); });
    const int32_t id = OVCreate(3, w, &vp);
    if (id > 0) {
        const int n = 300;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) OVDraw(id, 1, 0, 1);
        std::printf("  OVDraw of a 48 x 48 frame into 400 x 400: %.3f ms\n", t.nsecsElapsed() / 1e6 / n);
    }
    OVExit();
    return 0;
}
