// The scanner object behind the linear reader's handle: scan parameters, the result arrays
// the host reads by index, and the decoder set.
#pragma once

#include <cstdint>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/decoders/CBarcodeDecoders.h"

struct DibSource;

namespace tnbc {

// Region searched: left, top, width, height.
struct ScanRegion {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class c1DBarcodeScanner {
 public:
  static constexpr int32_t kDefaultMaxResults = 999;

  // `maxResults` <= 0 means 999.
  explicit c1DBarcodeScanner(int32_t maxResults_ = kDefaultMaxResults);
  c1DBarcodeScanner(const c1DBarcodeScanner&) = delete;
  c1DBarcodeScanner& operator=(const c1DBarcodeScanner&) = delete;
  virtual ~c1DBarcodeScanner();

  // Prepares a barcode scan of an image of `imageWidth` x `imageHeight` pixels.
  void InitBarcodeScanner(int32_t imageWidth, int32_t imageHeight, float scaleX_, float scaleY_,
                          int32_t offsetX_, int32_t offsetY_, bool slowPass_,
                          int32_t maxResults_, bool clearResults);
  // Prepares a patch-code scan of the region (clamped to the image) and empties the
  // patch-code array.
  void InitPatchCodeScanner(int32_t imageWidth, int32_t imageHeight, int32_t left, int32_t top,
                            int32_t width, int32_t height);

  // Drops the result views (the owned buffers stay) and zeroes the three counts.
  void Reinit();
  // Appends a copy to the valid results: 0, or 1 when the array is full or does not exist.
  int32_t AddBarcode(const BARCODE& barcode);
  // Removes corrupted result `index`, moving the later ones down: 0, or 1 out of range.
  int32_t RemoveCorruptedBarcode(uint32_t index);
  // Rewrites the corners of valid result `index` by the scale and offset (no 0.5).
  void UpdateBarcodePosition(int32_t index, int32_t offsetX_, int32_t offsetY_, float scaleX_,
                             float scaleY_);

  BARCODE* GetBarcode(int32_t index) const;
  BARCODE* GetCorruptedBarcode(int32_t index) const;
  PATCHCODE* GetPatchCode(int32_t index) const;

  DibSource* dibSource = nullptr;
  bool slowPass = false;
  uint8_t rejectShortUnchecked = 0;
  int32_t validCount = 0;
  int32_t corruptedCount = 0;
  int32_t patchCount = 0;
  int32_t minTraces = 6;
  int32_t scanStep = 7;
  int32_t traceStartOffset = -15;
  int32_t traceSpacing = 5;
  int32_t maxResults = kDefaultMaxResults;
  int32_t maxCorrupted = kDefaultMaxResults;
  uint8_t polarityMask = 3;
  uint8_t directionMask = 15;
  uint8_t performance = 1;
  uint32_t typeMask = kAllBarcodeTypes1D;
  // A detection pass replays an earlier reading for a detection with exactly its inputs
  // (the results are the same either way; off only to compare).
  bool reuseReadings = true;
  ScanRegion roi;
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  BARCODE* results = nullptr;
  BARCODE* corrupted = nullptr;
  PATCHCODE* patchCodes = nullptr;
  CBarcodeDecoders decoders;

 private:
  void RestoreMaskDefaults();

  void* resultsBuffer_ = nullptr;
  void* corruptedBuffer_ = nullptr;
  void* patchCodesBuffer_ = nullptr;
};

// Read-only list of BARCODE records.
class IBarcodeList {
 public:
  virtual int32_t Count() const = 0;
  virtual const BARCODE* Item(unsigned index) const = 0;

 protected:
  ~IBarcodeList() = default;
};

// The corrupted results of a scanner.
class CCorruptedBarcodesList final : public IBarcodeList {
 public:
  explicit CCorruptedBarcodesList(const c1DBarcodeScanner& scanner) : scanner_(scanner) {}
  int32_t Count() const override { return scanner_.corruptedCount; }
  const BARCODE* Item(unsigned index) const override { return &scanner_.corrupted[index]; }

 private:
  const c1DBarcodeScanner& scanner_;
};

// Scale used to map corners: a scale <= 0 or not finite counts as 1.
float UsableScale(float scale);
// Truncation toward zero of a float, saturated to the int32 range (NaN gives 0).
int32_t TruncateToInt32(float value);
// The corner getters' mapping: trunc(coordinate / scale + 0.5) + offset, in single
// precision, saturated to the int32 range.
int32_t MapCornerToSource(int32_t coordinate, float scale, int32_t offset);

}  // namespace tnbc
