/* OrvoBox exports: live views. Included from OrvoBox.h inside extern "C".
 *
 * Modal windows that read the plate continuously (nothing is stored): the acquisition object's
 * image 0 holds the last frame. While one is open the library counts as acquiring (OVExit and the
 * exports that change the current acquisition refuse); OVPause holds the live loop and OVCancel
 * ends it and closes the window. On return the library is idle again and [STATIC] NBSCAN is what
 * it was before the call.
 */
#pragma once

/* "Centres de gravité": the centre-of-pressure trace with a limit rectangle drawn by mouse and
 * its warnings. Value is not read. 1 closed with "&Fermer", 2 ended by OVCancel, -1 library not
 * started, -3 while acquiring or another live window is open. */
OV_EXPORT int32_t OVLive(int32_t Value);

/* "Electro-Stabilogramme": the antero-posterior and lateral deviations (cm) from the patient's
 * first position on the plate as two curves of the last NbPoints samples, newest at the left, with
 * limit lines dragged by mouse and visual and sound alarms. 1 closed with "&Fermer", 2 closed
 * otherwise (close box, Escape, OVCancel), -1 library not started or NbPoints outside 1..65535
 * (no window), -3 while acquiring or another live window is open. */
OV_EXPORT int32_t OVElectroPosturo(int32_t NbPoints);
