// CHistogram: a count of unsigned 32-bit bins, all zero when created, freed with the
// histogram.
#pragma once

#include <cstdint>

namespace tnbc {

class CHistogram {
 public:
  // Zero-filled bins; throws CBarcodeNgException 10 when they cannot be allocated.
  explicit CHistogram(uint32_t binCount);
  CHistogram(const CHistogram&) = delete;
  CHistogram& operator=(const CHistogram&) = delete;
  ~CHistogram();

  uint32_t GetBinCount() const { return m_uiBinCount; }
  uint32_t* GetBins() { return m_puiBins; }
  const uint32_t* GetBins() const { return m_puiBins; }

  // Iterative intermeans threshold of a two-class histogram (single-precision means, bin t
  // in both classes); 0 when there are no bins or all are 0. `value` receives the float
  // value of the last mean midpoint when given.
  uint32_t GetThresholdOfBimodalHisto() const { return GetThresholdOfBimodalHisto(nullptr); }
  uint32_t GetThresholdOfBimodalHisto(float* value) const;

 private:
  uint32_t m_uiBinCount;
  uint32_t* m_puiOwnedBins;
  uint32_t* m_puiBins;
};

}  // namespace tnbc
