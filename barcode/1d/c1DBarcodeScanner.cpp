/*
 * Holds the result arrays and scan settings that the passes share, and maps coordinates back to
 * the host's page. InitBarcodeScanner or InitPatchCodeScanner has to run before a scan, since they
 * set the region and allocate the arrays. The buffer members own the memory, while results,
 * corrupted and patchCodes are views that can be null although a buffer still exists. The counts
 * bound what the getters hand out, so resetting a count is enough to hide old records.
 */
#include "barcode/1d/c1DBarcodeScanner.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

// Reallocates `block` to `count` zeroed records of `size` bytes (throws 10 on failure).
void* ReallocZeroed(void* block, int32_t count, size_t size) {
  // At least one record is requested, because realloc with size zero need not return a usable
  // block.
  const size_t bytes = static_cast<size_t>(count < 1 ? 1 : count) * size;
  // On failure the old block stays allocated and the caller's buffer member still points to it, so
  // the destructor frees it.
  void* grown = std::realloc(block, bytes);
  if (grown == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  std::memset(grown, 0, bytes);
  return grown;
}

int32_t SaturatedAdd(int32_t a, int32_t b) {
  // The sum is formed in 64 bits, where two 32-bit values cannot overflow.
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

}  // namespace

float UsableScale(float scale) {
  return (std::isfinite(scale) && scale > 0.0f) ? scale : 1.0f;
}

int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  // Casting a float outside the int32_t range is undefined, so the limits are tested first. The
  // bound is 2^31 because float cannot represent INT32_MAX exactly.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t MapCornerToSource(int32_t coordinate, float scale, int32_t offset) {
  // Adding 0.5 before truncation rounds positive values to nearest: coordinate 101 at scale 2
  // gives 51, and offset 10 makes it 61.
  const float mapped = static_cast<float>(coordinate) / UsableScale(scale) + 0.5f;
  return SaturatedAdd(TruncateToInt32(mapped), offset);
}

c1DBarcodeScanner::c1DBarcodeScanner(int32_t maxResults_)
    : maxResults(maxResults_ <= 0 ? kDefaultMaxResults : maxResults_) {}

c1DBarcodeScanner::~c1DBarcodeScanner() {
  std::free(resultsBuffer_);
  std::free(corruptedBuffer_);
  std::free(patchCodesBuffer_);
}

void c1DBarcodeScanner::RestoreMaskDefaults() {
  if (typeMask == 0) typeMask = kAllBarcodeTypes1D;
  // Only the low four bits count, so a mask of 16 is replaced by 15 as well.
  if ((directionMask & 15) == 0) directionMask = 15;
  if ((polarityMask & 3) == 0) polarityMask = 3;
}

void c1DBarcodeScanner::InitBarcodeScanner(int32_t imageWidth, int32_t imageHeight,
                                           float scaleX_, float scaleY_, int32_t offsetX_,
                                           int32_t offsetY_, bool slowPass_,
                                           int32_t maxResults_, bool clearResults) {
  // The settings below are overwritten on each call, so a caller that wants other values, as a
  // noisy page does, must set them afterwards.
  slowPass = slowPass_;
  if (slowPass) {
    minTraces = 5;
    scanStep = 3;
    traceStartOffset = -4;
    traceSpacing = 2;
  } else {
    minTraces = 6;
    scanStep = 7;
    traceStartOffset = -15;
    traceSpacing = 5;
  }
  rejectShortUnchecked = 0;
  roi = ScanRegion{0, 0, imageWidth, imageHeight};
  scaleX = scaleX_;
  scaleY = scaleY_;
  offsetX = offsetX_;
  offsetY = offsetY_;
  corruptedCount = 0;
  if (clearResults) validCount = 0;
  // Capacity is chosen only while results is null, as after Reinit. Otherwise the arrays and their
  // limit stay, which lets a later pass append to the valid results.
  if (results == nullptr) {
    maxResults = maxResults_ < 1 ? kDefaultMaxResults : maxResults_;
    maxCorrupted = kDefaultMaxResults;
    validCount = 0;
    corruptedCount = 0;
    resultsBuffer_ = ReallocZeroed(resultsBuffer_, maxResults, sizeof(BARCODE));
    corruptedBuffer_ = ReallocZeroed(corruptedBuffer_, maxCorrupted, sizeof(BARCODE));
    results = static_cast<BARCODE*>(resultsBuffer_);
    corrupted = static_cast<BARCODE*>(corruptedBuffer_);
  }
  RestoreMaskDefaults();
}

void c1DBarcodeScanner::InitPatchCodeScanner(int32_t imageWidth, int32_t imageHeight,
                                             int32_t left, int32_t top, int32_t width,
                                             int32_t height) {
  if (left < 0 || left >= imageWidth) left = 0;
  if (top < 0 || top >= imageHeight) top = 0;
  // A width that is empty or reaches past the edge is cut to the rest of the image. The 64-bit sum
  // keeps left + width from overflowing.
  if (width < 1 || static_cast<int64_t>(left) + width > imageWidth) width = imageWidth - left;
  if (height < 1 || static_cast<int64_t>(top) + height > imageHeight) {
    height = imageHeight - top;
  }
  roi = ScanRegion{left, top, width, height};
  // Cleared before the reallocation, so that if it throws, GetPatchCode returns null instead of an
  // old record.
  patchCodes = nullptr;
  patchCount = 0;
  patchCodesBuffer_ = ReallocZeroed(patchCodesBuffer_, maxResults, sizeof(PATCHCODE));
  patchCodes = static_cast<PATCHCODE*>(patchCodesBuffer_);
  RestoreMaskDefaults();
}

void c1DBarcodeScanner::Reinit() {
  validCount = 0;
  corruptedCount = 0;
  patchCount = 0;
  // The buffers are kept. Null views make the next InitBarcodeScanner resize and zero them with a
  // new limit.
  results = nullptr;
  corrupted = nullptr;
}

int32_t c1DBarcodeScanner::AddBarcode(const BARCODE& barcode) {
  if (results == nullptr) return 1;
  // Compared as unsigned, a negative count looks huge and is refused too.
  if (static_cast<uint32_t>(validCount) >= static_cast<uint32_t>(maxResults)) return 1;
  results[validCount] = barcode;
  ++validCount;
  return 0;
}

int32_t c1DBarcodeScanner::RemoveCorruptedBarcode(uint32_t index) {
  if (corrupted == nullptr || corruptedCount <= 0 ||
      index >= static_cast<uint32_t>(corruptedCount)) {
    return 1;
  }
  // With 5 records and index 1, three move down one place. Pointers handed out earlier for those
  // places then show other records.
  const uint32_t later = static_cast<uint32_t>(corruptedCount) - index - 1;
  if (later != 0) std::memmove(&corrupted[index], &corrupted[index + 1], later * sizeof(BARCODE));
  --corruptedCount;
  return 0;
}

void c1DBarcodeScanner::UpdateBarcodePosition(int32_t index, int32_t offsetX_,
                                              int32_t offsetY_, float scaleX_,
                                              float scaleY_) {
  BARCODE* barcode = GetBarcode(index);
  if (barcode == nullptr) return;
  const float sx = UsableScale(scaleX_);
  const float sy = UsableScale(scaleY_);
  const float ox = static_cast<float>(offsetX_);
  const float oy = static_cast<float>(offsetY_);
  int32_t* xs[4] = {&barcode->x1, &barcode->x2, &barcode->x3, &barcode->x4};
  int32_t* ys[4] = {&barcode->y1, &barcode->y2, &barcode->y3, &barcode->y4};
  // Each corner is divided by the scale, shifted in float and truncated without the 0.5 of
  // MapCornerToSource: 101 at scale 2 with offset 10 gives 60.
  for (int k = 0; k < 4; ++k) {
    *xs[k] = TruncateToInt32(static_cast<float>(*xs[k]) / sx + ox);
    *ys[k] = TruncateToInt32(static_cast<float>(*ys[k]) / sy + oy);
  }
}

BARCODE* c1DBarcodeScanner::GetBarcode(int32_t index) const {
  // The pointer leads into the scanner's own array, so host changes through it alter the stored
  // record.
  if (results == nullptr || index < 0 || index >= validCount) return nullptr;
  return &results[index];
}

BARCODE* c1DBarcodeScanner::GetCorruptedBarcode(int32_t index) const {
  if (corrupted == nullptr || index < 0 || index >= corruptedCount) return nullptr;
  return &corrupted[index];
}

PATCHCODE* c1DBarcodeScanner::GetPatchCode(int32_t index) const {
  if (patchCodes == nullptr || index < 0 || index >= patchCount) return nullptr;
  return &patchCodes[index];
}

}  // namespace tnbc
