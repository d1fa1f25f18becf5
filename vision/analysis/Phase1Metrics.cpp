/*
 * Fills in the record's scalar measures and, in the same run, examines the image around the
 * region. The record is the shared state: the surroundings are measured first, the histogram
 * stages then work on the record alone, and the background decision comes last. Block uniformity
 * is the one stage whose status can end the run early. The quiet-zone count can also be had on its
 * own, through a wrapper outside the namespace.
 */
#include "vision/analysis/Phase1Metrics.h"

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BackgroundDecision.h"
#include "vision/analysis/BlockUniformity.h"
#include "vision/analysis/BorderMeasures.h"
#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/HistogramStatistics.h"
#include "vision/analysis/HuePeaks.h"
#include "vision/analysis/OuterBackground.h"

namespace tn::analysis {

int32_t WhiteQuietZoneSides(const uint8_t* bits, int32_t stride, int32_t bitsPerPixel,
                            int32_t width, int32_t height, int32_t left, int32_t top,
                            int32_t regionWidth, int32_t regionHeight) {
  // Local copies of the edges: whatever the check does to them is dropped.
  const int32_t l = left, t = top;
  // Unsigned addition lets an overflowing edge wrap instead of being undefined behaviour. The edge
  // lies one past the region: left 10 and width 100 give 110.
  const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(regionWidth));
  const int32_t b = static_cast<int32_t>(static_cast<uint32_t>(top) + static_cast<uint32_t>(regionHeight));
  int32_t result = 0;
  // result starts at 0, so a check that leaves it unwritten reads as no white side.
  CheckQuietZone(0, static_cast<int32_t>(0xFFFFFFFFu), 0, 1.0f, bits, width, height, bitsPerPixel,
                 stride, l, t, r, b, result);
  return result;
}

int32_t ComputePhase1Metrics(ColorDetectionMetrics* m, const uint8_t* bits, int32_t stride,
                             int32_t bitsPerPixel, int32_t width, int32_t height, int32_t left,
                             int32_t top, int32_t regionWidth, int32_t regionHeight,
                             WorkAllocator& allocator) {
  // Percent per pixel: 3 dark among 200 pixels give 0.5 * 3 = 1.5. If pixelCount and both counts
  // are 0, infinity times 0 is NaN, which fails both tests below and skips the block stage.
  const double p = 100.0 / m->pixelCount;
  const float darkPct = static_cast<float>(p * m->darkCount);
  const float strongPct = static_cast<float>(p * m->strongColorCount);
  const int32_t right = static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(regionWidth));
  const int32_t bottom = static_cast<int32_t>(static_cast<uint32_t>(top) + static_cast<uint32_t>(regionHeight));

  ComputeOuterBackgroundProperties(bits, width, height, bitsPerPixel, stride, left, top, right,
                                   bottom, m->outerLeftLuminance, m->outerLeftUniformity,
                                   m->outerTopLuminance, m->outerTopUniformity,
                                   m->outerRightLuminance, m->outerRightUniformity,
                                   m->outerBottomLuminance, m->outerBottomUniformity,
                                   m->outerLuminance, m->outerUniformity, m->outerSideAgreement);
  m->whiteQuietZoneResult = WhiteQuietZoneSides(bits, stride, bitsPerPixel, width, height, left,
                                                top, regionWidth, regionHeight);
  ComputeHistogramStatistics(m);
  ComputeHuePeaks(m);
  ComputeLevelMeasures(m);
  // Reset before the block stage, so that skipping it cannot leave scores of an earlier run in the
  // record.
  for (float* pair : {m->darkUniformity, m->midGrayUniformity, m->colorUniformity,
                      m->otherUniformity, m->whiteUniformity, m->darkChromaUniformity,
                      m->darkLevelUniformity})
    pair[0] = pair[1] = 20.0f;
  m->emptyColumnBlocks = 0;
  m->emptyRowBlocks = 0;
  if (darkPct > 0 || strongPct > 0) {
    const int32_t status = ComputeBlockUniformity(m, regionWidth, regionHeight, allocator);
    if (status != kStatusOk) return status;
  }
  ComputeBackgroundDecision(m);
  return kStatusOk;
}

}  // namespace tn::analysis

// Leaves the record alone and returns the count; ComputePhase1Metrics is what stores it in
// whiteQuietZoneResult.
int32_t ComputeWhiteQuietZoneScore(ColorDetectionMetrics* metrics, unsigned char* bits,
                                   int32_t stride, int32_t bitsPerPixel, int32_t width,
                                   int32_t height, int32_t left, int32_t top, int32_t regionWidth,
                                   int32_t regionHeight) {
  return tn::analysis::WhiteQuietZoneSides(bits, stride, bitsPerPixel, width, height, left, top,
                                           regionWidth, regionHeight);
}
