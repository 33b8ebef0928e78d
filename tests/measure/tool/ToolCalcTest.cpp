// The tool's computations on a given geometry: conversions from the rectangle's origin, snapping,
// lengths, angles, areas and zones.
#include "core/Globals.h"
#include "tool/ToolCalc.h"

#include <orvo/common/Delphi.h>

#include <gtest/gtest.h>

using namespace orvobox;
using namespace orvobox::tool;

namespace {

// A 16 x 16 plate drawn 10 pixels a sensor at (offset, offset).
ToolGeometry plate(double mmW, double mmH, int offset = 0)
{
    ToolGeometry g;
    g.drawRect = QRect(offset, offset, 160, 160);
    g.columns = 16;
    g.rows = 16;
    g.sensorWidth = mmW;
    g.sensorHeight = mmH;
    return g;
}

class ToolCalc : public ::testing::Test {
protected:
    TUnits saved;
    orvo::common::FormatSettings savedFormat;
    void SetUp() override
    {
        // Figures below are written with a decimal point.
        savedFormat = orvo::common::formatSettings();
        orvo::common::FormatSettings point = savedFormat;
        point.DecimalSeparator = QLatin1Char('.');
        orvo::common::setFormatSettings(point);
        saved = Units;
        Units.LengthFactor = 1.0f;
        Units.SurfaceFactor = 1.0f;
        Units.ScaleLabel = QStringLiteral("cm");
        Units.SurfaceLabel = QStringLiteral("cm²");
    }
    void TearDown() override
    {
        Units = saved;
        orvo::common::setFormatSettings(savedFormat);
    }
};

} // namespace

TEST_F(ToolCalc, LengthFollowsSensorSizeAndUnit)
{
    struct Case { double w, h; QPoint a, b; const char* text; };
    const Case cases[] = {
        {10, 10, {20, 20}, {30, 20}, "  1.00 cm"},   // one sensor across
        {10, 10, {20, 20}, {20, 50}, "  3.00 cm"},   // three down
        {8, 8, {20, 20}, {30, 20}, "  0.80 cm"},
        // Departure: rows scale by the sensor's height, not its width (see docs/departures.md).
        {8, 5, {20, 20}, {20, 40}, "  1.00 cm"},     // rows scale by the height
        {10, 10, {0, 0}, {30, 40}, "  5.00 cm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LengthText(plate(c.w, c.h), c.a, c.b), QString::fromUtf8(c.text)) << c.text;

    Units.LengthFactor = float(1 / 25.4);
    Units.ScaleLabel = QStringLiteral("x10in");
    EXPECT_EQ(LengthText(plate(10, 10), {0, 0}, {254, 0}), QStringLiteral("  1.00 x10in"));
}

TEST_F(ToolCalc, AngleAtTheVertex)
{
    struct Case { QPoint first, vertex, last; const char* text; };
    const Case cases[] = {
        {{100, 50}, {50, 50}, {50, 0}, "90.0°"},
        {{100, 50}, {50, 50}, {35, 76}, "120.0°"},   // 120° within a pixel
        {{100, 50}, {50, 50}, {0, 50}, "180.0°"},
        {{100, 50}, {50, 50}, {150, 50}, "0.0°"},
        {{50, 50}, {50, 50}, {0, 10}, ""},           // first and second click coincide
        {{0, 10}, {50, 50}, {50, 50}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AngleText(c.first, c.vertex, c.last), QString::fromUtf8(c.text)) << c.text;
    EXPECT_NEAR(AngleDegrees({2, 0}, {-1, 1}), 135.0, 1e-9);
}

TEST_F(ToolCalc, AreaIsTheInscribedEllipseInSquareCentimetres)
{
    // 4 x 2 sensors of 10 mm: pi x 2 x 1 cm².
    EXPECT_EQ(AreaText(plate(10, 10), {10, 10}, {50, 30}), QStringLiteral("  6.28 cm²"));
    // 8 x 5 mm sensors: the same ellipse in steps is 0.4 of that.
    // Departure: cm² of the plate's sensors, not square sensor steps (see docs/departures.md).
    EXPECT_EQ(AreaText(plate(8, 5), {50, 30}, {10, 10}), QStringLiteral("  2.51 cm²"));
}

TEST_F(ToolCalc, ConversionsAndSnappingStartAtTheRectangle)
{
    const ToolGeometry g = plate(10, 10, 25);
    EXPECT_DOUBLE_EQ(PixToMMx(g, 25), 0.0);
    EXPECT_DOUBLE_EQ(PixToMMx(g, 40), 1.5);
    EXPECT_DOUBLE_EQ(PixToMMy(g, 185), 16.0);
    EXPECT_EQ(AlignOnSensor(g, {39, 29}), QPoint(35, 25));
    EXPECT_EQ(AlignOnSensor(g, {41, 44}), QPoint(45, 45));
    EXPECT_EQ(PixelToColumn(g, 25), 1);
    EXPECT_EQ(PixelToRow(g, 55), 4);
    // An empty rectangle converts nothing.
    ToolGeometry none = g;
    none.drawRect = QRect(25, 25, 0, 0);
    EXPECT_DOUBLE_EQ(PixToMMx(none, 40), 0.0);
    EXPECT_EQ(AlignOnSensor(none, {39, 31}), QPoint(39, 31));
}

TEST_F(ToolCalc, ZoneIsClippedToThePlate)
{
    const ToolGeometry g = plate(10, 10, 25);
    struct Case { QPoint a, b; int c, r, nc, nr; };
    const Case cases[] = {
        {{45, 35}, {75, 65}, 3, 2, 3, 3},      // columns 3..5, rows 2..4
        {{75, 65}, {45, 35}, 3, 2, 3, 3},      // drawn backwards
        {{5, 5}, {55, 45}, 1, 1, 3, 2},        // starts left of and above the plate
        {{165, 165}, {255, 255}, 15, 15, 2, 2}, // runs past the end
    };
    for (const Case& c : cases) {
        const Zone z = ZoneOf(g, c.a, c.b);
        EXPECT_EQ(z.firstColumn, c.c);
        EXPECT_EQ(z.firstRow, c.r);
        EXPECT_EQ(z.columnCount, c.nc);
        EXPECT_EQ(z.rowCount, c.nr);
    }
    EXPECT_TRUE(ZoneOf(g, {200, 200}, {260, 260}).empty());
    EXPECT_TRUE(ZoneOf(g, {0, 0}, {15, 15}).empty());
    EXPECT_EQ(ZoneLabel(g, {75, 65}, {45, 35}), QStringLiteral("Zone/(2/1),(5/4)"));
}
