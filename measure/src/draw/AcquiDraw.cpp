/*
 * Connects the library's acquisition objects to the renderer. renderSourceOf points at an
 * acquisition's frames without copying them and copies its per-image results and marks.
 * currentRenderEnv gathers the global display settings and the repartition point. drawAcqui
 * combines both and delivers the image to a target. drawImageToFile draws the same way in the
 * save-to-file output mode, using a temporary file that is moved into place.
 */
#include "draw/AcquiDraw.h"

#include "acq/Acqui.h"
#include "core/Globals.h"
#include "draw/Colors.h"
#include "draw/IsoLevels.h"
#include "draw/Output.h"

#include <orvo/common/Paths.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace orvobox::draw {

namespace {
// Shared by every drawing; setRepartitionPoint changes it and currentRenderEnv reads it.
QPoint g_repartPoint;
}

void setRepartitionPoint(QPoint p) { g_repartPoint = p; }
QPoint repartitionPoint() { return g_repartPoint; }

RenderSource renderSourceOf(const TAcqui& acq) {
    RenderSource src;
    src.kind = acq.TypeAcq;
    src.columns = acq.Columns();
    src.rows = acq.Rows();
    src.nbImages = acq.NbImages;
    const int dim = src.columns * src.rows;
    // Returned without frames or points when the frame data is empty or its size disagrees with
    // columns × rows.
    if (dim <= 0 || dim != acq.DimImage || acq.Frames.isEmpty()) return src;
    src.frames = reinterpret_cast<const uint8_t*>(acq.Frames.constData());
    // Never counts more images than the frame bytes hold, e.g. 10 images claimed with 8 × dim
    // bytes gives 8.
    src.imageCount = std::min<int>(acq.ImageCount(), int(acq.Frames.size() / dim));
    src.points.resize(size_t(std::max(src.imageCount, 0)));
    for (int p = 0; p < src.imageCount; ++p) {
        const TResults* r = acq.Result(p);
        // An image without results keeps default points.
        if (!r) continue;
        ImagePoints& pt = src.points[size_t(p)];
        pt.cop = r->COPValid;
        pt.copX = r->COPX;
        pt.copY = r->COPY;
        pt.left = r->LeftCOPValid;
        pt.leftX = r->LeftCOPX;
        pt.leftY = r->LeftCOPY;
        pt.right = r->RightCOPValid;
        pt.rightX = r->RightCOPX;
        pt.rightY = r->RightCOPY;
        pt.peak = r->PeakValid;
        pt.peakX = r->PeakX;
        pt.peakY = r->PeakY;
    }
    // Copies eight entries of I.
    for (int i = 0; i < 8; ++i) src.marks[size_t(i)] = acq.I[size_t(i)];
    return src;
}

RenderEnv currentRenderEnv() {
    RenderEnv env;
    env.options = Display;
    env.threshold = ActiveThreshold;
    env.iniRead = IniFileRead;
    env.mode = outputMode();
    env.repartPoint = g_repartPoint;
    env.iso = isoLevels();
    return env;
}

void drawAcqui(TAcqui& acq, int32_t target, int image, int view, int style, const QRect& rect,
               const ToolItems* tools) {
    if (!targetAvailable(target)) return;
    // CurImage is 16-bit, so only 0..65535 is accepted.
    if (image < 0 || image > 0xFFFF) return;
    // The current image is set even when the view turns out to be unknown below.
    acq.CurImage = uint16_t(image);
    if (view < dvFootprint || view > dvValues) return;
    // The footprint view saves the display options and restores them after drawing. It then forces
    // tool items and path ticks on, so later drawings show them.
    if (view == dvFootprint) SaveDisplayOptions();
    const RenderSource src = renderSourceOf(acq);
    deliver(renderView(src, image, view, style, rect.size(), tools, currentRenderEnv(), currentScale()), target, rect.topLeft());
    if (view == dvFootprint) {
        RestoreDisplayOptions();
        Display.ToolItems = true;
        Display.PathTicks = true;
    } else if (view == dvIsoOutline) {
        // Drawing the iso outline leaves iso cells switched on for later drawings.
        Display.IsoCells = true;
    }
}

void clearDrawing(int32_t target, const QRect& rect) {
    if (rect.isEmpty()) return;
    const uint32_t bg = rgb32(clBackground);
    const bool dc = outputMode() == OutputMode::DeviceContext;
    // Outside device-context mode, a target of 0 or below has nothing to paint on.
    if (!dc && (target <= 0)) return;
    // QRect's right() and bottom() are the last pixel, hence the +1.
    paintOnTarget(target, dc, rect, [&](GdiCanvas& cv) { cv.fillRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1, bg); });
}

bool drawImageToFile(TAcqui& acq, int image, int view, int style, const QRect& rect, const QString& fileName)
{
    if (fileName.isEmpty()) return false;
    // The serial gives each call its own temporary name, even when calls overlap.
    static std::atomic<int> serial{0};
    const QString temp = orvo::common::joinPath(orvo::common::privateTempDir(),
                                                QStringLiteral("ovsave-%1.bmp").arg(serial.fetch_add(1)));
    // Removing any stale file first means the check below sees only this drawing.
    QFile::remove(temp);
    {
        ScopedOutputMode mode(OutputMode::SaveToFile, temp);
        // Target 0: the save-to-file mode writes to the temporary path and needs no window. The
        // output mode returns to its former value at the closing brace, before the checks.
        acq.Draw(0, image, view, style, rect, toolItems());
    }
    if (!QFileInfo(temp).isFile()) return false;
    // An existing file that cannot be removed fails the call and leaves that file untouched.
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName)) {
        QFile::remove(temp);
        return false;
    }
    bool ok = QFile::rename(temp, fileName);
    if (!ok) ok = QFile::copy(temp, fileName);
    // The temporary file is removed on every path that created it.
    QFile::remove(temp);
    return ok;
}

} // namespace orvobox::draw

namespace orvobox {

void TAcqui::Draw(orvo::platform::Handle Target, int Image, int View, int Style, const QRect& Rect, const ToolItems* Tools) {
    draw::drawAcqui(*this, Target, Image, View, Style, Rect, Tools);
}

void TAcqui::ClearDrawing(orvo::platform::Handle Target, const QRect& Rect) { draw::clearDrawing(Target, Rect); }

} // namespace orvobox
