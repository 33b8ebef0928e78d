#include "draw/Output.h"

#include <algorithm>
#include <cmath>

#include <orvo/common/WindowSurface.h>

#include <orvo/platform/Handles.h>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace orvobox::draw {

namespace {

OutputMode g_mode = OutputMode::Window;
QString g_file;

using orvo::common::WindowSurface;

WindowSurface* surfaceOf(QWidget* w, bool create) { return WindowSurface::of(w, create); }

} // namespace

OutputMode outputMode() { return g_mode; }
QString outputFileName() { return g_file; }
void setOutputMode(OutputMode mode, const QString& fileName) {
    g_mode = mode;
    g_file = fileName;
}

ScopedOutputMode::ScopedOutputMode(OutputMode mode, const QString& fileName) : m_mode(g_mode), m_file(g_file) {
    setOutputMode(mode, fileName);
}
ScopedOutputMode::~ScopedOutputMode() { setOutputMode(m_mode, m_file); }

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

bool saveBitmap(const QImage& picture, const QString& fileName) {
    if (picture.isNull() || fileName.isEmpty()) return false;
    QImage out = picture.convertToFormat(QImage::Format_RGB888);
    const double ratio = picture.devicePixelRatio();
    if (ratio > 1.0) {
        const int dpm = int(std::lround(96.0 * ratio / 0.0254));
        out.setDotsPerMeterX(dpm);
        out.setDotsPerMeterY(dpm);
    }
    QImageWriter w(fileName, "bmp");
    return w.write(out);
}

namespace {
int g_fileScale = 1;
int g_deviceScale = 1;
}

int fileScale() { return g_fileScale; }

void setFileScale(int scale) { g_fileScale = std::clamp(scale, 1, kMaxFileScale); }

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
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(at, picture);
        }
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
    WindowSurface* s = surfaceOf(orvo::platform::widgetOf(window), false);
    return s ? s->image() : QImage();
}

void invalidateWindowSurface(int32_t window) {
    WindowSurface::clearOf(orvo::platform::widgetOf(window));
}

} // namespace orvobox::draw
