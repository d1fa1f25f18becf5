/*
 * Scores how evenly a region's pixel classes are spread by cutting both sides into blocks and
 * charging blocks that stray from the average. ComputeBlockUniformity obtains the arrays,
 * Accumulate folds the column and row tallies into them, DeriveSteps turns the totals into
 * expected counts and step sizes, and the passes then lower the scores held in the metrics. That
 * order matters because the passes read the steps, expectations and minimum dark count that
 * DeriveSteps leaves in each Direction. Arrays that were obtained are given back on success and
 * failure alike.
 */
#include "vision/analysis/BlockUniformity.h"

#include <algorithm>
#include <cmath>

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {
namespace {

// The seven per-block sums of one direction.
enum BlockArray {
  // kBlockArrays closes the list as the array count and sizes Direction::sums, so a new sum has to
  // be added before it.
  kDarkLevelSum,
  kDarkChromaSum,
  kDarkBlock,
  kMidGrayBlock,
  kColorBlock,
  kOtherBlock,
  kWhiteBlock,
  kBlockArrays
};

// min(a, b) / max(a, b) in double.
inline double Ratio(double a, double b) { return std::min(a, b) / std::max(a, b); }

// The cost of a block whose count gives ratio r to the expected count, when r <= limit.
inline double CountPenalty(double r, double limit, float step) {
  // The negated test also returns 0 for a NaN ratio. The cost reaches a whole step once r falls to
  // limit / 1.2: with limit 0.5, r = 0.45 costs about 0.56 of a step and r = 0.4 a whole one.
  if (!(r <= limit)) return 0.0;
  return std::min(1.0, (limit / r - 1.0) * 5.0) * step;
}

inline void Lower(float& score, double cost) { score = static_cast<float>(score - cost); }

// Ratio limit of the dark and white counts by the expected count.
inline double DarkWhiteLimit(double expected) {
  // A lower limit forgives more. With 10 pixels expected, a block of 3 (ratio 0.3) costs nothing,
  // while one of 2 (ratio 0.2) costs a whole step.
  return expected <= 10 ? 0.25 : expected < 21 ? static_cast<double>(0.45f) : static_cast<double>(0.55f);
}

// One direction: its blocks and the steps and expectations derived from them.
struct Direction {
  int index;  // element of the score pairs: 0 columns, 1 rows
  int32_t size;
  int n;
  int64_t* sums[kBlockArrays];
  int empty = 0, nonEmpty = 0;
  float base = 0, darkStep = 0, whiteStep = 0;
  int32_t minDark = 0;
  double expDark = 0, expColor = 0, expOther = 0, expMidGray = 0, expWhite = 0;

  // White and other pixels are left out, so a block holding nothing else has no content.
  int64_t Content(int b) const { return sums[kColorBlock][b] + sums[kDarkBlock][b] + sums[kMidGrayBlock][b]; }
};

// 25 pixels give 2 blocks, 57 give 5, and 200 or more give 20.
int BlockCount(int32_t size) {
  if (size < 2) return 1;
  const float x = std::min(static_cast<float>(size) / 10.0f, 20.0f);
  return x > 2.0f ? static_cast<int>(x) : 2;
}

void Accumulate(Direction& d, const int32_t* tallies) {
  const float scale = static_cast<float>(d.n) / static_cast<float>(d.size);
  for (int32_t i = 0; i < d.size; ++i) {
    int b = TruncToInt(static_cast<float>(i) * scale);
    // Single-precision rounding could push a late index up to d.n, so the clamp keeps it inside
    // the arrays. For 57 pixels in 5 blocks, pixel 56 comes to about 4.91 and lands in block 4.
    b = b < 0 ? 0 : b >= d.n ? d.n - 1 : b;
    const int32_t* e = tallies + static_cast<size_t>(i) * kTallySlots;
    d.sums[kDarkLevelSum][b] = WrappingSum(d.sums[kDarkLevelSum][b], ReadTallySum(e, kTallyDarkLevelSum));
    d.sums[kDarkChromaSum][b] = WrappingSum(d.sums[kDarkChromaSum][b], ReadTallySum(e, kTallyDarkChromaSum));
    d.sums[kDarkBlock][b] += e[kTallyDark];
    d.sums[kMidGrayBlock][b] += e[kTallyMidGray];
    d.sums[kColorBlock][b] += e[kTallyColor];
    d.sums[kOtherBlock][b] += e[kTallyOther];
    // The light tally includes the other pixels, so white is what remains. DeriveSteps splits the
    // totals the same way for expOther.
    d.sums[kWhiteBlock][b] += static_cast<int64_t>(e[kTallyLight]) - e[kTallyOther];
  }
}

void DeriveSteps(Direction& d, const ColorDetectionMetrics& m, int64_t minContent) {
  for (int b = 0; b < d.n; ++b)
    if (d.Content(b) < minContent) ++d.empty;
  // minContent is at most a 300th of the total content and there are at most 20 blocks, so at
  // least one block stays non-empty as long as the tallies add up to the metric counts. The
  // divisions by nonEmpty below rely on this.
  d.nonEmpty = d.n - d.empty;
  // With the counts from BlockCount this holds only for sides of 2 pixels or fewer, whose steps
  // are then divided by 1.5.
  const bool narrowBlocks = static_cast<float>(d.size) / static_cast<float>(d.n) < 1.5f;
  // Charging every non-empty block one step takes a score from 20 to about 0; 8 such blocks make
  // the step 2.5.
  d.base = static_cast<float>(20.0 / d.nonEmpty);
  if (narrowBlocks) d.base = static_cast<float>(d.base / 1.5);
  d.darkStep = m.darkCount < 100   ? static_cast<float>(d.base * 0.5)
               : m.darkCount < 200 ? static_cast<float>(d.base / 1.5)
                                   : d.base;
  // White is shared over all blocks, because WhitePass has its own content test and can judge
  // blocks counted as empty here.
  d.whiteStep = static_cast<float>(20.0 / d.n);
  if (narrowBlocks) d.whiteStep = static_cast<float>(d.whiteStep / 1.5);
  const float nonEmpty = static_cast<float>(d.nonEmpty);
  if (m.darkCount <= 0) {
    d.minDark = 0;
  } else {
    // 800 dark pixels over 10 non-empty blocks average 80, which makes minDark 50. The floor of 1
    // keeps blocks without dark pixels below the minimum whenever the region has some.
    const double r = std::round((static_cast<float>(m.darkCount) / nonEmpty) / 1.6);
    d.minDark = r > 1.0 ? TruncToInt(r) : 1;
  }
  // Rounding lets sparse classes drop out: 4 mid-gray pixels over 10 blocks expect 0, and
  // MidGrayPass returns at once.
  d.expDark = std::round(static_cast<float>(m.darkCount) / nonEmpty);
  d.expColor = std::round(static_cast<float>(m.colorPixelCount) / nonEmpty);
  d.expOther = std::round(static_cast<float>(static_cast<int64_t>(m.lightCount) - m.whiteCount) / nonEmpty);
  d.expMidGray = std::round(static_cast<float>(m.midGrayCount) / nonEmpty);
  d.expWhite = std::round(static_cast<float>(m.whiteCount) / static_cast<float>(d.n));
}

void DarkPass(const Direction& d, ColorDetectionMetrics& m, int64_t minContent) {
  if (!(d.expDark > 1)) return;
  const int devTolerance = m.darkCount < 2000 ? 15 : 10;
  // Half the region's mean, but no less than the floor: with 1000 dark pixels a mean of 12 gives
  // 15 and a mean of 50 gives 25.
  const int32_t chromaTolerance =
      TruncToInt(std::max(std::round(m.darkChromaMean * 0.5), static_cast<double>(devTolerance)));
  const int32_t levelTolerance =
      TruncToInt(std::max(std::round(m.darkGrayMean * 0.5), static_cast<double>(devTolerance)));
  float& score = m.darkUniformity[d.index];
  for (int b = 0; b < d.n; ++b) {
    if (d.Content(b) < minContent) continue;
    const int64_t dark = d.sums[kDarkBlock][b];
    // Too many dark pixels cost as much as too few: with 80 expected, both 40 and 160 give ratio
    // 0.5 and about half a step.
    if (dark == 0)
      Lower(score, d.darkStep);
    else
      Lower(score, CountPenalty(Ratio(static_cast<double>(dark), d.expDark), DarkWhiteLimit(d.expDark), d.darkStep));
    // The means are compared only where enough dark pixels support them, which also rules out a
    // division by zero. Chroma and level are charged to separate scores.
    if (dark >= d.minDark && dark > 0) {
      const int64_t meanChroma = d.sums[kDarkChromaSum][b] / dark;
      const int64_t meanLevel = d.sums[kDarkLevelSum][b] / dark;
      if (std::fabs(static_cast<double>(meanChroma) - m.darkChromaMean) >= chromaTolerance)
        Lower(m.darkChromaUniformity[d.index], d.darkStep);
      if (std::fabs(static_cast<double>(meanLevel) - m.darkGrayMean) >= levelTolerance)
        Lower(m.darkLevelUniformity[d.index], d.darkStep);
    }
  }
}

void WhitePass(const Direction& d, ColorDetectionMetrics& m, int64_t minContent) {
  if (!(d.expWhite > 1)) return;
  float& score = m.whiteUniformity[d.index];
  for (int b = 0; b < d.n; ++b) {
    const int64_t white = d.sums[kWhiteBlock][b];
    // White replaces dark in this content test, so a purely white block is judged, while a nearly
    // solid dark one can be skipped.
    if (white + d.sums[kColorBlock][b] + d.sums[kMidGrayBlock][b] < minContent) continue;
    if (white == 0)
      Lower(score, d.whiteStep);
    else
      Lower(score, CountPenalty(Ratio(static_cast<double>(white), d.expWhite), DarkWhiteLimit(d.expWhite), d.whiteStep));
  }
}

void MidGrayPass(const Direction& d, ColorDetectionMetrics& m, int64_t minContent) {
  if (!(d.expMidGray > 0)) return;
  const double limit = d.expMidGray <= 50 ? static_cast<double>(0.35f) : 0.5;
  const float mgRatio = m.darkCount > 0 ? static_cast<float>(m.midGrayCount) / static_cast<float>(m.darkCount) : 0.0f;
  // When mid-gray is sparse beside plenty of other content, a lone deviating block is free and the
  // charge starts with the second in a run.
  const bool costsAlways = d.expMidGray > 5 || d.expDark + d.expColor + d.expOther < 101;
  bool previous = false;
  for (int b = 0; b < d.n; ++b) {
    if (d.Content(b) < minContent) continue;
    const int64_t mid = d.sums[kMidGrayBlock][b], dark = d.sums[kDarkBlock][b];
    bool hit = false;
    if (mid == 0) {
      // Skipping here leaves previous as it was, so a run of deviating blocks continues across
      // blocks with too little dark.
      if (dark < d.minDark) continue;
      hit = true;
    } else if (m.flatGrayCount < m.darkCount) {
      // With less flat gray than dark, the block's mid-gray to dark ratio is held against the
      // region's, so blocks with more ink may have more mid-gray. A region ratio of 0.2 and a
      // block with 20 mid-gray and 250 dark (0.08) give r = 0.4.
      if (dark > d.minDark * 1.2) {
        const float q = static_cast<float>(mid) / static_cast<float>(dark);
        const float r = std::min(q, mgRatio) / std::max(q, mgRatio);
        hit = r <= limit;
      }
    } else {
      hit = Ratio(static_cast<double>(mid), d.expMidGray) <= limit;
    }
    if (hit) {
      if (costsAlways || previous) Lower(m.midGrayUniformity[d.index], d.base);
      previous = true;
    } else {
      previous = false;
    }
  }
}

void OtherPass(const Direction& d, ColorDetectionMetrics& m, int64_t minContent) {
  if (!(d.expOther > 0)) return;
  const double limit = d.expOther <= 20 ? static_cast<double>(0.4f) : 0.5;
  for (int b = 0; b < d.n; ++b) {
    if (d.Content(b) < minContent) continue;
    const int64_t other = d.sums[kOtherBlock][b];
    // Missing other pixels count against a block only if it has enough dark ones to expect some.
    const bool costs = other == 0 ? d.sums[kDarkBlock][b] >= d.minDark
                                  : Ratio(static_cast<double>(other), d.expOther) <= limit;
    if (costs) Lower(m.otherUniformity[d.index], d.base);
  }
}

void ColorPass(const Direction& d, ColorDetectionMetrics& m, int64_t minContent, double limit) {
  const float cdRatio = m.darkCount > 0 ? static_cast<float>(m.colorPixelCount) / static_cast<float>(m.darkCount) : 0.0f;
  for (int b = 0; b < d.n; ++b) {
    if (d.Content(b) < minContent) continue;
    const int64_t colour = d.sums[kColorBlock][b], dark = d.sums[kDarkBlock][b];
    if (colour == 0) {
      if (dark >= d.minDark) Lower(m.colorUniformity[d.index], d.base);
      continue;
    }
    double r;
    if (m.colorPixelCount < m.darkCount) {
      // Blocks with too little dark for a dependable ratio keep r = 1, which lies above every
      // limit passed in and so costs nothing.
      r = 1.0;
      if (dark > d.minDark * 1.2) {
        const float q = static_cast<float>(colour) / static_cast<float>(dark);
        r = std::min(q, cdRatio) / std::max(q, cdRatio);
      }
    } else {
      r = Ratio(static_cast<double>(colour), d.expColor);
    }
    Lower(m.colorUniformity[d.index], CountPenalty(r, limit, d.base));
  }
}

}  // namespace

int32_t ComputeBlockUniformity(ColorDetectionMetrics* m, int32_t regionWidth, int32_t regionHeight,
                               WorkAllocator& allocator) {
  Direction dirs[2] = {{0, regionWidth > 0 ? regionWidth : 0, BlockCount(regionWidth), {}},
                       {1, regionHeight > 0 ? regionHeight : 0, BlockCount(regionHeight), {}}};
  bool complete = true;
  for (Direction& d : dirs)
    for (int64_t*& array : d.sums)
      if (complete) {
        // Accumulate adds onto these elements, so they must start at zero. After a failure the
        // remaining pointers stay null, which the release loop relies on.
        array = static_cast<int64_t*>(allocator.Calloc(static_cast<size_t>(d.n), sizeof(int64_t)));
        complete = array != nullptr;
      }
  if (complete) {
    Accumulate(dirs[0], m->columnTallies);
    Accumulate(dirs[1], m->rowTallies);
    // The division truncates, so with fewer than 300 content pixels the minimum is 0 and no block
    // counts as empty.
    const int64_t minContent =
        (static_cast<int64_t>(m->colorPixelCount) + m->darkCount + m->midGrayCount) / 300;
    for (Direction& d : dirs) DeriveSteps(d, *m, minContent);
    m->emptyColumnBlocks = dirs[0].empty;
    m->emptyRowBlocks = dirs[1].empty;

    const double p = 100.0 / m->pixelCount;
    const bool full = (m->optionFlags >> 11) & 1;
    // A higher limit charges smaller departures, so more strong colour makes the colour test
    // stricter in both modes.
    const double colourLimit = full ? (m->strongColorCount > 100 ? 0.5 : 0.3)
                                    : (m->strongColorCount > 300 ? 0.8 : 0.5);
    if (static_cast<float>(p * m->darkCount) > 0)
      for (const Direction& d : dirs) DarkPass(d, *m, minContent);
    if (static_cast<float>(p * m->whiteCount) > 0)
      for (const Direction& d : dirs) WhitePass(d, *m, minContent);
    if (m->midGrayCount > 0)
      for (const Direction& d : dirs) MidGrayPass(d, *m, minContent);
    if (m->whiteCount < m->lightCount)
      for (const Direction& d : dirs) OtherPass(d, *m, minContent);
    if (static_cast<float>(p * m->colorPixelCount) > 0 && dirs[0].expColor > 0)
      for (const Direction& d : dirs) ColorPass(d, *m, minContent, colourLimit);
  }
  for (Direction& d : dirs)
    for (int64_t* array : d.sums)
      if (array != nullptr) allocator.Free(array);
  return complete ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace tn::analysis
