#pragma once
// Loading and unloading of the library, host recognition, the library's windows.
#include <QString>
#include <cstdint>

#include "core/Globals.h"

namespace orvobox {

// Hints of the library's windows: shown after this rest of the pointer, hidden after this time.
inline constexpr int HintShowMs = 100;
inline constexpr int HintHideMs = 10000;

// THostKind of an executable file name: "tavrine" 2, "orvo99" 4, else 0; compared without
// case and without a ".exe" ending.
int32_t HostKindFromName(const QString& exeFileName);

// Creates one of the library's windows through its registered factory (once per process).
void CreateLibraryForm(LibForm form, uint32_t initFlags);
// Deletes the library's windows (when Qt goes away).
void DeleteLibraryForms();

// Frees the library's windows and the hidden main form (OVExit, and when Qt goes away).
void DestroyLibraryForms();

} // namespace orvobox
