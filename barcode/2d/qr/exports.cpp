// Export shells of the QR Code reader: check the arguments, call the scanner, and turn
// every exception into a status.
#include <new>

#include "barcode/2d/qr/CQrCodeScanner.h"
#include "barcode/2d/qr/TnBarcodeQrReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"
#include "barcode/common/ScannerExports.h"

using tnbc::CQrCodeScanner;

namespace {

constexpr int32_t kVersion = 5097;

// The cast is unchecked, so the handle must come from NewBarScanner. A null handle stays null, and
// callers that dereference the result test for it first.
CQrCodeScanner* ScannerOf(void* handle) { return static_cast<CQrCodeScanner*>(handle); }

}  // namespace

void* TNBARCODEQRREADER_NewBarScanner() {
  return tnbc::exports::NewScanner<CQrCodeScanner>();
}

void TNBARCODEQRREADER_SetDibSource(void* handle, DibSource* source) {
  tnbc::exports::SetDibSource<CQrCodeScanner>(handle, source);
}

DibSource* TNBARCODEQRREADER_GetDibSource(void* handle) {
  return tnbc::exports::GetDibSource<CQrCodeScanner>(handle);
}

int32_t TNBARCODEQRREADER_GetVersion() { return kVersion; }

// A nonzero locationFlag of whatever value becomes true. The lambda captures by reference, so it
// may only run while this call is active.
int32_t TNBARCODEQRREADER_ScanQR(void* handle, uint32_t maxResults, int32_t locationFlag) {
  return tnbc::exports::GuardedScan<CQrCodeScanner>(
      handle, [&](CQrCodeScanner& s) { return s.ProcessImage(maxResults, locationFlag != 0); });
}

uint32_t TNBARCODEQRREADER_GetBarcodeCount(void* handle) {
  return tnbc::exports::ResultCount<CQrCodeScanner>(handle);
}

tagSC_QR_BARCODE* TNBARCODEQRREADER_GetBarcode(void* handle, uint32_t index) {
  return tnbc::exports::Result<CQrCodeScanner>(handle, index);
}

// A null record gives 0, the same answer as a record with an empty value. The other record getters
// follow the same pattern, with null or zero for a missing record.
int32_t TNBARCODEQRREADER_GetBarcodeLen(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : static_cast<int32_t>(r->length); }
// Points into the record itself, so it is usable only while the record exists. Take the size from
// the length field, since a zero byte can be part of the value.
uint8_t* TNBARCODEQRREADER_GetBarcodeValue(tagSC_QR_BARCODE* r) { return r == nullptr ? nullptr : r->value; }
// Real versions start at 1, so 0 can only mean that there was no record to read.
uint8_t TNBARCODEQRREADER_GetBarcodeVersion(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->version; }
// The result stays on the 0 to 100 scale: a stored 87 comes back as 87.0, not 0.87.
float TNBARCODEQRREADER_GetBarcodeConfidence(tagSC_QR_BARCODE* r) {
  return r == nullptr ? 0.0f : static_cast<float>(r->confidence);
}
// Corners are numbered round the symbol, so corner 3 lies diagonally opposite corner 1.
int32_t TNBARCODEQRREADER_GetBarcodeX1(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->x1; }
int32_t TNBARCODEQRREADER_GetBarcodeX2(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->x2; }
int32_t TNBARCODEQRREADER_GetBarcodeX3(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->x3; }
int32_t TNBARCODEQRREADER_GetBarcodeX4(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->x4; }
int32_t TNBARCODEQRREADER_GetBarcodeY1(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->y1; }
int32_t TNBARCODEQRREADER_GetBarcodeY2(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->y2; }
int32_t TNBARCODEQRREADER_GetBarcodeY3(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->y3; }
int32_t TNBARCODEQRREADER_GetBarcodeY4(tagSC_QR_BARCODE* r) { return r == nullptr ? 0 : r->y4; }

// Returns 1 only when the scanner accepts the record. A null argument, a refusal and an exception
// all give 0, so the host cannot tell them apart.
int32_t TNBARCODEQRREADER_AddBarcode(void* handle, tagSC_QR_BARCODE* record, int32_t offsetX, int32_t offsetY,
                                     float scaleX, float scaleY) {
  if (handle == nullptr || record == nullptr) return 0;
  try {
    return ScannerOf(handle)->AddBarcode(*record, offsetX, offsetY, scaleX, scaleY) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint32_t TNBARCODEQRREADER_GetPossibleLocationsCount(void* handle) {
  return handle == nullptr ? 0u : ScannerOf(handle)->m_objPossibleLocations.m_uiCount;
}

// With any null pointer nothing is written, so the host's variables keep their old contents.
void TNBARCODEQRREADER_GetPossibleLocationRoi(void* handle, uint32_t index, int32_t* left, int32_t* top,
                                              int32_t* width, int32_t* height, int32_t* kind) {
  if (handle == nullptr || left == nullptr || top == nullptr || width == nullptr || height == nullptr ||
      kind == nullptr)
    return;
  // kind goes in as well as out: the host's value is handed to the scanner. The other four start
  // at 0, which is what the host receives for those the scanner leaves alone.
  int l = 0, t = 0, w = 0, h = 0, k = *kind;
  ScannerOf(handle)->GetPossibleLocationRoi(index, l, t, w, h, k);
  *left = l;
  *top = t;
  *width = w;
  *height = h;
  *kind = k;
}

int32_t TNBARCODEQRREADER_FreeQRScanner(void* handle) {
  // Deleting a null handle does nothing. After this call the handle must not be used again.
  delete ScannerOf(handle);
  return 0;
}
