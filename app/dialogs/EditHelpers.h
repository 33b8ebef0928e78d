#pragma once
// Two small helpers of the program's windows: the hourglass for the length of a scope, and a
// search box whose typed text turns into upper case.
#include <QApplication>
#include <QLineEdit>

#include <functional>

namespace orvo99 {

// The hourglass while it lives.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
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
