// C exports: drawing stored acquisitions into the drawing target, a bitmap file or the
// clipboard, and the image edits of the current acquisition.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "draw/AcquiDraw.h"
#include "draw/Colors.h"
#include "draw/Output.h"
#include "exports/ExportState.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/Handles.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

using namespace orvobox;
using orvo::common::Round;

namespace {

int styleOfKind(int kind) { return kind == mkDynamic ? 0 : 1; }

// Sides of the image edits: 0 every image, 1 the left foot's, 2 the right foot's. Another value
// would edit the first image alone (and OVSaveModif would store it).
bool editSideOk(uint8_t side) { return side <= fsRight; }

// The mosaic of images First..Last into the drawing target (the body of OVDrawMulti).
int32_t drawMulti(int32_t ID, uint16_t First, uint16_t Last)
{
    if (DrawHandle < 0) return -2;
    if (loadCurrent(ID) < 0) return -1;
    TAcqui& a = *CurrentAcq;
    if (a.TypeAcq == mkStatic) return -3;
    if (First < 1 || Last < 1 || First > a.NbImages || Last > a.NbImages || int(Last) - int(First) < 1) return -5;

    SaveDisplayOptions();
    orvobox::Display.ImageNumber = true;
    orvobox::Display.CenterLines = true;
    orvobox::Display.PathCOP = true;
    orvobox::Display.MarkCOP = orvobox::Display.MarkLeft = orvobox::Display.MarkRight = orvobox::Display.MarkPeak = false;
    orvobox::Display.PathLeft = orvobox::Display.PathRight = orvobox::Display.PathPeak = false;
    orvobox::Display.ToolItems = false;
    orvobox::Display.PathTicks = false;
    orvobox::Display.ImageCount = false;
    const QRect keep = DrawRect;
    struct Restore {
        QRect rect;
        ~Restore()
        {
            DrawRect = rect;
            RestoreDisplayOptions();
        }
    } restore{keep};

    const bool dc = TargetIsDC;
    std::optional<draw::ScopedOutputMode> mode;
    if (dc) mode.emplace(draw::OutputMode::DeviceContext);
    // The device context: the library's own bitmap, or the window's (a few tries).
    bool haveContext = false;
    for (int attempt = 0; attempt < 4 && !haveContext; ++attempt)
        haveContext = dc ? orvo::platform::painterOf(DrawHandle) != nullptr
                         : (DrawHandle > 0 && orvo::platform::widgetOf(DrawHandle) != nullptr);
    if (!haveContext) return -4;

    a.ClearDrawing(DrawHandle, keep);

    const int n = int(Last) - int(First) + 1;
    const int c = int(std::ceil(std::sqrt(double(n)) - 1e-9));
    const double W = double(keep.width()) / c;
    const double H = double(keep.height()) / c;
    a.CurSide = First > a.NbImages / 2 ? fsRight : fsLeft;
    for (int i = 0; i < n; ++i) {
        const int r = i / c, k = i % c;
        const int x = keep.left() + int(Round(W * k));
        const int y = keep.top() + int(Round(H * r));
        const int right = int(Round(x + W));
        const int bottom = int(Round(y + H));
        const QRect cell(x, y, right - x, bottom - y);
        DrawRect = cell;
        a.Draw(DrawHandle, First + i - 1, 1, 3, cell, nullptr);
    }
    return 1;
}

// Colours of a picture for print: white background, black texts, lines and outlines; paths
// black when clipboard, or when white for a file (they would not show on white).
void setPrintColors(bool forceBlackPaths)
{
    setColor(clBackground, 0xFFFFFF);
    setColor(clText, 0);
    setColor(clLines, 0);
    setColor(clIsoOutline, 0);
    for (int i : {int(clCopPath), int(clPeakPath)})
        if (forceBlackPaths || getColor(i) == 0xFFFFFF) setColor(i, 0);
}

// One image of acquisition ID drawn as a picture of the rectangle's size into the file or the
// clipboard (the body of OVSaveToFile and OVCopyToClipBoard).
bool saveImage(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View, const QRect& rect, const QString& fileName,
               bool clipboard)
{
    TAcqui acq;
    if (loadInto(acq, ID) <= 0) return false;
    if (!acq.CheckImageNumber(Image, clipboard ? QStringLiteral("OVCopyToClip") : QStringLiteral("OVSaveToFile")))
        return false;
    if (rect.width() <= 0 || rect.height() <= 0) return false;
    const int image = mapImage(acq, Image, Side);
    acq.CurSide = Side;

    ColorsSnapshot colors;
    setPrintColors(clipboard);
    const QRect keep = DrawRect;
    struct RestoreRect {
        QRect rect;
        ~RestoreRect() { DrawRect = rect; }
    } restore{keep};
    DrawRect = rect;

    if (clipboard) {
        QClipboard* cb = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                      : nullptr;
        if (!cb) return false;
        cb->clear();
        {
            draw::ScopedOutputMode mode(draw::OutputMode::Clipboard);
            acq.Draw(0, image - 1, View, styleOfKind(acq.TypeAcq), rect, toolItems());
        }
        return !cb->image().isNull();
    }

    return draw::drawImageToFile(acq, image - 1, View, styleOfKind(acq.TypeAcq), rect, fileName);
}

} // namespace

extern "C" {

OV_EXPORT int32_t OVInitDraw(int32_t Window, uint16_t Top, uint16_t Left, uint16_t Bottom, uint16_t Right)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&] {
        const int width = int(Right) - int(Left), height = int(Bottom) - int(Top);
        // Every drawing makes a picture of the rectangle's size: one beyond the picture limits
        // is refused, and the library is left without a target rather than with the previous
        // one (the host's next drawing would land in another place).
        if (width > 0 && height > 0 && !pictureSizeOk(width, height)) {
            exports::setDrawTarget(-1, QRect());
            return -1;
        }
        exports::setDrawTarget(Window, QRect(Left, Top, width, height));
        return 1;
    });
}

OV_EXPORT int32_t OVDraw(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (DrawHandle < 0) return -2;
        // Views 0..4 only: another would draw nothing yet answer "drawn".
        if (View > 4) return -1;
        TAcqui& a = *CurrentAcq;
        if (loadCurrent(ID) < 0) {
            a.ClearDrawing(DrawHandle, DrawRect);
            return -1;
        }
        if (!a.CheckImageNumber(Image, QStringLiteral("OVDraw"))) return -5;
        const int image = mapImage(a, Image, Side);
        a.CurSide = Side;
        const int index = a.TypeAcq == mkStatic ? 0 : image - 1;
        a.Draw(DrawHandle, index, View, styleOfKind(a.TypeAcq), DrawRect, toolItems());
        return 1;
    });
}

OV_EXPORT int32_t OVDrawMulti(int32_t ID, uint16_t First, uint16_t Last)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&] { return drawMulti(ID, First, Last); });
}

OV_EXPORT int32_t OVDrawMultiSave(int32_t ID, uint16_t First, uint16_t Last, uint16_t Height, uint16_t Width,
                                  const char* FileName)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        // A picture beyond the limits is not made (nor written).
        if (!pictureSizeOk(std::max<int>(Width, 1), std::max<int>(Height, 1))) return -6;
        // Everything changed for the picture comes back on every way out.
        struct Restore {
            ColorsSnapshot colors;
            bool maxBehind = orvobox::Display.MaxBehind;
            int32_t handle = DrawHandle;
            QRect rect = DrawRect;
            ~Restore()
            {
                orvobox::Display.MaxBehind = maxBehind;
                TargetIsDC = false;
                exports::setDrawTarget(handle, rect);
            }
        } restore;
        orvobox::Display.MaxBehind = false;
        setPrintColors(false);
        TargetIsDC = true;

        // A file for paper gets the grid drawn as finely as the library's other pictures
        // (OVSetSaveScale): cells, numbers and marks at that resolution, the layout of the size
        // asked; the clipboard gets screen pixels.
        const QSize size(std::max<int>(Width, 1), std::max<int>(Height, 1));
        int scale = FileName ? draw::fileScale() : 1;
        if (scale > 1 && !pictureSizeOk(int64_t(size.width()) * scale, int64_t(size.height()) * scale)) scale = 1;
        const draw::ScopedDeviceScale finer(scale);
        QImage picture;
        int32_t mosaic = -4;
        for (int attempt = 0; attempt < 30; ++attempt) {
            QImage bitmap(size * scale, QImage::Format_RGB32);
            bitmap.setDevicePixelRatio(scale);
            bitmap.fill(Qt::white);
            {
                QPainter painter(&bitmap);
                orvo::platform::PainterHandle dc(&painter);
                exports::setDrawTarget(dc.handle(), QRect(0, 0, Width, Height));
                mosaic = drawMulti(ID, First, Last);
                exports::setDrawTarget(-1, QRect());
            }
            picture = bitmap;
            if (mosaic > 0) break;
        }

        bool written = false;
        if (FileName) {
            written = draw::saveBitmap(picture, outputPath(FromC(FileName)));
        } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (QClipboard* cb = QGuiApplication::clipboard()) {
                cb->setImage(picture);
                written = true;
            }
        }
        if (!written) return -6;
        return mosaic > 0 ? 1 : mosaic;
    });
}

OV_EXPORT uint8_t OVSetSaveScale(uint8_t Scale)
{
    return NoThrow<uint8_t>(1, [&]() -> uint8_t {
        const int former = draw::fileScale();
        draw::setFileScale(std::max<int>(Scale, 1));
        return uint8_t(former);
    });
}

OV_EXPORT uint8_t OVSaveToFile(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View, int32_t Left, int32_t Top,
                               int32_t Right, int32_t Bottom, const char* FileName)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        const QString path = outputPath(FromC(FileName));
        if (path.isEmpty()) return 0;
        QRect rect;
        if (!pictureRect(Left, Top, Right, Bottom, rect)) return 0;
        return saveImage(ID, Image, Side, View, rect, path, false) ? 1 : 0;
    });
}

OV_EXPORT uint8_t OVCopyToClipBoard(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View, int32_t Left,
                                    int32_t Top, int32_t Right, int32_t Bottom)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        QRect rect;
        if (!pictureRect(Left, Top, Right, Bottom, rect)) return 0;
        return saveImage(ID, Image, Side, View, rect, QString(), true) ? 1 : 0;
    });
}

OV_EXPORT int32_t OVMove(uint8_t Side, uint8_t Direction)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (!CurrentAcq || !CurrentAcq->Loaded || !editSideOk(Side)) return -1;
        return CurrentAcq->Move(Side, Direction);
    });
}

OV_EXPORT int32_t OVRotateLeft(uint8_t Side)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (!CurrentAcq || !CurrentAcq->Loaded || !editSideOk(Side)) return -1;
        return CurrentAcq->Rotate(Side, 0);
    });
}

OV_EXPORT int32_t OVRotateRight(uint8_t Side)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (!CurrentAcq || !CurrentAcq->Loaded || !editSideOk(Side)) return -1;
        return CurrentAcq->Rotate(Side, 2);
    });
}

OV_EXPORT int32_t OVCenter(uint8_t Side)
{
    if (AcquisitionBusy()) return kBusy;
    if (!editSideOk(Side)) return -1;
    return NoThrow<int32_t>(1, [&]() -> int32_t {
        if (CurrentAcq) {
            CurrentAcq->CenterVertically(Side);
            CurrentAcq->CenterHorizontally(Side);
        }
        return 1;
    });
}

} // extern "C"
