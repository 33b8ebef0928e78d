/* OrvoBox exports: Access family. Included from OrvoBox.h inside extern "C".
 *
 * Stored acquisitions by identifier (ID_Acq of Data.DB). The functions marked "current" load the
 * acquisition into the library's current one when ID differs from it (and answer from memory
 * otherwise); the others read the row alone. Image numbers count from 1; for a dynamic
 * acquisition of N frames, an image above N/2 is the maximum image of the side (side 1 left,
 * otherwise right) and side 2 adds N/2. While an acquisition runs, the "current" functions
 * answer -3 (OV_ERR_EXCEPTION) and change nothing.
 */
#pragma once

/* current: 0 when ID is already current, else NbImages or -1 no row, -2 plate unknown,
 * -3 exception, -4 empty data, -5 the table's file is damaged where the row or its data lies.
 * When Buffer is given, the NbImages x DimImage bytes of the frames
 * are copied into it; -1 and nothing copied when BufferSize (bytes) is smaller. */
OV_EXPORT int32_t OVLoadData(int32_t ID, void* Buffer, int32_t BufferSize);
/* row: images of one foot for a dynamic row, NbImages otherwise; -1 no row. */
OV_EXPORT int32_t OVNbImg(int32_t ID);
/* row: TypeAcq; -1 no row. */
OV_EXPORT int32_t OVType(int32_t ID);
/* row: DimImage; -1 no row. */
OV_EXPORT int32_t OVSize(int32_t ID);
/* row: Frequence; 0 no row. */
OV_EXPORT uint16_t OVGetFreq(int32_t ID);
/* row: NbImages / Frequence in seconds (0 for a static row or a frequency of 0); -1 no row. */
OV_EXPORT double OVGetDuree(int32_t ID);
/* current: milliseconds per image (0 without frequency); -1 load failure. */
OV_EXPORT double OVGetDelaiImage(int32_t ID);
/* current: time of image Image in ms, the number capped at the images of one foot (dynamic) or
 * NbImages; 0 for a static acquisition; -1 load failure. */
OV_EXPORT int32_t OVGetTime(int32_t ID, uint16_t Image);
/* current: gait time mark Index (1..4) of set Set (1 left: I1..I4, otherwise right: I5..I8)
 * := Value, written to the row. 1 stored, 0 load failure, no row (a live frame) or the row could
 * not be written,
 * -1 index outside 1..4 (nothing changed). */
OV_EXPORT int32_t OVSetTimeDyn(int32_t ID, uint8_t Set, int32_t Index, int32_t Value);
/* current: the four marks of set Set. 1, 0 load failure. */
OV_EXPORT int32_t OVGetTimeDyn(int32_t ID, uint8_t Set, int32_t* M1, int32_t* M2, int32_t* M3, int32_t* M4);
/* current: Values[3] := contact surface, peak pressure, mean pressure in the units in force.
 * 1, -2 nothing loaded on that image (zeros), -1 load failure, -5 bad image number. */
OV_EXPORT int32_t OVResult(int32_t ID, uint16_t Image, uint8_t Side, OVReal48* Values);
/* current: load repartition of the image: PartA[3], PartB[3] := surface, load percent, pressure
 * share. Side 0 left/right halves; 1 and 2 the front/back of that half. 1, -1, -5. */
OV_EXPORT int32_t OVResultDet(int32_t ID, uint16_t Image, uint8_t Side, OVReal48* PartA, OVReal48* PartB);
/* current, always reloaded: the 18 posturography values. 1, -1 load failure or not a
 * posturography acquisition. */
OV_EXPORT int32_t OVResultPost(int32_t ID, OVReal48* Values);
/* current: pressure under the point (X, Y pixels from the drawing rectangle's top-left corner);
 * 0 when the sensor is not loaded; -1 no drawing target, load failure or a point outside the
 * drawing rectangle; -5 bad image number. */
OV_EXPORT float OVGetValue(int32_t ID, uint16_t Image, uint8_t Side, int32_t X, int32_t Y);
/* row: deletes it (it is no longer current afterwards). 1, -1 no row, -3 database error. */
OV_EXPORT int32_t OVDelete(int32_t ID);
/* Writes the current acquisition (with its image edits) back into its row: 1, -1 none current,
 * -3 database error or acquiring. */
OV_EXPORT int32_t OVSaveModif(void);
/* current: asks for a file name ("gaitline.txt") and writes the gait lines of a dynamic
 * acquisition. 1 written, -1 load failure or dialog cancelled, -2 not dynamic, -4 the file
 * could not be written. */
OV_EXPORT int32_t OVExportGaitLineDyn(int32_t ID);
