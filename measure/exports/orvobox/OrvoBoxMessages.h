/* OrvoBox: the window messages the library sends to its host. Plain C and self-contained, so that
 * the library's own code and the programs' headers take the numbers from here as its hosts do
 * (through OrvoBox.h). */
#ifndef ORVOBOX_MESSAGES_H
#define ORVOBOX_MESSAGES_H

/* Posted to the window given to OVInit when a dynamic read waits for a foot: WParam 1, LParam 1
 * left foot, 2 right foot. */
#define OV_WM_FOOTWAIT 0x7F10
/* Sent to the window given to OVInit by an analysis window's print button, and waited for. */
#define OV_WM_PRINTREQUEST 0x7F11
/* Posted to the window given to OVInit after the measuring tool's items changed. */
#define OV_WM_REDRAWSLOT 0x7F12
/* Posted to the window of OVSetHostHandle after a chart went to the clipboard. */
#define OV_WM_CHARTCOPIED 0x7F16

#endif
