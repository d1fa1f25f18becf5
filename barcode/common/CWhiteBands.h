// CWhiteBands: for each band of kRows rows of a page and each column, whether the column
// was white through the band when the bands were taken. While the page is only whitened
// after that (a detection pass blanks what it stores and changes nothing else), a column
// white through a band then is white there still: walks down a column may pass over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "barcode/common/CImage.h"

namespace tnbc {

class CWhiteBands {
 public:
  static constexpr int kRows = 64;
  // Takes the bands of the image as it is now (once; later calls keep the first).
  void Take(const CImage& image);
  bool Taken() const { return taken_; }
  // Whether column x was white through the band holding row y (x, y inside the image).
  bool White(int64_t x, int64_t y) const {
    const uint64_t word = bits_[static_cast<size_t>(y / kRows) * words_ + static_cast<size_t>(x / 64)];
    return (word >> (63 - x % 64)) & 1u;
  }
  // The last row of the band holding row y.
  static int64_t BandLast(int64_t y) { return (y / kRows + 1) * kRows - 1; }

 private:
  bool taken_ = false;
  size_t words_ = 0;            // 64-column words of a band
  std::vector<uint64_t> bits_;  // band by band, 1 for a white column
};

}  // namespace tnbc
