#include <orvo/platform/DisplayPanel.h>
#include <orvo/platform/WindowSurface.h>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace orvo::platform {

TDisplayPanel::TDisplayPanel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    followColor();
}

// An opaque background: the panel fills it itself, and only where what was drawn into it does
// not hide it, so that a whole picture from the library is not laid over a fill of the panel
// first. A translucent one is left to the window system's fill (the parent shows through).
void TDisplayPanel::followColor()
{
    setAttribute(Qt::WA_OpaquePaintEvent, autoFillBackground() && palette().brush(backgroundRole()).isOpaque());
}

void TDisplayPanel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) followColor();
    QFrame::changeEvent(e);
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
    if (m_canvas) {
        m_canvas->fillRect(QRect(0, 0, width(), height()), Color());
        m_filled = true;
        return;
    }
    repaint();
}

void TDisplayPanel::paintEvent(QPaintEvent* e)
{
    const bool fills = testAttribute(Qt::WA_OpaquePaintEvent);
    const QRegion hiddenBefore = fills ? WindowSurface::opaqueOf(this) : QRegion();
    auto fill = [this](QPainter& p, const QRegion& r) {
        const QBrush brush = palette().brush(backgroundRole());
        for (const QRect& part : r) p.fillRect(part, brush);
    };
    if (!ActiveOnPaint) {
        if (fills) {
            QPainter p(this);
            fill(p, e->region() - hiddenBefore);
        }
        QFrame::paintEvent(e);
        if (!m_caption.isEmpty()) {
            QPainter p(this);
            p.drawText(contentsRect(), Qt::AlignCenter, m_caption);
        }
        return;
    }
    QPainter p(this);
    if (fills) fill(p, e->region() - hiddenBefore);
    if (!OnPaint) return;
    m_canvas = &p;
    m_filled = false;
    {
        struct Reset { QPainter*& c; ~Reset() { c = nullptr; } } reset{m_canvas};
        OnPaint(this);
    }
    // What the handler's drawing no longer hides (a picture with transparent parts where an
    // opaque one was) shows the colour under it, unless Clear filled the whole panel.
    if (fills && !m_filled) {
        const QRegion uncovered = (e->region() & hiddenBefore) - WindowSurface::opaqueOf(this);
        if (!uncovered.isEmpty()) fill(p, uncovered);
    }
}

} // namespace orvo::platform
