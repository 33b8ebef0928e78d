// The pictures the library makes (bitmaps of images, charts and windows): the sizes and
// positions it accepts, and where a picture given by a relative file name goes.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

namespace orvobox {

// At most kMaxPictureSide pixels a side and kMaxPicturePixels in all (larger requests are
// refused rather than allocated), placed at coordinates within +/- kMaxCoordinate.
constexpr int64_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(64) * 1024 * 1024;
constexpr int64_t kMaxCoordinate = int64_t(1) << 24;
// A picture of width x height pixels can be made (both above 0 and within the limits).
bool pictureSizeOk(int64_t width, int64_t height);
// The rectangle (left, top)-(right, bottom) as a QRect, when it is not empty or inverted, its
// size passes pictureSizeOk and its corners are within the coordinate limit; false otherwise.
bool pictureRect(int64_t left, int64_t top, int64_t right, int64_t bottom, QRect& out);
// An area given by two corners in any order (a legend may be drawn mirrored): its corners
// within the coordinate limit and its size, taken positive, within the picture limits
// (an empty area is accepted; it draws nothing).
bool areaWithinLimits(int64_t left, int64_t top, int64_t right, int64_t bottom);

// A file name given for a picture: relative names go to the process's private temporary folder
// (the hand-over files such as "_SYSTEM.BMP" live there).
QString outputPath(const QString& fileName);

} // namespace orvobox
