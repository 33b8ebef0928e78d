/* OrvoBox exports: Colors family. Included from OrvoBox.h inside extern "C".
 *
 * The colour table has 37 entries (index 0..36), each a Windows colour reference $00BBGGRR.
 * An index outside 0..36 is ignored by OVSetColor and reads as 0 with OVGetColor.
 * Window and DC are platform handles (a window, or a device context opened by the host).
 */
#pragma once

/* Every entry to its default. */
OV_EXPORT void OVInitColors(void);
/* Stores Color at Index; index 35 also recolours the edit boxes and charts of the library's windows. */
OV_EXPORT void OVSetColor(int32_t Index, uint32_t Color);
OV_EXPORT uint32_t OVGetColor(int32_t Index);

/* The pressure colour legend over (Left, Top)-(Right, Bottom); labels on every LabelStep-th box
 * (0: none); Transparent non-zero: black text without background. Nothing is drawn for an area
 * beyond 16384 pixels a side or 64 Mi pixels. */
OV_EXPORT void OVColorSample(int32_t Window, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                             int32_t LabelStep, int32_t Transparent);
OV_EXPORT void OVColorSampleDC(int32_t DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                               int32_t LabelStep, int32_t Transparent);
/* A white bitmap of Width x Height with the legend over (Left, Top)-(Width, Height), saved as a
 * Windows bitmap file (UTF-8 path). Failures are ignored. */
OV_EXPORT void OVColorSampleToFile(int32_t Left, int32_t Top, int32_t Width, int32_t Height, int32_t LabelStep,
                                   int32_t Transparent, const char* FileName);

/* Iso-pressure levels in percent of the image maximum (bytes 0..255); a level outside 0..255
 * leaves them unchanged. */
OV_EXPORT void OVIsoSetPc(int32_t PC1, int32_t PC2, int32_t PC3);
OV_EXPORT void OVIsoGetPc(int32_t* PC1, int32_t* PC2, int32_t* PC3);
