#pragma once
// Window messages between the widgets of this process.
//
// A message {msg, wParam, lParam} is delivered to the widget behind a handle:
//  1. the handler registered for that very message code (onMessage), if any;
//  2. else the widget's general handler (setMessageHandler), if any, when it returns true;
//  3. else a MessageEvent sent to the widget (override QObject::customEvent or event() and
//     call accept() / setResult() to handle it).
// A handle that is unknown or gone, a painter handle, and a message nobody handles are
// ignored without error: SendMessage then gives 0.
//
// PostMessage queues the message in the event queue of the GUI thread; it is delivered
// when the event loop (or ProcessMessages) runs, and dropped when the widget died in the
// meantime. SendMessage delivers at once, in the caller's stack (re-entrant: a handler may
// send or post further messages and run nested event loops). From another thread,
// SendMessage blocks until the widget's thread has delivered it.
#include <orvo/base/WindowMessages.h>
#include <orvo/platform/Handles.h>

#include <QEvent>
#include <cstdint>
#include <functional>

class QWidget;

namespace orvo::platform {

// A message carries the same parameters inside the process as between processes.
using orvo::base::LPARAM;
using orvo::base::LRESULT;
using orvo::base::MessageHandler;
using orvo::base::WPARAM;
// Handler for one message code: returns the result.
using SingleMessageHandler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;

// Queues the message; false when the handle names no live widget.
bool PostMessage(Handle h, uint32_t msg, WPARAM wParam, LPARAM lParam);
// Delivers at once; 0 when nobody handles it or the handle is unknown.
LRESULT SendMessage(Handle h, uint32_t msg, WPARAM wParam, LPARAM lParam);

// The widget's general handler; an empty function removes it. Forgotten with the widget.
void setMessageHandler(QWidget* widget, MessageHandler handler);
// A handler for one message code of the widget; an empty function removes it.
void onMessage(QWidget* widget, uint32_t msg, SingleMessageHandler handler);

// The event a widget receives for a message that no registered handler took.
class MessageEvent : public QEvent {
public:
    MessageEvent(uint32_t msg, WPARAM wParam, LPARAM lParam);
    static QEvent::Type eventType();
    uint32_t msg() const { return msg_; }
    WPARAM wParam() const { return wParam_; }
    LPARAM lParam() const { return lParam_; }
    LRESULT result() const { return result_; }
    // Marks the message handled with the given result.
    void setResult(LRESULT r) { result_ = r; accept(); }
private:
    uint32_t msg_;
    WPARAM wParam_;
    LPARAM lParam_;
    LRESULT result_ = 0;
};

// Handles every pending event of the calling thread once (Application.ProcessMessages).
void ProcessMessages();
// Milliseconds since the machine started, wrapping at 2^32 like the Windows counter.
uint32_t GetTickCount();
// Plain sleep of the calling thread (events are NOT processed meanwhile); ms <= 0 returns.
void Sleep(int ms);

} // namespace orvo::platform
