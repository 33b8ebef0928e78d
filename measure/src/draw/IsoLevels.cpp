/*
 * Turns a frame of sensor bytes into iso classes: three levels, held in percent in Ini.IsoPC,
 * become byte cuts relative to the frame's largest byte, and each sensor is classed by the highest
 * cut it exceeds. IsoOutline then marks, from each of the four sides, the first sensor above the
 * threshold in every row and column, overwriting whatever class it had.
 */
#include "draw/IsoLevels.h"

#include "core/Globals.h"

#include <orvo/common/Delphi.h>

namespace orvobox {

IsoLevels isoLevels() { return {Ini.IsoPC[0], Ini.IsoPC[1], Ini.IsoPC[2]}; }

void isoSetPc(uint8_t pc1, uint8_t pc2, uint8_t pc3) {
    Ini.IsoPC[0] = pc1;
    Ini.IsoPC[1] = pc2;
    Ini.IsoPC[2] = pc3;
}

void IsoClassify(const uint8_t* image, uint8_t* classes, int count, IsoLevels levels, uint8_t threshold) {
    if (count <= 0) return;
    uint8_t m = 0;
    for (int i = 0; i < count; ++i)
        if (image[i] > m) m = image[i];
    // With a maximum of 200 and levels 75/50/30 the cuts are 150, 100 and 60.
    auto level = [m](uint8_t pc) { return int(orvo::common::Round(m * 0.01 * pc)); };
    int t1 = level(levels.pc1), t2 = level(levels.pc2), t3 = level(levels.pc3);
    // A level is raised to the threshold only when the one below it was.
    if (t3 < threshold) {
        // With threshold 120 and those cuts, t3 and t2 become 120 and t1 stays 150, so class 2 is
        // empty; sensors at or below the threshold stay kIsoNone.
        t3 = threshold;
        if (t2 < threshold) {
            t2 = threshold;
            if (t1 < threshold) t1 = threshold;
        }
    }
    for (int i = 0; i < count; ++i) {
        const int v = image[i];
        // Comparisons are strict, so a sensor equal to a cut falls to the class below.
        classes[i] = v > t1 ? kIsoClass1 : v > t2 ? kIsoClass2 : v > t3 ? kIsoClass3 : kIsoNone;
    }
}

void IsoClassify(const uint8_t* image, uint8_t* classes, int count) {
    IsoClassify(image, classes, count, isoLevels(), ActiveThreshold);
}

void IsoOutline(const uint8_t* image, uint8_t* classes, int firstRow, int stride, int lastCol, int lastRow,
                int firstCol, uint8_t threshold) {
    // Rows and columns count from 1; an empty range or one starting below 1 leaves classes
    // untouched, and a row or column with nothing above the threshold gets no mark.
    if (firstRow > lastRow || firstCol > lastCol || firstRow < 1 || firstCol < 1) return;
    auto at = [&](int r, int c) { return (r - 1) * stride + (c - 1); };
    // Rows from the top, scanning from the left.
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstCol; c <= lastCol; ++c)
            if (image[at(r, c)] > threshold) { classes[at(r, c)] = kIsoOutline; break; }
    // Rows from the bottom, scanning from the right.
    for (int r = lastRow; r >= firstRow; --r)
        for (int c = lastCol; c >= firstCol; --c)
            if (image[at(r, c)] > threshold) { classes[at(r, c)] = kIsoOutline; break; }
    // Columns from the left, scanning from the top.
    for (int c = firstCol; c <= lastCol; ++c)
        for (int r = firstRow; r <= lastRow; ++r)
            if (image[at(r, c)] > threshold) { classes[at(r, c)] = kIsoOutline; break; }
    // Columns from the right, scanning from the bottom.
    for (int c = lastCol; c >= firstCol; --c)
        for (int r = lastRow; r >= firstRow; --r)
            if (image[at(r, c)] > threshold) { classes[at(r, c)] = kIsoOutline; break; }
}

void IsoOutline(const uint8_t* image, uint8_t* classes, int firstRow, int stride, int lastCol, int lastRow,
                int firstCol) {
    IsoOutline(image, classes, firstRow, stride, lastCol, lastRow, firstCol, ActiveThreshold);
}

} // namespace orvobox
