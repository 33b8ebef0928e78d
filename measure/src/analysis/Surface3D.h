#pragma once
// The 3D pressure surface: a doubled pressure image drawn as a coloured relief in cabinet
// projection (rows go back and up to the right), the cells from back to front, each filled with
// the palette colour of the mean of its four corners; the wire frame draws the cell outlines
// only. Heights above the vertical range are clipped at its top. One drawing for the screen and
// every output. Also the frame stepping of the 3D window. No window here.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

class QPainter;

namespace orvobox::analysis {

// Levels of the 3D palette, ascending, and the colour-table entries they take.
inline constexpr std::array<int, 10> kLevels3D{45, 73, 93, 112, 131, 151, 171, 191, 213, 240};
inline constexpr std::array<int, 10> kEntries3D{1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
// The colour-table entry of a height: that of the first level above it, the last from 240 on.
int paletteEntry3D(double y);

struct Surface3D {
    int c2 = 0, r2 = 0;            // doubled columns and rows
    QVector<uint8_t> buffer;       // r2 x c2 bytes, row by row
    uint8_t threshold = 0;         // values not above it are flat

    // Fills the buffer with the image (columns x rows) doubled in both directions.
    void setImage(const uint8_t* image, int columns, int rows);
    bool empty() const { return c2 < 2 || r2 < 2 || buffer.size() < c2 * r2; }
    // Height at grid point x (1..c2 - 1), z (1..r2 - 1): the buffer at row z, column c2 - x
    // (mirrored left to right); 0 at or below the threshold, or outside the grid.
    double yValue(int x, int z) const;
};

struct View3D {
    int depthPercent = 100;        // 1..100
    double verticalMax = 700;      // top of the vertical range
    bool wire = false;
    QColor background = Qt::white;
    std::function<QColor(int entry)> colour;  // colour-table entry -> colour
};

// Draws the surface into a size area of the painter (vectors: the SVG and EMF outputs).
void drawSurface3D(QPainter& p, const QSize& size, const Surface3D& s, const View3D& v);
// The same drawing as a picture of size, written straight into its pixels (the screen, bitmaps
// and the clipboard); null for an empty size or one that cannot be allocated.
QImage surface3DImage(const QSize& size, const Surface3D& s, const View3D& v);

// The frames of the 3D window: first..last of the side, and the global image.
struct Frames3D {
    int kind = 0;                  // TMeasureKind (0 static, 1 dynamic, 2 posturography)
    int side = 1;
    int first = 0, last = 0, global = 0;
    int count = 0;
    int shown = 0;                 // shown frame index (or global)

    // The frames of an acquisition of kind with nbImages frames, seen from side.
    static Frames3D of(int kind, int nbImages, int side);
    void next();
    void prior();
    // Counter text ("3/20", "G/20"; empty for static).
    QString counter() const;
};

} // namespace orvobox::analysis
