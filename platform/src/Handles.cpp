/*
 * Hands out integer handles for widgets and painters from one process-wide registry guarded by a
 * mutex. Both kinds draw from the same counter and are checked against both maps, so a widget
 * handle and a painter handle never coincide. A widget keeps its handle across calls until it is
 * destroyed; then its entry and its handlers in detail::forgetWidgetHandlers are dropped. Each
 * painter registration gets a new handle that must be unregistered, which PainterHandle does on
 * scope exit.
 */
#include <orvo/platform/Handles.h>

#include "Registry.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <limits>

namespace orvo::platform {

namespace {

struct HandleRegistry {
    std::mutex mutex;
    // Starts at 1 and, after reaching the largest Handle value, wraps back to 1, skipping handles
    // still in use.
    Handle next = 1;
    std::unordered_map<Handle, QPointer<QWidget>> widgets;
    std::unordered_map<const QWidget*, Handle> ids;
    std::unordered_map<Handle, QPainter*> painters;

    // Caller holds the mutex.
    Handle allocate() {
        for (;;) {
            Handle h = next;
            next = (next == std::numeric_limits<Handle>::max()) ? 1 : next + 1;
            if (!widgets.count(h) && !painters.count(h))
                return h;
        }
    }
};

HandleRegistry& registry() {
    static HandleRegistry* r = new HandleRegistry; // never destroyed: widgets may die at exit
    return *r;
}

} // namespace

Handle handleOf(QWidget* widget) {
    if (!widget)
        return NoHandle;
    auto& r = registry();
    Handle h;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.ids.find(widget);
        if (it != r.ids.end())
            return it->second;
        h = r.allocate();
        // A QPointer lets widgetOf return null if the widget is gone before its entry is erased.
        r.widgets.emplace(h, QPointer<QWidget>(widget));
        r.ids.emplace(widget, h);
    }
    // Direct connection: the entry goes while the widget is being destroyed, before its
    // address can be reused.
    QObject::connect(widget, &QObject::destroyed, [h, widget]() {
        auto& reg = registry();
        {
            std::lock_guard lock(reg.mutex);
            reg.widgets.erase(h);
            auto it = reg.ids.find(widget);
            // The address entry is removed only when it still maps to this handle, so a newer
            // registration at the same address is kept.
            if (it != reg.ids.end() && it->second == h)
                reg.ids.erase(it);
        }
        detail::forgetWidgetHandlers(widget);
    });
    return h;
}

QWidget* widgetOf(Handle h) {
    if (isNoHandle(h))
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.widgets.find(h);
    return it == r.widgets.end() ? nullptr : it->second.data();
}

// True for any handle of a live registered widget, whether or not that widget is a top-level
// window.
bool isWindow(Handle h) { return widgetOf(h) != nullptr; }

Handle registerPainter(QPainter* painter) {
    if (!painter)
        return NoHandle;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    Handle h = r.allocate();
    r.painters.emplace(h, painter);
    return h;
}

void unregisterPainter(Handle h) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Erasing an unknown handle does nothing.
    r.painters.erase(h);
}

QPainter* painterOf(Handle h) {
    if (isNoHandle(h))
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.painters.find(h);
    return it == r.painters.end() ? nullptr : it->second;
}

bool isPainter(Handle h) { return painterOf(h) != nullptr; }

// A null painter gives NoHandle, which the destructor then skips.
PainterHandle::PainterHandle(QPainter* painter) : h_(registerPainter(painter)) {}
PainterHandle::~PainterHandle() {
    if (!isNoHandle(h_))
        unregisterPainter(h_);
}

} // namespace orvo::platform
