// The scan-speed measure of OVInit: frames read from the global plate in a given time.
#include "hw/ScanSpeed.h"

#include "core/Globals.h"
#include "core/MainForm.h"
#include "hw/Driver.h"
#include "hw/Plate.h"

#include <orvo/platform/Messages.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace orvobox {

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
    ScanTimes times;
    for (;;) {
        if (useForm ? (!form || !form->Counting) : !localCounting)
            break;
        if (!haveLoop && elapsed.elapsed() >= durationMs)
            break;
        const qint64 before = elapsed.nsecsElapsed();
        plate.Scan(buffer.data(), scans);
        times.add(before, elapsed.nsecsElapsed());
        orvo::platform::ProcessMessages();
    }
    const qint64 tookNs = elapsed.nsecsElapsed();
    if (timer)
        timer->stop();
    return FramesPerPeriod(times, tookNs, durationMs);
}

void ScanTimes::add(int64_t startNs, int64_t endNs)
{
    if (starts.size() < kKept) {
        starts.push_back(startNs);
        ends.push_back(endNs);
    }
    ++count;
    lastEnd = endNs;
}

int32_t FramesPerPeriod(const ScanTimes& times, int64_t tookNs, int durationMs)
{
    const size_t kept = times.starts.size();
    // A plate with a frame buffer hands over at once the frames it held when the measure began:
    // they are not its rate. The clock starts at the first frame that had to be waited for (its
    // read took at least a quarter of the typical read), and the rate is that of the frames after it.
    if (kept >= 3) {
        std::vector<int64_t> reads(kept);
        for (size_t k = 0; k < kept; ++k)
            reads[k] = times.ends[k] - times.starts[k];
        std::vector<int64_t> sorted = reads;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int64_t typical = sorted[sorted.size() / 2];
        size_t first = 0;
        while (first < kept && reads[first] * 4 < typical)
            ++first;
        const int64_t frames = times.count - 1 - int64_t(first);
        const int64_t spanNs = times.lastEnd - times.ends[std::min(first, kept - 1)];
        if (first < kept && frames >= 1 && spanNs > 0) {
            const double perPeriod = double(frames) * double(durationMs) * 1e6 / double(spanNs);
            return int32_t(std::min<double>(std::llround(perPeriod), double(INT32_MAX)));
        }
    }
    // Too few frames to tell: the count, scaled to the time that really elapsed (a timer
    // delivered late on a busy machine lets more frames in than the measure's length holds).
    double frames = double(times.count);
    if (tookNs > 0)
        frames = frames * double(durationMs) * 1e6 / double(tookNs);
    return int32_t(std::min<double>(std::llround(frames), double(INT32_MAX)));
}

} // namespace orvobox
