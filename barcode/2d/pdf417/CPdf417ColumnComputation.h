// CPdf417ColumnComputation: the number of codeword columns of a PDF417 row trace from its
// start and stop patterns and the runs between them.
#pragma once

#include <cstdint>

namespace tnbc {

class CPdf417ColumnComputation {
 public:
  static constexpr uint32_t c_uiStartPatternRuns = 8;
  static constexpr uint32_t c_uiStartPatternModules = 17;
  static constexpr uint32_t c_uiStopPatternRuns = 9;
  static constexpr uint32_t c_uiStopPatternModules = 18;
  static constexpr uint32_t c_uiShortStopPatternRuns = 7;
  static constexpr uint32_t c_uiShortStopPatternModules = 15;
  static constexpr uint32_t c_uiCodewordModules = 17;

  // Columns (row indicators included) of the runs between the patterns at `start` and
  // `stop` (a turned symbol meets the stop pattern first); length becomes the width of
  // both patterns and the codewords. True when columns lies in 3 … 32.
  static bool FindPDF417Columns(uint32_t& columns, uint64_t& length, const uint16_t* runs, uint32_t count,
                                uint32_t start, uint32_t stop, bool shortStop, bool turned);
  // Groups of 8 runs: count and total width; true when every group lies within 0.1 w of w.
  static bool GetColumnsPixels(uint32_t& count, uint64_t& sum, const uint16_t* runs, uint32_t n, double w);
};

}  // namespace tnbc
