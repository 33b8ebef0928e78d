#pragma once
// What the repair engine has to tell the user while it works. The engine shows nothing itself:
// each notice goes to the handler the program sets, which turns it into a message of its own
// (the data module shows message boxes; the tests answer them from a script).

#include <QString>
#include <functional>

namespace tableguard {

enum class NoticeKind {
    Error,        // only acknowledged (the table utility missing or lacking a function)
    LockRefused,  // the table is held elsewhere: the answer is true to try the lock again
    TableBusy,    // a table to open is held by another program (Busy.h): true to try again
};

// Returns the user's answer: whether to try again (LockRefused); ignored for an Error.
using NoticeHandler = std::function<bool(NoticeKind kind, const QString& text)>;

// Sets the handler of the process; an empty one restores the default, which writes the notice
// to the Qt log and gives a refused lock up.
void setNoticeHandler(NoticeHandler handler);

// Hands a notice to the handler and returns its answer.
bool notify(NoticeKind kind, const QString& text);

} // namespace tableguard
