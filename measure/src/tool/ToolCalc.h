#pragma once
// Computations of the measuring tool: pixel to sensor-step conversion, grid snapping and the
// result texts of lengths, angles, areas, zones and point pressures. No window code here: the
// tool window and the tests drive these with a geometry and an acquisition.
#include <QPoint>
#include <QRect>
#include <QString>

namespace orvobox {
class TAcqui;
}

namespace orvobox::tool {

// Where the image is drawn and what plate it shows.
struct ToolGeometry {
    QRect drawRect;            // drawing rectangle in pixels of the bound window
    int columns = 0;           // sensors across
    int rows = 0;              // sensors down
    double sensorWidth = 0;    // mm
    double sensorHeight = 0;   // mm
    // A drawing rectangle and a plate to convert with (no division by zero).
    bool usable() const { return drawRect.width() > 0 && drawRect.height() > 0 && columns > 0 && rows > 0; }
};

// The geometry of the acquisition's plate drawn in rect.
ToolGeometry geometryOf(const TAcqui& acq, const QRect& rect);

// Sensor steps from the rectangle's top-left corner (floating).
double PixToMMx(const ToolGeometry& g, int x);
double PixToMMy(const ToolGeometry& g, int y);
// Snaps a point to the nearest sensor corner of the grid drawn from the rectangle's top-left.
QPoint AlignOnSensor(const ToolGeometry& g, QPoint p);
// 1-based column / row of a pixel.
int PixelToColumn(const ToolGeometry& g, int x);
int PixelToRow(const ToolGeometry& g, int y);

// "%6.2f " and the length unit label: the distance between p1 and p2 (cm or x10in).
QString LengthText(const ToolGeometry& g, QPoint p1, QPoint p2);
// Angle at vertex between the arms to first and last, "%2.1f°"; empty when an arm has no length.
QString AngleText(QPoint first, QPoint vertex, QPoint last);
// Angle in degrees (0..180) between two vectors; negative when either has no length.
double AngleDegrees(QPoint a, QPoint b);
// Area of the ellipse inscribed in the rectangle of p1 and p2, "%6.2f " and the surface label.
QString AreaText(const ToolGeometry& g, QPoint p1, QPoint p2);

// Sensors of a zone (1-based first column and row, counts), clipped to the plate; empty (all
// counts 0) when the zone lies outside it.
struct Zone {
    int firstColumn = 1, firstRow = 1, columnCount = 0, rowCount = 0;
    bool empty() const { return columnCount <= 0 || rowCount <= 0; }
};
Zone ZoneOf(const ToolGeometry& g, QPoint p1, QPoint p2);
// The zone's label "Zone/(c2/r2),(c1/r1)" with p2 the first click and p1 the second.
QString ZoneLabel(const ToolGeometry& g, QPoint p1, QPoint p2);

// Milliseconds in which the zone carries load over the frames of the shown side: 0 for a
// static acquisition or a frequency not above 0.
double ZoneContactTime(TAcqui& acq, const Zone& zone);
// Surface, peak and mean pressure of the zone on the acquisition's shown image and its contact
// time, as the four-line result text.
QString ZoneText(TAcqui& acq, const ToolGeometry& g, QPoint p1, QPoint p2);

// Pressure under a pixel on the image index (from 0) of the acquisition, in the pressure unit;
// 0 outside the rectangle or below the threshold.
double PressureAt(const TAcqui& acq, const ToolGeometry& g, int image, QPoint p);
// The pressure formatted with the pressure format, a blank and the unit label.
QString PressureText(double value);

} // namespace orvobox::tool
