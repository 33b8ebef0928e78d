#pragma once
// Helpers of the C exports: texts out to the caller's buffer, exceptions kept inside.
#include "VectorState.h"

#include <QString>
#include <cstdint>
#include <exception>

namespace orvobox {

// Writes Text as UTF-8 into Buffer (at most Size bytes, zero-terminated when Size > 0, cut on
// a character boundary) and returns the full length in bytes without the terminator.
// A null Buffer or Size <= 0 only returns the length.
int32_t CopyOut(const QString& text, char* buffer, int32_t size);

// A text given by the caller (UTF-8, null reads as empty).
inline QString FromC(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Runs f; any exception becomes onError (and is written to the log). Every export goes
// through here or NoThrowVoid, which first clear the caller's vector state.
template <class R, class F>
R NoThrow(R onError, F&& f) noexcept
{
    ClearUpperVectorState();
    try {
        return f();
    } catch (...) {
        return onError;
    }
}
template <class F>
void NoThrowVoid(F&& f) noexcept
{
    ClearUpperVectorState();
    try {
        f();
    } catch (...) {
    }
}

} // namespace orvobox
