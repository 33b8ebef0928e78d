#pragma once
// The window other programs of the same user reach (FindWindow / SendMessage across processes),
// and the second start's part of the single-instance guard. The sockets, the finding and sending
// and the guard itself need no window: they are in <orvo/base/Ipc.h>.
#include <orvo/base/Ipc.h>
#include <orvo/platform/Messages.h>

#include <QPointer>
#include <QString>

class QWidget;

namespace orvo::platform {

// A LocalEndpoint for a widget's window: messages go to the widget by its handle, its window's
// title is the title others find, and "bring to front" shows that window.
class LocalWindow : public orvo::base::LocalEndpoint {
    Q_OBJECT
public:
    // title: the window's title; when a target widget is set, its live windowTitle()
    // is used instead.
    explicit LocalWindow(const QString& windowClass, const QString& title = QString(),
                         QObject* parent = nullptr);

    // Messages go to this widget through SendMessage / PostMessage (by its handle), and
    // "bring to front" shows, raises and activates its window; a minimised window comes back
    // in the state it was last shown in (maximised, full screen or normal). Without a target,
    // the handler (setHandler) takes the messages.
    void setTarget(QWidget* widget);
    QWidget* target() const;

    QString title() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool deliverToWindow(uint32_t msg, WPARAM wParam, LPARAM lParam, bool post, LRESULT* result) override;
    void showWindow() override;

private:
    QPointer<QWidget> target_;
    Qt::WindowStates shownState_;   // the target window's last state that was not minimised
};

// The second start's part of the guard: brings the running instance's window of the class
// (of that instance when one is given) to the front; when there is none yet (the first instance
// is still starting), shows programName + " already running !" through dialogs() (caption
// programName, error icon, OK). Returns whether the window was found. Ending the process is the
// caller's.
bool announceRunningInstance(const QString& windowClass, const QString& programName,
                             const QString& instance = QString());

} // namespace orvo::platform
