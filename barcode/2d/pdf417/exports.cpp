// Export shells of the PDF417 reader: check the arguments, call the scanner, and turn
// every exception into a status.
#include <new>

#include "barcode/2d/pdf417/CPdf417Scanner.h"
#include "barcode/2d/pdf417/TnBarcodePdf417Reader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"
#include "barcode/common/ScannerExports.h"

using tnbc::CPdf417Scanner;

namespace {

constexpr int32_t kVersion = 5095;

// The cast is unchecked, so callers that dereference the result test the handle for null first.
// The handle has to be one that NewBarScanner returned.
CPdf417Scanner* ScannerOf(void* handle) { return static_cast<CPdf417Scanner*>(handle); }

}  // namespace

int32_t TNBARCODEPDF417READER_GetVersion() { return kVersion; }

void* TNBARCODEPDF417READER_NewBarScanner() {
  return tnbc::exports::NewScanner<CPdf417Scanner>();
}

void TNBARCODEPDF417READER_SetDibSource(void* handle, DibSource* source) {
  tnbc::exports::SetDibSource<CPdf417Scanner>(handle, source);
}

DibSource* TNBARCODEPDF417READER_GetDibSource(void* handle) {
  return tnbc::exports::GetDibSource<CPdf417Scanner>(handle);
}

// The scan is passed as a lambda, so the shared guard runs it and the handle is resolved in one
// place. Any nonzero flag counts as true.
int32_t TNBARCODEPDF417READER_ScanBar(void* handle, uint32_t maxResults, int32_t flag) {
  return tnbc::exports::GuardedScan<CPdf417Scanner>(
      handle, [&](CPdf417Scanner& s) { return s.ProcessImage(maxResults, flag != 0); });
}

uint32_t TNBARCODEPDF417READER_GetBarcodeCount(void* handle) {
  return tnbc::exports::ResultCount<CPdf417Scanner>(handle);
}

tagSC_PDF417_BARCODE* TNBARCODEPDF417READER_GetBarcode(void* handle, uint32_t index) {
  return tnbc::exports::Result<CPdf417Scanner>(handle, index);
}

// The record getters read the record itself and need no handle. A null record gives a null pointer
// or zero, so a zero coordinate does not prove that a record was there. The pointer returned here
// points into the record and is valid just as long as the record is.
uint8_t* TNBARCODEPDF417READER_GetBarcodeValue(tagSC_PDF417_BARCODE* r) { return r == nullptr ? nullptr : r->value; }
uint32_t TNBARCODEPDF417READER_GetBarcodeLen(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0u : r->length; }
float TNBARCODEPDF417READER_GetBarcodeConfidence(tagSC_PDF417_BARCODE* r) {
  return r == nullptr ? 0.0f : r->confidence;
}
uint32_t TNBARCODEPDF417READER_GetBarcodeColumns(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0u : r->columns; }
uint32_t TNBARCODEPDF417READER_GetBarcodeRows(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0u : r->rows; }
int32_t TNBARCODEPDF417READER_GetBarcodeX1(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->x1; }
int32_t TNBARCODEPDF417READER_GetBarcodeX2(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->x2; }
int32_t TNBARCODEPDF417READER_GetBarcodeX3(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->x3; }
int32_t TNBARCODEPDF417READER_GetBarcodeX4(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->x4; }
int32_t TNBARCODEPDF417READER_GetBarcodeY1(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->y1; }
int32_t TNBARCODEPDF417READER_GetBarcodeY2(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->y2; }
int32_t TNBARCODEPDF417READER_GetBarcodeY3(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->y3; }
int32_t TNBARCODEPDF417READER_GetBarcodeY4(tagSC_PDF417_BARCODE* r) { return r == nullptr ? 0 : r->y4; }

// Reads the scanner's location count directly; a null handle counts as no locations.
uint32_t TNBARCODEPDF417READER_GetPossibleLocationsCount(void* handle) {
  return handle == nullptr ? 0u : ScannerOf(handle)->m_objPossibleLocations.m_uiCount;
}

void TNBARCODEPDF417READER_GetPossibleLocationRoi(void* handle, uint32_t index, int32_t* left, int32_t* top,
                                                  int32_t* width, int32_t* height, uint8_t* rotation, int32_t* kind,
                                                  int32_t* firstHint, int32_t* secondHint) {
  // These values are what the host receives for a null handle: zeros, except that both hints start
  // at 1.
  int32_t l = 0, t = 0, w = 0, h = 0, k = 0, h1 = 1, h2 = 1;
  uint8_t r = 0;
  if (handle != nullptr) ScannerOf(handle)->GetPossibleLocationRoi(index, l, t, w, h, r, k, h1, h2);
  // Each output pointer is optional, so the host can pass null for values it does not want.
  // Results go through locals, so the scanner call needs no null tests.
  if (left != nullptr) *left = l;
  if (top != nullptr) *top = t;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (rotation != nullptr) *rotation = r;
  if (kind != nullptr) *kind = k;
  if (firstHint != nullptr) *firstHint = h1;
  if (secondHint != nullptr) *secondHint = h2;
}

// Answers 1 when the scanner accepts the record. A refusal, a null argument and an exception all
// give 0, so the host cannot tell them apart.
int32_t TNBARCODEPDF417READER_AddBarcode(void* handle, tagSC_PDF417_BARCODE* record, int32_t offsetX,
                                         int32_t offsetY, float scaleX, float scaleY) {
  if (handle == nullptr || record == nullptr) return 0;
  // No exception may cross the C interface into the host, so everything thrown ends here as a 0.
  try {
    return ScannerOf(handle)->AddBarcode(*record, offsetX, offsetY, scaleX, scaleY) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Same status rules as AddBarcode, but this one takes a single scale for both axes, and the width,
// height and rotation go to the scanner with the offsets.
int32_t TNBARCODEPDF417READER_AddRotatedBarcode(void* handle, tagSC_PDF417_BARCODE* record, int32_t offsetX,
                                                int32_t offsetY, int32_t width, int32_t height, float scale,
                                                uint8_t rotation) {
  if (handle == nullptr || record == nullptr) return 0;
  try {
    return ScannerOf(handle)->AddRotatedBarcode(*record, offsetX, offsetY, width, height, scale, rotation) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The cast back to the scanner type matters: deleting through void* would not run the destructor.
// A null handle is accepted, because delete ignores null. The handle must not be used after this
// call.
int32_t TNBARCODEPDF417READER_FreeBarScanner(void* handle) {
  delete ScannerOf(handle);
  return 0;
}
