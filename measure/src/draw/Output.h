// Where drawings go: a window (the platform's window handle), a device context (a registered
// painter), a bitmap file or the clipboard. The exports that save or copy a picture set the mode
// around one call.
#pragma once

#include "draw/GdiCanvas.h"
#include "draw/Renderer.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QPainter;
class QWidget;

namespace orvobox::draw {

OutputMode outputMode();
QString outputFileName();
void setOutputMode(OutputMode mode, const QString& fileName = QString());

// Sets a mode for a scope and puts the previous one back.
class ScopedOutputMode {
public:
    explicit ScopedOutputMode(OutputMode mode, const QString& fileName = QString());
    ~ScopedOutputMode();
    ScopedOutputMode(const ScopedOutputMode&) = delete;
    ScopedOutputMode& operator=(const ScopedOutputMode&) = delete;
private:
    OutputMode m_mode;
    QString m_file;
};

// True when drawing to target can happen in the current mode: a live window (window mode, a
// positive handle), a registered painter (device-context mode); file and clipboard always.
bool targetAvailable(int32_t target);

// Puts a finished picture at (at) of the target by the current mode: copied into the window or
// device context, saved as a Windows bitmap file, or put on the clipboard. False when nothing
// was delivered. A picture moved in that covers a whole window is kept without a copy.
bool deliver(QImage picture, int32_t target, QPoint at);

// Saves a picture as a Windows bitmap (24 bits per pixel), written from the picture's own pixels.
// A picture drawn finer than the screen (a device pixel ratio above 1) records it as its
// resolution: 96 dots per inch times the ratio.
bool saveBitmap(const QImage& picture, const QString& fileName);

// How many times finer than their asked size the pictures saved to a file are drawn (1 to
// kMaxFileScale; OVSetSaveScale): the drawing keeps the layout of the asked size.
constexpr int kMaxFileScale = 8;
int fileScale();
void setFileScale(int scale);
// The scale a picture made now is drawn at: the file scale while saving to a file, the scale of
// a ScopedDeviceScale while drawing through a device context, else 1.
int currentScale();
// For a scope, the pictures drawn through a device context are drawn scale times finer (a
// bitmap made finer for a file, which a painter fills in the coordinates of its asked size).
class ScopedDeviceScale {
public:
    explicit ScopedDeviceScale(int scale);
    ~ScopedDeviceScale();
    ScopedDeviceScale(const ScopedDeviceScale&) = delete;
    ScopedDeviceScale& operator=(const ScopedDeviceScale&) = delete;
private:
    int m_former;
};
// The picture of a chart-like drawing of size at the current scale, painted by paint in the
// coordinates of size (for the pictures that a painter draws: charts, the 3D view).
QImage scaledPicture(const QSize& size, int scale, const QColor& background,
                     const std::function<void(QPainter&)>& paint);

// Draws straight onto a window's or device context's surface through a canvas whose origin is the
// target's; area is the part that may change (the canvas covers it). False when no surface.
bool paintOnTarget(int32_t target, bool deviceContext, const QRect& area, const std::function<void(GdiCanvas&)>& paint);

// A window's drawing surface: what the library drew into it (transparent where nothing was drawn).
// The surface is a child widget over the window that follows its size and lets the mouse through.
QImage windowSurfaceImage(int32_t window);
// Forgets what was drawn into a window (the window shows its own content again).
void invalidateWindowSurface(int32_t window);

// A feedback layer over a window, above what the library drew into it (the measuring tool's
// rubber band): paint draws it in window coordinates whenever the window shows. Setting it
// replaces the earlier figure; neither call changes the drawn picture. Nothing for a handle
// that is not a live window.
void setWindowOverlay(int32_t window, std::function<void(QPainter&)> paint);
void clearWindowOverlay(int32_t window);
// Keeps a window's feedback layer above its drawing surface (after the surface was raised).
void raiseWindowOverlay(QWidget* window);

} // namespace orvobox::draw
