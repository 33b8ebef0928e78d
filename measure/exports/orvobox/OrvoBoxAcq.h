/* OrvoBox exports: Acq family. Included from OrvoBox.h inside extern "C".
 *
 * Recording a measurement: OVInitDraw (OrvoBoxDraw.h) gives the drawing target, OVCreate shows
 * the live image there and pumps the host's messages until OVValidate or OVCancel, then records
 * the requested kind, stores it in Data.DB and returns the new ID_Acq.
 */
#pragma once

/* Acquisition kinds. */
#define OV_KIND_STATIC 0
#define OV_KIND_DYNAMIC 1
#define OV_KIND_POSTURO 2
#define OV_KIND_SINGLE 3

/* Live display, then the acquisition of Kind (0 static, 1 dynamic, 2 posturography, 3 the last
 * live frame stored as one static image) with the patient's Weight in kg. *VP gives the output
 * level (0: search it) and receives the level stored. Returns the new ID_Acq, or
 * -7 refused for this host and plate, -3 already running / cancelled / the row could not be
 * stored, -2 no drawing target, -1 positioning box or parameter dialog not confirmed,
 * -5 nothing acquired (also when the library is not initialised). */
OV_EXPORT int32_t OVCreate(uint8_t Kind, OVReal48 Weight, uint16_t* VP);
/* Toggles the pause of the live display; returns the new state (1 paused). */
OV_EXPORT uint8_t OVPause(void);
/* Ends the live display with validation. */
OV_EXPORT void OVValidate(void);
/* Ends the live display, or aborts a reading in progress. */
OV_EXPORT void OVCancel(void);

/* Output level of the plate (clamped to 255); the current acquisition keeps the level applied. */
OV_EXPORT void OVSetVP(uint16_t VP);
/* The VP stored in Data.DB row ID, -1 when there is no such row. */
OV_EXPORT int32_t OVGetVP(int32_t ID);
/* Output-level search of the plate; 0 for plates without gain. */
OV_EXPORT int32_t OVCalibrate(void);
/* Normalisation target of the plates that are normalised (ORVOBOX.INI [PLATE] CalibrateMinVal). */
OV_EXPORT void OVSetCalibrate(uint8_t Value);
/* Threshold below which port-read values become 0. */
OV_EXPORT void OVSetSensibility(uint8_t Value);
OV_EXPORT int32_t OVGetSensibility(void);
/* Sets both load thresholds (the active one becomes Filter) and reloads the current acquisition
 * with it: the load result (NbImages, -1 none/not found, -2, -3, -4), -3 while acquiring. */
OV_EXPORT int32_t OVSetFilter(uint8_t Filter, uint8_t UsbFilter);
OV_EXPORT int32_t OVGetFilter(void);
OV_EXPORT int32_t OVGetUsbFilter(void);
/* Port base of the acquisition card (ignored for plate types 3, 4 and 8). */
OV_EXPORT void OVSetCart(uint16_t Port);
OV_EXPORT int32_t OVGetCart(void);
/* Plate type of the current acquisition's plate. */
OV_EXPORT int32_t OVGetPlateAcq(void);
/* Reads one frame (replacing the current acquisition, weight 80 kg) and gives its centre of
 * pressure in sensor steps from 0 (0, 0 on an empty plate). 1, -1 when no frame was read,
 * -3 while acquiring. */
OV_EXPORT int32_t OVReadPodoCG(double* X, double* Y);
