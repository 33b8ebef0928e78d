/*
 * Turns posture results into the numbers and texts the posture windows show, without any widget.
 * The formatting helpers write values with the practice's decimal separator, use "#" for undefined
 * quotients and cut texts to 10 characters. PolynomialTrend fits a least-squares polynomial.
 * ComputeStabiloCurves derives the deviation and instability series and their axis ranges, and
 * StabiloExportLines writes those series as semicolon-separated lines. Three map builders return
 * texts keyed by component name, for the stabilogram, the trace window and the comparison window.
 */
#include "analysis/PostureFigures.h"

#include "acq/Acqui.h"
#include "acq/ResultPosturo.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>

#include <algorithm>
#include <cmath>

namespace orvobox::analysis {

QString FieldText(double Value, int Decimals)
{
    // Fixed notation; the separator is the practice's, as the pages and the reports write it.
    return orvo::common::Str(Value, 3, Decimals).replace(QLatin1Char('.'), orvo::common::formatSettings().DecimalSeparator).left(10);
}

int LengthDecimals()
{
    // The decimals of the length format in force ("%3.1f" metric, "%2.2f" imperial).
    const QString& f = Units.LengthFormat;
    // Reads the digits after the first dot: "%3.1f" gives 1, "%2.2f" gives 2. A format without a
    // dot gives 1, and the clamp turns "%3.0f" into 1 and "%3.12f" into 4.
    const int dot = f.indexOf(QLatin1Char('.'));
    if (dot < 0) return 1;
    int n = 0;
    for (int i = dot + 1; i < f.size() && f[i].isDigit(); ++i) n = n * 10 + f[i].digitValue();
    return std::clamp(n, 1, 4);
}

QString PositionText(double Value)
{
    // Non-finite values go through FieldText instead of the position format.
    if (!std::isfinite(Value)) return FieldText(Value, 1);
    const QString& f = Units.PositionFormat;
    // An empty position format falls back to "%3.1f".
    return orvo::common::Format(f.isEmpty() ? QStringLiteral("%3.1f") : f, {Value}).left(10);
}

QString QuotientText(double Numerator, double Denominator, int Decimals)
{
    // Only an exact zero counts as undefined; a tiny denominator still divides.
    if (Denominator == 0) return QStringLiteral("#");
    return FieldText(Numerator / Denominator, Decimals);
}

std::vector<double> PolynomialTrend(const std::vector<double>& Values, int Degree)
{
    const int n = int(Values.size());
    std::vector<double> out;
    if (n == 0) return out;
    // The degree is kept within 0..n−1: Degree 5 with 3 values gives d = 2, so m = 3 basis
    // columns.
    const int d = std::clamp(Degree, 0, n - 1);
    const int m = d + 1;
    // Maps each index onto [−1, 1]: for n = 5 the points are −1, −0.5, 0, 0.5, 1. A single point
    // sits at 0.
    auto xOf = [n](int i) { return n == 1 ? 0.0 : -1.0 + 2.0 * i / (n - 1); };
    // Orthonormal basis of the powers over the sample points (modified Gram-Schmidt): the fit is
    // the projection of the values on it, well conditioned on [-1, 1].
    std::vector<std::vector<double>> q(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n)));
    // `used` counts the independent columns kept; only the first `used` rows of q are filled and
    // read.
    int used = 0;
    for (int k = 0; k < m; ++k) {
        std::vector<double> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) v[size_t(i)] = std::pow(xOf(i), k);
        for (int j = 0; j < used; ++j) {
            double dot = 0;
            for (int i = 0; i < n; ++i) dot += q[size_t(j)][size_t(i)] * v[size_t(i)];
            for (int i = 0; i < n; ++i) v[size_t(i)] -= dot * q[size_t(j)][size_t(i)];
        }
        double norm = 0;
        for (double x : v) norm += x * x;
        norm = std::sqrt(norm);
        if (norm < 1e-12) continue;  // dependent column: nothing new
        for (int i = 0; i < n; ++i) q[size_t(used)][size_t(i)] = v[size_t(i)] / norm;
        ++used;
    }
    out.assign(size_t(n), 0.0);
    // The fit is the sum of (q_j · Values) q_j over the kept columns. With degree 0 it is the mean
    // of the values at every point.
    for (int j = 0; j < used; ++j) {
        double dot = 0;
        for (int i = 0; i < n; ++i) dot += q[size_t(j)][size_t(i)] * Values[size_t(i)];
        for (int i = 0; i < n; ++i) out[size_t(i)] += dot * q[size_t(j)][size_t(i)];
    }
    return out;
}

namespace {

// Only widens lo and hi, so the caller must seed them with a value from the series.
void rangeOf(const std::vector<double>& v, double& lo, double& hi)
{
    for (double x : v) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
}

} // namespace

StabiloCurves ComputeStabiloCurves(const TAcqui& Acq, const TResultPosturo& Res, double Length)
{
    StabiloCurves c;
    // Instability is scaled by the length factor; Ins is empty when the results hold no
    // instability value.
    for (double v : Res.Instability.values()) c.Ins.push_back(v * Length);
    // Only images that have a results entry are used.
    const int n = std::min<int>(Acq.NbImages, int(Acq.Results.size()));
    auto cop = [&](int i, double& x, double& y) {
        const TResults* r = Acq.Results[size_t(i)].get();
        // An image without load counts with the centre of its fresh results: (0, 0).
        x = (r && r->COPValid) ? r->COPX : 0.0;
        y = (r && r->COPValid) ? r->COPY : 0.0;
    };
    if (n > 0) {
        // Deviations in mm: one step is the plate's sensor pitch.
        const double w = Acq.SensorWidth(), h = Acq.SensorHeight();
        double cx0, cy0;
        cop(0, cx0, cy0);
        const double x0 = cx0 * w, y0 = cy0 * h;
        for (int i = 0; i < n; ++i) {
            double x, y;
            cop(i, x, y);
            // Both deviations are taken from image 0, so the first point is always (0, 0). Ant
            // grows as the row decreases and Lat as the column increases.
            c.Ant.push_back((y0 - y * h) * Length);
            c.Lat.push_back((x * w - x0) * Length);
        }
    }
    // Degree 5 is lowered for short series; an empty Ins gives an empty Trend.
    c.Trend = PolynomialTrend(c.Ins, 5);

    // The two deviations share one scale, 5 % of room each side; a flat pair gets +-1.
    if (!c.Ant.empty()) {
        double lo = c.Ant.front(), hi = c.Ant.front();
        rangeOf(c.Ant, lo, hi);
        rangeOf(c.Lat, lo, hi);
        const double span = hi - lo;
        if (span > 0) {
            c.DevMin = lo - 0.05 * span;
            c.DevMax = hi + 0.05 * span;
        } else {
            c.DevMin = lo - 1;
            c.DevMax = hi + 1;
        }
    }
    // Instability: 1.2 x the lowest .. 1.1 x the highest; 0 .. 1 when that is no range.
    if (!c.Ins.empty()) {
        // Ins and Trend together set the range. Example: values 10..20 give 12..22. An all-zero
        // series gives a = b = 0, which fails the test and keeps 0..1.
        double lo = c.Ins.front(), hi = c.Ins.front();
        rangeOf(c.Ins, lo, hi);
        rangeOf(c.Trend, lo, hi);
        const double a = 1.2 * lo, b = 1.1 * hi;
        if (b > a) {
            c.InsMin = a;
            c.InsMax = b;
        }
    }
    return c;
}

QStringList StabiloExportLines(const StabiloCurves& Curves, int NbImages, double MsPerImage, double Frequence)
{
    using orvo::common::Format;
    QStringList out;
    // Duration is NbImages × MsPerImage.
    out << QStringLiteral("Duration (ms):;") + Format(QStringLiteral("%3f"), {double(NbImages) * MsPerImage});
    out << QStringLiteral("Frequency (Hz):;") + Format(QStringLiteral("%3f"), {Frequence});
    out << QStringLiteral("Point;Ant/Pos dev; Lat dev; Postural Instability");
    // One line per Ant entry. A missing Lat value is written as 0, and a missing Ins value leaves
    // the line ending in ";".
    for (size_t k = 0; k < Curves.Ant.size(); ++k) {
        const double lat = k < Curves.Lat.size() ? Curves.Lat[k] : 0.0;
        QString line = Format(QStringLiteral("%3.2f;%3.2f;%3.2f;"), {double(k), Curves.Ant[k], lat});
        if (k < Curves.Ins.size()) line += Format(QStringLiteral("%3.2f"), {Curves.Ins[k]});
        out << line;
    }
    return out;
}

QMap<QString, QString> StabiloFields(const TResultPosturo& Res)
{
    QMap<QString, QString> f;
    // Values use two decimals; L/S alone uses one decimal.
    f[QStringLiteral("edLength")] = FieldText(Res.PathLength, 2);
    f[QStringLiteral("edSurface")] = FieldText(Res.SwaySurface, 2);
    f[QStringLiteral("edLS")] = QuotientText(Res.PathLength, Res.SwaySurface, 1);
    f[QStringLiteral("edSpeed")] = FieldText(Res.QuadSpeed, 2);
    f[QStringLiteral("edSpeedLat")] = FieldText(Res.LatSpeed, 2);
    f[QStringLiteral("edEcartLat")] = FieldText(Res.LatStdDev, 2);
    f[QStringLiteral("edEtdLat")] = FieldText(Res.LatRange, 2);
    f[QStringLiteral("edSpeedAnt")] = FieldText(Res.APSpeed, 2);
    f[QStringLiteral("edEcartAnt")] = FieldText(Res.APStdDev, 2);
    f[QStringLiteral("edEtdAnt")] = FieldText(Res.APRange, 2);
    return f;
}

namespace {

// Path length over the duration NbImages / Frequence; undefined when either is 0.
bool lengthPerTime(const TResultPosturo& r, int n, double freq, double& out)
{
    // Example: PathLength 300 over 500 images at a frequency of 50 gives a duration of 10, so the
    // value is 30.
    if (n == 0 || freq == 0) return false;
    out = r.PathLength / (double(n) / freq);
    return true;
}

} // namespace

QMap<QString, QString> PosturoDataFields(const TResultPosturo& Res, int NbImages, double Frequence, int Decimals)
{
    QMap<QString, QString> f;
    const int d = Decimals;
    f[QStringLiteral("edLong")] = FieldText(Res.PathLength, d);
    f[QStringLiteral("edEnvArea")] = FieldText(Res.EnvArea, d);
    f[QStringLiteral("edRectArea")] = FieldText(Res.RectArea, d);
    f[QStringLiteral("edRMSArea")] = FieldText(Res.RMSArea, d);
    double lt;
    // "#" marks a length per time that lengthPerTime leaves undefined.
    f[QStringLiteral("edLengthTime")] = lengthPerTime(Res, NbImages, Frequence, lt) ? FieldText(lt, d) : QStringLiteral("#");
    f[QStringLiteral("edLES")] = QuotientText(Res.PathLength, Res.EnvArea, d);
    f[QStringLiteral("EdSurf")] = FieldText(Res.SwaySurface, d);
    f[QStringLiteral("edLS")] = QuotientText(Res.PathLength, Res.SwaySurface, d);
    f[QStringLiteral("edVMoy")] = FieldText(Res.QuadSpeed, d);
    f[QStringLiteral("edLatVitMoy")] = FieldText(Res.LatSpeed, d);
    f[QStringLiteral("edAntVitMoy")] = FieldText(Res.APSpeed, d);
    f[QStringLiteral("edLatType")] = FieldText(Res.LatStdDev, d);
    f[QStringLiteral("edAntType")] = FieldText(Res.APStdDev, d);
    return f;
}

QMap<QString, QString> ComparisonFields(const ComparedMeasure& First, const ComparedMeasure& Second)
{
    QMap<QString, QString> f;
    const ComparedMeasure* m[2] = {&First, &Second};
    // Defined values of each measurement for the ratios.
    struct Q {
        bool lt = false, les = false, ls = false;
        double vlt = 0, vles = 0, vls = 0;
    } q[2];
    for (int k = 0; k < 2; ++k) {
        const TResultPosturo& r = *m[k]->Res;
        // The suffix "1" or "2" matches the box names the comparison window registers.
        const QString s = QString::number(k + 1);
        q[k].lt = lengthPerTime(r, m[k]->NbImages, m[k]->Frequence, q[k].vlt);
        q[k].les = r.EnvArea != 0;
        if (q[k].les) q[k].vles = r.PathLength / r.EnvArea;
        q[k].ls = r.SwaySurface != 0;
        if (q[k].ls) q[k].vls = r.PathLength / r.SwaySurface;
        f[QStringLiteral("edLong") + s] = FieldText(r.PathLength, 2);
        f[QStringLiteral("edEnvArea") + s] = FieldText(r.EnvArea, 2);
        f[QStringLiteral("edRectArea") + s] = FieldText(r.RectArea, 2);
        f[QStringLiteral("edRMSArea") + s] = FieldText(r.RMSArea, 2);
        f[QStringLiteral("edLengthTime") + s] = q[k].lt ? FieldText(q[k].vlt, 2) : QStringLiteral("#");
        f[QStringLiteral("edLES") + s] = q[k].les ? FieldText(q[k].vles, 2) : QStringLiteral("#");
        f[QStringLiteral("edX0") + s] = PositionText(r.X0);
        f[QStringLiteral("edY0") + s] = PositionText(r.Y0);
        f[QStringLiteral("edXAvg") + s] = PositionText(r.XMean);
        f[QStringLiteral("edYAvg") + s] = PositionText(r.YMean);
        f[QStringLiteral("EdSurf") + s] = FieldText(r.SwaySurface, 2);
        f[QStringLiteral("edLS") + s] = q[k].ls ? FieldText(q[k].vls, 2) : QStringLiteral("#");
        f[QStringLiteral("edVMoy") + s] = FieldText(r.QuadSpeed, 2);
        f[QStringLiteral("edLatVitMoy") + s] = FieldText(r.LatSpeed, 2);
        f[QStringLiteral("edAntVitMoy") + s] = FieldText(r.APSpeed, 2);
        f[QStringLiteral("edLatType") + s] = FieldText(r.LatStdDev, 2);
        f[QStringLiteral("edAntType") + s] = FieldText(r.APStdDev, 2);
    }
    const TResultPosturo& a = *First.Res;
    const TResultPosturo& b = *Second.Res;
    // First over second in percent. Example: lengths 450 and 300 give 150 written with two
    // decimals. "#" when either quotient is undefined or the second value is 0.
    auto ratio = [](bool defined1, double v1, bool defined2, double v2) {
        if (!defined1 || !defined2 || v2 == 0) return QStringLiteral("#");
        return FieldText(v1 / v2 * 100, 2);
    };
    // Plain values are always defined, so only a second value of 0 gives "#".
    f[QStringLiteral("edRLength")] = ratio(true, a.PathLength, true, b.PathLength);
    f[QStringLiteral("edREnvArea")] = ratio(true, a.EnvArea, true, b.EnvArea);
    f[QStringLiteral("edRRectArea")] = ratio(true, a.RectArea, true, b.RectArea);
    f[QStringLiteral("edRRMSArea")] = ratio(true, a.RMSArea, true, b.RMSArea);
    f[QStringLiteral("edRSurf")] = ratio(true, a.SwaySurface, true, b.SwaySurface);
    f[QStringLiteral("edRLT")] = ratio(q[0].lt, q[0].vlt, q[1].lt, q[1].vlt);
    f[QStringLiteral("edRLSE")] = ratio(q[0].les, q[0].vles, q[1].les, q[1].vles);
    f[QStringLiteral("edRLS")] = ratio(q[0].ls, q[0].vls, q[1].ls, q[1].vls);
    return f;
}

} // namespace orvobox::analysis
