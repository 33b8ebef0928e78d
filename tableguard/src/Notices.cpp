/*
 * Keeps one process-wide notice handler; notify returns the handler's answer, or logs the text as
 * a Qt warning and returns false when none is set.
 */
#include <tableguard/Notices.h>

#include <QtGlobal>

namespace tableguard {

namespace {
NoticeHandler& handlerSlot() {
    static NoticeHandler handler;
    return handler;
}
} // namespace

void setNoticeHandler(NoticeHandler handler) { handlerSlot() = std::move(handler); }

bool notify(NoticeKind kind, const QString& text) {
    if (const NoticeHandler& handler = handlerSlot())
        return handler(kind, text);
    qWarning("%s", qUtf8Printable(text));
    return false;
}

} // namespace tableguard
