/*
 * Keeps a transparent overlay widget over a window. It paints a window-sized ARGB image and stays
 * above the window's other children. of finds the overlay among the window's direct children by
 * object name and can create it. An event filter on the window resizes the overlay when the window
 * resizes and raises it when a child is added. Mouse events and focus pass through to the widgets
 * below.
 */
#include <orvo/common/WindowSurface.h>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace orvo::common {

namespace {
const QString kName = QStringLiteral("OrvoBoxDrawSurface");
}

WindowSurface::WindowSurface(QWidget* window) : QWidget(window)
{
    setObjectName(kName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    follow();
    show();
    raise();
}

WindowSurface* WindowSurface::of(QWidget* window, bool create)
{
    if (!window) return nullptr;
    auto* s = window->findChild<WindowSurface*>(kName, Qt::FindDirectChildrenOnly);
    if (!s && create) s = new WindowSurface(window);
    if (s) s->ensureSize();
    return s;
}

void WindowSurface::ensureSize()
{
    // The image is never smaller than 1×1. On a size change, Source mode copies the old pixels,
    // alpha included, into the top-left of the new image, and whatever falls outside is lost.
    const QSize s = parentWidget()->size().expandedTo(QSize(1, 1));
    if (m_image.size() == s) return;
    QImage n(s, QImage::Format_ARGB32_Premultiplied);
    n.fill(Qt::transparent);
    if (!m_image.isNull()) {
        QPainter p(&n);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_image);
    }
    m_image = n;
}

void WindowSurface::follow()
{
    setGeometry(parentWidget()->rect());
    ensureSize();
}

bool WindowSurface::parentPainting() const
{
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_WState_InPaintEvent)) return true;
    return false;
}

void WindowSurface::changed(const QRect& area)
{
    raise();
    // Raised on every change so children added since stay beneath it. No repaint is queued while
    // the window or an ancestor is painting; the image still holds the change for the next
    // repaint.
    if (!parentPainting()) update(area);
}

void WindowSurface::clear()
{
    ensureSize();
    m_image.fill(Qt::transparent);
    if (!parentPainting()) update();
}

void WindowSurface::clearOf(QWidget* window)
{
    if (WindowSurface* s = of(window, false)) s->clear();
}

bool WindowSurface::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) follow();
    if (o == parentWidget() && e->type() == QEvent::ChildAdded) raise();
    // Always returns false, so the window still receives every event.
    return false;
}

void WindowSurface::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.drawImage(e->rect(), m_image, e->rect());
}

} // namespace orvo::common
