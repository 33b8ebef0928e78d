/*
 * A widget that fills itself with a two-stop linear gradient from m_begin to m_end. The gradient
 * runs left to right by default, or top to bottom when vertical. By default it starts at the
 * palette's highlight colour and ends in white.
 */
#include <orvo/platform/GradientBackground.h>

#include <QLinearGradient>
#include <QPainter>

namespace orvo::platform {

GradientBackground::GradientBackground(QWidget* parent)
    : QWidget(parent), m_begin(palette().color(QPalette::Active, QPalette::Highlight)), m_end(Qt::white)
{
    // paintEvent fills every pixel, so Qt does not need to clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientBackground::setColors(const QColor& begin, const QColor& end)
{
    m_begin = begin;
    m_end = end;
    update();
}

void GradientBackground::setVertical(bool on)
{
    m_vertical = on;
    update();
}

void GradientBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Only one end point is non-zero, so the gradient runs along exactly one axis.
    QLinearGradient g(0, 0, m_vertical ? 0 : width(), m_vertical ? height() : 0);
    g.setColorAt(0, m_begin);
    g.setColorAt(1, m_end);
    p.fillRect(rect(), g);
}

} // namespace orvo::platform
