#pragma once
// What is drawn "into a window" from outside the window's own painting (the measurement library
// drawing through a window handle, as into a device context): a transparent child widget over
// the window that keeps those pixels, follows the window's size, stays on top of the window's
// other children and lets the mouse through. One class for every drawer, so that the window's
// owner can blank what others drew (TDisplayPanel::Clear).
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>

namespace orvo::platform {

class WindowSurface : public QWidget {
    Q_OBJECT
public:
    // The surface of a window; created (empty, transparent) when `create` is set, else null
    // when nothing was drawn into the window yet. Null for a null window.
    static WindowSurface* of(QWidget* window, bool create);

    // The kept pixels, the window's size (transparent where nothing was drawn). Drawers paint
    // into it, then call changed() with the area they touched.
    QImage& image()
    {
        ensureSize();
        m_blank = false;
        return m_image;
    }
    // How a drawer left a changed area: Opaque, every pixel's alpha full (a picture without an
    // alpha channel copied in); Blended, drawn over what was there (no pixel more transparent
    // than before); Unknown otherwise.
    enum class Cover { Unknown, Opaque, Blended };
    // Shows a changed area. Inside a paint event of the window (or of one of its parents) the
    // surface is painted right after it in the same pass: asking for another pass there would
    // only make the window's painter run again, endlessly. Opaque parts of the surface are
    // copied over the window line by line, not blended (the same pixels).
    void changed(const QRect& area, Cover cover = Cover::Unknown);
    // Takes a picture of the window's whole size without an alpha channel (RGB32) as the kept
    // pixels, without copying them when the caller gives its only reference; shown as changed()
    // shows an opaque area. False, and nothing changed, for another size or format.
    bool adopt(QImage&& picture);
    // Where every kept pixel is known opaque (the window's own painting is hidden there).
    const QRegion& opaqueRegion() const { return m_opaque; }
    // The opaque region of a window's surface; empty when nothing was drawn into the window.
    static QRegion opaqueOf(QWidget* window);
    // Forgets every drawn pixel: the window shows its own content again.
    void clear();
    // Forgets what was drawn into a window, when something was (no surface is created).
    static void clearOf(QWidget* window);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    explicit WindowSurface(QWidget* window);
    void ensureSize();
    void follow();
    bool parentPainting() const;
    QImage m_image;
    QRegion m_opaque;   // where every pixel of m_image is known opaque
    bool m_blank = true;   // m_image is all transparent: nothing to fill or to show
};

} // namespace orvo::platform
