#pragma once
// The window messages the library sends to its host, through the platform message layer.
// A host window that is not set (or gone) receives nothing.
#include <cstdint>

namespace orvobox {

// 0x7F10 posted to the host window: a dynamic read waits for a foot (1 left, 2 right).
void PostFootWait(int foot);
// 0x7F11 sent to the host window and waited for: WParam = print kind in the low byte, and for
// kind 0 the graph type in bits 8..15; LParam as the kind says. Returns the host's answer.
intptr_t SendPrintRequest(int printKind, int graphType, intptr_t lParam);
// 0x7F12 posted to the host window after the measuring tool's items changed.
void PostRedrawSlot();
// 0x7F16 posted to the chart-copy window (OVSetHostHandle) after a chart went to the clipboard.
void PostChartCopied(int chartCopiedCode);

} // namespace orvobox
