// The pressure colour legend: twenty boxes of the scale colours with optional percentage labels.
#pragma once

#include "draw/GdiCanvas.h"

#include <QRect>
#include <QString>
#include <cstdint>

namespace orvobox::draw {

// Label of scale entry k (0..19), without the " %" that follows it when drawn.
QString legendLabel(int k);

// Draws the legend over (left, top)-(right, bottom) of the canvas. Opaque: the labels on the
// background colour (0) in the text colour (21), or in file mode black on white. Transparent:
// each label straight on its box, in the ink legendInk gives for the box's colour, outlined
// one pixel wide in the other of black and white, so that it reads on any palette.
void drawColorLegend(GdiCanvas& cv, int left, int top, int right, int bottom, int labelStep, bool transparent,
                     bool fileMode);

// Black or white, whichever contrasts more with a colour (0xAARRGGBB).
uint32_t legendInk(uint32_t under);

// The part of a target the legend may touch (its rectangle and room for its labels).
QRect legendArea(int left, int top, int right, int bottom);

// OVColorSample / OVColorSampleDC: into a window or a device context (nothing without one).
bool colorSample(int32_t target, bool deviceContext, int left, int top, int right, int bottom, int labelStep,
                 bool transparent);
// OVColorSampleToFile: a white bitmap of width x height with the legend over (left, top)-(width, height).
bool colorSampleToFile(int left, int top, int width, int height, int labelStep, bool transparent,
                       const QString& fileName);

} // namespace orvobox::draw
