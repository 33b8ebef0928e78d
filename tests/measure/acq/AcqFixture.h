#pragma once
// Small acquisitions built in memory for the tests.
#include "acq/Acqui.h"
#include "core/Globals.h"
#include "hw/Plate.h"

#include <QByteArray>
#include <initializer_list>

namespace acqtest {

using namespace orvobox;

// Describes a plate of cols x rows sensors of w x h mm on the acquisition.
inline void describePlate(TAcqui& a, int cols, int rows, float w = 10, float h = 10, int type = 1)
{
    TPlate& p = a.Plate();
    p.PlateType = type;
    p.Columns = static_cast<uint16_t>(cols);
    p.Rows = static_cast<uint16_t>(rows);
    p.SensorWidth = w;
    p.SensorHeight = h;
    p.SensorCount = static_cast<uint16_t>(cols * rows);
    a.DimImage = static_cast<uint16_t>(cols * rows);
}

// Room for every image of the kind, all zero.
inline void makeFrames(TAcqui& a, int kind, int nbImages)
{
    a.TypeAcq = static_cast<uint8_t>(kind);
    a.NbImages = static_cast<uint16_t>(nbImages);
    a.Frames = QByteArray(static_cast<qsizetype>(a.ImageCount()) * a.DimImage, '\0');
    a.Loaded = true;
}

// Sensor (row, column) counted from 0 of image p.
inline void setSensor(TAcqui& a, int p, int row, int col, uint8_t v)
{
    a.Image(p)[row * a.Columns() + col] = v;
}
inline uint8_t sensor(const TAcqui& a, int p, int row, int col)
{
    return a.Image(p)[row * a.Columns() + col];
}

// Library-wide settings the computations read, put back after each test.
struct GlobalsGuard {
    uint8_t threshold = ActiveThreshold;
    TUnits units = Units;
    TIniSettings ini = Ini;
    int32_t scanSpeed = ScanSpeed;
    bool idle = IdleFlag;
    int32_t host = HostWindow;
    int32_t drawHandle = DrawHandle;
    QRect drawRect = DrawRect;
    GlobalsGuard()
    {
        ActiveThreshold = 30;
        Units.PressureFactor = 1;
        Units.SurfaceFactor = 1;
        Units.LengthFactor = 1;
        IdleFlag = true;
    }
    ~GlobalsGuard()
    {
        ActiveThreshold = threshold;
        Units = units;
        Ini = ini;
        ScanSpeed = scanSpeed;
        IdleFlag = idle;
        HostWindow = host;
        DrawHandle = drawHandle;
        DrawRect = drawRect;
    }
};

} // namespace acqtest
