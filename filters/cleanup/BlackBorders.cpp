/*
 * Finds dark bands along the four edges of a page, reports their widths and can paint over them.
 * Deeper pictures are first reduced to a 1-bit mask whose black pixels are those close to the
 * border colour, so one detector does the searching. It scores lines from each edge inwards:
 * FirstDetection finds a band, Refine and Extend move its inner edge, and Decide judges the four
 * sides together. These phases share the line statistics and the current borders as members, so
 * their order matters. A rejected result leads to another round that accepts only fully black
 * lines.
 */
#include "filters/cleanup/BlackBorders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"
#include "filters/cleanup/BitonalMeasures.h"
#include "filters/cleanup/BitonalMorphology.h"
#include "filters/cleanup/BlobFramework.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

namespace {

// The order affects the result: rows are scored between the current left and right borders and
// columns between the top and bottom ones, so each side's border shortens the lines of the sides
// tested after it.
constexpr int kSideOrder[4] = {BlackBordersDetection::kTop, BlackBordersDetection::kBottom,
                               BlackBordersDetection::kLeft, BlackBordersDetection::kRight};

inline int Abs(int v) { return v < 0 ? -v : v; }

// Runs a detector over a picture of its own (mask or inverted copy) that it may dilate.
int RunExternal(unsigned char* picture, int width, int height, int stride, float threshold,
                int* left, int* top, int* right, int* bottom) {
  BlackBordersDetection detector(width, height, stride, picture, threshold, true);
  if (detector.getstatus() != 0) return detector.getstatus();
  detector.DetectBorders(left, top, right, bottom);
  return 0;
}

void ZeroOut(int* left, int* top, int* right, int* bottom) {
  *left = *top = *right = *bottom = 0;
}

}  // namespace

// Per-side results of the phases.
struct BlackBordersDetection::SideState {
  // Border(side) includes these lines but `count` does not: 3 skipped lines and 10 accepted ones,
  // ended by a rejected line, give a border of 13 and a count of 10.
  int offset = 0;        // lines skipped before the band began
  bool found = false;
  int count = 0;         // c: the side's line count
  float average = -1;    // a: mean black percentage of its accepted lines
  // Set when the band reached half the page and was cut back to its solid lines; Decide then skips
  // its area test.
  bool cutAtHalf = false;
  bool hasLines = false;
  int firstCount = 0;    // c1: the line count after the first detection
  // Lines gained by Refine and not undone; they also cap the growth in the first part of Extend.
  int kept = 0;
  bool valid = false;
};

// With `external` false the detector works on a copy, because the dilation below changes the
// pixels. With `external` true it uses the caller's buffer, which may be changed and is not freed
// here. Failures are reported through getstatus, which must be 0 before DetectBorders is called.
BlackBordersDetection::BlackBordersDetection(int width, int height, int stride,
                                             unsigned char* data, float minimumThreshold,
                                             bool external)
    : width_(width), height_(height), minimumThreshold_(minimumThreshold),
      dilated_(minimumThreshold < 90), stride_(stride), external_(external) {
  const int rows = std::max(height, 0);
  if (!external) {
    const size_t copyStride = (static_cast<size_t>(std::max(width, 0)) + 7) / 8;
    const size_t bytes = copyStride * static_cast<size_t>(rows);
    // At least one byte is requested, since malloc(0) may return null and would look like a lack
    // of memory.
    data_ = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!data_) {
      status_ = kStatusOutOfMemory;
      return;
    }
    const int copied = CopyRegion(data_, static_cast<int>(copyStride), data, 1, stride, 0, 0, width, height);
    stride_ = static_cast<int>(copyStride);
    if (copied != 0) {
      status_ = copied;
      return;
    }
  } else {
    data_ = data;
  }
  rows_ = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*) * (rows ? rows : 1)));
  if (!rows_) {
    status_ = kStatusOutOfMemory;
    return;
  }
  for (int y = 0; y < rows; ++y) rows_[y] = tn::raster::RowAt(data_, y, stride_);
  if (dilated_) {
    // The count grows with the page: 2480 x 3508 pixels give sqrt(w h) = 2949.6, divided by 2500
    // that is 1.18, which rounds to 1, so the count is 2.
    dilationCount_ = static_cast<int>(
        std::floor(std::sqrt(static_cast<double>(width) * static_cast<double>(height)) / 2500.0 + 0.5)) + 1;
    try {
      BitonalDilate8(data_, width, height, stride_, 0, 0, width, height, dilationCount_);
    } catch (const std::bad_alloc&) {
      status_ = kStatusOutOfMemory;  // the picture is left as it was
    }
  }
}

BlackBordersDetection::~BlackBordersDetection() {
  std::free(rows_);
  if (!external_) std::free(data_);
}

// Clearing lastScore_ also keeps the next line from inheriting part of the previous line's score.
// `forced` selects the other weighting in LineTest, used by Refine and Extend: the longest run
// counts double and there is neither a smoothness bonus nor a penalty.
void BlackBordersDetection::ResetStats(bool forced) {
  lastScore_ = 0;
  lastBlackPercentage_ = 0;
  acceptedBlackSum_ = 0;
  scoreSum_ = 0;
  acceptedCount_ = 0;
  forced_ = forced;
}

inline bool BlackBordersDetection::BlackAt(int x, int y) const {
  // Pixels off the page count as white. The callers may score a line before they ask Limit, so an
  // index beyond the page has to be harmless.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return !((rows_[y][x >> 3] >> (7 - (x & 7))) & 1);
}

// Scores one line, `index` counting from 1 at the page edge inwards, and accepts it when the score
// reaches `threshold`. The score depends on the previous line through lastScore_, so the lines of
// a band must be tested in order and each only once between two resets.
bool BlackBordersDetection::LineTest(int side, int index, float bonus, float threshold) {
  const bool isRow = side == kTop || side == kBottom;
  int fixed, start, n, dim;
  if (isRow) {
    fixed = side == kTop ? index - 1 : height_ - index;
    start = left_;
    n = width_ - left_ - right_;
    dim = width_;
  } else {
    fixed = side == kLeft ? index - 1 : width_ - index;
    start = top_;
    n = height_ - top_ - bottom_;
    dim = height_;
  }
  // In pixels, from the page dimension: 2480 gives 2, so only one-pixel gaps count as short. Below
  // 1500 it is 1 and no gap qualifies.
  const int gapTolerance = std::max(1, static_cast<int>(std::floor(dim / 1000.0 + 0.5)));
  int black = 0, longest = 0, changes = 0, shortGaps = 0;
  if (n > 0) {
    bool previous = true;  // the pixel before the line counts as black
    int run = 0, gap = -1;
    for (int k = 0; k < n; ++k) {
      const bool b = isRow ? BlackAt(start + k, fixed) : BlackAt(fixed, start + k);
      if (b != previous) ++changes;
      previous = b;
      if (b) {
        ++black;
        longest = std::max(longest, ++run);
        // A gap makes two colour changes, and a short one takes one of them back, so specks of
        // white in a band weigh half. The start value of -1 makes white at the start of the line
        // count one pixel shorter than it is.
        if (gap > 0 && gap < gapTolerance) ++shortGaps;
        gap = 0;
      } else {
        run = 0;
        ++gap;
      }
    }
  }
  const int transitions = n > 0 ? changes - shortGaps : 0;
  const float length = static_cast<float>(n);
  const float r = lastScore_ / 10.0f;
  // Few changes speak for a band: one transition earns 46 points, and from 13 on nothing is
  // earned.
  const float h = (black > 0 && !forced_) ? static_cast<float>(std::max(0, 50 - 4 * transitions)) : 0.0f;
  const float u = forced_ ? 100.0f : 50.0f;
  float w = static_cast<float>(longest) / length * u;
  // The line at the very edge of the page gets three times the weight for its longest run.
  if (index == 1) w = w * 3.0f;
  const float v = static_cast<float>(black) / length * 100.0f;
  lastBlackPercentage_ = v;
  float penalty = 0;
  // A line that is over 90% black but broken many times loses points while the band is still
  // young: 30 transitions cost 30, so 92% black after a reset scores 62.
  if (transitions >= 21 && acceptedCount_ < 10 && !forced_ && v > 90) {
    penalty = static_cast<float>(3 * transitions - 60);
    w = 0;
  }
  float score;
  // Makes the score the plain black percentage, so at a threshold of 100 only a fully black line
  // passes.
  if (minimumThreshold_ == 100.0f) {
    score = v;
  } else {
    float s;
    // The extras count only while neither this line nor the last score reaches 95. A line with one
    // black run over 60% of its length scores 46 + 60 + 30, capped to 100, after a reset; right
    // after a line that scored 100 it gets just 60.
    if ((lastScore_ < 95 && v < 95) || penalty != 0)
      s = r + (h + v) + w + bonus - penalty;
    else
      s = bonus + v - penalty;
    // A line of length 0 gives 0 / 0 above and is scored 100 here.
    if (std::isnan(s)) score = 100.0f;
    else score = std::min(100.0f, std::max(0.0f, s));
  }
  lastScore_ = score;
  scoreSum_ += score;
  const bool accepted = score >= threshold;
  if (accepted) {
    ++acceptedCount_;
    acceptedBlackSum_ += v;
  }
  return accepted;
}

// Gives the acceptance limit for the next line in Refine. A threshold of 75 starts at 41.25 and
// one of 92 at 84.64; from 95 on it is unchanged.
float BlackBordersDetection::GetMinimumThresholdRequiredForRefinement1(int, int limit) const {
  float t;
  if (dilated_) t = minimumThreshold_ * 0.55f;
  else if (minimumThreshold_ < 95) t = minimumThreshold_ * minimumThreshold_ / 100.0f;
  else t = minimumThreshold_;
  // Once enough lines are in, the limit follows the band's own level: with an average score of 70
  // it rises to 63, so a clear drop ends the band. Refine stops at its first rejected line, so
  // scoreSum_ covers accepted lines only.
  if (acceptedCount_ > 3 * dilationCount_ && acceptedCount_ < limit) {
    const float average = scoreSum_ / static_cast<float>(acceptedCount_);
    if (average < 80 && t < 0.9f * average) t = 0.9f * average;
  }
  return t;
}

// Tells whether the side may take one more line. Top and left must leave one line of the page;
// bottom and right must also leave one between themselves and the opposite border.
bool BlackBordersDetection::Limit(int side) const {
  switch (side) {
    case kTop: return top_ + 1 < height_;
    case kBottom: return top_ + bottom_ + 1 < height_;
    case kLeft: return left_ + 1 < width_;
    default: return left_ + right_ + 1 < width_;
  }
}

int& BlackBordersDetection::Border(int side) {
  switch (side) {
    case kTop: return top_;
    case kBottom: return bottom_;
    case kLeft: return left_;
    default: return right_;
  }
}

int BlackBordersDetection::Dim(int side) const {
  return side == kTop || side == kBottom ? height_ : width_;
}

void BlackBordersDetection::FirstDetection(int side, SideState& s) {
  const float threshold = minimumThreshold_;
  const int dim = Dim(side);
  const long long diagonal = static_cast<long long>(
      std::floor(std::sqrt(static_cast<double>(width_) * width_ + static_cast<double>(height_) * height_)));
  // The search for the first band line stays near the edge: a 2480 x 3508 page has a diagonal of
  // 4296, so at most the first 70 lines are tried.
  const int reach = static_cast<int>(std::min<long long>(diagonal / 60, dim));
  ResetStats(false);
  bool hit = false;
  int i = 0;
  for (; i + 1 < reach; ++i) {
    ResetStats(false);
    if (LineTest(side, i + 1, 0, threshold)) {
      hit = true;
      break;
    }
    // Only nearly white lines may be skipped, and only on a dilated picture. A line with some ink
    // that still fails ends the search, and the side has no band.
    if (!(dilated_ && lastScore_ < 5)) break;
  }
  if (hit) {
    s.offset = i;
    Border(side) = i;
    ResetStats(false);
    LineTest(side, i + 1, 0, threshold);
    if (Limit(side)) {
      const float first = lastBlackPercentage_;
      Border(side) = i + 1;
      s.found = true;
      bool accepted = LineTest(side, i + 2, 0, threshold);
      // Counts the unbroken solid lines at the start of the band; the first line that is not solid
      // ends the count for good.
      int solidRun = first >= 99.9f ? 1 : 0;
      bool allSolid = first >= 99.9f;
      while (accepted && Limit(side)) {
        ++Border(side);
        if (allSolid) {
          if (lastBlackPercentage_ >= 99.9f) ++solidRun;
          else allSolid = false;
        }
        // A band reaching half the page after its solid lines ended has run into dark content.
        // With no offset, 40 solid lines and grey up to the middle, the border goes back to 40.
        if (Border(side) >= dim / 2 && solidRun > 0 && !allSolid) {
          Border(side) = i + solidRun;
          s.cutAtHalf = true;
          break;
        }
        accepted = LineTest(side, Border(side) + 1, 0, threshold);
      }
    }
  }
  s.count = acceptedCount_;
  s.average = s.count > 0 ? acceptedBlackSum_ / static_cast<float>(s.count) : -1.0f;
  s.hasLines = s.count >= 1;
  const float x = (side == kTop || side == kLeft) ? s.average : static_cast<float>(s.count);
  if (s.count > 0 && 0.75f * minimumThreshold_ > x && Limit(side)) {
    LineTest(side, Border(side) + 1, 0, threshold);
    if (s.offset > 0 && lastBlackPercentage_ > 5 && std::fabs(lastBlackPercentage_ - x) < 20) s.found = false;
  }
  // Kept apart because Refine and Extend add to `count`; Decide compares the two to see how much
  // the band grew.
  s.firstCount = s.count;
}

// Moves the border inwards with a lower limit than the first detection, then checks whether the
// gain is plausible and otherwise takes it back.
void BlackBordersDetection::Refine(int side, SideState& s) {
  const float bonus = dilated_ ? 10.0f : 0.0f;
  const int dim = Dim(side);
  ResetStats(true);
  const int saved = Border(side);
  // A band that began after skipped lines may grow only in proportion to its evidence: 2 lines at
  // 80% black allow fewer than 80 steps. Reaching the limit undoes the whole gain.
  const float maxSteps = s.offset == 0 ? 999999.0f
                                       : static_cast<float>(s.count) * 50.0f * s.average / 100.0f;
  int steps = 0, strong = 0;
  bool strongSoFar = true;
  for (;;) {
    const float threshold = GetMinimumThresholdRequiredForRefinement1(side, s.count);
    if (!LineTest(side, Border(side) + 1, bonus, threshold) || !Limit(side)) break;
    ++Border(side);
    ++steps;
    // Counts only the leading lines that score above 85% of the band's average; one weaker line
    // ends the count.
    if (strongSoFar && lastScore_ > 0.85f * s.average) ++strong;
    else strongSoFar = false;
    if (static_cast<float>(steps) >= maxSteps) {
      Border(side) = saved;
      steps = 0;
      break;
    }
  }
  const bool weakPhase =
      acceptedCount_ == 0 || acceptedBlackSum_ / static_cast<float>(acceptedCount_) < 50.0f;
  // Undoes a gain that is longer than the band itself, covers at least 1% of the page and is less
  // than half black, as is the band.
  if (s.count < steps && weakPhase && s.average < 50 &&
      static_cast<float>(steps) / static_cast<float>(dim) >= 0.01f) {
    Border(side) = saved;
    s.kept = 0;
  } else if (steps > 0 && Border(side) > dim / 4) {
    // Past a quarter of the page the gain is not kept whole. With 300 steps of which 20 are
    // strong, only those 20 stay; with 100 or more strong ones the border returns to where it
    // began.
    if (strong < steps / 3) {
      Border(side) = saved + strong;
      s.count += strong;
    } else {
      Border(side) = saved;
    }
    s.kept = 0;
  } else {
    s.count += steps;
    s.kept = steps;
  }
}

// Adds the faint fringe of a refined band, then any further lines that pass a strict limit. `kept`
// being 0 skips the first part.
void BlackBordersDetection::Extend(int side, SideState& s) {
  ResetStats(true);
  if (s.kept > 0) {
    // Very low on purpose of the fringe: a threshold of 75 gives 6, so almost any ink continues
    // the band.
    const float threshold = 0.08f * minimumThreshold_;
    int grown = 0;
    bool accepted = LineTest(side, Border(side) + 1, 0, threshold);
    while (accepted && Limit(side) && grown < s.kept) {
      ++Border(side);
      ++grown;
      accepted = Limit(side) && grown < s.kept && LineTest(side, Border(side) + 1, 0, threshold);
    }
    s.count += grown;
    // Growth through all `kept` lines found no end of the ink, so it is replaced by the dilation
    // count when it is the longer of the two. With kept = 8 and a dilation count of 2, growing 8
    // lines adds 2 in the end, while stopping after 3 adds 5.
    if (grown == s.kept) {
      if (s.kept > dilationCount_) {
        Border(side) -= s.kept;
        s.count -= s.kept;
      }
      Border(side) += dilationCount_;
      s.count += dilationCount_;
    } else if (grown > 0) {
      Border(side) += dilationCount_;
      s.count += dilationCount_;
    }
  }
  const float strict = std::max(minimumThreshold_, 99.0f);
  // Runs for sides without a band as well. Their border is never reported, but it shortens the
  // lines of other sides and enters the area test in Decide.
  while (LineTest(side, Border(side) + 1, 0, strict) && Limit(side)) {
    ++Border(side);
    ++s.count;
  }
}

// Returns false when the four bands together are implausible, which makes DetectBorders discard
// `out`. Both arrays are indexed by side, 1 to 4, with slot 0 unused.
bool BlackBordersDetection::Decide(SideState* st, int* out) {
  int n = 0;
  float sumCA = 0, sumC = 0;
  for (int side = 1; side <= 4; ++side) {
    if (!st[side].found) continue;
    ++n;
    sumCA += static_cast<float>(st[side].count) * st[side].average;
    sumC += static_cast<float>(st[side].count);
  }
  // Mean blackness weighted by line count: 10 lines at 100% and 30 at 80% give 85.
  const float z = n == 0 ? 100.0f : sumCA / sumC;
  // Dilation moves a band's inner edge by this many pixels, so nearly solid bands are reported
  // that much narrower.
  const int d = z > 98 ? dilationCount_ : 0;
  for (int side = 1; side <= 4; ++side) {
    SideState& s = st[side];
    s.valid = false;
    if (!s.found) continue;
    // Dilation alone can make a single black line this thick, so such a band proves nothing.
    if (s.count <= dilationCount_) --n;
    else if (Border(side) == 1 && s.average < minimumThreshold_) --n;
    else s.valid = true;
  }
  // A uniform frame all round is the scanner's own edge, not a border.
  bool frame = true;
  int smallest = Border(1), largest = Border(1);
  for (int side = 1; side <= 4; ++side) {
    frame = frame && Border(side) != 0 && st[side].kept == 0 && st[side].average == 100.0f;
    smallest = std::min(smallest, Border(side));
    largest = std::max(largest, Border(side));
  }
  if (frame && largest - smallest <= 3)
    for (int side = 1; side <= 4; ++side)
      if (st[side].valid) {
        // `valid` stays set, but a border of 0 still yields a width of 0 below.
        Border(side) = 0;
        --n;
      }
  if (minimumThreshold_ != 100.0f) {
    if (!(left_ + right_ + 1 < width_ && top_ + bottom_ + 1 < height_ && top_ + bottom_ < 0.95 * height_ &&
          left_ + right_ < 0.95 * width_))
      return false;
  }
  bool cut = false;
  for (int side = 1; side <= 4; ++side) cut = cut || st[side].cutAtHalf;
  if (!cut) {
    const double inner = static_cast<double>(height_ - top_ - bottom_) * static_cast<double>(width_ - left_ - right_);
    // Page area over the area left inside. Two side bands of 200 on a 1000 x 1000 page give 1.67:
    // rejected at a mean blackness of 85, accepted at 95. The paler the bands, the less they may
    // cover.
    const double ratio = inner != 0 ? static_cast<double>(width_) * height_ / inner
                                    : std::numeric_limits<double>::infinity();
    if ((z < 65 && ratio > 1.3) || (z < 98.5f && ratio > 2) || (z < 90 && ratio > 1.5 && n <= 3) ||
        (z < 98 && ratio > 1.7 && n <= 3))
      return false;
  }
  // Balanced bands on all four sides.
  if (st[kLeft].valid && st[kRight].valid && st[kTop].valid && st[kBottom].valid) {
    int solid = 0;
    for (int side = 1; side <= 4; ++side) solid += st[side].average > 99;
    if (solid >= 3 && Abs(st[kLeft].count - st[kRight].count) <= dilationCount_ &&
        Abs(st[kTop].count - st[kBottom].count) <= dilationCount_)
      return false;
  }
  bool single = false;
  // A lone band has no other side to support it, so strong growth since the first detection or a
  // wide band that is not solid makes it doubtful.
  if (n == 1) {
    for (int side : {kLeft, kRight, kTop, kBottom}) {
      const SideState& s = st[side];
      if (!s.valid) continue;
      const int dim = Dim(side);
      // For a dimension of 3000, a band grown from 80 to 120 lines qualifies: the ratio is 1.5 and
      // 3000 / 120 is 25.
      const bool grewMuch = s.firstCount > 0 && s.count > 0 &&
                            static_cast<float>(s.count) / static_cast<float>(s.firstCount) > 1.3f &&
                            dim / s.count < 30;
      const bool wideGrey = static_cast<float>(s.count) / static_cast<float>(dim) > 0.1f && s.average < 99.8f;
      if (grewMuch || wideGrey) {
        if (s.average >= minimumThreshold_ && s.hasLines) {
          if (dilated_) return false;
          // On an undilated picture the doubtful band is not dropped but reported with the width
          // of the first detection.
          single = true;
        } else {
          return false;
        }
      }
      break;
    }
  }
  for (int side = 1; side <= 4; ++side) {
    SideState& s = st[side];
    // A band that starts away from the edge needs more lines than one that touches it.
    if (s.valid && s.offset > 0 && !(s.count > 3 * dilationCount_)) s.valid = false;
    out[side] = s.valid ? std::max(0, (single ? s.firstCount : Border(side)) - d) : 0;
  }
  return true;
}

// Runs the phases for all sides, at most twice. Each phase finishes every side before the next
// begins, so Refine and Extend see the borders of all four. The side results start afresh in each
// round.
int BlackBordersDetection::DetectBorders(int* left, int* top, int* right, int* bottom) {
  int out[5] = {0, 0, 0, 0, 0};
  for (;;) {
    SideState st[5];
    for (int side : kSideOrder) FirstDetection(side, st[side]);
    if (minimumThreshold_ != 100.0f)
      for (int side : kSideOrder)
        if (Border(side) > 0) Refine(side, st[side]);
    for (int side : kSideOrder) Extend(side, st[side]);
    if (Decide(st, out)) break;
    std::fill(out, out + 5, 0);
    // The round with a threshold of 100 is the last; if it is rejected too, all widths stay 0.
    if (!(minimumThreshold_ < 100.0f)) break;
    minimumThreshold_ = 100.0f;  // once more with only fully black lines
  }
  *left = out[kLeft];
  *top = out[kTop];
  *right = out[kRight];
  *bottom = out[kBottom];
  return 0;
}

// ---- Functions over pictures of any depth

int InternalBlackBordersDetection(const unsigned char* data, int width, int height, int stride,
                                  float minimumThreshold, int* left, int* top, int* right,
                                  int* bottom) {
  // Casting away const is possible because `external` is false: the detector copies the picture
  // before it dilates.
  BlackBordersDetection detector(width, height, stride, const_cast<unsigned char*>(data),
                                 minimumThreshold, false);
  if (detector.getstatus() != 0) return detector.getstatus();
  detector.DetectBorders(left, top, right, bottom);
  return 0;
}

// Writes a top-down mask in which 0 bits mark matching pixels, the same sense of black that
// BlackAt reads. `maskStride` must be positive. Other depths than 8, 24 and 32 leave the mask
// white.
void BuildColorMask1Bpp(const unsigned char* source, int bpp, int sourceStride,
                        unsigned char* mask, int maskStride, int width, int height, int red,
                        int green, int blue, int alpha, int brightnessLimit, int tolerance) {
  if (height < 1) return;
  std::memset(mask, 0xFF, static_cast<size_t>(height) * static_cast<size_t>(maskStride));
  if (width < 1 || (bpp != 8 && bpp != 24 && bpp != 32)) return;
  const int pixelBytes = bpp / 8;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = tn::raster::RowAt(source, y, sourceStride);
    unsigned char* m = mask + static_cast<size_t>(y) * maskStride;
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = row + static_cast<size_t>(x) * pixelBytes;
      bool match;
      if (bpp == 8) {
        // Grey pixels are judged by brightness alone, with strict limits: 50 and 150 accept the
        // values 0 .. 49.
        match = p[0] < brightnessLimit && 3 * p[0] < tolerance;
      } else {
        int distance = Abs(p[0] - blue) + Abs(p[1] - green) + Abs(p[2] - red);
        // Alpha adds to the distance, so a fully transparent black pixel is 255 away from opaque
        // black.
        if (bpp == 32) distance += Abs(p[3] - alpha);
        match = distance <= tolerance && std::max({p[0], p[1], p[2]}) <= brightnessLimit;
      }
      if (match) m[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
    }
  }
}

// Samples every third pixel of every third row. A light page with little colour, say a mean of 200
// and a spread of 12, allows border pixels up to 80; anything else gets 50.
int BlackBorderBrightnessLimit(const unsigned char* data, int width, int height, int bpp,
                               int stride) {
  if ((bpp != 24 && bpp != 32) || width < 1 || height < 1) return 50;
  const int pixelBytes = bpp / 8;
  unsigned long long spread = 0, mean = 0, samples = 0;
  for (int y = 0; y < height; y += 3) {
    const unsigned char* row = tn::raster::RowAt(data, y, stride);
    for (int x = 0; x < width; x += 3) {
      const unsigned char* p = row + static_cast<size_t>(x) * pixelBytes;
      const int m = (p[0] + p[1] + p[2]) / 3;
      spread += static_cast<unsigned>(Abs(p[0] - m) + Abs(p[1] - m) + Abs(p[2] - m));
      mean += static_cast<unsigned>(m);
      ++samples;
    }
  }
  return spread / samples <= 49 && mean / samples > 180 ? 80 : 50;
}

int DetectBlackBorders(const unsigned char* data, int width, int height, int bpp, int stride,
                       int* left, float minimumThreshold, int* top, int* right, int* bottom) {
  if (bpp == 1)
    return InternalBlackBordersDetection(data, width, height, stride, minimumThreshold, left, top, right,
                                         bottom);
  // An empty picture has no colour statistics and no borders.
  if (width < 1 || height < 1) {
    ZeroOut(left, top, right, bottom);
    return 0;
  }
  const size_t maskStride = (static_cast<size_t>(width) + 7) / 8;
  unsigned char* mask = static_cast<unsigned char*>(std::malloc(maskStride * static_cast<size_t>(height)));
  if (!mask) return kStatusOutOfMemory;
  const int limit = BlackBorderBrightnessLimit(data, width, height, bpp, stride);
  // For opaque pixels the tolerance adds no further restriction: if no channel exceeds the limit,
  // their sum cannot exceed three times the limit.
  BuildColorMask1Bpp(data, bpp, stride, mask, static_cast<int>(maskStride), width, height, 0, 0, 0, 255, limit,
                     3 * limit);
  const int status = RunExternal(mask, width, height, static_cast<int>(maskStride), minimumThreshold, left, top,
                                 right, bottom);
  std::free(mask);
  return status;
}

int DetectBorders(const unsigned char* bits, int width, int height, int stride, int bpp,
                  uint32_t color, int tolerance, float minimumThreshold, int* left, int* top,
                  int* right, int* bottom) {
  if (color == 0xFF000000u)
    return DetectBlackBorders(bits, width, height, bpp, stride, left, minimumThreshold, top, right, bottom);
  if (width < 1 || height < 1) {
    ZeroOut(left, top, right, bottom);
    return 0;
  }
  const int red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
  const int alpha = (color >> 24) & 0xFF;
  // Blue is not consulted: on a 1-bit page 0xFF0000FF counts as dark and 0xFFFFFF00 as light.
  const bool dark = red < 129 || green < 129;
  if (bpp == 1 && dark)
    return InternalBlackBordersDetection(bits, width, height, stride, minimumThreshold, left, top, right,
                                         bottom);
  const size_t pictureStride = (static_cast<size_t>(width) + 7) / 8;
  unsigned char* picture = static_cast<unsigned char*>(std::malloc(pictureStride * static_cast<size_t>(height)));
  if (!picture) return kStatusOutOfMemory;
  if (bpp == 1) {
    // White bands: look for black ones in the negative.
    const int copied = CopyRegion(picture, static_cast<int>(pictureStride), bits, 1, stride, 0, 0, width, height);
    if (copied != 0) {
      std::free(picture);
      return copied;
    }
    NegativeRegion(picture, width, height, 1, static_cast<int>(pictureStride), 0, 0, width, height);
  } else {
    // A brightness limit of 255 excludes no 24 or 32-bit pixel, so there the distance to the
    // colour decides alone.
    BuildColorMask1Bpp(bits, bpp, stride, picture, static_cast<int>(pictureStride), width, height, red, green,
                       blue, alpha, 255, tolerance);
  }
  const int status = RunExternal(picture, width, height, static_cast<int>(pictureStride), minimumThreshold, left,
                                 top, right, bottom);
  std::free(picture);
  return status;
}

int DeleteBlackBorders(unsigned char* bits, bool strong, int width, int height, int bpp,
                       int stride, int* left, int* top, int* right, int* bottom) {
  int l = 0, t = 0, r = 0, b = 0;
  // The strong mode accepts paler lines, and both thresholds are below 90, so the detector
  // dilates. It does so on a copy or mask, which leaves `bits` unchanged if detection fails.
  const int status = DetectBlackBorders(bits, width, height, bpp, stride, &l, strong ? 70.0f : 75.0f, &t, &r, &b);
  if (status != 0) return status;
  // A null pointer switches its side off: that band is neither painted nor reported.
  if (!left) l = 0;
  if (!top) t = 0;
  if (!right) r = 0;
  if (!bottom) b = 0;
  l = std::min(l, width);
  r = std::min(r, width);
  t = std::min(t, height);
  b = std::min(b, height);
  // The widths are clamped first, so the rectangles stay on the page; where two bands meet, the
  // corner is painted twice.
  if (l > 0) CImageBuffer::PaintRectangle(bits, width, height, bpp, stride, 0, 0, l, height);
  if (r > 0) CImageBuffer::PaintRectangle(bits, width, height, bpp, stride, width - r, 0, r, height);
  if (t > 0) CImageBuffer::PaintRectangle(bits, width, height, bpp, stride, 0, 0, width, t);
  if (b > 0) CImageBuffer::PaintRectangle(bits, width, height, bpp, stride, 0, height - b, width, b);
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = r;
  if (bottom) *bottom = b;
  return 0;
}

}  // namespace tn::filters
