#pragma once
// What a window message carries between programs and inside one: its parameter types, and the
// number of the practice software's patient notice, which orvo-notify posts and Orvo99 takes.
// The messages the measurement library sends to its host keep their numbers in the library's C
// header (OV_WM_* in orvobox/OrvoBoxMessages.h), where its other hosts read them too.
#include <cstdint>
#include <functional>

namespace orvo::base {

using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Returns true when the message was handled; result is then what SendMessage gives.
using MessageHandler = std::function<bool(uint32_t msg, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

// The practice software has a patient for Orvo99: WParam its key (0: read the exchange files),
// LParam unused.
inline constexpr uint32_t WM_EXTERNALPATIENT = 0x7F13;

} // namespace orvo::base
