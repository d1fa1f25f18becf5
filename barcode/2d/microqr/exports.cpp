// Export shells of the Micro QR Code reader: check the arguments, call the scanner, and turn
// every exception into a status.
#include <cmath>
#include <new>

#include "barcode/2d/microqr/CMicroQrScanner.h"
#include "barcode/2d/microqr/TnBarcodeMicroQrReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"
#include "barcode/common/ScannerExports.h"

using tnbc::CMicroQrScanner;

namespace {

constexpr int32_t kVersion = 5097;

// The cast checks nothing, so the handle must be a scanner from NewBarScanner; null stays null and
// is tested by the callers that dereference the result.
CMicroQrScanner* ScannerOf(void* handle) { return static_cast<CMicroQrScanner*>(handle); }

// (int)(coordinate / scale + 0.5) + offset in single precision; 0 for a scale that is not a
// positive finite number and for a result no int32 holds.
int32_t Scaled(int32_t coordinate, float scale, int32_t offset) {
  // Written as a negated comparison so that a NaN scale is rejected too.
  if (!(scale > 0.0f) || !std::isfinite(scale)) return 0;
  // The cast below truncates toward zero, so adding 0.5 rounds non-negative coordinates to the
  // nearest pixel: 101 at scale 2 gives 51, and an offset of 10 makes it 61.
  const float v = static_cast<float>(coordinate) / scale + 0.5f;
  // Converting a float outside the int32 range is undefined, so the check comes before the cast.
  // The bound is the largest float below 2^31; a tiny scale that drives the quotient to infinity
  // fails here as well.
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
  // The offset is added in 64 bits, so the sum cannot overflow before its range is tested.
  const int64_t r = static_cast<int64_t>(static_cast<int32_t>(v)) + offset;
  if (r < INT32_MIN || r > INT32_MAX) return 0;
  return static_cast<int32_t>(r);
}

}  // namespace

void* TNBARCODEMICROQRREADER_NewBarScanner() {
  return tnbc::exports::NewScanner<CMicroQrScanner>();
}

void TNBARCODEMICROQRREADER_SetDibSource(void* handle, DibSource* source) {
  tnbc::exports::SetDibSource<CMicroQrScanner>(handle, source);
}

DibSource* TNBARCODEMICROQRREADER_GetDibSource(void* handle) {
  return tnbc::exports::GetDibSource<CMicroQrScanner>(handle);
}

int32_t TNBARCODEMICROQRREADER_GetVersion() { return kVersion; }

int32_t TNBARCODEMICROQRREADER_ScanQR(void* handle, int32_t maxResults, float scaleX, float scaleY, int32_t offsetX,
                                     int32_t offsetY) {
  // GuardedScan supplies the scanner as s; the lambda only adds the scan parameters, and
  // ProcessImage's return value is its result.
  return tnbc::exports::GuardedScan<CMicroQrScanner>(
      handle, [&](CMicroQrScanner& s) { return s.ProcessImage(maxResults, scaleX, scaleY, offsetX, offsetY); });
}

int32_t TNBARCODEMICROQRREADER_GetBarcodeCount(void* handle) {
  return static_cast<int32_t>(tnbc::exports::ResultCount<CMicroQrScanner>(handle));
}

tagSC_MICROQR_BARCODE* TNBARCODEMICROQRREADER_GetBarcode(void* handle, uint32_t index) {
  return tnbc::exports::Result<CMicroQrScanner>(handle, index);
}

// The host gets a pointer into the record, not a copy, so it lives only as long as the record. A
// value that fills all 36 bytes has no terminating zero.
uint8_t* TNBARCODEMICROQRREADER_GetBarcodeValue(tagSC_MICROQR_BARCODE* r) { return r == nullptr ? nullptr : r->value; }
uint8_t TNBARCODEMICROQRREADER_GetBarcodeVersion(tagSC_MICROQR_BARCODE* r) { return r == nullptr ? 0 : r->version; }
float TNBARCODEMICROQRREADER_GetBarcodeConfidence(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0.0f : static_cast<float>(r->confidence);
}
// The record keeps scanned-image pixels and is not changed here; scale and offset are applied at
// each read. A null record gives 0, which cannot be told from a real coordinate of 0.
int32_t TNBARCODEMICROQRREADER_GetBarcodeX1(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->x1, r->scaleX, r->offsetX);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeX2(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->x2, r->scaleX, r->offsetX);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeX3(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->x3, r->scaleX, r->offsetX);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeX4(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->x4, r->scaleX, r->offsetX);
}
// The Y getters use scaleY and offsetY, so the two axes may be scaled differently.
int32_t TNBARCODEMICROQRREADER_GetBarcodeY1(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->y1, r->scaleY, r->offsetY);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeY2(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->y2, r->scaleY, r->offsetY);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeY3(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->y3, r->scaleY, r->offsetY);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeY4(tagSC_MICROQR_BARCODE* r) {
  return r == nullptr ? 0 : Scaled(r->y4, r->scaleY, r->offsetY);
}
int32_t TNBARCODEMICROQRREADER_GetBarcodeSymbolID(tagSC_MICROQR_BARCODE* r) { return r == nullptr ? 0 : r->symbolId; }

int32_t TNBARCODEMICROQRREADER_GetCorruptedBarcodeCount(void* handle) {
  return handle == nullptr ? 0 : static_cast<int32_t>(ScannerOf(handle)->m_uiCorruptedCount);
}

tagSC_MICROQR_BARCODE* TNBARCODEMICROQRREADER_GetCorruptedBarcode(void* handle, uint32_t index) {
  if (handle == nullptr) return nullptr;
  CMicroQrScanner* s = ScannerOf(handle);
  // The index is unsigned, so a negative number passed by the host becomes a large one and fails
  // the range test.
  if (s->m_pCorrupted == nullptr || index >= s->m_uiCorruptedCount) return nullptr;
  // This points into the scanner's own array, which every pass of a scan empties, so the host must
  // finish with it before scanning again.
  return &s->m_pCorrupted[index];
}

// The scanner's bool is turned into a status: 0 for success, 1 for a null handle or a refused
// removal.
int32_t TNBARCODEMICROQRREADER_RemoveCorruptedBarcode(void* handle, uint32_t index) {
  if (handle == nullptr) return 1;
  return ScannerOf(handle)->RemoveCorruptedBarcode(index) ? 0 : 1;
}

int32_t TNBARCODEMICROQRREADER_AddBarcode(void* handle, tagSC_MICROQR_BARCODE* record) {
  if (handle == nullptr || record == nullptr) return 1;
  return ScannerOf(handle)->AddBarcode(*record) ? 0 : 1;
}

// Destroys the scanner, after which the handle must not be used. Deleting null does nothing, and
// the status is 0 either way.
int32_t TNBARCODEMICROQRREADER_FreeQRScanner(void* handle) {
  delete ScannerOf(handle);
  return 0;
}
