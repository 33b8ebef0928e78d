/* OrvoBox — the measurement library's C interface.
 *
 * Every function is exported with C linkage. Integers are 32-bit; texts given to the library are
 * zero-terminated UTF-8; texts returned are written into the caller's buffer (with its size) and the
 * full length is returned. Weights and results cross as 6-byte reals (Real48). Functions that can fail
 * return negative codes; no exception ever crosses this interface.
 */
#ifndef ORVOBOX_H
#define ORVOBOX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define OV_EXPORT __declspec(dllexport)
#else
#define OV_EXPORT __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)
/* The 6-byte real: byte 0 the exponent biased by 129 (0 means zero), bytes 1..5 a 39-bit mantissa
 * with an implied leading 1 (least significant byte first), the sign in the top bit of byte 5. */
typedef struct OVReal48 { unsigned char bytes[6]; } OVReal48;
#pragma pack(pop)

/* Conversions to and from double for hosts (no library call needed). */
static inline double OVReal48ToDouble(OVReal48 r)
{
    uint64_t m = 0;
    int i;
    double v;
    if (r.bytes[0] == 0)
        return 0.0;
    for (i = 5; i >= 1; --i)
        m = (m << 8) | (uint64_t)(i == 5 ? (r.bytes[i] & 0x7F) : r.bytes[i]);
    v = 1.0 + (double)m / 549755813888.0; /* 2^39 */
    for (i = r.bytes[0] - 129; i > 0; --i) v *= 2.0;
    for (i = r.bytes[0] - 129; i < 0; ++i) v *= 0.5;
    return (r.bytes[5] & 0x80) ? -v : v;
}

/* Rounds to nearest; values too small become 0, values too large the largest real of the sign. */
static inline OVReal48 OVDoubleToReal48(double x)
{
    OVReal48 r = {{0, 0, 0, 0, 0, 0}};
    int negative = x < 0.0;
    int e = 129;
    uint64_t m;
    int i;
    if (x != x || x == 0.0)
        return r;
    if (negative) x = -x;
    while (x >= 2.0 && e <= 255) { x *= 0.5; ++e; }
    while (x < 1.0 && e > 0) { x *= 2.0; --e; }
    if (e <= 0)
        return r;
    if (e > 255) {
        m = 549755813887ULL;
        e = 255;
    } else {
        m = (uint64_t)((x - 1.0) * 549755813888.0 + 0.5);
        if (m >= 549755813888ULL) { m = 0; ++e; }
        if (e > 255) { e = 255; m = 549755813887ULL; }
    }
    r.bytes[0] = (unsigned char)e;
    for (i = 1; i <= 5; ++i) { r.bytes[i] = (unsigned char)(m & 0xFF); m >>= 8; }
    if (negative) r.bytes[5] |= 0x80;
    return r;
}

/* The families of exports, one header each. */
#include "orvobox/OrvoBoxInit.h"
#include "orvobox/OrvoBoxConfig.h"
#include "orvobox/OrvoBoxColors.h"
#include "orvobox/OrvoBoxAcq.h"
#include "orvobox/OrvoBoxAccess.h"
#include "orvobox/OrvoBoxDraw.h"
#include "orvobox/OrvoBoxGraphs.h"

#ifdef __cplusplus
}
#endif

#endif
