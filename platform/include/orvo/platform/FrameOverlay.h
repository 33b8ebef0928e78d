#pragma once
// A rectangle outlined over a widget, such as a print frame over a picture: a sibling laid over
// the target that follows its geometry, lets the mouse through to it, and shows only the part of
// the rectangle that falls on the target (edges outside are not drawn). The outline is a black
// line with a white line inside, so it shows on any picture; nothing under it is changed, so
// moving it needs no exclusive-or drawing.
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace orvo::platform {

class FrameOverlay : public QWidget {
    Q_OBJECT
public:
    // Laid over target (which must have a parent widget), above it.
    explicit FrameOverlay(QWidget* target);

    // The rectangle in the target's coordinates (left, top, width, height); an empty rectangle
    // shows nothing. Only the areas of the old and new outlines are repainted.
    void setFrame(const QRect& frame);
    QRect frame() const { return frame_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void follow();
    QRegion outline(const QRect& r) const;
    QPointer<QWidget> target_;
    QRect frame_;
};

} // namespace orvo::platform
