// Exported functions of the linear barcode reader (family TNBARCODE1DREADER_).
//
// The handle is the scanner object created by NewBarScanner. Where the host's declarations
// interleave floating and integer arguments (ScanBar, UpdateBarcodePosition) the integer
// arguments stand first in their order, then the floating ones in theirs: on x86-64 the two
// classes travel in separate registers, so either interleaving is call-compatible.
#pragma once

#include <cstdint>

#include "barcode/1d/BarcodeRecords.h"
#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

namespace tnbc {
class cBarcode;
class c1DBarcodeScanner;
class cTrace;
}  // namespace tnbc

TN_EXTERN_C TN_EXPORT void* TNBARCODE1DREADER_NewBarScanner();
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_FreeBarScanner(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetVersion();
TN_EXTERN_C TN_EXPORT void TNBARCODE1DREADER_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT void TNBARCODE1DREADER_SetBarcodeTypes(void* handle, int32_t mask);
TN_EXTERN_C TN_EXPORT void TNBARCODE1DREADER_SetPerformance(void* handle, uint8_t performance);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_ScanBar(void* handle, bool noisyImage,
                                                        bool retryCorrupted, int32_t maxResults,
                                                        int32_t offsetX, int32_t offsetY,
                                                        float scaleX, float scaleY,
                                                        double timeLimitMs);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_ScanPatch(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_ReinitBarScanner(void* handle);
TN_EXTERN_C TN_EXPORT void TNBARCODE1DREADER_ClearCache();

TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetCorruptedBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeCount(void* handle);
TN_EXTERN_C TN_EXPORT BARCODE* TNBARCODE1DREADER_GetBarcode(void* handle, int32_t index);
TN_EXTERN_C TN_EXPORT BARCODE* TNBARCODE1DREADER_GetCorruptedBarcode(void* handle,
                                                                     int32_t index);
TN_EXTERN_C TN_EXPORT PATCHCODE* TNBARCODE1DREADER_GetPatchCode(void* handle, int32_t index);

TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeType(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT uint16_t TNBARCODE1DREADER_GetBarcodeFlags(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT char* TNBARCODE1DREADER_GetBarcodeValue(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT uint8_t TNBARCODE1DREADER_HasCheckSum(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT double TNBARCODE1DREADER_GetSkewAngle(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeX1(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeY1(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeX2(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeY2(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeX3(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeY3(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeX4(BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetBarcodeY4(BARCODE* barcode);

TN_EXTERN_C TN_EXPORT uint8_t TNBARCODE1DREADER_GetPatchCodeType(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeX1(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeY1(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeX2(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeY2(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeX3(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeY3(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeX4(PATCHCODE* patch);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_GetPatchCodeY4(PATCHCODE* patch);

TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_AddBarcode(void* handle, BARCODE* barcode);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODE1DREADER_RemoveCorruptedBarcode(void* handle,
                                                                      uint32_t index);
TN_EXTERN_C TN_EXPORT void TNBARCODE1DREADER_UpdateBarcodePosition(void* handle, int32_t index,
                                                                   int32_t offsetX,
                                                                   int32_t offsetY, float scaleX,
                                                                   float scaleY);

// Error-tolerant decoding of one recorded trace's runs into a detection: 0, 5014 (Code 128
// or Matrix 2 of 5 without a verified check), 5008 when nothing decodes, 10 out of memory,
// 15 for a null detection or trace. The scanner is not read.
TN_EXTERN_C TN_EXPORT int32_t DecodeWithErrorCheck(tnbc::cBarcode* barcode,
                                                   tnbc::c1DBarcodeScanner* scanner,
                                                   tnbc::cTrace* trace);

// Writes the `count` source runs into `destination` in reverse order (decorated name).
TN_EXPORT void BAR_ReverseTrace(unsigned short* destination, unsigned short* source,
                                int count);
