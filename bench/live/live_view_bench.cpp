// Live windows benchmark: OVLive ("Centres de gravité") and OVElectroPosturo(100) on a 48 x 48
// plate simulated at 200 scans per second with a swaying patient, NBSCAN 1, each for a few
// seconds in its maximized window. For each window: frames read per second beside the plate's
// rate, and frames shown / frames read (a frame is shown when its point is in the trace, or when
// a drawing of the curves holds its sample; the target is at least 0.95). The baseline beside
// them is the bare live loop, reading and computing frames with no window.
//
//   live_view_bench [seconds=3]
#include <OrvoBox.h>

#include "analysis/Electro.h"
#include "analysis/LiveView.h"
#include "core/Globals.h"
#include "hw/Plate.h"
#include "SimPractice.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <type_traits>

namespace {

constexpr int kPlateRate = 200;  // scans per second, one scan per frame

struct Run {
    int read = 0, shown = 0, result = 0;
    double seconds = 0;
};

void print(const char* name, const Run& r)
{
    const double ratio = r.read > 0 ? double(r.shown) / r.read : 0;
    std::printf("  %-28s %6d read %7.1f /s (plate %d /s)   %6d shown   shown/read %.3f %s   (closed with %d)\n", name,
                r.read, r.read / r.seconds, kPlateRate, r.shown, ratio, ratio >= 0.95 ? "ok" : "BELOW 0.95", r.result);
}

// Presses the start button once the window runs its event loop and "&Fermer" after the time.
template <class Window>
Run runWindow(orvo::platform::ScriptedDialogService& dialogs, const QString& id, double seconds,
              const std::function<int32_t()>& open)
{
    Run run;
    QElapsedTimer clock;
    dialogs.answerDialog(id, [&](QDialog* d) {
        auto* w = static_cast<Window*>(d);
        QPushButton* start = nullptr;
        QPushButton* close = nullptr;
        if constexpr (std::is_same_v<Window, orvobox::analysis::TfmLive>) {
            start = w->btStart;
            close = w->btClose;
        } else {
            start = w->BTStart;
            close = w->btClose;
            w->seAvgFact->setValue(w->seAvgFact->maximum());  // "Vitesse" 40: one scan per frame
        }
        QTimer::singleShot(0, w, [start, &clock] {
            clock.start();
            start->click();
        });
        QTimer::singleShot(int(seconds * 1000), w, [w, close, &run, &clock] {
            run.seconds = clock.elapsed() / 1000.0;
            run.read = w->FramesRead;
            run.shown = w->FramesShown;
            close->click();
        });
        return d->exec();
    });
    run.result = open();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    prepareSimPractice(appDir, kPlateRate, 1);
    for (const char* wav : {"AlarmAnt.wav", "AlarmLat.wav"})
        QFile::link(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(wav), appDir + QLatin1String(wav));
    orvo::platform::ScriptedDialogService dialogs;
    orvo::platform::ScopedDialogService scope(&dialogs);

    QWidget host;
    host.resize(400, 400);
    host.show();
    if (OVInit(0, orvo::platform::handleOf(&host), "ORVOBENCH", 2047) <= 0) {
        std::printf("OVInit failed\n");
        return 1;
    }

    std::printf("live windows: simulator %d scans/s, NBSCAN 1, 48 x 48 swaying patient, %.1f s each\n", kPlateRate,
                seconds);

    // Baseline: the bare live loop, frames read and computed with nothing drawn.
    Run bare;
    {
        QElapsedTimer clock;
        clock.start();
        orvobox::GlobalPlate->Calibrate();
        while (clock.elapsed() < seconds * 1000) {
            orvobox::analysis::ReadLiveFrame();
            ++bare.read;
        }
        bare.seconds = clock.elapsed() / 1000.0;
        bare.shown = bare.read;
    }
    std::printf("  %-28s %6d read %7.1f /s (plate %d /s)\n", "bare loop (no window)", bare.read,
                bare.read / bare.seconds, kPlateRate);

    print("TfmLive (OVLive)", runWindow<orvobox::analysis::TfmLive>(dialogs, QStringLiteral("TfmLive"), seconds,
                                                                    [] { return OVLive(20); }));
    print("TfmElectro (100 points)",
          runWindow<orvobox::analysis::TfmElectro>(dialogs, QStringLiteral("TfmElectro"), seconds,
                                                   [] { return OVElectroPosturo(100); }));
    OVExit();
    return 0;
}
