// Acquisitions read from the plate simulator (DLLVexor.so in the program folder), through TPlate.
#include "AcqFixture.h"
#include "acq/AcqEnv.h"
#include "acq/ResultPosturo.h"
#include "hw/Driver.h"

#include <orvo/platform/DialogService.h>

#include <gtest/gtest.h>

using namespace acqtest;
using namespace orvo::platform;

namespace {

struct AcqSimulator : ::testing::Test {
    GlobalsGuard guard;
    ScriptedDialogService dialogs;
    ScopedDialogService scope{&dialogs};
    TPlate plate;

    void open(const char* mode)
    {
        qputenv("ORVO_SIM_MODE", mode);
        qputenv("ORVO_SIM_RATE", "0");  // unpaced: one millisecond of patient time per frame
        qputenv("ORVO_SIM_FAIL", "none");
        if (!driver::Loaded()) GTEST_SKIP() << "no simulator: " << driver::LoadError().toStdString();
        plate.PlateType = ptQmr38a;
        plate.Columns = plate.Rows = 48;
        plate.SensorCount = 48 * 48;
        plate.SensorWidth = plate.SensorHeight = 8.5f;
        driver::SetFrameSize(48, 48);
        ASSERT_GE(driver::InitInterfaceQmr38(), 0);
        plate.InterfaceOpened = true;
        env::setFrameReader(nullptr);
        dialogs.answerDialog(QStringLiteral("TfmMsgBox"), [](QDialog*) { return 1; });
    }
    void TearDown() override
    {
        qunsetenv("ORVO_SIM_MODE");
        qunsetenv("ORVO_SIM_RATE");
        qunsetenv("ORVO_SIM_FAIL");
    }
};

} // namespace

TEST_F(AcqSimulator, StandingPatientStatic)
{
    open("stand");
    TAcqui acq;
    acq.Poids = 70;
    acq.ReadPlatForm(plate, mkStatic, 0, 0, 1);
    ASSERT_TRUE(acq.Loaded);
    acq.CalcResults();
    ASSERT_EQ(acq.Results.size(), 1u);
    const TResults& r = *acq.Results[0];
    EXPECT_TRUE(r.Valid);
    EXPECT_TRUE(r.LeftCOPValid);
    EXPECT_TRUE(r.RightCOPValid);
    EXPECT_LT(r.LeftCOPX, 24);
    EXPECT_GE(r.RightCOPX, 24);
    EXPECT_GT(r.Surface, 3);
    // The only frame carries the whole weight, over the area of its loaded sensors.
    int loaded = 0;
    for (int i = 0; i < acq.DimImage; ++i)
        loaded += acq.Image(0)[i] > ActiveThreshold ? 1 : 0;
    const double area = loaded * acq.SensorWidth() * acq.SensorHeight() * 0.01;
    EXPECT_NEAR(r.Surface, area, 0.5);
    EXPECT_NEAR(r.MeanPressure, 70.0 * 1000 / area, 1e-6);
}

TEST_F(AcqSimulator, WalkingPatientDynamic)
{
    open("walk");
    ScanSpeed = 1000;
    dialogs.expect(mrYes);
    dialogs.expect(mrYes);
    TAcqui acq;
    acq.ReadPlatForm(plate, mkDynamic, 40, 100, 40);
    ASSERT_TRUE(acq.Loaded);
    EXPECT_TRUE(IdleFlag);
    EXPECT_GE(acq.NbImages, 2);
    EXPECT_LE(acq.NbImages, 40);
    EXPECT_EQ(acq.Frames.size(), (acq.NbImages + 2) * 2304);
    // The first frame of each half is its trigger frame: a foot is there.
    EXPECT_TRUE(EnoughAbove(acq.Image(0), 2304, ActiveThreshold, Ini.NbStart));
    EXPECT_TRUE(EnoughAbove(acq.Image(acq.NbImages / 2), 2304, ActiveThreshold, Ini.NbStart));

    // No image of the walk, the first steps of each foot included, has a mean pressure above its
    // peak pressure (one sensor's load on one sensor's area, as OVResult gives it; the sensor
    // pressure is a 4-byte float).
    acq.Poids = 70;
    acq.CalcResults();
    int withPressures = 0;
    for (size_t i = 0; i < acq.Results.size(); ++i) {
        const TResults& r = *acq.Results[i];
        if (!r.Valid || r.MeanPressure == 0)
            continue;
        ++withPressures;
        const double peak = r.PeakValue * double(r.SensorPressure) / acq.MaxLoad * Units.PressureFactor;
        EXPECT_LE(r.MeanPressure, peak * (1 + 1e-6)) << "image " << i + 1 << ", " << r.Surface << " cm²";
        EXPECT_NEAR(r.PeakPressure, peak, peak * 1e-6) << "image " << i + 1;
    }
    EXPECT_GT(withPressures, 2);
}

TEST_F(AcqSimulator, SwayingPatientPosture)
{
    open("sway");
    TAcqui acq;
    acq.Poids = 70;
    acq.ReadPlatForm(plate, mkPosturo, 300, 20, 6);
    ASSERT_TRUE(acq.Loaded);
    EXPECT_EQ(acq.NbImages, 6);
    acq.ID_Acq = 1;
    TResultPosturo p(&acq);
    p.Calc();
    EXPECT_TRUE(p.Valid);
    for (double v : p.Values()) EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(p.Instability.Count(), 6);
}
