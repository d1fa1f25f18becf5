#include "barcode/common/CWhiteBands.h"

#include <algorithm>
#include <cstring>

namespace tnbc {

void CWhiteBands::Take(const CImage& image) {
  if (taken_) return;
  taken_ = true;
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return;
  words_ = (static_cast<size_t>(image.m_iWidth) + 63) / 64;
  const size_t bands = (static_cast<size_t>(image.m_iHeight) + kRows - 1) / kRows;
  bits_.assign(bands * words_, ~uint64_t{0});
  // The rows' bytes as stored, ANDed over each band eight at a time (a word in memory
  // order: the byte swap that puts the first pixel in the top bit goes after the AND).
  const size_t bytes = (static_cast<size_t>(image.m_iWidth) + 7) / 8;
  const size_t whole = bytes / 8;
  std::vector<uint64_t> band(words_);
  for (size_t b = 0; b < bands; ++b) {
    std::fill(band.begin(), band.end(), ~uint64_t{0});
    unsigned char* tail = reinterpret_cast<unsigned char*>(band.data() + whole);
    const int last = std::min(image.m_iHeight, static_cast<int>((b + 1) * kRows));
    for (int y = static_cast<int>(b * kRows); y < last; ++y) {
      const unsigned char* row = image.RowAddress(y);
      for (size_t k = 0; k < whole; ++k) {
        uint64_t v;
        std::memcpy(&v, row + 8 * k, sizeof v);
        band[k] &= v;
      }
      for (size_t i = 8 * whole; i < bytes; ++i) tail[i - 8 * whole] &= row[i];
    }
    uint64_t* to = &bits_[b * words_];
    for (size_t k = 0; k < words_; ++k) to[k] = __builtin_bswap64(band[k]);
  }
}

}  // namespace tnbc
