// The editor's logic over a real REFVALUE.DB: scaling, copy, mid-point, curve choice, and the
// chart points that follow every change of a value.
#include "CurvesFixture.h"

#include "RefCurves.h"

using namespace ruvedir;
using namespace ruvedir_test;

namespace {

// The y values of a series in point order.
QList<double> ys(const orvo::platform::ChartSeries& s)
{
    QList<double> out;
    for (const auto& p : s.points()) out << p.y;
    return out;
}

// The points' labels, which the tests expect to hold the N of each row, for example "1" to "20".
QStringList labels(const orvo::platform::ChartSeries& s)
{
    QStringList out;
    for (const auto& p : s.points()) out << p.label;
    return out;
}

// Projects rows onto one column so they can be compared with a series.
QList<double> mins(const QList<Point>& pts)
{
    QList<double> out;
    for (const Point& p : pts) out << p.min;
    return out;
}

QList<double> maxs(const QList<Point>& pts)
{
    QList<double> out;
    for (const Point& p : pts) out << p.max;
    return out;
}

} // namespace

// Exercises RefCurves without a window, counting the calls to its onSeriesChanged callback.
class RefCurvesTest : public CurvesTest {
protected:
    std::unique_ptr<RefCurves> curves;
    int redraws = 0;
    void openCurves()
    {
        curves = std::make_unique<RefCurves>();
        // The callback is set before open() so that the drawing done on opening is counted.
        curves->onSeriesChanged = [this] { ++redraws; };
        curves->open();
    }
};

TEST_F(RefCurvesTest, OpensCurveZeroThroughTheAliasAndDrawsItsRows)
{
    openCurves();
    // Opening filters on curve 0 and leaves the cursor on the first row.
    EXPECT_EQ(curves->TRef.Filter(), "Type=0");
    const QList<Point> rows = stored(0);
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(ys(*curves->sMin), mins(rows));
    EXPECT_EQ(ys(*curves->sMax), maxs(rows));
    EXPECT_EQ(labels(*curves->sMin).first(), "1");
    EXPECT_EQ(labels(*curves->sMax).last(), "20");
    EXPECT_EQ(curves->TRef.RecNo(), 1);
    EXPECT_GT(redraws, 0);
}

TEST_F(RefCurvesTest, ScalingByTag)
{
    // first row of curve 0 gets min/max; every other row keeps its values scaled the same way
    const struct {
        int tag;
        double min, max;        // first row before
        double expMin, expMax;  // first row after
    } cases[] = {
        {6, 1.0, 12.345, 1.0, 1.23},   // "Max / 10"
        {4, 2.0, 50.0, 2.2, 50.0},     // "Min * 1.1"
        {1, 3.0, 10.0, 3.0, 9.0},      // "Max * 0.9"
        {2, 3.0, 10.0, 3.0, 11.0},     // "Max * 1.1"
        {3, 5.0, 10.0, 4.5, 10.0},     // "Min * 0.9"
        {5, 12.345, 20.0, 1.23, 20.0}, // "Min / 10"
        {1, 0.0, 0.25, 0.0, 0.22},     // 22.5 hundredths: the even neighbour
        {4, 0.15, 1.0, 0.16, 1.0},     // 16.5 hundredths
        {6, 0.0, 0.25, 0.0, 0.02},     // 2.5 hundredths
        {0, 1.234, 5.678, 1.234, 5.678},  // no such tag
        {7, 1.234, 5.678, 1.234, 5.678},
        {-1, 1.234, 5.678, 1.234, 5.678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        setCurve(0, {{1, c.min, c.max}});
        const QList<Point> before = stored(0);
        // Curve 1 is captured to prove that scaling stays within the chosen curve.
        const QList<Point> otherCurve = stored(1);
        openCurves();
        curves->scale(c.tag);
        const QList<Point> after = stored(0);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_DOUBLE_EQ(after[0].min, c.expMin);
        EXPECT_DOUBLE_EQ(after[0].max, c.expMax);
        Column col;
        double factor = 0;
        // scaling() gives the column and factor for a tag and returns false for an unknown tag.
        // The expectation for rows 2 to 20 is derived from it rather than written out.
        const bool known = RefCurves::scaling(c.tag, col, factor);
        for (int i = 1; i < after.size(); ++i) {
            const double was = col == Column::MinVal ? before[i].min : before[i].max;
            const double now = col == Column::MinVal ? after[i].min : after[i].max;
            const double untouchedWas = col == Column::MinVal ? before[i].max : before[i].min;
            const double untouchedNow = col == Column::MinVal ? after[i].max : after[i].min;
            if (known) {
                EXPECT_DOUBLE_EQ(now, orvo::common::Round(factor * was * 100) * 0.01) << i;
            } else {
                EXPECT_EQ(now, was) << i;
            }
            EXPECT_EQ(untouchedNow, untouchedWas) << i;
        }
        EXPECT_EQ(stored(1), otherCurve);
        // the chart follows, and the cursor ends past the last row (a missing tag moves nothing)
        EXPECT_EQ(ys(*curves->sMin), mins(after));
        EXPECT_EQ(ys(*curves->sMax), maxs(after));
        // A known tag walks the cursor through all 20 rows and leaves it at Eof. An unknown tag
        // leaves it on row 1.
        EXPECT_EQ(curves->TRef.Eof(), known);
        EXPECT_EQ(curves->TRef.RecNo(), known ? 20 : 1);
        EXPECT_EQ(curves->TRef.State(), dbe::DataSetState::Browse);
        // every value now has at most two decimals: scaling again by 1.0 would change nothing
        if (known)
            for (const Point& p : after) {
                const double v = col == Column::MinVal ? p.min : p.max;
                EXPECT_DOUBLE_EQ(v, orvo::common::Round(v * 100) * 0.01);
            }
        // Destroys the cursor before the next case's setCurve writes the table.
        curves.reset();
    }
}

TEST_F(RefCurvesTest, ACurveWithoutRowsHasEmptySeriesAndScalesNothing)
{
    // Removes all 20 rows of curve 2, so the table keeps 100 - 20 = 80 rows.
    truncateCurve(2, 0);
    ASSERT_TRUE(stored(2).isEmpty());
    openCurves();
    curves->setCurveType(2);
    EXPECT_EQ(curves->sMin->count(), 0);
    EXPECT_EQ(curves->sMax->count(), 0);
    // None of the six tags, the copy or the midpoint creates rows on an empty curve, and the
    // cursor stays at Eof.
    for (int tag = 1; tag <= 6; ++tag) curves->scale(tag);
    curves->copyMinToMax();
    curves->midPoint(Column::MinVal);
    EXPECT_TRUE(stored(2).isEmpty());
    EXPECT_EQ(storedCount(), 80);
    EXPECT_TRUE(curves->TRef.Eof());
}

TEST_F(RefCurvesTest, MidPointFromTheFirstAMiddleAndTheLastRow)
{
    // six rows 1, 4, 9, 16, 25, 36 (MinVal) and 10 x that (MaxVal)
    QList<Point> pts;
    // The minimum column holds 1, 4, 9, 16, 25 and 36, and the maximum column holds ten times
    // that.
    for (int k = 1; k <= 6; ++k) pts << Point{k, double(k * k), 10.0 * k * k};
    setCurve(1, pts);
    truncateCurve(1, 6);
    const struct {
        int start;      // row the cursor stands on
        Column column;
        int rewritten;  // row whose value changes
        double value;
        int endRow;
    } cases[] = {
        {1, Column::MinVal, 2, 5.0, 4},      // mean of rows 1 and 3
        {3, Column::MinVal, 3, 10.0, 5},     // mean of rows 2 and 4
        {6, Column::MinVal, 5, 30.5, 6},     // mean of itself and the last
        {4, Column::MaxVal, 4, 170.0, 6},
        {6, Column::MaxVal, 5, 305.0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Restores all six rows before every case, so each case starts from the same squares.
        setCurve(1, pts);
        openCurves();
        curves->setCurveType(1);
        curves->TRef.setRecNo(c.start);
        curves->midPoint(c.column);
        QList<Point> want = pts;
        (c.column == Column::MinVal ? want[c.rewritten - 1].min : want[c.rewritten - 1].max) = c.value;
        const QList<Point> got = stored(1);
        EXPECT_EQ(got, want);
        EXPECT_EQ(curves->TRef.RecNo(), c.endRow);
        EXPECT_EQ(ys(*curves->sMin), mins(got));
        EXPECT_EQ(ys(*curves->sMax), maxs(got));
        curves.reset();
    }
}

TEST_F(RefCurvesTest, MidPointRoundsToOneDecimalHalvesToEvenAndTwoClicksTreatEveryOtherRow)
{
    // Only the MinVal column matters here; MaxVal is zero throughout.
    setCurve(3, {{1, 1.0, 0}, {2, 0, 0}, {3, 1.5, 0}, {4, 7.0, 0}, {5, 2.0, 0}, {6, 9.0, 0}, {7, 2.2, 0}});
    truncateCurve(3, 7);
    openCurves();
    curves->setCurveType(3);
    curves->midPoint(Column::MinVal);   // row 2 := (1 + 1.5) / 2 = 1.25 -> 1.2
    // The cursor stands two rows past the rewritten row 2, so the next click treats row 4.
    // Rounding to one decimal sends the ties 12.5 and 17.5 tenths to 12 and 18.
    EXPECT_EQ(curves->TRef.RecNo(), 4);
    curves->midPoint(Column::MinVal);   // row 4 := (1.5 + 2) / 2 = 1.75 -> 1.8
    EXPECT_EQ(curves->TRef.RecNo(), 6);
    const QList<Point> got = stored(3);
    ASSERT_EQ(got.size(), 7);
    EXPECT_DOUBLE_EQ(got[1].min, 1.2);
    EXPECT_DOUBLE_EQ(got[3].min, 1.8);
    EXPECT_EQ(mins(got)[0], 1.0);
    EXPECT_EQ(mins(got)[2], 1.5);
    EXPECT_EQ(mins(got)[4], 2.0);
    EXPECT_EQ(mins(got)[5], 9.0);
}

TEST_F(RefCurvesTest, CopyMinToMaxMakesBothSeriesEqual)
{
    // Curve 4 is captured to prove that the copy stays within curve 0.
    const QList<Point> otherCurve = stored(4);
    openCurves();
    curves->copyMinToMax();
    const QList<Point> got = stored(0);
    // The copy goes from MinVal to MaxVal, so MaxVal ends equal to the stored MinVal.
    EXPECT_EQ(mins(got), maxs(got));
    EXPECT_EQ(ys(*curves->sMin), ys(*curves->sMax));
    EXPECT_EQ(ys(*curves->sMax), mins(got));
    EXPECT_EQ(stored(4), otherCurve);
}

TEST_F(RefCurvesTest, ChangingTheCurveShowsOnlyItsRowsFromTheFirst)
{
    // Curve 3 gets values 100 + k and 200 + k, so none of them can be mistaken for curve 0's.
    QList<Point> speed;
    for (int k = 1; k <= 20; ++k) speed << Point{k, 100.0 + k, 200.0 + k};
    setCurve(3, speed);
    openCurves();
    // The cursor moves away from row 1 first, to show that switching curves brings it back to row
    // 1.
    curves->TRef.setRecNo(7);
    curves->setCurveType(3);
    EXPECT_EQ(curves->TRef.Filter(), "Type=3");
    EXPECT_EQ(curves->TRef.RecordCount(), 20);
    EXPECT_EQ(curves->TRef.RecNo(), 1);
    // Walks the filtered cursor to show that every visible row belongs to curve 3.
    for (curves->TRef.First(); !curves->TRef.Eof(); curves->TRef.Next())
        EXPECT_EQ(curves->TRef.FieldByName("Type")->AsInteger(), 3);
    EXPECT_EQ(ys(*curves->sMin), mins(speed));
    EXPECT_EQ(ys(*curves->sMax), maxs(speed));
    // The first point carries the value 101 and the label "1", the N of row 1.
    EXPECT_EQ(curves->sMin->points().first(), orvo::platform::ChartPoint::value(101, "1"));
    // an index outside the five curves changes nothing
    curves->setCurveType(5);
    EXPECT_EQ(curves->curveType(), 3);
    EXPECT_EQ(curves->TRef.Filter(), "Type=3");
}

TEST_F(RefCurvesTest, AChangedValueMovesThePointNamedByItsN)
{
    // row 3 of curve 0 carries N = 5, row 4 N = 0, row 6 N = 99
    QList<Point> pts = stored(0);
    pts[2].n = 5;
    pts[3].n = 0;
    pts[5].n = 99;
    setCurve(0, pts);
    openCurves();
    const struct {
        int row;
        int movedPoint;   // -1: none
    } cases[] = {{3, 4}, {4, -1}, {6, -1}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QList<double> minBefore = ys(*curves->sMin), maxBefore = ys(*curves->sMax);
        curves->TRef.setRecNo(c.row);
        curves->TRef.Edit();
        curves->TRef.FieldByName("MinVal")->setAsFloat(-7.5);
        curves->TRef.FieldByName("MaxVal")->setAsFloat(77.5);
        curves->TRef.Post();
        QList<double> wantMin = minBefore, wantMax = maxBefore;
        if (c.movedPoint >= 0) {
            wantMin[c.movedPoint] = -7.5;
            wantMax[c.movedPoint] = 77.5;
        }
        EXPECT_EQ(ys(*curves->sMin), wantMin);
        EXPECT_EQ(ys(*curves->sMax), wantMax);
        // The row is stored whichever point moves, or if none does.
        EXPECT_EQ(stored(0)[c.row - 1].min, -7.5);
    }
    // an edit given up leaves the points at the stored values
    const QList<double> minBefore = ys(*curves->sMin);
    // Row 8 has N = 8, so its point, index 7, moves as soon as the field is set, before Post.
    // Cancel puts the stored value back.
    curves->TRef.setRecNo(8);
    curves->TRef.Edit();
    curves->TRef.FieldByName("MinVal")->setAsFloat(1234);
    EXPECT_EQ(curves->sMin->points()[7].y, 1234);
    curves->TRef.Cancel();
    EXPECT_EQ(ys(*curves->sMin), minBefore);
}

TEST_F(RefCurvesTest, EveryPostIsSeenAtOnceByAnotherProgram)
{
    openCurves();
    // Tag 6 rewrites all of curve 0, and another process reads exactly the rows that were stored.
    curves->scale(6);
    EXPECT_EQ(readByOtherProcess(0), stored(0));
    curves->setCurveType(4);
    curves->TRef.setRecNo(2);
    curves->TRef.Edit();
    curves->TRef.FieldByName("MinVal")->setAsFloat(-12.5);
    curves->TRef.Post();
    const QList<Point> seen = readByOtherProcess(4);
    ASSERT_EQ(seen.size(), 20);
    EXPECT_EQ(seen[1].min, -12.5);
    // Both processes run after the copy, and their rows show MinVal equal to MaxVal.
    curves->copyMinToMax();
    EXPECT_EQ(mins(readByOtherProcess(4)), maxs(readByOtherProcess(4)));
}
