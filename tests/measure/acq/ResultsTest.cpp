#include "AcqFixture.h"
#include "dialogs/MsgBox.h"

#include <orvo/platform/DialogService.h>

#include <QLabel>
#include <orvo/common/Delphi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace acqtest;

namespace {

struct AcqResults : ::testing::Test {
    GlobalsGuard guard;
    TAcqui acq;
    void SetUp() override
    {
        describePlate(acq, 4, 4);
        makeFrames(acq, mkStatic, 1);
        acq.Poids = 80;
    }
};

} // namespace

TEST_F(AcqResults, EmptyFrameHasNoResult)
{
    setSensor(acq, 0, 1, 1, 30);  // at the threshold: not load
    TResults r(&acq);
    r.Calc(0);
    EXPECT_FALSE(r.Valid);
    EXPECT_FALSE(r.COPValid);
    EXPECT_FALSE(r.PeakValid);
    EXPECT_FALSE(r.LeftCOPValid);
    EXPECT_FALSE(r.RightCOPValid);
    EXPECT_EQ(r.LoadSum, 0);
    EXPECT_EQ(r.Surface, 0);
    EXPECT_EQ(r.MeanPressure, 0);
    EXPECT_EQ(r.PeakPressure, 0);
}

TEST_F(AcqResults, ThreeAndFourLoadedSensors)
{
    setSensor(acq, 0, 0, 0, 100);
    setSensor(acq, 0, 0, 1, 100);
    setSensor(acq, 0, 1, 0, 100);
    TResults r(&acq);
    r.Calc(0);
    EXPECT_TRUE(r.Valid);
    EXPECT_TRUE(r.PeakValid);
    EXPECT_EQ(r.Surface, 3);  // a count, not cm²
    EXPECT_EQ(r.MeanPressure, 0);
    EXPECT_EQ(r.PeakPressure, 0);
    EXPECT_EQ(r.SensorPressure, 0);
    EXPECT_NEAR(r.COPX, 1.0 / 3, 1e-12);
    EXPECT_NEAR(r.COPY, 1.0 / 3, 1e-12);

    setSensor(acq, 0, 1, 1, 200);
    r.Calc(0);
    EXPECT_EQ(r.Surface, 4);  // 4 x 100 mm² = 4 cm²
    EXPECT_EQ(r.LoadSum, 500);
    EXPECT_DOUBLE_EQ(r.MeanPressure, 80.0 * 500 * 1000 / 4);
    EXPECT_DOUBLE_EQ(r.PeakPressure, r.MeanPressure * 200 * 4 / 500);
    EXPECT_FLOAT_EQ(r.SensorPressure, 80.0f * 1000 * 100 / 100);
}

// The pressures spread the load over the contact surface itself: the whole cm² shown rounds it,
// and a mean over the rounded figure would be above the peak of an evenly loaded heel (7 sensors
// of 8 mm: 4.48 cm², shown 4).
TEST_F(AcqResults, PressuresAreOverTheContactSurfaceNotItsRoundedFigure)
{
    TAcqui heel;
    describePlate(heel, 4, 4, 8, 8);
    makeFrames(heel, mkStatic, 1);
    heel.Poids = 70;
    const float sensorPressure = 70.0f * 1000 * 100 / 64;
    for (int n = 4; n <= 16; ++n) {
        for (int k = 0; k < n; ++k)
            setSensor(heel, 0, k / 4, k % 4, 100);
        TResults r(&heel);
        r.Calc(0);
        SCOPED_TRACE(n);
        EXPECT_EQ(r.Surface, orvo::common::Round(n * 0.64));  // 7 sensors: 4 cm²
        EXPECT_DOUBLE_EQ(r.MeanPressure, 70.0 * n * 100 * 1000 / (n * 0.64));
        // Evenly loaded: the mean is the peak, one sensor's load on one sensor's area.
        EXPECT_NEAR(r.MeanPressure, 100 * double(sensorPressure), 1e-6 * r.MeanPressure);
        EXPECT_NEAR(r.PeakPressure, r.MeanPressure, 1e-9 * r.MeanPressure);
    }
}

TEST_F(AcqResults, PeakTiesAndCornerCentre)
{
    setSensor(acq, 0, 2, 1, 90);
    setSensor(acq, 0, 1, 3, 90);  // same value, earlier row: wins
    TResults r(&acq);
    r.CalcZone(0, 1, 1, 4, 4);
    EXPECT_EQ(r.PeakX, 3);
    EXPECT_EQ(r.PeakY, 1);

    TAcqui single;
    describePlate(single, 4, 4);
    makeFrames(single, mkStatic, 1);
    setSensor(single, 0, 0, 0, 50);
    TResults s(&single);
    s.Calc(0);
    EXPECT_TRUE(s.COPValid);
    EXPECT_EQ(s.COPX, 0);
    EXPECT_EQ(s.COPY, 0);
}

TEST_F(AcqResults, OddColumnBelongsToNeitherHalf)
{
    TAcqui odd;
    describePlate(odd, 5, 2);
    makeFrames(odd, mkStatic, 1);
    setSensor(odd, 0, 0, 4, 200);  // the fifth column only
    TResults r(&odd);
    r.Calc(0);
    EXPECT_TRUE(r.Valid);
    EXPECT_FALSE(r.LeftCOPValid);
    EXPECT_FALSE(r.RightCOPValid);
    r.CalcRight(0);
    EXPECT_FALSE(r.Valid);
}

TEST_F(AcqResults, LargePlateLoadDoesNotOverflow)
{
    TAcqui big;
    describePlate(big, 96, 96);
    makeFrames(big, mkStatic, 1);
    big.Frames.fill(char(255));
    big.Poids = 100;
    TResults r(&big);
    r.Calc(0);
    const double load = 96.0 * 96 * 255;  // x 1000 is beyond 32 bits
    ASSERT_EQ(r.LoadSum, static_cast<int32_t>(load));
    EXPECT_EQ(r.Surface, 9216);
    EXPECT_DOUBLE_EQ(r.MeanPressure, 100 * load * 1000 / 9216);
    EXPECT_GT(r.PeakPressure, 0);
}

TEST_F(AcqResults, TinySensorsAndZeroWeightGiveNoPressure)
{
    TAcqui tiny;
    describePlate(tiny, 4, 4, 0.1f, 0.1f);
    makeFrames(tiny, mkStatic, 1);
    tiny.Poids = 80;
    for (int c = 0; c < 4; ++c) setSensor(tiny, 0, 0, c, 100);
    TResults r(&tiny);
    r.Calc(0);
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.Surface, 0);
    EXPECT_EQ(r.MeanPressure, 0);
    EXPECT_EQ(r.PeakPressure, 0);
    EXPECT_FALSE(std::isnan(r.MeanPressure));

    acq.Poids = 0;
    for (int c = 0; c < 4; ++c) setSensor(acq, 0, 0, c, 100);
    TResults z(&acq);
    z.Calc(0);
    EXPECT_EQ(z.MeanPressure, 0);
    EXPECT_EQ(z.PeakPressure, 0);
}

TEST_F(AcqResults, Repartition)
{
    TRepartitionResults a, b;
    TResults r(&acq);
    // Neither part loaded.
    r.CalcRepartition(0, 0, 80, 4, 4, a, b);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(b[2], 0);
    // Only the right half.
    for (int row = 0; row < 4; ++row) setSensor(acq, 0, row, 3, 100);
    r.CalcRepartition(0, 0, 80, 4, 4, a, b);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(b[1], 100);
    EXPECT_EQ(b[2], 100);
    EXPECT_EQ(b[0], 4);  // 4 sensors of 1 cm²
    // Both halves: the same load on half the surface carries twice the pressure.
    setSensor(acq, 0, 0, 0, 200);
    setSensor(acq, 0, 1, 0, 200);
    r.CalcRepartition(0, 0, 80, 4, 4, a, b);
    EXPECT_DOUBLE_EQ(a[1], 50);
    EXPECT_EQ(a[0], 2);  // two sensors: the count
    // MA = 50 x 80 x 10 / 2, MB = 50 x 80 x 10 / 4
    EXPECT_NEAR(a[2], 100.0 * 2 / 3, 1e-9);
    EXPECT_NEAR(b[2], 100.0 / 3, 1e-9);
}

TEST_F(AcqResults, CalcResultsScalesToTheLargestLoad)
{
    TAcqui dyn;
    describePlate(dyn, 4, 4);
    makeFrames(dyn, mkPosturo, 3);
    dyn.Poids = 50;
    for (int c = 0; c < 4; ++c) {
        setSensor(dyn, 0, 0, c, 100);  // load 400
        setSensor(dyn, 1, 1, c, 200);  // load 800
        setSensor(dyn, 2, 2, c, 200);  // load 800: a tie, the first wins
    }
    dyn.BuildMaxImages();
    dyn.CalcResults();
    ASSERT_EQ(dyn.Results.size(), 4u);
    EXPECT_EQ(dyn.ImgMaxLoad, 2);
    EXPECT_EQ(dyn.MaxLoad, 800);
    // The largest-load frame carries the whole weight: 50 kg on 4 cm².
    EXPECT_DOUBLE_EQ(dyn.Results[1]->MeanPressure, 50.0 * 1000 / 4);
    EXPECT_DOUBLE_EQ(dyn.Results[0]->MeanPressure, 50.0 * 1000 / 4 / 2);
    // Maximum image: not a frame, never the largest load, still scaled.
    EXPECT_EQ(dyn.Results[3]->LoadSum, 400 + 800 + 800);

    // Every frame empty: the largest load is 1 and nothing is valid.
    TAcqui empty;
    describePlate(empty, 4, 4);
    makeFrames(empty, mkStatic, 1);
    empty.CalcResults();
    EXPECT_EQ(empty.MaxLoad, 1);
    EXPECT_EQ(empty.ImgMaxLoad, 0);
    ASSERT_EQ(empty.Results.size(), 1u);
    EXPECT_FALSE(empty.Results[0]->Valid);

    Units.PressureFactor = 0.09807f;
    dyn.CalcResults();
    EXPECT_NEAR(dyn.Results[1]->MeanPressure, 50.0 * 1000 / 4 * 0.09807, 1e-3);
}

TEST_F(AcqResults, OnePassCalcMatchesTheSeparateSteps)
{
    uint32_t seed = 7;
    for (int cols : {1, 4, 5, 7, 16, 48, 300}) {
        TAcqui a;
        describePlate(a, cols, 3, 8.5f, 8.5f);
        makeFrames(a, mkStatic, 1);
        a.Poids = 61;
        for (int i = 0; i < a.DimImage; ++i) {
            seed = seed * 1664525u + 1013904223u;
            a.Image(0)[i] = static_cast<uint8_t>(seed >> 24);
        }
        TResults one(&a), steps(&a);
        one.Calc(0);
        steps.CalcCOP(0, copLeft, 1, 1, 3, cols / 2);
        steps.CalcCOP(0, copRight, 1, cols / 2 + 1, 3, cols / 2);
        steps.CalcZone(0, 1, 1, 3, cols);
        EXPECT_EQ(one.LeftCOPValid, steps.LeftCOPValid) << cols;
        EXPECT_EQ(one.RightCOPValid, steps.RightCOPValid) << cols;
        EXPECT_EQ(one.LeftCOPX, steps.LeftCOPX) << cols;
        EXPECT_EQ(one.LeftCOPY, steps.LeftCOPY) << cols;
        EXPECT_EQ(one.RightCOPX, steps.RightCOPX) << cols;
        EXPECT_EQ(one.RightCOPY, steps.RightCOPY) << cols;
        EXPECT_EQ(one.COPX, steps.COPX) << cols;
        EXPECT_EQ(one.COPY, steps.COPY) << cols;
        EXPECT_EQ(one.LoadSum, steps.LoadSum) << cols;
        EXPECT_EQ(one.Surface, steps.Surface) << cols;
        EXPECT_EQ(one.PeakX, steps.PeakX) << cols;
        EXPECT_EQ(one.PeakY, steps.PeakY) << cols;
        EXPECT_EQ(one.MeanPressure, steps.MeanPressure) << cols;
        EXPECT_EQ(one.PeakPressure, steps.PeakPressure) << cols;
    }
}

TEST_F(AcqResults, CalcResultsFailureLeavesNoPartialList)
{
    orvo::platform::ScriptedDialogService dialogs;
    orvo::platform::ScopedDialogService scope(&dialogs);
    QStringList boxes;
    dialogs.answerDialog(QStringLiteral("TfmMsgBox"), [&](QDialog* d) {
        boxes << static_cast<orvobox::TfmMsgBox*>(d)->Label1->text();
        return 1;
    });
    TAcqui a;
    describePlate(a, 4, 4);
    makeFrames(a, mkPosturo, 3);
    setSensor(a, 0, 0, 0, 100);  // frame 0: one sensor, computed without the plate's pitch
    for (int c = 0; c < 4; ++c) setSensor(a, 1, 1, c, 100);  // frame 1: a surface to convert
    a.Plate().SensorWidth = std::nanf("");  // the conversion to cm² fails on it
    a.CalcResults();
    EXPECT_TRUE(a.Results.empty());
    EXPECT_FALSE(a.Loaded);
    EXPECT_EQ(a.ImgMaxLoad, 0);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("TAcqui.CalcResults : unknow error")});
}

// A long recording is computed in pieces on several threads: every image's values are those
// of the image computed alone, the largest load is the first of equal ones wherever the pieces
// split, and a failure in a late piece still leaves no list.
TEST_F(AcqResults, LongRecordingResultsAreEachImageAlone)
{
    TAcqui a;
    describePlate(a, 8, 6, 8.5f, 8.5f);
    makeFrames(a, mkPosturo, 1500);
    a.Poids = 70;
    uint32_t seed = 11;
    for (int p = 0; p < 1500; ++p)
        for (int i = 0; i < a.DimImage; ++i) {
            seed = seed * 1664525u + 1013904223u;
            a.Image(p)[i] = static_cast<uint8_t>((seed >> 24) & 0x7F);
        }
    for (int p : {1300, 200, 900})   // three equal largest loads: the first frame wins
        for (int i = 0; i < a.DimImage; ++i) a.Image(p)[i] = 250;
    a.BuildMaxImages();
    a.CalcResults();
    ASSERT_EQ(a.Results.size(), 1501u);
    EXPECT_EQ(a.ImgMaxLoad, 201);
    EXPECT_EQ(a.MaxLoad, 250 * 48);
    const double F = Units.PressureFactor;
    for (int p = 0; p < 1501; ++p) {
        TResults alone(&a);
        alone.Calc(p);
        const TResults& got = *a.Results[size_t(p)];
        ASSERT_EQ(got.Acquisition, &a);
        ASSERT_EQ(got.LoadSum, alone.LoadSum) << p;
        ASSERT_EQ(got.Surface, alone.Surface) << p;
        ASSERT_EQ(got.COPX, alone.COPX) << p;
        ASSERT_EQ(got.LeftCOPY, alone.LeftCOPY) << p;
        ASSERT_EQ(got.RightCOPX, alone.RightCOPX) << p;
        ASSERT_EQ(got.PeakX, alone.PeakX) << p;
        ASSERT_EQ(got.MeanPressure, alone.Valid ? alone.MeanPressure / a.MaxLoad * F : alone.MeanPressure) << p;
        ASSERT_EQ(got.PeakPressure, alone.Valid ? alone.PeakPressure / a.MaxLoad * F : alone.PeakPressure) << p;
    }

    orvo::platform::ScriptedDialogService dialogs;
    orvo::platform::ScopedDialogService scope(&dialogs);
    dialogs.answerDialog(QStringLiteral("TfmMsgBox"), [](QDialog*) { return 1; });
    for (int p = 0; p < 1500; ++p)   // only frame 1400 has a surface to convert
        std::fill(a.Image(p), a.Image(p) + a.DimImage, p == 1400 ? 200 : 0);
    a.BuildMaxImages();
    std::fill(a.Image(1500), a.Image(1500) + a.DimImage, 0);
    a.Plate().SensorWidth = std::nanf("");
    a.CalcResults();
    EXPECT_TRUE(a.Results.empty());
    EXPECT_FALSE(a.Loaded);
    EXPECT_EQ(a.ImgMaxLoad, 0);
}
