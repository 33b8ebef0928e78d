/*
 * Shrinks a top-level window to fit the free area of its screen, never below its minimum size, and
 * then moves it so that its whole frame lies inside that area as far as it fits. The frame
 * thickness is measured from the shown window, or taken from kFrameAllowance when the window is
 * hidden or reports no frame.
 */
#include <orvo/platform/WindowFit.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orvo::platform {

void fitToScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (!window->isVisible() || frame.width() <= 0 || frame.height() <= 0)
        frame = kFrameAllowance;
    // Kept at least 1x1 so that a screen smaller than the frame still yields a positive bound.
    const QSize room = (free.size() - frame).expandedTo(QSize(1, 1));
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // The frame's top-left corner inside the free area, the whole frame as far as it fits.
    QPoint at = window->pos();
    const QSize outer = size + frame;
    at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - outer.width())));
    at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - outer.height())));
    if (at != window->pos())
        window->move(at);
}

} // namespace orvo::platform
