#pragma once
// Windows colours: $00BBGGRR integers.
#include <QColor>
#include <cstdint>

namespace orvo::platform {

QColor fromWinColor(uint32_t bgr);
uint32_t toWinColor(const QColor&);

} // namespace orvo::platform
