// The synthetic patient and the simulator settings.
#include "TestEnv.h"

#include <orvo/drivers/sim/FeetModel.h>
#include <orvo/drivers/sim/ScanClock.h>
#include <orvo/drivers/sim/SimSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using namespace orvo::drivers::sim;

namespace {

std::vector<uint8_t> frameOf(const FeetModel& m, double t, double scale = 200.0) {
    std::vector<uint8_t> f(size_t(m.cols()) * m.rows());
    m.frame(t, scale, f.data());
    return f;
}

}  // namespace

TEST(SimFeet, SameSeedSameFramesOtherSeedOtherPatient) {
    for (Mode mode : {Mode::Stand, Mode::Walk, Mode::Sway}) {
        FeetModel a(48, 40, mode, 7), b(48, 40, mode, 7), c(48, 40, mode, 8);
        for (double t : {0.0, 0.8, 1.1, 1.9, 12.34}) {
            EXPECT_EQ(frameOf(a, t), frameOf(b, t)) << modeName(mode) << " t=" << t;
        }
        EXPECT_NE(frameOf(a, 1.0), frameOf(c, 1.0)) << modeName(mode);
    }
}

TEST(SimFeet, EmptyPlateIsAllZero) {
    FeetModel m(32, 32, Mode::Empty, 1);
    const auto f = frameOf(m, 1.0, 255.0);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t v) { return v == 0; }));
}

TEST(SimFeet, StandingPeakFollowsScaleAndClips) {
    FeetModel m(64, 64, Mode::Stand, 3);
    const auto low = frameOf(m, 0.5, 100.0);
    const auto high = frameOf(m, 0.5, 600.0);
    const int peakLow = *std::max_element(low.begin(), low.end());
    EXPECT_GE(peakLow, 95);   // peak of a standing frame is 1.0 (noise +-2 %)
    EXPECT_LE(peakLow, 103);
    EXPECT_GT(std::count(high.begin(), high.end(), 255), 20);
}

TEST(SimFeet, SmallAndOddPlatesStayInside) {
    // Frames of odd sizes are filled without touching memory outside the frame.
    for (auto [c, r] : {std::pair{1, 1}, {3, 2}, {7, 31}, {32, 32}, {100, 20}}) {
        for (Mode mode : {Mode::Stand, Mode::Walk, Mode::Sway}) {
            FeetModel m(c, r, mode, 1);
            std::vector<uint8_t> buf(size_t(c) * r + 16, 0xAB);
            m.frame(0.9, 255.0, buf.data());
            for (size_t i = size_t(c) * r; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << c << "x" << r;
        }
    }
}

TEST(SimFeet, FrameIsFast) {
    FeetModel m(64, 64, Mode::Sway, 1);
    std::vector<uint8_t> f(64 * 64);
    // Best of a few batches, so that a busy machine does not count. The bound is what the
    // simulator must keep: a frame well within the 5 ms of the fastest scan rate, with room for a
    // sanitizer build on a loaded machine (0.1 ms was missed there by a few per cent).
    const int n = 200;
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) m.frame((batch * n + i) * 0.01, 200.0, f.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n);
    }
    EXPECT_LT(best, 1e-3);
}

TEST(SimSettings, FailureTexts) {
    struct Case { const char* text; bool ok; Failure f; int after; };
    const Case cases[] = {
        {"", true, Failure::None, 0},        {"none", true, Failure::None, 0},
        {"INIT", true, Failure::Init, 0},    {"lost:25", true, Failure::Lost, 25},
        {" gone:0 ", true, Failure::Gone, 0}, {"lost", false, Failure::None, 0},
        {"lost:-1", false, Failure::None, 0}, {"lost:x", false, Failure::None, 0},
        {"broken:3", false, Failure::None, 0},
    };
    for (const Case& c : cases) {
        Failure f = Failure::None;
        int after = -7;
        EXPECT_EQ(parseFailure(c.text, f, after), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(f, c.f) << c.text;
            EXPECT_EQ(after, c.after) << c.text;
        }
    }
}

TEST(SimSettings, FileThenEnvironment) {
    drivers_test::clearSimEnvironment();
    drivers_test::TempAppDir dir;
    dir.writeIni("[Other]\nMode=walk\n\n[simulator]\r\nmode = sway\r\nRate=250\nCols=20\nRows=abc\n"
                 "Fail=lost:9\nSeed=42\nVPFull=0\n");
    SimSettings s = loadSimSettings();
    EXPECT_EQ(s.mode, Mode::Sway);
    EXPECT_DOUBLE_EQ(s.rateHz, 250.0);
    EXPECT_EQ(s.cols, 20);
    EXPECT_EQ(s.rows, 0);          // not a number: ignored
    EXPECT_EQ(s.failure, Failure::Lost);
    EXPECT_EQ(s.failAfter, 9);
    EXPECT_EQ(s.seed, 42u);
    EXPECT_EQ(s.vpFull, 150);      // out of range: ignored
    EXPECT_EQ(s.iniFile, dir.path() + "/DLLVexor.ini");

    setenv("ORVO_SIM_MODE", "walk", 1);
    setenv("ORVO_SIM_RATE", "0", 1);
    setenv("ORVO_SIM_FAIL", "none", 1);
    setenv("ORVO_SIM_ROWS", "12", 1);
    s = loadSimSettings();
    EXPECT_EQ(s.mode, Mode::Walk);
    EXPECT_DOUBLE_EQ(s.rateHz, 0.0);
    EXPECT_EQ(s.failure, Failure::None);
    EXPECT_EQ(s.cols, 20);
    EXPECT_EQ(s.rows, 12);
    drivers_test::clearSimEnvironment();
}

TEST(ScanClock, UnpacedFramesAreOneMillisecondApart) {
    ScanClock c(0.0);
    c.restart();
    EXPECT_DOUBLE_EQ(c.waitNextFrame(), 0.0);
    EXPECT_DOUBLE_EQ(c.waitNextFrame(), 0.001);
    EXPECT_EQ(c.framesDelivered(), 2);
}

TEST(ScanClock, BufferedFramesThenLostFrames) {
    ScanClock c(1000.0, 0.1);
    c.restart();
    c.waitNextFrame();
    // A short absence: the buffered frames come at once, in order. Twenty-five of them span
    // 25 ms of scanning; paced at the rate they would take at least that long to come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= 25; ++i) EXPECT_DOUBLE_EQ(c.waitNextFrame(), i * 0.001) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
    // A long one: frames older than the buffer are lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double t = c.waitNextFrame();
    EXPECT_GE(t, 0.15);
}
