// Iso-pressure levels (percent of the image maximum) and the classification of a frame into iso
// classes and outlines.
#pragma once

#include <cstdint>

namespace orvobox {

struct IsoLevels { uint8_t pc1 = 75, pc2 = 50, pc3 = 30; };

IsoLevels isoLevels();
void isoSetPc(uint8_t pc1, uint8_t pc2, uint8_t pc3);

// Iso classes written into Classes.
constexpr uint8_t kIsoNone = 0;
constexpr uint8_t kIsoOutline = 23;
constexpr uint8_t kIsoClass1 = 24; // above PC1
constexpr uint8_t kIsoClass2 = 25; // above PC2
constexpr uint8_t kIsoClass3 = 26; // above PC3

// Classes of one frame of Count bytes (levels and active threshold given explicitly).
void IsoClassify(const uint8_t* image, uint8_t* classes, int count, IsoLevels levels, uint8_t threshold);
// With the library's levels and active threshold.
void IsoClassify(const uint8_t* image, uint8_t* classes, int count);

// Outline marks (class 23) over rows firstRow..lastRow and columns firstCol..lastCol (from 1);
// sensor (r, c) is byte (r - 1) * stride + (c - 1).
void IsoOutline(const uint8_t* image, uint8_t* classes, int firstRow, int stride, int lastCol, int lastRow,
                int firstCol, uint8_t threshold);
void IsoOutline(const uint8_t* image, uint8_t* classes, int firstRow, int stride, int lastCol, int lastRow,
                int firstCol);

} // namespace orvobox
