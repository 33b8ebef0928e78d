/*
 * A transparent sibling widget laid over a target widget that draws a two-pixel outline, black
 * outside and white inside, around frame_. An event filter on the target keeps the overlay's
 * geometry equal to the target's and mirrors the target's showing and hiding. Mouse events pass
 * through the overlay. setFrame repaints only the old and new outline bands.
 */
#include "orvo/platform/FrameOverlay.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace orvo::platform {

// Parenting to the target's parent makes the overlay a sibling, so raise() can keep it above the
// target in the same coordinates.
FrameOverlay::FrameOverlay(QWidget* target) : QWidget(target->parentWidget()), target_(target)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
    setVisible(target->isVisible());
    raise();
}

void FrameOverlay::follow()
{
    if (target_)
        setGeometry(target_->geometry());
}

bool FrameOverlay::eventFilter(QObject* o, QEvent* e)
{
    if (o == target_) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
            show();
            raise();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    // Always false, so the target still receives every event it is watched for.
    return false;
}

// The band of pixels an outline paints (two pixels wide inside the rectangle's edges).
QRegion FrameOverlay::outline(const QRect& r) const
{
    if (r.isEmpty())
        return {};
    // For r spanning 10 to 29 on an axis, the band covers 9–11 and 28–30, one spare pixel outside
    // the two painted lines.
    const QRect outer = r.adjusted(-1, -1, 1, 1);
    return QRegion(outer).subtracted(QRegion(r.adjusted(2, 2, -2, -2)));
}

void FrameOverlay::setFrame(const QRect& frame)
{
    if (frame == frame_)
        return;
    // Repainting the union of both bands erases the old outline and draws the new one without
    // repainting the interior.
    const QRegion dirty = outline(frame_).united(outline(frame));
    frame_ = frame;
    update(dirty);
}

void FrameOverlay::paintEvent(QPaintEvent*)
{
    if (frame_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    // Shrinking by one on the right and bottom keeps both one-pixel rectangles inside frame_.
    p.drawRect(frame_.adjusted(0, 0, -1, -1));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(frame_.adjusted(1, 1, -2, -2));
}

} // namespace orvo::platform
