/*
 * Computations behind the repartition window, with no widgets. makeDoubledCopy builds a one-image
 * acquisition at twice the resolution in both directions. repartition works on that copy: it takes
 * each foot's column range and split from footSplits, then footQuadrants sums the load of up to
 * four rectangles with one reused TResults and turns each into a percentage of the foot's total.
 * pieSlices turns a foot's quadrants into chart slices, and the profiles read the copy's row and
 * column means. alignOnSensor needs no image: it maps a mask pixel to a doubled column and row,
 * then back to that boundary's pixel.
 */
#include "analysis/RepartCalc.h"

#include "acq/Acqui.h"
#include "acq/Results.h"
#include "acq/Util.h"
#include "hw/Plate.h"

#include <orvo/common/Delphi.h>

#include <algorithm>

namespace orvobox::analysis {

using orvo::common::Round;

int makeDoubledCopy(const TAcqui& source, int image, TAcqui& doubled)
{
    // int64_t so that 4 * cols * rows is computed without overflow before it is compared with
    // kMaxDoubledBytes; doubling both directions gives four times as many sensors, and SensorCount
    // below gets the same count as the byte size.
    const int64_t cols = source.Columns(), rows = source.Rows();
    const int64_t bytes = 4 * cols * rows;
    const uint8_t* src = source.Image(image);
    // Every check runs before doubled is touched, so a -1 leaves it exactly as it was; e.g. a 128
    // x 128 source gives 65536 bytes, one over kMaxDoubledBytes, and is rejected.
    if (!src || cols <= 0 || rows <= 0 || bytes > kMaxDoubledBytes || source.DimImage < cols * rows) return -1;
    QByteArray frames(qsizetype(bytes), '\0');
    Interpolate2x(src, reinterpret_cast<uint8_t*>(frames.data()), uint16_t(cols), uint16_t(rows));
    doubled.Frames = std::move(frames);
    doubled.Results.clear();
    doubled.NbImages = 1;
    doubled.CurImage = 0;
    // The 16-bit casts are exact here because bytes is at most 65535, and so is each doubled
    // dimension.
    doubled.DimImage = uint16_t(bytes);
    doubled.Plate().Columns = uint16_t(2 * cols);
    doubled.Plate().Rows = uint16_t(2 * rows);
    doubled.Plate().SensorCount = uint16_t(bytes);
    return 1;
}

CrossPosition alignOnSensor(int x, int y, int maskWidth, int maskHeight, int columns, int rows)
{
    CrossPosition c;
    if (columns <= 0 || rows <= 0 || maskWidth <= 0 || maskHeight <= 0) return c;
    // Singles, as the pixel steps are fractions (400 / 64 = 6.25).
    const float sx = float(maskWidth) / float(columns);
    const float sy = float(maskHeight) / float(rows);
    // Rounds the pointer to the nearest boundary index, then clamps it; e.g. mask 400 over 64
    // columns, x = 100: 100 / 6.25 = 16, column 16, and c.x = 6.25 * 16 = 100; x = 0 clamps to
    // column 1.
    c.column = int(std::clamp<int64_t>(Round(double(float(x) / sx)), 1, columns));
    c.row = int(std::clamp<int64_t>(Round(double(float(y) / sy)), 1, rows));
    c.x = int(Round(double(sx * float(c.column))));
    c.y = int(Round(double(sy * float(c.row))));
    return c;
}

FootSplits footSplits(bool dynamic, int columns, int crossColumn)
{
    // A dynamic image is one foot across every column, so the crosshair column itself is the split
    // and right is not used.
    if (dynamic) return {crossColumn, 0};
    const int h = columns / 2;
    // e.g. 64 doubled columns, h = 32: crosshair column 20 gives {20, 1}, column 40 gives {1, 8},
    // and column 32 gives {1, 0}.
    if (crossColumn < h) return {crossColumn, 1};
    return {1, crossColumn - h};
}

Quadrants footQuadrants(const TAcqui& doubled, int firstColumn, int width, int split, int crossRow)
{
    const int rows = doubled.Rows();
    // One TResults serves every rectangle of this foot; its constructor takes a non-const pointer,
    // hence the cast.
    TResults zone(const_cast<TAcqui*>(&doubled));
    auto load = [&](int firstRow, int rowCount, int firstCol, int colCount) -> int64_t {
        // Empty rectangles, such as split 0 or width, or crossRow 0 or rows, count as no load and
        // skip CalcZone.
        if (rowCount <= 0 || colCount <= 0) return 0;
        zone.CalcZone(0, firstRow, firstCol, rowCount, colCount);
        return zone.LoadSum;
    };
    Quadrants q;
    const int64_t total = load(1, rows, firstColumn, width);
    // A foot without load keeps all four percentages at 0, which also keeps the division below
    // away from zero.
    if (total <= 0) return q;
    split = std::clamp(split, 0, width);
    crossRow = std::clamp(crossRow, 0, rows);
    // Each quadrant is rounded on its own, so the four need not add up to exactly 100.
    auto percent = [total](int64_t part) { return uint16_t(Round(100.0 * double(part) / double(total))); };
    q.frontLeft = percent(load(1, crossRow, firstColumn, split));
    q.backLeft = percent(load(crossRow + 1, rows - crossRow, firstColumn, split));
    q.frontRight = percent(load(1, crossRow, firstColumn + split, width - split));
    q.backRight = percent(load(crossRow + 1, rows - crossRow, firstColumn + split, width - split));
    return q;
}

Repartition repartition(const TAcqui& doubled, bool dynamic, int crossColumn, int crossRow)
{
    const int columns = doubled.Columns();
    const FootSplits s = footSplits(dynamic, columns, crossColumn);
    Repartition r;
    if (dynamic) {
        r.left = footQuadrants(doubled, 1, columns, s.left, crossRow);
        return r;
    }
    const int h = columns / 2;
    // The right foot starts at column h + 1, so s.right counts from that foot's own first column.
    r.left = footQuadrants(doubled, 1, h, s.left, crossRow);
    r.right = footQuadrants(doubled, h + 1, h, s.right, crossRow);
    return r;
}

QVector<PieSlice> pieSlices(const Quadrants& q)
{
    QVector<PieSlice> out;
    const std::pair<uint16_t, QColor> order[] = {{q.frontRight, kFrontRightColour},
                                                 {q.frontLeft, kFrontLeftColour},
                                                 {q.backLeft, kBackLeftColour},
                                                 {q.backRight, kBackRightColour}};
    for (const auto& [value, colour] : order)
        if (value != 0) out.append({double(value), colour});
    return out;
}

QVector<double> columnProfile(const TAcqui& doubled)
{
    QVector<double> out;
    // Column indices are 0-based here; image 0 is the doubled copy's only image.
    for (int c = 0; c < doubled.Columns(); ++c) out.append(doubled.ColumnMean(0, c));
    return out;
}

QVector<double> rowProfile(const TAcqui& doubled, int side)
{
    QVector<double> out;
    for (int r = 0; r < doubled.Rows(); ++r) out.append(doubled.RowMean(0, side, r));
    return out;
}

} // namespace orvobox::analysis
