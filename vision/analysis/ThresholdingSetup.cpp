// The fallback thresholds of a refined region whose context gives none: a masked band far from
// the unmasked peak, a gray dominant colour, or a colour region whose second threshold holds
// three byte limits.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/HistogramStatistics.h"
#include "vision/analysis/IntentAccuracy.h"

namespace tn::analysis {
namespace {

// Chooses the two thresholds and the result flags of a metrics record, writing them in place. A
// masked luma band far from the unmasked peak, or a gray dominant colour, settles the values and
// returns early; any other region passes through the hue tests and then a closing adjustment. Bit
// 5 of the flags accompanies each second threshold packed by Bytes, and once set it skips the
// later hue block, so the order of the tests matters. The helpers keep values in range, guard
// divisions and measure histogram peaks.
constexpr uint32_t kFlag(int n) { return 1u << n; }

// Three byte limits, the first in the lowest byte; each held to 0 .. 255.
inline int32_t Bytes(int32_t b0, int32_t b1, int32_t b2) {
  auto byte = [](int32_t v) { return static_cast<int32_t>(std::clamp(v, 0, 255)); };
  return byte(b0) | byte(b1) << 8 | byte(b2) << 16;
}

// A zero base gives 0, so an empty pixel class fails the "more than" share tests instead of
// dividing by zero.
inline float Over(double count, double base) {
  return base != 0.0 ? static_cast<float>(count) / static_cast<float>(base) : 0.0f;
}

// Hues are degrees on a circle: 350 and 10 differ by 340 directly, but the result is 360 - 340 =
// 20.
inline float CircularDifference(float h1, float h2) {
  const float d = std::fabs(h1 - h2);
  return std::min(d, 360.0f - d);
}

inline int32_t GrayOf(uint32_t c) {
  return kGrayOfSum[static_cast<size_t>(RedOf(c) + GreenOf(c) + BlueOf(c))];
}

// (255 - green) + (255 - blue) - red + offset of a packed colour.
inline int32_t InkLimit(uint32_t c, int32_t offset) {
  // This equals 510 + offset - (red + green + blue), so lighter colours get lower limits: with
  // offset 254, a sum of 600 gives 164.
  return (255 - GreenOf(c)) + (255 - BlueOf(c)) - RedOf(c) + offset;
}

// A 64-bit level held to int32 (levels of hostile records).
inline int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t Window31(const int32_t* h) { return FindDenseWindow(h, 31).median; }

int64_t Sum41(const int32_t* h, int32_t p) { return RangeSum(h, 256, int64_t{p} - 20, int64_t{p} + 20); }

int32_t NonEmptyBins(const int32_t* h) {
  int32_t n = 0;
  for (int i = 0; i < 256; ++i)
    if (h[i] != 0) ++n;
  return n;
}

// The spread of a hue class's peak: 0 when the peak holds every pixel, else the distance to
// the second peak less 1, or (1 - share) x 256 without one.
int32_t PeakSpread(const int32_t* hist, int32_t peak, float share) {
  if (share == 1.0f) return 0;
  const int32_t second = SecondGrayPeak(hist);
  if (second < 0) return TruncToInt((1.0f - share) * 256.0f);
  // Peaks at 120 and 100 give 19. Equal peaks would give -1, which Bytes later raises to 0.
  return std::abs(peak - second) - 1;
}

}  // namespace

// Clears the densest 11-bin window in a local copy and searches again, so the flanks of the first
// peak cannot win. The cleared width must match the window width of the search.
int32_t SecondGrayPeak(const int32_t* histogram) {
  int32_t h[256];
  std::memcpy(h, histogram, sizeof h);
  const DenseWindow first = FindDenseWindow(h, 11);
  std::fill(h + first.start, h + first.start + 11, 0);
  return FindDenseWindow(h, 11).median;
}

void SetupThresholdingParameters(ColorDetectionMetrics& m, int32_t w, int32_t h,
                                 const IntentShares& s, const RefinementMeasures& r,
                                 bool markedOrUnscored) {
  // Index a is 1 for a tall or square region and 0 for a wide one; b is the other. The gray stage
  // asks more of darkUniformity[a] than of [b].
  const int a = w <= h ? 1 : 0, b = 1 - a;
  const float dark = r.darkSampleRatio;

  // 1. A masked band far from a tight unmasked peak.
  int32_t masked[256];
  MaskedHistogram(m.lumaHist, m.lumaUnmaskedHist, 256, masked);
  const int32_t pm = Window31(masked);
  const int64_t maskedCount = int64_t{m.pixelCount} - m.unmaskedCount;
  if (pm <= 219 && Over(static_cast<double>(Sum41(masked, pm)), static_cast<double>(maskedCount)) > 0.9f) {
    const int32_t pu = Window31(m.lumaUnmaskedHist);
    const int32_t d = std::abs(pm - pu);
    if (Over(static_cast<double>(Sum41(m.lumaUnmaskedHist, pu)), m.unmaskedCount) > 0.95f &&
        d >= 51) {
      m.resultFlags |= kFlag(16);
      // Both limits sit 10 inside the distance d on either side of the unmasked peak. With pu =
      // 100 and pm = 180, d is 80 and the limits are 30 and 170, leaving the masked peak just
      // outside. The clamps keep the lower limit at 0 or more and the upper at 254 or less.
      m.secondThreshold = std::max(pu - d, -10) + 10;
      m.threshold = std::min(pu + d, 264) - 10;
      return;
    }
  }

  const uint32_t dominant = m.dominantColor;
  const int32_t sum = RedOf(dominant) + GreenOf(dominant) + BlueOf(dominant);

  // 2. A gray dominant colour: gray levels.
  if (m.dominantIsGray) {
    const int32_t g = GrayOf(dominant);
    if (sum >= 600 && sum <= 767)
      m.threshold = 100, m.secondThreshold = 60;
    else
      m.threshold = 60, m.secondThreshold = 100;
    m.resultFlags |= kFlag(12);
    // A sum below 300 implies the 60/100 pair chosen above, so this can only raise the threshold
    // from 60 to g.
    if (markedOrUnscored && dark > 0.01f && m.colorConsistency < 95.0f && g > m.threshold &&
        sum < 300 && m.darkUniformity[a] >= 14.0f && m.darkUniformity[b] >= 12.0f)
      m.threshold = g;
    // Uses the threshold as possibly raised just before. At 60, a g of 185 or more drops it to 30.
    if (int64_t{m.threshold} + g >= 245 && sum < 660) m.threshold = 30;
    if (m.neutralMaskedBackground) {
      // Caps both thresholds 10 below the gray distance to the background: a distance of 50 caps
      // them at 40, and the smallest accepted distance, 21, at 11.
      const int32_t d = std::abs(GrayOf(m.backgroundColor) - g);
      if (d >= 21) {
        m.threshold = std::min(m.threshold, d - 10);
        m.secondThreshold = std::min(m.secondThreshold, d - 10);
      }
    }
    return;
  }

  // 3. A colour region.
  float q = r.unmaskedHuePeakShare;
  const float c = m.hueConsistency, k = m.colorConsistency;
  const bool hueLow = c < 50.0f;
  const bool lightSurround = m.brightTailBackground || m.whiteBackground;
  if (q > 0.8f && q < 1.0f && r.farHueRatio > 0.005f) {
    m.resultFlags |= kFlag(5);
    m.secondThreshold = Bytes(10, 255, 255);
  }
  if (c > 90.0f && m.chromaMean >= 30.0f) {
    // Replaces any second threshold set just above with narrower upper bytes.
    auto tight = [&] {
      m.threshold = 255;
      m.secondThreshold = Bytes(10, 128, 128);
      m.resultFlags |= kFlag(5);
    };
    if (markedOrUnscored) {
      if (q > 0.98f && k < 98.0f) tight();
    } else if (q == 1.0f && c == 100.0f) {
      if (NonEmptyBins(m.valueHist) + NonEmptyBins(m.saturationHist) > 5 || k >= 95.0f) {
        tight();
      } else {
        m.threshold = 255;
        m.resultFlags |= kFlag(4) | kFlag(5);
        const int32_t ts =
            PeakSpread(m.hue1SaturationHist, m.hue1SaturationPeak, m.hue1SaturationPeakShare);
        const int32_t tv = PeakSpread(m.hue1ValueHist, m.hue1ValuePeak, m.hue1ValuePeakShare);
        // The value spread goes in the middle byte and the saturation spread in the highest.
        // Spreads of 19 and 0 give 5 + 19 x 256 = 4869.
        m.secondThreshold = Bytes(5, tv, ts);
      }
    } else if (q > 0.95f && (r.paleTintRatio <= 0.005f || k <= 98.0f || c <= 98.0f)) {
      // Bit 5 stays as it was, so the block below can still choose the colour limits.
      m.resultFlags |= kFlag(4);
    }
  }
  if (q >= 0.98f && m.hue1ValuePeakShare >= 0.95f && r.paleTintRatio <= 0.005f &&
      dark <= 0.005f && m.hue1SaturationPeakShare >= 0.95f)
    m.resultFlags |= kFlag(3);

  if (!(m.resultFlags & kFlag(5))) {
    const float hu = m.unmaskedHuePeak, hs = m.secondHuePeak;
    const bool bothHues = hu >= 0.0f && hs >= 0.0f;
    auto darkBackground = [&] {
      if (m.dominantGrayLevel < 130 ||
          (m.dominantGrayLevel <= 159 && (s.flatGrayPctOfNonLight >= 90.0f || m.chromaMean <= 15.0f))) {
        if (markedOrUnscored && lightSurround) {
          m.resultFlags |= kFlag(8);
          // Leaves only the lambda; the closing adjustment still runs.
          return;
        }
      }
      if (m.context != 0 || c <= 30.0f || m.chromaMean < 30.0f) {
        int32_t t = hueLow ? 200 : m.threshold;
        const int32_t ink = InkLimit(dominant, 254);
        // The sum limit keeps ink at 764 - 689 = 75 or more, so a near-white dominant colour
        // cannot pull the threshold down here.
        if (ink < t && sum <= 689) t = ink;
        m.threshold = t;
      } else {
        m.resultFlags |= kFlag(5);
        m.secondThreshold = Bytes(120, 255, 255);
      }
    };
    if (q > 0.9f && c > 85.0f && k > 85.0f) {
      m.secondThreshold = Bytes(10, 255, 255);
      // Two hues less than 10 degrees apart count as one: shares of 0.96 and 0.035 make 0.995,
      // which passes the 0.99 test below.
      if (q > 0.95f && r.twoHues && bothHues && CircularDifference(hu, hs) < 10.0f)
        q += r.secondHueShare;
      if (q > 0.99f) {
        m.threshold = 255;
        m.secondThreshold = Bytes(60, 255, 255);
      }
      m.resultFlags |= kFlag(5);
    } else if (q < 0.8f && r.strongHueShare > 0.5f && r.secondHueShare > 0.05f) {
      if (!bothHues) {
        m.resultFlags |= kFlag(5);
        m.secondThreshold = Bytes(89, 255, 255);
      } else if (const float d = CircularDifference(hu, hs); d >= 60.0f) {
        m.resultFlags |= kFlag(5);
        // The limit stops 15 degrees short of the second hue: a distance of 80 gives 65.
        m.secondThreshold = Bytes(TruncToInt(d - 15.0f), 255, 255);
      } else {
        darkBackground();
      }
    } else if (q < 0.8f) {
      darkBackground();
    } else {
      const bool marked = markedOrUnscored && lightSurround;
      if (marked && c >= 88.0f && k < 70.0f && m.dominantGrayLevel < 130 && !r.twoHues) {
        m.resultFlags |= kFlag(8);
      } else if (marked && c >= 88.0f && k < 70.0f && m.dominantGrayLevel >= 130 && !r.twoHues) {
        m.threshold = ClampToInt(int64_t{m.dominantGrayLevel} + 20);
        m.resultFlags |= kFlag(11);
      } else {
        // A missing hue counts as 360, beyond every distance limit below, and the cap then turns
        // it into 60.
        const float d = bothHues ? CircularDifference(hu, hs) : 360.0f;
        if (c > 80.0f && d >= 31.0f && r.twoHues)
          m.secondThreshold = Bytes(TruncToInt(std::min(d, 60.0f)), 200, 200);
        else if ((!r.twoHues || d < 31.0f) && !m.brightTailBackground && !m.whiteBackground)
          m.secondThreshold = Bytes(60, 200, 200);
        else
          m.secondThreshold = Bytes(120, 200, 200);
        m.resultFlags |= kFlag(5);
      }
    }
  }

  // 4. Last adjustment: pale tints, or no value or saturation peak.
  if (r.paleTintRatio > 0.1f || (m.hue1SaturationPeakShare < 0.5f && m.hue1ValuePeakShare < 0.5f)) {
    // Here the limit is 705 - sum: 105 for a sum of 600, while white gives -60 and ends at the
    // floor of 30.
    const int32_t t = InkLimit(dominant, 195);
    if (t < m.threshold) m.threshold = std::max(t, 30);
  }
}

}  // namespace tn::analysis
