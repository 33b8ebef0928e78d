/*
 * Holds the stateless calculations behind the live view and the electro-stabilogram. They map a
 * centre of pressure to trace pixels, pick the limit it crosses and the alarm that follows, and
 * set the sample, alarm, axis, speed and drag-limit rules of the deviation curves. The windows
 * call these functions and keep the results themselves.
 */
#include "analysis/LiveCalc.h"

#include <orvo/common/Delphi.h>

#include <algorithm>
#include <cmath>

namespace orvobox::analysis {

namespace {

// Non-finite input gives 0, and values are clamped to ±1e15 before rounding, so the conversion to
// a 64-bit integer cannot overflow.
int64_t roundEven(double v)
{
    if (!std::isfinite(v)) return 0;
    return orvo::common::Round(std::clamp(v, -1e15, 1e15));
}

} // namespace

QPoint LivePoint(int boxWidth, int boxHeight, int columns, int rows, double x, double y)
{
    // Zero or negative grid sizes would divide by zero, so they give the origin.
    if (columns <= 0 || rows <= 0) return {};
    const float fx = float(boxWidth) / float(columns);
    const float fy = float(boxHeight) / float(rows);
    // Half a cell is added so the point lands at the cell centre, then the result is clamped to
    // 0..65535. Example: a box 300 wide with 30 columns gives fx 10, so x 4 maps to 45.
    const int64_t px = std::clamp<int64_t>(roundEven(x * fx + fx * 0.5), 0, 0xFFFF);
    const int64_t py = std::clamp<int64_t>(roundEven(y * fy + fy * 0.5), 0, 0xFFFF);
    return QPoint(int(px), int(py));
}

QRect LimitRect(QPoint press, QPoint release)
{
    return QRect(QPoint(std::min(press.x(), release.x()), std::min(press.y(), release.y())),
                 QPoint(std::max(press.x(), release.x()), std::max(press.y(), release.y())));
}

LiveWarning LiveWarningFor(const QRect& limits, bool limitsSet, QPoint p)
{
    if (!limitsSet) return LiveWarning::None;
    if (p.x() < limits.left()) return LiveWarning::Left;
    if (p.x() > limits.right()) return LiveWarning::Right;
    if (p.y() < limits.top()) return LiveWarning::Up;
    if (p.y() > limits.bottom()) return LiveWarning::Down;
    return LiveWarning::None;
}

AlarmSound SoundOf(LiveWarning w)
{
    switch (w) {
    case LiveWarning::Left:
    case LiveWarning::Right: return AlarmSound::Lat;
    case LiveWarning::Up:
    case LiveWarning::Down: return AlarmSound::Ant;
    case LiveWarning::None: break;
    }
    return AlarmSound::None;
}

int ElectroPointCount(int32_t nbPoints)
{
    return nbPoints >= 1 && nbPoints <= 65535 ? int(nbPoints) : -1;
}

double ElectroSample(double steps, double sensorMm)
{
    return steps * sensorMm / 10.0;
}

// Example: with upper 5 and lower 3, the value 6 alarms, -4 alarms and -2 does not.
bool ElectroAlarm(double value, double upper, double lower)
{
    if (upper != 0 && value > upper) return true;
    return lower != 0 && value < -lower;
}

int ElectroScans(int speed, int maxSpeed)
{
    // Example: with the default maximum of 40, speed 40 averages 1 scan and speed 1 averages 40;
    // speeds above the maximum still give 1.
    return std::max(1, maxSpeed - speed + 1);
}

ElectroAxis ElectroAxisFor(int scale)
{
    // Example: scale 4 gives -2..2 in steps of 0.5, and scale 3 gives -1.5..1.5 in steps of 0.1.
    return {-scale / 2.0, scale / 2.0, scale > 3 ? 0.5 : 0.1};
}

bool DragUpperLimit(double axisValue, double axisMaximum, double& limit)
{
    // The value is rounded before the test, so a pointer at 0.4 rounds to 0 and is refused.
    const double r = double(roundEven(axisValue));
    if (r <= 0 || r > axisMaximum) return false;
    limit = r;
    return true;
}

bool DragLowerLimit(double axisValue, double axisMinimum, double& limit)
{
    const double r = double(roundEven(axisValue));
    if (r >= 0 || r < axisMinimum) return false;
    // The limit is stored as a magnitude: a pointer at -2.6 rounds to -3, and the limit becomes 3.
    limit = -r;
    return true;
}

} // namespace orvobox::analysis
