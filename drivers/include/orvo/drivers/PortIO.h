#pragma once
// Port input/output of the port-read plates (plate types 1, 2 and 3).
//
// PortIO is one byte in or out of an I/O port. Two implementations:
//  - SimulatedPortCard: an acquisition card with a synthetic patient on its plate (the default);
//  - RealPortIO: the x86 ports themselves (ioperm/inb/outb), only for the ports it was given.
// makePortIO() chooses between them from the setting that asks for real ports.
//
// ---------------------------------------------------------------------------------------------
// The card's protocols, as the simulated card answers them
//
// Serial card (plate types 1 and 2), four ports from the card base B:
//   B+0  P0  write: conversion clock. Each write converts the next sensor of the scan (frame
//            order: row after row, column fastest) and latches its value for P1.
//   B+1  P1  write: select (the reader writes FF before each clock; the value is not used).
//            read:  the value latched by the last clock.
//   B+2  P2  write: start of a scan; the value is the low byte of the sensor count (the card
//            knows its own size; the byte is kept but not used). The sensor counter goes back
//            to the first sensor and the card takes a new picture of the plate. A clock after
//            the last sensor also starts a new picture.
//   B+3  P3  write: output level VP (gain) of the electronics, 0..255: the readings rise in
//            proportion to VP and clip at 255.
//   Reads of P0, P2, P3 return FF (nothing drives the bus).
//   A reader: out(P2, count & FF); per sensor: out(P1, FF); out(P0, FF); wait; v = in(P1).
//
// Quadrant card (plate type 3, 32 x 32 sensors) at one of four port sets (probe table below):
// a control port, four data ports D1..D4 (one per quadrant) and a status port.
//   control write 2: reset: quadrant row k = 0, sensor j = 0, and a new picture of the plate;
//           write 8: next sensor (j + 1); write 4: next quadrant row (k + 1, j = 0);
//           write 0: strobe released, no effect.
//   Dn write (any value): starts the four conversions; the status port then reads busy
//           (high four bits set) for a short while (a poll or two), then ready (00).
//   status read: high four bits 0 when the conversions are done.
//   Dn read: the raw value of the sensor under cursor n, for quadrant row k and sensor j:
//           D1 row 31-k, column j      (lower-left quadrant, from the bottom row upwards)
//           D2 row 15-k, column j      (upper-left quadrant, from row 15 upwards)
//           D3 row 16+k, column 31-j   (lower-right quadrant, from row 16 downwards)
//           D4 row k,    column 31-j   (upper-right quadrant, from row 0 downwards)
//           Raw values are a quarter of the calibrated reading (the reader multiplies by its
//           sensitivity, 4 by default); the card has no output level.
//   Ports outside the card's set read FF: probing a set where the card is not reads a status
//   of FF (not ready), so the probe moves on to the next set.
//   A probe of a set: out(control, 2); out(control, 0); out(D1..D4, 0); wait 100 ms;
//   found when in(status) has its high four bits 0.
// ---------------------------------------------------------------------------------------------
#include <orvo/drivers/sim/FeetModel.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvo::drivers {

class PortIO {
public:
    virtual ~PortIO() = default;
    virtual uint8_t inb(uint16_t port) = 0;
    virtual void outb(uint16_t port, uint8_t v) = 0;
};

// A port that the interface may not touch, or port rights that the system refused.
class PortAccessError : public std::runtime_error {
public:
    PortAccessError(uint16_t port, const std::string& what) : std::runtime_error(what), port_(port) {}
    uint16_t port() const { return port_; }

private:
    uint16_t port_;
};

struct QuadrantPortSet {
    uint16_t control;
    uint16_t data[4];   // D1..D4
    uint16_t status;
};

// Candidate port sets of the quadrant card, in probing order.
inline constexpr QuadrantPortSet kQuadrantProbeSets[4] = {
    {0x306, {0x301, 0x302, 0x303, 0x304}, 0x306},
    {0x30E, {0x309, 0x30A, 0x30B, 0x30C}, 0x30E},
    {0x316, {0x311, 0x312, 0x313, 0x314}, 0x316},
    {0x310, {0x311, 0x312, 0x313, 0x314}, 0x315},
};

inline constexpr int kQuadrantSide = 32;

// base .. base+3.
std::vector<uint16_t> cardPorts(uint16_t base);
// Every port of the quadrant probe table, each once, ascending.
std::vector<uint16_t> quadrantProbePorts();

enum class CardProtocol {
    Serial,     // plate types 1 and 2
    Quadrants,  // plate type 3
};

enum class CardFailure {
    None,
    StatusNeverReady,   // quadrant card: the status port reads busy for ever
    Absent,             // no card: every port reads FF, writes go nowhere
};

struct SimulatedCardOptions {
    CardProtocol protocol = CardProtocol::Serial;
    int cols = 16;              // serial card only; the quadrant card is always 32 x 32
    int rows = 16;
    int quadrantSet = 0;        // 0..3: the probe-table set the quadrant card answers at
    sim::Mode mode = sim::Mode::Stand;
    double rateHz = 100.0;      // pictures per second (0: unpaced)
    uint32_t seed = 1;
    int vpFull = 150;           // serial card: output level at which a standing peak is 255
    int vp = 118;               // serial card: output level at power-on
    int quadrantPeak = 200;     // quadrant card: standing peak of the calibrated reading
    int conversionPolls = 1;    // quadrant card: status polls that read busy per conversion
    int conversionTimeUs = 20;  // quadrant card: a conversion is never busy for longer than this
    CardFailure failure = CardFailure::None;  // from the start
    int failAfterPictures = -1; // >= 0: after that many pictures the card stops answering
                                // (quadrant card: status never ready; serial card: absent)

    // Mode, rate, seed and levels from DLLVexor.ini and ORVO_SIM_* (drivers/README.md). The
    // size: cols x rows when both are given (the plate's), else the settings' Cols/Rows, else
    // 16 x 16. Fail=init makes the card absent; lost:<n> and gone:<n> make it stop answering
    // after n pictures.
    static SimulatedCardOptions fromSettings(CardProtocol protocol, int cols = 0, int rows = 0);
};

struct PortAccess {
    bool write;
    uint16_t port;
    uint8_t value;
};

class SimulatedPortCard : public PortIO {
public:
    SimulatedPortCard(uint16_t base, SimulatedCardOptions options);
    ~SimulatedPortCard() override;

    uint8_t inb(uint16_t port) override;
    void outb(uint16_t port, uint8_t v) override;

    uint16_t base() const { return base_; }
    const SimulatedCardOptions& options() const { return opt_; }
    const QuadrantPortSet& quadrantSet() const { return kQuadrantProbeSets[opt_.quadrantSet]; }

    void setFailure(CardFailure f) { failure_ = f; }
    CardFailure failure() const { return failure_; }
    void setMode(sim::Mode mode);
    // Serial card: the plate's size.
    void setFrameSize(int cols, int rows);
    // Pictures become exactly these raw values (cols*rows bytes, frame order) instead of the
    // patient; the output level and the quadrant scaling do not apply. Empty: the patient again.
    void setFixedFrame(std::vector<uint8_t> raw);

    // The raw values the card presents for the current picture, in frame order.
    const std::vector<uint8_t>& currentPicture() const { return picture_; }
    int pictureCount() const { return pictures_; }
    int outputLevel() const { return vp_; }
    uint8_t lastSizeByte() const { return sizeByte_; }

    // Every access, when switched on (for tests of a reader's protocol).
    void setTrace(bool on) { tracing_ = on; if (!on) trace_.clear(); }
    const std::vector<PortAccess>& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }

private:
    void takePicture();
    uint8_t serialIn(uint16_t port);
    void serialOut(uint16_t port, uint8_t v);
    uint8_t quadrantIn(uint16_t port);
    void quadrantOut(uint16_t port, uint8_t v);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t base_;
    SimulatedCardOptions opt_;
    CardFailure failure_ = CardFailure::None;
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> fixed_;
    int pictures_ = 0;
    int vp_ = 0;
    uint8_t sizeByte_ = 0;
    // serial state
    size_t cursor_ = 0;
    uint8_t latch_ = 0;
    // quadrant state
    int k_ = 0, j_ = 0;
    int busyPolls_ = 0;
    bool tracing_ = false;
    std::vector<PortAccess> trace_;
};

// The machine's own I/O ports. Only the ports of the allow-list can be read or written; any
// other port throws PortAccessError before the system is asked for anything. Port rights are
// requested (ioperm) on first use, for the allowed ports only, and given back on destruction.
// Builds for other processors than x86 refuse every access.
class RealPortIO : public PortIO {
public:
    explicit RealPortIO(std::vector<uint16_t> allowedPorts);
    ~RealPortIO() override;

    static bool supported();
    bool isAllowed(uint16_t port) const;
    const std::vector<uint16_t>& allowedPorts() const { return allowed_; }
    // Requests the rights; false (with the reason) when the system refuses.
    bool open(std::string* error = nullptr);
    bool isOpen() const { return open_; }

    uint8_t inb(uint16_t port) override;
    void outb(uint16_t port, uint8_t v) override;

private:
    void check(uint16_t port);
    std::vector<uint16_t> allowed_;
    std::vector<uint16_t> granted_;
    bool open_ = false;
};

// Real ports only when realPorts is set (allowedPorts empty: the card's four ports from base);
// otherwise a simulated card at base, described by sim (default: the simulator settings, serial
// protocol).
std::unique_ptr<PortIO> makePortIO(bool realPorts, uint16_t base, std::vector<uint16_t> allowedPorts,
                                   std::optional<SimulatedCardOptions> sim = std::nullopt);

}  // namespace orvo::drivers
