/*
 * Notifies the host of events through the platform message layer. Each function first checks its
 * target handle with isNoHandle and sends nothing when none is set. Only the print request is sent
 * synchronously and returns the host's answer; the others are posted.
 */
#include "core/HostMessages.h"
#include "core/Globals.h"

#include <orvo/platform/Messages.h>

namespace orvobox {

namespace pf = orvo::platform;

void PostFootWait(int foot)
{
    if (!pf::isNoHandle(HostWindow))
        pf::PostMessage(HostWindow, OV_WM_FOOTWAIT, 1, foot);
}

intptr_t SendPrintRequest(int printKind, int graphType, intptr_t lParam)
{
    if (pf::isNoHandle(HostWindow))
        return 0;
    pf::WPARAM w = printKind & 0xFF;
    // Example: print kind 0 with graph type 3 gives WParam 0x0300; for other kinds the graph type
    // is dropped.
    if (printKind == 0)
        w |= (graphType & 0xFF) << 8;
    return pf::SendMessage(HostWindow, OV_WM_PRINTREQUEST, w, lParam);
}

void PostRedrawSlot()
{
    if (!pf::isNoHandle(HostWindow))
        pf::PostMessage(HostWindow, OV_WM_REDRAWSLOT, 0, 0);
}

void PostChartCopied(int chartCopiedCode)
{
    if (!pf::isNoHandle(ChartCopyWindow))
        pf::PostMessage(ChartCopyWindow, OV_WM_CHARTCOPIED, chartCopiedCode, 0);
}

} // namespace orvobox
