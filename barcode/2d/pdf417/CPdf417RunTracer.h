// CPdf417RunTracer: the skew search's row and column traces, run by run instead of pixel by
// pixel. A row trace finds the end of each run in 64-pixel words; a column trace steps a byte
// pointer. Both leave a cTrace exactly as cTrace::DoTrace does (runs, statistics, traced
// length, end point, status), so the search sees the same traces at a fraction of the cost.
#pragma once

#include <cstdint>

#include "barcode/common/CImage.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CPdf417RunTracer {
 public:
  // cTrace::DoTrace(image, step) on `trace`: 0, 5009, 5010 or 5011, with the same fields.
  static int Trace(cTrace& trace, const CImage& image, int step);

  // Prepares a trace whose buffer already holds `capacity` runs as InitializeTrace does,
  // without clearing the buffer (no reader looks past the run count).
  static void Restart(cTrace& trace, unsigned char kind, int maximumLength, uint32_t capacity);

  // Pixels of one colour (white when `white`) from x up to but not including `limit` in image
  // row y (x < limit <= width).
  static int64_t RowRun(const CImage& image, int y, int64_t x, int64_t limit, bool white);
  // The same down column x from row y to row `limit` (exclusive).
  static int64_t ColumnRun(const CImage& image, int x, int64_t y, int64_t limit, bool white);
};

}  // namespace tnbc
