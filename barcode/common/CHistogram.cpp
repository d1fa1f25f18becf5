/*
 * Holds a zero-filled array of bins and derives a threshold between two classes by moving it to
 * the midpoint of the two class means until it settles.
 */
#include "barcode/common/CHistogram.h"

#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CHistogram::CHistogram(uint32_t binCount) : m_uiBinCount(binCount) {
  // At least one element is requested, so a null result can only mean failure.
  m_puiOwnedBins = static_cast<uint32_t*>(std::calloc(binCount > 0 ? binCount : 1, sizeof(uint32_t)));
  if (m_puiOwnedBins == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  m_puiBins = m_puiOwnedBins;
}

CHistogram::~CHistogram() { std::free(m_puiOwnedBins); }

uint32_t CHistogram::GetThresholdOfBimodalHisto(float* value) const {
  const uint32_t n = m_uiBinCount;
  const uint32_t* h = m_puiBins;
  uint32_t a = 0;
  while (a < n && h[a] == 0) ++a;
  if (a >= n) {
    if (value != nullptr) *value = 0.0f;
    return 0;
  }
  auto mean = [h](uint32_t from, uint32_t to) {
    float weighted = 0.0f;
    float total = 0.0f;
    for (uint32_t j = from; j <= to; ++j) {
      weighted += static_cast<float>(j) * static_cast<float>(h[j]);
      total += static_cast<float>(h[j]);
    }
    return total == 0.0f ? 0.0f : weighted / total;
  };
  uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(n) + a - 1) / 2);
  // The means move t towards a fixed point; a cycle between two values is cut after as
  // many steps as there are bins.
  for (uint32_t step = 0; step <= n; ++step) {
    const float mid = mean(a, t) / 2.0f + mean(t, n - 1) / 2.0f;
    if (value != nullptr) *value = mid;
    const uint32_t next = static_cast<uint32_t>(mid);
    if (next == t) break;
    // An empty upper class has mean 0 and can pull the midpoint below a. With only bin 10 of 256
    // set, t starts at 132 and the midpoint is 5; clamping to 10 lets the next pass settle there.
    t = next < a ? a : (next > n - 1 ? n - 1 : next);
  }
  return t;
}

}  // namespace tnbc
