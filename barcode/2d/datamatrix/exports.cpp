// Export shells of the DataMatrix reader: check the arguments, call the scanner, and turn
// every exception into a status.
#include <new>

#include "barcode/2d/datamatrix/CDataMatrixScanner.h"
#include "barcode/2d/datamatrix/TnBarcodeDataMatrixReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"
#include "barcode/common/ScannerExports.h"

using tnbc::CDataMatrixScanner;

namespace {

constexpr int32_t kVersion = 5094;

// The cast is unchecked: the handle must have started as a CDataMatrixScanner*, since a pointer to
// another type would be misread. Null stays null, so callers test the handle before they
// dereference the result.
CDataMatrixScanner* ScannerOf(void* handle) { return static_cast<CDataMatrixScanner*>(handle); }

}  // namespace

void* RUZORAVIREDOREVIR_NewBarScanner() {
  return tnbc::exports::NewScanner<CDataMatrixScanner>();
}

void RUZORAVIREDOREVIR_SetDibSource(void* handle, DibSource* source) {
  tnbc::exports::SetDibSource<CDataMatrixScanner>(handle, source);
}

DibSource* RUZORAVIREDOREVIR_GetDibSource(void* handle) {
  return tnbc::exports::GetDibSource<CDataMatrixScanner>(handle);
}

int32_t RUZORAVIREDOREVIR_GetVersion() { return kVersion; }

int32_t RUZORAVIREDOREVIR_ScanBar(void* handle, int32_t maxResults, int32_t finalPass) {
  const int32_t status =
      tnbc::exports::GuardedScan<CDataMatrixScanner>(
          handle, [&](CDataMatrixScanner& s) { return s.ProcessImage(maxResults, finalPass != 0); });
  // A scan without a candidate blob counts as success, so the host has to look at GetBarcodeCount
  // to learn whether there is a symbol. Other statuses pass through unchanged.
  return status == tnbc::kStatusNoCandidateBlob ? tnbc::kStatusOk : status;
}

int32_t RUZORAVIREDOREVIR_GetBarcodeCount(void* handle) {
  return static_cast<int32_t>(tnbc::exports::ResultCount<CDataMatrixScanner>(handle));
}

tagSC_DM_BARCODE* RUZORAVIREDOREVIR_GetBarcode(void* handle, uint32_t index) {
  return tnbc::exports::Result<CDataMatrixScanner>(handle, index);
}

uint32_t RUZORAVIREDOREVIR_GetBarcodeLen(tagSC_DM_BARCODE* r) { return r == nullptr ? 0u : r->length; }
// Points into the record itself, so it is valid only as long as the record. The length must be
// read too: a value that fills all 3117 bytes has no zero after it in the array.
uint8_t* RUZORAVIREDOREVIR_GetBarcodeValue(tagSC_DM_BARCODE* r) { return r == nullptr ? nullptr : r->value; }

int32_t RUZORAVIREDOREVIR_GetBarcodeConfidence(tagSC_DM_BARCODE* r) {
  if (r == nullptr) return 0;
  // The test below is negated so that NaN, which fails both comparisons, gives 0 as well. Its
  // bounds are the largest float below 2^31 and its negative, because casting a float outside the
  // int32_t range is undefined. 87.9 gives 87.
  const float c = r->confidence;
  // Truncated towards zero; a value no int holds (from a host record) reads as 0.
  if (!(c > -2147483520.0f && c < 2147483520.0f)) return 0;
  return static_cast<int32_t>(c);
}

// A null record reads as 0 here and in the getters below; a real coordinate can be 0 too, so the
// result does not show which it was.
int32_t RUZORAVIREDOREVIR_GetBarcodeX1(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->x1; }
int32_t RUZORAVIREDOREVIR_GetBarcodeX2(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->x2; }
int32_t RUZORAVIREDOREVIR_GetBarcodeX3(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->x3; }
int32_t RUZORAVIREDOREVIR_GetBarcodeX4(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->x4; }
int32_t RUZORAVIREDOREVIR_GetBarcodeY1(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->y1; }
int32_t RUZORAVIREDOREVIR_GetBarcodeY2(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->y2; }
int32_t RUZORAVIREDOREVIR_GetBarcodeY3(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->y3; }
int32_t RUZORAVIREDOREVIR_GetBarcodeY4(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->y4; }
int32_t RUZORAVIREDOREVIR_GetBarcodeRows(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->rows; }
int32_t RUZORAVIREDOREVIR_GetBarcodeColumns(tagSC_DM_BARCODE* r) { return r == nullptr ? 0 : r->columns; }

int32_t RUZORAVIREDOREVIR_AddBarcode(void* handle, tagSC_DM_BARCODE* record, int32_t offsetX, int32_t offsetY,
                                     float scaleX, float scaleY) {
  if (handle == nullptr || record == nullptr) return 0;
  // No C++ exception may cross into the host; a throw gives the same 0 as a null argument or a
  // refused record.
  try {
    return ScannerOf(handle)->AddBarcode(*record, offsetX, offsetY, scaleX, scaleY) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t RUZORAVIREDOREVIR_GetPossibleLocationsCount(void* handle) {
  return handle == nullptr ? 0 : static_cast<int32_t>(ScannerOf(handle)->m_objPossibleLocations.m_uiCount);
}

void RUZORAVIREDOREVIR_GetPossibleLocationRoi(void* handle, int32_t index, int32_t* left, int32_t* top,
                                              int32_t* width, int32_t* height, int32_t* kind) {
  // These zeroes are what the host gets for a null handle. The scanner fills locals, so each of
  // the five output pointers may be null on its own.
  int l = 0, t = 0, w = 0, h = 0, k = 0;
  if (handle != nullptr) ScannerOf(handle)->GetPossibleLocationRoi(index, l, t, w, h, k);
  if (left != nullptr) *left = l;
  if (top != nullptr) *top = t;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (kind != nullptr) *kind = k;
}

int32_t RUZORAVIREDOREVIR_FreeBarScanner(void* handle) {
  // Deleting null does nothing, so a null handle also returns 0. The handle must not be used
  // afterwards.
  delete ScannerOf(handle);
  return 0;
}
