#pragma once
// Small routines on byte images (one byte per sensor, row after row, column index fastest)
// and TRealList, a list of doubles. None keeps state.
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvobox {

// The range error of the class library.
class ERangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// A list of doubles (the values are copies owned by the list).
class TRealList {
public:
    // Appends a copy of Value; returns its index.
    int AddReal(double Value);
    // The value at Index; any index outside 0..Count-1 raises ERangeError
    // "RealList : Index out of bounds".
    double GetReal(int Index) const;
    void ClearAll();
    int Count() const { return static_cast<int>(m_items.size()); }
    const std::vector<double>& values() const { return m_items; }
    void reserve(int n) { m_items.reserve(n); }

private:
    std::vector<double> m_items;
};

// A column position in sensor steps from the first sensor -> centimetres from the middle of a row
// of Count sensors of Pitch mm (index (Count - 1) / 2).
double PlateCentreX(double Pitch, int Count, double X);
// The same for a row position, turned so that it grows upwards (towards row 0).
double PlateCentreY(double Pitch, int Count, double Y);

void ReplaceChar(QString& S, QChar Find, QChar Replace);

// Dst (4 x Columns x Rows bytes) := Src doubled in both directions.
void Interpolate2x(const uint8_t* Src, uint8_t* Dst, uint16_t Columns, uint16_t Rows);
// Every byte below Threshold becomes 0.
void ApplyThreshold(uint8_t* Buffer, int Count, uint8_t Threshold);
// True when at least Needed of Data[Count-1] down to Data[1] exceed Threshold (Data[0] is
// never examined). The start trigger of a dynamic acquisition.
bool EnoughAbove(const uint8_t* Data, int Count, uint8_t Threshold, uint8_t Needed);
// The largest byte and the index of its first occurrence (0, 0 for an image of zeros).
void ImageMax(const uint8_t* Data, int Count, uint8_t& Max, int32_t& Index);
// Dst[i] := (sum of Src[i + k*FrameSize], k = 0..N-1) div N.
void AverageFrames(const uint8_t* Src, uint8_t* Dst, int FrameSize, int N);
// Dst[i] := largest of Src[i + k*FrameSize], k = 0..N-1; returns FrameSize.
int MaxOfFrames(const uint8_t* Src, uint8_t* Dst, int FrameSize, int N);
// Quarter turns. The column and row counts are not exchanged: on a non-square image these
// are plain permutations of the bytes, not turns.
void RotateImageRight(const uint8_t* Src, uint8_t* Dst, uint8_t Columns, uint8_t Rows);
void RotateImageLeft(const uint8_t* Src, uint8_t* Dst, uint8_t Columns, uint8_t Rows);

// Confines the mouse cursor to left..left+width, top..top+height (screen coordinates) until
// ReleaseCursorClip.
void ClipCursorTo(int left, int top, int width, int height);
void ReleaseCursorClip();

} // namespace orvobox
