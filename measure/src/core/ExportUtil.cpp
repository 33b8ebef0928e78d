#include "core/ExportUtil.h"

#include <cstring>

namespace orvobox {

int32_t CopyOut(const QString& text, char* buffer, int32_t size)
{
    const QByteArray utf8 = text.toUtf8();
    if (buffer && size > 0) {
        int n = std::min<int>(int(utf8.size()), size - 1);
        // Do not cut a multi-byte character: back up to a lead byte.
        if (n < utf8.size())
            while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(buffer, utf8.constData(), size_t(n));
        buffer[n] = '\0';
    }
    return int32_t(utf8.size());
}

} // namespace orvobox
