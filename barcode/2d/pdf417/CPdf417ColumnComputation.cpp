/*
 * Derives the number of codeword columns of a row from run widths alone. The start and stop
 * patterns give the expected codeword width. If the runs between them form clean groups of eight,
 * the groups are counted; otherwise their total width is divided by the expected width, so merged
 * or split runs can still give a usable count.
 */
#include "barcode/2d/pdf417/CPdf417ColumnComputation.h"

#include <algorithm>
#include <cmath>

#include "barcode/2d/pdf417/CPdf417Row.h"

namespace tnbc {

bool CPdf417ColumnComputation::GetColumnsPixels(uint32_t& count, uint64_t& sum, const uint16_t* runs, uint32_t n,
                                                double w) {
  // The sum is valid even when the result is false; count is set only when n is a multiple of 8.
  sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += runs[i];
  if (n % 8 != 0) return false;
  count = n / 8;
  for (uint32_t g = 0; g < count; ++g) {
    uint64_t width = 0;
    for (uint32_t k = 0; k < 8; ++k) width += runs[8 * g + k];
    if (!(std::fabs(static_cast<double>(width) - w) < CPdf417Row::c_dMaxRatioDifferenceForColumnLength * w))
      return false;
  }
  return true;
}

bool CPdf417ColumnComputation::FindPDF417Columns(uint32_t& columns, uint64_t& length, const uint16_t* runs,
                                                 uint32_t count, uint32_t start, uint32_t stop, bool shortStop,
                                                 bool turned) {
  const uint32_t stopRuns = shortStop ? c_uiShortStopPatternRuns : c_uiStopPatternRuns;
  const uint32_t stopModules = shortStop ? c_uiShortStopPatternModules : c_uiStopPatternModules;
  if (start + c_uiStartPatternRuns > count || stop + stopRuns > count) return false;
  uint64_t startWidth = 0, stopWidth = 0;
  for (uint32_t i = 0; i < c_uiStartPatternRuns; ++i) startWidth += runs[start + i];
  for (uint32_t i = 0; i < stopRuns; ++i) stopWidth += runs[stop + i];
  const double e = static_cast<double>(startWidth) / c_uiStartPatternModules;
  const double g = static_cast<double>(stopWidth) / stopModules;
  // A start of 34 px and a full stop of 36 px both give 2 px per module, so w = 34.
  const double w = (e + g) / 2.0 * c_uiCodewordModules;
  // In a turned row the stop pattern lies on the left, so the codewords begin after it and end at
  // the start pattern.
  const uint32_t first = turned ? stop + stopRuns : start + c_uiStartPatternRuns;
  const uint32_t end = turned ? start : stop;
  if (end < first || w <= 0) return false;
  const uint32_t r = end - first;
  uint64_t l = 0;
  for (uint32_t i = first; i < end; ++i) l += runs[i];
  uint32_t groups = 0;
  uint64_t sum = 0;
  double value;
  if (r % 8 == 0 && GetColumnsPixels(groups, sum, runs + first, r, w)) {
    value = groups;
  } else if (r > 80 && e < 8) {
    // With more than 80 runs of small modules the narrower module is used, and the quotient rounds
    // up only from .6.
    value = std::trunc(static_cast<double>(l) / (std::min(e, g) * 17.0) + 0.4);
  } else {
    // Rounded to nearest: 204 px at w = 34 give 6.
    value = std::trunc(static_cast<double>(l) / w + 0.5);
  }
  // Set even when the column count is then refused; columns is written only on success.
  length = startWidth + l + stopWidth;
  if (!(value >= 3 && value <= 32)) return false;
  columns = static_cast<uint32_t>(value);
  return true;
}

}  // namespace tnbc
