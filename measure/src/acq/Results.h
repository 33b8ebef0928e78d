#pragma once
// Results computed from one image of an acquisition: load, contact surface, peak, centres of
// pressure of the zone and of the two halves, mean and peak pressure from the patient's weight.
#include <cstdint>

namespace orvobox {

class TAcqui;

// Three values of one part of an image: surface, percent of the image's load, share of the
// two parts' mean pressures in percent.
struct TRepartitionResults {
    double Surface = 0;
    double LoadPercent = 0;
    double PressureShare = 0;
    double& operator[](int i) { return i == 0 ? Surface : (i == 1 ? LoadPercent : PressureShare); }
    double operator[](int i) const { return i == 0 ? Surface : (i == 1 ? LoadPercent : PressureShare); }
};

// Kind argument of CalcCOP.
enum TCOPKind : uint8_t { copWhole = 0, copLeft = 1, copRight = 2 };

class TResults {
public:
    explicit TResults(TAcqui* Acqui);

    // Left-half and right-half centres, then the zone values of the whole plate.
    void Calc(int Image);
    void CalcLeft(int Image);
    void CalcRight(int Image);
    // Rows FirstRow..FirstRow+RowCount-1, columns FirstCol..FirstCol+ColCount-1 (1-based);
    // Image counted from 0.
    void CalcZone(int Image, int FirstRow, int FirstCol, int RowCount, int ColCount);
    void CalcCOP(int Image, int Kind, int FirstRow, int FirstCol, int RowCount, int ColCount);
    // Side 0 left/right halves, 1 the two row halves of the left half, 2 of the right half.
    void CalcRepartition(int Image, int Side, float Weight, int Columns, int Rows, TRepartitionResults& PartA,
                         TRepartitionResults& PartB);

    bool Valid = false;
    bool COPValid = false;
    double COPX = 0;  // sensor steps from 0
    double COPY = 0;
    bool LeftCOPValid = false;
    double LeftCOPX = 0;
    double LeftCOPY = 0;
    bool RightCOPValid = false;
    double RightCOPX = 0;
    double RightCOPY = 0;
    bool PeakValid = false;
    double PeakX = 0;  // column from 0
    double PeakY = 0;  // row from 0
    uint8_t PeakValue = 0;
    double PeakPressure = 0;
    int32_t LoadSum = 0;
    double MeanPressure = 0;
    int32_t Surface = 0;  // sensor count, or cm² (rounded) when more than 3 sensors are loaded
    float SensorPressure = 0;
    TAcqui* Acquisition = nullptr;  // not owned

private:
    void finishZone(int64_t load, int64_t sumX, int64_t sumY, int count);
};

} // namespace orvobox
