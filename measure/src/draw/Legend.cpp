/*
 * Draws the legend of scale colours 1..20 as twenty boxes on a GdiCanvas, labelled every labelStep
 * boxes, and sends it to a window or device context through paintOnTarget or to a bitmap file
 * through saveBitmap. Transparent legends put each label straight on its box with a one-pixel halo
 * chosen by contrast with that box.
 */
#include "draw/Legend.h"

#include "draw/Colors.h"
#include "draw/Output.h"

#include <cmath>

namespace orvobox::draw {

namespace {
inline int rnd(double v) { return int(std::nearbyint(v)); }

const char* const kLabels[20] = {" 18", " 25", " 29", " 33", " 36", " 40", " 44", " 48", " 51", " 55",
                                 " 59", " 63", " 67", " 75", " 77", " 79", " 84", " 88", " 94", "100"};

// Relative luminance of an 0xAARRGGBB colour (sRGB).
double luminance(uint32_t argb) {
    // The sRGB transfer curve, linearising one 8-bit channel.
    auto channel = [](uint32_t v) {
        const double c = double(v & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

// A label written straight on the scale colours: black on a light box, white on a dark one,
// outlined one pixel wide in the other, so that it reads on every colour of every palette
// and where it runs over into the next box.
void haloText(GdiCanvas& cv, int x, int y, const QString& text, uint32_t under) {
    // The halo is the text shifted one pixel in each of eight directions in the opposite colour,
    // since XOR with 0x00FFFFFF swaps white and black and keeps alpha; the ink copy is drawn last,
    // on top.
    const uint32_t ink = legendInk(under);
    cv.setTextColor(ink ^ 0x00FFFFFFu);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) cv.textOut(x + dx, y + dy, text);
    cv.setTextColor(ink);
    cv.textOut(x, y, text);
}
} // namespace

uint32_t legendInk(uint32_t under) {
    const double l = luminance(under);
    return (1.05 / (l + 0.05)) > ((l + 0.05) / 0.05) ? 0xFFFFFFFFu : 0xFF000000u;
}

QString legendLabel(int k) { return (k >= 0 && k < 20) ? QString::fromLatin1(kLabels[k]) : QString(); }

void drawColorLegend(GdiCanvas& cv, int left, int top, int right, int bottom, int labelStep, bool transparent,
                     bool fileMode) {
    const int W = right - left, H = bottom - top;
    cv.setFont(ansiVarFont());
    if (transparent) {
        cv.setBkOpaque(false);
        cv.setBkColor(0xFFFFFFFFu);
        cv.setTextColor(0xFF000000u);
    } else {
        cv.setBkOpaque(true);
        if (fileMode) {
            cv.setBkColor(0xFFFFFFFFu);
            cv.setTextColor(0xFF000000u);
        } else {
            cv.setBkColor(rgb32(clBackground));
            cv.setTextColor(rgb32(clText));
        }
    }
    cv.setTextAlign(TA_LEFT | TA_BOTTOM);
    // The long side is split into twenty boxes of 5%: W=200 gives step 10 and box 3 spans 30..40.
    // Rounding both edges from the same formula keeps neighbours touching.
    const bool horizontal = H < W;
    const double step = (horizontal ? W : H) * 0.05;
    for (int k = 0; k < 20; ++k) {
        const uint32_t c = rgb32(k + 1);
        if (horizontal)
            cv.rectangle(left + rnd(step * k), top, rnd(step + step * k + left), top + H, c, c);
        else
            cv.rectangle(left, top + rnd(step * k), left + W, rnd(top + step + step * k), c, c);
    }
    // labelStep 0 means no labels at all.
    if (labelStep == 0) return;
    for (int k = 0; k < 20; ++k) {
        if (k % labelStep != 0) continue;
        const QString text = legendLabel(k) + QStringLiteral(" %");
        const int x = horizontal ? rnd(left + step * k) : left;
        // With TA_BOTTOM the label's bottom sits on the boxes' bottom edge when horizontal, on box
        // k's bottom when vertical.
        const int y = horizontal ? top + H : rnd(top + step + step * k);
        if (transparent) haloText(cv, x, y, text, rgb32(k + 1));
        else cv.textOut(x, y, text);
    }
}

QRect legendArea(int left, int top, int right, int bottom) {
    const QRect r = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                          QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
    // Labels are bottom-aligned inside the boxes but may run past the right edge; their
    // outline reaches one pixel further.
    return r.adjusted(-1, -17, 49, 1);
}

bool colorSample(int32_t target, bool deviceContext, int left, int top, int right, int bottom, int labelStep,
                 bool transparent) {
    const QRect area = legendArea(left, top, right, bottom);
    return paintOnTarget(target, deviceContext, area, [&](GdiCanvas& cv) {
        drawColorLegend(cv, left, top, right, bottom, labelStep, transparent, false);
    });
}

bool colorSampleToFile(int left, int top, int width, int height, int labelStep, bool transparent,
                       const QString& fileName) {
    if (width <= 0 || height <= 0 || fileName.isEmpty()) return false;
    int scale = fileScale();
    // Over 64 Mi pixels the file falls back to scale 1: 2000 x 2000 at scale 5 would be 100
    // million pixels.
    if (int64_t(width) * height * scale * scale > int64_t(64) * 1024 * 1024) scale = 1;
    QImage bmp(width * scale, height * scale, QImage::Format_RGB32);
    if (bmp.isNull()) return false;
    bmp.fill(Qt::white);
    {
        GdiCanvas cv(bmp, scale);
        // width and height serve as right and bottom, so the legend covers (left, top)-(width,
        // height) of the bitmap.
        drawColorLegend(cv, left, top, width, height, labelStep, transparent, true);
    }
    // The ratio makes saveBitmap record a resolution of 96 dpi times the scale.
    bmp.setDevicePixelRatio(scale);
    return saveBitmap(bmp, fileName);
}

} // namespace orvobox::draw
