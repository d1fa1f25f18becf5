/*
 * Numbers the modules of a Micro QR grid in reading order, so that a sampler can turn each cell
 * straight into a codeword index and a bit; ComputePlacementMatrix must run before the cells are
 * used.
 */
#include "barcode/2d/microqr/CMicroQrPlacementMatrix.h"

#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CMicroQrPlacementMatrix::CMicroQrPlacementMatrix(uint32_t size, uint32_t dataBits)
    : m_uiSize(size), m_uiDataBits(dataBits) {
  if (size == 0 || size > 64) throw CBarcodeNgException(kStatusUnexpected);
  m_piCells.reset(new (std::nothrow) int32_t[static_cast<size_t>(size) * size]());
  if (!m_piCells) throw CBarcodeNgException(kStatusOutOfMemory);
}

void CMicroQrPlacementMatrix::ComputePlacementMatrix() {
  const uint32_t n = m_uiSize;
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x)
      m_piCells[static_cast<size_t>(y) * n + x] = ((x < 9 && y < 9) || x == 0 || y == 0) ? -1 : 0;
  int32_t codeword = 1;
  int32_t bit = 7;
  uint32_t placed = 0;
  bool upwards = true;
  for (int32_t right = static_cast<int32_t>(n) - 1; right >= 1; right -= 2) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t y = upwards ? n - 1 - k : k;
      for (int32_t x = right; x >= right - 1 && x >= 1; --x) {
        int32_t& cell = m_piCells[static_cast<size_t>(y) * n + static_cast<uint32_t>(x)];
        if (cell != 0) continue;
        cell = 10 * codeword + bit;
        ++placed;
        // The last data codeword may be shorter than 8 bits. With 20 data bits, codeword 3 ends at
        // bit 4 and the next free module becomes bit 7 of codeword 4.
        if (--bit < 0 || placed == m_uiDataBits) {
          ++codeword;
          bit = 7;
        }
      }
    }
    upwards = !upwards;
  }
}

}  // namespace tnbc
