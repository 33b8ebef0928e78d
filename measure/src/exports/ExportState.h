#pragma once
// State and helpers shared by the acquisition, access and drawing exports: the drawing target's
// device-context switch, the guard that keeps an acquisition in progress from being replaced
// under its feet, the loading rule of the identifier-based exports and the dynamic image mapping.
#include "draw/ToolItems.h"

#include <OrvoBox.h>

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

namespace dbe { class Table; }

namespace orvobox {

class TAcqui;

namespace exports {

// Set while the drawing target is a device context of the library's own bitmap (OVDrawMultiSave).
inline bool TargetIsDC = false;
// Set for the whole of OVCreate, dialogs and storage included (the idle flag is true again
// while the parameter dialogs are shown).
inline bool CreateRunning = false;

// True while OVCreate, an acquisition read or a live window runs: the exports that load,
// replace or edit the current acquisition or the drawing target refuse with -3 then.
bool AcquisitionBusy();
constexpr int32_t kBusy = -3;

// The measuring tool's items drawn with every image, and where the tool learns the drawing
// rectangle; both unset until the tool registers them.
using ToolItemsProvider = std::function<const draw::ToolItems*()>;
using ToolRectListener = std::function<void(const QRect& rect)>;
void setToolItemsProvider(ToolItemsProvider provider);
void setToolRectListener(ToolRectListener listener);
const draw::ToolItems* toolItems();
void notifyToolRect(const QRect& rect);

// The library's Data.DB and Plates.db tables (null before OVInit / after OVExit).
dbe::Table* acqTable();
dbe::Table* plateTable();

// Shared loading rule: 0 when ID is the current acquisition's, else the result of loading it
// into the current acquisition (NbImages, or -1 no row, -2 no plate, -3 exception, -4 empty).
// Force reloads even when ID is current. Never throws.
int loadCurrent(int32_t id, bool force = false);
// Loads ID into another acquisition object (its own result codes as above). Never throws.
int loadInto(TAcqui& acq, int32_t id);

// Image mapping of dynamic acquisitions (1-based numbers): above NbImages div 2 the maximum
// image of the side (NbImages + 1 for side 1, NbImages + 2 otherwise); otherwise side 2 adds
// NbImages div 2. Other kinds keep the number.
int mapImage(const TAcqui& acq, int image, int side);

// Finds row ID of Data.DB (after refreshing the table); false when there is none or no table.
bool findAcqRow(int32_t id);

// Sets the drawing target (the body of OVInitDraw).
void setDrawTarget(int32_t handle, const QRect& rect);

// A file name given for a picture: relative names go to the process's private temporary folder
// (the hand-over files such as "_SYSTEM.BMP" live there).
QString outputPath(const QString& fileName);

// Real48 of the interface.
OVReal48 toReal48(double v);
double fromReal48(const OVReal48& r);

} // namespace exports
} // namespace orvobox
