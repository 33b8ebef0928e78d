#include <orvo/platform/DoubleClickGuard.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>

namespace orvo::platform {

bool DoubleClickRule::drop(Kind kind, unsigned long timestamp, bool onButton, const QObject* window, int interval)
{
    if (kind == Kind::Release) {
        const bool dropped = swallowing_;
        swallowing_ = false;
        return dropped;
    }
    // The second click on the button itself: Qt makes it a press again.
    if (kind == Kind::DoubleClick && onButton)
        return true;
    const bool soon = pressed_ && timestamp >= buttonPress_ && timestamp - buttonPress_ <= unsigned(interval);
    if (soon && window != buttonWindow_) {
        // The first click opened this window: the second one is not for it.
        swallowing_ = true;
        return true;
    }
    if (kind == Kind::Press) {
        pressed_ = onButton;
        buttonPress_ = timestamp;
        buttonWindow_ = window;
    }
    return false;
}

namespace {

class DoubleClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        DoubleClickRule::Kind kind;
        switch (event->type()) {
        case QEvent::MouseButtonPress: kind = DoubleClickRule::Kind::Press; break;
        case QEvent::MouseButtonDblClick: kind = DoubleClickRule::Kind::DoubleClick; break;
        case QEvent::MouseButtonRelease: kind = DoubleClickRule::Kind::Release; break;
        default: return false;
        }
        // Each mouse event once, at the widget it goes to (not again at its parents, nor at
        // the native window that hands it on), and only those of the user's mouse.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !event->spontaneous())
            return false;
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const Seen seen{event->type(), me->timestamp()};
        if (seen == last_)
            return false;
        last_ = seen;
        auto* button = qobject_cast<QAbstractButton*>(widget);
        const bool command = button && !button->autoRepeat();
        if (rule_.drop(kind, me->timestamp(), command, widget->window(),
                       QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
            event->accept();
            return true;
        }
        return false;
    }

private:
    // An event a widget leaves goes on to its parent: it is known by its type and time.
    struct Seen {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        bool operator==(const Seen&) const = default;
    };
    DoubleClickRule rule_;
    Seen last_;
};

QPointer<DoubleClickFilter> g_filter;

} // namespace

void installDoubleClickGuard()
{
    if (g_filter || !qApp)
        return;
    g_filter = new DoubleClickFilter(qApp);
    qApp->installEventFilter(g_filter);
}

} // namespace orvo::platform
