#include <orvo/platform/HintDelays.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

namespace orvo::platform {

namespace {

int showDelay = -1;
int hideDelay = -1;

// The application's style with the tool tip's wake-up delay of the program.
class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay && showDelay >= 0)
            return showDelay;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Gives a widget's tip the hiding delay just before the widget shows it (Qt's own duration
// grows with the length of the text). A duration the widget set itself is kept.
class HintDurationFilter : public QObject {
    static constexpr const char* kGiven = "orvoHintDuration";  // the duration this filter gave

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || hideDelay <= 0)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->toolTip().isEmpty())
            return false;
        const QVariant given = w->property(kGiven);
        if (w->toolTipDuration() < 0 || (given.isValid() && given.toInt() == w->toolTipDuration())) {
            w->setToolTipDuration(hideDelay);
            w->setProperty(kGiven, hideDelay);
        }
        return false;
    }
};

QPointer<HintDurationFilter> filter;

} // namespace

void setHintDelays(int showMs, int hideMs)
{
    showDelay = showMs;
    hideDelay = hideMs;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Wrapped once: a style of the same kind as the one in force, so that nothing else changes.
    if (!dynamic_cast<HintStyle*>(QApplication::style())) {
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        QApplication::setStyle(new HintStyle(base));
    }
    if (!filter) {
        filter = new HintDurationFilter(app);
        app->installEventFilter(filter);
    }
}

int hintShowDelay()
{
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}

int hintHideDelay()
{
    return hideDelay;
}

} // namespace orvo::platform
