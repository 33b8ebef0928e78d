// The display panels of the main window and the browser: while ActiveOnPaint is set a panel
// does not paint itself; its painting goes to the handler, which draws through the library.
#include "Mesures.h"

#include <orvo/platform/DisplayPanel.h>

#include <QPainter>

namespace orvo99::panels {

using orvo::platform::TDisplayPanel;

namespace {
TDisplayPanel* panel(QWidget* w) { return qobject_cast<TDisplayPanel*>(w); }
} // namespace

QWidget* create(QWidget* parent, const QString& name)
{
    auto* p = new TDisplayPanel(parent);
    p->setObjectName(name);
    return p;
}

void setActiveOnPaint(QWidget* w, bool on)
{
    if (auto* p = panel(w))
        p->ActiveOnPaint = on;
}

bool activeOnPaint(QWidget* w)
{
    auto* p = panel(w);
    return p && p->ActiveOnPaint;
}

void setOnPaint(QWidget* w, std::function<void(QWidget*)> handler)
{
    if (auto* p = panel(w))
        p->OnPaint = [p, handler = std::move(handler)](QObject*) {
            if (handler)
                handler(p);
        };
}

void clear(QWidget* w)
{
    if (auto* p = panel(w))
        p->Clear();
}

void clearToOutline(QWidget* w)
{
    auto* p = panel(w);
    if (!p)
        return;
    p->Clear();
    if (QPainter* c = p->Canvas()) {
        c->save();
        c->setPen(QPen(p->palette().color(QPalette::Mid), 1, Qt::DashLine));
        c->setBrush(Qt::NoBrush);
        c->drawRect(p->rect().adjusted(0, 0, -1, -1));
        c->restore();
    }   // else Clear repainted the panel, whose paint drew the outline
}

void repaintNow(QWidget* w)
{
    if (w)
        w->repaint();
}

} // namespace orvo99::panels
