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

// Set while an export other than OVCreate shows one of the library's modal dialogs (the
// gait-line file dialog): the host's handlers run meanwhile. The export has taken what it needs
// from the current acquisition before, so the host may draw and read acquisitions as usual; only
// what takes the main form away or needs it (OVExit, OVCreate, the dialog again) waits.
inline bool DialogRunning = false;
// Set for the whole of OVInit (the scan-speed measure pumps the host's messages).
inline bool InitRunning = false;

// True while OVInit, OVCreate, an acquisition read or a live window runs: the exports that load,
// replace or edit the current acquisition or the drawing target refuse with -3 then.
bool AcquisitionBusy();
// AcquisitionBusy, or a modal dialog of an export is open over the main form.
bool FormBusy();
constexpr int32_t kBusy = -3;

// Sets a flag for a scope (the running flags above).
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
private:
    bool& m_flag;
};

// Pictures the exports make: at most kMaxPictureSide pixels a side and kMaxPicturePixels in all
// (larger requests are refused rather than allocated), placed at coordinates within
// +/- kMaxCoordinate.
constexpr int64_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(64) * 1024 * 1024;
constexpr int64_t kMaxCoordinate = int64_t(1) << 24;
// A picture of width x height pixels can be made (both above 0 and within the limits).
bool pictureSizeOk(int64_t width, int64_t height);
// The rectangle (left, top)-(right, bottom) as a QRect, when it is not empty or inverted, its
// size passes pictureSizeOk and its corners are within the coordinate limit; false otherwise.
bool pictureRect(int64_t left, int64_t top, int64_t right, int64_t bottom, QRect& out);
// An area given by two corners in any order (a legend may be drawn mirrored): its corners
// within the coordinate limit and its size, taken positive, within the picture limits
// (an empty area is accepted; it draws nothing).
bool areaWithinLimits(int64_t left, int64_t top, int64_t right, int64_t bottom);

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

// Sets the drawing target (the body of OVInitDraw).
void setDrawTarget(int32_t handle, const QRect& rect);

// A file name given for a picture: relative names go to the process's private temporary folder
// (the hand-over files such as "_SYSTEM.BMP" live there).
QString outputPath(const QString& fileName);

// Image (0-based) of acq drawn in view with the centre-line style, with the measuring tool's
// items, as a bitmap of rect's size into fileName, through the renderer's save-to-file mode. It
// is drawn into a fresh temporary file and moved into place only when complete, so a failed
// drawing or write leaves no file (nor the former one at a name it could not replace). True when
// the file was written.
bool drawImageToFile(TAcqui& acq, int image, int view, int style, const QRect& rect, const QString& fileName);

// Real48 of the interface.
OVReal48 toReal48(double v);
double fromReal48(const OVReal48& r);

} // namespace exports
} // namespace orvobox
