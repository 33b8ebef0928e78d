#pragma once
// What the C exports share: the drawing target's setting and the 6-byte reals of the interface,
// with the rules below them that every family of exports follows (the running flags, the picture
// limits, the loading rule of the identifier-based exports, the measuring tool's items).
#include "acq/CurrentAcq.h"
#include "core/Pictures.h"
#include "core/RunFlags.h"
#include "core/ToolItems.h"

#include <OrvoBox.h>

#include <QRect>
#include <cstdint>

namespace orvobox::exports {

// Sets the drawing target (the body of OVInitDraw) and tells the measuring tool its rectangle.
void setDrawTarget(int32_t handle, const QRect& rect);

// Real48 of the interface.
OVReal48 toReal48(double v);
double fromReal48(const OVReal48& r);

} // namespace orvobox::exports
