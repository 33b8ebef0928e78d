// C exports of the colour table, the colour legend and the iso-pressure levels.
#include "OrvoBox.h"

#include "draw/Colors.h"
#include "draw/IsoLevels.h"
#include "draw/Legend.h"
#include "exports/ExportState.h"

#include <QString>

using namespace orvobox;

extern "C" {

OV_EXPORT void OVInitColors(void) { initColors(); }

// Any exception from setColor stops here, so nothing crosses the C boundary and the caller gets no
// error report.
OV_EXPORT void OVSetColor(int32_t Index, uint32_t Color) {
    try {
        setColor(Index, Color);
    } catch (...) {
    }
}

OV_EXPORT uint32_t OVGetColor(int32_t Index) { return getColor(Index); }

OV_EXPORT void OVColorSample(int32_t Window, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                             int32_t LabelStep, int32_t Transparent) {
    try {
        // A rectangle outside the limits draws nothing and returns silently, just as a caught
        // exception does.
        if (!areaWithinLimits(Left, Top, Right, Bottom)) return;
        // The false flag marks Window as a window handle, while OVColorSampleDC passes true for a
        // device context. LabelStep keeps only its low 16 bits (70000 becomes 4464), and any
        // nonzero Transparent counts as true.
        draw::colorSample(Window, false, Left, Top, Right, Bottom, int16_t(LabelStep), Transparent != 0);
    } catch (...) {
    }
}

OV_EXPORT void OVColorSampleDC(int32_t DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                               int32_t LabelStep, int32_t Transparent) {
    try {
        if (!areaWithinLimits(Left, Top, Right, Bottom)) return;
        draw::colorSample(DC, true, Left, Top, Right, Bottom, int16_t(LabelStep), Transparent != 0);
    } catch (...) {
    }
}

OV_EXPORT void OVColorSampleToFile(int32_t Left, int32_t Top, int32_t Width, int32_t Height, int32_t LabelStep,
                                   int32_t Transparent, const char* FileName) {
    // A null name returns before the size checks, so nothing is drawn.
    if (!FileName) return;
    // The bitmap and the legend over (Left, Top)-(Width, Height) within the picture limits.
    if (!pictureSizeOk(Width, Height) || !areaWithinLimits(Left, Top, Width, Height)) return;
    try {
        // The file name is read as UTF-8.
        draw::colorSampleToFile(Left, Top, Width, Height, int16_t(LabelStep), Transparent != 0,
                                QString::fromUtf8(FileName));
    } catch (...) {
    }
}

OV_EXPORT void OVIsoSetPc(int32_t PC1, int32_t PC2, int32_t PC3) {
    // The levels are bytes: a value outside 0..255 would be cut to another level.
    for (int32_t pc : {PC1, PC2, PC3})
        if (pc < 0 || pc > 255) return;
    // The loop above has already refused any value outside 0..255, so these casts keep every value
    // exactly.
    isoSetPc(uint8_t(PC1), uint8_t(PC2), uint8_t(PC3));
}

OV_EXPORT void OVIsoGetPc(int32_t* PC1, int32_t* PC2, int32_t* PC3) {
    // The levels are read once, so all three outputs come from the same snapshot. Each null
    // pointer is skipped on its own.
    const IsoLevels l = isoLevels();
    if (PC1) *PC1 = l.pc1;
    if (PC2) *PC2 = l.pc2;
    if (PC3) *PC3 = l.pc3;
}

} // extern "C"
