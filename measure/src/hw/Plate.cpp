/*
 * Drives the pressure plate. TPlate reads its description from the plates table and points the
 * global Ports at the plate's I/O addresses. It reads frames either by direct port I/O (port and
 * quadrant plates) or through the driver wrappers (Fenwa and QMR38 families). A selection must
 * come first, because ReadOneFrame refuses a plate whose sensor count is zero or does not match
 * columns x rows. Scan averages several frames, and AutoGain searches the output level against
 * saturation. Ports, Ini and PauseFlag are globals shared with the rest of the program.
 */
#include "hw/Plate.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "hw/Driver.h"

#include <dbe/Dbe.h>
#include <orvo/platform/Messages.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <vector>

namespace orvobox {

namespace {

// The global plate: created when the library is loaded, freed when it is unloaded.
struct GlobalPlateLifetime {
    // Creates the plate only when none exists, so an earlier assignment is kept.
    GlobalPlateLifetime()
    {
        if (!GlobalPlate) GlobalPlate = new TPlate;
    }
    ~GlobalPlateLifetime()
    {
        delete GlobalPlate;
        GlobalPlate = nullptr;
    }
};
GlobalPlateLifetime g_plate;

} // namespace

// ProbeInterface tries these four sets in table order. The first set whose status answers stays
// current.
const TProbeSet ProbeTable[4] = {
    {0x306, 0x301, 0x302, 0x303, 0x304, 0x306},
    {0x30E, 0x309, 0x30A, 0x30B, 0x30C, 0x30E},
    {0x316, 0x311, 0x312, 0x313, 0x314, 0x316},
    {0x310, 0x311, 0x312, 0x313, 0x314, 0x315},
};

namespace {

// Busy wait of a number of empty loop turns (not calibrated in time).
void busyWait(int64_t turns)
{
    // The counter is volatile so the empty loop is not optimised away. Its length is a count of
    // turns, not a time.
    volatile int64_t i = 0;
    while (i < turns) {
        const int64_t next = i + 1;
        i = next;
    }
}

// Copies a probe set into the global Ports. ProbeInterface calls it before testing each set, so a
// failed probe leaves the last set in place.
void makeCurrent(const TProbeSet& set)
{
    Ports.Control = set.Control;
    Ports.D[0] = set.D1;
    Ports.D[1] = set.D2;
    Ports.D[2] = set.D3;
    Ports.D[3] = set.D4;
    Ports.Status = set.Status;
}

} // namespace

// Copies the description and the opened flag. The global Ports are not touched.
void TPlate::Assign(const TPlate& source)
{
    PlateType = source.PlateType;
    Name = source.Name;
    MaxVP = source.MaxVP;
    Columns = source.Columns;
    Rows = source.Rows;
    SensorWidth = source.SensorWidth;
    SensorHeight = source.SensorHeight;
    SensorCount = source.SensorCount;
    PortBase = source.PortBase;
    InterfaceOpened = source.InterfaceOpened;
}

// PortBase is always stored. Only the other plate types get P[0..3] set to base..base+3; for
// example, base 768 gives 768 to 771.
void TPlate::SetPortBase(uint16_t base)
{
    PortBase = base;
    if (PlateType == ptQuadrants || PlateType == ptFenwa || PlateType == ptRefused || PlateType == ptFenwa8)
        return;
    for (int i = 0; i < 4; ++i)
        Ports.P[i] = uint16_t(base + i);
}

void TPlate::ReadRecord(dbe::Table& plates)
{
    // Reads fixed field positions 0 to 6 of the current row.
    PlateType = plates.Fields(0)->AsInteger();
    Name = plates.Fields(1)->AsString().left(20);
    MaxVP = uint8_t(plates.Fields(2)->AsInteger());
    Columns = uint16_t(plates.Fields(3)->AsInteger());
    Rows = uint16_t(plates.Fields(4)->AsInteger());
    SensorWidth = float(plates.Fields(5)->AsFloat());
    SensorHeight = float(plates.Fields(6)->AsFloat());
    // Computed in 16 bits. For example, 300 x 300 = 90000 wraps to 24464, and ReadOneFrame then
    // refuses the plate.
    SensorCount = uint16_t(Columns * Rows);
    // The ports follow Ini.Adress each time a record is read.
    SetPortBase(Ini.Adress);
}

namespace {

bool findRow(dbe::Table& plates, const QString& indexName, const QVariant& key)
{
    // Opens the table when it is closed and switches its current index before the key search.
    if (!plates.Active())
        plates.Open();
    plates.setIndexName(indexName);
    return plates.FindKey(QVariantList{key});
}

} // namespace

bool TPlate::SelectByName(const QString& name, dbe::Table& plates)
{
    // The name is cut to 20 characters, the same length ReadRecord keeps.
    if (!findRow(plates, QStringLiteral("Name"), name.left(20)))
        return false;
    ReadRecord(plates);
    // Port plates succeed without touching the driver.
    if (IsPortPlate())
        return true;
    if (IsFenwa() || IsQmr38()) {
        driver::SetFrameSize(Columns, Rows);
        // The interface counts as opened only when the driver says so; a failed opening is
        // tried again (and reported) by the scan-speed measure.
        if (!InterfaceOpened)
            InterfaceOpened = (IsFenwa() ? driver::InitInterfaceFenwa() : driver::InitInterfaceQmr38()) >= 0;
        return true;
    }
    // Other plate types return false, but their record has already been copied into the plate.
    return false;
}

bool TPlate::SelectByID(int32_t id, dbe::Table& plates)
{
    if (!findRow(plates, QStringLiteral("ID_Pla"), id))
        return false;
    ReadRecord(plates);
    if (IsPortPlate())
        return true;
    if (IsFenwa()) {
        driver::SetFrameSize(Columns, Rows);
        if (!InterfaceOpened)
            InterfaceOpened = driver::InitInterfaceFenwa() >= 0;
        return true;
    }
    // For QMR38 plates, the interface is opened again on every selection by ID, its result is not
    // kept, and InterfaceOpened is left as it was.
    if (IsQmr38()) {
        driver::SetFrameSize(Columns, Rows);
        driver::InitInterfaceQmr38();
        return true;
    }
    return false;
}

void TPlate::ReadOneFrame(uint8_t* buffer)
{
    // No plate described, or one whose frame does not fit the 16-bit sensor count: a driver
    // would write columns x rows bytes past the buffer, so nothing is read.
    if (SensorCount == 0 || int(Columns) * int(Rows) != int(SensorCount))
        return;
    // Plate types not listed leave the buffer as it was.
    switch (PlateType) {
    case ptPort1:
    case ptPort2:
        ScanPort(buffer);
        break;
    case ptQuadrants:
        ScanQuadrants(buffer);
        break;
    case ptFenwa:
    case ptFenwa8:
        driver::SetFrameSize(Columns, Rows);
        // Type 8 plates come from the same driver family as type 4 and are read the same way.
        if (driver::AcquisitionImageFenwa(buffer) == -2) {
            driver::InitInterfaceFenwa();
            driver::AcquisitionImageFenwa(buffer);
        }
        break;
    case ptQmr38a:
    case ptQmr38b:
        driver::SetFrameSize(Columns, Rows);
        driver::AcquisitionImageQmr38(buffer);
        break;
    default:
        break;
    }
}

// Zero or one scan reads straight into the buffer. More than 200 scans reads nothing and leaves
// the buffer as it was.
void TPlate::Scan(uint8_t* buffer, uint8_t scans)
{
    if (!buffer)
        return;
    if (scans <= 1) {
        ReadOneFrame(buffer);
        return;
    }
    if (scans > 200)
        return;
    const size_t n = SensorCount;
    if (n == 0) {
        for (int k = 0; k < scans; ++k)
            ReadOneFrame(buffer);
        return;
    }
    // Each scan fills its own slice of n bytes in work; the buffer itself receives only the
    // averages.
    std::vector<uint8_t> work(size_t(scans) * n);
    for (int k = 0; k < scans; ++k)
        ReadOneFrame(work.data() + size_t(k) * n);
    // Truncated mean of the scans, sensor by sensor.
    for (size_t i = 0; i < n; ++i) {
        // At most 200 x 255 = 51000, so the sum fits. For example, scans of 10, 11 and 11 give 32
        // / 3 = 10.
        uint32_t sum = 0;
        for (int k = 0; k < scans; ++k)
            sum += work[size_t(k) * n + i];
        buffer[i] = uint8_t(sum / scans);
    }
}

// Port plates get the low byte on P[3] followed by Sleep(2). QMR38 plates go through the driver.
// Other types write nothing.
void TPlate::WriteLevel(uint16_t level)
{
    if (PlateType == ptPort1 || PlateType == ptPort2) {
        PortOut(Ports.P[3], uint8_t(level));
        orvo::platform::Sleep(2);
    } else if (IsQmr38()) {
        driver::ReglageTensionSortieQmr38(uint8_t(level));
    }
}

uint16_t TPlate::SetVP(uint16_t vp)
{
    // Clamped to 255; for example, 300 becomes 255. The return value is the level written, or 0
    // for plates without a level.
    vp = std::min<uint16_t>(vp, 255);
    if (PlateType == ptPort1 || PlateType == ptPort2 || IsQmr38()) {
        WriteLevel(vp);
        return vp;
    }
    return 0;
}

uint16_t TPlate::Calibrate()
{
    if (PlateType == ptPort1 || PlateType == ptPort2 || IsQmr38())
        return AutoGain();
    return 0;
}

// PauseFlag is set for the whole search. Each step writes mid and reads one frame. Any sensor at
// 250 or more moves high to mid; otherwise low moves to mid. The loop stops when high - low < 2,
// and the last mid is written again and returned. With MaxVP 255, the first level tried is 127.
uint16_t TPlate::AutoGain()
{
    PauseFlag = true;
    int low = 0;
    int high = MaxVP;
    int mid = 0;
    // Sized at least 1 so data() is never null. The frame is cleared before each read, so a
    // refused read counts as not saturated.
    std::vector<uint8_t> frame(std::max<size_t>(SensorCount, 1), 0);
    do {
        mid = low + (high - low) / 2;
        WriteLevel(uint16_t(mid));
        std::fill(frame.begin(), frame.end(), 0);
        Scan(frame.data(), 1);
        // Only the first SensorCount bytes are checked.
        const bool saturated = std::any_of(frame.begin(), frame.begin() + SensorCount,
                                           [](uint8_t v) { return v >= 250; });
        if (saturated)
            high = mid;
        else
            low = mid;
    } while (high - low >= 2);
    WriteLevel(uint16_t(mid));
    PauseFlag = false;
    return uint16_t(mid);
}

void TPlate::ScanPort(uint8_t* buffer)
{
    const uint16_t p0 = Ports.P[0], p1 = Ports.P[1], p2 = Ports.P[2];
    const uint8_t threshold = Ini.AcquiFilter;
    const int64_t delay = Ini.HorlogeDelay;
    // Sends the low byte of the sensor count before the loop. Each sensor then pulses P1 and P0,
    // waits HorlogeDelay turns and reads P1. Values below AcquiFilter become 0.
    PortOut(p2, uint8_t(SensorCount & 0xFF));
    busyWait(1);
    for (int i = 0; i < SensorCount; ++i) {
        busyWait(2);
        PortOut(p1, 0xFF);
        PortOut(p0, 0xFF);
        busyWait(delay);
        const uint8_t v = PortIn(p1);
        buffer[i] = v < threshold ? 0 : v;
    }
}

void TPlate::ScanQuadrants(uint8_t* buffer)
{
    const uint16_t ctl = Ports.Control, status = Ports.Status;
    const uint16_t d[4] = {Ports.D[0], Ports.D[1], Ports.D[2], Ports.D[3]};
    const uint8_t threshold = Ini.AcquiFilter;
    const int sensitivity = Ini.Sensitivity;
    // The scan fills a 32 x 32 frame; a plate described smaller only gets its own bytes.
    const int limit = SensorCount;

    // Pulses the control port with 2 and then 0 before the first row. The loop covers 16 passes x
    // 16 steps x 4 quadrants = 1024 bytes, which is 32 x 32.
    PortOut(ctl, 2);
    PortOut(ctl, 0);
    QElapsedTimer clock;
    for (int k = 0; k < 16; ++k) {
        // Cursors: D1 lower-left from row 31 up, D2 upper-left from row 15 up (both left to
        // right), D3 lower-right from row 16 down, D4 upper-right from row 0 down (right to left).
        int row[4] = {31 - k, 15 - k, 16 + k, k};
        int col[4] = {0, 0, 31, 31};
        for (int s = 0; s < 16; ++s) {
            for (int j = 0; j < 4; ++j)
                PortOut(d[j], 0);
            // Wait for the four conversions, bounded: a plate that stops answering gives an
            // empty frame instead of hanging the host.
            clock.start();
            unsigned spins = 0;
            while ((PortIn(status) & 0xF0) != 0) {
                // The clock is checked once every 64 spins. On a time-out, only the first limit
                // bytes are cleared and the rest of the frame is abandoned.
                if ((++spins & 0x3F) == 0 && clock.elapsed() > QuadrantStatusTimeoutMs) {
                    std::memset(buffer, 0, size_t(limit));
                    WriteLog(QStringLiteral("Scan plate : no answer from the port card (status time-out)"));
                    return;
                }
            }
            for (int j = 0; j < 4; ++j) {
                const uint8_t raw = PortIn(d[j]);
                // For example, with threshold 5 and sensitivity 4, raw 3 gives 0, raw 40 gives 160
                // and raw 100 is capped at 255.
                const uint8_t v = raw < threshold ? 0 : uint8_t(std::min(int(raw) * sensitivity, 255));
                // For example, on pass 0 and step 0, D1 writes index 31 * 32 + 0 = 992 and D4
                // writes 0 * 32 + 31 = 31.
                const int index = row[j] * 32 + col[j];
                if (index < limit)
                    buffer[index] = v;
            }
            // Pulses the control port with 8 after each group of four reads and with 4 after each
            // pass, each pulse followed by 0.
            PortOut(ctl, 8);
            PortOut(ctl, 0);
            col[0]++;
            col[1]++;
            col[2]--;
            col[3]--;
        }
        PortOut(ctl, 4);
        PortOut(ctl, 0);
    }
}

// For each set: a 2-then-0 control pulse, zeros on D1 to D4, Sleep(100), then a test that the
// status high nibble is clear. Success keeps that set current.
bool TPlate::ProbeInterface()
{
    for (const TProbeSet& set : ProbeTable) {
        makeCurrent(set);
        PortOut(set.Control, 2);
        PortOut(set.Control, 0);
        PortOut(set.D1, 0);
        PortOut(set.D2, 0);
        PortOut(set.D3, 0);
        PortOut(set.D4, 0);
        orvo::platform::Sleep(100);
        if ((PortIn(set.Status) & 0xF0) == 0)
            return true;
    }
    return false;
}

} // namespace orvobox
