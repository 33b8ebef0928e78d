#pragma once
// Computations of the live centre-of-gravity view and of the electro-stabilogram: where a centre
// of pressure lands in the trace, which limit it crosses and which alarm sounds, the samples,
// alarms, scale and speed of the two deviation curves. No window code here.
#include <QPoint>
#include <QRect>
#include <QVector>
#include <cstdint>

namespace orvobox::analysis {

// ---- Live view

// The centre of the sensor cell of a centre of pressure (x in columns, y in rows, from 0) in a
// trace of boxWidth x boxHeight pixels; halves round to even.
QPoint LivePoint(int boxWidth, int boxHeight, int columns, int rows, double x, double y);

// The limit rectangle from the press and release points, whichever way it was drawn.
QRect LimitRect(QPoint press, QPoint release);

enum class LiveWarning { None, Left, Right, Up, Down };
// The first limit a point crosses: left, right, then up, down (a point outside both ways only
// warns sideways). None when limits is null (no rectangle set).
LiveWarning LiveWarningFor(const QRect& limits, bool limitsSet, QPoint p);
// The sideways warnings sound the lateral alarm, the others the antero-posterior one.
enum class AlarmSound { None, Ant, Lat };
AlarmSound SoundOf(LiveWarning w);

// ---- Electro-stabilogram

// Number of points a window keeps: 1..65535, else -1 (refused).
int ElectroPointCount(int32_t nbPoints);
// A deviation in sensor steps to centimetres (steps of sensorMm millimetres).
double ElectroSample(double steps, double sensorMm);
// A value past the upper limit or below minus the lower one; a limit of 0 is off.
bool ElectroAlarm(double value, double upper, double lower);
// Scans averaged per frame for the "Vitesse" setting (1 slowest .. maximum fastest).
int ElectroScans(int speed, int maxSpeed = 40);

struct ElectroAxis {
    double minimum, maximum, increment;
};
// Axis range and step for the "Echelle" setting (centimetres from top to bottom).
ElectroAxis ElectroAxisFor(int scale);

// Dragging a limit line to the axis value under the pointer: whole values only; an upper limit
// above 0 and within the axis maximum, a lower one (stored as its magnitude) below 0 and within
// the axis minimum. False (limit unchanged) otherwise.
bool DragUpperLimit(double axisValue, double axisMaximum, double& limit);
bool DragLowerLimit(double axisValue, double axisMinimum, double& limit);

// The last N samples of a curve, oldest first; the newest is at index N - 1.
class ElectroTrace {
public:
    explicit ElectroTrace(int n = 0) { reset(n); }
    void reset(int n) { m_values = QVector<double>(n > 0 ? n : 0, 0.0); }
    void zero() { m_values.fill(0.0); }
    void push(double v)
    {
        if (m_values.isEmpty()) return;
        m_values.removeFirst();
        m_values.push_back(v);
    }
    int size() const { return int(m_values.size()); }
    double operator[](int i) const { return m_values[i]; }
    const QVector<double>& values() const { return m_values; }

private:
    QVector<double> m_values;
};

} // namespace orvobox::analysis
