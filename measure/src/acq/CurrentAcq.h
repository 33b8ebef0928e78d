// The library's one acquisition object (CurrentAcq, core/Globals.h: created at load, freed at
// unload), the library's tables it is read from, and the loading rule that the identifier-based
// exports and the analysis windows share.
#pragma once

#include <cstdint>

namespace dbe { class Table; }

namespace orvobox {

class TAcqui;

// The library's Data.DB and Plates.db tables (null before OVInit / after OVExit).
dbe::Table* acqTable();
dbe::Table* plateTable();

// Shared loading rule: 0 when ID is the current acquisition's, else the result of loading it
// into the current acquisition (NbImages, or -1 no row, -2 no plate, -3 exception, -4 empty).
// Force reloads even when ID is current. -1 while the library is not initialised (nothing is
// current then). Never throws.
int loadCurrent(int32_t id, bool force = false);
// Loads ID into another acquisition object (its own result codes as above). Never throws.
int loadInto(TAcqui& acq, int32_t id);

// Image mapping of dynamic acquisitions (1-based numbers): above NbImages div 2 the maximum
// image of the side (NbImages + 1 for side 1, NbImages + 2 otherwise); otherwise side 2 adds
// NbImages div 2. Other kinds keep the number.
int mapImage(const TAcqui& acq, int image, int side);

// Finds row ID of Data.DB as stored now (FindStoredRow); false when there is none or no table.
bool findAcqRow(int32_t id);

} // namespace orvobox
