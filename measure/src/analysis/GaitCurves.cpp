/*
 * Turns the per-image results of an acquisition into two curves of chart points, one per foot: the
 * first half of the images is the left foot and the rest the right. gaitInput copies the needed
 * values, and gaitCurves checks the input and dispatches on the curve type to the
 * surface/pressure, speed or rotation calculators. Intermediate values go through real48Round at
 * several steps.
 */
#include "analysis/GaitCurves.h"

#include "acq/Acqui.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/Real48.h>

#include <cmath>

namespace orvobox::analysis {

using orvo::common::Format;

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// Label is the time in milliseconds: p = 3 at a frequency of 100 gives 30.
QString timeLabel(const QString& format, double p, double frequence)
{
    return Format(format, {p / frequence * 1000});
}

} // namespace

// Round-trips through the Real48 format, so a value carries only the precision that format holds.
double real48Round(double v)
{
    return orvo::common::real48ToDouble(orvo::common::doubleToReal48(v));
}

GaitInput gaitInput(const TAcqui& acq)
{
    GaitInput in;
    in.nbImages = acq.NbImages;
    in.frequence = acq.Frequence;
    in.images.resize(acq.NbImages);
    for (int i = 0; i < acq.NbImages; ++i) {
        const TResults* r = acq.Result(i);
        // An image without results keeps default values.
        if (!r) continue;
        GaitImage& g = in.images[i];
        g.copValid = r->COPValid;
        g.copX = r->COPX;
        g.copY = r->COPY;
        g.surface = r->Surface;
        g.meanPressure = r->MeanPressure;
        g.peakPressure = r->PeakPressure;
    }
    return in;
}

GaitUnits currentGaitUnits()
{
    GaitUnits u;
    u.lengthFactor = Units.LengthFactor;
    u.surfaceFactor = Units.SurfaceFactor;
    u.surfFormat = Units.SurfFormat;
    u.pressureFormat = Units.PressureFormat;
    u.lengthFormat = Units.LengthFormat;
    return u;
}

bool gaitInputUsable(const GaitInput& in)
{
    // At least two images, a positive frequency and enough entries, so both halves exist and
    // dividing by the frequency is defined.
    return in.nbImages >= 2 && in.frequence > 0 && in.images.size() >= in.nbImages;
}

GaitCurvePair CalcSurMoyMax(int type, const GaitInput& in, const GaitUnits& units)
{
    GaitCurvePair out;
    // With odd n, the right curve gets the extra image: n = 7 gives left 0..2 and right 3..6.
    const int H = in.nbImages / 2;
    const QString& format = type == gtSurface ? units.surfFormat : units.pressureFormat;
    auto fill = [&](QVector<ChartPoint>& pts, int first, int last) {
        // Each curve starts with a zero point labelled "0". The following points are labelled from
        // 1 upward.
        pts.append(ChartPoint::value(0, QStringLiteral("0")));
        for (int i = first; i <= last; ++i) {
            const GaitImage& g = in.images[i];
            double v = 0;
            switch (type) {
            // Only the surface is scaled by surfaceFactor; both pressures are plotted unscaled,
            // and every value is rounded.
            case gtSurface: v = g.surface * units.surfaceFactor; break;
            case gtMeanPressure: v = g.meanPressure; break;
            default: v = g.peakPressure; break;
            }
            pts.append(ChartPoint::value(double(orvo::common::Round(v)), timeLabel(format, i - first + 1, in.frequence)));
        }
    };
    fill(out.left, 0, H - 1);
    fill(out.right, H, in.nbImages - 1);
    return out;
}

GaitCurvePair CalcSpeed(const GaitInput& in, const GaitUnits& units, bool diagonal)
{
    GaitCurvePair out;
    const int n = in.nbImages;
    const int H = n / 2;
    // T is half the recording time in seconds: n = 100 at 50 Hz gives 1.
    const double T = real48Round(n / in.frequence * 0.5);
    QVector<double> v(n, 0.0);
    for (int s = 1; s < n; ++s) {
        // No speed is computed across the boundary between feet, or where either frame lacks a
        // centre; those samples stay 0.
        if (s == H) continue;
        const GaitImage& a = in.images[s - 1];
        const GaitImage& b = in.images[s];
        if (!a.copValid || !b.copValid) continue;
        double x = real48Round((a.copX - b.copX) * 10 / T * 20);
        if (diagonal) x = real48Round(x * kSqrt2);
        v[s] = real48Round(x * units.lengthFactor);
    }
    auto filter = [&](QVector<ChartPoint>& pts, int first, int last) {
        pts.append(ChartPoint::value(0, QStringLiteral("0")));
        pts.append(ChartPoint::value(0, QStringLiteral("0")));
        for (int s = first + 2; s <= last; ++s) {
            const int j = s - first;
            // Each point is built from the absolute speed plus 3.4 times the previous point minus
            // the one before it, then scaled. The first two points are zero. j indexes pts, which
            // restarts at 0 for each foot.
            const double sum = real48Round(std::fabs(v[s]) + 3.4 * pts[j - 1].y - pts[j - 2].y);
            pts.append(ChartPoint::value(sum * 0.29411764705882354, timeLabel(units.lengthFormat, j, in.frequence)));
        }
    };
    filter(out.left, 0, H - 1);
    filter(out.right, H, n - 1);
    return out;
}

namespace {

// Leading images without a centre become gaps, and x0 is the first valid X. Points are the X
// offset from x0 times -10 and lengthFactor. The first invalid image after that run adds a gap
// labelled "0" and ends the run; every remaining image is a gap.
void rotationStraight(const GaitInput& in, const GaitUnits& units, int a, int b, QVector<ChartPoint>& pts)
{
    int i = a;
    pts.append(ChartPoint::gap(QStringLiteral("0")));
    while (i < b && !in.images[i].copValid) {
        ++i;
        pts.append(ChartPoint::gap());
    }
    const double x0 = real48Round(in.images[i].copX);
    while (i <= b) {
        const GaitImage& g = in.images[i];
        ++i;
        if (!g.copValid) {
            pts.append(ChartPoint::gap(QStringLiteral("0")));
            break;
        }
        pts.append(ChartPoint::value((g.copX - x0) * -10 * units.lengthFactor,
                                     timeLabel(units.lengthFormat, i - a, in.frequence)));
    }
    while (i <= b) {
        ++i;
        pts.append(ChartPoint::gap());
    }
}

void rotationDiagonal(const GaitInput& in, const GaitUnits& units, int a, int b, QVector<ChartPoint>& pts)
{
    // first is the first image with a centre, and last is the end of the valid run starting there.
    // Their X and Y difference picks one of four diagonal projections.
    int first = b;
    for (int i = a; i < b; ++i)
        if (in.images[i].copValid) {
            first = i;
            break;
        }
    int last = b - 1;
    for (int i = first; i < b; ++i)
        if (!in.images[i].copValid) {
            last = i - 1;
            break;
        }
    const GaitImage& fi = in.images[first];
    const GaitImage& la = in.images[std::max(a, last)];
    const float dx = float(la.copX) - float(fi.copX);
    const float dy = float(la.copY) - float(fi.copY);
    const double k = kSqrt2 * 0.5 * units.lengthFactor;
    // For example, dx = 2, dy = 3 gives kind 0; dx = -1, dy = 0 gives kind 1; dx = 1, dy = -2
    // gives kind 2; dx = -1, dy = 2 gives kind 3.
    int kind = 0;
    if (dx >= 0 && dy >= 0)
        kind = 0;
    else if (dx < 0 && dy <= 0)
        kind = 1;
    else if (dx >= 0 && dy < 0)
        kind = 2;
    else
        kind = 3;
    // Only kind 0 labels its points with "%3.0f"; the others use the unit's length format.
    const QString format = kind == 0 ? QStringLiteral("%3.0f") : units.lengthFormat;
    for (int i = a; i <= b; ++i) {
        const GaitImage& g = in.images[i];
        if (!g.copValid) {
            pts.append(ChartPoint::gap(QStringLiteral("0")));
            continue;
        }
        double P = 0;
        switch (kind) {
        case 0: P = (g.copY - g.copX) * k; break;
        case 1: P = (g.copX - g.copY) * k; break;
        case 2: P = (g.copX + g.copY) * k; break;
        default: P = -(g.copX + g.copY) * k; break;
        }
        pts.append(ChartPoint::value(P, timeLabel(format, i - a, in.frequence)));
    }
    // Every point with a centre is taken from the first one's value; gaps stay gaps.
    const ChartPoint& basePoint = pts[first - a];
    const double base = basePoint.null ? 0.0 : basePoint.y;
    for (ChartPoint& p : pts)
        if (!p.null) p.y = (p.y - base) * -10;
}

} // namespace

GaitCurvePair CalcRotation(const GaitInput& in, const GaitUnits& units, bool diagonal)
{
    GaitCurvePair out;
    const int n = in.nbImages;
    const int H = n / 2;
    auto foot = diagonal ? rotationDiagonal : rotationStraight;
    foot(in, units, 0, H - 1, out.left);
    foot(in, units, H, n - 1, out.right);
    return out;
}

GaitCurvePair gaitCurves(int type, const GaitInput& in, const GaitUnits& units, bool diagonal)
{
    // Unusable input or an unknown type gives two empty curves.
    if (!gaitInputUsable(in)) return {};
    switch (type) {
    case gtSurface:
    case gtMeanPressure:
    case gtPeakPressure: return CalcSurMoyMax(type, in, units);
    case gtSpeed: return CalcSpeed(in, units, diagonal);
    case gtRotation: return CalcRotation(in, units, diagonal);
    default: return {};
    }
}

} // namespace orvobox::analysis
