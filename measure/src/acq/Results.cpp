#include "acq/Results.h"

#include "acq/AcqEnv.h"
#include "acq/Acqui.h"

#include <orvo/common/Delphi.h>

#include <algorithm>
#include <utility>

namespace orvobox {

TResults::TResults(TAcqui* Acqui) : Acquisition(Acqui) {}

namespace {

struct PassSums {
    int64_t sum[3] = {0, 0, 0}, sumX[3] = {0, 0, 0}, sumY[3] = {0, 0, 0};  // left, right, whole
    int count = 0;
    uint8_t peakValue = 0;
    int peakX = 0, peakY = 0;
};

// One pass over an image of Columns (C when not 0) x rows: the loaded values (strictly above
// the threshold) summed with their column and row weights (1-based) over the left half, the
// right half and the whole row, their count, and the first largest value in row-major order.
// Each row: its largest value first (a row without load is skipped), then the loaded values
// masked into a work row and summed by halves, without a branch per sensor.
template <int C>
void onePass(const uint8_t* img, int rows, int columns, uint8_t threshold, PassSums& a)
{
    const int cols = C ? C : columns;
    const int half = cols / 2;
    constexpr int kChunk = C ? C : 256;
    uint16_t masked[kChunk];
    for (int r = 1; r <= rows; ++r) {
        const uint8_t* line = img + static_cast<size_t>(r - 1) * cols;
        uint8_t rowMax = 0;
        for (int c = 0; c < cols; ++c) rowMax = std::max(rowMax, line[c]);
        if (rowMax <= threshold) continue;
        if (rowMax > a.peakValue) {
            int c = 0;
            while (line[c] != rowMax) ++c;
            a.peakValue = rowMax;
            a.peakX = c;
            a.peakY = r - 1;
        }
        uint32_t rowSum[3] = {0, 0, 0}, rowX[3] = {0, 0, 0}, n = 0;
        for (int c0 = 0; c0 < cols; c0 += kChunk) {
            const int c1 = std::min(cols, c0 + kChunk);
            for (int c = c0; c < c1; ++c) {
                const uint16_t v = line[c];
                const uint16_t keep = v > threshold ? 0xFFFF : 0;
                masked[c - c0] = v & keep;
                n += keep & 1u;
            }
            // Columns (from 0) below half: left; below 2 half: right; an odd last one: neither.
            const int leftEnd = std::clamp(half, c0, c1), rightEnd = std::clamp(2 * half, c0, c1);
            for (int c = c0; c < leftEnd; ++c) {
                rowSum[0] += masked[c - c0];
                rowX[0] += static_cast<uint32_t>(masked[c - c0]) * static_cast<uint32_t>(c + 1);
            }
            for (int c = leftEnd; c < rightEnd; ++c) {
                rowSum[1] += masked[c - c0];
                rowX[1] += static_cast<uint32_t>(masked[c - c0]) * static_cast<uint32_t>(c + 1);
            }
            for (int c = rightEnd; c < c1; ++c) {
                rowSum[2] += masked[c - c0];
                rowX[2] += static_cast<uint32_t>(masked[c - c0]) * static_cast<uint32_t>(c + 1);
            }
        }
        a.count += static_cast<int>(n);
        rowSum[2] += rowSum[0] + rowSum[1];
        rowX[2] += rowX[0] + rowX[1];
        for (int k = 0; k < 3; ++k) {
            a.sum[k] += rowSum[k];
            a.sumX[k] += rowX[k];
            a.sumY[k] += static_cast<int64_t>(r) * rowSum[k];
        }
    }
}

// The part of the image a zone covers, 1-based and inclusive, clipped to the image.
struct Zone {
    int firstRow, firstCol, lastRow, lastCol;
};

Zone clipZone(int firstRow, int firstCol, int rowCount, int colCount, int rows, int cols)
{
    return Zone{std::max(firstRow, 1), std::max(firstCol, 1), std::min(firstRow + rowCount - 1, rows),
                std::min(firstCol + colCount - 1, cols)};
}

// The loaded values of a zone (strictly above the threshold) summed with their column and row
// weights (1-based); onLoaded sees each of them with its row and column (1-based).
struct ZoneSums {
    int64_t load = 0, sumX = 0, sumY = 0;
};

template <class OnLoaded>
ZoneSums weightedSums(const uint8_t* img, int cols, const Zone& z, uint8_t threshold, OnLoaded onLoaded)
{
    ZoneSums s;
    for (int r = z.firstRow; r <= z.lastRow; ++r) {
        const uint8_t* line = img + static_cast<size_t>(r - 1) * cols;
        int64_t rowLoad = 0;
        for (int c = z.firstCol; c <= z.lastCol; ++c) {
            const uint8_t v = line[c - 1];
            if (v <= threshold) continue;
            onLoaded(v, r, c);
            rowLoad += v;
            s.sumX += static_cast<int64_t>(c) * v;
        }
        s.load += rowLoad;
        s.sumY += static_cast<int64_t>(r) * rowLoad;
    }
    return s;
}

// A centre of pressure (0-based) from weighted sums; left as it is when nothing is loaded.
void setCentre(int64_t load, int64_t sumX, int64_t sumY, bool& valid, double& x, double& y)
{
    if (load <= 0) return;
    x = static_cast<double>(sumX) / static_cast<double>(load) - 1;
    y = static_cast<double>(sumY) / static_cast<double>(load) - 1;
    valid = true;
}

} // namespace

void TResults::Calc(int Image)
{
    // The two half-plate centres and the whole-plate zone in one pass over the image; the
    // same values as CalcCOP left, CalcCOP right, then CalcZone over the whole plate.
    const int cols = Acquisition->Columns();
    const int rows = Acquisition->Rows();
    LeftCOPValid = RightCOPValid = false;
    const uint8_t* img = std::as_const(*Acquisition).Image(Image);   // read only: the frames stay shared
    if (!img || cols <= 0 || rows <= 0) {
        CalcZone(Image, 1, 1, rows, cols);
        return;
    }
    PeakValid = COPValid = Valid = false;
    Surface = 0;
    LoadSum = 0;
    MeanPressure = PeakPressure = 0;
    PeakValue = 0;
    const uint8_t threshold = env::activeThreshold();

    PassSums a;
    switch (cols) {
    // The usual plate widths get loops of a known length, which the compiler turns into
    // vector code.
    case 16: onePass<16>(img, rows, cols, threshold, a); break;
    case 32: onePass<32>(img, rows, cols, threshold, a); break;
    case 48: onePass<48>(img, rows, cols, threshold, a); break;
    case 64: onePass<64>(img, rows, cols, threshold, a); break;
    default: onePass<0>(img, rows, cols, threshold, a); break;
    }
    if (a.peakValue > 0) {
        PeakValue = a.peakValue;
        PeakValid = true;
        PeakX = a.peakX;
        PeakY = a.peakY;
    }
    const int64_t* sum = a.sum;
    const int64_t* sumX = a.sumX;
    const int64_t* sumY = a.sumY;
    const int count = a.count;
    setCentre(sum[0], sumX[0], sumY[0], LeftCOPValid, LeftCOPX, LeftCOPY);
    setCentre(sum[1], sumX[1], sumY[1], RightCOPValid, RightCOPX, RightCOPY);
    finishZone(sum[2], sumX[2], sumY[2], count);
}

void TResults::CalcLeft(int Image)
{
    CalcZone(Image, 1, 1, Acquisition->Rows(), Acquisition->Columns() / 2);
}

void TResults::CalcRight(int Image)
{
    const int cols = Acquisition->Columns();
    CalcZone(Image, 1, cols / 2 + 1, Acquisition->Rows(), cols / 2);
}

void TResults::CalcZone(int Image, int FirstRow, int FirstCol, int RowCount, int ColCount)
{
    PeakValid = COPValid = Valid = false;
    Surface = 0;
    LoadSum = 0;
    MeanPressure = PeakPressure = 0;
    PeakValue = 0;

    const uint8_t* img = std::as_const(*Acquisition).Image(Image);   // read only: the frames stay shared
    if (!img) return;
    const uint8_t threshold = env::activeThreshold();
    const Zone zone = clipZone(FirstRow, FirstCol, RowCount, ColCount, Acquisition->Rows(), Acquisition->Columns());
    int count = 0;
    const ZoneSums z = weightedSums(img, Acquisition->Columns(), zone, threshold, [&](uint8_t v, int r, int c) {
        ++count;
        if (v > PeakValue) {
            PeakValue = v;
            PeakValid = true;
            PeakX = c - 1;
            PeakY = r - 1;
        }
    });
    finishZone(z.load, z.sumX, z.sumY, count);
}

void TResults::finishZone(int64_t load, int64_t sumX, int64_t sumY, int count)
{
    Surface = count;
    LoadSum = static_cast<int32_t>(load);
    if (load == 0) return;

    setCentre(load, sumX, sumY, COPValid, COPX, COPY);
    Valid = true;
    if (count < 4) return;

    const double w = Acquisition->SensorWidth();
    const double h = Acquisition->SensorHeight();
    const double P = Acquisition->Poids;
    SensorPressure = (w * h > 0) ? static_cast<float>(P * 1000 * 100 / (w * h)) : 0.0f;
    const double area = count * w * h * 0.01;  // cm²
    Surface = static_cast<int32_t>(orvo::common::Round(area));
    if (Surface == 0) return;  // a contact surface too small to measure: no pressures
    // The load is spread over the contact surface itself, not over the whole cm² shown: a heel of
    // 7 sensors of 8 mm (4.48 cm², shown 4) would have a mean 12 % too high, above its own peak
    // (which is one sensor's load over one sensor's area). Computed in double: LoadSum x 1000
    // does not fit 32 bits on a large plate.
    MeanPressure = P * (static_cast<double>(load) * 1000.0) / area;
    PeakPressure = MeanPressure * PeakValue * count / static_cast<double>(load);
}

void TResults::CalcCOP(int Image, int Kind, int FirstRow, int FirstCol, int RowCount, int ColCount)
{
    bool* valid;
    double *x, *y;
    switch (Kind) {
    case copWhole: valid = &COPValid; x = &COPX; y = &COPY; break;
    case copLeft: valid = &LeftCOPValid; x = &LeftCOPX; y = &LeftCOPY; break;
    case copRight: valid = &RightCOPValid; x = &RightCOPX; y = &RightCOPY; break;
    default: return;
    }
    *valid = false;
    const uint8_t* img = std::as_const(*Acquisition).Image(Image);   // read only: the frames stay shared
    if (!img) return;
    const Zone zone = clipZone(FirstRow, FirstCol, RowCount, ColCount, Acquisition->Rows(), Acquisition->Columns());
    const ZoneSums z = weightedSums(img, Acquisition->Columns(), zone, env::activeThreshold(), [](uint8_t, int, int) {});
    setCentre(z.load, z.sumX, z.sumY, *valid, *x, *y);
}

void TResults::CalcRepartition(int Image, int Side, float Weight, int Columns, int Rows,
                               TRepartitionResults& PartA, TRepartitionResults& PartB)
{
    PartA = TRepartitionResults{};
    PartB = TRepartitionResults{};
    const int C2 = Columns / 2;
    const int R2 = Rows / 2;
    const double surfFactor = env::surfaceFactor();

    CalcZone(Image, 1, 1, Rows, Columns);
    const int64_t T = LoadSum;

    auto part = [&](int firstRow, int firstCol, int rowCount, int colCount, TRepartitionResults& out) {
        CalcZone(Image, firstRow, firstCol, rowCount, colCount);
        out[0] = Surface * surfFactor;
        out[1] = T > 0 ? LoadSum * 100.0 / static_cast<double>(T) : 0.0;
        return Surface > 0 ? out[1] * Weight * 10 / Surface : 0.0;
    };

    double MA, MB;
    switch (Side) {
    case 0:
        MA = part(1, 1, Rows, C2, PartA);
        MB = part(1, C2 + 1, Rows, C2, PartB);
        break;
    case 1:
        MA = part(1, 1, R2, C2, PartA);
        MB = part(R2 + 1, 1, R2, C2, PartB);
        break;
    default:
        MA = part(1, C2 + 1, R2, C2, PartA);
        MB = part(R2 + 1, C2 + 1, R2, C2, PartB);
        break;
    }
    if (MA > 0) {
        PartA[2] = MA / (MB + MA) * 100;
        PartB[2] = 100 - PartA[2];
    } else {
        PartA[2] = 0;
        PartB[2] = MB > 0 ? 100 : 0;
    }
}

} // namespace orvobox
