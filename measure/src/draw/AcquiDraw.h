// Drawing of the library's acquisition objects: what TAcqui::Draw and TAcqui::ClearDrawing do.
#pragma once

#include "core/ToolItems.h"
#include "draw/Renderer.h"

#include <QRect>
#include <QString>
#include <cstdint>

namespace orvobox {
class TAcqui;
}

namespace orvobox::draw {

// The images, results and marks of an acquisition as the renderer reads them (no copy of the frames:
// valid while the acquisition is unchanged).
RenderSource renderSourceOf(const TAcqui& acq);
// The library's settings in force: display options, active threshold, iso levels, output mode.
RenderEnv currentRenderEnv();

// Centre-line style 5 draws through this point (pixels of the drawing), set by the repartition window.
void setRepartitionPoint(QPoint p);
QPoint repartitionPoint();

// Sets the acquisition's current image and draws image (0-based) in view (0..4) with the centre-line
// style into rect of target (a window, or a device context in that output mode; the file and clipboard
// modes need no target). Nothing is drawn when the target has no surface or the view is unknown.
void drawAcqui(TAcqui& acq, int32_t target, int image, int view, int style, const QRect& rect,
               const ToolItems* tools);
// Fills rect of the target with colour 0.
void clearDrawing(int32_t target, const QRect& rect);

// Image (0-based) of acq drawn in view with the centre-line style, with the measuring tool's
// items, as a bitmap of rect's size into fileName, through the renderer's save-to-file mode. It
// is drawn into a fresh temporary file and moved into place only when complete, so a failed
// drawing or write leaves no file (nor the former one at a name it could not replace). True when
// the file was written.
bool drawImageToFile(TAcqui& acq, int image, int view, int style, const QRect& rect, const QString& fileName);

} // namespace orvobox::draw
