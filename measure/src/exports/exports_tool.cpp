// C exports: the measuring tool.
#include "OrvoBox.h"

#include "core/ExportUtil.h"
#include "tool/ToolMes.h"

using namespace orvobox;
using orvobox::tool::fmToolMes;

extern "C" {

// Color is ignored. Each measuring-tool export does nothing, or returns 0, when fmToolMes() gives
// null.
OV_EXPORT void OVMesureInit(int32_t Window, uint32_t /*Color*/)
{
    NoThrowVoid([&] {
        if (auto* f = fmToolMes()) f->MesureInit(Window);
    });
}

OV_EXPORT void OVMesureShow(uint8_t Reset)
{
    NoThrowVoid([&] {
        // Any nonzero Reset counts as true.
        if (auto* f = fmToolMes()) f->MesureShow(Reset != 0);
    });
}

OV_EXPORT void OVMesurePlace(int32_t Left, int32_t Top)
{
    NoThrowVoid([&] {
        if (auto* f = fmToolMes()) f->MesurePlace(QPoint(Left, Top));
    });
}

OV_EXPORT void OVMesureHide(void)
{
    NoThrowVoid([&] {
        if (auto* f = fmToolMes()) f->MesureHide();
    });
}

// Returns 1 only when the tool exists and is visible.
OV_EXPORT uint8_t OVMesureVisible(void)
{
    return NoThrow<uint8_t>(0, [&]() -> uint8_t {
        auto* f = fmToolMes();
        return f && f->isVisible() ? 1 : 0;
    });
}

OV_EXPORT void OVMesureClear(void)
{
    NoThrowVoid([&] {
        if (auto* f = fmToolMes()) f->MesureClear();
    });
}

OV_EXPORT void OVMesureMove(int32_t X, int32_t Y)
{
    NoThrowVoid([&] {
        if (auto* f = fmToolMes()) f->MesureMove(X, Y);
    });
}

// MesureSet's result is returned unchanged, and 0 when there is no tool.
OV_EXPORT int32_t OVMesureSet(int32_t X, int32_t Y)
{
    return NoThrow<int32_t>(0, [&]() -> int32_t {
        auto* f = fmToolMes();
        return f ? f->MesureSet(X, Y) : 0;
    });
}

} // extern "C"
