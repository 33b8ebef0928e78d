// Computations of the live view and the electro-stabilogram: trace points, the limit table,
// alarm rules, speed, scale and limit dragging, the kept samples.
#include "analysis/LiveCalc.h"

#include <gtest/gtest.h>

using namespace orvobox::analysis;

TEST(LiveCalc, PointIsTheCentreOfTheSensorCell)
{
    // 480 x 480 pixels over 48 x 48 sensors: 10 pixels a cell.
    EXPECT_EQ(LivePoint(480, 480, 48, 48, 0, 0), QPoint(5, 5));
    EXPECT_EQ(LivePoint(480, 480, 48, 48, 23.5, 10), QPoint(240, 105));
    // 12.5 pixels a cell: 0.5 x 12.5 + 6.25 = 12.5 rounds to even.
    EXPECT_EQ(LivePoint(200, 200, 16, 16, 0.5, 0.5), QPoint(12, 12));
    EXPECT_EQ(LivePoint(200, 200, 0, 16, 1, 1), QPoint());
}

TEST(LiveCalc, LimitTable)
{
    // Limits drawn from (100, 80) to (300, 200), or backwards: the same rectangle.
    // Departure: drawn backwards it is not a rectangle that warns everywhere (see docs/departures.md).
    const QRect fwd = LimitRect({100, 80}, {300, 200});
    const QRect back = LimitRect({300, 200}, {100, 80});
    EXPECT_EQ(fwd, back);
    struct Case { QPoint p; LiveWarning w; AlarmSound s; };
    const Case cases[] = {
        {{200, 150}, LiveWarning::None, AlarmSound::None},
        {{99, 150}, LiveWarning::Left, AlarmSound::Lat},
        {{301, 150}, LiveWarning::Right, AlarmSound::Lat},
        {{200, 79}, LiveWarning::Up, AlarmSound::Ant},
        {{200, 201}, LiveWarning::Down, AlarmSound::Ant},
        {{50, 10}, LiveWarning::Left, AlarmSound::Lat},     // outside both ways: sideways only
        {{400, 300}, LiveWarning::Right, AlarmSound::Lat},
        {{100, 80}, LiveWarning::None, AlarmSound::None},   // on the corners
        {{300, 200}, LiveWarning::None, AlarmSound::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveWarningFor(back, true, c.p), c.w) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(SoundOf(LiveWarningFor(back, true, c.p)), c.s);
        // No rectangle: never a warning.
        EXPECT_EQ(LiveWarningFor(back, false, c.p), LiveWarning::None);
    }
}

TEST(LiveCalc, ElectroSamplesAlarmsSpeedAndScale)
{
    EXPECT_EQ(ElectroPointCount(0), -1);
    EXPECT_EQ(ElectroPointCount(-5), -1);
    EXPECT_EQ(ElectroPointCount(65536), -1);
    EXPECT_EQ(ElectroPointCount(100), 100);
    EXPECT_DOUBLE_EQ(ElectroSample(1.5, 10), 1.5);  // 10 mm sensors: steps are cm
    EXPECT_DOUBLE_EQ(ElectroSample(1.5, 8), 1.2);

    struct Alarm { double v, up, low; bool alarm; };
    const Alarm alarms[] = {
        {0.5, 1, 1, false}, {1.01, 1, 1, true}, {-1.01, 1, 1, true}, {1.0, 1, 1, false},
        {5, 0, 1, false},   // upper limit off
        {-5, 1, 0, false},  // lower limit off
        {-5, 0, 2, true},
    };
    for (const Alarm& a : alarms) EXPECT_EQ(ElectroAlarm(a.v, a.up, a.low), a.alarm) << a.v << " " << a.up << " " << a.low;

    EXPECT_EQ(ElectroScans(20), 21);
    EXPECT_EQ(ElectroScans(40), 1);
    EXPECT_EQ(ElectroScans(1), 40);
    const ElectroAxis four = ElectroAxisFor(4);
    EXPECT_DOUBLE_EQ(four.minimum, -2);
    EXPECT_DOUBLE_EQ(four.maximum, 2);
    EXPECT_DOUBLE_EQ(four.increment, 0.5);
    EXPECT_DOUBLE_EQ(ElectroAxisFor(3).increment, 0.1);
}

TEST(LiveCalc, LimitsDragToWholeValuesWithinTheAxis)
{
    double upper = 1, lower = 1;
    EXPECT_TRUE(DragUpperLimit(2.4, 2, upper));
    EXPECT_DOUBLE_EQ(upper, 2);
    EXPECT_FALSE(DragUpperLimit(0.3, 2, upper));   // 0: refused
    EXPECT_FALSE(DragUpperLimit(-1, 2, upper));
    EXPECT_FALSE(DragUpperLimit(2.6, 2, upper));   // past the axis
    EXPECT_DOUBLE_EQ(upper, 2);
    EXPECT_TRUE(DragLowerLimit(-1.6, -2, lower));
    EXPECT_DOUBLE_EQ(lower, 2);
    EXPECT_FALSE(DragLowerLimit(-0.2, -2, lower));
    EXPECT_FALSE(DragLowerLimit(-3, -2, lower));
    EXPECT_DOUBLE_EQ(lower, 2);
}

TEST(LiveCalc, TraceKeepsTheLastSamplesNewestLast)
{
    ElectroTrace t(100);
    for (int k = 1; k <= 250; ++k) t.push(k);
    ASSERT_EQ(t.size(), 100);
    EXPECT_DOUBLE_EQ(t[99], 250);
    EXPECT_DOUBLE_EQ(t[0], 151);
    t.zero();
    EXPECT_DOUBLE_EQ(t[99], 0);
    ElectroTrace empty(0);
    empty.push(1);  // nothing to write into
    EXPECT_EQ(empty.size(), 0);
}
