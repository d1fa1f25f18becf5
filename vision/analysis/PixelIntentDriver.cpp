/*
 * Decides what a region of an image holds and writes the answer, with thresholds and flags, into
 * the caller's metrics record. GetPixelIntents brings the region to 24 bits, resets the decision
 * fields, measures if the record holds no cached results, turns counts into percentages, tests for
 * a blank region and then runs the rule chain. That order matters, since the shares read the
 * measured counts and the rules read the shares. The remaining functions check arguments
 * beforehand or serve the rules with histogram sums, peaks, context counting and a noise test for
 * weak colour.
 */
#include "vision/analysis/PixelIntentDriver.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/raster/raster_helpers.h"
#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/ColorDetection.h"
#include "vision/analysis/IntentRules.h"
#include "vision/analysis/Phase1Metrics.h"
#include "vision/analysis/Phase2Metrics.h"

namespace tn::analysis {
namespace {

// The shifted one is 64 bits wide, so option bits above 31 can be tested as well.
constexpr uint64_t kBit(int n) { return uint64_t{1} << n; }

// 100 x part / base in double, stored as float; 0 over a base of 0 or less.
inline float Percent(int64_t part, int64_t base) {
  // Working in double keeps large counts exact until the final rounding to float; 1 of 8 gives
  // 12.5.
  return base > 0 ? static_cast<float>(100.0 * static_cast<double>(part) / static_cast<double>(base))
                  : 0.0f;
}

}  // namespace

IntentShares ComputeIntentShares(const ColorDetectionMetrics& m) {
  const int64_t pixels = m.pixelCount;
  // For an all-light region this is 0, and Percent then returns 0 for the shares based on it
  // instead of dividing by zero.
  const int64_t nonLight = pixels - m.lightCount;
  IntentShares s;
  s.strongColorPct = Percent(m.strongColorCount, pixels);
  s.strongColorPctOfNonLight = Percent(m.strongColorCount, nonLight);
  s.strongColorUnmaskedPct = Percent(m.strongColorUnmaskedCount, pixels);
  s.colorPct = Percent(m.colorPixelCount, pixels);
  s.flatGrayPct = Percent(m.flatGrayCount, pixels);
  s.flatGrayPctOfNonLight = Percent(m.flatGrayCount, nonLight);
  s.flatGrayUnmaskedPct = Percent(m.flatGrayUnmaskedCount, pixels);
  s.darkPct = Percent(m.darkCount, pixels);
  s.darkPctOfNonLight = Percent(m.darkCount, nonLight);
  s.darkUnmaskedPct = Percent(m.darkUnmaskedCount, pixels);
  s.darkNeutralPct = Percent(m.darkNeutralCount, pixels);
  s.midGrayPctOfNonLight = Percent(m.midGrayCount, nonLight);
  s.lightPct = Percent(m.lightCount, pixels);
  s.whitePct = Percent(m.whiteCount, pixels);
  s.lightNonWhitePct = s.lightPct - s.whitePct;
  // The large constant stands in for a ratio without a divisor, so a region with no unmasked
  // strong colour ranks as extremely neutral; 300 dark neutral pixels over 4 strong ones give 75.
  s.darkNeutralPerColor =
      m.strongColorUnmaskedCount < 1
          ? 9999999.0
          : static_cast<double>(m.darkNeutralUnmaskedCount) / m.strongColorUnmaskedCount;
  return s;
}

bool CheckPixelIntentsArguments(const uint8_t* bits, int32_t width, int32_t height,
                                int32_t bitsPerPixel, int32_t left, int32_t top,
                                int32_t regionWidth, int32_t regionHeight,
                                const ColorDetectionMetrics* m) {
  if (bits == nullptr || m == nullptr || m->intentStatistics == nullptr) return false;
  if (width <= 0 || height <= 0 || left < 0 || top < 0 || regionWidth < 0 || regionHeight < 0)
    return false;
  // The sums are widened first because left + regionWidth could overflow 32 bits and slip past the
  // comparison.
  if (static_cast<int64_t>(left) + regionWidth > width ||
      static_cast<int64_t>(top) + regionHeight > height)
    return false;
  // The record's counts are 32-bit.
  if (static_cast<int64_t>(regionWidth) * regionHeight > INT32_MAX) return false;
  // A copied region is analysed with rows of regionWidth x 3 bytes.
  if (bitsPerPixel != 24 && static_cast<int64_t>(regionWidth) * 3 > INT32_MAX) return false;

  // The buffers of the colour detection pass (read by the rules whenever they are cached).
  for (const int32_t* h :
       {m->chromaHist, m->strongColorChromaHist, m->darkChromaHist, m->darkNeutralChromaHist,
        m->nonDarkNeutralChromaHist, m->darkNeutralGrayHist, m->darkGrayHist,
        m->darkGrayUnmaskedHist, m->flatGrayHist, m->flatGrayUnmaskedHist, m->grayHist,
        m->grayUnmaskedHist, m->lumaHist, m->lumaUnmaskedHist, m->chromaUnmaskedHist,
        m->plainGrayHist, m->neutralGrayHist, m->hsvRedHist, m->hsvRedUnmaskedHist,
        m->hsvGreenHist, m->hsvGreenUnmaskedHist, m->hsvBlueHist, m->hsvBlueUnmaskedHist,
        m->redHist, m->redUnmaskedHist, m->greenHist, m->greenUnmaskedHist, m->blueHist,
        m->blueUnmaskedHist, m->hueHist, m->hueUnmaskedHist, m->valueHist,
        m->valueUnmaskedHist, m->saturationHist, m->saturationUnmaskedHist})
    if (h == nullptr) return false;
  // The tallies are demanded only when this call will measure, and only along a side that has
  // pixels; a record with a non-zero cache word passes without them.
  const bool measures = m->cacheWord == 0;
  if (measures && regionWidth > 0 && m->columnTallies == nullptr) return false;
  if (measures && regionHeight > 0 && m->rowTallies == nullptr) return false;
  // Phase 2 and the rules of the full analysis.
  if (m->optionFlags & kBit(11)) {
    for (const void* b :
         {static_cast<const void*>(m->hue1ValueHist), static_cast<const void*>(m->hue1SaturationHist),
          static_cast<const void*>(m->hue2ValueHist), static_cast<const void*>(m->hue2SaturationHist),
          static_cast<const void*>(m->hue3ValueHist), static_cast<const void*>(m->hue3SaturationHist),
          static_cast<const void*>(m->bandFarColorCounts),
          static_cast<const void*>(m->bandFarHueCounts),
          static_cast<const void*>(m->bandOffHueCounts),
          static_cast<const void*>(m->bandSampleCounts),
          static_cast<const void*>(m->bandColorDistanceSums),
          static_cast<const void*>(m->paleTintHueHist)})
      if (b == nullptr) return false;
  }
  return true;
}

int32_t GetPixelIntents(const uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                        int32_t stride, int32_t left, int32_t top, int32_t regionWidth,
                        int32_t regionHeight, ColorDetectionMetrics* m, int32_t maskLeft,
                        int32_t maskTop, WorkAllocator& allocator) {
  // 1. Other depths: the region as a packed 24-bit image of its own.
  if (bitsPerPixel != 24) {
    // The copy holds nothing but the region, so the inner call uses origin 0, 0 and a stride of
    // regionWidth x 3. The mask origin moves by left and top to compensate: image column x is
    // column x - left in the copy, and adding maskLeft + left gives mask column x + maskLeft
    // again.
    unsigned char* copy =
        CopyRegion2RGB(bits, bitsPerPixel, stride, left, top, regionWidth, regionHeight);
    if (copy == nullptr) return kStatusOutOfMemory;
    const int32_t status =
        GetPixelIntents(copy, regionWidth, regionHeight, 24, regionWidth * 3, 0, 0, regionWidth,
                        regionHeight, m, maskLeft + left, maskTop + top, allocator);
    // This function owns the copy. The inner call has finished by now and its results are in m, so
    // the pixels can be released whatever the status.
    std::free(copy);
    return status;
  }

  // 2. Entry.
  m->secondThreshold = 0;
  // The decision fields are cleared on cached calls too; otherwise flags and intent from an
  // earlier decision on the same record would mix with the new one.
  m->resultFlags = 0;
  m->threshold = 160;
  m->pixelIntent = -1;
  m->context = 0;
  const uint64_t options = m->optionFlags;
  // Taken before the measurement below sets cache bit 0, so the call that fills the cache still
  // counts as uncached for the rules.
  const uint32_t cacheWord = m->cacheWord;
  IntentCall call;
  call.bits = bits;
  call.width = width, call.height = height, call.stride = stride;
  call.left = left, call.top = top, call.regionWidth = regionWidth, call.regionHeight = regionHeight;
  call.metrics = m;
  call.options = options;
  call.cacheWord = cacheWord;
  call.cachedPhases = (cacheWord & 1) && !(options & kBit(3));
  call.cachedAccuracy = (cacheWord & 2) && !(options & kBit(3));
  call.markedOrUnscored = !(options & kBit(12));
  // Index of the axis pair: a region 100 wide and 300 high gets along 1, across 0; a wider one
  // gets the reverse.
  call.along = regionWidth <= regionHeight ? 1 : 0;
  call.across = 1 - call.along;
  ColorDetection pass(bits, width, height, 24, stride, left, top, regionWidth, regionHeight,
                      static_cast<int32_t>(static_cast<uint32_t>(options)), allocator);
  pass.SetMaskOrigin(maskLeft, maskTop);
  // Without the row table the pass cannot run; the resets above have already been applied to the
  // record by then.
  if (!pass.HasRows()) return kStatusOutOfMemory;

  // 3. Measurement, unless the record holds it already.
  if (cacheWord == 0) {
    int32_t status = pass.PerformAnalysis(m);
    if (status != kStatusOk) return status;
    status = ComputePhase1Metrics(m, bits, stride, 24, width, height, left, top, regionWidth,
                                  regionHeight, allocator);
    if (status != kStatusOk) return status;
    if (options & kBit(11)) {
      // Phase 2 is left out when no pixel was counted for HSV, yet the cache bit is set either
      // way, so a later call does not measure again. Without option bit 11 this function leaves
      // the cache word alone.
      if (m->hsvCount > 0)
        ComputePhase2Metrics(m, bits, stride, 24, width, height, left, top, regionWidth,
                             regionHeight, maskLeft, maskTop);
      m->cacheWord |= 1u;
    }
  }

  // 4. Shares.
  call.shares = ComputeIntentShares(*m);

  // 5. Blank test.
  if ((m->whiteCount == m->pixelCount || (m->lightCount == m->pixelCount && !(options & kBit(11)))) &&
      m->chromaMean < 9.0f) {
    m->pixelIntent = 4;
    return kStatusOk;
  }

  // 6 .. 15. Rules.
  RunIntentRules(call);

  // 16. Final marker.
  if ((options & kBit(7)) || !m->brightTailBackground ||
      ((options & kBit(11)) && call.shares.lightNonWhitePct > 0.0f && !call.markedOrUnscored))
    m->resultFlags |= 1u << 4;
  return kStatusOk;
}

int64_t SumContextTally(const int32_t* contextTally) {
  int64_t sum = 0;
  for (int i = 0; i < 25; ++i) sum += contextTally[i];
  return sum;
}

// Hue is circular, so the window wraps: hue 2 with halfWidth 5 covers bins 357 to 359 and 0 to 7.
// With a reduction of 30, a bin 0 count of 50 adds 20 and a count of 10 adds nothing. A halfWidth
// of 180 or more would count some bins twice.
int64_t HueWindowSum(const int32_t* h, int halfWidth, int32_t binZeroReduction, float hue) {
  if (hue < 0.0f) return 0;
  const int64_t c = RoundToInt(hue);
  int64_t sum = 0;
  for (int64_t j = c - halfWidth; j <= c + halfWidth; ++j) {
    // The remainder of a negative j is negative in C++, hence the added 360 before the second
    // modulo; -3 becomes 357.
    const int64_t bin = ((j % 360) + 360) % 360;
    if (bin == 0 && binZeroReduction > 0) {
      const int64_t reduced = static_cast<int64_t>(h[0]) - binZeroReduction;
      sum += reduced > 0 ? reduced : 0;
    } else {
      sum += h[bin];
    }
  }
  return sum;
}

// With width 2 and counts 1, 3, 1 in bins 10 to 12 and zeros elsewhere, the best window starts at
// 10 with sum 5. Half is 2, the running sum goes 1, 4, and the answer is 11.
int32_t FindHistogramPeak(const int32_t* histogram, int width, int rank) {
  if (width < 0 || width > 255) return -1;
  // Clearing found windows must not touch the caller's histogram, so the search works on a local
  // copy.
  int32_t h[256];
  std::memcpy(h, histogram, sizeof h);
  const int bins = width + 1;
  int32_t answer = -1;
  for (int r = 1; r <= rank; ++r) {
    int64_t sum = 0;
    for (int i = 0; i < bins; ++i) sum += h[i];
    int64_t bestSum = sum;
    int bestStart = 0;
    for (int s = 1; s <= 255 - width; ++s) {
      // Slides the window by one bin, adding the entering count and dropping the leaving one,
      // which avoids summing the window afresh. The strict comparison below keeps the earliest of
      // equal windows.
      sum += static_cast<int64_t>(h[s + width]) - h[s - 1];
      if (sum > bestSum) bestSum = sum, bestStart = s;
    }
    const int64_t half = bestSum / 2;
    int64_t running = 0;
    answer = -1;
    for (int i = bestStart; i < bestStart + bins; ++i) {
      running += h[i];
      if (running >= half) {
        answer = i;
        break;
      }
    }
    // The cleared window lets the next rank find a different peak. Once all counts are gone, the
    // first window wins with sum 0 and the answer is 0, not -1.
    std::memset(h + bestStart, 0, sizeof(int32_t) * bins);
  }
  return answer;
}

// The context is stored in all cases; the statistics count is skipped for a missing table or a
// context outside 0 to 24. A score of exactly 6 falls in bucket 0, and 6.5 in bucket 1.
void RecordContext(ColorDetectionMetrics* m, int32_t ctx) {
  m->context = ctx;
  const float score = m->intentScore;
  if (score == 0.0f || (m->optionFlags & 0x420080u) != 0) return;
  const int bucket = score <= 6.0f ? 0 : score <= 40.0f ? 1 : score <= 80.0f ? 2 : 3;
  int32_t* table = m->intentStatistics->contextTables[bucket];
  // Subtracting -1 counts one up.
  if (table != nullptr && ctx >= 0 && ctx < 25) table[ctx] = WrappingDifference(table[ctx], -1);
}

// Answers false when the strong colour is tiny beside dark and flat gray pixels, with stricter
// colour limits as the uniformity values drop. A strong colour share of 0 returns true before the
// other tests.
bool IsColorLikely(const ColorDetectionMetrics* m, float along, float across,
                   float strongColorPct, float darkPctOfNonLight, float flatGrayPctOfNonLight) {
  if (strongColorPct == 0.0f) return true;
  const double colour = strongColorPct;
  const double dark = darkPctOfNonLight, flat = flatGrayPctOfNonLight;
  const float shares = darkPctOfNonLight + flatGrayPctOfNonLight;
  const float axes = along + across;
  if (along == 20.0f && across == 20.0f) return false;
  if (colour < 0.1 && (dark > 98.0 || flat > 98.0)) return false;
  if (along > 16.0f && across > 16.0f && colour < 0.05 && static_cast<double>(shares) > 98.0)
    return false;
  // With along 14, across 12 and the shares at 99.6, the axes add up to 26, so colour below 0.015
  // percent is rejected. With 9.5 and 16 the first dense test fails on along, and the limit drops
  // to 0.01 percent.
  const bool dense = static_cast<double>(shares) > 99.5 && static_cast<double>(axes) > 25.0 &&
                     static_cast<double>(m->strongColorChromaMean) < 100.0;
  if (dense && along > 10.0f && across > 10.0f && colour < 0.015) return false;
  if (dense && along >= 9.0f && across >= 9.0f && colour < 0.01) return false;
  return true;
}

}  // namespace tn::analysis
