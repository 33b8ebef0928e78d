/* OrvoBox exports: Draw family. Included from OrvoBox.h inside extern "C".
 *
 * The library draws into one drawing target, a window handle with a rectangle, set by
 * OVInitDraw. Views: 0 footprint, 1 pressure map, 2 iso-pressure, 3 iso outlines, 4 values.
 * Side: 0 every image, 1 the left foot, 2 the right foot. File names are UTF-8; a relative name
 * is taken in the process's private temporary folder. While an acquisition runs, the functions
 * that change the target or the current acquisition answer -3 and change nothing. A drawing
 * rectangle is at most 16384 pixels a side and 64 Mi pixels in all, with corners within +/- 2^24.
 */
#pragma once

/* The drawing target: Window with the rectangle (Left, Top)-(Right, Bottom). 1, -3 while acquiring,
 * -1 for a rectangle beyond the limits (the library then has no drawing target). */
OV_EXPORT int32_t OVInitDraw(int32_t Window, uint16_t Top, uint16_t Left, uint16_t Bottom, uint16_t Right);
/* 1 drawn, -1 load failure (the rectangle is cleared) or a view above 4, -2 no target, -5 bad image number. */
OV_EXPORT int32_t OVDraw(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View);
/* Mosaic of images First..Last in a square grid: 1, -1 load failure, -2 no target, -3 static
 * acquisition, -4 no device context, -5 bad range. */
OV_EXPORT int32_t OVDrawMulti(int32_t ID, uint16_t First, uint16_t Last);
/* The mosaic in a white Width x Height bitmap saved to FileName (null: the clipboard). 1 saved;
 * the mosaic's negative code when it could not be drawn (the picture is still written); -6 the
 * file or clipboard could not be written, or Width x Height is beyond the limits (nothing drawn). Colours and options are unchanged afterwards and the
 * drawing target is the one in force before the call. */
OV_EXPORT int32_t OVDrawMultiSave(int32_t ID, uint16_t First, uint16_t Last, uint16_t Height, uint16_t Width,
                                  const char* FileName);
/* One image as a Right-Left x Bottom-Top bitmap file: 1 written, 0 the acquisition cannot be
 * loaded, the image number is refused, the rectangle is beyond the limits or the file could not
 * be written. */
OV_EXPORT uint8_t OVSaveToFile(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View, int32_t Left, int32_t Top,
                               int32_t Right, int32_t Bottom, const char* FileName);
/* How many times finer than their asked width and height the pictures saved to a file are drawn,
 * for paper (a report printing them in the same boxes at the printer's resolution): Scale 1 (the
 * asked size, as without a call) to 8; 0 is taken as 1 and above 8 as 8. Answers the scale in
 * force before the call. The pictures of OVSaveToFile, OVTracePostSaveToFile, OV3DSaveToFile,
 * OVColorSampleToFile, OVRepartSaveToFile and the bitmaps of OVGraphDynSaveToFile,
 * OVGraphDynSPSaveToFile, OVGraphDynLRSaveToFile, OVGraphFFTSaveToFile and OVStabiloSaveToFile
 * are then Scale times the asked width and height in pixels, with the drawing, texts and lines of
 * the asked size at that finer resolution, and record 96 x Scale dots per inch; when the finer
 * picture would pass the picture limits it is drawn at the asked size. Metafiles, the clipboard,
 * OVDrawMultiSave and the drawing on windows are unchanged. */
OV_EXPORT uint8_t OVSetSaveScale(uint8_t Scale);
/* As OVSaveToFile, to the clipboard. */
OV_EXPORT uint8_t OVCopyToClipBoard(int32_t ID, uint16_t Image, uint8_t Side, uint8_t View, int32_t Left,
                                    int32_t Top, int32_t Right, int32_t Bottom);
/* Image edits of the current acquisition (written back by OVSaveModif). Direction 0 left, 1 up,
 * 2 right, 3 down. 1, -1 nothing loaded or refused (a loaded edge would fall off; a turn of a
 * plate that is not square) or a side above 2; -3 while acquiring. */
OV_EXPORT int32_t OVMove(uint8_t Side, uint8_t Direction);
OV_EXPORT int32_t OVRotateLeft(uint8_t Side);
OV_EXPORT int32_t OVRotateRight(uint8_t Side);
/* Centres the footprint of the side: 1, -1 for a side above 2, -3 while acquiring. */
OV_EXPORT int32_t OVCenter(uint8_t Side);
