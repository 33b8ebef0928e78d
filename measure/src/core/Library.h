#pragma once
// Loading and unloading of the library, host recognition, the scan-speed measure.
#include <QString>
#include <cstdint>

#include "core/Globals.h"

namespace orvobox {

// THostKind of an executable file name: "tavrine" 2, "orvo99" 4, else 0; compared without
// case and without a ".exe" ending.
int32_t HostKindFromName(const QString& exeFileName);

// Frames read in 1000 ms with Scans scans per frame; 0 when the plate's interface cannot be
// found or opened. Needs the hidden main form (0 without it).
int32_t MeasureScanSpeed(uint8_t scans, int durationMs = 1000);
// Length of the scan-speed measure that OVInit runs (1000 ms; tests shorten it).
inline int ScanSpeedMeasureMs = 1000;

// Creates one of the library's windows through its registered factory (once per process).
void CreateLibraryForm(LibForm form, uint32_t initFlags);
// Deletes the library's windows (when Qt goes away).
void DeleteLibraryForms();

// Frees the library's windows and the hidden main form (OVExit, and when Qt goes away).
void DestroyLibraryForms();

} // namespace orvobox
