/* OrvoBox exports: gait-curves window. Included from OrvoBox.h inside extern "C".
 *
 * The window exists when OVInit was given bit 0 of its flags; it keeps up to four dynamic
 * measurements, one curve per foot (left chart 1, right chart 2) of one type: 0 contact
 * surface, 1 mean pressure, 2 peak pressure, 3 speed, 4 rotation of the centre of pressure.
 * While an acquisition runs, OVGraphDynInit, OVGraphDynAdd and OVGraphDynShow refuse.
 */
#pragma once

/* Starts a new set: no measurement, type CurveType, the diagonal box as given, the title as
 * caption. Nothing for a type above 4, without the window, or while acquiring. */
OV_EXPORT void OVGraphDynInit(const char* Title, uint8_t CurveType, uint8_t Diagonal);
/* Adds the dynamic measurement ID with its legend; it becomes the current acquisition.
 * 1 added; -1 not added: no window, no OVGraphDynInit yet, four measurements already, a row
 * that cannot be loaded, a row that is not dynamic, has fewer than 2 images or a frequency
 * not above 0, or an acquisition running. */
OV_EXPORT int32_t OVGraphDynAdd(const char* Legend, int32_t ID);
/* Measurements on the charts (0..4); 0 without the window. */
OV_EXPORT int32_t OVGraphDynCount(void);
/* The legend of measurement Index (1..count) into Legend (at most LegendSize bytes, UTF-8,
 * zero-terminated); returns its full length. Index outside 1..count: "" and 0. Index 0: the
 * buffer is left as it was and the result is -1; -1 also without the window. */
OV_EXPORT int32_t OVGraphDynGetLegend(char* Legend, int32_t LegendSize, int16_t Index);
/* Shows the window modally when it holds a measurement: 1 closed with "Fermer" or Escape, 2
 * closed by the close box. 0 without a measurement, without the window, while it is shown
 * already or while acquiring. Host kind 2: both charts are copied to the clipboard first, each
 * followed by a 0x7F16 notice (231 left, 232 right) to the window of OVSetHostHandle. */
OV_EXPORT int32_t OVGraphDynShow(void);
/* Writes chart Chart (1 left, 2 right) as a Right x Bottom picture (Left and Top are not used):
 * an EMF metafile when AsMetafile, else a Windows bitmap. A relative FileName is taken in the
 * process's private temporary folder. 1 written; 0 for another chart number, a size beyond
 * 16384 pixels a side or 64 Mi pixels, a file that cannot be written, or no window. */
OV_EXPORT uint8_t OVGraphDynSaveToFile(uint8_t Chart, const char* FileName, int32_t Left, int32_t Top,
                                       int32_t Right, int32_t Bottom, uint8_t AsMetafile);

/* The left/right curves window of the dynamic acquisition ID (loaded into the current acquisition
 * when another one is current), shown modally under the caption Title: surface, mean and peak
 * pressure of both feet frame by frame, the footprints of frame Image drawn in view View (0..4).
 * Image counts frames within a foot from 1 (0 is taken as 1); above NbImages div 2 of ID's own
 * acquisition the maximum images are shown. Nothing is shown for a row that cannot be loaded, is
 * not dynamic or whose frames carry no load, or while acquiring. The measuring-tool display
 * option is off while the window is open and restored afterwards. */
OV_EXPORT void OVGraphDynLR(int32_t ID, uint16_t Image, uint8_t View, const char* Title);
/* Writes chart Chart of the open left/right window (1 surface, 2 mean pressure, any other value
 * peak pressure) as a Right x Bottom picture (Left and Top are not used): an EMF metafile when
 * AsMetafile, else a Windows bitmap; a relative FileName is taken in the private temporary
 * folder. 1 written; 0 without an open window, for an empty size or one beyond 16384 pixels a
 * side or 64 Mi pixels, or a file that cannot be written (no partial file is left). */
OV_EXPORT uint8_t OVGraphDynLRSaveToFile(uint8_t Chart, const char* FileName, int32_t Left, int32_t Top,
                                         int32_t Right, int32_t Bottom, uint8_t AsMetafile);

/* The single-foot curves window of the dynamic acquisition ID (loaded into the current
 * acquisition when another one is current), shown modally under the caption Title: surface
 * (right axis), mean and peak pressure of the left foot (Side 1) or the right foot (Side 2)
 * frame by frame; any other Side shows only the zero points. In report mode the foot's time
 * marks T1..T4 are set on the chart and written to Data.DB. Nothing is shown for a row that
 * cannot be loaded, is not dynamic or whose frames carry no load, or while acquiring. */
OV_EXPORT void OVGraphDynSP(int32_t ID, uint8_t Side, const char* Title);
/* Writes the chart of the open single-foot window as a Right x Bottom picture (Left and Top are
 * not used; report mode widens its bottom margin for the picture): an EMF metafile when
 * AsMetafile, else a Windows bitmap; a relative FileName is taken in the private temporary
 * folder. 1 written; 0 without an open window, for an empty size or one beyond 16384 pixels a
 * side or 64 Mi pixels, or a file that cannot be written. */
OV_EXPORT uint8_t OVGraphDynSPSaveToFile(const char* FileName, int32_t Left, int32_t Top, int32_t Right,
                                         int32_t Bottom, uint8_t AsMetafile);

/* The 3D view of the stored acquisition ID, under the caption Title, shown modally: its global
 * image (dynamic: the maximum image of Side, 1 left, any other value right; posturography: the
 * maximum image; static: the image) as a coloured relief, with frame stepping for dynamic and
 * posturography rows. The window has its own copy: the current acquisition and the stored row
 * are left alone. 1 shown and closed; -1 the row cannot be loaded, -5 Image is not a valid
 * 1-based image number of the row (a message tells which): no window is shown then. Host kind 2:
 * before the window shows, its picture goes to the clipboard and a 0x7F16 notice is posted to
 * the window of OVSetHostHandle with 12 (static), 221 (dynamic, Side 1), 222 (dynamic, another
 * side) or 32 (any other kind). 0 while acquiring or while the window is open already. */
OV_EXPORT int32_t OVShow3D(const char* Title, int32_t ID, uint16_t Image, uint8_t Side);
/* Writes the open 3D view as a Right x Bottom picture (Left and Top are not used): an EMF
 * metafile when AsMetafile, else a Windows bitmap; a relative FileName is taken in the private
 * temporary folder. 1 written; 0 without an open window, for an empty size or one beyond 16384
 * pixels a side or 64 Mi pixels, or a file that cannot be written. */
OV_EXPORT uint8_t OV3DSaveToFile(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const char* FileName,
                                 uint8_t AsMetafile);

/* The load repartition window of the stored acquisition ID, under the caption Title, shown
 * modally: image Image (1-based; dynamic: counted within the foot of Side, 1 left, any other value
 * right, and above NbImages div 2 the maximum image of that side) with a crosshair the user moves
 * in half-sensor steps, the load of each foot split at it into front/back and left/right shares
 * (two pies; one for a dynamic image), and the row and column load profiles. The window has its
 * own copies: the current acquisition and the stored row are left alone. The measuring-tool items,
 * toe lines and angle lines (display options 20, 22 and 23) are off while the window is open and
 * get their former values back on every return. 1 shown and closed; -1 the row cannot be loaded
 * or its image doubled in both directions would exceed 65535 bytes; -5 Image is not a valid
 * 1-based image number of the row (a message tells which); no window is shown for -1 or -5. 0
 * while acquiring or while the window is open already. The print button sends 0x7F11 with WParam
 * 4 and LParam ID to the host and waits for its answer. */
OV_EXPORT int32_t OVRepart(const char* Title, int32_t ID, uint16_t Image, uint8_t Side);
/* Writes one part of the open repartition window into FileName (Left, Top, Right and Bottom are
 * not used): Part 1 the image as a 400 x 400 Windows bitmap on white with the crosshair in black
 * (AsMetafile not used); 2 the left pie, 3 the column profile, 4 the left row profile, 5 the right
 * row profile, 6 the right pie, each at its size on screen on white without the crosshair, as an
 * EMF metafile when AsMetafile, else a Windows bitmap. A relative FileName is taken in the
 * process's private temporary folder. Colours, display options and the window are left as they
 * were. 1 written; 0 without an open window, for another Part, an empty FileName or a file that
 * cannot be written (no partial file is left). */
OV_EXPORT uint8_t OVRepartSaveToFile(uint8_t Part, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                                     const char* FileName, uint8_t AsMetafile);
/* --- Posture windows -------------------------------------------------------------------------
 * Each window below exists only during the call that shows it (modal); its save-to-file export
 * serves the host's print handler meanwhile. A relative FileName is taken in the process's
 * private temporary folder; a picture is refused beyond 16384 pixels a side or 64 Mi pixels.
 * While an acquisition runs, or while a window of the same kind is open already, the show
 * exports refuse (-1, or nothing for OVGraphFFT) and show nothing. */

/* Spectrum window on the current acquisition, Title as caption: the power spectra of the
 * antero-posterior and the lateral sway. Shows nothing when the current acquisition is not a
 * posture acquisition or its frequency is not above 0. Host kind 2: both charts are copied to
 * the clipboard first, each followed by a 0x7F16 notice (351 antero-posterior, 352 lateral). */
OV_EXPORT void OVGraphFFT(const char* Title);
/* Writes chart Chart (0 antero-posterior, 1 lateral) of the open spectrum window as a Right x
 * Bottom picture (Left and Top are not used): an EMF metafile when AsMetafile, else a
 * Windows bitmap. 1 written; 0 for another chart number, a size out of limits, a file that
 * cannot be written, or no spectrum window open. */
OV_EXPORT uint8_t OVGraphFFTSaveToFile(uint8_t Chart, const char* FileName, int32_t Left, int32_t Top,
                                       int32_t Right, int32_t Bottom, uint8_t AsMetafile);

/* Stabilogram window of posture acquisition ID (Title as caption), shown modally; 1 when it
 * closed. -1 and nothing shown: ID is not a posture acquisition or cannot be loaded, an
 * acquisition runs, or a stabilogram window is open already. The library's current acquisition
 * is left alone. Host kind 2: the three charts are copied to the clipboard first, each followed
 * by a 0x7F16 notice (331 antero-posterior, 332 lateral, 333 instability); other hosts keep
 * their clipboard. */
OV_EXPORT int32_t OVStabilo(const char* Title, int32_t ID);
/* Writes chart Chart (0 antero-posterior, 1 lateral, 2 instability) of the open stabilogram
 * window as a Right x Bottom picture (Left and Top are not used): an EMF metafile when
 * AsMetafile, else a Windows bitmap. 1 written; 0 for another chart number, a size out of
 * limits, a file that cannot be written, or no stabilogram window open. */
OV_EXPORT uint8_t OVStabiloSaveToFile(uint8_t Chart, const char* FileName, int32_t Left, int32_t Top,
                                      int32_t Right, int32_t Bottom, uint8_t AsMetafile);

/* Trace window of posture acquisition ID (Title as caption, except for host kind 2), shown
 * modally; 1 when it closed. ShowData: the stabilometric values are computed and shown, and the
 * axes may cross at the mean centre of pressure; without it they cross at the plate centre.
 * -1 and nothing shown: ID is not a posture acquisition or cannot be loaded, an acquisition
 * runs, or a trace window is open already. Host kind 2: the whole trace, 500 x 500 black on
 * white, is put on the clipboard first and a 0x7F16 notice 34 posted. */
OV_EXPORT int32_t OVTracePost(const char* Title, int32_t ID, uint8_t ShowData);
/* Writes the trace of the open trace window, black on white, as a Right x Bottom Windows bitmap
 * (Left and Top are not used). 1 written; 0 when no trace window is open, the size is out of
 * limits or the file cannot be written. */
OV_EXPORT uint8_t OVTracePostSaveToFile(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const char* FileName);

/* Comparison window of two posture acquisitions, ID1 under Title1 ("Fermés") and ID2 under
 * Title2 ("Ouverts"), with the Romberg ratios of the first over the second, shown modally; 1
 * when it closed. -1 and nothing shown: either is not a posture acquisition or cannot be
 * loaded, an acquisition runs, or a comparison window is open already. The library's current
 * acquisition is left alone. */
OV_EXPORT int32_t OVPostComp(const char* Title1, const char* Title2, int32_t ID1, int32_t ID2);
