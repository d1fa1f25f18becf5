// Exported functions of the PDF417 reader (family TNBARCODEPDF417READER_) and the result
// record the host reads. The handle is the scanner created by NewBarScanner; record
// getters take the record pointer that GetBarcode returned.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

#pragma pack(push, 1)
struct tagSC_PDF417_BARCODE {
  int32_t x1, y1;  // corner 1: start-pattern side, first outer row
  int32_t x2, y2;  // corner 2: stop-pattern side, same row
  int32_t x3, y3;  // corner 3: stop-pattern side, last outer row
  int32_t x4, y4;  // corner 4: start-pattern side, last outer row
  double angle;    // direction of the rows, degrees in [0, 360)
  uint8_t passTag; // 1 found in the page's own polarity, 2 in the inverted page
  uint8_t errorCorrectionLevel;
  uint8_t padding[2];
  float confidence;  // 0 to 100
  uint32_t rows;
  uint32_t columns;  // codewords per row, row indicators included
  uint32_t length;   // value bytes
  uint8_t value[2716];
};
#pragma pack(pop)
static_assert(sizeof(tagSC_PDF417_BARCODE) == 2776, "the host reads 2776-byte records");

TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetVersion();
TN_EXTERN_C TN_EXPORT void* TNBARCODEPDF417READER_NewBarScanner();
TN_EXTERN_C TN_EXPORT void TNBARCODEPDF417READER_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT DibSource* TNBARCODEPDF417READER_GetDibSource(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_ScanBar(void* handle, uint32_t maxResults, int32_t flag);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEPDF417READER_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT tagSC_PDF417_BARCODE* TNBARCODEPDF417READER_GetBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT uint8_t* TNBARCODEPDF417READER_GetBarcodeValue(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEPDF417READER_GetBarcodeLen(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT float TNBARCODEPDF417READER_GetBarcodeConfidence(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEPDF417READER_GetBarcodeColumns(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEPDF417READER_GetBarcodeRows(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeX1(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeX2(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeX3(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeX4(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeY1(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeY2(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeY3(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_GetBarcodeY4(tagSC_PDF417_BARCODE* record);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEPDF417READER_GetPossibleLocationsCount(void* handle);
TN_EXTERN_C TN_EXPORT void TNBARCODEPDF417READER_GetPossibleLocationRoi(void* handle, uint32_t index, int32_t* left,
                                                                        int32_t* top, int32_t* width,
                                                                        int32_t* height, uint8_t* rotation,
                                                                        int32_t* kind, int32_t* firstHint,
                                                                        int32_t* secondHint);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_AddBarcode(void* handle, tagSC_PDF417_BARCODE* record,
                                                              int32_t offsetX, int32_t offsetY, float scaleX,
                                                              float scaleY);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_AddRotatedBarcode(void* handle, tagSC_PDF417_BARCODE* record,
                                                                     int32_t offsetX, int32_t offsetY, int32_t width,
                                                                     int32_t height, float scale, uint8_t rotation);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEPDF417READER_FreeBarScanner(void* handle);
