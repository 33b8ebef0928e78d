/*
 * Converts between QColor and a 32-bit value with red in the low byte, then green, then blue; the
 * top byte is dropped.
 */
#include "orvo/platform/WinColor.h"

namespace orvo::platform {

QColor fromWinColor(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

uint32_t toWinColor(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return uint32_t(rgb.red()) | (uint32_t(rgb.green()) << 8) | (uint32_t(rgb.blue()) << 16);
}

} // namespace orvo::platform
