/*
 * Shows a frame filled with its palette's Window colour. When ActiveOnPaint is off, a non-empty
 * caption is drawn centred over the frame. When it is on, OnPaint draws everything through
 * m_canvas, which is set only while the paint event runs.
 */
#include <orvo/common/DisplayPanel.h>
#include <orvo/common/WindowSurface.h>

#include <QPainter>

namespace orvo::common {

TDisplayPanel::TDisplayPanel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
}

QColor TDisplayPanel::Color() const { return palette().color(QPalette::Window); }

void TDisplayPanel::setColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

void TDisplayPanel::setCaption(const QString& text)
{
    if (m_caption == text) return;
    m_caption = text;
    update();
}

void TDisplayPanel::Clear()
{
    WindowSurface::clearOf(this);
    // Inside OnPaint the panel is filled through the live painter. Outside a paint event it is
    // repainted instead.
    if (m_canvas) {
        m_canvas->fillRect(QRect(0, 0, width(), height()), Color());
        return;
    }
    repaint();
}

void TDisplayPanel::paintEvent(QPaintEvent* e)
{
    if (!ActiveOnPaint) {
        QFrame::paintEvent(e);
        if (!m_caption.isEmpty()) {
            QPainter p(this);
            p.drawText(contentsRect(), Qt::AlignCenter, m_caption);
        }
        return;
    }
    if (!OnPaint) return;
    QPainter p(this);
    m_canvas = &p;
    // The guard clears m_canvas when the scope ends, even if OnPaint throws. This stops a later
    // Clear from using a painter that no longer exists.
    struct Reset { QPainter*& c; ~Reset() { c = nullptr; } } reset{m_canvas};
    OnPaint(this);
}

} // namespace orvo::common
