// Thresholding for the bright context (13) and the last bitonal candidate (14).
#include <cstddef>
#include <cstring>

#include "vision/analysis/CThresholdingParameters.h"
#include "vision/analysis/ThresholdingCommon.h"

using namespace tn::analysis;
using namespace tn::analysis::thresholding;

namespace {

// The band [0, midway between t and the next filled level above it], or [0, 255] without one.
void MidpointBand(ColorDetectionMetrics& m, int t) {
  // With t at 100 and the next filled level at 121, the upper end becomes 110, so the cut lies
  // inside the empty run and not on its edge.
  int j = t + 1;
  while (j < 256 && m.lumaHist[j] == 0) ++j;
  SetBand(m, 0, j < 256 ? t + (j - t) / 2 : 255);
}

int FilledLevels(const int* h) {
  int filled = 0;
  for (int i = 0; i < 256; ++i) filled += h[i] != 0;
  return filled;
}

}  // namespace

// Returns false without setting a band when no rule fits. A gray or light-hue background gets the
// first try, and if its threshold is not solid the general rules below still apply.
bool CThresholdingParameters::ComputeContext13(ColorDetectionMetrics& m, int, int) {
  if (m.dominantIsGray != 0 || m.lightHueBackground != 0) {
    const int t = PlainLevel(m);
    if (IsSolidThreshold(t, m.lumaHist, 256, 28, 46)) {
      MidpointBand(m, t);
      return true;
    }
  }
  if (m.colorPixelCount != 0 || m.pixelIntent != 0) {
    if (m.darkCount <= 0) return false;
    // Colour must be marginal beside the dark pixels: 10 against 1000 passes, 20 against 1000 does
    // not. The check above keeps the divisor positive.
    if (!(static_cast<float>(m.colorPixelCount) / static_cast<float>(m.darkCount) < 0.02f))
      return false;
    const int t = HalfGapLevel(m);
    // The full and unmasked histograms must agree on the levels below t; level t itself is not
    // compared.
    if (t > 0)
      for (int i = 0; i < t; ++i)
        if (m.lumaHist[i] != m.lumaUnmaskedHist[i]) return false;  // some dark pixel is masked
    SetUpperAndLimit(m, t, SaturationLimit(m));
    return true;
  }
  MidpointBand(m, PlainLevel(m));
  return true;
}

// Returns true on all paths, so the difference lies in which band is set.
bool CThresholdingParameters::ComputeContext14(ColorDetectionMetrics& m, unsigned char* bits,
                                               int stride, int left, int top, int w, int h) {
  if (FilledLevels(m.lumaHist) < 2) {
    SetBand(m, 0, 250);
    return true;
  }
  // The extra row and column exist only when top and left are above 0. The size limits come before
  // the product, which keeps w * h within 250000.
  if (bits != nullptr && h <= 500 && w <= 500 && left > 0 && top > 0 && w >= 2 && h >= 2 &&
      w * h >= 25) {
    // The region's luma grown by the row above and the column to the left.
    int local[256];
    std::memset(local, 0, sizeof local);
    // Covers h + 1 rows of w + 1 pixels, so a 10 x 10 region tallies 121.
    for (int y = top - 1; y <= top + h - 1; ++y) {
      const unsigned char* p = bits + static_cast<std::ptrdiff_t>(y) * stride +
                               (static_cast<std::ptrdiff_t>(left) - 1) * 3;
      for (int x = 0; x <= w; ++x, p += 3) ++local[Luma(p[2], p[1], p[0])];
    }
    const int v = OtsuLevel(local, 256, 0);
    int64_t localDark = 0, regionDark = 0;
    // Both histograms are cut at the level found on the grown one, making the two dark counts
    // comparable.
    for (int i = 0; i <= v; ++i) {
      localDark += local[i];
      regionDark += m.lumaHist[i];
    }
    int brightest = 255;
    while (brightest > 0 && m.lumaHist[brightest] == 0) --brightest;
    int firstDifference = 0;
    while (firstDifference < 256 && local[firstDifference] == m.lumaHist[firstDifference])
      ++firstDifference;
    float bonus = 0.0f;
    // A region whose brightest level is 180 earns 0.05 once the histograms agree up to level 250,
    // as 251 is at least 248.
    if (brightest <= 189 && firstDifference >= 251 && firstDifference >= brightest + 68)
      bonus = 0.05f;
    else if (brightest <= 194 && firstDifference >= 251 && firstDifference >= brightest + 63)
      bonus = 0.02f;
    const float g = static_cast<float>(regionDark);
    // With 90 dark pixels in a 10 x 10 region and none added by the border, the score is 0.15 +
    // 0.333 = 0.483, short of 0.5; a bonus of 0.02 would carry it over.
    const float score = (g / static_cast<float>(w * h)) / 6.0f +
                        (localDark > 0 ? (g / static_cast<float>(localDark)) / 3.0f : 0.33333334f) +
                        bonus;
    if (score >= 0.5f) {
      SetBand(m, 0, 250);
      return true;
    }
  }
  // Reached when the region fails the size or position test, or scores too low.
  SetUpperAndLimit(m, HalfGapLevel(m), SaturationLimit(m));
  return true;
}
