// Exported functions of the QR Code reader (family TNBARCODEQRREADER_) and the result
// record the host reads. The handle is the scanner created by NewBarScanner; record
// getters take the record pointer that GetBarcode returned.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

#pragma pack(push, 1)
struct tagSC_QR_BARCODE {
  int32_t x1, y1, x2, y2;  // corner 1 (origin finder pattern), corner 2 (end of the first row)
  int32_t x3, y3, x4, y4;  // corner 3 (no finder pattern), corner 4 (end of the first column)
  uint8_t version;         // 1 to 40
  uint8_t passTag;         // 1 found as handed to the pass, 2 found inverted
  uint16_t confidence;     // 0 to 100
  uint32_t length;         // value bytes
  uint8_t value[7092];     // at most 7089 bytes used, the rest zero
};
#pragma pack(pop)
static_assert(sizeof(tagSC_QR_BARCODE) == 7132, "the host reads 7132-byte records");

TN_EXTERN_C TN_EXPORT void* TNBARCODEQRREADER_NewBarScanner();
TN_EXTERN_C TN_EXPORT void TNBARCODEQRREADER_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT DibSource* TNBARCODEQRREADER_GetDibSource(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetVersion();
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_ScanQR(void* handle, uint32_t maxResults, int32_t locationFlag);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEQRREADER_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT tagSC_QR_BARCODE* TNBARCODEQRREADER_GetBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeLen(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint8_t* TNBARCODEQRREADER_GetBarcodeValue(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint8_t TNBARCODEQRREADER_GetBarcodeVersion(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT float TNBARCODEQRREADER_GetBarcodeConfidence(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeX1(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeX2(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeX3(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeX4(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeY1(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeY2(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeY3(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_GetBarcodeY4(tagSC_QR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_AddBarcode(void* handle, tagSC_QR_BARCODE* record, int32_t offsetX,
                                                          int32_t offsetY, float scaleX, float scaleY);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEQRREADER_GetPossibleLocationsCount(void* handle);
TN_EXTERN_C TN_EXPORT void TNBARCODEQRREADER_GetPossibleLocationRoi(void* handle, uint32_t index, int32_t* left,
                                                                    int32_t* top, int32_t* width, int32_t* height,
                                                                    int32_t* kind);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEQRREADER_FreeQRScanner(void* handle);
