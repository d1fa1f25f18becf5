// Exported functions of the Aztec Code reader (family RUVEZERUZARAVUDORIRU_) and the result
// record the host reads. The handle is the scanner created by NewBarScanner; record getters
// take the record pointer that GetBarcode returned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

// One decoded symbol (3888 bytes behind the reference to its table of destructors).
class CAztecBarcode {
 public:
  static constexpr uint32_t c_uiValueBytes = 3832;

  CAztecBarcode() = default;
  CAztecBarcode(const CAztecBarcode&) = default;
  CAztecBarcode& operator=(const CAztecBarcode&) = default;
  virtual ~CAztecBarcode() = default;

  // Every field zero (the record as allocated).
  void Clear();

  // Outer corners in image pixels: 1 next to the mark of three dark modules, 2 at the end
  // of the first row, 3 opposite 1, 4 at the end of the first column.
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  uint32_t length = 0;                 // value bytes
  uint8_t value[c_uiValueBytes] = {};  // not terminated; the bytes behind the length are zero
  int32_t version = 0;                 // size index 1 to 36
  uint8_t confidence = 0;              // 0 to 100
};

TN_EXTERN_C TN_EXPORT void* RUVEZERUZARAVUDORIRU_NewBarScanner();
TN_EXTERN_C TN_EXPORT void RUVEZERUZARAVUDORIRU_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT DibSource* RUVEZERUZARAVUDORIRU_GetDibSource(void* handle);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetVersion();
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_ScanBar(void* handle, uint32_t maxResults, int32_t flag);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_ScanBarArea(void* handle, uint32_t sizeIndex,
                                                               uint32_t dataCodewords);
TN_EXTERN_C TN_EXPORT uint32_t RUVEZERUZARAVUDORIRU_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT CAztecBarcode* RUVEZERUZARAVUDORIRU_GetBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT uint32_t RUVEZERUZARAVUDORIRU_GetBarcodeLen(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT uint8_t* RUVEZERUZARAVUDORIRU_GetBarcodeValue(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeVersion(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeConfidence(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX1(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX2(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX3(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX4(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY1(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY2(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY3(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY4(CAztecBarcode* record);
TN_EXTERN_C TN_EXPORT uint32_t RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(void* handle);
TN_EXTERN_C TN_EXPORT void RUVEZERUZARAVUDORIRU_GetPossibleLocationRoi(void* handle, uint32_t index, int32_t* left,
                                                                       int32_t* top, int32_t* width,
                                                                       int32_t* height, int32_t* sizeIndex,
                                                                       int32_t* dataCodewords);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_AddBarcode(void* handle, CAztecBarcode* record, int32_t offsetX,
                                                              int32_t offsetY, float scaleX, float scaleY);
TN_EXTERN_C TN_EXPORT int32_t RUVEZERUZARAVUDORIRU_FreeBarScanner(void* handle);
