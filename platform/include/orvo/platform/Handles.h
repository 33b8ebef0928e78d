#pragma once
// Window and device-context handles.
//
// A handle is a positive 32-bit id handed out by one process-wide registry (the library
// and the program that loads it share it, since OrvoPlatform is a shared library).
// 0 and -1 mean "no window"; any negative value is never a live handle.
// Window handles and device-context (painter) handles come from the same counter, so a
// number names at most one of them. Ids are not reused until the counter wraps past
// INT32_MAX, and a live id is never handed out twice.
#include <QtGlobal>
#include <cstdint>

class QWidget;
class QPainter;

namespace orvo::platform {

using Handle = int32_t;
inline constexpr Handle NoHandle = 0;

// True for 0 and every negative value (-1 is the usual "none").
inline constexpr bool isNoHandle(Handle h) { return h <= 0; }

// The handle of a widget, registered on first use; the registry forgets it when the
// widget is destroyed. nullptr gives NoHandle.
Handle handleOf(QWidget* widget);
// The live widget behind a handle, or nullptr (unknown, gone, or a painter handle).
QWidget* widgetOf(Handle h);
// True when h names a live widget.
bool isWindow(Handle h);

// Device contexts: an id for an open painter, valid until unregisterPainter.
Handle registerPainter(QPainter* painter);
void unregisterPainter(Handle h);
// The painter behind a handle, or nullptr (unknown, released, or a window handle).
QPainter* painterOf(Handle h);
// True when h names a registered painter.
bool isPainter(Handle h);

// Registers a painter for the lifetime of the object.
class PainterHandle {
public:
    explicit PainterHandle(QPainter* painter);
    ~PainterHandle();
    PainterHandle(const PainterHandle&) = delete;
    PainterHandle& operator=(const PainterHandle&) = delete;
    Handle handle() const { return h_; }
    operator Handle() const { return h_; }
private:
    Handle h_ = NoHandle;
};

} // namespace orvo::platform
