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
/* The 6-byte real: 1 byte biased exponent (0 means zero), 39 bits of mantissa, sign in the top bit. */
typedef struct OVReal48 { unsigned char bytes[6]; } OVReal48;
#pragma pack(pop)

/* The families of exports, one header each. */
#include "orvobox/OrvoBoxInit.h"
#include "orvobox/OrvoBoxConfig.h"
#include "orvobox/OrvoBoxColors.h"
#include "orvobox/OrvoBoxAcq.h"
#include "orvobox/OrvoBoxAccess.h"
#include "orvobox/OrvoBoxDraw.h"

#ifdef __cplusplus
}
#endif

#endif
