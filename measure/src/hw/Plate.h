#pragma once
// TPlate: the pressure platform in use and the reading of raw frames from it.
//
// A frame is one byte per sensor, Columns x Rows bytes, row after row, column index fastest.
// Plate types 1 and 2 are read through the port card (ports base..base+3), type 3 through a
// probed set of ports (32 x 32 sensors), types 4 and 8 through the fenwa entry points of the
// driver library, types 5 and 6 through its QMR38 entry points; type 7 is refused.
#include <QString>
#include <cstdint>

namespace dbe { class Table; }

namespace orvobox {

enum TPlateType : int32_t {
    ptPort1 = 1, ptPort2 = 2, ptQuadrants = 3, ptFenwa = 4, ptQmr38a = 5, ptQmr38b = 6,
    ptRefused = 7, ptFenwa8 = 8
};

class TPlate {
public:
    TPlate() = default;  // every field zero, interface not opened

    int32_t PlateType = 0;       // TPlateType = ID_Pla of Plates.db
    QString Name;                // at most 20 characters
    uint8_t MaxVP = 0;           // upper bound of the gain search
    uint16_t Columns = 0;
    uint16_t Rows = 0;
    float SensorWidth = 0.0f;    // mm, across a row
    float SensorHeight = 0.0f;   // mm, along a column
    uint16_t SensorCount = 0;    // Columns x Rows = bytes per frame
    uint16_t PortBase = 0;       // first port of the port card (types 1, 2)
    bool InterfaceOpened = false;

    // Copies every field, the interface-opened flag included.
    void Assign(const TPlate& source);
    // Stores the base; unless the type is 3, 4, 7 or 8 also moves the library-wide P0..P3.
    void SetPortBase(uint16_t base);
    // Reads positions 0..6 of the current row of the plate table, then SetPortBase(Ini.Adress).
    void ReadRecord(dbe::Table& plates);
    // Finds the row by index "Name" and selects it (opens a fenwa/QMR38 interface once).
    bool SelectByName(const QString& name, dbe::Table& plates);
    // Finds the row by index "ID_Pla" and selects it (QMR38 interfaces are re-opened every time).
    bool SelectByID(int32_t id, dbe::Table& plates);
    // One frame into buffer (SensorCount bytes at least): Scans 0 or 1 one read, 2..200 the
    // truncated mean of Scans reads, above 200 nothing.
    void Scan(uint8_t* buffer, uint8_t scans);
    // Output level: clamped to 255; types 1, 2 to port P3 (then 2 ms), 5, 6 through the driver.
    // Returns the level written, 0 for other types.
    uint16_t SetVP(uint16_t vp);
    // Types 1, 2, 5, 6: AutoGain; other types 0 and the output level untouched.
    uint16_t Calibrate();
    // Output-level search by dichotomy between 0 and MaxVP; returns the last midpoint tried.
    uint16_t AutoGain();
    // Finds the type-3 port set (probe table order); false leaves the fourth set current.
    bool ProbeInterface();

    // Frame readers of the port plates (exposed for tests).
    void ScanPort(uint8_t* buffer);
    void ScanQuadrants(uint8_t* buffer);

    bool IsPortPlate() const { return PlateType >= 1 && PlateType <= 3; }
    bool IsFenwa() const { return PlateType == ptFenwa || PlateType == ptFenwa8; }
    bool IsQmr38() const { return PlateType == ptQmr38a || PlateType == ptQmr38b; }

private:
    void ReadOneFrame(uint8_t* buffer);
    void WriteLevel(uint16_t level);
};

// Library-wide port state, shared by every TPlate.
struct TPortState {
    uint16_t P[4] = {0x300, 0x301, 0x302, 0x303};  // port card P0..P3
    // type-3 set: control, D1..D4, status
    uint16_t Control = 0x310;
    uint16_t D[4] = {0x311, 0x312, 0x313, 0x314};
    uint16_t Status = 0x315;
};
inline TPortState Ports;

// One type-3 candidate set of the probe table.
struct TProbeSet { uint16_t Control, D1, D2, D3, D4, Status; };
extern const TProbeSet ProbeTable[4];

// Time limit of one status wait of the type-3 scan, in ms; after it the frame reads as empty.
inline int QuadrantStatusTimeoutMs = 50;

// One byte to / from an I/O port (through the library's port interface).
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

} // namespace orvobox
