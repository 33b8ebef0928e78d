/* OrvoBox exports: Config family. Included from OrvoBox.h inside extern "C". */
#pragma once

/* Writes [Dynamic] Freq, [Config] UnitPressure, [Config] MesureSystem and [Main] LastUser to ORVOBOX.INI;
 * nothing before the file was read once (first OVInit). */
OV_EXPORT void OVSaveIni(void);
/* Display option code 1..25 on or off; 1, or -1 for a code outside 1..25. */
OV_EXPORT int32_t OVConfig(uint8_t code, uint8_t on);
/* First backup set of the display options. */
OV_EXPORT void OVSaveConfig(void);
OV_EXPORT void OVRestoreConfig(void);
/* Pressure unit: 0 g/cm2, 1 kPa, 2 psi. Labels and factors follow at the next OVTranslate or OVInit. */
OV_EXPORT int32_t OVGetUnitPressure(void);
OV_EXPORT int32_t OVSetUnitPressure(int32_t unit);
/* Unit system: 0 metric, 1 imperial. */
OV_EXPORT int32_t OVGetMesureSystem(void);
OV_EXPORT int32_t OVSetMesureSystem(int32_t system);
/* Format texts in force ("%5.0f"...), written into the caller's buffer; return the full length. */
OV_EXPORT int32_t OVGetPressureFormat(char* format, int32_t size);
OV_EXPORT int32_t OVGetSurfFormat(char* format, int32_t size);
OV_EXPORT int32_t OVGetPathFieldFormat(char* format, int32_t size);
/* Format of the positions of the centre of pressure (X0, Y0, the mean; "cm" or "x10in"): "%3.1f"
 * metric, "%3.3f" imperial, so that both read to a step of 1 mm at most. Same answer as above. */
OV_EXPORT int32_t OVGetPositionFormat(char* format, int32_t size);
/* Remembered user number (ORVOBOX.INI [Main] LastUser). */
OV_EXPORT int32_t OVGetLastUser(void);
OV_EXPORT int32_t OVSetLastUser(int32_t user);
