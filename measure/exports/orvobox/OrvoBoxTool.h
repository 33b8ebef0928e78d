/* OrvoBox exports: measuring tool. Included from OrvoBox.h inside extern "C".
 *
 * The tool window "Mesures" measures on the image drawn by OVDraw: the host binds it to the
 * window that shows the image and forwards that window's mouse (pixels of the window). Finished
 * items are drawn with every image; after each change of the items the host window given to
 * OVInit gets message 0x7F12 (OV_WM_REDRAWSLOT) and repaints. Before OVInit, and while the tool
 * is not bound, every call does nothing (OVMesureSet answers 0).
 */
#pragma once

/* Binds the tool to Window (a positive handle; 0 or negative unbinds) with the drawing rectangle
 * of the last OVInitDraw. Color has no effect. */
OV_EXPORT void OVMesureInit(int32_t Window, uint32_t Color);
/* When bound: shows the tool window; Reset (non-zero) first ends any measurement, removes every
 * item, empties the results list and posts 0x7F12. */
OV_EXPORT void OVMesureShow(uint8_t Reset);
/* The place of the tool window: (Left, Top) in screen pixels is where its frame's top-left
 * corner goes the next time OVMesureShow shows it from hidden; the same place asked again leaves
 * the window where the operator moved it, and a shown window does not move. The window is moved as little as needed for the whole of it, frame
 * included, to lie on the free area of the screen that holds that point (the primary screen when
 * none does), and it stays whole on it when the mark list widens it. Without a call the window
 * opens where the window system puts it. Bound or not; before OVInit it does nothing. */
OV_EXPORT void OVMesurePlace(int32_t Left, int32_t Top);
/* Hides the tool window and ends any measurement in progress (items are kept). */
OV_EXPORT void OVMesureHide(void);
/* 1 while the tool window is shown, else 0 (also before OVInit): a host that hides it for a
 * while (a print) shows it again only when the operator had it open. */
OV_EXPORT uint8_t OVMesureVisible(void);
/* Ends any measurement in progress and removes every item (no message). */
OV_EXPORT void OVMesureClear(void);
/* The mouse moved to (X, Y) in the bound window: shows the measurement in progress as a
 * feedback figure over the window (never drawn into the picture) and its value in the tool. */
OV_EXPORT void OVMesureMove(int32_t X, int32_t Y);
/* Places a point at (X, Y): the points the measurement still needs, 0 when it is finished
 * (the item is added and 0x7F12 posted), when no measurement is in progress, the tool is not
 * bound or the drawing rectangle is empty. */
OV_EXPORT int32_t OVMesureSet(int32_t X, int32_t Y);
