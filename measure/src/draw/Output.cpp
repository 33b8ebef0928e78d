/*
 * Routes finished drawings to where the current output mode sends them: a window's kept surface, a
 * device context's painter, a bitmap file or the clipboard. Mode, file name and the file and
 * device scales are process-wide state, changed by setters or for one scope by ScopedOutputMode
 * and ScopedDeviceScale. deliver takes a complete picture, while paintOnTarget lets a GdiCanvas
 * draw into a transparent layer in target coordinates and blends it over the target. saveBitmap
 * writes a 24-bit uncompressed BMP by hand.
 */
#include "draw/Output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <orvo/platform/Handles.h>
#include <orvo/platform/WindowSurface.h>

#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace orvobox::draw {

namespace {

OutputMode g_mode = OutputMode::Window;
QString g_file;

using orvo::platform::WindowSurface;

WindowSurface* surfaceOf(QWidget* w, bool create) { return WindowSurface::of(w, create); }

} // namespace

OutputMode outputMode() { return g_mode; }
QString outputFileName() { return g_file; }
void setOutputMode(OutputMode mode, const QString& fileName) {
    g_mode = mode;
    g_file = fileName;
}

// Restores the former mode and file on destruction, so nested scopes unwind in reverse order.
ScopedOutputMode::ScopedOutputMode(OutputMode mode, const QString& fileName) : m_mode(g_mode), m_file(g_file) {
    setOutputMode(mode, fileName);
}
ScopedOutputMode::~ScopedOutputMode() { setOutputMode(m_mode, m_file); }

// Files and the clipboard need no target, so any target is accepted for them.
bool targetAvailable(int32_t target) {
    switch (g_mode) {
    case OutputMode::Window:
        return target > 0 && orvo::platform::widgetOf(target) != nullptr;
    case OutputMode::DeviceContext:
        return orvo::platform::painterOf(target) != nullptr;
    default:
        return true;
    }
}

namespace {

void putLe16(uchar* p, uint32_t v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
}

void putLe32(uchar* p, uint32_t v) {
    putLe16(p, v & 0xffff);
    putLe16(p + 2, v >> 16);
}

} // namespace

bool saveBitmap(const QImage& picture, const QString& fileName) {
    if (picture.isNull() || fileName.isEmpty()) return false;
    // The pictures the library draws (32 bits a pixel) are written from their own pixels, row by
    // row; a picture of another format is converted to 24 bits once.
    const bool words = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    // Only RGB32 and ARGB32 are read directly, alpha dropped; any other format, premultiplied
    // included, goes through a 24-bit copy.
    const QImage source = words ? picture : picture.convertToFormat(QImage::Format_RGB888);
    if (source.isNull()) return false;
    const int width = source.width(), height = source.height();
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
    const qsizetype rowBytes = (qsizetype(width) * 24 + 31) / 32 * 4;
    const qsizetype imageBytes = rowBytes * height;
    constexpr int kHeaders = 14 + 40;
    // The file size is a 32-bit field, so a larger picture is refused.
    if (imageBytes + kHeaders > qsizetype(INT32_MAX)) return false;
    int dpmX = source.dotsPerMeterX(), dpmY = source.dotsPerMeterY();
    const double ratio = picture.devicePixelRatio();
    // A scaled picture records 96 dpi times its ratio in dots per metre: ratio 2 gives 192 dpi,
    // about 7559.
    if (ratio > 1.0) dpmX = dpmY = int(std::lround(96.0 * ratio / 0.0254));
    // BITMAPFILEHEADER and BITMAPINFOHEADER, little-endian
    uchar header[kHeaders] = {'B', 'M'};
    putLe32(header + 2, uint32_t(imageBytes + kHeaders));
    putLe32(header + 10, kHeaders);
    putLe32(header + 14, 40);
    putLe32(header + 18, uint32_t(width));
    // A positive height means rows are stored bottom-up, as the write loop does.
    putLe32(header + 22, uint32_t(height));
    putLe16(header + 26, 1);
    putLe16(header + 28, 24);
    putLe32(header + 30, 0);   // BI_RGB
    putLe32(header + 34, uint32_t(imageBytes));
    putLe32(header + 38, uint32_t(dpmX));
    putLe32(header + 42, uint32_t(dpmY));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (file.write(reinterpret_cast<const char*>(header), kHeaders) != kHeaders) return false;
    // rows from the bottom up, blue, green, red
    QByteArray row(rowBytes, '\0');
    auto* out = reinterpret_cast<uchar*>(row.data());
    for (int y = height - 1; y >= 0; --y) {
        uchar* b = out;
        if (words) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb p = in[x];
                *b++ = uchar(qBlue(p));
                *b++ = uchar(qGreen(p));
                *b++ = uchar(qRed(p));
            }
        } else {
            // RGB888 holds red, green, blue in that byte order, reversed here into BMP's blue,
            // green, red.
            const uchar* in = source.constScanLine(y);
            for (int x = 0; x < width; ++x, in += 3) {
                *b++ = in[2];
                *b++ = in[1];
                *b++ = in[0];
            }
        }
        if (file.write(row) != rowBytes) return false;
    }
    return file.flush();
}

namespace {
int g_fileScale = 1;
int g_deviceScale = 1;
}

int fileScale() { return g_fileScale; }

void setFileScale(int scale) { g_fileScale = std::clamp(scale, 1, kMaxFileScale); }

// Files use the file scale, device contexts the scale from ScopedDeviceScale, everything else 1.
int currentScale() {
    switch (outputMode()) {
    case OutputMode::SaveToFile: return g_fileScale;
    case OutputMode::DeviceContext: return g_deviceScale;
    default: return 1;
    }
}

ScopedDeviceScale::ScopedDeviceScale(int scale) : m_former(g_deviceScale) {
    g_deviceScale = std::clamp(scale, 1, kMaxFileScale);
}
ScopedDeviceScale::~ScopedDeviceScale() { g_deviceScale = m_former; }

// The device pixel ratio lets paint work in the logical size while the image holds scale times as
// many pixels; an empty size gives a null image.
QImage scaledPicture(const QSize& size, int scale, const QColor& background,
                     const std::function<void(QPainter&)>& paint) {
    if (size.isEmpty()) return {};
    scale = std::clamp(scale, 1, kMaxFileScale);
    QImage img(size * scale, QImage::Format_RGB32);
    if (img.isNull()) return img;
    img.setDevicePixelRatio(scale);
    img.fill(background);
    QPainter p(&img);
    paint(p);
    p.end();
    return img;
}

bool deliver(QImage picture, int32_t target, QPoint at) {
    if (picture.isNull()) return false;
    switch (g_mode) {
    case OutputMode::Window: {
        WindowSurface* s = surfaceOf(orvo::platform::widgetOf(target), true);
        if (!s) return false;
        // A picture of the whole window becomes the window's kept pixels as it is: the window's
        // paint copies it once, into its backing store.
        if (at.isNull() && s->adopt(std::move(picture))) {
            raiseWindowOverlay(s->parentWidget());
            return true;
        }
        {
            QPainter p(&s->image());
            // Source mode copies the picture's pixels, alpha included, instead of blending.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(at, picture);
        }
        // Without an alpha channel the area is reported as fully covered.
        s->changed(QRect(at, picture.size()),
                   picture.hasAlphaChannel() ? WindowSurface::Cover::Unknown : WindowSurface::Cover::Opaque);
        raiseWindowOverlay(s->parentWidget());
        return true;
    }
    case OutputMode::DeviceContext: {
        QPainter* p = orvo::platform::painterOf(target);
        if (!p) return false;
        p->drawImage(at, picture);
        return true;
    }
    case OutputMode::SaveToFile:
        return saveBitmap(picture, g_file);
    case OutputMode::Clipboard:
        if (QClipboard* cb = QGuiApplication::clipboard()) {
            cb->setImage(picture);
            return true;
        }
        return false;
    }
    return false;
}

// The canvas origin is the area's corner so paint works in target coordinates, and the canvas is
// destroyed, ending its painter, before the layer is used. Default composition blends the layer,
// so its transparent pixels leave the target unchanged. The deviceContext argument, not the output
// mode, picks the kind of target.
bool paintOnTarget(int32_t target, bool deviceContext, const QRect& area,
                   const std::function<void(GdiCanvas&)>& paint) {
    if (area.isEmpty()) return false;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        GdiCanvas cv(layer);
        cv.setOrigin(area.topLeft());
        paint(cv);
    }
    if (deviceContext) {
        QPainter* p = orvo::platform::painterOf(target);
        if (!p) return false;
        p->drawImage(area.topLeft(), layer);
        return true;
    }
    WindowSurface* s = surfaceOf(orvo::platform::widgetOf(target), true);
    if (!s) return false;
    {
        QPainter p(&s->image());
        p.drawImage(area.topLeft(), layer);
    }
    s->changed(area, WindowSurface::Cover::Blended);
    raiseWindowOverlay(s->parentWidget());
    return true;
}

QImage windowSurfaceImage(int32_t window) {
    // Passing false creates no surface; a window without one gives a null image.
    WindowSurface* s = surfaceOf(orvo::platform::widgetOf(window), false);
    return s ? s->image() : QImage();
}

void invalidateWindowSurface(int32_t window) {
    WindowSurface::clearOf(orvo::platform::widgetOf(window));
}

} // namespace orvobox::draw
