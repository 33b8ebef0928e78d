#pragma once
// The acquisition driver library DLLVexor.so: plates of the fenwa family (plate types 4 and 8)
// and of the QMR38 family (plate types 5 and 6). The library is loaded by file name from the
// program folder; every entry point uses the C calling convention and takes 0 as its first
// argument.
//
//   init_interface_fenwa(0)              opens the fenwa interface; negative = failure
//   acquisition_image_fenwa(0, buffer)   one frame of columns x rows bytes into buffer;
//                                        0 done, -2 interface lost (re-open, read again)
//   init_interface_qmr38(0)              opens the QMR38 interface; negative = failure
//   acquisition_image_qmr38(0, buffer)   one frame into buffer
//   reglage_tension_sortie_qmr38(0, vp)  output level (gain) of the electronics, 0..255
//
// The entry points carry no frame size: the driver knows its plate. The simulator built under
// this name takes its size from dllvexor_set_frame_size when the host calls it (optional, looked
// up with dlsym), else from its settings (see drivers/README.md), else 64 x 64. A host that
// knows the plate's columns and rows should call it after loading the library. The simulator's
// dllvexor_set_mode("stand" | "walk" | "sway" | "empty") changes the patient on the plate.
#include <cstdint>

extern "C" {
typedef int32_t (*VexorInitFn)(int32_t zero);
typedef int32_t (*VexorAcquireFn)(int32_t zero, uint8_t* buffer);
typedef int32_t (*VexorSetVPFn)(int32_t zero, uint8_t vp);
typedef int32_t (*VexorFrameSizeFn)(int32_t cols, int32_t rows);
typedef int32_t (*VexorSetModeFn)(const char* mode);
}

namespace orvo::drivers {
inline constexpr const char* kVexorLibraryFile = "DLLVexor.so";
inline constexpr const char* kInitFenwa = "init_interface_fenwa";
inline constexpr const char* kAcquireFenwa = "acquisition_image_fenwa";
inline constexpr const char* kInitQmr38 = "init_interface_qmr38";
inline constexpr const char* kAcquireQmr38 = "acquisition_image_qmr38";
inline constexpr const char* kSetVPQmr38 = "reglage_tension_sortie_qmr38";
inline constexpr const char* kSetFrameSize = "dllvexor_set_frame_size";   // simulator only
inline constexpr const char* kSetMode = "dllvexor_set_mode";              // simulator only
inline constexpr int32_t kVexorInterfaceLost = -2;
}  // namespace orvo::drivers
