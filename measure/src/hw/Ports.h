#pragma once
// The port interface of the port plates (types 1 to 3).
//
// By default a simulated card stands behind the ports: a serial card at [PLATE] Adress for
// plate types 1 and 2, a quadrant card for type 3. Real x86 ports are used only when
// [PLATE] RealPorts is set, and then only the card's four ports from the current port base
// (types 1, 2) or the ports of the type-3 probe table may be touched. A refused access reads
// FF and writes nothing; it is logged once.
#include <orvo/drivers/PortIO.h>

#include <memory>

namespace orvobox {

// The interface in use, built (or rebuilt) from the global plate and the settings.
orvo::drivers::PortIO& PortInterface();
// The simulated card in use, or null when real ports (or an injected interface) serve.
orvo::drivers::SimulatedPortCard* SimulatedCard();
// Puts an interface in place of the automatic one (tests); null returns to the automatic one.
void SetPortInterface(std::unique_ptr<orvo::drivers::PortIO> io);

} // namespace orvobox
