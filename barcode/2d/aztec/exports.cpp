// Export shells of the Aztec Code reader: check the arguments, call the scanner, and turn
// every exception into a status.
#include <new>

#include "barcode/2d/aztec/CAztecScanner.h"
#include "barcode/2d/aztec/TnBarcodeAztecReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"
#include "barcode/common/ScannerExports.h"

using tnbc::CAztecScanner;

// The 3888 bytes add up with 8-byte pointers: 8 for the virtual table pointer, 32 for the eight
// floats, 4 for the length, 3832 value bytes, 4 for the version, 1 for the confidence and 7 of
// padding. The assertion catches a changed total, but not two fields of equal size that trade
// places.
static_assert(sizeof(CAztecBarcode) == 3888, "the host reads 3888-byte records");

namespace {

constexpr int32_t kVersion = 1010;

// The cast cannot check what the pointer refers to: a handle made for another scanner type gives
// undefined behaviour. It passes null through, so callers that use the object test for null first.
CAztecScanner* ScannerOf(void* handle) { return static_cast<CAztecScanner*>(handle); }

constexpr float kCoordinateLimit = 2147483520.0f;  // the largest float below 2^31

// A corner coordinate truncated toward zero; 0 when no int32 holds it.
int32_t Coordinate(float v) {
  // The range test is negated so that a NaN, which fails both comparisons, also yields 0; casting
  // a float beyond int32 would be undefined. Within the range 12.9 gives 12 and -0.7 gives 0.
  if (!(v > -kCoordinateLimit && v < kCoordinateLimit)) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

void* RUVEZERUZARAVUDORIRU_NewBarScanner() {
  return tnbc::exports::NewScanner<CAztecScanner>();
}

void RUVEZERUZARAVUDORIRU_SetDibSource(void* handle, DibSource* source) {
  tnbc::exports::SetDibSource<CAztecScanner>(handle, source);
}

DibSource* RUVEZERUZARAVUDORIRU_GetDibSource(void* handle) {
  return tnbc::exports::GetDibSource<CAztecScanner>(handle);
}

int32_t RUVEZERUZARAVUDORIRU_GetVersion() { return kVersion; }

int32_t RUVEZERUZARAVUDORIRU_ScanBar(void* handle, uint32_t maxResults, int32_t flag) {
  return tnbc::exports::GuardedScan<CAztecScanner>(
      handle, [&](CAztecScanner& s) { return s.ProcessImage(maxResults, flag != 0); });
}

int32_t RUVEZERUZARAVUDORIRU_ScanBarArea(void* handle, uint32_t sizeIndex, uint32_t dataCodewords) {
  return tnbc::exports::GuardedScan<CAztecScanner>(
      handle, [&](CAztecScanner& s) { return s.ProcessImageArea(sizeIndex, dataCodewords); });
}

uint32_t RUVEZERUZARAVUDORIRU_GetBarcodeCount(void* handle) {
  return tnbc::exports::ResultCount<CAztecScanner>(handle);
}

CAztecBarcode* RUVEZERUZARAVUDORIRU_GetBarcode(void* handle, uint32_t index) {
  return tnbc::exports::Result<CAztecScanner>(handle, index);
}

// A null record answers 0 here and in the getters below, which a caller cannot tell from a real 0.
uint32_t RUVEZERUZARAVUDORIRU_GetBarcodeLen(CAztecBarcode* r) { return r == nullptr ? 0u : r->length; }
// Points into the record itself, so it is valid no longer than the record, and the caller must
// take the byte count from the length getter.
uint8_t* RUVEZERUZARAVUDORIRU_GetBarcodeValue(CAztecBarcode* r) { return r == nullptr ? nullptr : r->value; }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeVersion(CAztecBarcode* r) { return r == nullptr ? 0 : r->version; }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeConfidence(CAztecBarcode* r) { return r == nullptr ? 0 : r->confidence; }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX1(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x1); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX2(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x2); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX3(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x3); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeX4(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x4); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY1(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y1); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY2(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y2); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY3(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y3); }
int32_t RUVEZERUZARAVUDORIRU_GetBarcodeY4(CAztecBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y4); }

uint32_t RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(void* handle) {
  return handle == nullptr ? 0u : ScannerOf(handle)->GetLocationsCount();
}

void RUVEZERUZARAVUDORIRU_GetPossibleLocationRoi(void* handle, uint32_t index, int32_t* left, int32_t* top,
                                                 int32_t* width, int32_t* height, int32_t* sizeIndex,
                                                 int32_t* dataCodewords) {
  // Starting from zeros gives a null handle the same answer as an index out of range.
  int l = 0, t = 0, w = 0, h = 0, s = 0, d = 0;
  if (handle != nullptr) ScannerOf(handle)->GetPossibleLocationRoi(index, l, t, w, h, s, d);
  // Each output pointer may be null, so a caller can ask for just the values it needs.
  if (left != nullptr) *left = l;
  if (top != nullptr) *top = t;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (sizeIndex != nullptr) *sizeIndex = s;
  if (dataCodewords != nullptr) *dataCodewords = d;
}

int32_t RUVEZERUZARAVUDORIRU_AddBarcode(void* handle, CAztecBarcode* record, int32_t offsetX, int32_t offsetY,
                                       float scaleX, float scaleY) {
  // Null arguments give the same 0 as a record that the scanner did not take.
  if (handle == nullptr || record == nullptr) return 0;
  return ScannerOf(handle)->AddBarcode(*record, offsetX, offsetY, scaleX, scaleY) ? 1 : 0;
}

int32_t RUVEZERUZARAVUDORIRU_FreeBarScanner(void* handle) {
  // Deleting null does nothing, so a null handle also returns 0. The handle must not be used again
  // afterwards.
  delete ScannerOf(handle);
  return 0;
}
