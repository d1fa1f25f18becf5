#include "barcode/common/CHistogram.h"

#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CHistogram::CHistogram(uint32_t binCount) : m_uiBinCount(binCount) {
  m_puiOwnedBins = static_cast<uint32_t*>(std::calloc(binCount > 0 ? binCount : 1, sizeof(uint32_t)));
  if (m_puiOwnedBins == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  m_puiBins = m_puiOwnedBins;
}

CHistogram::~CHistogram() { std::free(m_puiOwnedBins); }

}  // namespace tnbc
