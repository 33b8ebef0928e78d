/*
 * Turns pixel positions on the drawn pressure image into sensor steps, millimetres, degrees and
 * pressures, and formats them into the measuring tool's result texts. geometryOf pairs the drawing
 * rectangle with the acquisition's plate size. When that geometry is not usable, each converter
 * returns a neutral value instead (0, 1 or the point unchanged), so nothing divides by zero. The
 * zone helpers map two clicked corners to a clipped block of 1-based sensors. TResults::CalcZone
 * then evaluates that block on the shown image, or frame by frame over the shown side. Units and
 * labels come from the global Units factors and formats.
 */
#include "tool/ToolCalc.h"

#include "acq/Acqui.h"
#include "acq/Results.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvobox::tool {

using orvo::common::Format;

namespace {

// Gives 0 for values that are not finite and clamps the rest to ±1e15 before rounding, so a huge
// quotient cannot overflow the int64_t result.
int64_t roundSafe(double v)
{
    if (!std::isfinite(v)) return 0;
    return orvo::common::Round(std::clamp(v, -1e15, 1e15));
}

} // namespace

ToolGeometry geometryOf(const TAcqui& acq, const QRect& rect)
{
    ToolGeometry g;
    g.drawRect = rect;
    g.columns = acq.Columns();
    g.rows = acq.Rows();
    g.sensorWidth = acq.SensorWidth();
    g.sensorHeight = acq.SensorHeight();
    return g;
}

double PixToMMx(const ToolGeometry& g, int x)
{
    if (!g.usable()) return 0;
    // Example: 32 columns in a 320-pixel-wide rectangle whose left is 10; x = 170 gives 32 * 160 /
    // 320 = 16.0 steps.
    return double(g.columns) * (x - g.drawRect.left()) / g.drawRect.width();
}

double PixToMMy(const ToolGeometry& g, int y)
{
    if (!g.usable()) return 0;
    return double(g.rows) * (y - g.drawRect.top()) / g.drawRect.height();
}

QPoint AlignOnSensor(const ToolGeometry& g, QPoint p)
{
    if (!g.usable()) return p;
    const double cw = double(g.drawRect.width()) / g.columns;
    const double ch = double(g.drawRect.height()) / g.rows;
    // Divides into cells, rounds to the nearest grid line and multiplies back. Example: cw = 10,
    // left = 10, x = 26: 16 / 10 = 1.6 rounds to 2, times 10 is 20, so the result's x is 30.
    const int64_t x = roundSafe(double(roundSafe((p.x() - g.drawRect.left()) / cw)) * cw);
    const int64_t y = roundSafe(double(roundSafe((p.y() - g.drawRect.top()) / ch)) * ch);
    return QPoint(int(x + g.drawRect.left()), int(y + g.drawRect.top()));
}

int PixelToColumn(const ToolGeometry& g, int x)
{
    if (!g.usable()) return 1;
    // Rounds to the nearest grid line, then adds 1. Example: cell width 10, left 10: x = 24 gives
    // round(1.4) + 1 = 2 and x = 26 gives round(1.6) + 1 = 3; an unusable geometry gives 1.
    return int(roundSafe((x - g.drawRect.left()) / (double(g.drawRect.width()) / g.columns))) + 1;
}

int PixelToRow(const ToolGeometry& g, int y)
{
    if (!g.usable()) return 1;
    return int(roundSafe((y - g.drawRect.top()) / (double(g.drawRect.height()) / g.rows))) + 1;
}

QString LengthText(const ToolGeometry& g, QPoint p1, QPoint p2)
{
    // Columns scale by the sensor width, rows by its height.
    const double dx = (PixToMMx(g, p1.x()) - PixToMMx(g, p2.x())) * g.sensorWidth;
    const double dy = (PixToMMy(g, p1.y()) - PixToMMy(g, p2.y())) * g.sensorHeight;
    // Sensor sizes are in mm, and the 0.1 turns them into cm before LengthFactor applies. Example:
    // 3 columns and 4 rows of 5 mm sensors give dx 15 and dy 20, so 25 mm, which shows as 2.5
    // times the factor.
    const double v = std::sqrt(dx * dx + dy * dy) * Units.LengthFactor * 0.1;
    return Format(QStringLiteral("%6.2f "), {v}) + Units.ScaleLabel;
}

double AngleDegrees(QPoint a, QPoint b)
{
    const double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y();
    // A zero vector has no direction; -1 tells AngleText to show nothing.
    if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) return -1;
    const double cross = std::abs(ax * by - ay * bx);
    const double dot = ax * bx + ay * by;
    // Using atan2 of the absolute cross product and the dot product keeps the result within
    // 0..180. Example: a = (1,0), b = (0,1) gives cross 1 and dot 0, so 90.
    return std::atan2(cross, dot) * 180.0 / std::numbers::pi;
}

QString AngleText(QPoint first, QPoint vertex, QPoint last)
{
    const double deg = AngleDegrees(first - vertex, last - vertex);
    if (deg < 0) return QString();
    return Format(QStringLiteral("%2.1f"), {deg}) + QString(QChar(0x00B0));
}

QString AreaText(const ToolGeometry& g, QPoint p1, QPoint p2)
{
    // Sensor steps to cm²: width x height / 100 mm² per square step.
    const double a = std::abs(PixToMMx(g, p1.x()) - PixToMMx(g, p2.x())) * 0.5 * std::numbers::pi;
    const double b = std::abs(PixToMMy(g, p1.y()) - PixToMMy(g, p2.y())) * 0.5;
    const double v = a * b * g.sensorWidth * g.sensorHeight / 100.0 * Units.SurfaceFactor;
    return Format(QStringLiteral("%6.2f "), {v}) + Units.SurfaceLabel;
}

Zone ZoneOf(const ToolGeometry& g, QPoint p1, QPoint p2)
{
    Zone z;
    if (!g.usable()) return z;
    const int c1 = PixelToColumn(g, p1.x()), c2 = PixelToColumn(g, p2.x());
    const int r1 = PixelToRow(g, p1.y()), r2 = PixelToRow(g, p2.y());
    int firstC = std::min(c1, c2), lastC = std::max(c1, c2) - 1;
    int firstR = std::min(r1, r2), lastR = std::max(r1, r2) - 1;
    firstC = std::max(firstC, 1);
    firstR = std::max(firstR, 1);
    lastC = std::min(lastC, g.columns);
    lastR = std::min(lastR, g.rows);
    // After clipping to 1..columns and 1..rows, a zone lying wholly off the plate ends with last
    // below first and is returned empty.
    if (lastC < firstC || lastR < firstR) return z;
    z.firstColumn = firstC;
    z.firstRow = firstR;
    z.columnCount = lastC - firstC + 1;
    z.rowCount = lastR - firstR + 1;
    return z;
}

QString ZoneLabel(const ToolGeometry& g, QPoint p1, QPoint p2)
{
    auto n = [](double v) { return QString::number(roundSafe(v)); };
    return LibText(QStringLiteral("Zone")) + QStringLiteral("/(") + n(PixToMMx(g, p2.x())) + QLatin1Char('/') + n(PixToMMy(g, p2.y())) +
           QStringLiteral("),(") + n(PixToMMx(g, p1.x())) + QLatin1Char('/') + n(PixToMMy(g, p1.y())) +
           QLatin1Char(')');
}

double ZoneContactTime(TAcqui& acq, const Zone& zone)
{
    // A static acquisition has no time axis, and a frequency of 0 or less would make the division
    // below meaningless.
    if (acq.TypeAcq == mkStatic || zone.empty() || acq.Frequence <= 0) return 0;
    int first = 0, last = acq.NbImages - 1;
    // In a dynamic acquisition only the shown side's half counts: with 100 images the left side
    // covers 0..49 and any other side 50..99; an odd count gives the extra frame to the second
    // half.
    if (acq.TypeAcq == mkDynamic) {
        const int half = acq.NbImages / 2;
        if (acq.CurSide == fsLeft) last = half - 1;
        else first = half;
    }
    TResults r(&acq);
    int count = 0;
    for (int k = first; k <= last; ++k) {
        if (!acq.HasImage(k)) continue;
        r.CalcZone(k, zone.firstRow, zone.firstColumn, zone.rowCount, zone.columnCount);
        // Each frame present whose zone carries any surface counts as one period.
        if (r.Surface > 0) ++count;
    }
    // Example: 25 loaded frames at 100 Hz give 250 ms.
    return count * 1000.0 / acq.Frequence;
}

QString ZoneText(TAcqui& acq, const ToolGeometry& g, QPoint p1, QPoint p2)
{
    const Zone zone = ZoneOf(g, p1, p2);
    double surface = 0, peak = 0, mean = 0, time = 0;
    // All four values stay 0 when the zone is empty or the shown image is absent.
    if (!zone.empty() && acq.HasImage(acq.CurImage)) {
        TResults z(&acq);
        z.CalcZone(acq.CurImage, zone.firstRow, zone.firstColumn, zone.rowCount, zone.columnCount);
        const TResults* R = acq.Result(acq.CurImage);
        const double L0 = acq.MaxLoad;
        surface = z.Surface * Units.SurfaceFactor;
        if (L0 > 0) {
            // The zone's peak sample is scaled by the image's SensorPressure over MaxLoad; without
            // a result record the peak is 0.
            peak = z.PeakValue * (R ? R->SensorPressure : 0.0) / L0 * Units.PressureFactor;
            mean = z.MeanPressure / L0 * Units.PressureFactor;
        }
        time = ZoneContactTime(acq, zone);
    }
    // The words go through the dictionary; a '%' in a translation stays text.
    auto word = [](const char* french) { return LibText(QString::fromUtf8(french)).replace(QLatin1Char('%'), QStringLiteral("%%")); };
    // The four placeholders take surface, peak, mean and time in that order; the lines are split
    // by \r\n and then by \r.
    const QString fmt = word("Surf.") + QLatin1Char(' ') + Units.SurfFormat + QLatin1Char(' ') + Units.SurfaceLabel +
                        QStringLiteral("\r\n") + word("P.Max.") + QLatin1Char(' ') + Units.PressureFormat + QLatin1Char(' ') +
                        Units.PressureLabel + QStringLiteral("\r") + word("P.Moy.") + QLatin1Char(' ') + Units.PressureFormat +
                        QLatin1Char(' ') + Units.PressureLabel + QStringLiteral("\r") + word("Temps") +
                        QStringLiteral(" %5.0f ") + word("ms");
    return Format(fmt, {surface, peak, mean, time});
}

double PressureAt(const TAcqui& acq, const ToolGeometry& g, int image, QPoint p)
{
    if (!g.usable()) return 0;
    const QRect& R = g.drawRect;
    const int X = p.x() - R.left(), Y = p.y() - R.top();
    if (X < 0 || Y < 0 || X >= R.width() || Y >= R.height()) return 0;
    const double W = double(R.width()) / g.columns;
    const double Hc = double(R.height()) / g.rows;
    const int64_t x = std::max<int64_t>(0, X - roundSafe(W * 0.5));
    const int64_t y = std::max<int64_t>(0, Y - roundSafe(Hc * 0.5));
    // Half a cell is taken off before rounding, so the index is the cell the pixel lies in.
    // Example: W = 10, X = 26: 26 - 5 = 21, and 2.1 rounds to column 2 (cells cover 20..29).
    // Clamping keeps the last row and column.
    const int64_t row = std::min<int64_t>(roundSafe(y / Hc), g.rows - 1);
    const int64_t col = std::min<int64_t>(roundSafe(x / W), g.columns - 1);
    const uint8_t* img = acq.Image(image);
    // The geometry must describe this acquisition's plate, or the index could fall outside its
    // image.
    if (!img || g.columns != acq.Columns() || g.rows != acq.Rows()) return 0;
    const uint8_t v = img[row * g.columns + col];
    // Values at or below ActiveThreshold count as no load.
    if (v <= ActiveThreshold) return 0;
    const TResults* r = acq.Result(image);
    if (!r || acq.MaxLoad <= 0) return 0;
    return double(r->SensorPressure) * v / acq.MaxLoad * Units.PressureFactor;
}

QString PressureText(double value)
{
    return Format(Units.PressureFormat, {value}) + QLatin1Char(' ') + Units.PressureLabel;
}

} // namespace orvobox::tool
