/*
 * Counts black pixels per column and per row in a single walk over the packed bytes; ComputeHisto
 * is a shortcut that asks for one of the two.
 */
#include "barcode/common/CHistogramBuilder.h"

namespace tnbc {

void CHistogramBuilder::ComputeHisto(const CImage& image, CHistogram& histogram, bool perColumn) {
  if (perColumn)
    ComputeHistograms(image, &histogram, nullptr);
  else
    ComputeHistograms(image, nullptr, &histogram);
}

void CHistogramBuilder::ComputeHistograms(const CImage& image, CHistogram* perColumn, CHistogram* perRow) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0 || image.m_pData == nullptr) return;
  // A histogram with too few bins is dropped here, so the other one is still filled.
  if (perColumn != nullptr && perColumn->GetBinCount() < static_cast<uint32_t>(w)) perColumn = nullptr;
  if (perRow != nullptr && perRow->GetBinCount() < static_cast<uint32_t>(h)) perRow = nullptr;
  if (perColumn == nullptr && perRow == nullptr) return;
  uint32_t* columns = perColumn != nullptr ? perColumn->GetBins() : nullptr;
  uint32_t* rows = perRow != nullptr ? perRow->GetBins() : nullptr;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = image.RowAddress(y);
    uint32_t black = 0;
    for (int byte = 0; byte * 8 < w; ++byte) {
      const unsigned char v = row[byte];
      // A byte of 0xFF holds eight white pixels and adds nothing.
      if (v == 0xFF) continue;
      // Padding bits after the last pixel are not counted: at width 10 the second byte stops after
      // x = 9.
      const int end = byte * 8 + 8 < w ? byte * 8 + 8 : w;
      for (int x = byte * 8; x < end; ++x) {
        if ((v & (0x80u >> (x & 7))) == 0) {
          ++black;
          if (columns != nullptr) ++columns[x];
        }
      }
    }
    if (rows != nullptr) rows[y] += black;
  }
}

}  // namespace tnbc
