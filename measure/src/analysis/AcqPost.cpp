/*
 * Turns sensor-unit positions into drawing pixels and paints the posturography trace. PanIn
 * rescales the stored pan to the drawing's size, and TracePoint applies that pan and the zoom to
 * the centre of a sensor cell. DrawTrace uses both to paint the axes, the loaded sensors, and the
 * whole, left and right centre-of-pressure paths, then writes ZoomText in the top-left corner.
 * MeanCentre gives the axis crossing when the axes do not go through the plate centre.
 */
#include "analysis/AcqPost.h"

#include "core/Globals.h"
#include "core/MainForm.h"
#include "draw/Colors.h"
#include "draw/GdiCanvas.h"
#include "draw/Output.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>

#include <algorithm>
#include <cmath>

namespace orvobox::analysis {

using orvo::common::Round;

TraceColors TraceColors::screen()
{
    return {0xFF000000u, rgb32(clText), rgb32(clLines), rgb32(clIsoOutline)};
}

TraceColors TraceColors::paper()
{
    return {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
}

uint16_t ClampPan(double value)
{
    // Written as !(value > 0) so that a NaN, as well as zero and negatives, gives 0.
    if (!(value > 0)) return 0;
    if (value > 65535) return 65535;
    return uint16_t(value);
}

namespace {

// Round with halves to even, kept inside the int range so that far-off points stay off the picture.
int pixel(double v)
{
    // A NaN or infinite coordinate lands at pixel 0, and clamping to ±1e9 keeps the int conversion
    // in range.
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -1.0e9, 1.0e9);
    return int(Round(v));
}

} // namespace

QPointF TAcqPost::PanIn(int W, int H, QSize View) const
{
    if (View.width() <= 0 || View.height() <= 0) return QPointF(PanX, PanY);
    // Example: PanX 100 in a view 400 pixels wide, for a drawing 800 wide, gives a shift of 200.
    return QPointF(PanX * (double(W) / View.width()), PanY * (double(H) / View.height()));
}

QPoint TAcqPost::TracePoint(double u, double v, int W, int H, QSize View) const
{
    const int C = std::max(1, Columns()), R = std::max(1, Rows());
    const double sx = double(W) / C, sy = double(H) / R;
    const QPointF pan = PanIn(W, H, View);
    // Each sensor cell is sx pixels wide, and the point sits at its middle before pan and zoom.
    // Example: W 320 and 32 columns give sx 10, so u 3 gives 35, and zoom 2 gives 70.
    return {pixel(Zoom * (u * sx + sx * 0.5 - pan.x())), pixel(Zoom * (v * sy + sy * 0.5 - pan.y()))};
}

std::optional<QPointF> TAcqPost::MeanCentre() const
{
    const int n = std::min<int>(NbImages, int(Results.size()));
    if (n <= 0) return std::nullopt;
    double sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        const TResults* r = Results[size_t(i)].get();
        if (r && r->COPValid) {
            sx += r->COPX;
            sy += r->COPY;
        }
    }
    // Divides by the count of all frames, not only those with a valid centre.
    return QPointF(sx / n, sy / n);
}

QString TAcqPost::ZoomText() const
{
    QString word = QStringLiteral("Zoom");
    if (fmMain && fmMain->IvMainDico) word = fmMain->IvMainDico->translate(word);
    return word + QStringLiteral(" X ") +
           orvo::common::Str(Zoom, 2, 2).replace(QLatin1Char('.'), orvo::common::formatSettings().DecimalSeparator);
}

QImage TAcqPost::DrawTrace(int W, int H, int CurrentImage, bool Sensors, bool Join, bool AxePlate,
                           const TraceColors& Colors, const std::optional<QPointF>& Mean, int Scale, QSize View) const
{
    W = std::max(1, W);
    H = std::max(1, H);
    Scale = std::clamp(Scale, 1, draw::kMaxFileScale);
    // Above 64 Mi pixels the finer scale is given up and the picture is drawn at scale 1.
    if (int64_t(W) * H * Scale * Scale > int64_t(64) * 1024 * 1024) Scale = 1;
    QImage picture(W * Scale, H * Scale, QImage::Format_RGB32);
    if (picture.isNull()) return picture;
    draw::GdiCanvas c(picture, Scale);
    c.fill(Colors.Background);

    const int C = std::max(1, Columns()), R = std::max(1, Rows());
    const QPointF pan = PanIn(W, H, View);

    if (Join) {
        QPoint centre;
        if (!AxePlate && Mean) {
            centre = TracePoint(Mean->x(), Mean->y(), W, H, View);
        } else {
            // The plate centre is the middle of the unzoomed drawing, shifted and zoomed like a
            // trace point.
            centre = {pixel(Zoom * (W / 2 - pan.x())), pixel(Zoom * (H / 2 - pan.y()))};
        }
        c.setPen(Colors.Trace, draw::GdiCanvas::PenStyle::Dot);
        c.moveTo(centre.x(), 0);
        c.lineTo(centre.x(), H);
        c.moveTo(0, centre.y());
        c.lineTo(W, centre.y());
    }
    c.setPen(Colors.Trace, draw::GdiCanvas::PenStyle::Solid);

    if (Sensors) {
        const uint8_t* img = Image(NbImages);
        if (img && Columns() > 0 && Rows() > 0) {
            for (int v = 0; v < R; ++v)
                for (int u = 0; u < C; ++u)
                    if (img[v * C + u] > ActiveThreshold) {
                        const QPoint p = TracePoint(u, v, W, H, View);
                        // Draws a small square for each sensor above ActiveThreshold, its corner
                        // at the cell centre.
                        c.fillRect(p.x(), p.y(), p.x() + 2, p.y() + 2, Colors.Sensors);
                    }
        }
    }

    // Only frames below CurrentImage that also have a result slot are traced.
    const int count = std::clamp(CurrentImage, 0, std::min<int>(NbImages, int(Results.size())));
    for (int path = 0; path < 3; ++path) {
        bool first = true;
        for (int i = 0; i < count; ++i) {
            const TResults* r = Results[size_t(i)].get();
            if (!r) continue;
            bool valid;
            double u, v;
            switch (path) {
            case 0: valid = r->COPValid; u = r->COPX; v = r->COPY; break;
            case 1: valid = r->LeftCOPValid; u = r->LeftCOPX; v = r->LeftCOPY; break;
            default: valid = r->RightCOPValid; u = r->RightCOPX; v = r->RightCOPY; break;
            }
            if (!valid) continue;
            const QPoint p = TracePoint(u, v, W, H, View);
            if (first) {
                c.moveTo(p.x(), p.y());
                c.setPixel(p.x(), p.y(), Colors.Trace);
                // Without Join, first stays true, so every point is a lone pixel. With Join, later
                // points are joined by lines across skipped invalid frames, and each of the three
                // paths starts afresh.
                if (Join) first = false;
            } else {
                c.lineTo(p.x(), p.y());
            }
        }
    }

    c.setFont(draw::ansiVarFont());
    c.setTextColor(Colors.Text);
    c.setBkOpaque(false);
    c.setTextAlign(draw::TA_LEFT | draw::TA_TOP);
    c.textOut(1, 1, ZoomText());
    c.finish();
    // The device pixel ratio gives the picture, Scale times larger, a logical size of W x H.
    picture.setDevicePixelRatio(Scale);
    return picture;
}

} // namespace orvobox::analysis
