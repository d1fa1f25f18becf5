// CPdf417TraceReader: the runs of one line across a PDF417 symbol, from the first pixel of
// its first bar to the quiet zone after it, walked along the symbol's row direction; and
// the whole-row traces of the rectified reader.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/2d/pdf417/CPDF417Barcode.h"
#include "barcode/common/CImage.h"

namespace tnbc {

// A traced line: start (where the walk begins, set by the caller), first and last symbol
// pixels, the runs (first a bar) and their sum.
struct CPdf417Trace {
  int32_t startX = 0, startY = 0;
  int32_t firstX = 0, firstY = 0;
  int32_t lastX = 0, lastY = 0;
  std::vector<uint16_t> runs;
  uint64_t sum = 0;
  // The walk stopped early because the line cannot be a PDF417 row (see
  // CLookForQuietZoneOnPDF417::StopWhenNoRow); runs, sum and last pixel are then partial.
  bool cutShort = false;
  uint32_t Count() const { return static_cast<uint32_t>(runs.size()); }
};

class IReadTrace {
 public:
  virtual ~IReadTrace() = default;
  virtual int ReadTrace(CPdf417Trace& trace, const CImage& image, const CPDF417Barcode& state) = 0;
};

class CPdf417TraceReader : public IReadTrace {
 public:
  static constexpr uint32_t c_uiMaximumTracesToPerform = 20;
  static constexpr uint32_t c_uiMaxForWidthAndHeight = 46341;

  // 0, 5006 (start outside the region or no symbol pixel ahead) or 5012 (fewer than 17
  // runs). Throws CBarcodeNgException 10 when the run array cannot be allocated.
  int ReadTrace(CPdf417Trace& trace, const CImage& image, const CPDF417Barcode& state) override;
  // Lets the walk across the symbol stop once the line cannot be a valid PDF417 row and
  // cannot be a straight row or column (the trace is then marked cut short).
  void StopWhenNoRow(bool stop) { m_bStopWhenNoRow = stop; }
  // Runs of image row y, starting and ending with black (the white margins counted into
  // the first and last black runs); an all-white row is one run of the row's width.
  static void ReadHorizontalTrace(CPdf417Trace& trace, const CImage& image, int y);
  // From corner 1, the first line (moving down the symbol) longer than minimumLength.
  bool FindRealStartOfBarcode(const CImage& image, CPDF417Barcode& state, uint32_t minimumLength, int32_t& x,
                              int32_t& y);

 private:
  bool m_bStopWhenNoRow = false;
};

// One step of a walker from (x, y) with move index `index`; false when it leaves the image.
bool Pdf417Step(const CImage& image, const CBresenhamVector& vector, unsigned& index, int32_t& x, int32_t& y);

}  // namespace tnbc
