#pragma once
// Small helpers of the program's windows: the hourglass for the length of a scope, a button off
// for the length of one (a print under way), and a search box whose typed text turns into upper
// case.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace orvo99 {

// The hourglass while it lives.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The button off while it lives, so that a second click does not start a second print over the
// first; back on every way out (unless the button is gone by then).
class ButtonOff {
public:
    explicit ButtonOff(QAbstractButton* button) : button_(button) {
        if (button_)
            button_->setEnabled(false);
    }
    ~ButtonOff() {
        if (button_)
            button_->setEnabled(true);
    }
    ButtonOff(const ButtonOff&) = delete;
    ButtonOff& operator=(const ButtonOff&) = delete;

private:
    QPointer<QAbstractButton> button_;
};

// What is typed into edit shows in upper case (the caret stays where it was); changed, when
// given, is called with the upper-case text after each edit.
inline void upperCaseAsTyped(QLineEdit* edit, std::function<void(const QString&)> changed = {}) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, changed](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
        }
        if (changed)
            changed(upper);
    });
}

} // namespace orvo99
