#pragma once
// The 6-byte real: byte 0 is the exponent biased by 129 (0 means zero), bytes 1..5 hold a
// 39-bit mantissa with an implied leading 1, least significant byte first, and the sign in
// the top bit of byte 5.
#include <cstdint>

namespace orvo::common {

#pragma pack(push, 1)
struct Real48 {
    uint8_t bytes[6];
};
#pragma pack(pop)
static_assert(sizeof(Real48) == 6, "Real48 must stay 6 bytes");

double real48ToDouble(const Real48&);
// Rounds to nearest; throws std::range_error when too large (or NaN/infinite); tiny values become 0.
Real48 doubleToReal48(double);
bool tryDoubleToReal48(double, Real48&);

inline bool operator==(const Real48& a, const Real48& b)
{
    for (int i = 0; i < 6; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}

} // namespace orvo::common
