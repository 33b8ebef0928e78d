// Library load and unload, host recognition and the scan-speed measure.
#include "core/Library.h"
#include "core/Globals.h"
#include "core/MainForm.h"
#include "hw/Driver.h"
#include "hw/Plate.h"

#include <orvo/platform/Messages.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <unistd.h>
#include <vector>

namespace orvobox {

int32_t HostKindFromName(const QString& exeFileName)
{
    QString name = QFileInfo(exeFileName).fileName().toLower();
    if (name.endsWith(QStringLiteral(".exe")))
        name.chop(4);
    if (name == QStringLiteral("tavrine"))
        return hkTavrine;
    if (name == QStringLiteral("orvo99"))
        return hkOrvo99;
    return hkOther;
}

namespace {

QString executablePath()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.symLinkTarget();
}

// Runs at library load and unload (static object of this library).
struct LibraryLifetime {
    LibraryLifetime()
    {
        GlobalPlate = new TPlate;
        NotInitialised = true;
        LoadingProcess = int64_t(::getpid());
        DrawHandle = -1;
        HostWindow = -1;
        HostKind = HostKindFromName(executablePath());
        PlateName = QStringLiteral("QMR38");
        InitUnitLabels();
    }
    ~LibraryLifetime()
    {
        // Widgets are gone with the application by now (see DestroyLibraryForms).
        delete GlobalPlate;
        GlobalPlate = nullptr;
    }
};
LibraryLifetime lifetime;

} // namespace

void DestroyLibraryForms()
{
    if (fmMain) {
        TfmMain* form = fmMain;
        fmMain = nullptr;
        form->closeTables();
        delete form;
    }
    DeleteLibraryForms();
}

int32_t MeasureScanSpeed(uint8_t scans, int durationMs)
{
    TPlate& plate = *GlobalPlate;
    // 1. Open the interface by plate type.
    switch (plate.PlateType) {
    case ptQuadrants:
        if (!plate.ProbeInterface())
            return 0;
        break;
    case ptFenwa:
    case ptFenwa8:
        if (!plate.InterfaceOpened) {
            if (driver::InitInterfaceFenwa() < 0)
                return 0;
            plate.InterfaceOpened = true;
        }
        break;
    case ptQmr38a:
    case ptQmr38b:
        if (!plate.InterfaceOpened && driver::InitInterfaceQmr38() < 0)
            return 0;
        break;
    default:
        break;
    }

    // 2. One frame buffer, the counting flag and the calibration timer.
    std::vector<uint8_t> buffer(std::max<size_t>(plate.SensorCount, 1));
    bool localCounting = true;
    const bool useForm = fmMain != nullptr;
    QPointer<TfmMain> form = fmMain;
    QPointer<QTimer> timer;
    std::unique_ptr<QTimer> ownTimer;
    if (useForm) {
        form->Counting = true;
        timer = form->TimerCal;
    } else {
        ownTimer = std::make_unique<QTimer>();
        ownTimer->setTimerType(Qt::PreciseTimer);
        timer = ownTimer.get();
        QObject::connect(ownTimer.get(), &QTimer::timeout, [&localCounting, t = ownTimer.get()]() {
            t->stop();
            localCounting = false;
        });
    }
    timer->setInterval(durationMs);
    timer->start();

    // 3. Count the frames until the timer ends the measure (counted in 32 bits).
    // Without an application object no timer fires: the elapsed time ends the measure then.
    const bool haveLoop = QCoreApplication::instance() != nullptr;
    QElapsedTimer elapsed;
    elapsed.start();
    uint32_t count = 0;
    for (;;) {
        if (useForm ? (!form || !form->Counting) : !localCounting)
            break;
        if (!haveLoop && elapsed.elapsed() >= durationMs)
            break;
        plate.Scan(buffer.data(), scans);
        ++count;
        orvo::platform::ProcessMessages();
    }
    const qint64 tookNs = elapsed.nsecsElapsed();
    if (timer)
        timer->stop();
    // A timer delivered late (a busy machine) has let more frames in than the
    // measure's length holds: scale the count to the time that really elapsed.
    double frames = double(count);
    if (tookNs > 0)
        frames = frames * double(durationMs) * 1e6 / double(tookNs);
    return int32_t(std::min<double>(std::llround(frames), double(INT32_MAX)));
}

} // namespace orvobox
