#pragma once
// The acquisition driver library (DLLVexor.so in the host folder), loaded by file name on first
// use and kept for the life of the process. Without it every call answers as a failed plate:
// the openings return -1 and the reads leave the buffer as it was.
#include <QString>
#include <cstdint>

namespace orvobox::driver {

bool Loaded();            // loads on first call
QString LoadError();      // why the last load failed

int32_t InitInterfaceFenwa();
int32_t AcquisitionImageFenwa(uint8_t* buffer);
int32_t InitInterfaceQmr38();
int32_t AcquisitionImageQmr38(uint8_t* buffer);
int32_t ReglageTensionSortieQmr38(uint8_t vp);
// Tells a driver that supports it (the simulator) the size of the selected plate.
void SetFrameSize(int32_t cols, int32_t rows);

} // namespace orvobox::driver
