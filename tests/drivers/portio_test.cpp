// The port interface: the simulated card answers the serial and quadrant protocols, and the real
// port access keeps to its allow-list.
#include "TestEnv.h"

#include <orvo/drivers/PortIO.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using namespace orvo::drivers;

namespace {

// Base port of the simulated card; a serial scan uses base to base+3, the four ports cardPorts
// returns for a base.
constexpr uint16_t kBase = 0x300;

// The serial scan of plate types 1 and 2, as the measurement library performs it.
std::vector<uint8_t> serialScan(PortIO& io, uint16_t base, int count) {
    std::vector<uint8_t> f(count);
    // Only the low byte of the sensor count is sent, so 24 x 20 = 480 goes out as 480 & 0xFF =
    // 224; lastSizeByte checks this.
    io.outb(base + 2, uint8_t(count & 0xFF));
    // Every sensor takes the same three steps: write 0xFF to base+1, then to base+0, then read its
    // value from base+1.
    for (int i = 0; i < count; ++i) {
        io.outb(base + 1, 0xFF);
        io.outb(base + 0, 0xFF);
        f[i] = io.inb(base + 1);
    }
    return f;
}

// The quadrant scan of plate type 3 (no threshold, no sensitivity: the raw values in place).
// False when the status never becomes ready within maxPolls.
bool quadrantScan(PortIO& io, const QuadrantPortSet& s, std::vector<uint8_t>& f, int maxPolls = 1000) {
    f.assign(32 * 32, 0);
    // Control 2 then 0 starts a picture. Later in the loop, 8 then 0 moves to the next sensor and
    // 4 then 0 moves to the next row, as QuadrantOrderOfTheDataPorts checks one step at a time.
    io.outb(s.control, 2);
    io.outb(s.control, 0);
    for (int k = 0; k < 16; ++k) {
        for (int j = 0; j < 16; ++j) {
            // Writing 0 to each data port starts a conversion. A nonzero high nibble in the status
            // means busy, so the scan gives up after maxPolls busy reads.
            for (uint16_t d : s.data) io.outb(d, 0);
            int polls = 0;
            while (io.inb(s.status) & 0xF0)
                if (++polls >= maxPolls) return false;
            // Each step fills one cell in each quadrant. D1 fills rows 16-31 and D2 rows 0-15,
            // both in columns 0-15 and moving up. D3 and D4 fill columns 16-31 moving down, from
            // the right. For k=0, j=0 the cells are 992, 480, 543 and 31, and the 256 steps cover
            // all 1024 cells once.
            f[(31 - k) * 32 + j] = io.inb(s.data[0]);
            f[(15 - k) * 32 + j] = io.inb(s.data[1]);
            f[(16 + k) * 32 + 31 - j] = io.inb(s.data[2]);
            f[k * 32 + 31 - j] = io.inb(s.data[3]);
            io.outb(s.control, 8);
            io.outb(s.control, 0);
        }
        io.outb(s.control, 4);
        io.outb(s.control, 0);
    }
    return true;
}

// The probe. With a wait, one status read after it, as the measurement library does (which waits
// 100 ms); without, a second read instead, since a first poll may find the conversion running.
// -1: not found.
int probe(PortIO& io, int waitMs = 0) {
    // Tries the four kQuadrantProbeSets in order and returns the index of the first whose status
    // high nibble reads 0 after a conversion starts. A card that never reads ready on any set
    // gives -1.
    for (int n = 0; n < 4; ++n) {
        const QuadrantPortSet& s = kQuadrantProbeSets[n];
        io.outb(s.control, 2);
        io.outb(s.control, 0);
        for (uint16_t d : s.data) io.outb(d, 0);
        if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        else io.inb(s.status);
        if ((io.inb(s.status) & 0xF0) == 0) return n;
    }
    return -1;
}

// Builds a card of the given protocol and size with rateHz set to 0; every other option keeps its
// default.
SimulatedCardOptions options(CardProtocol p, int cols = 16, int rows = 16) {
    SimulatedCardOptions o;
    o.protocol = p;
    o.cols = cols;
    o.rows = rows;
    o.rateHz = 0;
    return o;
}

// A repeatable test frame, with salt making each port set's frame different. For example i=0,
// salt=1 gives 11. Since 37 * 256 is a multiple of 256, the (i >> 8) * 5 term is what stops each
// block of 256 bytes from repeating the one before.
std::vector<uint8_t> pattern(size_t n, int salt) {
    std::vector<uint8_t> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = uint8_t((i * 37 + salt * 11 + (i >> 8) * 5) & 0xFF);
    return f;
}

// An empty frame gives 0.0 / 0.0, which is NaN.
double mean(const std::vector<uint8_t>& f) { return std::accumulate(f.begin(), f.end(), 0.0) / double(f.size()); }

}  // namespace

TEST(SimulatedSerialCard, ScanReadsTheFrameInOrder) {
    SimulatedPortCard card(kBase, options(CardProtocol::Serial, 24, 20));
    const auto fixed = pattern(24 * 20, 1);
    card.setFixedFrame(fixed);
    EXPECT_EQ(serialScan(card, kBase, 24 * 20), fixed);
    // 480 & 0xFF = 224 is the size byte the scan wrote to base+2.
    EXPECT_EQ(card.lastSizeByte(), (24 * 20) & 0xFF);
    // A second scan starts again at the first sensor.
    EXPECT_EQ(serialScan(card, kBase, 24 * 20), fixed);
    // Each full scan counts as one picture.
    EXPECT_EQ(card.pictureCount(), 2);
}

TEST(SimulatedSerialCard, PatientFramesFollowTheOutputLevel) {
    SimulatedPortCard card(kBase, options(CardProtocol::Serial, 32, 32));
    // A write to base+3 sets the output level, and the patient frames scale with it.
    card.outb(kBase + 3, 60);
    EXPECT_EQ(card.outputLevel(), 60);
    const auto low = serialScan(card, kBase, 1024);
    // What the scan reads is exactly the card's current picture.
    EXPECT_EQ(low, card.currentPicture());
    card.outb(kBase + 3, 120);
    const auto mid = serialScan(card, kBase, 1024);
    card.outb(kBase + 3, 255);
    const auto high = serialScan(card, kBase, 1024);
    EXPECT_GT(mean(low), 0.0);
    // Doubling the level from 60 to 120 about doubles the mean, within 10 %. At 255 the values
    // clip at 255.
    EXPECT_NEAR(mean(mid) / mean(low), 2.0, 0.2);
    EXPECT_EQ(*std::max_element(high.begin(), high.end()), 255);
    // Other registers read as an undriven bus.
    EXPECT_EQ(card.inb(kBase), 0xFF);
    EXPECT_EQ(card.inb(kBase + 3), 0xFF);
}

TEST(SimulatedSerialCard, AbsentCardReadsFF) {
    SimulatedPortCard card(kBase, options(CardProtocol::Serial));
    card.setFailure(CardFailure::Absent);
    const auto f = serialScan(card, kBase, 256);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t v) { return v == 0xFF; }));
}

TEST(SimulatedQuadrantCard, QuadrantOrderOfTheDataPorts) {
    auto o = options(CardProtocol::Quadrants);
    o.cols = o.rows = 8;   // ignored: always 32 x 32
    SimulatedPortCard card(kBase, o);
    std::vector<uint8_t> fixed(1024, 0);
    fixed[31 * 32 + 0] = 11;   // D1: bottom row, left
    fixed[15 * 32 + 0] = 22;   // D2: row 15, left
    fixed[16 * 32 + 31] = 33;  // D3: row 16, right
    fixed[0 * 32 + 31] = 44;   // D4: top row, right
    fixed[31 * 32 + 1] = 55;   // D1 after one "next sensor"
    fixed[30 * 32 + 0] = 66;   // D1 after one "next row"
    card.setFixedFrame(fixed);
    const QuadrantPortSet& s = card.quadrantSet();
    // Starts a picture, then reads the data ports directly without polling the status.
    card.outb(s.control, 2);
    card.outb(s.control, 0);
    EXPECT_EQ(card.inb(s.data[0]), 11);
    EXPECT_EQ(card.inb(s.data[1]), 22);
    EXPECT_EQ(card.inb(s.data[2]), 33);
    EXPECT_EQ(card.inb(s.data[3]), 44);
    card.outb(s.control, 8);
    card.outb(s.control, 0);
    EXPECT_EQ(card.inb(s.data[0]), 55);
    card.outb(s.control, 4);
    card.outb(s.control, 0);
    EXPECT_EQ(card.inb(s.data[0]), 66);
}

TEST(SimulatedQuadrantCard, FullScanAtEveryPortSet) {
    for (int set = 0; set < 4; ++set) {
        auto o = options(CardProtocol::Quadrants);
        o.quadrantSet = set;
        // With conversionPolls = 2 the status reads busy twice after each conversion starts, well
        // within quadrantScan's default of 1000 polls.
        o.conversionPolls = 2;
        SimulatedPortCard card(kBase, o);
        const auto fixed = pattern(1024, set);
        card.setFixedFrame(fixed);
        std::vector<uint8_t> f;
        ASSERT_TRUE(quadrantScan(card, kQuadrantProbeSets[set], f)) << set;
        EXPECT_EQ(f, fixed) << set;
    }
}

TEST(SimulatedQuadrantCard, PatientRawValuesAreAQuarterOfTheReading) {
    auto o = options(CardProtocol::Quadrants);
    // A peak of 200 must come through as a raw maximum of about 50, so the range 45 to 52 allows
    // for the patient's noise.
    o.quadrantPeak = 200;
    SimulatedPortCard card(kBase, o);
    std::vector<uint8_t> f;
    ASSERT_TRUE(quadrantScan(card, card.quadrantSet(), f));
    EXPECT_EQ(f, card.currentPicture());
    const int peak = *std::max_element(f.begin(), f.end());
    EXPECT_GE(peak, 45);
    EXPECT_LE(peak, 52);
    // Both halves of the plate carry a foot.
    int left = 0, right = 0;
    for (int i = 0; i < 1024; ++i) (i % 32 < 16 ? left : right) += f[i];
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

TEST(SimulatedQuadrantCard, StatusBusyThenReadyOrNeverReady) {
    auto o = options(CardProtocol::Quadrants);
    o.conversionPolls = 3;
    o.conversionTimeUs = 60'000'000;   // a busy machine must not end the conversion by time
    SimulatedPortCard card(kBase, o);
    const QuadrantPortSet& s = card.quadrantSet();
    for (uint16_t d : s.data) card.outb(d, 0);
    int polls = 0;
    while ((card.inb(s.status) & 0xF0) && polls < 100) ++polls;
    EXPECT_EQ(polls, 3);

    card.setFailure(CardFailure::StatusNeverReady);
    std::vector<uint8_t> f;
    EXPECT_FALSE(quadrantScan(card, s, f, 5000));   // the reader's time-out is what ends it
}

TEST(SimulatedCard, StopsAnsweringAfterSomePictures) {
    auto q = options(CardProtocol::Quadrants);
    // Two pictures succeed; on the third the status never becomes ready, and the card's failure
    // turns into StatusNeverReady.
    q.failAfterPictures = 2;
    SimulatedPortCard quad(kBase, q);
    std::vector<uint8_t> f;
    EXPECT_TRUE(quadrantScan(quad, quad.quadrantSet(), f));
    EXPECT_TRUE(quadrantScan(quad, quad.quadrantSet(), f));
    EXPECT_FALSE(quadrantScan(quad, quad.quadrantSet(), f, 2000));
    EXPECT_EQ(quad.failure(), CardFailure::StatusNeverReady);

    auto o = options(CardProtocol::Serial, 8, 8);
    o.failAfterPictures = 1;
    SimulatedPortCard serial(kBase, o);
    serial.setFixedFrame(std::vector<uint8_t>(64, 7));
    EXPECT_EQ(serialScan(serial, kBase, 64), std::vector<uint8_t>(64, 7));
    // After its single allowed picture the serial card reads 0xFF everywhere, like an absent card.
    EXPECT_EQ(serialScan(serial, kBase, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST(SimulatedQuadrantCard, ProbeFindsTheCardsPortSet) {
    for (int set = 0; set < 4; ++set) {
        auto o = options(CardProtocol::Quadrants);
        o.quadrantSet = set;
        SimulatedPortCard card(kBase, o);
        EXPECT_EQ(probe(card), set);
        // The same result with a 2 ms wait before one status read.
        EXPECT_EQ(probe(card, 2), set);
    }
    SimulatedPortCard absent(kBase, options(CardProtocol::Quadrants));
    absent.setFailure(CardFailure::Absent);
    // With tracing on, the card records each port access, so the last entry shows which port was
    // read last.
    absent.setTrace(true);
    EXPECT_EQ(probe(absent), -1);
    // All four sets were tried, the last status read being the fourth set's.
    ASSERT_FALSE(absent.trace().empty());
    EXPECT_EQ(absent.trace().back().port, kQuadrantProbeSets[3].status);
}

TEST(PortLists, CardAndProbePorts) {
    EXPECT_EQ(cardPorts(0x378), (std::vector<uint16_t>{0x378, 0x379, 0x37A, 0x37B}));
    // The 17 probe ports in ascending order; 0x305 and 0x300, between or below them, are not in
    // the list.
    EXPECT_EQ(quadrantProbePorts(),
              (std::vector<uint16_t>{0x301, 0x302, 0x303, 0x304, 0x306, 0x309, 0x30A, 0x30B, 0x30C, 0x30E, 0x310,
                                     0x311, 0x312, 0x313, 0x314, 0x315, 0x316}));
}

TEST(RealPortIO, RefusesPortsOutsideTheAllowList) {
    RealPortIO io(cardPorts(kBase));
    for (uint16_t p = kBase; p < kBase + 4; ++p) EXPECT_TRUE(io.isAllowed(p)) << p;
    // Each of these ports lies outside base to base+3. Both inb and outb must throw
    // PortAccessError carrying the refused port.
    for (uint16_t p : {uint16_t(0x2FF), uint16_t(0x304), uint16_t(0x80), uint16_t(0x3F8), uint16_t(0xFFFF)}) {
        EXPECT_FALSE(io.isAllowed(p)) << p;
        try {
            io.inb(p);
            ADD_FAILURE() << "inb read port " << p;
        } catch (const PortAccessError& e) {
            EXPECT_EQ(e.port(), p);
        }
        EXPECT_THROW(io.outb(p, 0), PortAccessError);
    }
    // Refusals never asked the system for port rights.
    EXPECT_FALSE(io.isOpen());

    // An allow-list built from the probe ports refuses 0x305 even though it lies between allowed
    // ports.
    RealPortIO probeSet(quadrantProbePorts());
    EXPECT_TRUE(probeSet.isAllowed(0x315));
    EXPECT_FALSE(probeSet.isAllowed(0x300));
    EXPECT_FALSE(probeSet.isAllowed(0x305));
}

TEST(MakePortIO, RealPortsOnlyWhenAsked) {
    drivers_test::clearSimEnvironment();
    drivers_test::TempAppDir dir;
    // Simulated when not asked for real ports: the card sits at the given base, and the protocol
    // is Serial when no options are passed.
    auto sim = makePortIO(false, kBase, {});
    auto* card = dynamic_cast<SimulatedPortCard*>(sim.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->base(), kBase);
    EXPECT_EQ(card->options().protocol, CardProtocol::Serial);

    auto quad = makePortIO(false, kBase, {}, options(CardProtocol::Quadrants));
    ASSERT_NE(dynamic_cast<SimulatedPortCard*>(quad.get()), nullptr);
    // A quadrant card built with default options answers on probe set 0.
    EXPECT_EQ(probe(*quad), 0);

    auto real = makePortIO(true, 0x278, {});
    auto* r = dynamic_cast<RealPortIO*>(real.get());
    ASSERT_NE(r, nullptr);
    // For real ports an empty list means the card's four ports at that base. Building one does not
    // open port access.
    EXPECT_EQ(r->allowedPorts(), cardPorts(0x278));
    EXPECT_FALSE(r->isOpen());
    auto realProbe = makePortIO(true, kBase, quadrantProbePorts());
    EXPECT_EQ(dynamic_cast<RealPortIO*>(realProbe.get())->allowedPorts(), quadrantProbePorts());
}

TEST(MakePortIO, SimulatedCardTakesTheSimulatorSettings) {
    drivers_test::clearSimEnvironment();
    drivers_test::TempAppDir dir;
    dir.writeIni("[Simulator]\nMode=empty\nRate=0\n");
    setenv("ORVO_SIM_COLS", "10", 1);
    setenv("ORVO_SIM_ROWS", "6", 1);
    // The environment's 10 x 6 overrides the file's missing size, and Mode=empty from the file
    // makes all 60 values 0.
    auto io = makePortIO(false, kBase, {});
    auto* card = dynamic_cast<SimulatedPortCard*>(io.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->options().cols, 10);
    EXPECT_EQ(card->options().rows, 6);
    EXPECT_EQ(card->options().mode, orvo::drivers::sim::Mode::Empty);
    const auto f = serialScan(*io, kBase, 60);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t v) { return v == 0; }));

    // The plate's own size wins over the settings'.
    const auto o = SimulatedCardOptions::fromSettings(CardProtocol::Serial, 24, 12);
    EXPECT_EQ(o.cols, 24);
    EXPECT_EQ(o.rows, 12);
    unsetenv("ORVO_SIM_COLS");
    unsetenv("ORVO_SIM_ROWS");
    // With no size in the environment or the file, the default width is 16.
    EXPECT_EQ(SimulatedCardOptions::fromSettings(CardProtocol::Serial).cols, 16);

    // The failure settings: no interface is an absent card, so the probe finds nothing.
    setenv("ORVO_SIM_FAIL", "init", 1);
    auto absent = makePortIO(false, kBase, {}, SimulatedCardOptions::fromSettings(CardProtocol::Quadrants));
    EXPECT_EQ(probe(*absent), -1);
    setenv("ORVO_SIM_FAIL", "lost:5", 1);
    // The number after "lost:" becomes failAfterPictures.
    EXPECT_EQ(SimulatedCardOptions::fromSettings(CardProtocol::Quadrants).failAfterPictures, 5);
    drivers_test::clearSimEnvironment();
}
