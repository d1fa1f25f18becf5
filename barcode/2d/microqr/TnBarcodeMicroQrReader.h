// Exported functions of the Micro QR Code reader (family TNBARCODEMICROQRREADER_) and the
// result record the host reads. The handle is the scanner created by NewBarScanner; record
// getters take the record pointer that GetBarcode or GetCorruptedBarcode returned.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

#pragma pack(push, 1)
struct tagSC_MICROQR_BARCODE {
  // Corners in scanned-image pixels: 1 the finder's outer corner, 2 the end of the top edge,
  // 3 the opposite corner, 4 the end of the left edge.
  int32_t x1, y1, x2, y2, x3, y3, x4, y4;
  uint8_t version;      // 1 to 4 (M1 to M4); 0 in a corrupted record
  uint8_t padding;
  uint16_t confidence;  // 0 to 100; 0 in a corrupted record
  uint32_t length;      // value bytes; 0 in a corrupted record
  uint8_t value[36];    // zero behind the length
  float scaleX;         // the scan's scale and offset, applied by the corner getters
  float scaleY;
  int32_t offsetX;
  int32_t offsetY;
  int32_t symbolId;     // 0
};
#pragma pack(pop)
static_assert(sizeof(tagSC_MICROQR_BARCODE) == 96, "the host reads 96-byte records");

TN_EXTERN_C TN_EXPORT void* TNBARCODEMICROQRREADER_NewBarScanner();
TN_EXTERN_C TN_EXPORT void TNBARCODEMICROQRREADER_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT DibSource* TNBARCODEMICROQRREADER_GetDibSource(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetVersion();
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_ScanQR(void* handle, int32_t maxResults, float scaleX,
                                                           float scaleY, int32_t offsetX, int32_t offsetY);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT tagSC_MICROQR_BARCODE* TNBARCODEMICROQRREADER_GetBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT uint8_t* TNBARCODEMICROQRREADER_GetBarcodeValue(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint8_t TNBARCODEMICROQRREADER_GetBarcodeVersion(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT float TNBARCODEMICROQRREADER_GetBarcodeConfidence(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeX1(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeX2(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeX3(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeX4(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeY1(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeY2(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeY3(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeY4(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetBarcodeSymbolID(tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_GetCorruptedBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT tagSC_MICROQR_BARCODE* TNBARCODEMICROQRREADER_GetCorruptedBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_RemoveCorruptedBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_AddBarcode(void* handle, tagSC_MICROQR_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMICROQRREADER_FreeQRScanner(void* handle);
