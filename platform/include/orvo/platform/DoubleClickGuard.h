#pragma once
// A command button takes one click: the second click of a double click on it is ignored, also
// when the first click opened a window under the mouse (that window does not take the second
// click as a click or a double click of its own).
class QApplication;
class QObject;

namespace orvo::platform {

// Installs the guard on the application (once; later calls do nothing).
void installDoubleClickGuard();

// The guard's rule on one mouse event, for tests and for the filter: true when the event is to
// be dropped. pressOnButton: a press on a command button (one without auto-repeat).
class DoubleClickRule {
public:
    enum class Kind { Press, DoubleClick, Release };
    // kind of the event, its timestamp (ms), whether its widget is a command button, the window
    // it goes to, and the double-click interval (ms).
    bool drop(Kind kind, unsigned long timestamp, bool onButton, const QObject* window, int interval);

private:
    bool pressed_ = false;            // a press on a button was seen
    unsigned long buttonPress_ = 0;   // its timestamp
    const QObject* buttonWindow_ = nullptr;
    bool swallowing_ = false;         // a press was dropped: its release goes too
};

} // namespace orvo::platform
