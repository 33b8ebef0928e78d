#include "draw/Output.h"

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

// The surface over a window that stands in for drawing into its device context.
class WindowSurface : public QWidget {
public:
    explicit WindowSurface(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("OrvoBoxDrawSurface"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        parent->installEventFilter(this);
        follow();
        show();
        raise();
    }
    QImage image;

    void ensureSize() {
        const QSize s = parentWidget()->size().expandedTo(QSize(1, 1));
        if (image.size() == s) return;
        QImage n(s, QImage::Format_ARGB32_Premultiplied);
        n.fill(Qt::transparent);
        if (!image.isNull()) {
            QPainter p(&n);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, image);
        }
        image = n;
    }
    void follow() {
        setGeometry(parentWidget()->rect());
        ensureSize();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == parentWidget() && e->type() == QEvent::Resize) follow();
        if (o == parentWidget() && e->type() == QEvent::ChildAdded) raise();
        return false;
    }
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.drawImage(e->rect(), image, e->rect());
    }
};

WindowSurface* surfaceOf(QWidget* w, bool create) {
    if (!w) return nullptr;
    auto* s = w->findChild<WindowSurface*>(QStringLiteral("OrvoBoxDrawSurface"), Qt::FindDirectChildrenOnly);
    if (!s && create) s = new WindowSurface(w);
    if (s) s->ensureSize();
    return s;
}

// Shows a changed part of the surface. Inside the window's own paint event (a host drawing from its
// paint handler) the surface is painted right after the window in the same pass, so asking for
// another pass would only make the host draw again, endlessly.
void refresh(WindowSurface* s, const QRect& r) {
    for (QWidget* w = s->parentWidget(); w; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_WState_InPaintEvent)) return;
    s->update(r);
}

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
    QImageWriter w(fileName, "bmp");
    return w.write(picture.convertToFormat(QImage::Format_RGB888));
}

bool deliver(const QImage& picture, int32_t target, QPoint at) {
    if (picture.isNull()) return false;
    switch (g_mode) {
    case OutputMode::Window: {
        WindowSurface* s = surfaceOf(orvo::platform::widgetOf(target), true);
        if (!s) return false;
        {
            QPainter p(&s->image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(at, picture);
        }
        s->raise();
        refresh(s, QRect(at, picture.size()));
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
        QPainter p(&s->image);
        p.drawImage(area.topLeft(), layer);
    }
    s->raise();
    refresh(s, area);
    return true;
}

QImage windowSurfaceImage(int32_t window) {
    WindowSurface* s = surfaceOf(orvo::platform::widgetOf(window), false);
    return s ? s->image : QImage();
}

void invalidateWindowSurface(int32_t window) {
    if (WindowSurface* s = surfaceOf(orvo::platform::widgetOf(window), false)) {
        s->image.fill(Qt::transparent);
        s->update();
    }
}

} // namespace orvobox::draw
