// Exported functions of the MaxiCode reader (family TNBARCODEMAXICODEREADER_) and the result
// record the host reads. The handle is the scanner created by NewBarScanner; record getters
// take the record pointer that GetBarcode returned.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// The host's packed 1-bit page (BITMAPINFOHEADER, 2-entry palette, rows from byte 48).
struct DibSource;

namespace tnbc {
class CImage;
struct CPointF;
}  // namespace tnbc

// One symbol: the host's record and the working record of a pass (200 bytes behind the
// reference to its table of destructors; the host reads it through the getters only).
class CMaxicodeBarcode {
 public:
  static constexpr uint32_t c_uiValueBytes = 144;

  CMaxicodeBarcode() = default;
  CMaxicodeBarcode(const CMaxicodeBarcode&) = default;
  CMaxicodeBarcode& operator=(const CMaxicodeBarcode&) = default;
  virtual ~CMaxicodeBarcode() = default;

  // Every field zero (the record as allocated).
  void Clear();
  // Moves the side pq parallel to itself until it just clears the symbol: outward while it
  // crosses black pixels, inward while it does not, at most `steps` (and 250) moves each.
  static void CorrectEdge(const tnbc::CImage& image, unsigned steps, tnbc::CPointF& p, tnbc::CPointF& q);
  // The four sides in turn, each moving both of its corners.
  void CorrectPosition(const tnbc::CImage& image);
  // Brings every corner that lies outside the image's region of interest by less than one
  // module pitch (a thirtieth of the mean of sides 1-2 and 3-4) onto its border: the outline
  // estimated for a symbol that fills its page may cross the edge by a fraction of a module.
  // Corners further out stay where they are.
  void ClampToImage(const tnbc::CImage& image);

  // Corners of the symbol's area, clockwise on the page; corner 1 at the upper left of an
  // upright symbol.
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  float centreX = 0, centreY = 0;      // the bull's-eye centre while a pass works; 0 in a result
  uint32_t length = 0;                 // value bytes
  uint8_t value[c_uiValueBytes] = {};  // not terminated; the bytes behind the length are zero
  uint8_t mode = 0;                    // 2 to 5
  uint8_t confidence = 0;              // 0 to 100
};

TN_EXTERN_C TN_EXPORT void* TNBARCODEMAXICODEREADER_NewBarScanner();
TN_EXTERN_C TN_EXPORT void TNBARCODEMAXICODEREADER_SetDibSource(void* handle, DibSource* source);
TN_EXTERN_C TN_EXPORT DibSource* TNBARCODEMAXICODEREADER_GetDibSource(void* handle);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetVersion();
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_ScanBar(void* handle, uint32_t maxResults, int32_t flag);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEMAXICODEREADER_GetBarcodeCount(void* handle);
TN_EXTERN_C TN_EXPORT CMaxicodeBarcode* TNBARCODEMAXICODEREADER_GetBarcode(void* handle, uint32_t index);
TN_EXTERN_C TN_EXPORT uint32_t TNBARCODEMAXICODEREADER_GetBarcodeLen(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT uint8_t* TNBARCODEMAXICODEREADER_GetBarcodeValue(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeMode(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeConfidence(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeX1(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeX2(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeX3(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeX4(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeY1(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeY2(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeY3(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_GetBarcodeY4(CMaxicodeBarcode* record);
TN_EXTERN_C TN_EXPORT int32_t TNBARCODEMAXICODEREADER_FreeBarScanner(void* handle);
