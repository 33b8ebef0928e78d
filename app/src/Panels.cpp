// The display panels of the main window: while ActiveOnPaint is set the panel does not paint
// itself; its painting goes to the handler, which draws through the measurement library.
#include "Mesures.h"

#include <QPaintEvent>
#include <QPainter>

namespace orvo99::panels {

namespace {
class AppDisplayPanel : public QWidget {
public:
    explicit AppDisplayPanel(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(false);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    bool ActiveOnPaint = false;
    std::function<void(QWidget*)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!ActiveOnPaint) {
            QPainter p(this);
            p.fillRect(rect(), palette().color(QPalette::Window));
            return;
        }
        if (OnPaint)
            OnPaint(this);
    }
};
AppDisplayPanel* panel(QWidget* w) { return dynamic_cast<AppDisplayPanel*>(w); }
} // namespace

QWidget* create(QWidget* parent, const QString& name)
{
    auto* p = new AppDisplayPanel(parent);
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
        p->OnPaint = std::move(handler);
}

void clear(QWidget* w)
{
    if (!w)
        return;
    w->update();
}

void repaintNow(QWidget* w)
{
    if (w)
        w->repaint();
}

} // namespace orvo99::panels
