#include "AcqFixture.h"
#include "acq/ResultPosturo.h"

#include <gtest/gtest.h>

#include <QPoint>

#include <cmath>
#include <functional>
#include <string>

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
    // Positions from the centre of the 6 x 4 plate (sensor 2.5, 1.5), 1 cm a step.
    EXPECT_DOUBLE_EQ(p.X0, 0 - 2.5);
    EXPECT_DOUBLE_EQ(p.XMean, 1.5 - 2.5);
    EXPECT_DOUBLE_EQ(p.YMean, 1.5);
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

struct PlateCase {
    const char* name;
    int cols, rows;
    float pitch;  // mm, across and along
};
const PlateCase kPort32{"PORT32", 32, 32, 10};
const PlateCase kQmr38{"QMR38", 48, 48, 8};
const PlateCase kQmr38XL{"QMR38-XL", 96, 48, 8};

// A posture of n frames at 10 Hz on the plate; frame i loads the 2 x 2 block whose centre lies
// at(i).x() steps right of and at(i).y() steps above (towards row 0) the plate's centre.
void swayOn(TAcqui& a, const PlateCase& p, int n, const std::function<QPoint(int)>& at)
{
    describePlate(a, p.cols, p.rows, p.pitch, p.pitch);
    makeFrames(a, mkPosturo, n);
    a.Frequence = 10;
    a.MsPerImage = 100;
    a.ID_Acq = 7;
    for (int i = 0; i < n; ++i) {
        const int c = p.cols / 2 - 1 + at(i).x(), r = p.rows / 2 - 1 - at(i).y();
        for (int dr = 0; dr < 2; ++dr)
            for (int dc = 0; dc < 2; ++dc) setSensor(a, i, r + dr, c + dc, 100);
    }
    a.BuildMaxImages();
    a.CalcResults();
}

TResultPosturo computed(TAcqui& a)
{
    TResultPosturo p(&a);
    p.Calc();
    return p;
}

} // namespace

// The figures of known traces on the delivered plates: positions in cm from the plate's own
// centre, lengths and speeds in mm with the plate's own pitch (a 10 mm plate of 32 x 32 gives what
// it always gave).
TEST(AcqPosturo, FiguresOnThePlateInUse)
{
    GlobalsGuard guard;
    struct Move {
        const char* what;
        std::function<QPoint(int)> at;
    };
    const Move still{"centred", [](int) { return QPoint(0, 0); }};
    const Move off{"off-centre", [](int) { return QPoint(5, 3); }};
    const Move sideways{"sideways", [](int i) { return QPoint(i, 0); }};
    const Move forward{"forward", [](int i) { return QPoint(0, i); }};
    struct Case {
        const PlateCase* plate;
        const Move* move;
        double x0, y0, xMean, yMean;              // cm
        double path, latSpeed, apSpeed;          // mm, mm/s (10 frames at 10 Hz: 1 s)
        double latRange, apRange;                // mm
    };
    const Case cases[] = {
        {&kPort32, &still, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {&kQmr38, &still, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {&kQmr38XL, &still, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {&kPort32, &off, 5.0, 3.0, 5.0, 3.0, 0, 0, 0, 0, 0},
        {&kQmr38, &off, 4.0, 2.4, 4.0, 2.4, 0, 0, 0, 0, 0},
        {&kQmr38XL, &off, 4.0, 2.4, 4.0, 2.4, 0, 0, 0, 0, 0},
        // Nine steps sideways in 1 s: 90 mm on 10 mm sensors, 72 mm on 8 mm ones.
        {&kPort32, &sideways, 0, 0, 4.5, 0, 90, 90, 0, 90, 0},
        {&kQmr38, &sideways, 0, 0, 3.6, 0, 72, 72, 0, 72, 0},
        {&kQmr38XL, &sideways, 0, 0, 3.6, 0, 72, 72, 0, 72, 0},
        {&kPort32, &forward, 0, 0, 0, 4.5, 90, 0, 90, 0, 90},
        {&kQmr38, &forward, 0, 0, 0, 3.6, 72, 0, 72, 0, 72},
        {&kQmr38XL, &forward, 0, 0, 0, 3.6, 72, 0, 72, 0, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plate->name) + " " + c.move->what);
        TAcqui acq;
        swayOn(acq, *c.plate, 10, c.move->at);
        const TResultPosturo p = computed(acq);
        EXPECT_NEAR(p.X0, c.x0, 1e-9);
        EXPECT_NEAR(p.Y0, c.y0, 1e-9);
        EXPECT_NEAR(p.XMean, c.xMean, 1e-9);
        EXPECT_NEAR(p.YMean, c.yMean, 1e-9);
        EXPECT_NEAR(p.PathLength, c.path, 1e-9);
        EXPECT_NEAR(p.LatSpeed, c.latSpeed, 1e-9);
        EXPECT_NEAR(p.APSpeed, c.apSpeed, 1e-9);
        EXPECT_NEAR(p.QuadSpeed, std::hypot(c.latSpeed, c.apSpeed), 1e-9);
        EXPECT_NEAR(p.LatRange, c.latRange, 1e-9);
        EXPECT_NEAR(p.APRange, c.apRange, 1e-9);
    }

    // Areas: a square of 4 steps a side walked corner to corner is 40 x 40 mm on 10 mm sensors
    // and 32 x 32 mm on 8 mm ones; its RMS radius reaches the corners, 2 steps either way.
    struct Square {
        const PlateCase* plate;
        double rect, rms;  // mm2, cm2
    };
    const QPoint corners[] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    for (const Square& s : {Square{&kPort32, 1600, 8 * M_PI}, Square{&kQmr38, 1024, 5.12 * M_PI},
                            Square{&kQmr38XL, 1024, 5.12 * M_PI}}) {
        SCOPED_TRACE(s.plate->name);
        TAcqui acq;
        swayOn(acq, *s.plate, 40, [&](int i) { return corners[i % 4]; });
        const TResultPosturo p = computed(acq);
        EXPECT_NEAR(p.RectArea, s.rect, 1e-9);
        EXPECT_NEAR(p.RMSArea, s.rms, 1e-9);
        EXPECT_NEAR(p.XMean, 0, 1e-9);
        EXPECT_NEAR(p.YMean, 0, 1e-9);
    }

    // The same circle of the sway in sensor steps: every area of an 8 mm plate is 0.64 of the
    // 10 mm plate's, every spread 0.8 of it.
    auto circle = [](int i) {
        return QPoint(int(std::lround(6 * std::cos(i * M_PI / 90))), int(std::lround(5 * std::sin(i * M_PI / 90))));
    };
    TAcqui ten, eight;
    swayOn(ten, kPort32, 180, circle);
    swayOn(eight, kQmr38, 180, circle);
    const TResultPosturo a = computed(ten), b = computed(eight);
    ASSERT_GT(a.EnvArea, 0);
    EXPECT_NEAR(b.EnvArea / a.EnvArea, 0.64, 1e-12);
    EXPECT_NEAR(b.RMSArea / a.RMSArea, 0.64, 1e-12);
    EXPECT_NEAR(b.RectArea / a.RectArea, 0.64, 1e-12);
    EXPECT_NEAR(b.LatStdDev / a.LatStdDev, 0.8, 1e-12);
    EXPECT_NEAR(b.APStdDev / a.APStdDev, 0.8, 1e-12);
    EXPECT_NEAR(b.PathLength / a.PathLength, 0.8, 1e-12);
}

// A 10 mm plate of 32 x 32 computes every figure it computed before the plate's own pitch and
// centre were used, to the last bit: the comparisons stored from such plates do not move.
TEST(AcqPosturo, TenMillimetrePlateFiguresUnchanged)
{
    GlobalsGuard guard;
    TAcqui acq;
    describePlate(acq, 32, 32, 10, 10, 3);
    const int n = 150;
    makeFrames(acq, mkPosturo, n);
    acq.Frequence = 25;
    acq.MsPerImage = 40;
    acq.ID_Acq = 9;
    // Three sensors of unequal load: centres between the sensors, off the plate's centre.
    for (int i = 0; i < n; ++i) {
        const int c = 17 + int(std::lround(4 * std::sin(i * 0.21))), r = 12 + int(std::lround(3 * std::cos(i * 0.13)));
        setSensor(acq, i, r, c, 180);
        setSensor(acq, i, r, c + 1, uint8_t(60 + i % 70));
        setSensor(acq, i, r + 1, c, uint8_t(90 + (i * 7) % 60));
    }
    acq.BuildMaxImages();
    acq.CalcResults();
    // The 18 values and the instability's sum as the formulas for that plate gave them.
    const TPostureResults metric{
        0x1.0a10c088efdd5p+10, 0x1.087p+12, 0x1.26f1fb32e164p+7,
        0x1.0a29520a9c829p+7, 0x1.e80231042e6f3p+13, 0x1.ce18d897dcc93p+4,
        0x1.44p+6, 0x1.fc57da548d5a5p+5, 0x1.570ab7c079a5dp+13,
        0x1.6445c490d6cd5p+4, 0x1.fp+5, 0x1.bc045f7364ebp+0,
        0x1.8b7c6e81dc02cp+1, 0x1.ae8ba2e8ba2fp+0, 0x1.d1745d1745dp-3,
        0x1.39ep+12, 0x1.4c056f2fbdccfp+5, 0x1.237f4570108ccp+9};
    const TPostureResults imperial{
        0x1.4f332b9e2cc7ep+5, 0x1.a3b7178f0a3d7p+2, 0x1.739574cf41889p+2,
        0x1.4f521f63ce1e3p+2, 0x1.e80231042e6f3p+13, 0x1.23158cca37c3ep+0,
        0x1.98302b8p+1, 0x1.40372d5be6374p+1, 0x1.570ab7c079a5dp+13,
        0x1.c0d8acf494dbcp-1, 0x1.3870b9p+1, 0x1.17b1fb6a17fa5p-4,
        0x1.f23fc93532628p-4, 0x1.0f358dd1745d6p-4, 0x1.2532fa2e8ba2p-7,
        0x1.f22eb2047ae15p+2, 0x1.077df6e2b7219p-4, 0x1.ceaa0e9930a59p-1};
    const double instabilitySum = 0x1.62c100b695277p+7;
    for (bool inches : {false, true}) {
        SCOPED_TRACE(inches ? "imperial" : "metric");
        Units.LengthFactor = inches ? 0.03937f : 1.0f;
        Units.SurfaceFactor = inches ? 0.155f : 1.0f;
        const TResultPosturo p = computed(acq);
        const TPostureResults& before = inches ? imperial : metric;
        const TPostureResults now = p.Values();
        for (size_t k = 0; k < now.size(); ++k) EXPECT_EQ(now[k], before[k]) << k;
        double sum = 0;
        for (double v : p.Instability.values()) sum += v;
        EXPECT_EQ(sum, instabilitySum);
    }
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
