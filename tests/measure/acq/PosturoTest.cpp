#include "AcqFixture.h"
#include "acq/ResultPosturo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace acqtest;

namespace {

// A posture acquisition of n frames on a 6 x 4 plate whose frame i is filled by fill(i).
template <typename Fill>
void makePosture(TAcqui& a, int n, float frequency, Fill fill)
{
    describePlate(a, 6, 4);
    makeFrames(a, mkPosturo, n);
    a.Frequence = frequency;
    a.MsPerImage = frequency > 0 ? 1000.0f / frequency : 0.0f;
    a.ID_Acq = 7;
    for (int i = 0; i < n; ++i) fill(i);
    a.BuildMaxImages();
    a.CalcResults();
}

void expectNoNaN(const TResultPosturo& p)
{
    for (double v : p.Values()) EXPECT_FALSE(std::isnan(v));
    for (double v : p.Instability.values()) EXPECT_FALSE(std::isnan(v));
}

} // namespace

TEST(AcqPosturo, StillPatientGivesZerosWithoutNaN)
{
    GlobalsGuard guard;
    TAcqui acq;
    // Three sensors of unequal load: the centre is not a whole number of steps, which makes
    // the one-pass deviation's radicand a rounding error away from zero.
    makePosture(acq, 300, 100, [&](int i) {
        setSensor(acq, i, 1, 1, 97);
        setSensor(acq, i, 2, 2, 131);
        setSensor(acq, i, 3, 4, 233);
    });
    TResultPosturo p(&acq);
    p.Calc();
    ASSERT_TRUE(p.Valid);
    expectNoNaN(p);
    // The one-pass formula leaves rounding noise, never a NaN.
    EXPECT_NEAR(p.LatStdDev, 0, 1e-4);
    EXPECT_NEAR(p.APStdDev, 0, 1e-4);
    EXPECT_EQ(p.LatRange, 0);
    EXPECT_EQ(p.APRange, 0);
    EXPECT_EQ(p.PathLength, 0);
    EXPECT_EQ(p.LatSpeed, 0);
    EXPECT_EQ(p.QuadSpeed, 0);
    EXPECT_NEAR(p.LatVariance, 0, 1e-9);
    EXPECT_NEAR(p.RMSArea, 0, 1e-20);
    EXPECT_NEAR(p.EnvArea, 0, 1e-20);
    EXPECT_EQ(p.RectArea, 0);
    EXPECT_EQ(p.SwaySurface, 1);
    ASSERT_EQ(p.Instability.Count(), 300);
    for (double v : p.Instability.values()) EXPECT_EQ(v, 0);
}

TEST(AcqPosturo, StraightLateralWalk)
{
    GlobalsGuard guard;
    TAcqui acq;
    // Centre moves one column per frame along row 0: 0, 1, 2, 3 sensor steps.
    makePosture(acq, 4, 10, [&](int i) { setSensor(acq, i, 0, i, 100); });
    TResultPosturo p(&acq);
    p.Calc();
    ASSERT_TRUE(p.Valid);
    EXPECT_DOUBLE_EQ(p.PathLength, 30);
    EXPECT_DOUBLE_EQ(p.LatSpeed, 30.0 / 400 * 1000);
    EXPECT_DOUBLE_EQ(p.APSpeed, 0);
    EXPECT_DOUBLE_EQ(p.QuadSpeed, p.LatSpeed);
    EXPECT_NEAR(p.LatVariance, 0, 1e-9);
    EXPECT_DOUBLE_EQ(p.LatRange, 30);
    EXPECT_DOUBLE_EQ(p.RectArea, 0);
    EXPECT_DOUBLE_EQ(p.SwaySurface, 31);  // columns 0..30, each of width 1
    ASSERT_EQ(p.Instability.Count(), 4);
    EXPECT_EQ(p.Instability.GetReal(0), 0);
    EXPECT_DOUBLE_EQ(p.Instability.GetReal(1), 10.0 / 400 * 1000);
    // Positions from the plate centre (10 mm pitch: 15.5 steps).
    EXPECT_DOUBLE_EQ(p.X0, 0 - 15.5);
    EXPECT_DOUBLE_EQ(p.XMean, 1.5 - 15.5);
    EXPECT_DOUBLE_EQ(p.YMean, 15.5);
    EXPECT_NEAR(p.LatStdDev, std::sqrt((4 * 1400.0 - 60.0 * 60) / 12), 1e-9);

    // Imperial lengths scale the lengths, not the variances.
    Units.LengthFactor = 0.03937f;
    p.Calc();
    EXPECT_NEAR(p.PathLength, 30 * 0.03937, 1e-6);
    EXPECT_NEAR(p.LatVariance, 0, 1e-9);
}

TEST(AcqPosturo, NoFrequencyAndShortTraces)
{
    GlobalsGuard guard;
    TAcqui acq;
    makePosture(acq, 5, 0, [&](int i) { setSensor(acq, i, 0, i, 100); });
    TResultPosturo p(&acq);
    p.Calc();
    EXPECT_TRUE(p.Valid);
    EXPECT_EQ(p.LatSpeed, 0);
    EXPECT_EQ(p.APVariance, 0);
    EXPECT_EQ(p.QuadSpeed, 0);
    EXPECT_EQ(p.PathLength, 0);
    EXPECT_EQ(p.Instability.Count(), 0);
    EXPECT_GT(p.LatRange, 0);

    for (int n : {0, 1, 2}) {
        TAcqui shortAcq;
        makePosture(shortAcq, n, 100, [&](int i) { setSensor(shortAcq, i, 0, i, 100); });
        TResultPosturo s(&shortAcq);
        s.Calc();
        expectNoNaN(s);
        for (double v : s.Values()) EXPECT_EQ(v, 0) << n;
    }

    // No identifier: nothing computed.
    acq.ID_Acq = -1;
    TResultPosturo none(&acq);
    none.Calc();
    EXPECT_FALSE(none.Valid);
}

TEST(AcqPosturo, EmptyFramesCountAsTheOrigin)
{
    GlobalsGuard guard;
    TAcqui acq;
    makePosture(acq, 4, 10, [&](int i) {
        if (i != 2) setSensor(acq, i, 3, 3, 100);  // frame 2 without load
    });
    TResultPosturo p(&acq);
    p.Calc();
    // (3,3) -> (0,0) -> (3,3): two jumps of 3 x 10 x sqrt 2.
    EXPECT_NEAR(p.PathLength, 2 * 30 * std::sqrt(2.0), 1e-9);
}

namespace {
double area(std::initializer_list<std::pair<double, double>> pts)
{
    TRealList xs, ys;
    for (auto [x, y] : pts) {
        xs.AddReal(x);
        ys.AddReal(y);
    }
    return EnvelopeArea(xs, ys);
}
} // namespace

TEST(AcqPosturo, EnvelopeArea)
{
    const double r4 = 4 * M_PI / 180;
    // Points on the axes are never in neighbouring sectors.
    EXPECT_EQ(area({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}), 0);
    // Sectors 0 and 1.
    EXPECT_NEAR(area({{1, 0}, {std::cos(r4), std::sin(r4)}}), std::sin(r4) / 2, 1e-12);
    // The farther of two points of one sector counts; at equal distance the first seen.
    EXPECT_NEAR(area({{0.5, 0}, {1, 0}, {std::cos(r4), std::sin(r4)}}), std::sin(r4) / 2, 1e-12);
    // (1599, 80) is as far as (1601, 0), in the same sector: the first stays.
    EXPECT_NEAR(area({{1601, 0}, {1599, 80}, {1601 * std::cos(r4), 1601 * std::sin(r4)}}),
                1601.0 * 1601 * std::sin(r4) / 2, 1e-6);
    // An angle that rounds onto a full turn lies in sector 0 (next to sector 1).
    EXPECT_NEAR(area({{1, -1e-20}, {std::cos(r4), std::sin(r4)}}), std::sin(r4) / 2, 1e-12);
    EXPECT_EQ(area({}), 0);
}
