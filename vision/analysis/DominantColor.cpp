/*
 * Reduces channel histograms to one packed colour, the mean level of the three channels. Both
 * entry points pick the histograms and the pixel count of the requested part and pass them to
 * ChannelMeanColor. The record has no masked histograms, so the masked part is formed first by
 * subtracting the unmasked histograms and count from those of all pixels. GuessDominantColor first
 * looks at the HSV-eligible share of the part and may answer with a gray median instead.
 */
#include "vision/analysis/DominantColor.h"

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {
namespace {

// Level 0 adds nothing to the sum, yet its pixels still weigh in through count, which must not be
// 0 here. Three pixels at 10 and one at 20 give 50 / 4 = 12.5, rounded to 13.
int32_t ChannelMean(const int32_t* h, int64_t count) {
  int64_t sum = 0;
  for (int i = 1; i < 256; ++i) sum += static_cast<int64_t>(i) * h[i];
  return RoundToInt(static_cast<double>(sum) / static_cast<double>(count));
}

// The three masked histograms (all - unmasked) of a mode-1 computation.
struct MaskedChannels {
  int32_t red[256], green[256], blue[256];
  MaskedChannels(const int32_t* r, const int32_t* ru, const int32_t* g, const int32_t* gu,
                 const int32_t* b, const int32_t* bu) {
    MaskedHistogram(r, ru, 256, red);
    MaskedHistogram(g, gu, 256, green);
    MaskedHistogram(b, bu, 256, blue);
  }
};

}  // namespace

uint32_t ChannelMeanColor(const int32_t* red, const int32_t* green, const int32_t* blue,
                          int64_t count) {
  if (count == 0) return 0xFF000000u;
  return PackColor(ChannelMean(red, count), ChannelMean(green, count), ChannelMean(blue, count));
}

uint32_t GuessDominantColor(const ColorDetectionMetrics* m, int mode) {
  if (mode != 0 && mode != 1) return 0xFF000000u;
  const int64_t hsv = mode == 1 ? static_cast<int64_t>(m->hsvCount) - m->hsvUnmaskedCount
                                : m->hsvUnmaskedCount;
  const int64_t pixels = mode == 1 ? static_cast<int64_t>(m->pixelCount) - m->unmaskedCount
                                   : m->unmaskedCount;
  const float share = static_cast<float>(hsv) / static_cast<float>(pixels);
  // The float share is compared in double: 3 of 5 is 0.60000002 as a float and so counts as above
  // 0.6. A float constant would move that boundary.
  if (static_cast<double>(share) <= 0.6)
    return GrayColor(TruncToInt(mode == 1 ? m->grayMaskedMedian : m->grayUnmaskedMedian));
  if (mode == 0)
    return ChannelMeanColor(m->hsvRedUnmaskedHist, m->hsvGreenUnmaskedHist, m->hsvBlueUnmaskedHist, hsv);
  const MaskedChannels c(m->hsvRedHist, m->hsvRedUnmaskedHist, m->hsvGreenHist,
                         m->hsvGreenUnmaskedHist, m->hsvBlueHist, m->hsvBlueUnmaskedHist);
  return ChannelMeanColor(c.red, c.green, c.blue, hsv);
}

uint32_t ComputeAverageColor(const ColorDetectionMetrics* m, int mode) {
  switch (mode) {
    case 0:
      return ChannelMeanColor(m->redUnmaskedHist, m->greenUnmaskedHist, m->blueUnmaskedHist,
                              m->unmaskedCount);
    case 1: {
      const MaskedChannels c(m->redHist, m->redUnmaskedHist, m->greenHist, m->greenUnmaskedHist,
                             m->blueHist, m->blueUnmaskedHist);
      return ChannelMeanColor(c.red, c.green, c.blue,
                              static_cast<int64_t>(m->pixelCount) - m->unmaskedCount);
    }
    case 2:
      return ChannelMeanColor(m->redHist, m->greenHist, m->blueHist, m->pixelCount);
    default:
      return 0xFF000000u;
  }
}

}  // namespace tn::analysis
