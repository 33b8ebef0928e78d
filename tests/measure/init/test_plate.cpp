// TPlate over a scripted port card, the simulated quadrant card and the simulated driver.
#include "InitTestEnv.h"

#include "core/Globals.h"
#include "hw/Plate.h"
#include "hw/Ports.h"

#include <orvo/drivers/PortIO.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

using namespace orvobox;
using namespace orvobox::test;
namespace drv = orvo::drivers;

namespace {

// A serial card at 0x300: every sensor of frame n reads values[n] (the last value repeats),
// or byLevel(output level) when set. Counts scans (writes to P2) and records levels (P3).
class ScriptedSerialCard : public drv::PortIO {
public:
    std::vector<uint8_t> values{0};
    std::function<uint8_t(int level)> byLevel;
    int scans = 0;
    int level = 0;
    std::vector<int> levels;
    std::vector<uint16_t> touched;

    uint8_t inb(uint16_t port) override
    {
        touched.push_back(port);
        if (port != 0x301)
            return 0xFF;
        if (byLevel)
            return byLevel(level);
        return values[std::min<size_t>(size_t(std::max(scans - 1, 0)), values.size() - 1)];
    }
    void outb(uint16_t port, uint8_t v) override
    {
        touched.push_back(port);
        if (port == 0x302)
            ++scans;
        else if (port == 0x303) {
            level = v;
            levels.push_back(v);
        }
    }
};

struct InitPortPlate : ::testing::Test {
    ScriptedSerialCard* card = nullptr;
    TPlate plate;

    void SetUp() override
    {
        auto c = std::make_unique<ScriptedSerialCard>();
        card = c.get();
        SetPortInterface(std::move(c));
        Ini = TIniSettings{};
        PauseFlag = false;
        plate.PlateType = ptPort1;
        plate.Columns = 4;
        plate.Rows = 4;
        plate.SensorCount = 16;
        plate.MaxVP = 255;
        plate.SetPortBase(0x300);
    }
    void TearDown() override
    {
        SetPortInterface(nullptr);
        Ini = TIniSettings{};
        PauseFlag = false;
    }
};

std::vector<uint8_t> scanned(TPlate& plate, uint8_t scans, uint8_t fill = 0xAB)
{
    std::vector<uint8_t> buf(plate.SensorCount, fill);
    plate.Scan(buf.data(), scans);
    return buf;
}

bool all(const std::vector<uint8_t>& v, uint8_t value)
{
    return std::all_of(v.begin(), v.end(), [&](uint8_t x) { return x == value; });
}

} // namespace

// The card returns the same value on every scan, so the result must equal it. The test also shows
// that a request of 0 scans still reads one frame, and that a request of 201 reads nothing and
// leaves the scan count unchanged.
TEST_F(InitPortPlate, ScanCountsAndAveraging)
{
    // The card reads 40 on every sensor, and each call adds one write to port 0x302, which counts
    // one scan.
    card->values = {40};
    EXPECT_TRUE(all(scanned(plate, 0), 40));
    EXPECT_EQ(card->scans, 1);
    EXPECT_TRUE(all(scanned(plate, 1), 40));
    EXPECT_EQ(card->scans, 2);
    EXPECT_TRUE(all(scanned(plate, 201), 0xAB));   // too many scans: nothing read
    EXPECT_EQ(card->scans, 2);

    // With the filter at 0, no small value is zeroed, so the mean alone decides the result. The
    // mean is truncated: 10+11+12 = 33 gives 11, 1+1+2 = 4 gives 1, and 255+255+254 = 764 gives
    // 254.
    Ini.AcquiFilter = 0;
    struct Case { std::vector<uint8_t> frames; uint8_t mean; };
    for (const Case& c : {Case{{10, 11, 12}, 11}, Case{{1, 1, 2}, 1}, Case{{255, 255, 254}, 254}}) {
        // Resetting the count makes the first frame of the next case read values[0] again.
        card->scans = 0;
        card->values = c.frames;
        EXPECT_TRUE(all(scanned(plate, uint8_t(c.frames.size())), c.mean)) << int(c.mean);
        EXPECT_EQ(card->scans, int(c.frames.size()));
    }
}

TEST_F(InitPortPlate, ValuesBelowTheReadThresholdBecomeZero)
{
    // The threshold is inclusive: with the filter at 5, a raw 4 reads 0 and a raw 5 is kept.
    Ini.AcquiFilter = 5;
    card->values = {4};
    EXPECT_TRUE(all(scanned(plate, 1), 0));
    card->scans = 0;
    card->values = {5};
    EXPECT_TRUE(all(scanned(plate, 1), 5));
    // Only the card's four ports are touched.
    for (uint16_t p : card->touched)
        EXPECT_TRUE(p >= 0x300 && p <= 0x303) << std::hex << p;
}

TEST_F(InitPortPlate, SetVPClampsAndOnlyPortAndQmr38PlatesHaveALevel)
{
    // The requested 300 is clamped to MaxVP 255, and only the clamped level reaches port 0x303.
    EXPECT_EQ(plate.SetVP(300), 255);
    EXPECT_EQ(card->levels, std::vector<int>{255});
    EXPECT_EQ(plate.SetVP(120), 120);

    // For each of these plate types, SetVP and Calibrate both return 0 and write no level to the
    // card.
    for (int type : {3, 4, 7, 8}) {
        TPlate other;
        other.PlateType = type;
        card->levels.clear();
        EXPECT_EQ(other.SetVP(100), 0) << type;
        EXPECT_TRUE(card->levels.empty()) << type;
        EXPECT_EQ(other.Calibrate(), 0) << type;
        EXPECT_TRUE(card->levels.empty()) << type;
    }
}

TEST_F(InitPortPlate, AutoGainTriesMidpointsAndReturnsTheLastOne)
{
    // The card reads 250 from level 128 up and 100 below, so the search must settle on 128. The
    // last level in the list repeats the result, because the found level is written once more.
    card->byLevel = [](int level) { return uint8_t(level >= 128 ? 250 : 100); };
    PauseFlag = true;   // a pause that was on is off after the search
    EXPECT_EQ(plate.Calibrate(), 128);
    EXPECT_EQ(card->levels, (std::vector<int>{127, 191, 159, 143, 135, 131, 129, 128, 128}));
    EXPECT_FALSE(PauseFlag);

    // Saturating everywhere: the search goes down to the last midpoint above 0.
    card->levels.clear();
    // Every level saturates, so each step halves downwards: 127, 63 and on to 1. The search then
    // writes 1 again and returns it.
    card->byLevel = [](int) { return uint8_t(255); };
    EXPECT_EQ(plate.AutoGain(), 1);
    EXPECT_EQ(card->levels, (std::vector<int>{127, 63, 31, 15, 7, 3, 1, 1}));

    // With MaxVP at 0 or 1 there is no midpoint to try. Level 0 is written twice and 0 is
    // returned.
    for (uint8_t maxVp : {uint8_t(0), uint8_t(1)}) {
        card->levels.clear();
        plate.MaxVP = maxVp;
        EXPECT_EQ(plate.AutoGain(), 0);
        EXPECT_EQ(card->levels, (std::vector<int>{0, 0})) << int(maxVp);
    }
}

TEST_F(InitPortPlate, PortBaseMovesTheSharedPortsExceptForOtherTypes)
{
    // Ports.P[0..3] follow the base, so 0x280 gives 0x280 to 0x283.
    plate.SetPortBase(0x280);
    EXPECT_EQ(Ports.P[0], 0x280);
    EXPECT_EQ(Ports.P[3], 0x283);
    for (int type : {3, 4, 7, 8}) {
        TPlate other;
        other.PlateType = type;
        // The other types store the base but leave the shared Ports where the port plate put them.
        other.SetPortBase(0x390);
        EXPECT_EQ(other.PortBase, 0x390);
        EXPECT_EQ(Ports.P[0], 0x280) << type;
    }
    TPlate copy;
    plate.InterfaceOpened = true;
    // Assign copies the base, the sensor count and the opened flag.
    copy.Assign(plate);
    EXPECT_EQ(copy.PortBase, 0x280);
    EXPECT_EQ(copy.SensorCount, 16);
    EXPECT_TRUE(copy.InterfaceOpened);
    // Puts the shared ports back at the card's base.
    plate.SetPortBase(0x300);
}

// ---------------------------------------------------------------------------------------------
// Type 3 over the simulated quadrant card

namespace {

struct InitQuadrantPlate : ::testing::Test {
    drv::SimulatedPortCard* card = nullptr;
    TPlate plate;

    void SetUp() override
    {
        drv::SimulatedCardOptions o;
        o.protocol = drv::CardProtocol::Quadrants;
        o.quadrantSet = 2;   // the third set of the probe table
        o.rateHz = 0;
        // The card answers at base 0x300, and ProbeInterface has to find the quadrant set that was
        // chosen here.
        auto c = std::make_unique<drv::SimulatedPortCard>(0x300, o);
        card = c.get();
        SetPortInterface(std::move(c));
        Ini = TIniSettings{};
        plate.PlateType = ptQuadrants;
        plate.Columns = 32;
        plate.Rows = 32;
        plate.SensorCount = 1024;
    }
    void TearDown() override
    {
        SetPortInterface(nullptr);
        Ini = TIniSettings{};
        // Restores the global status time-out to 50 ms.
        QuadrantStatusTimeoutMs = 50;
    }
};

} // namespace

TEST_F(InitQuadrantPlate, ProbeFindsTheSetAndTheScanPlacesEveryQuadrant)
{
    // Probing set 2 leaves that set's ports in the shared Ports: control and status at 0x316,
    // first data port at 0x311.
    ASSERT_TRUE(plate.ProbeInterface());
    EXPECT_EQ(Ports.Control, 0x316);
    EXPECT_EQ(Ports.Status, 0x316);
    EXPECT_EQ(Ports.D[0], 0x311);

    // Raw values that differ by row and column; the reader multiplies by Sensitivity (4).
    std::vector<uint8_t> raw(1024);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            raw[size_t(r * 32 + c)] = uint8_t(5 + (r * 7 + c * 3) % 58);
    // Values of the edge cases at known places.
    raw[0] = 100;     // -> 255 (clamped)
    raw[31] = 60;     // -> 240
    raw[992] = 4;     // below AcquiFilter 5 -> 0
    card->setFixedFrame(raw);

    std::vector<uint8_t> buf(1024, 0xEE);
    plate.Scan(buf.data(), 1);
    for (int i = 0; i < 1024; ++i) {
        // The expected value is 0 below the filter, otherwise raw times 4 clamped to 255. For
        // example raw 100 gives 400, clamped to 255.
        const int expected = raw[size_t(i)] < 5 ? 0 : std::min(raw[size_t(i)] * 4, 255);
        ASSERT_EQ(int(buf[size_t(i)]), expected) << "row " << i / 32 << " column " << i % 32;
    }
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[31], 240);
    EXPECT_EQ(buf[992], 0);

    // With the factor at 2, raw 100 now gives 200, which is below the clamp.
    Ini.Sensitivity = 2;
    plate.Scan(buf.data(), 1);
    EXPECT_EQ(buf[0], 200);
}

TEST_F(InitQuadrantPlate, ProbeWithoutCardLeavesTheFourthSetCurrent)
{
    // With no card answering, probing fails, and the shared Ports keep the last set that was
    // tried.
    card->setFailure(drv::CardFailure::Absent);
    EXPECT_FALSE(plate.ProbeInterface());
    EXPECT_EQ(Ports.Control, 0x310);
    EXPECT_EQ(Ports.Status, 0x315);
}

TEST_F(InitQuadrantPlate, CardThatStopsAnsweringGivesAnEmptyFrameInTime)
{
    // The environment is created first so that the time-out message has a log folder to go to.
    TestEnv env;   // a log folder
    // The fixture's card is dropped before a new card is built with the default quadrant set.
    SetPortInterface(nullptr);
    drv::SimulatedCardOptions o;
    o.protocol = drv::CardProtocol::Quadrants;
    o.rateHz = 0;
    auto c = std::make_unique<drv::SimulatedPortCard>(0x300, o);
    card = c.get();
    SetPortInterface(std::move(c));
    ASSERT_TRUE(plate.ProbeInterface());
    // Once the status is never ready, the scan has to give up through the time-out. It must not
    // wait on the card.
    card->setFailure(drv::CardFailure::StatusNeverReady);

    std::vector<uint8_t> buf(1024, 0xEE);
    QElapsedTimer t;
    t.start();
    plate.Scan(buf.data(), 1);
    // The scan must return within 2 s, with every sensor 0 and a time-out line in the log.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(all(buf, 0));
    EXPECT_TRUE(env.readLog().contains(QStringLiteral("time-out")));
}

// ---------------------------------------------------------------------------------------------
// Driver plates over DLLVexor.so

TEST(InitDriverPlate, SelectionByNameAndType)
{
    TestEnv env;
    TPlate plate;
    // The name is refused, but the plate type is still set to ptRefused.
    EXPECT_FALSE(plate.SelectByName(QStringLiteral("REFUSED"), env.plates()));
    EXPECT_EQ(plate.PlateType, ptRefused);
    EXPECT_FALSE(plate.SelectByName(QStringLiteral("NOSUCH"), env.plates()));
    EXPECT_FALSE(plate.SelectByID(2, env.plates()));
    EXPECT_FALSE(plate.SelectByID(7, env.plates()));

    ASSERT_TRUE(plate.SelectByName(QStringLiteral("PORT1"), env.plates()));
    EXPECT_EQ(plate.PlateType, ptPort1);
    EXPECT_EQ(plate.Columns, 16);
    EXPECT_EQ(plate.SensorCount, 256);
    EXPECT_EQ(plate.MaxVP, 255);
    EXPECT_FLOAT_EQ(plate.SensorWidth, 8.0f);
    // 768 is 0x300, the same base as the scripted card above.
    EXPECT_EQ(plate.PortBase, 768);
    EXPECT_FALSE(plate.InterfaceOpened);

    ASSERT_TRUE(plate.SelectByID(5, env.plates()));
    EXPECT_EQ(plate.Name, QStringLiteral("QMR38"));
    EXPECT_EQ(plate.SensorCount, 48 * 48);
}

TEST(InitDriverPlate, FenwaInterfaceIsOpenedOnce)
{
    TestEnv env;
    TPlate plate;
    ASSERT_TRUE(plate.SelectByName(QStringLiteral("FENWA"), env.plates()));
    EXPECT_TRUE(plate.InterfaceOpened);

    // Were the interface opened again now, the opening would fail and reads would stop.
    ScopedEnv fail("ORVO_SIM_FAIL", "init");
    // Reselecting by name or by ID with opening set to fail still reads frames, which shows the
    // open interface was not opened again.
    ASSERT_TRUE(plate.SelectByName(QStringLiteral("FENWA"), env.plates()));
    ASSERT_TRUE(plate.SelectByID(4, env.plates()));
    EXPECT_FALSE(all(scanned(plate, 1, 0xEE), 0xEE));
}

TEST(InitDriverPlate, Qmr38IsOpenedAgainAtEverySelectionByID)
{
    TestEnv env;
    TPlate plate;
    ASSERT_TRUE(plate.SelectByID(5, env.plates()));
    EXPECT_FALSE(all(scanned(plate, 1, 0xEE), 0xEE));

    ScopedEnv fail("ORVO_SIM_FAIL", "init");
    ASSERT_TRUE(plate.SelectByID(5, env.plates()));
    // The buffer keeps its 0xEE fill, so nothing was read after the failed reopening.
    EXPECT_TRUE(all(scanned(plate, 1, 0xEE), 0xEE));   // the failed opening closed it
}

TEST(InitDriverPlate, FailedOpeningIsNotTakenForAnOpenInterface)
{
    TestEnv env;
    TPlate plate;
    ScopedEnv fail("ORVO_SIM_FAIL", "init");
    ASSERT_TRUE(plate.SelectByName(QStringLiteral("FENWA"), env.plates()));
    // Selection still succeeds, but the flag stays false, so a later selection will try to open
    // the interface again.
    EXPECT_FALSE(plate.InterfaceOpened);
}

TEST(InitDriverPlate, Type8ReadsFramesLikeType4)
{
    TestEnv env;
    TPlate plate;
    ASSERT_TRUE(plate.SelectByName(QStringLiteral("FENWA8"), env.plates()));
    EXPECT_FALSE(all(scanned(plate, 1, 0xEE), 0xEE));
    EXPECT_FALSE(all(scanned(plate, 3, 0xEE), 0xEE));
}

TEST(InitDriverPlate, LostFenwaInterfaceIsOpenedAgainAndReadOnceMore)
{
    TestEnv env;
    ScopedEnv fail("ORVO_SIM_FAIL", "lost:1");
    TPlate plate;
    ASSERT_TRUE(plate.SelectByName(QStringLiteral("FENWA"), env.plates()));
    EXPECT_FALSE(all(scanned(plate, 1, 0xEE), 0xEE));
    // The second read reports the interface lost; the plate opens it again and reads.
    EXPECT_FALSE(all(scanned(plate, 1, 0xEE), 0xEE));
}

TEST(InitRealPorts, OnlyWhenAskedAndOnlyTheCardsPorts)
{
    // Refused accesses are logged: keep the log out of the program folder.
    QTemporaryDir appDir;
    // Sets the program folder to a temporary one, so that the log of refused accesses is written
    // there.
    ScopedEnv app("ORVO_APPDIR", (appDir.path() + QLatin1Char('/')).toUtf8());
    Ini = TIniSettings{};
    SetPortInterface(nullptr);
    // GlobalPlate is shared state, so it is saved here and restored at the end.
    const TPlate saved = *GlobalPlate;
    GlobalPlate->PlateType = ptPort1;
    GlobalPlate->SetPortBase(0x300);

    // By default a simulated card answers.
    EXPECT_NE(SimulatedCard(), nullptr);

    Ini.UseRealPorts = true;
    // PortInterface() follows Ini.UseRealPorts and the global plate's type, so the cast is
    // repeated after each change.
    auto* real = dynamic_cast<drv::RealPortIO*>(&PortInterface());
    ASSERT_NE(real, nullptr);
    // The allowed ports are the four ports from the plate's base, 0x300 to 0x303.
    EXPECT_EQ(real->allowedPorts(), (std::vector<uint16_t>{0x300, 0x301, 0x302, 0x303}));
    // A port outside the card is refused before the system is asked: reads FF.
    EXPECT_EQ(PortIn(0x80), 0xFF);
    // A write to a refused port is dropped in the same way.
    PortOut(0x80, 1);

    GlobalPlate->PlateType = ptQuadrants;
    real = dynamic_cast<drv::RealPortIO*>(&PortInterface());
    ASSERT_NE(real, nullptr);
    // A quadrant plate allows the ports of the probe table instead of a single base.
    EXPECT_EQ(real->allowedPorts(), drv::quadrantProbePorts());

    Ini = TIniSettings{};
    *GlobalPlate = saved;
    // Clearing the interface with real ports off brings back the default simulated card.
    SetPortInterface(nullptr);
    EXPECT_NE(SimulatedCard(), nullptr);
}

TEST(InitDriverPlate, EachPlateGetsFramesOfItsOwnSize)
{
    TestEnv env;
    TPlate small, large;
    ASSERT_TRUE(small.SelectByName(QStringLiteral("FENWA"), env.plates()));     // 48 x 48
    ASSERT_TRUE(large.SelectByName(QStringLiteral("QMR38XL"), env.plates()));   // 96 x 48
    ASSERT_GT(int(large.SensorCount), int(small.SensorCount));

    // The driver was last told of the larger plate; a read of the smaller one stays in its buffer.
    std::vector<uint8_t> buf(size_t(large.SensorCount), 0xEE);
    // A scan writes only SensorCount bytes, so the part of the buffer past the smaller plate keeps
    // its fill.
    small.Scan(buf.data(), 1);
    EXPECT_FALSE(std::all_of(buf.begin(), buf.begin() + small.SensorCount, [](uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::all_of(buf.begin() + small.SensorCount, buf.end(), [](uint8_t v) { return v == 0xEE; }));

    std::vector<uint8_t> big(size_t(large.SensorCount), 0xEE);
    large.Scan(big.data(), 2);
    EXPECT_FALSE(all(big, 0xEE));
}
