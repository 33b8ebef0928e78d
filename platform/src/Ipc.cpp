/*
 * Makes a Qt top-level window reachable as a local endpoint and routes window messages to it
 * through this library's own PostMessage and SendMessage, which find the widget by its handle.
 * setTarget moves an event filter onto the new widget's window, and that filter keeps the last
 * state the window had while not minimised, so showWindow can restore it. announceRunningInstance
 * tries to bring an already running instance's window to the front and otherwise reports the clash
 * in a message box.
 */
#include <orvo/platform/Ipc.h>
#include <orvo/platform/DialogService.h>

#include <QEvent>
#include <QWidget>

namespace orvo::platform {

LocalWindow::LocalWindow(const QString& windowClass, const QString& title, QObject* parent)
    : LocalEndpoint(windowClass, title, parent) {}

void LocalWindow::setTarget(QWidget* widget) {
    // The filter comes off the previous window first, so a rebound endpoint stops recording state
    // changes of a window it has left.
    if (target_)
        target_->window()->removeEventFilter(this);
    target_ = widget;
    if (widget) {
        // The state is seeded from the window as it is now with the minimised bit cleared, e.g. a
        // window bound while maximised and minimised is later restored maximised.
        shownState_ = widget->window()->windowState() & ~Qt::WindowMinimized;
        widget->window()->installEventFilter(this);
    }
}

QWidget* LocalWindow::target() const { return target_.data(); }

QString LocalWindow::title() const {
    if (target_)
        return target_->window()->windowTitle();
    return LocalEndpoint::title();
}

bool LocalWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the top-level window, so only that window's state changes count; other
    // watched objects go straight to the base filter.
    if (event->type() == QEvent::WindowStateChange && target_ && watched == target_->window()) {
        const Qt::WindowStates now = target_->window()->windowState();
        if (!(now & Qt::WindowMinimized))
            shownState_ = now;
    }
    // Nothing is consumed here: the base filter still sees every event, state change or not.
    return LocalEndpoint::eventFilter(watched, event);
}

bool LocalWindow::deliverToWindow(uint32_t msg, WPARAM wParam, LPARAM lParam, bool post, LRESULT* result) {
    if (!target_)
        return false;
    // With post the result is 0 whether or not the message could be queued; false is returned only
    // when no widget is bound, and then result is left untouched.
    const Handle h = handleOf(target_);
    if (post) {
        PostMessage(h, msg, wParam, lParam);
        *result = 0;
    } else {
        *result = SendMessage(h, msg, wParam, lParam);
    }
    return true;
}

void LocalWindow::showWindow() {
    if (!target_)
        return;
    QWidget* w = target_->window();
    // A minimised window comes back as it was shown before (maximised, full screen or normal),
    // also when the window manager dropped that state while it was minimised.
    if (w->isMinimized())
        w->setWindowState(shownState_ & ~Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}

bool announceRunningInstance(const QString& windowClass, const QString& programName, const QString& instance) {
    // A window found in time means another instance already runs, so true is returned without any
    // dialog.
    if (orvo::base::bringWindowToFront(windowClass, QString(), 5000, instance))
        return true;
    dialogs().messageBox(programName + QStringLiteral(" already running !"), programName, Buttons::Ok, Icon::Error);
    return false;
}

} // namespace orvo::platform
