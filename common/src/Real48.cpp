/*
 * Converts between 6-byte reals and doubles. Byte 0 holds the exponent biased by 129, where 0
 * means zero. Bytes 1 to 5 hold a little-endian 40-bit field: its top bit is the sign and the
 * other 39 bits follow an implied leading 1. For 1.0, frexp gives 0.5·2^1, so scaled is 2^39 and e
 * is 129; the bytes are 129,0,0,0,0,0, and decoding gives 2^39·2^(129−129−39) = 1.
 */
#include "orvo/common/Real48.h"

#include <cmath>
#include <stdexcept>

namespace orvo::common {

double real48ToDouble(const Real48& r)
{
    const int e = r.bytes[0];
    if (e == 0)
        return 0.0;
    uint64_t m = 0;
    for (int i = 5; i >= 1; --i)
        m = (m << 8) | r.bytes[i];
    const bool negative = (m >> 39) & 1;
    m &= (uint64_t(1) << 39) - 1;
    const double v = std::ldexp(double(m | (uint64_t(1) << 39)), e - 129 - 39);
    return negative ? -v : v;
}

bool tryDoubleToReal48(double v, Real48& out)
{
    for (auto& b : out.bytes)
        b = 0;
    if (std::isnan(v) || std::isinf(v))
        return false;
    if (v == 0.0)
        return true;
    const bool negative = v < 0;
    int k = 0;
    const double f = std::frexp(std::fabs(v), &k);  // |v| = f * 2^k, f in [0.5, 1)
    double scaled = std::nearbyint(std::ldexp(f, 40));  // 40 significant bits: 2^39 .. 2^40
    int e = k + 128;
    // Rounding a fraction just below 1 can reach 2^40, which overflows the 40 bits. It is then set
    // to 2^39 and the exponent is raised by one.
    if (scaled >= std::ldexp(1.0, 40)) {
        scaled = std::ldexp(1.0, 39);
        ++e;
    }
    if (e > 255)
        return false;
    // Values too small for the format underflow to zero and still count as success, with out left
    // all zero.
    if (e < 1)
        return true;  // below the smallest 6-byte real: zero
    uint64_t m = uint64_t(scaled) & ((uint64_t(1) << 39) - 1);
    if (negative)
        m |= uint64_t(1) << 39;
    out.bytes[0] = uint8_t(e);
    for (int i = 1; i <= 5; ++i) {
        out.bytes[i] = uint8_t(m & 0xFF);
        m >>= 8;
    }
    return true;
}

Real48 doubleToReal48(double v)
{
    Real48 r;
    if (!tryDoubleToReal48(v, r))
        throw std::range_error("value out of the range of a 6-byte real");
    return r;
}

} // namespace orvo::common
