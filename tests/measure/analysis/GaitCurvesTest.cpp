// The gait curves computed from hand-made per-image results.
#include "analysis/GaitCurves.h"

#include <orvo/common/Delphi.h>

#include <gtest/gtest.h>
#include <cmath>

using namespace orvobox::analysis;
using orvo::common::Format;

namespace {

// Builds an image whose centre of pressure is set and marked valid. Every other field keeps
// GaitImage's defaults.
GaitImage cop(double x, double y)
{
    GaitImage g;
    g.copValid = true;
    g.copX = x;
    g.copY = y;
    return g;
}

// Builds an input of n images at frequency f. The list is resized to n, so a shorter list is
// padded with default-constructed images and a longer one is cut; nbImages and images.size()
// therefore always agree.
GaitInput input(int n, double f, QVector<GaitImage> images = {})
{
    GaitInput in;
    in.nbImages = n;
    in.frequence = f;
    images.resize(n);
    in.images = images;
    return in;
}

// Expected time label of point p is p / f seconds in milliseconds. For example, p = 5 at f = 50
// gives 100, printed with "%3.1f".
QString ms(double p, double f, const QString& format = QStringLiteral("%3.1f")) { return Format(format, {p / f * 1000}); }

} // namespace

TEST(GaitCurves, SurfaceAndPressuresPerImageWithTimeLabels)
{
    // With 11 images at 50 Hz, the left foot takes images 0..4 and the right foot images 5..10.
    // Each curve starts with an extra point 0 labelled "0".
    GaitInput in = input(11, 50);
    for (int i = 0; i < 11; ++i) {
        in.images[i].surface = i + 1;
        in.images[i].meanPressure = i + 0.5;  // halves go to the even neighbour
        in.images[i].peakPressure = 10 * i + 0.6;
    }
    GaitUnits u;
    // Each case pairs a curve type with the value expected for image i and with the format used
    // for its time labels, which is the type's own value format.
    struct Case { int type; std::function<double(int)> expected; QString format; };
    const Case cases[] = {
        {gtSurface, [](int i) { return double(i + 1); }, u.surfFormat},
        {gtMeanPressure, [](int i) { return double(orvo::common::Round(i + 0.5)); }, u.pressureFormat},
        {gtPeakPressure, [](int i) { return double(std::lround(10 * i + 0.6)); }, u.pressureFormat},
    };
    for (const Case& c : cases) {
        const GaitCurvePair p = gaitCurves(c.type, in, u, false);
        ASSERT_EQ(p.left.size(), 5 + 1) << c.type;   // H = 5 images on the left
        ASSERT_EQ(p.right.size(), 6 + 1) << c.type;  // odd count: one more on the right
        EXPECT_EQ(p.left[0], ChartPoint::value(0, QStringLiteral("0")));
        EXPECT_EQ(p.right[0], ChartPoint::value(0, QStringLiteral("0")));
        for (int k = 1; k <= 5; ++k) {
            // Point k of the left curve holds image k - 1, so points 1..5 cover images 0..4.
            EXPECT_EQ(p.left[k].y, c.expected(k - 1)) << c.type << " left " << k;
            // At 50 Hz one image lasts 20 ms, so point k is labelled k × 20; for example, point 3
            // is labelled 60.
            EXPECT_EQ(p.left[k].label, Format(c.format, {k * 20.0}));
        }
        for (int k = 1; k <= 6; ++k) {
            // The right curve restarts at image 5: point k holds image 5 + k - 1, so point 6 holds
            // image 10.
            EXPECT_EQ(p.right[k].y, c.expected(5 + k - 1)) << c.type << " right " << k;
            EXPECT_EQ(p.right[k].label, Format(c.format, {k * 20.0}));
        }
    }
    EXPECT_EQ(gaitCurves(gtMeanPressure, in, u, false).left[3].y, 2);  // 2.5 -> 2
    EXPECT_EQ(gaitCurves(gtMeanPressure, in, u, false).left[4].y, 4);  // 3.5 -> 4
}

TEST(GaitCurves, SurfaceUnitFactorRoundsTheSensorCount)
{
    GaitInput in = input(2, 50);
    in.images[0].surface = 3;
    in.images[1].surface = 3;
    GaitUnits cm;
    GaitUnits inch;
    inch.surfaceFactor = 0.155;
    EXPECT_EQ(gaitCurves(gtSurface, in, cm, false).left[1].y, 3);
    // Three sensors times 0.155 give 0.465, and the expected 0 shows the result is rounded to a
    // whole number after the factor. With default units the value stays 3.
    EXPECT_EQ(gaitCurves(gtSurface, in, inch, false).left[1].y, 0);
}

TEST(GaitCurves, UnusableInputsGiveNoCurve)
{
    // Each input here gives an empty curve: one image leaves the left foot with no image, the
    // right curve is empty at 0 Hz, and type 5 is not one of the handled types.
    EXPECT_TRUE(gaitCurves(gtSurface, input(1, 50), GaitUnits(), false).left.isEmpty());
    EXPECT_TRUE(gaitCurves(gtSpeed, input(10, 0), GaitUnits(), false).right.isEmpty());
    EXPECT_TRUE(gaitCurves(5, input(10, 50), GaitUnits(), false).left.isEmpty());
}

TEST(GaitCurves, SpeedFiltersTheRawSpeed)
{
    // Steady travel of one sensor per image towards smaller columns on both feet.
    const int n = 80;
    // The centre moves one column per image over 80 images at 50 Hz, so the raw speed is the same
    // at every step on both halves.
    const double f = 50;
    GaitInput in = input(n, f);
    for (int i = 0; i < n; ++i) in.images[i] = cop(100 - i, 3);
    // T = 80 / 50 × 0.5 = 0.8, so raw = 10 / 0.8 × 20 = 250 before real48Round.
    const double T = real48Round(n / f * 0.5);
    const double raw = real48Round(1 * 10 / T * 20);
    struct Case { bool diagonal; double L; double expected; };
    const Case cases[] = {
        {false, 1, raw},
        {true, 1, real48Round(raw * std::sqrt(2.0))},
        {false, 0.03937, real48Round(raw * 0.03937)},
    };
    for (const Case& c : cases) {
        GaitUnits u;
        u.lengthFactor = c.L;
        const GaitCurvePair p = CalcSpeed(in, u, c.diagonal);
        // A speed curve holds n / 2 = 40 points, one fewer than the H + 1 points of the surface
        // and pressure curves.
        ASSERT_EQ(p.left.size(), n / 2);
        ASSERT_EQ(p.right.size(), n / 2);
        for (const auto* side : {&p.left, &p.right}) {
            EXPECT_EQ((*side)[0], ChartPoint::value(0, QStringLiteral("0")));
            EXPECT_EQ((*side)[1], ChartPoint::value(0, QStringLiteral("0")));
            // The first filtered point is a third of the raw speed, then it settles on it.
            EXPECT_NEAR((*side)[2].y, c.expected / 3.4, 1e-6 * c.expected);
            // The filter traced in the next test is y_k = (v_k + 3.4·y_{k-1} − y_{k-2}) / 3.4.
            // After two zero points it gives y_2 = v / 3.4, and for a constant v its fixed point
            // is y = v, which the last point reaches within 1e-6.
            EXPECT_NEAR(side->last().y, c.expected, 1e-6 * c.expected);
            // Speed labels still follow the point index: point 5 at 50 Hz is 100.0 ms.
            EXPECT_EQ((*side)[5].label, ms(5, f));
        }
    }
}

TEST(GaitCurves, SpeedIsZeroAcrossAMissingCentre)
{
    GaitInput in = input(12, 50);
    // Even images sit at column 12 and odd ones at column 10, so every step moves the centre two
    // columns. The left foot covers images 0..5.
    for (int i = 0; i < 12; ++i) in.images[i] = cop(i % 2 ? 10 : 12, 0);
    in.images[3].copValid = false;  // raw speeds 3 and 4 on the left are 0
    const GaitCurvePair p = CalcSpeed(in, GaitUnits(), false);
    ASSERT_EQ(p.left.size(), 6);
    // T = 12 / 50 × 0.5 = 0.12. The two-column step between images 1 and 2 gives |(10 − 12) × 10 /
    // 0.12 × 20| ≈ 3333 at point 2.
    const double T = real48Round(12 / 50.0 * 0.5);
    const double v2 = std::fabs(real48Round((10 - 12) * 10 / T * 20));
    const double y2 = real48Round(v2) * 0.29411764705882354;
    // 0.29411764705882354 is 1 / 3.4. Raw speeds 3 and 4 are 0, so y3 and y4 only carry the
    // earlier filtered values forward.
    const double y3 = real48Round(0 + 3.4 * y2 - 0) * 0.29411764705882354;
    const double y4 = real48Round(0 + 3.4 * y3 - y2) * 0.29411764705882354;
    EXPECT_DOUBLE_EQ(p.left[2].y, y2);
    EXPECT_DOUBLE_EQ(p.left[3].y, y3);
    EXPECT_DOUBLE_EQ(p.left[4].y, y4);
}

TEST(GaitCurves, StraightRotationGapsAndEnd)
{
    // Left foot: images 0 and 1 without a centre, then 2..5 with one, image 6 without, 7..9 with.
    const double f = 50;
    GaitInput in = input(20, f);
    // The column grows by 0.5 per image on row 2, so straight rotation sees the centre move half a
    // column per image.
    for (int i = 0; i < 20; ++i) in.images[i] = cop(4 + 0.5 * i, 2);
    in.images[0].copValid = in.images[1].copValid = false;
    in.images[6].copValid = false;
    GaitUnits u;
    const GaitCurvePair p = CalcRotation(in, u, false);
    ASSERT_EQ(p.left.size(), 10 + 1);
    EXPECT_EQ(p.left[0], ChartPoint::gap(QStringLiteral("0")));
    EXPECT_EQ(p.left[1], ChartPoint::gap());
    EXPECT_EQ(p.left[2], ChartPoint::gap());
    // The first image with a centre is the reference and gives 0. Point k is image k − 1, so the
    // images without a centre (0 and 1) become the unlabelled gaps at points 1 and 2.
    EXPECT_EQ(p.left[3], ChartPoint::value(0, ms(3, f)));  // image 2
    // Image 3 is half a column from image 2, and 0.5 × −10 gives −5 in default units.
    EXPECT_EQ(p.left[4], ChartPoint::value(-5, ms(4, f)));
    EXPECT_EQ(p.left[6], ChartPoint::value(-15, ms(6, f)));  // image 5
    EXPECT_EQ(p.left[7], ChartPoint::gap(QStringLiteral("0")));  // image 6 ends the curve
    // After the break at image 6, the valid images 7..9 still give only unlabelled gaps.
    for (int k = 8; k <= 10; ++k) EXPECT_EQ(p.left[k], ChartPoint::gap()) << k;
    // The right foot has a centre everywhere: its first image gives 0.
    ASSERT_EQ(p.right.size(), 11);
    EXPECT_EQ(p.right[1], ChartPoint::value(0, ms(1, f)));
    // Image 19 is 4.5 columns from image 10, the right foot's reference, so the value is 4.5 × −10
    // × lengthFactor.
    EXPECT_DOUBLE_EQ(p.right[10].y, -45 * u.lengthFactor);
}

TEST(GaitCurves, DiagonalRotationByDirection)
{
    // k = √2 / 2 projects a centre onto a diagonal. Which diagonal is used, and with which sign,
    // depends on the direction of travel, as the four projections show.
    const double k = std::sqrt(2.0) * 0.5;
    struct Case {
        const char* name;
        double dx, dy;  // travel per image
        std::function<double(double, double)> projection;
        bool wholeMs;   // "%3.0f" labels
    };
    const Case cases[] = {
        {"right and down the rows", 1, 0.5, [&](double x, double y) { return (y - x) * k; }, true},
        {"back towards column and row 0", -1, -0.5, [&](double x, double y) { return (x - y) * k; }, false},
        {"right and up", 1, -0.5, [&](double x, double y) { return (x + y) * k; }, false},
        {"left and down", -1, 0.5, [&](double x, double y) { return -(x + y) * k; }, false},
    };
    const double f = 50;
    for (const Case& c : cases) {
        GaitInput in = input(12, f);
        // i % 6 gives both feet the same six-image path. Image 0 has no centre, so image 1 becomes
        // the reference.
        for (int i = 0; i < 12; ++i) in.images[i] = cop(8 + c.dx * (i % 6), 8 + c.dy * (i % 6));
        in.images[0].copValid = false;
        const GaitCurvePair p = CalcRotation(in, GaitUnits(), true);
        // Diagonal rotation gives H = 6 points, with point i holding image i. The straight curve
        // instead has H + 1 points shifted by one.
        ASSERT_EQ(p.left.size(), 6) << c.name;
        EXPECT_EQ(p.left[0], ChartPoint::gap(QStringLiteral("0"))) << c.name;
        const double base = c.projection(in.images[1].copX, in.images[1].copY);
        for (int i = 1; i < 6; ++i) {
            // In the first case image i projects to −0.5·i·k, so point 3 expects (−1.5k + 0.5k) ×
            // −10 = 10k ≈ 7.07.
            const double expected = (c.projection(in.images[i].copX, in.images[i].copY) - base) * -10;
            EXPECT_NEAR(p.left[i].y, expected, 1e-9) << c.name << " " << i;
            EXPECT_FALSE(p.left[i].null);
            // Only the first direction labels times with "%3.0f"; the others use "%3.1f", as ms()
            // does.
            EXPECT_EQ(p.left[i].label, c.wholeMs ? Format(QStringLiteral("%3.0f"), {i * 20.0}) : ms(i, f)) << c.name;
        }
    }
}

TEST(GaitCurves, DiagonalRotationWithoutCentreOrThroughZero)
{
    GaitInput none = input(8, 50);
    const GaitCurvePair empty = CalcRotation(none, GaitUnits(), true);
    // Eight images with no centre give H = 4 points, each a gap labelled "0".
    ASSERT_EQ(empty.left.size(), 4);
    for (const ChartPoint& pt : empty.left) EXPECT_EQ(pt, ChartPoint::gap(QStringLiteral("0")));

    // Travel towards larger columns and rows; the middle image sits on the diagonal (its
    // projection is exactly 0) and is still taken from the first point's value.
    // Departure: a point at exactly 0 is shifted like the others (see docs/departures.md).
    GaitInput in = input(6, 50, {cop(1, 4), cop(4, 4), cop(5, 7), cop(0, 0), cop(0, 0), cop(0, 0)});
    // The projection here is (y − x)·k: image 0 gives 3k, image 1 gives 0 and image 2 gives 2k.
    // Relative to image 0 the values are therefore 0, 30k ≈ 21.2 and 10k ≈ 7.07.
    const double k = std::sqrt(2.0) * 0.5;
    const GaitCurvePair p = CalcRotation(in, GaitUnits(), true);
    ASSERT_EQ(p.left.size(), 3);
    EXPECT_NEAR(p.left[0].y, 0, 1e-12);
    EXPECT_NEAR(p.left[1].y, (0 - 3 * k) * -10, 1e-9);
    EXPECT_NEAR(p.left[2].y, (2 * k - 3 * k) * -10, 1e-9);
}
