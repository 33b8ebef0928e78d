#pragma once
// The computations of the load repartition window, without any widget: the copy of an image
// doubled in both directions, the crosshair snapped to the boundaries between doubled sensors,
// the split of each foot into front/back and left/right quadrants at the crosshair, their load
// percentages, the pie slices and the row and column load profiles.
#include <QColor>
#include <QVector>
#include <cstdint>

namespace orvobox {
class TAcqui;
}

namespace orvobox::analysis {

// Largest doubled image the window works on (the frame size of an acquisition is 16 bits).
inline constexpr int64_t kMaxDoubledBytes = 65535;

// Turns doubled (loaded with the same acquisition as source) into a one-image acquisition of
// 2 x columns by 2 x rows holding source's image (0-based) doubled by interpolation. -1, and
// doubled left as it was, when the doubled image would exceed kMaxDoubledBytes or source has no
// such image; 1 otherwise.
int makeDoubledCopy(const TAcqui& source, int image, TAcqui& doubled);

// The crosshair on a mask of maskWidth x maskHeight pixels over an image of columns x rows:
// the column and row (1-based, clamped to 1..columns and 1..rows) nearest to the pointer, and
// the pixel position of the boundary after them.
struct CrossPosition {
    int column = 1, row = 1;
    int x = 0, y = 0;
};
CrossPosition alignOnSensor(int x, int y, int maskWidth, int maskHeight, int columns, int rows);

// Where each foot is split: the number of its own columns left of the vertical line (0: none).
// Dynamic: the whole image is the left foot, split at the crosshair column; otherwise, with
// H = columns div 2, a column below H splits the left foot there and the right foot after its
// first column, else the left foot after its first column and the right one at column - H.
struct FootSplits {
    int left = 0, right = 0;
};
FootSplits footSplits(bool dynamic, int columns, int crossColumn);

// Percentages of one foot's load, rounded (halves to even); all 0 for a foot without load.
struct Quadrants {
    uint16_t frontRight = 0, frontLeft = 0, backLeft = 0, backRight = 0;
    int front() const { return frontLeft + frontRight; }  // "AV"
    int back() const { return backLeft + backRight; }     // "AR"
    int left() const { return frontLeft + backLeft; }     // "G"
    int right() const { return frontRight + backRight; }  // "D"
    bool operator==(const Quadrants&) const = default;
};

// The quadrants of the foot made of columns firstColumn .. firstColumn + width - 1 of the
// doubled image (its only image), split after its split-th column and after row crossRow.
// Loads add the values above the active threshold (TResults::CalcZone).
Quadrants footQuadrants(const TAcqui& doubled, int firstColumn, int width, int split, int crossRow);

struct Repartition {
    Quadrants left, right;  // right stays 0 for a dynamic image
};
// Both feet of the doubled image at the crosshair (column, row: 1-based doubled units).
Repartition repartition(const TAcqui& doubled, bool dynamic, int crossColumn, int crossRow);

// Pie slices of a foot: front-right (green), front-left (red), back-left (yellow), back-right
// (blue), in this order, the zero ones left out.
struct PieSlice {
    double value = 0;
    QColor colour;
};
QVector<PieSlice> pieSlices(const Quadrants& q);
// The slice colours.
inline const QColor kFrontRightColour{0, 128, 0};
inline const QColor kFrontLeftColour{255, 0, 0};
inline const QColor kBackLeftColour{255, 255, 0};
inline const QColor kBackRightColour{0, 0, 255};

// Column means of the doubled image, first to last (TAcqui::ColumnMean).
QVector<double> columnProfile(const TAcqui& doubled);
// Row means (TAcqui::RowMean) of side (0 whole rows, 1 left half, 2 right half), first to last.
QVector<double> rowProfile(const TAcqui& doubled, int side);

} // namespace orvobox::analysis
