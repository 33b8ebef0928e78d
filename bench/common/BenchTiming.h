#pragma once
// Timing helpers shared by the benchmark programs: medians of timed runs, and two contenders
// timed in turn so that a busy machine slows both alike.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace bench {

// The median of the values (0 for none).
inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The milliseconds one call of f takes.
inline double timeMs(const std::function<void()>& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The median of f's times over runs calls; before each call, untimed, setup (when given).
inline double medianMs(int runs, const std::function<void()>& f, const std::function<void()>& setup = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (setup) setup();
        t.push_back(timeMs(f));
    }
    return median(std::move(t));
}

// ours and plain called in turn, runs times each: the median of each one's times.
inline std::pair<double, double> alternatingMediansMs(int runs, const std::function<void()>& ours,
                                                      const std::function<void()>& plain)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(timeMs(ours));
        b.push_back(timeMs(plain));
    }
    return {median(std::move(a)), median(std::move(b))};
}

// The runs of one side: their min, median and max.
struct Spread {
    double min = 0, median = 0, max = 0;
};
inline Spread spread(std::vector<double> v)
{
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// ours and plain called in turn, run by run (plain first in every other run, so that neither
// side always follows the other one's after-effects), runs times each: each side's times.
inline std::pair<std::vector<double>, std::vector<double>> alternatingRunsMs(int runs, const std::function<void()>& ours,
                                                                            const std::function<void()>& plain)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            a.push_back(timeMs(ours));
            b.push_back(timeMs(plain));
        } else {
            b.push_back(timeMs(plain));
            a.push_back(timeMs(ours));
        }
    }
    return {std::move(a), std::move(b)};
}

// The machine's load averages over 1, 5 and 15 minutes, printed beside every figure ("?" where
// /proc/loadavg cannot be read).
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QStringLiteral("?");
}

// Qt's offscreen platform, unless the caller chose one; call before the application object.
inline void offscreenUnlessSet()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
