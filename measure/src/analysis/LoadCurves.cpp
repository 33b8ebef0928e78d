/*
 * Turns an acquisition's per-frame results into the three load curves of one foot, and places the
 * mark texts under the chart. loadInput copies the needed figures out of the acquisition and
 * currentLoadUnits copies them out of the global units, so footCurves builds surface, mean and
 * peak points without touching either. framePair and framePairAt map an image number or an axis
 * value to a pair of frame indices. singleFootMarkTexts places the mark and phase labels, and
 * fitMarkTexts then pushes them apart and keeps them inside the drawing width.
 */
#include "analysis/LoadCurves.h"

#include "acq/Acqui.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>

#include <algorithm>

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
    // A frame without a result stays default-constructed in the list, so frame indices still match
    // image numbers.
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
    // The surface is scaled by the unit factor and rounded to a whole value; the mean pressure
    // below is rounded without any factor.
    return double(orvo::common::Round(f.surface * u.surfaceFactor));
}

double meanPoint(const LoadFrame& f)
{
    return double(orvo::common::Round(f.meanPressure));
}

double peakPoint(const LoadFrame& f, double maxLoad, const LoadUnits& u)
{
    // A maximum load that is not above 0, NaN included, gives 0 instead of dividing. Example: peak
    // value 50, sensor pressure 2, maximum load 100 and factor 1 give 1.
    if (!(maxLoad > 0)) return 0;
    return f.peakValue * f.sensorPressure / maxLoad * u.pressureFactor;
}

FootCurves footCurves(const LoadInput& in, int first, int last, const LoadUnits& u, const LoadLabelFormats& formats)
{
    FootCurves c;
    const QString zero = QStringLiteral("0");
    // Each curve starts with a 0 point labelled 0 that sits before the first frame.
    c.surface.append(ChartPoint::value(0, zero));
    c.mean.append(ChartPoint::value(0, zero));
    c.peak.append(ChartPoint::value(0, zero));
    const LoadFrame empty;
    for (int i = first; i <= last; ++i) {
        // Frames outside the stored list plot as an empty frame. Times count from 1 at first: at
        // 100 Hz, frame first+4 is p 5 and is labelled with 50 ms.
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
    // The frames come in two halves of H = nbImages / 2, and image k (from 1) pairs frame k-1 with
    // frame k-1+H. Example: with nbImages 10, image 3 gives 2 and 7, image 6 gives 10 and 11, and
    // image 0 is treated as 1.
    const int H = nbImages / 2;
    if (image < 1) image = 1;
    if (image > H) return {nbImages, nbImages + 1};
    return {image - 1, image - 1 + H};
}

FramePair framePairAt(double axisValue, int nbImages)
{
    // Non-finite axis values fall back to image 1; all other values are clamped before rounding so
    // the int conversion stays in range.
    if (!std::isfinite(axisValue)) return framePair(1, nbImages);
    const double clamped = std::clamp(axisValue, -1e9, 1e9);
    return framePair(int(orvo::common::Round(clamped)), nbImages);
}

QList<MarkText> singleFootMarkTexts(const int32_t* marks, int count, int H, double frequence, bool percent,
                                    int chartWidth, const QStringList& names)
{
    QList<MarkText> out;
    // At most four marks are used. A negative mark gets no label of its own but still enters the
    // phase differences below.
    count = std::clamp(count, 0, 4);
    if (count == 0 || !marks) return out;
    const double period = frequence > 0 ? 1000.0 / frequence : 0.0;
    auto suffix = [&](double frames) {
        // With percent, the share is taken of H: 25 frames with H 100 read 25.0 %. Otherwise
        // frames are multiplied by the period: 25 frames at 200 Hz read 125 ms.
        if (percent) return Format(QStringLiteral(" / %3.1f %%"), {H > 0 ? frames / H * 100 : 0.0});
        return Format(QStringLiteral(" / %4.0f ms"), {frames * period});
    };
    auto name = [&](int k) { return k < names.size() ? names[k] : QString(); };
    // Texts start from a 300-pixel block centred in the chart. Example: chartWidth 700 gives c
    // 200, so the marks sit at 200, 290, 380 and 470 on row 71, and phase 1 sits at 250 on row 55.
    const int c = (chartWidth - 300) / 2;
    for (int i = 1; i <= count; ++i) {
        const int m = marks[i - 1];
        if (m < 0) continue;
        out.append({c + (i - 1) * 90, 71, name(i - 1) + suffix(m)});
    }
    // Phase ph needs marks ph and ph+1, so three marks give two phases; the phase names come after
    // the four mark names in names.
    for (int ph = 1; ph <= 3 && ph + 1 <= count; ++ph)
        out.append({c + ph * 100 - 50, 55, name(3 + ph) + suffix(marks[ph] - marks[ph - 1])});
    return out;
}

void fitMarkTexts(QList<MarkText>& texts, const std::function<int(const QString&)>& textWidth, int width)
{
    constexpr int margin = 2, gap = 8;
    QList<int> rows;
    // Each distinct dy forms one row, which is laid out on its own.
    for (const MarkText& t : texts)
        if (!rows.contains(t.dy)) rows.append(t.dy);
    for (int dy : rows) {
        QList<int> row;
        for (int i = 0; i < texts.size(); ++i)
            if (texts[i].dy == dy) row.append(i);
        // The stable sort keeps texts with equal x in their original order.
        std::stable_sort(row.begin(), row.end(), [&](int a, int b) { return texts[a].x < texts[b].x; });
        const int n = int(row.size());
        QList<int> w;
        int sum = 0;
        for (int i : row) {
            w.append(std::max(0, textWidth(texts[i].text)));
            sum += w.last();
        }
        // The gap shrinks when the row has no room for it.
        const int room = width - 2 * margin;
        // Example: width 200 gives room 196; four texts with widths summing to 180 need 180 + 24 =
        // 204, so the gap becomes (196 - 180) / 3 = 5.
        const int g = n > 1 && sum + gap * (n - 1) > room ? std::max(0, (room - sum) / (n - 1)) : gap;
        // Left to right: not over the previous text, not left of the margin.
        int end = margin - g;
        for (int k = 0; k < n; ++k) {
            int& x = texts[row[k]].x;
            x = std::max(x, end + g);
            end = x + w[k];
        }
        // Right to left: not past the right edge, not over the next text.
        int start = width - margin + g;
        for (int k = n - 1; k >= 0; --k) {
            int& x = texts[row[k]].x;
            x = std::min(x, start - g - w[k]);
            start = x;
        }
        // A row wider than the drawing itself starts at the margin (its end is cut there).
        if (n > 0 && texts[row[0]].x < margin) {
            const int shift = margin - texts[row[0]].x;
            for (int i : row) texts[i].x += shift;
        }
    }
}

} // namespace analysis
} // namespace orvobox
