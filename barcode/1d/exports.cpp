// Export shells of the linear reader: check the arguments, call the scanner, and turn every
// exception into a status. A null handle or record gives 0 / null / 15; setters then do
// nothing.
#include <new>
#include <utility>

#include "barcode/1d/CScanBarcodes.h"
#include "barcode/1d/DibSourceCheck.h"
#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/decoders/ErrorTolerantDecoding.h"
#include "barcode/common/CBarcodeNgException.h"

using tnbc::c1DBarcodeScanner;

namespace {

constexpr int32_t kVersion = 5109;

// The handle is the pointer given out by NewBarScanner and is cast without a check of what it
// points to. Null stays null, so it can be tested before or after the cast.
c1DBarcodeScanner* ScannerOf(void* handle) { return static_cast<c1DBarcodeScanner*>(handle); }

// For bodies that return a status. NewBarScanner returns a pointer and so has its own catch.
template <typename Body>
int32_t Guarded(Body&& body) {
  return tnbc::RunGuarded(std::forward<Body>(body));
}

// Corner getter: the record's scale and offset map the corner back to the host's image.
int32_t CornerX(const BARCODE* b, int32_t x) {
  return b == nullptr ? 0 : tnbc::MapCornerToSource(x, b->scaleX, b->offsetX);
}
int32_t CornerY(const BARCODE* b, int32_t y) {
  return b == nullptr ? 0 : tnbc::MapCornerToSource(y, b->scaleY, b->offsetY);
}

}  // namespace

void* TNBARCODE1DREADER_NewBarScanner() {
  try {
    // The caller owns the new scanner until it passes the handle to FreeBarScanner. Null reports a
    // failed construction.
    return new c1DBarcodeScanner(c1DBarcodeScanner::kDefaultMaxResults);
  } catch (...) {
    return nullptr;
  }
}

int32_t TNBARCODE1DREADER_FreeBarScanner(void* handle) {
  // Deleting null does nothing, so a null handle gives 0 as well. The handle must not be used or
  // freed again after this.
  delete ScannerOf(handle);
  return 0;
}

int32_t TNBARCODE1DREADER_GetVersion() { return kVersion; }

void TNBARCODE1DREADER_SetDibSource(void* handle, DibSource* source) {
  // Just the pointer is stored, so the caller has to keep the source alive for as long as scans
  // may read it.
  if (handle != nullptr) ScannerOf(handle)->dibSource = source;
}

void TNBARCODE1DREADER_SetBarcodeTypes(void* handle, int32_t mask) {
  // The cast keeps the bit pattern, so a mask of -1 sets all 32 bits.
  if (handle != nullptr) ScannerOf(handle)->typeMask = static_cast<uint32_t>(mask);
}

void TNBARCODE1DREADER_SetPerformance(void* handle, uint8_t performance) {
  if (handle != nullptr) ScannerOf(handle)->performance = performance;
}

int32_t TNBARCODE1DREADER_ScanBar(void* handle, bool noisyImage, bool retryCorrupted,
                                  int32_t maxResults, int32_t offsetX, int32_t offsetY,
                                  float scaleX, float scaleY, double timeLimitMs) {
  // Null is not tested here: the cast passes it on, and ScanBar settles the status.
  return tnbc::CScanBarcodes::ScanBar(ScannerOf(handle), noisyImage, retryCorrupted, maxResults,
                                      offsetX, offsetY, scaleX, scaleY, timeLimitMs);
}

int32_t TNBARCODE1DREADER_ScanPatch(void* handle) {
  return tnbc::CScanBarcodes::ScanPatch(ScannerOf(handle));
}

int32_t TNBARCODE1DREADER_ReinitBarScanner(void* handle) {
  if (handle == nullptr) return tnbc::kStatusMissingSource;
  // Works on the same object, so the handle stays valid.
  ScannerOf(handle)->Reinit();
  return 0;
}

// Takes no handle and has an empty body, so a call changes nothing at any time.
void TNBARCODE1DREADER_ClearCache() {}

int32_t TNBARCODE1DREADER_GetBarcodeCount(void* handle) {
  return handle == nullptr ? 0 : ScannerOf(handle)->validCount;
}

int32_t TNBARCODE1DREADER_GetCorruptedBarcodeCount(void* handle) {
  return handle == nullptr ? 0 : ScannerOf(handle)->corruptedCount;
}

int32_t TNBARCODE1DREADER_GetPatchCodeCount(void* handle) {
  // CopyPatchCodeToScanner raises this count after filling a record, so patch codes found while
  // the array is full are not in it.
  return handle == nullptr ? 0 : ScannerOf(handle)->patchCount;
}

BARCODE* TNBARCODE1DREADER_GetBarcode(void* handle, int32_t index) {
  // The index goes on as given, negative values included; its range is a matter for the scanner.
  return handle == nullptr ? nullptr : ScannerOf(handle)->GetBarcode(index);
}

BARCODE* TNBARCODE1DREADER_GetCorruptedBarcode(void* handle, int32_t index) {
  return handle == nullptr ? nullptr : ScannerOf(handle)->GetCorruptedBarcode(index);
}

PATCHCODE* TNBARCODE1DREADER_GetPatchCode(void* handle, int32_t index) {
  return handle == nullptr ? nullptr : ScannerOf(handle)->GetPatchCode(index);
}

int32_t TNBARCODE1DREADER_GetBarcodeType(BARCODE* barcode) {
  // A null record gives the same 0 as a record whose type is 0, so callers who need the difference
  // must test the pointer.
  return barcode == nullptr ? 0 : barcode->type;
}

uint16_t TNBARCODE1DREADER_GetBarcodeFlags(BARCODE* barcode) {
  return barcode == nullptr ? 0 : barcode->flags;
}

char* TNBARCODE1DREADER_GetBarcodeValue(BARCODE* barcode) {
  // The text is not copied. The pointer leads to the record's own data and is good no longer than
  // that data.
  return barcode == nullptr ? nullptr : barcode->value;
}

uint8_t TNBARCODE1DREADER_HasCheckSum(BARCODE* barcode) {
  return barcode == nullptr ? 0 : barcode->hasChecksum;
}

double TNBARCODE1DREADER_GetSkewAngle(BARCODE* barcode) {
  return barcode == nullptr ? 0.0 : barcode->skewAngle;
}

// The pointer is tested here too, because the corner is read as an argument before CornerX makes
// its own null test. The same holds for the other seven getters.
int32_t TNBARCODE1DREADER_GetBarcodeX1(BARCODE* b) { return CornerX(b, b ? b->x1 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeY1(BARCODE* b) { return CornerY(b, b ? b->y1 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeX2(BARCODE* b) { return CornerX(b, b ? b->x2 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeY2(BARCODE* b) { return CornerY(b, b ? b->y2 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeX3(BARCODE* b) { return CornerX(b, b ? b->x3 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeY3(BARCODE* b) { return CornerY(b, b ? b->y3 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeX4(BARCODE* b) { return CornerX(b, b ? b->x4 : 0); }
int32_t TNBARCODE1DREADER_GetBarcodeY4(BARCODE* b) { return CornerY(b, b ? b->y4 : 0); }

uint8_t TNBARCODE1DREADER_GetPatchCodeType(PATCHCODE* patch) {
  return patch == nullptr ? 0 : patch->type;
}

// Patch corners are returned as stored, in the coordinates of the scanned image. Unlike barcode
// corners they are not mapped by a scale and offset.
int32_t TNBARCODE1DREADER_GetPatchCodeX1(PATCHCODE* p) { return p == nullptr ? 0 : p->x1; }
int32_t TNBARCODE1DREADER_GetPatchCodeY1(PATCHCODE* p) { return p == nullptr ? 0 : p->y1; }
int32_t TNBARCODE1DREADER_GetPatchCodeX2(PATCHCODE* p) { return p == nullptr ? 0 : p->x2; }
int32_t TNBARCODE1DREADER_GetPatchCodeY2(PATCHCODE* p) { return p == nullptr ? 0 : p->y2; }
int32_t TNBARCODE1DREADER_GetPatchCodeX3(PATCHCODE* p) { return p == nullptr ? 0 : p->x3; }
int32_t TNBARCODE1DREADER_GetPatchCodeY3(PATCHCODE* p) { return p == nullptr ? 0 : p->y3; }
int32_t TNBARCODE1DREADER_GetPatchCodeX4(PATCHCODE* p) { return p == nullptr ? 0 : p->x4; }
int32_t TNBARCODE1DREADER_GetPatchCodeY4(PATCHCODE* p) { return p == nullptr ? 0 : p->y4; }

int32_t TNBARCODE1DREADER_AddBarcode(void* handle, BARCODE* barcode) {
  if (handle == nullptr || barcode == nullptr) return tnbc::kStatusMissingSource;
  return ScannerOf(handle)->AddBarcode(*barcode);
}

int32_t TNBARCODE1DREADER_RemoveCorruptedBarcode(void* handle, uint32_t index) {
  if (handle == nullptr) return tnbc::kStatusMissingSource;
  return ScannerOf(handle)->RemoveCorruptedBarcode(index);
}

void TNBARCODE1DREADER_UpdateBarcodePosition(void* handle, int32_t index, int32_t offsetX,
                                             int32_t offsetY, float scaleX, float scaleY) {
  if (handle != nullptr) {
    ScannerOf(handle)->UpdateBarcodePosition(index, offsetX, offsetY, scaleX, scaleY);
  }
}

int32_t DecodeWithErrorCheck(tnbc::cBarcode* barcode, tnbc::c1DBarcodeScanner* scanner,
                             tnbc::cTrace* trace) {
  // Barcode and trace are dereferenced below and so must not be null; the scanner is passed on as
  // a pointer, null or not.
  if (barcode == nullptr || trace == nullptr) return tnbc::kStatusMissingSource;
  // The tnbc:: name picks the inner function, which takes references, and not this export.
  return Guarded([&] { return tnbc::DecodeWithErrorCheck(*barcode, scanner, *trace); });
}

void BAR_ReverseTrace(unsigned short* destination, unsigned short* source, int count) {
  // {3, 1, 2} becomes {2, 1, 3}. The buffers must not overlap: reversing {1, 2, 3} in place would
  // give {3, 2, 3}. A count of zero or less copies nothing.
  if (destination == nullptr || source == nullptr) return;
  for (int i = 0; i < count; ++i) destination[i] = source[count - 1 - i];
}
