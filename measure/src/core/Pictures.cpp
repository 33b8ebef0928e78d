// The limits of the library's pictures and the folder of their relative file names.
#include "core/Pictures.h"

#include <orvo/common/Paths.h>

#include <QFileInfo>

namespace orvobox {

bool pictureSizeOk(int64_t width, int64_t height)
{
    // Each side is bounded by 16384 before the product is taken, so width*height is at most 2^28
    // and cannot overflow. For example, 16384 x 4096 (2^26 pixels) passes, while 16384 x 4097
    // fails.
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

namespace {
bool coordinateOk(int64_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }
} // namespace

bool pictureRect(int64_t left, int64_t top, int64_t right, int64_t bottom, QRect& out)
{
    // Checking the corners first keeps right-left and bottom-top within 2^25, so the int casts
    // below cannot overflow.
    if (!coordinateOk(left) || !coordinateOk(top) || !coordinateOk(right) || !coordinateOk(bottom)) return false;
    if (!pictureSizeOk(right - left, bottom - top)) return false;
    out = QRect(int(left), int(top), int(right - left), int(bottom - top));
    return true;
}

bool areaWithinLimits(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    if (!coordinateOk(left) || !coordinateOk(top) || !coordinateOk(right) || !coordinateOk(bottom)) return false;
    // Absolute differences make corners in either order give the same size. Zero width or height
    // passes, since there is no lower bound here.
    const int64_t w = right > left ? right - left : left - right;
    const int64_t h = bottom > top ? bottom - top : top - bottom;
    return w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

QString outputPath(const QString& fileName)
{
    // Empty and absolute names come back unchanged.
    if (fileName.isEmpty() || !QFileInfo(fileName).isRelative()) return fileName;
    return orvo::common::joinPath(orvo::common::privateTempDir(), fileName);
}

} // namespace orvobox
