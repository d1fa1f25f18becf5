/*
 * Counts where neighbouring pixels differ in colour, so a straight module edge shows up as a tall
 * bin at its position. One function compares along rows, the other between rows, and both treat
 * the surroundings as white.
 */
#include "barcode/common/CImageComputation.h"

#include <vector>

namespace tnbc {

namespace {

// 1 for a black pixel (x, y).
inline unsigned BlackBit(const unsigned char* row, int x) {
  // The stored bit is flipped, as black is 0 in the image.
  return ((row[x >> 3] >> (7 - (x & 7))) & 1u) ^ 1u;
}

}  // namespace

void CImageComputation::GetHistoForChangesInHorizontalLines(const CImage& image,
                                                            CHistogram& hist) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0 || hist.GetBinCount() < static_cast<uint32_t>(w) + 1) return;
  uint32_t* bins = hist.GetBins();
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = image.RowAddress(y);
    unsigned previous = 0;  // white before the row
    for (int x = 0; x < w; ++x) {
      const unsigned bit = BlackBit(row, x);
      // The row black, black, white, black raises bins 0, 2, 3 and, after the loop, 4.
      if (bit != previous) ++bins[x];
      previous = bit;
    }
    if (previous != 0) ++bins[w];
  }
}

void CImageComputation::GetHistoForChangesInVerticalLines(const CImage& image,
                                                          CHistogram& hist) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0 || hist.GetBinCount() < static_cast<uint32_t>(h) + 1) return;
  uint32_t* bins = hist.GetBins();
  // Walk the rows top to bottom, keeping the colour of each column's previous pixel.
  std::vector<unsigned char> previous(static_cast<size_t>(w), 0);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = image.RowAddress(y);
    for (int x = 0; x < w; ++x) {
      const unsigned bit = BlackBit(row, x);
      // Each column that changes colour on entering row y adds one, so the bin measures the total
      // length of the edges there.
      if (bit != previous[x]) ++bins[y];
      previous[x] = static_cast<unsigned char>(bit);
    }
  }
  for (int x = 0; x < w; ++x) {
    if (previous[x] != 0) ++bins[h];
  }
}

}  // namespace tnbc
