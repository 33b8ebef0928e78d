/*
 * A simulated card that answers each inb/outb by its protocol. The serial card walks a cursor
 * through the current picture. The quadrant card addresses the picture through row and sensor
 * counters plus a short busy window. Pictures come from the feet model, scaled by the output level
 * or the quadrant peak, or from a fixed frame. takePicture also counts pictures and switches on
 * the configured failure. Free helpers list the card's ports, build options from the settings and
 * choose between this card and the real ports.
 */
#include <orvo/drivers/PortIO.h>
#include <orvo/drivers/sim/ScanClock.h>
#include <orvo/drivers/sim/SimSettings.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace orvo::drivers {

std::vector<uint16_t> cardPorts(uint16_t base) {
    return {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 3)};
}

// The set keeps each port once and yields them ascending; the last two probe sets share data ports
// 0x311..0x314, which appear once.
std::vector<uint16_t> quadrantProbePorts() {
    std::set<uint16_t> ports;
    for (const auto& s : kQuadrantProbeSets) {
        ports.insert(s.control);
        ports.insert(s.status);
        for (uint16_t d : s.data) ports.insert(d);
    }
    return {ports.begin(), ports.end()};
}

SimulatedCardOptions SimulatedCardOptions::fromSettings(CardProtocol protocol, int cols, int rows) {
    const sim::SimSettings s = sim::loadSimSettings();
    SimulatedCardOptions o;
    o.protocol = protocol;
    // The plate's size when the caller knows it, else the settings', else 16 x 16.
    const bool given = cols > 0 && rows > 0;
    o.cols = given ? cols : s.cols > 0 ? s.cols : 16;
    o.rows = given ? rows : s.rows > 0 ? s.rows : 16;
    o.mode = s.mode;
    o.rateHz = s.rateHz;
    o.seed = s.seed;
    o.vpFull = s.vpFull;
    o.vp = s.vp;
    o.quadrantPeak = s.fenwaPeak;
    switch (s.failure) {
    case sim::Failure::None: break;
    case sim::Failure::Init: o.failure = CardFailure::Absent; break;
    // Both failures only set the picture count. Which failure then appears depends on the
    // protocol, in takePicture.
    case sim::Failure::Lost:
    case sim::Failure::Gone: o.failAfterPictures = s.failAfter; break;
    }
    return o;
}

struct SimulatedPortCard::Impl {
    std::unique_ptr<sim::FeetModel> model;
    sim::ScanClock clock;
    std::chrono::steady_clock::time_point conversionStart;
};

SimulatedPortCard::SimulatedPortCard(uint16_t base, SimulatedCardOptions options)
    : impl_(std::make_unique<Impl>()), base_(base), opt_(options) {
    opt_.quadrantSet = std::clamp(opt_.quadrantSet, 0, 3);
    if (opt_.protocol == CardProtocol::Quadrants) {
        // The quadrant card ignores the requested size.
        opt_.cols = opt_.rows = kQuadrantSide;
    } else {
        opt_.cols = std::clamp(opt_.cols, 1, 1024);
        opt_.rows = std::clamp(opt_.rows, 1, 1024);
    }
    // Zero polls: the status reads ready on the first poll after a conversion starts.
    opt_.conversionPolls = std::max(opt_.conversionPolls, 0);
    failure_ = opt_.failure;
    vp_ = std::clamp(opt_.vp, 0, 255);
    impl_->model = std::make_unique<sim::FeetModel>(opt_.cols, opt_.rows, opt_.mode, opt_.seed);
    impl_->clock.setRate(opt_.rateHz);
    impl_->clock.restart();
    // All zeros until the first picture is taken.
    picture_.assign(size_t(opt_.cols) * opt_.rows, 0);
}

SimulatedPortCard::~SimulatedPortCard() = default;

void SimulatedPortCard::setMode(sim::Mode mode) {
    opt_.mode = mode;
    // The same seed gives the same feet; picture_ keeps the old image until the next picture.
    impl_->model = std::make_unique<sim::FeetModel>(opt_.cols, opt_.rows, mode, opt_.seed);
}

void SimulatedPortCard::setFrameSize(int cols, int rows) {
    if (opt_.protocol == CardProtocol::Quadrants) return;
    opt_.cols = std::clamp(cols, 1, 1024);
    opt_.rows = std::clamp(rows, 1, 1024);
    impl_->model = std::make_unique<sim::FeetModel>(opt_.cols, opt_.rows, opt_.mode, opt_.seed);
    // The resized picture stays zero until a scan start, or until the clock runs past its last
    // sensor.
    picture_.assign(size_t(opt_.cols) * opt_.rows, 0);
    cursor_ = 0;
}

void SimulatedPortCard::setFixedFrame(std::vector<uint8_t> raw) {
    fixed_ = std::move(raw);
    // A short frame is padded with zeros and a long one cut to the plate's size.
    if (!fixed_.empty()) fixed_.resize(size_t(opt_.cols) * opt_.rows, 0);
}

void SimulatedPortCard::takePicture() {
    // Checked before counting. With failAfterPictures 3, three pictures are taken and the fourth
    // request fails; 0 fails the first. A failure already set by setFailure is not replaced.
    if (opt_.failAfterPictures >= 0 && pictures_ >= opt_.failAfterPictures && failure_ == CardFailure::None) {
        failure_ = opt_.protocol == CardProtocol::Quadrants ? CardFailure::StatusNeverReady : CardFailure::Absent;
        // The serial card counts no picture and keeps the old image; the quadrant card still takes
        // one, but its status never reads ready.
        if (failure_ == CardFailure::Absent) return;
    }
    ++pictures_;
    picture_.resize(size_t(opt_.cols) * opt_.rows);
    if (!fixed_.empty()) {
        picture_ = fixed_;
        return;
    }
    const double t = impl_->clock.waitNextFrame();
    // Quadrant: peak 200 gives 50 raw at the standing peak, and the reader's factor of 4 brings it
    // back to 200. Serial: vp 118 with vpFull 150 gives 255*118/150 ≈ 200.6, clipped at 255 by the
    // model.
    const double scale = opt_.protocol == CardProtocol::Quadrants
                             ? std::clamp(opt_.quadrantPeak, 0, 255) / 4.0
                             : sim::scaleForVP(vp_, opt_.vpFull);
    impl_->model->frame(t, scale, picture_.data());
}

uint8_t SimulatedPortCard::inb(uint16_t port) {
    uint8_t v = 0xFF;
    if (failure_ != CardFailure::Absent)
        v = opt_.protocol == CardProtocol::Serial ? serialIn(port) : quadrantIn(port);
    // The trace records the value actually returned, FF included.
    if (tracing_) trace_.push_back({false, port, v});
    return v;
}

void SimulatedPortCard::outb(uint16_t port, uint8_t v) {
    // Writes are traced before the failure check, so writes to an absent card still show up.
    if (tracing_) trace_.push_back({true, port, v});
    if (failure_ == CardFailure::Absent) return;
    if (opt_.protocol == CardProtocol::Serial) serialOut(port, v);
    else quadrantOut(port, v);
}

uint8_t SimulatedPortCard::serialIn(uint16_t port) {
    return port == uint16_t(base_ + 1) ? latch_ : 0xFF;
}

void SimulatedPortCard::serialOut(uint16_t port, uint8_t v) {
    // Kept signed, so a port below base falls to the default case instead of wrapping.
    const int reg = int(port) - int(base_);
    switch (reg) {
    case 0:  // clock: convert the next sensor
        // The first clock takes a picture on its own. On 16 x 16, clocks 1..256 read the picture,
        // and clock 257 takes a new one and reads its first sensor.
        if (pictures_ == 0 || cursor_ >= picture_.size()) {
            takePicture();
            cursor_ = 0;
        }
        latch_ = picture_[cursor_++];
        break;
    case 1:  // select: nothing to do
        break;
    case 2:  // start of a scan
        // Only kept for lastSizeByte; the scan length comes from the card's own size.
        sizeByte_ = v;
        takePicture();
        cursor_ = 0;
        break;
    case 3:
        // The new level scales pictures taken from now on, not the current one.
        vp_ = v;
        break;
    default:
        break;
    }
}

uint8_t SimulatedPortCard::quadrantIn(uint16_t port) {
    const QuadrantPortSet& s = quadrantSet();
    if (port == s.status) {
        if (failure_ == CardFailure::StatusNeverReady) return 0xF0;
        // Each busy answer uses up one poll. A poll made after conversionTimeUs reads ready at
        // once and clears the rest.
        if (busyPolls_ > 0) {
            // Busy for a poll or two, and never longer than the conversion time.
            const auto age = std::chrono::steady_clock::now() - impl_->conversionStart;
            --busyPolls_;
            if (age < std::chrono::microseconds(opt_.conversionTimeUs)) return 0xF0;
            busyPolls_ = 0;
        }
        return 0x00;
    }
    for (int n = 0; n < 4; ++n) {
        if (port != s.data[n]) continue;
        // A quadrant is 16 x 16, so extra advances wrap. At k 0, j 0: D1 is row 31 col 0, D2 row
        // 15 col 0, D3 row 16 col 31, D4 row 0 col 31.
        const int k = k_ % 16, j = j_ % 16;
        int row = 0, col = 0;
        switch (n) {
        case 0: row = 31 - k; col = j; break;
        case 1: row = 15 - k; col = j; break;
        case 2: row = 16 + k; col = 31 - j; break;
        default: row = k; col = 31 - j; break;
        }
        // Data reads come from the current picture whether or not the status still reads busy.
        return picture_[size_t(row) * kQuadrantSide + col];
    }
    return 0xFF;
}

void SimulatedPortCard::quadrantOut(uint16_t port, uint8_t v) {
    const QuadrantPortSet& s = quadrantSet();
    if (port == s.control) {
        switch (v) {
        case 2:
            takePicture();
            // Reset comes after the new picture, so counters and picture start together.
            k_ = j_ = 0;
            break;
        case 8:
            // j_ is not bounded here; reads wrap it modulo 16.
            ++j_;
            break;
        case 4:
            ++k_;
            j_ = 0;
            break;
        default:
            break;
        }
        return;
    }
    // Any value written to any of the four data ports starts the conversion window.
    for (uint16_t d : s.data) {
        if (port == d) {
            busyPolls_ = opt_.conversionPolls;
            impl_->conversionStart = std::chrono::steady_clock::now();
            return;
        }
    }
}

std::unique_ptr<PortIO> makePortIO(bool realPorts, uint16_t base, std::vector<uint16_t> allowedPorts,
                                   std::optional<SimulatedCardOptions> sim) {
    if (realPorts) {
        // An empty allow-list becomes base..base+3.
        if (allowedPorts.empty()) allowedPorts = cardPorts(base);
        return std::make_unique<RealPortIO>(std::move(allowedPorts));
    }
    // Without options, the card uses the simulator settings with the serial protocol and the
    // settings' or default size.
    return std::make_unique<SimulatedPortCard>(base, sim ? *sim : SimulatedCardOptions::fromSettings(CardProtocol::Serial));
}

}  // namespace orvo::drivers
