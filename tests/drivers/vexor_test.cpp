// The simulated driver library, loaded and called the way the measurement library does.
#include "TestEnv.h"

#include <orvo/drivers/Vexor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <numeric>
#include <vector>

using namespace orvo::drivers;

namespace {

// The simulated driver library's entry points, loaded once per test process. Every test therefore
// shares one handle and whatever state the library keeps, which is why the fixture resets the
// frame size and mode before each test. If dlopen fails, handle stays null and all the pointers
// stay null; SetUp then fails and reports dlerror.
struct Vexor {
    void* handle = nullptr;
    VexorInitFn initFenwa = nullptr;
    VexorAcquireFn acquireFenwa = nullptr;
    VexorInitFn initQmr38 = nullptr;
    VexorAcquireFn acquireQmr38 = nullptr;
    VexorSetVPFn setVP = nullptr;
    VexorFrameSizeFn setFrameSize = nullptr;
    VexorSetModeFn setMode = nullptr;

    static Vexor& get() {
        // A function-local static, so load runs only on the first call and later calls return the
        // same table.
        static Vexor v = load();
        return v;
    }
    static Vexor load() {
        Vexor v;
        // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps them out of the global
        // symbol table.
        v.handle = dlopen(DLLVEXOR_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!v.handle) return v;
        v.initFenwa = reinterpret_cast<VexorInitFn>(dlsym(v.handle, kInitFenwa));
        v.acquireFenwa = reinterpret_cast<VexorAcquireFn>(dlsym(v.handle, kAcquireFenwa));
        v.initQmr38 = reinterpret_cast<VexorInitFn>(dlsym(v.handle, kInitQmr38));
        v.acquireQmr38 = reinterpret_cast<VexorAcquireFn>(dlsym(v.handle, kAcquireQmr38));
        v.setVP = reinterpret_cast<VexorSetVPFn>(dlsym(v.handle, kSetVPQmr38));
        v.setFrameSize = reinterpret_cast<VexorFrameSizeFn>(dlsym(v.handle, kSetFrameSize));
        v.setMode = reinterpret_cast<VexorSetModeFn>(dlsym(v.handle, kSetMode));
        return v;
    }
};

// Centre of pressure in column and row units, plus the total of all values.
struct Cop { double x, y, load; };

// Averages the column (i % cols) and row (i / cols) of each cell, weighted by its value. With cols
// = 48 and a single 10 at i = 50, the result is x = 2, y = 1, load 10. An all-zero frame returns
// zeros instead of dividing by 0.
Cop centreOfPressure(const std::vector<uint8_t>& f, int cols) {
    double sx = 0, sy = 0, s = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        sx += double(i % cols) * f[i];
        sy += double(i / cols) * f[i];
        s += f[i];
    }
    return s > 0 ? Cop{sx / s, sy / s, s} : Cop{0, 0, 0};
}

// Strictly above the threshold, so countAbove(f, 0) counts the loaded cells.
int countAbove(const std::vector<uint8_t>& f, int threshold) {
    return int(std::count_if(f.begin(), f.end(), [&](uint8_t v) { return v > threshold; }));
}

double mean(const std::vector<uint8_t>& f) {
    return std::accumulate(f.begin(), f.end(), 0.0) / double(f.size());
}

// Each test gets a 48 x 40 plate from the environment, an unpaced scan and an empty settings
// folder. appDir is a member, so it is built before SetUp runs and ORVO_APPDIR already points at
// it.
class VexorTest : public ::testing::Test {
protected:
    static constexpr int kCols = 48;
    static constexpr int kRows = 40;

    void SetUp() override {
        drivers_test::clearSimEnvironment();
        v = &Vexor::get();
        ASSERT_NE(v->handle, nullptr) << dlerror();
        ASSERT_TRUE(v->initFenwa && v->acquireFenwa && v->initQmr38 && v->acquireQmr38 && v->setVP);
        ASSERT_NE(v->setFrameSize, nullptr);
        // Clears any frame size a previous test set as host, so the size comes from the settings
        // again.
        v->setFrameSize(0, 0);
        ASSERT_NE(v->setMode, nullptr);
        // Likewise drops any mode a previous test forced, so ORVO_SIM_MODE and the file decide
        // again.
        v->setMode(nullptr);
        setenv("ORVO_SIM_COLS", std::to_string(kCols).c_str(), 1);
        setenv("ORVO_SIM_ROWS", std::to_string(kRows).c_str(), 1);
        setenv("ORVO_SIM_RATE", "0", 1);   // unpaced unless a test paces: 1 ms of patient per frame
    }
    void TearDown() override { drivers_test::clearSimEnvironment(); }

    // One frame from device 0 into a buffer of the plate size. A nonzero return is recorded as a
    // failure, but the buffer is still returned.
    std::vector<uint8_t> fenwa() {
        std::vector<uint8_t> f(kCols * kRows);
        EXPECT_EQ(v->acquireFenwa(0, f.data()), 0);
        return f;
    }
    std::vector<uint8_t> qmr38() {
        std::vector<uint8_t> f(kCols * kRows);
        EXPECT_EQ(v->acquireQmr38(0, f.data()), 0);
        return f;
    }

    drivers_test::TempAppDir appDir;
    Vexor* v = nullptr;
};

}  // namespace

TEST_F(VexorTest, FramesHaveThePlateSizeFromSettingsOrHost) {
    ASSERT_EQ(v->initFenwa(0), 0);
    // 64 guard bytes of 0xAB after the frame must survive the read, which shows the library writes
    // no more than cols x rows bytes.
    std::vector<uint8_t> buf(kCols * kRows + 64, 0xAB);
    ASSERT_EQ(v->acquireFenwa(0, buf.data()), 0);
    EXPECT_GT(countAbove(std::vector<uint8_t>(buf.begin(), buf.begin() + kCols * kRows), 30), 50);
    for (size_t i = kCols * kRows; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << i;

    // The host's size wins over the settings, at once and across openings.
    ASSERT_EQ(v->setFrameSize(16, 10), 0);
    std::fill(buf.begin(), buf.end(), 0xAB);
    ASSERT_EQ(v->acquireFenwa(0, buf.data()), 0);
    // A host size of 16 x 10 means 160 bytes written; every byte after them must still be 0xAB.
    for (size_t i = 160; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << i;
    ASSERT_EQ(v->initQmr38(0), 0);
    std::fill(buf.begin(), buf.end(), 0xAB);
    ASSERT_EQ(v->acquireQmr38(0, buf.data()), 0);
    for (size_t i = 160; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << i;
    // A negative or zero side is refused with -1.
    EXPECT_EQ(v->setFrameSize(-1, 4), -1);
    EXPECT_EQ(v->setFrameSize(4, 0), -1);
}

TEST_F(VexorTest, SettingsFileBesideTheProgramAndEnvironmentOverride) {
    unsetenv("ORVO_SIM_COLS");
    unsetenv("ORVO_SIM_ROWS");
    // No size in the environment, so the file's 20 x 10 applies: 200 zero bytes, because
    // Mode=empty, followed by untouched guard bytes.
    appDir.writeIni("[Simulator]\nMode=empty\nCols=20\nRows=10\nRate=0\n");
    ASSERT_EQ(v->initFenwa(0), 0);
    std::vector<uint8_t> buf(20 * 10 + 32, 0xAB);
    ASSERT_EQ(v->acquireFenwa(0, buf.data()), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 200, [](uint8_t x) { return x == 0; }));
    EXPECT_TRUE(std::all_of(buf.begin() + 200, buf.end(), [](uint8_t x) { return x == 0xAB; }));

    setenv("ORVO_SIM_MODE", "stand", 1);
    // The environment's mode takes effect from this new opening, over the file's.
    ASSERT_EQ(v->initFenwa(0), 0);
    ASSERT_EQ(v->acquireFenwa(0, buf.data()), 0);
    EXPECT_GT(countAbove(std::vector<uint8_t>(buf.begin(), buf.begin() + 200), 0), 10);
}

TEST_F(VexorTest, ScanRateIsPaced) {
    setenv("ORVO_SIM_RATE", "200", 1);
    ASSERT_EQ(v->initFenwa(0), 0);
    std::vector<uint8_t> f(kCols * kRows);
    // Half a second of reads, up to five times: the plate never runs faster than its rate, and
    // it reaches it in a half second the machine gave the reads (a busy machine can starve one).
    bool reached = false;
    for (int attempt = 0; attempt < 5 && !reached; ++attempt) {
        const auto t0 = std::chrono::steady_clock::now();
        int frames = 0;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500)) {
            ASSERT_EQ(v->acquireFenwa(0, f.data()), 0);
            ++frames;
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // the first half second starts on an empty buffer; later ones may find it holding 0.1 s
        const double buffered = attempt == 0 ? 0.0 : 20.0;
        EXPECT_LE(frames / secs, (200.0 + buffered / secs) * 1.04) << frames << " frames in " << secs << " s";
        // Reached when the rate is within 4 % of 200. On a later attempt, a rate above 200 that
        // the buffered frames explain also counts.
        reached = std::abs(frames / secs - 200.0) <= 200.0 * 0.04 ||
                  (attempt > 0 && frames / secs > 200.0 && frames / secs <= (200.0 + buffered / secs) * 1.04);
    }
    EXPECT_TRUE(reached) << "the plate never delivered 200 frames a second within 4 %";
}

TEST_F(VexorTest, StandingFootprintLoadsBothHalvesHeelAndForefoot) {
    setenv("ORVO_SIM_MODE", "stand", 1);
    ASSERT_EQ(v->initFenwa(0), 0);
    const auto f = fenwa();
    double left = 0, right = 0;
    // Splits the load at column 24, the plate's middle; each half must carry more than 40 % of it.
    for (size_t i = 0; i < f.size(); ++i) (int(i % kCols) < kCols / 2 ? left : right) += f[i];
    ASSERT_GT(left + right, 0);
    EXPECT_GT(left / (left + right), 0.4);
    EXPECT_GT(right / (left + right), 0.4);

    // Along the left foot: a heel peak at the back, a forefoot peak in front, the arch between.
    std::vector<int> rowMax(kRows, 0);
    // Peak value of each row in the left half, used to find where the foot begins and ends.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols / 2; ++c) rowMax[r] = std::max<int>(rowMax[r], f[r * kCols + c]);
    const auto first = std::find_if(rowMax.begin(), rowMax.end(), [](int m) { return m > 0; }) - rowMax.begin();
    const auto last = kRows - 1 - (std::find_if(rowMax.rbegin(), rowMax.rend(), [](int m) { return m > 0; }) - rowMax.rbegin());
    ASSERT_GT(last - first, 10);
    // The rows from first to mid-1 are the forefoot and the rows from mid to last are the heel.
    // The arch minimum is taken over the middle third of the loaded rows.
    const long mid = (first + last) / 2;
    const int front = *std::max_element(rowMax.begin() + first, rowMax.begin() + mid);
    const int back = *std::max_element(rowMax.begin() + mid, rowMax.begin() + last + 1);
    EXPECT_GT(back, 150);    // heel (toes point to row 0)
    EXPECT_GT(front, 100);   // forefoot
    const int arch = *std::min_element(rowMax.begin() + first + (last - first) / 3,
                                       rowMax.begin() + first + 2 * (last - first) / 3);
    EXPECT_LT(arch, front);
    EXPECT_LT(arch, back);
}

TEST_F(VexorTest, WalkingFiresAStartTriggerThenRollsHeelToToe) {
    setenv("ORVO_SIM_MODE", "walk", 1);
    ASSERT_EQ(v->initFenwa(0), 0);
    // Unpaced: 1 ms of walking per frame. Wait for the trigger as a dynamic read does:
    // at least 5 values above 0.
    int frame = 0;
    std::vector<uint8_t> f;
    int emptyBefore = 0;
    // The frame counter is never reset, so all three loops together must finish within 3000
    // frames, which is 3 s of unpaced walking.
    for (;; ++frame) {
        ASSERT_LT(frame, 3000) << "no foot came";
        f = fenwa();
        if (countAbove(f, 0) >= 5) break;
        if (countAbove(f, 0) == 0) ++emptyBefore;
    }
    // More than 100 empty frames, which is over 0.1 s of empty plate before the foot lands.
    EXPECT_GT(emptyBefore, 100);   // the plate was empty first
    Cop c = centreOfPressure(f, kCols);
    EXPECT_LT(c.x, kCols / 2.0);   // the left foot comes first
    const double landingY = c.y;
    // The stance: centre of pressure moves towards the toes (row 0), then the foot lifts.
    double minY = landingY;
    int loaded = 0;
    for (;; ++frame) {
        ASSERT_LT(frame, 3000) << "the foot never left";
        f = fenwa();
        if (countAbove(f, 0) == 0) break;
        c = centreOfPressure(f, kCols);
        EXPECT_LT(c.x, kCols / 2.0);
        minY = std::min(minY, c.y);
        ++loaded;
    }
    EXPECT_GT(loaded, 500);   // about three quarters of a second of stance
    // On the 40-row plate, the centre of pressure must travel more than 10 rows towards row 0
    // during the stance.
    EXPECT_LT(minY, landingY - kRows * 0.25);
    // Then the right foot.
    for (;; ++frame) {
        ASSERT_LT(frame, 3000) << "no right foot";
        f = fenwa();
        if (countAbove(f, 0) >= 5) break;
    }
    EXPECT_GT(centreOfPressure(f, kCols).x, kCols / 2.0);
}

TEST_F(VexorTest, HostChangesThePatientAtOnceAndForLaterOpenings) {
    setenv("ORVO_SIM_MODE", "stand", 1);
    ASSERT_EQ(v->initQmr38(0), 0);
    // A standing patient first, from the environment.
    EXPECT_GT(countAbove(qmr38(), 30), 50);
    // Empty at once, without a new opening.
    ASSERT_EQ(v->setMode("empty"), 0);
    EXPECT_EQ(countAbove(qmr38(), 0), 0);
    // Walking: an empty plate first, then a single (left) foot, also after opening again.
    ASSERT_EQ(v->setMode("walk"), 0);
    ASSERT_EQ(v->initQmr38(0), 0);
    // After a new opening the forced walk starts again from an empty plate.
    EXPECT_EQ(countAbove(qmr38(), 0), 0);
    std::vector<uint8_t> f;
    for (int frame = 0;; ++frame) {
        ASSERT_LT(frame, 3000) << "no foot came";
        f = qmr38();
        if (countAbove(f, 0) >= 5) break;
    }
    EXPECT_LT(centreOfPressure(f, kCols).x, kCols / 2.0);
    // Swaying: both feet loaded.
    ASSERT_EQ(v->setMode("sway"), 0);
    f = qmr38();
    double left = 0, right = 0;
    for (size_t k = 0; k < f.size(); ++k) (int(k % kCols) < kCols / 2 ? left : right) += f[k];
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    // An unknown mode changes nothing; none returns to the settings at the next opening.
    EXPECT_EQ(v->setMode("run"), -1);
    // The refused "run" left the sway in place, and sway loads more than 50 cells above 30.
    EXPECT_GT(countAbove(qmr38(), 30), 50);
    ASSERT_EQ(v->setMode(""), 0);
    setenv("ORVO_SIM_MODE", "empty", 1);
    ASSERT_EQ(v->initQmr38(0), 0);
    EXPECT_EQ(countAbove(qmr38(), 0), 0);
    // Clears the host's mode for the tests that follow, as SetUp also does.
    ASSERT_EQ(v->setMode(nullptr), 0);
}

TEST_F(VexorTest, SwayMovesTheCentreOfPressure) {
    setenv("ORVO_SIM_MODE", "sway", 1);
    ASSERT_EQ(v->initFenwa(0), 0);
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    // 20000 unpaced frames make 20 s of sway. Only every 50th frame is checked, which gives 400
    // samples.
    for (int i = 0; i < 20000; ++i) {   // 20 s of sway
        const auto f = fenwa();
        if (i % 50) continue;
        double left = 0, right = 0;
        for (size_t k = 0; k < f.size(); ++k) (int(k % kCols) < kCols / 2 ? left : right) += f[k];
        ASSERT_GT(left, 0);
        ASSERT_GT(right, 0);
        const Cop c = centreOfPressure(f, kCols);
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    EXPECT_GT(maxX - minX, 2.0);
    EXPECT_GT(maxY - minY, 1.5);
    // The sway moves the centre of pressure by more than 2 columns but less than half the plate's
    // width.
    EXPECT_LT(maxX - minX, kCols / 2.0);
}

TEST_F(VexorTest, GainFollowsOutputLevelAndSaturates) {
    setenv("ORVO_SIM_MODE", "stand", 1);
    ASSERT_EQ(v->initQmr38(0), 0);
    std::vector<double> means;
    for (uint8_t vp : {30, 60, 120}) {
        EXPECT_EQ(v->setVP(0, vp), 0);
        means.push_back(mean(qmr38()));
    }
    EXPECT_LT(means[0], means[1]);
    EXPECT_LT(means[1], means[2]);
    // Doubling the level from 60 to 120 must double the mean frame value, within 0.15.
    EXPECT_NEAR(means[2] / means[1], 2.0, 0.15);
    v->setVP(0, 255);
    const auto high = qmr38();
    EXPECT_GT(std::count(high.begin(), high.end(), 255), 10);
    EXPECT_EQ(*std::max_element(high.begin(), high.end()), 255);

    // The output-level search of the measurement library converges: the level found is the
    // lowest that brings the peak to 250, within the frame-to-frame noise.
    int low = 0, highVP = 255, midVP = 0;
    // A binary search between 0 and 255 that starts at 127. A peak of 250 or more lowers the upper
    // end to the level tried, anything less raises the lower end. It stops once the two ends are
    // less than 2 apart; midVP is the last level tried.
    do {
        midVP = low + (highVP - low) / 2;
        v->setVP(0, uint8_t(midVP));
        const auto f = qmr38();
        if (*std::max_element(f.begin(), f.end()) >= 250) highVP = midVP;
        else low = midVP;
    } while (highVP - low >= 2);
    EXPECT_GT(midVP, 120);
    EXPECT_LT(midVP, 170);
    // Nine tenths of the level found must leave the peak below 250.
    v->setVP(0, uint8_t(midVP * 0.9));
    const auto below = qmr38();
    EXPECT_LT(*std::max_element(below.begin(), below.end()), 250);
}

TEST_F(VexorTest, FenwaFramesIgnoreTheOutputLevel) {
    setenv("ORVO_SIM_MODE", "stand", 1);
    ASSERT_EQ(v->initFenwa(0), 0);
    // Both devices are opened, so the level set through setVP reaches the library while Fenwa
    // frames are read.
    ASSERT_EQ(v->initQmr38(0), 0);
    v->setVP(0, 10);
    const double a = mean(fenwa());
    v->setVP(0, 200);
    const double b = mean(fenwa());
    EXPECT_NEAR(a, b, a * 0.05);
}

TEST_F(VexorTest, NoInterface) {
    setenv("ORVO_SIM_FAIL", "init", 1);
    EXPECT_LT(v->initFenwa(0), 0);
    EXPECT_LT(v->initQmr38(0), 0);
    std::vector<uint8_t> buf(kCols * kRows, 0xAB);
    EXPECT_NE(v->acquireFenwa(0, buf.data()), 0);
    EXPECT_NE(v->acquireQmr38(0, buf.data()), 0);
    // A failed read leaves the caller's buffer untouched.
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t x) { return x == 0xAB; }));
    unsetenv("ORVO_SIM_FAIL");
    // The failure setting is read again at each opening, so once it is unset the device opens.
    EXPECT_EQ(v->initFenwa(0), 0);
}

TEST_F(VexorTest, InterfaceLostAfterFramesIsRecoveredByReopening) {
    setenv("ORVO_SIM_FAIL", "lost:3", 1);
    ASSERT_EQ(v->initFenwa(0), 0);
    std::vector<uint8_t> buf(kCols * kRows);
    // With lost:3, exactly three frames come before the interface is lost.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(v->acquireFenwa(0, buf.data()), 0) << i;
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_EQ(v->acquireFenwa(0, buf.data()), kVexorInterfaceLost);
    // The lost read also leaves the buffer untouched.
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t x) { return x == 0xAB; }));
    EXPECT_EQ(v->acquireFenwa(0, buf.data()), -1);   // closed until opened again
    // What the measurement library does on -2: open again, read once more.
    ASSERT_EQ(v->initFenwa(0), 0);
    EXPECT_EQ(v->acquireFenwa(0, buf.data()), 0);
    EXPECT_GT(countAbove(buf, 30), 20);
}

TEST_F(VexorTest, InterfaceGoneForGood) {
    setenv("ORVO_SIM_FAIL", "gone:2", 1);
    ASSERT_EQ(v->initQmr38(0), 0);
    std::vector<uint8_t> buf(kCols * kRows);
    EXPECT_EQ(v->acquireQmr38(0, buf.data()), 0);
    EXPECT_EQ(v->acquireQmr38(0, buf.data()), 0);
    // With gone:2, after two frames the interface is lost and opening it again fails too.
    EXPECT_EQ(v->acquireQmr38(0, buf.data()), kVexorInterfaceLost);
    EXPECT_LT(v->initQmr38(0), 0);
    EXPECT_NE(v->acquireQmr38(0, buf.data()), 0);
}
