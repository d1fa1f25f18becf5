// Export shells of the MaxiCode reader: check the arguments, call the scanner, and turn every
// exception into a status.
#include <new>

#include "barcode/2d/maxicode/CMaxicodeScanner.h"
#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"
#include "barcode/common/ScannerExports.h"

using tnbc::CMaxicodeScanner;

// On a build with 8-byte pointers the fields take 8 + 32 + 8 + 4 + 144 + 2 = 198 bytes, which
// alignment pads to 200. A new field or a 4-byte pointer changes the sum and stops the build here.
static_assert(sizeof(CMaxicodeBarcode) == 200, "200-byte records (value field of 144 bytes)");

namespace {

constexpr int32_t kVersion = 1008;

// The cast is unchecked, so the handle must have started as a CMaxicodeScanner pointer.
CMaxicodeScanner* ScannerOf(void* handle) { return static_cast<CMaxicodeScanner*>(handle); }

// Cuts the fraction off towards zero: 12.9 gives 12 and -0.5 gives 0.
int32_t Coordinate(float v) {
  // A float outside the int32 range has no defined conversion, so such a value yields 0. The
  // negated test catches NaN as well, because NaN fails both comparisons.
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

void* TNBARCODEMAXICODEREADER_NewBarScanner() {
  return tnbc::exports::NewScanner<CMaxicodeScanner>();
}

void TNBARCODEMAXICODEREADER_SetDibSource(void* handle, DibSource* source) {
  tnbc::exports::SetDibSource<CMaxicodeScanner>(handle, source);
}

DibSource* TNBARCODEMAXICODEREADER_GetDibSource(void* handle) {
  return tnbc::exports::GetDibSource<CMaxicodeScanner>(handle);
}

int32_t TNBARCODEMAXICODEREADER_GetVersion() { return kVersion; }

// Any nonzero flag reaches ProcessImage as true.
int32_t TNBARCODEMAXICODEREADER_ScanBar(void* handle, uint32_t maxResults, int32_t flag) {
  return tnbc::exports::GuardedScan<CMaxicodeScanner>(
      handle, [&](CMaxicodeScanner& s) { return s.ProcessImage(maxResults, flag != 0); });
}

uint32_t TNBARCODEMAXICODEREADER_GetBarcodeCount(void* handle) {
  return tnbc::exports::ResultCount<CMaxicodeScanner>(handle);
}

CMaxicodeBarcode* TNBARCODEMAXICODEREADER_GetBarcode(void* handle, uint32_t index) {
  return tnbc::exports::Result<CMaxicodeScanner>(handle, index);
}

uint32_t TNBARCODEMAXICODEREADER_GetBarcodeLen(CMaxicodeBarcode* r) { return r == nullptr ? 0u : r->length; }
// Returns a pointer into the record itself, so it lives no longer than the record. The bytes carry
// no terminator and have to be read together with GetBarcodeLen.
uint8_t* TNBARCODEMAXICODEREADER_GetBarcodeValue(CMaxicodeBarcode* r) { return r == nullptr ? nullptr : r->value; }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeMode(CMaxicodeBarcode* r) { return r == nullptr ? 0 : r->mode; }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeConfidence(CMaxicodeBarcode* r) { return r == nullptr ? 0 : r->confidence; }
// In the coordinate getters 0 is ambiguous: a null record, a value Coordinate cannot convert, or a
// true 0.
int32_t TNBARCODEMAXICODEREADER_GetBarcodeX1(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x1); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeX2(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x2); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeX3(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x3); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeX4(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->x4); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeY1(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y1); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeY2(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y2); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeY3(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y3); }
int32_t TNBARCODEMAXICODEREADER_GetBarcodeY4(CMaxicodeBarcode* r) { return r == nullptr ? 0 : Coordinate(r->y4); }

// Deleting a null handle does nothing, and the return value is 0 in either case.
int32_t TNBARCODEMAXICODEREADER_FreeBarScanner(void* handle) {
  delete ScannerOf(handle);
  return 0;
}
