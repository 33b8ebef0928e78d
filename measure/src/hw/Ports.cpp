/*
 * Handles the byte reads and writes of the port plates through one port interface that is built
 * when first needed and kept in state that lasts for the whole process. PortInterface builds a key
 * from the settings and the global plate and compares it with the key of the interface it built
 * last. Any difference rebuilds the interface, so a new plate, port base or real-port setting
 * takes effect at the next access. An interface set through SetPortInterface skips this check
 * until a null one is set. PortOut and PortIn catch the interface's exceptions and log only the
 * first one until the next rebuild.
 */
#include "hw/Ports.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "hw/Plate.h"

#include <orvo/drivers/PortIO.h>

namespace orvobox {

namespace drv = orvo::drivers;

namespace {

// The inputs an interface was built from; operator== lets PortInterface tell whether the current
// settings still match it.
struct Key {
    bool real = false;
    bool quadrants = false;
    uint16_t base = 0;
    int cols = 0, rows = 0;
    bool operator==(const Key&) const = default;
};

struct PortState {
    std::unique_ptr<drv::PortIO> io;
    Key key;
    bool injected = false;
    // Stays false until the first build, so the first call builds even when a default Key equals
    // the current one.
    bool built = false;
    bool errorLogged = false;
};

PortState& state()
{
    static PortState* s = new PortState;  // lives as long as the process
    return *s;
}

Key currentKey()
{
    Key k;
    k.real = Ini.UseRealPorts;
    k.quadrants = GlobalPlate && GlobalPlate->PlateType == ptQuadrants;
    if (k.real) {
        // Real ports: the allow-list follows the ports the plate uses now.
        k.base = Ports.P[0];
    } else {
        // The simulated card sits at the configured address, like a card in its slot.
        k.base = Ini.Adress;
        // cols and rows stay 0 for real ports and for type 3, so a change of plate size alone does
        // not rebuild those interfaces.
        if (GlobalPlate && !k.quadrants) {
            k.cols = GlobalPlate->Columns;
            k.rows = GlobalPlate->Rows;
        }
    }
    return k;
}

std::unique_ptr<drv::PortIO> build(const Key& k)
{
    if (k.real) {
        // Real ports may touch only the type-3 probe ports or the card's ports counted from base.
        std::vector<uint16_t> allowed = k.quadrants ? drv::quadrantProbePorts() : drv::cardPorts(k.base);
        return drv::makePortIO(true, k.base, std::move(allowed));
    }
    const auto protocol = k.quadrants ? drv::CardProtocol::Quadrants : drv::CardProtocol::Serial;
    // A size of 0 (no global plate, or type 3) gives a 16 x 16 simulated card.
    const int cols = k.cols > 0 ? k.cols : 16;
    const int rows = k.rows > 0 ? k.rows : 16;
    return drv::makePortIO(false, k.base, {}, drv::SimulatedCardOptions::fromSettings(protocol, cols, rows));
}

void logPortError(const char* what)
{
    PortState& s = state();
    if (s.errorLogged)
        return;
    s.errorLogged = true;
    WriteLog(QStringLiteral("Port access refused : ") + QString::fromLocal8Bit(what));
}

} // namespace

drv::PortIO& PortInterface()
{
    PortState& s = state();
    // An injected interface is returned as it is, with no key check.
    if (!s.injected) {
        const Key k = currentKey();
        // Rebuilds on first use, on any key change, or when no interface is held.
        if (!s.built || !(k == s.key) || !s.io) {
            s.io = build(k);
            s.key = k;
            s.built = true;
            // A new interface may log its first refusal again.
            s.errorLogged = false;
        }
    }
    return *s.io;
}

drv::SimulatedPortCard* SimulatedCard()
{
    // Null when real ports or an injected interface of another class stand behind the ports.
    return dynamic_cast<drv::SimulatedPortCard*>(&PortInterface());
}

void SetPortInterface(std::unique_ptr<drv::PortIO> io)
{
    PortState& s = state();
    // A null io clears both flags, so the next PortInterface call builds the automatic interface
    // again.
    s.injected = bool(io);
    s.io = std::move(io);
    s.built = s.injected;
}

void PortOut(uint16_t port, uint8_t value)
{
    try {
        PortInterface().outb(port, value);
    } catch (const std::exception& e) {
        logPortError(e.what());
    }
}

uint8_t PortIn(uint16_t port)
{
    try {
        return PortInterface().inb(port);
    } catch (const std::exception& e) {
        logPortError(e.what());
        // A refused read gives FF, as the port header states.
        return 0xFF;
    }
}

} // namespace orvobox
