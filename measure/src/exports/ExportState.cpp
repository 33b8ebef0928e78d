/*
 * Sets the shared drawing target and converts between doubles and the interface's 6-byte reals by
 * copying the bytes of the common Real48 type; a double that cannot be converted becomes a default
 * Real48.
 */
#include "exports/ExportState.h"

#include "core/Globals.h"

#include <orvo/common/Real48.h>

#include <cstring>

namespace orvobox::exports {

void setDrawTarget(int32_t handle, const QRect& rect)
{
    DrawHandle = handle;
    DrawRect = rect;
    notifyToolRect(rect);
}

OVReal48 toReal48(double v)
{
    orvo::common::Real48 r{};
    if (!orvo::common::tryDoubleToReal48(v, r)) r = orvo::common::Real48{};
    OVReal48 out;
    static_assert(sizeof(out) == sizeof(r));
    std::memcpy(&out, &r, sizeof(out));
    return out;
}

double fromReal48(const OVReal48& in)
{
    orvo::common::Real48 r;
    std::memcpy(&r, &in, sizeof(r));
    return orvo::common::real48ToDouble(r);
}

} // namespace orvobox::exports
