#pragma once
/* The table utility TUTIL32.so: verification and rebuild of damaged table files.
 *
 * Loaded by the table protection from the program folder by absolute path. Every function
 * has C linkage and returns a 16-bit status (0 = success; otherwise an engine code, whose
 * text TUGetErrorString gives). Paths are absolute, UTF-8, zero-terminated. Passwords are
 * not supported: pass null.
 *
 * TUVerifyTable reports through its error level (0 sound, 1 index or structure damage, 2 rows
 * that cannot be read, 3 not readable as a table); it writes no result table. TURebuildTable
 * writes the new table from the descriptor beside the old file ("<table file>.rebuilt") and moves
 * every row that can still be read into it (through SQLite, then page by page what SQLite cannot
 * reach); rows refused for a key violation go to the key-violation table, other refused rows and
 * records that fit no field to the problem table (both with the table's fields, then
 * PROBLEM_ROWID and PROBLEM_TEXT, and no index, created only when needed). Once the new table is
 * whole and flushed to disk, the old file is kept under the backup name (a file already there is
 * first kept aside under a dated ".damaged" name) and the new table takes its place in one
 * rename, so that a rebuild cut short leaves the old table or the new one. It returns 0 only when
 * nothing was left behind (a row whose damaged characters read as U+FFFD counts as back),
 * TU_ERR_PARTIAL when records stayed in the old file; when no row could be rescued from a file
 * that held some (0x2302), or a readable row could not be kept (0x2402), the old file stays in
 * place and the new one is removed. Names without a folder are taken beside the table; ".DB" is
 * added to a name without extension.
 *
 * A rebuild is driven by a create-table descriptor (CRTblDesc) that the library fills from a
 * healthy table of the same structure (or from the table itself): the caller asks for the
 * counts of its arrays, allocates each array as count x element size, and lets the library
 * fill it.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Field descriptor (62 bytes). */
typedef struct TUFldDesc {
    uint16_t iFldNum;      /* 1-based position */
    char szName[32];       /* field name, zero-terminated */
    char cKind;            /* kind letter: A S I N F $ D T @ L M B + */
    uint8_t bRequired;     /* 1: a value is required */
    uint16_t iUnits1;      /* width of A and M fields, else 0 */
    uint8_t reserved[24];
} TUFldDesc;

/* Index descriptor (893 bytes). */
typedef struct TUIdxDesc {
    char szName[128];      /* index name; empty for the primary index */
    uint16_t iIndexId;     /* 1-based position */
    uint8_t bPrimary;
    uint8_t bUnique;
    uint8_t bDescending;
    uint8_t bCaseInsensitive;
    uint16_t iFldsInKey;
    char szKeyFields[752]; /* field names separated by ';' */
    uint8_t reserved[5];
} TUIdxDesc;

/* Element sizes of the descriptor's arrays, in the order of TUGetCRTblDescCount's counts. */
enum {
    TU_FLDDESC_SIZE = 62,
    TU_IDXDESC_SIZE = 893,
    TU_SECDESC_SIZE = 1064,
    TU_VCHKDESC_SIZE = 1219,
    TU_RINTDESC_SIZE = 373,
    TU_OPTPARAM_SIZE = 62,
    TU_OPTDATA_SIZE = 128
};

#define TU_TBLNAME_LEN 261
#define TU_TBLTYPE_LEN 32
#define TU_PATH_LEN 261
#define TU_NAME_LEN 32

/* Create-table descriptor. */
typedef struct CRTblDesc {
    char szTblName[TU_TBLNAME_LEN];    /* full path of the table */
    char szTblType[TU_TBLTYPE_LEN];    /* driver type, "PARADOX" */
    char szErrTblName[TU_PATH_LEN];    /* error table of the rebuild */
    char szUserName[TU_NAME_LEN];
    char szPassword[TU_NAME_LEN];
    uint16_t bProtected;
    uint16_t bPack;
    uint16_t iFldCount;
    void* pecrFldOp;
    TUFldDesc* pfldDesc;
    uint16_t iIdxCount;
    void* pecrIdxOp;
    TUIdxDesc* pidxDesc;
    uint16_t iSecRecCount;
    void* pecrSecOp;
    void* psecDesc;
    uint16_t iValChkCount;
    void* pecrValChkOp;
    void* pvchkDesc;
    uint16_t iRintCount;
    void* pecrRintOp;
    void* printDesc;
    uint16_t iOptParams;
    void* pfldOptParams;
    void* pOptData;
} CRTblDesc;

#pragma pack(pop)

/* Error levels of TUVerifyTable: 0 sound, 1 or more damaged. */
enum {
    TU_LEVEL_OK = 0,
    TU_LEVEL_INDEX = 1,   /* the rows read, an index or the structure differs */
    TU_LEVEL_DATA = 2,    /* some rows or pages cannot be read */
    TU_LEVEL_HEADER = 3   /* not readable as a table at all */
};

/* Status of TURebuildTable when the table was rebuilt but records stayed behind in the old file
 * (records that could not be decoded whole, pages that could not be read): the new table holds
 * every row that could be read, the old file is kept under the backup name. */
enum { TU_ERR_PARTIAL = 0x2E01 };

typedef uint16_t (*TUInitFn)(uint16_t* hSession);
typedef uint16_t (*TUExitFn)(uint16_t hSession);
typedef uint16_t (*TUVerifyTableFn)(uint16_t hSession, const char* tablePath, const char* driverType,
                                    const char* resultTable, const char* password, int32_t options,
                                    int32_t* errorLevel);
typedef uint16_t (*TUGetCRTblDescCountFn)(uint16_t hSession, const char* tablePath, uint16_t* fldCount,
                                          uint16_t* idxCount, uint16_t* secCount, uint16_t* vchkCount,
                                          uint16_t* rintCount, uint16_t* optParamCount,
                                          uint16_t* optDataCount);
typedef uint16_t (*TUFillCRTblDescFn)(uint16_t hSession, CRTblDesc* desc, const char* tablePath,
                                      const char* password);
typedef uint16_t (*TURebuildTableFn)(uint16_t hSession, const char* tablePath, const char* driverType,
                                     const char* backupTable, const char* keyViolTable,
                                     const char* problemTable, CRTblDesc* desc);
typedef uint16_t (*TUGetErrorStringFn)(uint16_t code, char* buffer128);

#ifdef TUTIL32_BUILD
#define TUTIL_EXPORT __attribute__((visibility("default")))
TUTIL_EXPORT uint16_t TUInit(uint16_t* hSession);
TUTIL_EXPORT uint16_t TUExit(uint16_t hSession);
TUTIL_EXPORT uint16_t TUVerifyTable(uint16_t hSession, const char* tablePath, const char* driverType,
                                    const char* resultTable, const char* password, int32_t options,
                                    int32_t* errorLevel);
TUTIL_EXPORT uint16_t TUGetCRTblDescCount(uint16_t hSession, const char* tablePath, uint16_t* fldCount,
                                          uint16_t* idxCount, uint16_t* secCount, uint16_t* vchkCount,
                                          uint16_t* rintCount, uint16_t* optParamCount,
                                          uint16_t* optDataCount);
TUTIL_EXPORT uint16_t TUFillCRTblDesc(uint16_t hSession, CRTblDesc* desc, const char* tablePath,
                                      const char* password);
TUTIL_EXPORT uint16_t TURebuildTable(uint16_t hSession, const char* tablePath, const char* driverType,
                                     const char* backupTable, const char* keyViolTable,
                                     const char* problemTable, CRTblDesc* desc);
TUTIL_EXPORT uint16_t TUGetErrorString(uint16_t code, char* buffer128);
#endif

#ifdef __cplusplus
}
#endif
