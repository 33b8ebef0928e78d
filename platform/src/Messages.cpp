/*
 * Emulates window messaging for Qt widgets: handlers are registered per widget in a mutex-guarded
 * table keyed by widget pointer, and messages are addressed by handle. dispatch tries a
 * per-message handler, then the widget's general handler, then sends a MessageEvent to the widget
 * itself. PostMessage queues a custom event to one process-wide dispatcher object in the
 * application's thread, while SendMessage dispatches directly on the widget's own thread or blocks
 * until the dispatcher has run it there. Tick count and sleep helpers cover timing.
 */
#include <orvo/platform/Messages.h>

#include "Registry.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <thread>
#include <time.h>

namespace orvo::platform {

namespace {

struct WidgetHandlers {
    MessageHandler general;
    std::unordered_map<uint32_t, SingleMessageHandler> perMessage;
};

struct HandlerTable {
    std::mutex mutex;
    std::unordered_map<const QWidget*, WidgetHandlers> table;
};

HandlerTable& handlers() {
    static HandlerTable* t = new HandlerTable; // never destroyed: widgets may die at exit
    return *t;
}

// A type of its own, distinct from MessageEvent::eventType, so the dispatcher reacts only to
// queued messages.
const QEvent::Type kPostedType = QEvent::Type(QEvent::registerEventType());

// A message waiting in the queue; it names the widget by handle, so a widget that dies
// in the meantime is simply not found.
class PostedMessage : public QEvent {
public:
    PostedMessage(Handle h, uint32_t m, WPARAM w, LPARAM l)
        : QEvent(kPostedType), handle(h), msg(m), wParam(w), lParam(l) {}
    Handle handle;
    uint32_t msg;
    WPARAM wParam;
    LPARAM lParam;
};

// The table is read under the lock, but the handlers run after it is released, so a handler may
// register or remove handlers without deadlocking.
LRESULT dispatch(QWidget* widget, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    SingleMessageHandler single;
    MessageHandler general;
    {
        auto& t = handlers();
        std::lock_guard lock(t.mutex);
        auto it = t.table.find(widget);
        if (it != t.table.end()) {
            auto m = it->second.perMessage.find(msg);
            if (m != it->second.perMessage.end())
                single = m->second;
            general = it->second.general;
        }
    }
    // The copies keep the handlers alive even when they replace themselves or the widget
    // is destroyed while they run.
    if (single)
        return single(wParam, lParam);
    // A general handler returning false passes the message on to the widget as an event.
    if (general) {
        LRESULT result = 0;
        if (general(msg, wParam, lParam, result))
            return result;
    }
    MessageEvent event(msg, wParam, lParam);
    // The event starts ignored, so an unhandled message yields 0 rather than a result nobody set.
    event.ignore();
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted() ? event.result() : 0;
}

class Dispatcher : public QObject {
public:
    void customEvent(QEvent* e) override {
        if (e->type() != kPostedType)
            return;
        auto* pm = static_cast<PostedMessage*>(e);
        // The handle is resolved only now; the return value of dispatch is dropped because nobody
        // waits for a posted message.
        if (QWidget* w = widgetOf(pm->handle))
            dispatch(w, pm->msg, pm->wParam, pm->lParam);
    }
};

Dispatcher* dispatcher() {
    // Created once on first use and moved to the application's thread, so posted events and
    // blocking calls run there; with no application yet it stays in the calling thread.
    static Dispatcher* d = [] {
        auto* obj = new Dispatcher; // lives as long as the process
        if (auto* app = QCoreApplication::instance())
            obj->moveToThread(app->thread());
        return obj;
    }();
    return d;
}

} // namespace

namespace detail {
void forgetWidgetHandlers(const QWidget* widget) {
    auto& t = handlers();
    std::lock_guard lock(t.mutex);
    // Erasing an absent widget is harmless, so this may run for widgets that never had handlers.
    t.table.erase(widget);
}
} // namespace detail

MessageEvent::MessageEvent(uint32_t msg, WPARAM wParam, LPARAM lParam)
    : QEvent(eventType()), msg_(msg), wParam_(wParam), lParam_(lParam) {}

QEvent::Type MessageEvent::eventType() {
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

bool PostMessage(Handle h, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    // Refused up front when there is no application or the handle is unknown; the widget is looked
    // up again at delivery.
    if (!QCoreApplication::instance() || !widgetOf(h))
        return false;
    QCoreApplication::postEvent(dispatcher(), new PostedMessage(h, msg, wParam, lParam));
    return true;
}

LRESULT SendMessage(Handle h, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    QWidget* w = widgetOf(h);
    if (!w)
        return 0;
    if (w->thread() == QThread::currentThread())
        return dispatch(w, msg, wParam, lParam);
    // From another thread: deliver in the widget's thread and wait for the result.
    LRESULT result = 0;
    QMetaObject::invokeMethod(
        dispatcher(),
        [&] {
            // The widget may have died between queuing and running, so the handle is resolved
            // again on the dispatcher's thread.
            if (QWidget* target = widgetOf(h))
                result = dispatch(target, msg, wParam, lParam);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

void setMessageHandler(QWidget* widget, MessageHandler handler) {
    if (!widget)
        return;
    handleOf(widget); // registers the widget, so its handlers are dropped when it dies
    auto& t = handlers();
    std::lock_guard lock(t.mutex);
    auto& entry = t.table[widget];
    entry.general = std::move(handler);
    // An entry left with no handler at all is removed, so clearing the last handler leaves no
    // trace in the table.
    if (!entry.general && entry.perMessage.empty())
        t.table.erase(widget);
}

void onMessage(QWidget* widget, uint32_t msg, SingleMessageHandler handler) {
    if (!widget)
        return;
    handleOf(widget);
    auto& t = handlers();
    std::lock_guard lock(t.mutex);
    auto& entry = t.table[widget];
    // An empty handler removes the entry for that message instead of storing it.
    if (handler)
        entry.perMessage[msg] = std::move(handler);
    else
        entry.perMessage.erase(msg);
    if (!entry.general && entry.perMessage.empty())
        t.table.erase(widget);
}

void ProcessMessages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

uint32_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // The millisecond count is cut to 32 bits and so wraps about every 49.7 days (2^32 ms).
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

void Sleep(int ms) {
    // Zero or negative durations return at once without yielding.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace orvo::platform
