/* OrvoBox exports: Init family. Included from OrvoBox.h inside extern "C". */
#pragma once

/* Result codes shared by the families. */
#define OV_OK 1
#define OV_ERR_OTHER_PROCESS (-1)   /* OVInit from another process; not found; running (OVExit); bad option code */
#define OV_ERR_ALREADY (-2)         /* already initialised; no drawing target; plate of the acquisition not found */
#define OV_ERR_EXCEPTION (-3)       /* exception; cancelled or already running (OVCreate) */
#define OV_ERR_DATA (-4)            /* Data.DB cannot be opened with its fields; empty data */
#define OV_ERR_PLATE (-5)           /* plate interface not found/opened; bad image number; nothing acquired */
#define OV_ERR_REFUSED (-7)         /* acquisition refused for this host and plate */

/* Window messages sent to the host (OV_WM_*). */
#include "OrvoBoxMessages.h"

/* OVInit flags (TInitFlags); the main program passes 2047. */
#define OV_INIT_DYN_FORMS 0x001
#define OV_INIT_POS_FORM 0x002
#define OV_INIT_GRAPH_SPEED 0x008
#define OV_INIT_GRAPH_ROTATION 0x010
#define OV_INIT_GRAPH_LABELS 0x020
#define OV_INIT_GRAPH_REF 0x040
#define OV_INIT_REPORT_MODE 0x080
#define OV_INIT_CHART_POPUPS 0x200

/* Initialises the library for the calling host: opens Data.DB, Plates.db and RefValue.DB through
 * the alias DatabaseName, reads ORVOBOX.INI, selects the plate and measures the scan speed.
 * Returns the hidden main form's window handle, or -1 (other process), -2 (already initialised),
 * -3 (exception), -4 (Data.DB incompatible), -5 (no plate interface; the library is initialised).
 * Called again from a host handler during its own scan-speed measure: -2. */
OV_EXPORT int32_t OVInit(int32_t hInstance, int32_t host, const char* databaseName, int32_t flags);
/* 1, or -1 while an acquisition, a start-up or the gait-line file dialog runs. */
OV_EXPORT int32_t OVExit(void);
/* Writes "V2.11" into version (size bytes); returns the full length. */
OV_EXPORT int32_t OVGetVersion(char* version, int32_t size);
OV_EXPORT int32_t OVGetVersionInt(void);
/* The window that receives 0x7F16 chart-copied notices. */
OV_EXPORT void OVSetHostHandle(int32_t window);
/* Shows (showCommand 5) or hides the analysis window of dialogCode (12, 13, 24, 34, 35, 36) when it exists. */
OV_EXPORT void OVShowDlgbox(int32_t dialogCode, int32_t showCommand);
/* Sets the library's language and builds the unit labels again; returns 1. */
OV_EXPORT uint8_t OVTranslate(int32_t language);
/* Frames read in 1000 ms with scans scans per frame; 0 when the plate's interface cannot be opened. */
OV_EXPORT int32_t OVScanSpeed(uint8_t scans);
