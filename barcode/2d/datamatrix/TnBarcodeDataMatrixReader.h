// Exported functions of the DataMatrix (ECC 200) reader (family RUZORAVIREDOREVIR_) and
// the result record the host reads. The handle is the scanner created by NewBarScanner;
// record getters take the record pointer that GetBarcode returned.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

#pragma pack(push, 1)
struct tagSC_DM_BARCODE {
  // Corners in the symbol's reading frame: 1 top-left (far end of the solid left edge),
  // 2 top-right, 3 bottom-right (far end of the solid bottom edge), 4 bottom-left (the L
  // corner). Clockwise on the page, counter-clockwise for a mirrored symbol.
  int32_t x1, y1, x2, y2;
  int32_t x3, y3, x4, y4;
  int32_t rows;            // module rows (10 to 144, or 8, 12, 16 for rectangles)
  int32_t columns;         // module columns
  uint8_t passTag;         // 1 found as handed to the pass, 2 found inverted
  uint8_t padding1[3];
  float confidence;        // 0 to 100
  uint32_t length;         // value bytes
  uint8_t value[3117];     // the rest zero
  uint8_t padding2[3];
};
#pragma pack(pop)
static_assert(sizeof(tagSC_DM_BARCODE) == 3172, "the host reads 3172-byte records");

TN_EXTERN_C TN_EXPORT void* RUZORAVIREDOREVIR_NewBarScanner();
TN_EXTERN_C TN_EXPORT void RUZORAVIREDOREVIR_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT DibSource* RUZORAVIREDOREVIR_GetDibSource(void* handle);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetVersion();
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_ScanBar(void* handle, int32_t maxResults, int32_t finalPass);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT tagSC_DM_BARCODE* RUZORAVIREDOREVIR_GetBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT uint32_t RUZORAVIREDOREVIR_GetBarcodeLen(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint8_t* RUZORAVIREDOREVIR_GetBarcodeValue(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeConfidence(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeX1(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeX2(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeX3(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeX4(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeY1(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeY2(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeY3(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeY4(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeRows(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetBarcodeColumns(tagSC_DM_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_AddBarcode(void* handle, tagSC_DM_BARCODE* record, int32_t offsetX,
                                                           int32_t offsetY, float scaleX, float scaleY);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_GetPossibleLocationsCount(void* handle);
TN_EXTERN_C TN_EXPORT void RUZORAVIREDOREVIR_GetPossibleLocationRoi(void* handle, int32_t index, int32_t* left,
                                                                    int32_t* top, int32_t* width, int32_t* height,
                                                                    int32_t* kind);
TN_EXTERN_C TN_EXPORT int32_t RUZORAVIREDOREVIR_FreeBarScanner(void* handle);
