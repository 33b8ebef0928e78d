// The feedback layer over a window: a transparent child above the drawing surface that paints a
// figure given by its owner and lets the mouse through.
#include "draw/Output.h"

#include <orvo/platform/Handles.h>

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace orvobox::draw {

namespace {

// The object name lets overlayOf find this window's layer among its direct children.
const QString kOverlayName = QStringLiteral("OrvoBoxToolOverlay");

// A child widget that covers the whole window, paints the figure it was last given and stays on
// top: it raises itself when created, when given a new figure and whenever the window gains a
// child.
class OverlayLayer : public QWidget {
public:
    explicit OverlayLayer(QWidget* window) : QWidget(window)
    {
        setObjectName(kOverlayName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        // The layer watches its window so it can follow the window's size and stay above children
        // added later, such as the drawing surface.
        window->installEventFilter(this);
        setGeometry(window->rect());
        show();
        raise();
    }
    void setPaint(std::function<void(QPainter&)> paint)
    {
        m_paint = std::move(paint);
        raise();
        update();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == parentWidget()) {
            if (e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
            if (e->type() == QEvent::ChildAdded) raise();
        }
        // Returning false lets the window handle every event as usual.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_paint) return;
        QPainter p(this);
        m_paint(p);
    }

private:
    std::function<void(QPainter&)> m_paint;
};

// Looks only at direct children, by name. A layer is created only when create is set, so clearing
// or raising never makes one. A null window gives null.
OverlayLayer* overlayOf(QWidget* window, bool create)
{
    if (!window) return nullptr;
    auto* o = window->findChild<OverlayLayer*>(kOverlayName, Qt::FindDirectChildrenOnly);
    if (!o && create) o = new OverlayLayer(window);
    return o;
}

} // namespace

void setWindowOverlay(int32_t window, std::function<void(QPainter&)> paint)
{
    if (OverlayLayer* o = overlayOf(orvo::platform::widgetOf(window), true)) o->setPaint(std::move(paint));
}

void clearWindowOverlay(int32_t window)
{
    // Clearing keeps the layer but empties its figure, so paintEvent draws nothing until a new
    // figure is set.
    if (OverlayLayer* o = overlayOf(orvo::platform::widgetOf(window), false)) o->setPaint({});
}

void raiseWindowOverlay(QWidget* window)
{
    if (OverlayLayer* o = overlayOf(window, false)) o->raise();
}

} // namespace orvobox::draw
