#include "analysis/LoadCurves.h"

#include "acq/Acqui.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>

namespace orvobox {
namespace analysis {

using orvo::common::Format;

LoadInput loadInput(const TAcqui& acq)
{
    LoadInput in;
    in.nbImages = acq.NbImages;
    in.frequence = acq.Frequence;
    // No frame with a load: the largest load stays unknown (0).
    in.maxLoad = acq.ImgMaxLoad > 0 ? double(acq.MaxLoad) : 0.0;
    const int n = acq.ImageCount();
    in.frames.resize(std::max(n, 0));
    for (int i = 0; i < n; ++i) {
        const TResults* r = acq.Result(i);
        if (!r) continue;
        LoadFrame& f = in.frames[i];
        f.surface = r->Surface;
        f.meanPressure = r->MeanPressure;
        f.peakPressure = r->PeakPressure;
        f.peakValue = r->PeakValue;
        f.sensorPressure = r->SensorPressure;
    }
    return in;
}

LoadUnits currentLoadUnits()
{
    LoadUnits u;
    u.surfaceFactor = Units.SurfaceFactor;
    u.pressureFactor = Units.PressureFactor;
    u.surfFormat = Units.SurfFormat;
    u.pressureFormat = Units.PressureFormat;
    return u;
}

double surfacePoint(const LoadFrame& f, const LoadUnits& u)
{
    return double(orvo::common::Round(f.surface * u.surfaceFactor));
}

double meanPoint(const LoadFrame& f)
{
    return double(orvo::common::Round(f.meanPressure));
}

double peakPoint(const LoadFrame& f, double maxLoad, const LoadUnits& u)
{
    if (!(maxLoad > 0)) return 0;
    return f.peakValue * f.sensorPressure / maxLoad * u.pressureFactor;
}

FootCurves footCurves(const LoadInput& in, int first, int last, const LoadUnits& u, const LoadLabelFormats& formats)
{
    FootCurves c;
    const QString zero = QStringLiteral("0");
    c.surface.append(ChartPoint::value(0, zero));
    c.mean.append(ChartPoint::value(0, zero));
    c.peak.append(ChartPoint::value(0, zero));
    const LoadFrame empty;
    for (int i = first; i <= last; ++i) {
        const LoadFrame& f = (i >= 0 && i < in.frames.size()) ? in.frames[i] : empty;
        const int p = i - first + 1;
        const double ms = in.frequence > 0 ? p / in.frequence * 1000 : 0.0;
        c.surface.append(ChartPoint::value(surfacePoint(f, u), Format(formats.surface, {ms})));
        c.mean.append(ChartPoint::value(meanPoint(f), Format(formats.pressure, {ms})));
        c.peak.append(ChartPoint::value(peakPoint(f, in.maxLoad, u), Format(formats.pressure, {ms})));
    }
    return c;
}

FramePair framePair(int image, int nbImages)
{
    const int H = nbImages / 2;
    if (image < 1) image = 1;
    if (image > H) return {nbImages, nbImages + 1};
    return {image - 1, image - 1 + H};
}

FramePair framePairAt(double axisValue, int nbImages)
{
    if (!std::isfinite(axisValue)) return framePair(1, nbImages);
    const double clamped = std::clamp(axisValue, -1e9, 1e9);
    return framePair(int(orvo::common::Round(clamped)), nbImages);
}

QList<MarkText> singleFootMarkTexts(const int32_t* marks, int count, int H, double frequence, bool percent,
                                    int chartWidth, const QStringList& names)
{
    QList<MarkText> out;
    count = std::clamp(count, 0, 4);
    if (count == 0 || !marks) return out;
    const double period = frequence > 0 ? 1000.0 / frequence : 0.0;
    auto suffix = [&](double frames) {
        if (percent) return Format(QStringLiteral(" / %3.1f %%"), {H > 0 ? frames / H * 100 : 0.0});
        return Format(QStringLiteral(" / %4.0f ms"), {frames * period});
    };
    auto name = [&](int k) { return k < names.size() ? names[k] : QString(); };
    const int c = (chartWidth - 300) / 2;
    for (int i = 1; i <= count; ++i) {
        const int m = marks[i - 1];
        if (m < 0) continue;
        out.append({c + (i - 1) * 90, 71, name(i - 1) + suffix(m)});
    }
    for (int ph = 1; ph <= 3 && ph + 1 <= count; ++ph)
        out.append({c + ph * 100 - 50, 55, name(3 + ph) + suffix(marks[ph] - marks[ph - 1])});
    return out;
}

} // namespace analysis
} // namespace orvobox
