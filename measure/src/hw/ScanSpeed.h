#pragma once
// The scan-speed measure: how many frames the global plate hands over in a given time (OVInit
// measures it once, OVScanSpeed again).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvobox {

// Frames read in 1000 ms with Scans scans per frame; 0 when the plate's interface cannot be
// found or opened. Needs the hidden main form (0 without it).
int32_t MeasureScanSpeed(uint8_t scans, int durationMs = 1000);
// Length of the scan-speed measure that OVInit runs (1000 ms; tests shorten it).
inline int ScanSpeedMeasureMs = 1000;

// When each read of the scan-speed measure began and ended (ns from the measure's start): the
// first reads are kept (a plate's buffer is long emptied by then), the rest only counted.
struct ScanTimes {
    static constexpr size_t kKept = 4096;
    std::vector<int64_t> starts, ends;
    int64_t count = 0;
    int64_t lastEnd = 0;
    void add(int64_t startNs, int64_t endNs);
};
// Frames per durationMs that the reads show: the rate after the frames a plate had buffered
// before the measure (handed over at once), else the count scaled to the tookNs that elapsed.
int32_t FramesPerPeriod(const ScanTimes& times, int64_t tookNs, int durationMs);

} // namespace orvobox
