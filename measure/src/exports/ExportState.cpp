#include "exports/ExportState.h"

#include "acq/Acqui.h"
#include "core/Globals.h"
#include "core/MainForm.h"
#include "draw/Output.h"

#include <dbe/Dbe.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Real48.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>

namespace orvobox::exports {

namespace {
ToolItemsProvider& itemsProvider()
{
    static ToolItemsProvider p;
    return p;
}
ToolRectListener& rectListener()
{
    static ToolRectListener l;
    return l;
}
} // namespace

bool AcquisitionBusy()
{
    return CreateRunning || InitRunning || !IdleFlag;
}

bool FormBusy()
{
    return AcquisitionBusy() || DialogRunning;
}

bool pictureSizeOk(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

namespace {
bool coordinateOk(int64_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }
} // namespace

bool pictureRect(int64_t left, int64_t top, int64_t right, int64_t bottom, QRect& out)
{
    if (!coordinateOk(left) || !coordinateOk(top) || !coordinateOk(right) || !coordinateOk(bottom)) return false;
    if (!pictureSizeOk(right - left, bottom - top)) return false;
    out = QRect(int(left), int(top), int(right - left), int(bottom - top));
    return true;
}

bool areaWithinLimits(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    if (!coordinateOk(left) || !coordinateOk(top) || !coordinateOk(right) || !coordinateOk(bottom)) return false;
    const int64_t w = right > left ? right - left : left - right;
    const int64_t h = bottom > top ? bottom - top : top - bottom;
    return w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

void setToolItemsProvider(ToolItemsProvider provider) { itemsProvider() = std::move(provider); }
void setToolRectListener(ToolRectListener listener) { rectListener() = std::move(listener); }

const draw::ToolItems* toolItems()
{
    return itemsProvider() ? itemsProvider()() : nullptr;
}

void notifyToolRect(const QRect& rect)
{
    if (rectListener()) rectListener()(rect);
}

dbe::Table* acqTable() { return fmMain ? fmMain->TAcq : nullptr; }
dbe::Table* plateTable() { return fmMain ? fmMain->TPla : nullptr; }

int loadInto(TAcqui& acq, int32_t id)
{
    dbe::Table* acqT = acqTable();
    dbe::Table* plaT = plateTable();
    if (!acqT || !plaT) return lrNoRow;
    try {
        return acq.LoadFromTable(id, *acqT, *plaT);
    } catch (...) {
        acq.Loaded = false;
        acq.ID_Acq = -1;
        return lrException;
    }
}

int loadCurrent(int32_t id, bool force)
{
    // Before OVInit and after OVExit nothing is current: what memory still holds belongs to a
    // database that is closed.
    if (!CurrentAcq || !acqTable() || !plateTable()) return lrNoRow;
    if (!force && id == CurrentAcq->ID_Acq) return 0;
    return loadInto(*CurrentAcq, id);
}

int mapImage(const TAcqui& acq, int image, int side)
{
    if (acq.TypeAcq != mkDynamic) return image;
    const int half = acq.NbImages / 2;
    if (image > half) return side == fsLeft ? acq.NbImages + 1 : acq.NbImages + 2;
    if (side == fsRight) return image + half;
    return image;
}

bool findAcqRow(int32_t id)
{
    dbe::Table* t = acqTable();
    return t && FindStoredRow(*t, id);
}

void setDrawTarget(int32_t handle, const QRect& rect)
{
    DrawHandle = handle;
    DrawRect = rect;
    notifyToolRect(rect);
}

QString outputPath(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isRelative()) return fileName;
    return orvo::common::joinPath(orvo::common::privateTempDir(), fileName);
}

bool drawImageToFile(TAcqui& acq, int image, int view, int style, const QRect& rect, const QString& fileName)
{
    if (fileName.isEmpty()) return false;
    static std::atomic<int> serial{0};
    const QString temp = orvo::common::joinPath(orvo::common::privateTempDir(),
                                                QStringLiteral("ovsave-%1.bmp").arg(serial.fetch_add(1)));
    QFile::remove(temp);
    {
        draw::ScopedOutputMode mode(draw::OutputMode::SaveToFile, temp);
        acq.Draw(0, image, view, style, rect, toolItems());
    }
    if (!QFileInfo(temp).isFile()) return false;
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName)) {
        QFile::remove(temp);
        return false;
    }
    bool ok = QFile::rename(temp, fileName);
    if (!ok) ok = QFile::copy(temp, fileName);
    QFile::remove(temp);
    return ok;
}

OVReal48 toReal48(double v)
{
    orvo::common::Real48 r{};
    if (!orvo::common::tryDoubleToReal48(v, r)) r = orvo::common::Real48{};
    OVReal48 out;
    static_assert(sizeof(out) == sizeof(r));
    std::memcpy(&out, &r, sizeof(out));
    return out;
}

double fromReal48(const OVReal48& in)
{
    orvo::common::Real48 r;
    std::memcpy(&r, &in, sizeof(r));
    return orvo::common::real48ToDouble(r);
}

} // namespace orvobox::exports
