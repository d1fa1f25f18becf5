/*
 * Finds the dark marks that punched holes leave in the margins of a scanned page and paints them
 * over. A 1-bit page is edited directly; grey and colour pages are searched in a thresholded copy,
 * and the pixels whitened there are then whitened in the page. The search copies the chosen
 * margins to a scratch image, cleans it and runs a blob detector on it, which hands each blob's
 * box to CPunchHoleDetector. That class judges the box against the pixels of the page itself and
 * appends accepted boxes to candidate lists owned by CPunchHoleRemoval. The first pass collects
 * round and rectangular holes, which are erased before an optional second pass looks for shadows.
 * Rectangles and shadows are erased only when their list as a whole forms a plausible row of
 * holes.
 */
#include "filters/cleanup/PunchHoleRemoval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/raster/raster_internal.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitRuns.h"
#include "filters/cleanup/HoleFilling.h"
#include "filters/cleanup/ShapeComparison.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

using tn::raster::RowAt;

namespace {

constexpr uint32_t kRoundHoleCapacity = 50;
// One more than the 21 rectangles that Remove accepts, so that an unbroken chain which fills the
// list is refused as too long.
constexpr uint32_t kRectangleCapacity = 22;
constexpr uint32_t kShadowCapacity = 10;

// The blocks come from malloc, so they must go back through free and not through delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

Block AllocateOrThrow(size_t bytes) {
  // A request for zero bytes asks for one, because malloc(0) may return null and would then look
  // like a lack of memory.
  Block block(static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1)));
  if (!block) throw TovanicStatus(kStatusOutOfMemory);
  return block;
}

inline bool BlackAt(const unsigned char* row, uint32_t x) { return BitIsBlack(row, x); }
inline void Whiten(unsigned char* row, uint32_t x) { WhitenBit(row, x); }

// Sets the bits past the width in the last byte of every row (they are not pixels).
void WhitenPadding(unsigned char* bits, uint32_t width, uint32_t height, size_t stride) {
  // A set bit is white, so after this the padding cannot join a run or a blob. For width 33 the
  // last byte is 4 and pad is 0x7F: one pixel bit is kept and seven are set. A width of 0 also
  // leaves here, before width - 1 could wrap.
  if ((width & 7) == 0 || stride == 0) return;
  const unsigned char pad = static_cast<unsigned char>(0xFFu >> (width & 7));
  const size_t last = (width - 1) >> 3;
  if (last >= stride) return;
  for (uint32_t y = 0; y < height; ++y) bits[y * stride + last] |= pad;
}

// Black runs of every row that are shorter than `unit` or at least half the width become
// white; then the same along the columns with half the height.
void ThinRunFilter(unsigned char* bits, uint32_t width, uint32_t height, size_t stride,
                   uint32_t unit) {
  for (uint32_t y = 0; y < height; ++y) {
    unsigned char* row = bits + y * stride;
    uint32_t x = NextBlackBit(row, 0, width);
    while (x < width) {
      const uint32_t end = NextWhiteBit(row, x, width);
      const uint32_t length = end - x;
      // With width 1000 and unit 6, runs of 1 to 5 pixels and of 500 or more are whitened. The row
      // pass is complete before the columns are measured, so the column runs are those of the
      // already thinned image.
      if (length < unit || length >= width / 2)
        for (uint32_t c = x; c < end; ++c) Whiten(row, c);
      x = NextBlackBit(row, end, width);
    }
  }
  // Columns: one sweep down the rows, with the open run length of every column.
  std::vector<uint32_t> runs(width, 0);
  // Together with the black bits of the current row this lets the sweep skip a whole byte when it
  // has neither ink nor a run to close.
  std::vector<unsigned char> open(stride, 0);  // bit set: that column has an open run
  // The run covers the rows from endRow - length to endRow - 1. The sweep has already passed them,
  // so whitening them does not disturb the runs still being counted.
  auto closeRun = [&](uint32_t x, uint32_t endRow) {
    const uint32_t length = runs[x];
    runs[x] = 0;
    if (length < unit || length >= height / 2)
      for (uint32_t r = endRow - length; r < endRow; ++r) Whiten(bits + r * stride, x);
  };
  const size_t bytes = (width + 7) / 8;
  // The extra step at y == height acts as a white row and closes the runs that reach the bottom
  // edge.
  for (uint32_t y = 0; y <= height; ++y) {
    const unsigned char* row = y < height ? bits + y * stride : nullptr;
    for (size_t b = 0; b < bytes; ++b) {
      unsigned black = row ? static_cast<unsigned char>(~row[b]) : 0u;
      // Masks out the padding bits, which would otherwise index `runs` past the width. For width
      // 33 only the top bit of the last byte is left.
      if (b == bytes - 1 && (width & 7)) black &= 0xFFu << (8 - (width & 7));
      const unsigned active = black | open[b];
      if (active == 0) continue;
      for (unsigned bit = 0; bit < 8; ++bit) {
        const unsigned mask = 0x80u >> bit;
        if (!(active & mask)) continue;
        const uint32_t x = static_cast<uint32_t>(b * 8 + bit);
        if (black & mask) ++runs[x];
        else closeRun(x, y);
      }
      open[b] = static_cast<unsigned char>(black);
    }
  }
}

inline long long Clamp0(long long v) { return v < 0 ? 0 : v; }

// Compares each candidate with the one before it in list order: their column ranges must meet, and
// the width must be 60 to 140 percent of the previous one, so after a width of 40 anything from 24
// to 56 passes. `failing` receives the later candidate of the first bad pair and is therefore at
// least 1. A list of none or one holds.
bool ChainHolds(const CPunchHoleCandidates& list, uint32_t& failing) {
  for (uint32_t i = 1; i < list.Count(); ++i) {
    const PUNCH_HOLE_CANDIDATE& p = list[i - 1];
    const PUNCH_HOLE_CANDIDATE& c = list[i];
    const bool overlap = p.right >= c.left && c.right >= p.left;
    const unsigned long long pw = p.right - p.left, cw = c.right - c.left;
    if (!overlap || cw < pw * 60 / 100 || cw > pw * 140 / 100) {
      failing = i;
      return false;
    }
  }
  return true;
}

}  // namespace

// The page diagonal divided by 500 and rounded, a length that grows with the resolution. A page of
// 1700 x 2200 has a diagonal of 2780, which gives 5.56 and so 6.
uint32_t PunchHoleUnit(uint32_t width, uint32_t height) {
  const double diagonal = std::trunc(std::sqrt(static_cast<double>(width) * width +
                                               static_cast<double>(height) * height));
  return static_cast<uint32_t>(std::floor(diagonal / 500.0 + 0.5));
}

// ---- CPunchHoleCandidates

CPunchHoleCandidates::CPunchHoleCandidates(uint32_t capacity) : capacity_(capacity) {
  // A list for a disabled kind of mark has capacity 0. It still gets one slot, so that null can
  // only mean a failed allocation.
  items_ = static_cast<PUNCH_HOLE_CANDIDATE*>(
      std::malloc(sizeof(PUNCH_HOLE_CANDIDATE) * (capacity ? capacity : 1)));
  if (!items_) throw TovanicStatus(kStatusOutOfMemory);
}

CPunchHoleCandidates::~CPunchHoleCandidates() { std::free(items_); }

void CPunchHoleCandidates::Append(const PUNCH_HOLE_CANDIDATE& candidate) {
  // A full list throws instead of growing, so the detector checks Count() before it appends.
  if (count_ >= capacity_) throw TovanicStatus(kStatusOutOfMemory);
  items_[count_++] = candidate;
}

void CPunchHoleCandidates::RemoveAt(uint32_t index) {
  if (index >= count_) return;
  // Closes the gap and keeps the order, which ChainHolds relies on when it compares neighbours.
  std::memmove(items_ + index, items_ + index + 1, sizeof(PUNCH_HOLE_CANDIDATE) * (count_ - index - 1));
  --count_;
}

int CPunchHoleRemovalUtils::CompareUnsignedIntAscent(const void* a, const void* b) {
  // The unsigned difference has the right sign as an int only while the values lie less than 2^31
  // apart. RemoveShadows meets this, since its values come from non-negative int32_t tops.
  return static_cast<int>(*static_cast<const uint32_t*>(a) - *static_cast<const uint32_t*>(b));
}

// ---- CPunchHoleRemoval

CPunchHoleRemoval::CPunchHoleRemoval(unsigned char* bits, int width, int height, int stride,
                                     bool top, bool left, bool bottom, bool right,
                                     bool rectangular, bool shadows)
    : bits_(bits), width_(static_cast<uint32_t>(std::max(width, 0))),
      height_(static_cast<uint32_t>(std::max(height, 0))), stride_(stride), top_(top),
      left_(left), bottom_(bottom), right_(right), rectangular_(rectangular), shadows_(shadows),
      quarterWidth_(width_ / 4), quarterHeight_(height_ / 4), roundHoles_(kRoundHoleCapacity),
      rectangles_(rectangular ? kRectangleCapacity : 0), shadowList_(shadows ? kShadowCapacity : 0) {}

void CPunchHoleRemoval::CopyMarginsToTemporaryImage(unsigned char* dst, unsigned dstStride) const {
  // Everything starts white and only the requested quarters are copied in, so ink in the middle of
  // the page produces no blobs.
  std::memset(dst, 0xFF, static_cast<size_t>(dstStride) * height_);
  // The stride may be negative, so its absolute value gives the bytes of a row. The smaller of
  // both strides keeps each copy inside source and destination.
  const size_t whole = std::min<size_t>(static_cast<size_t>(std::abs(static_cast<long long>(stride_))), dstStride);
  const uint32_t qw = quarterWidth_, qh = quarterHeight_;
  auto copyBytes = [&](uint32_t y, size_t from, size_t to) {
    to = std::min(to, whole);
    if (from >= to) return;
    std::memcpy(dst + static_cast<size_t>(y) * dstStride + from, RowAt(bits_, y, stride_) + from, to - from);
  };
  if (top_)
    for (uint32_t y = 0; y < qh; ++y) copyBytes(y, 0, whole);
  // Starts at three times the truncated quarter, so the band also takes the remainder: with height
  // 103 it covers rows 75 to 102, 28 rows and not 25.
  if (bottom_)
    for (uint32_t y = 3 * qh; y < height_; ++y) copyBytes(y, 0, whole);
  // The side bands cover only the rows that the top and bottom bands have not already copied in
  // full.
  const uint32_t first = top_ ? qh : 0;
  const long long last = bottom_ ? 3LL * qh - 1 : static_cast<long long>(height_) - 1;
  for (long long y = first; y <= last; ++y) {
    // Whole bytes are copied, so both side bands are rounded outwards. For width 1700 the quarter
    // is 425: the left band takes 54 bytes, or 432 pixels, and the right one begins at byte 159,
    // pixel 1272.
    if (left_) copyBytes(static_cast<uint32_t>(y), 0, (qw + 7) / 8);
    if (right_) copyBytes(static_cast<uint32_t>(y), (3ull * qw) / 8, dstStride);
  }
}

void CPunchHoleRemoval::PreprocessConnectedComponentsForShadows(unsigned char* bits, int width,
                                                                int height, int stride) {
  const int status = FillHorizontalANDVerticalHoles(bits, width, height, 1, stride, 0, 0, width, height);
  // A failed fill becomes an exception, which ends RemovePunchHoles before its second blob pass.
  if (status != 0) throw TovanicStatus(status);
}

void CPunchHoleRemoval::RemovePunchHoleCandidate(const PUNCH_HOLE_CANDIDATE& c) {
  // An empty or inverted box is skipped. The sign of top is tested first, because a negative value
  // cast to unsigned would turn into a huge row number.
  if (c.top < 0 || static_cast<uint32_t>(c.top) >= c.bottom || c.left >= c.right) return;
  CImageBuffer::PaintRectangle(bits_, static_cast<int>(width_), static_cast<int>(height_), 1, stride_,
                               static_cast<int>(c.left), c.top, static_cast<int>(c.right - c.left),
                               static_cast<int>(c.bottom - static_cast<uint32_t>(c.top)));
}

// Erases all the shadows or none. Two to four candidates must form a chain, have plausible
// vertical positions and lie in a strip that is otherwise mostly white; the first failed test
// returns 0 with the page untouched.
int CPunchHoleRemoval::RemoveShadows(CPunchHoleCandidates& shadows) {
  const uint32_t n = shadows.Count();
  if (n < 2 || n > 4) return 0;
  uint32_t failing = 0;
  if (!ChainHolds(shadows, failing)) return 0;
  uint32_t tops[4];
  for (uint32_t i = 0; i < n; ++i) tops[i] = static_cast<uint32_t>(std::max(shadows[i].top, 0));
  const unsigned long long h = height_;
  if (n == 2) {
    // On a page 2000 rows high the upper top must lie in 200..900 and the lower one in 1100..1800.
    const unsigned long long lo = std::min(tops[0], tops[1]), hi = std::max(tops[0], tops[1]);
    if (lo < h / 10 || lo > h * 45 / 100) return 0;
    if (hi < h * 55 / 100 || hi > h * 90 / 100) return 0;
  } else {
    // Three or four shadows must be evenly spaced. Sorting comes first because the gaps are
    // unsigned and would wrap if a top were smaller than its predecessor. Tops of 200, 700 and
    // 1210 have gaps of 500 and 510 and a mean of 505; 454 to 555 is allowed, so they pass.
    std::qsort(tops, n, sizeof(uint32_t), CPunchHoleRemovalUtils::CompareUnsignedIntAscent);
    unsigned long long sum = 0;
    for (uint32_t i = 1; i < n; ++i) sum += tops[i] - tops[i - 1];
    const unsigned long long mean = sum / (n - 1);
    for (uint32_t i = 1; i < n; ++i) {
      const unsigned long long gap = tops[i] - tops[i - 1];
      if (gap < mean * 90 / 100 || gap > mean * 110 / 100) return 0;
    }
  }
  // The strip of the shadows must not be a column of ink running down the page.
  uint32_t spanLeft = shadows[0].left, spanRight = shadows[0].right;
  unsigned long long heights = 0;
  for (uint32_t i = 0; i < n; ++i) {
    spanLeft = std::min(spanLeft, shadows[i].left);
    spanRight = std::max(spanRight, shadows[i].right);
    heights += shadows[i].bottom - static_cast<uint32_t>(std::max(shadows[i].top, 0));
  }
  // One byte column, 8 pixels wide, in the middle of the common span stands for the whole strip.
  const uint32_t middle = static_cast<uint32_t>((static_cast<unsigned long long>(spanLeft) + spanRight) / 2);
  const uint32_t byte = std::min(middle, width_ - 1) / 8;
  unsigned validBits = 0xFF;
  // Leaves out padding bits when the sampled byte is the last one of the row; for width 33 the
  // mask is 0x80.
  if (byte == (width_ - 1) / 8 && (width_ & 7)) validBits = (0xFF00u >> (width_ & 7)) & 0xFF;
  unsigned long long inkRows = 0;
  for (uint32_t y = 0; y < height_; ++y)
    inkRows += (static_cast<unsigned>(~RowAt(bits_, y, stride_)[byte]) & validBits) != 0;
  // Counts the rows of the whole page that have ink in that byte column. Two shadows of 20 rows
  // each make 40, so from 80 inked rows on the strip is taken for other content and nothing is
  // erased.
  if (inkRows >= 2 * heights) return 0;
  for (uint32_t i = 0; i < n; ++i) RemovePunchHoleCandidate(shadows[i]);
  return static_cast<int>(n);
}

int CPunchHoleRemoval::RemovePunchHoles() {
  if (width_ < 33 || height_ < 33) return 0;
  const uint32_t unit = PunchHoleUnit(width_, height_);
  const size_t scratchStride = (static_cast<size_t>(width_) + 7) / 8;
  Block scratch = AllocateOrThrow(scratchStride * height_);
  CopyMarginsToTemporaryImage(scratch.get(), static_cast<unsigned>(scratchStride));
  // The margins are copied in whole bytes and may bring padding bits along from the page, so the
  // padding is whitened after each copy.
  WhitenPadding(scratch.get(), width_, height_, scratchStride);
  ThinRunFilter(scratch.get(), width_, height_, scratchStride, unit);

  // The detector receives the page, while the blobs come from the scratch image. Fill and
  // surroundings are thus measured on pixels that the run filter has not altered.
  CPunchHoleDetector detector(bits_, width_, height_, stride_, top_, left_, bottom_, right_, rectangular_,
                              shadows_, &roundHoles_, &rectangles_, &shadowList_, true, unit);
  std::unique_ptr<IBlobDetector> blobs(CBlobDetectorFactory::Create(true));
  blobs->ProcessBlackAndWhiteImage(scratch.get(), static_cast<int>(width_), static_cast<int>(height_),
                                   static_cast<int>(scratchStride), detector);
  // Erasing waits until the blob pass has ended, so every candidate was judged against the same
  // unchanged page.
  int count = 0;
  for (uint32_t i = 0; i < roundHoles_.Count(); ++i) {
    RemovePunchHoleCandidate(roundHoles_[i]);
    ++count;
  }
  if (rectangular_) count += CRectangularPunchHoleRemoval(bits_, width_, height_, stride_).Remove(rectangles_);
  if (shadows_) {
    // A fresh copy is needed: it lacks the holes erased just now and has the thin runs again that
    // the filter had taken out of the scratch image.
    CopyMarginsToTemporaryImage(scratch.get(), static_cast<unsigned>(scratchStride));
    WhitenPadding(scratch.get(), width_, height_, scratchStride);
    PreprocessConnectedComponentsForShadows(scratch.get(), static_cast<int>(width_), static_cast<int>(height_),
                                            static_cast<int>(scratchStride));
    // Switches ProcessBlob to its shadow branch; the lists of the first pass receive nothing more.
    detector.SetFirstPass(false);
    blobs->ProcessBlackAndWhiteImage(scratch.get(), static_cast<int>(width_), static_cast<int>(height_),
                                     static_cast<int>(scratchStride), detector);
    count += RemoveShadows(shadowList_);
  }
  return count;
}

// ---- CPunchHoleDetector

CPunchHoleDetector::CPunchHoleDetector(unsigned char* bits, uint32_t width, uint32_t height,
                                       int stride, bool top, bool left, bool bottom, bool right,
                                       bool rectangular, bool shadows,
                                       CPunchHoleCandidates* roundHoles,
                                       CPunchHoleCandidates* rectangles,
                                       CPunchHoleCandidates* shadowList, bool firstPass,
                                       uint32_t unit)
    : bits_(bits), width_(width), height_(height), stride_(stride), top_(top), left_(left),
      bottom_(bottom), right_(right), rectangular_(rectangular), shadows_(shadows),
      roundHoles_(roundHoles), rectangles_(rectangles), shadowList_(shadowList),
      firstPass_(firstPass), margin_(unit / 2) {}

bool CPunchHoleDetector::IsBlack(long long x, long long y) const {
  // Positions outside the page count as white, so callers need not clip.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return BlackAt(RowAt(bits_, y, stride_), static_cast<uint32_t>(x));
}

// Right and bottom are exclusive. The box is clipped to the page first, and one that lies wholly
// outside gives 0.
unsigned long long CPunchHoleDetector::BlackInBox(long long left, long long top, long long right,
                                                  long long bottom) const {
  left = std::max(left, 0LL);
  top = std::max(top, 0LL);
  right = std::min(right, static_cast<long long>(width_));
  bottom = std::min(bottom, static_cast<long long>(height_));
  if (left >= right || top >= bottom) return 0;
  unsigned long long black = 0;
  for (long long y = top; y < bottom; ++y)
    black += CountBlackInRow(RowAt(bits_, y, stride_), static_cast<unsigned>(left),
                             static_cast<unsigned>(right - left));
  return black;
}

bool CPunchHoleDetector::ProcessBlob(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                     IBlobDetector&) {
  // Only the overload without a detector argument is supported here; this one ends the operation
  // with a status.
  throw TovanicStatus(kStatusNoLeptonicaImage);
}

// Judges one blob and stores it if it passes. Rejected blobs also return true. The tests use the
// box as found, while the stored candidate is widened by the margin and clipped to the page: with
// a margin of 3, a blob at x = 2 of width 40 is stored as 0 to 45.
bool CPunchHoleDetector::ProcessBlob(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (static_cast<unsigned long long>(w) * h <= 50) return true;
  const long long g = margin_;
  PUNCH_HOLE_CANDIDATE candidate;
  candidate.left = static_cast<uint32_t>(Clamp0(static_cast<long long>(x) - g));
  candidate.top = static_cast<int32_t>(Clamp0(static_cast<long long>(y) - g));
  candidate.right = static_cast<uint32_t>(std::min<long long>(width_, static_cast<long long>(x) + w + g));
  candidate.bottom = static_cast<uint32_t>(std::min<long long>(height_, static_cast<long long>(y) + h + g));
  const double W = width_, H = height_;

  if (firstPass_) {
    // Round holes.
    const long long pageDiagonal = static_cast<long long>(std::sqrt(W * W + H * H));
    const long long blobDiagonal =
        static_cast<long long>(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h));
    const long long ratio = blobDiagonal > 0 ? pageDiagonal / blobDiagonal : 0;
    // The ratio is how many blob diagonals fit into the page diagonal, in whole numbers. With a
    // page diagonal of 2780 the blob diagonal must be 29 to 115 pixels.
    if (ratio >= 24 && ratio <= 96) {
      const double aspect = static_cast<double>(std::max(w, h)) / static_cast<double>(std::min(w, h));
      if (aspect <= 1.5) {
        // The geometric score is 100 for a square box at ratio 48. Each step of the ratio costs 3
        // and each 0.1 of aspect costs 8: ratio 45 with aspect 1.1 gives 100 - 9 - 8 = 83.
        double k = 100.0 - 3.0 * std::fabs(static_cast<double>(ratio - 48)) - 80.0 * std::fabs(1.0 - aspect);
        if (k > 0) {
          const double cx = x + w / 2, cy = y + h / 2;
          // Distance of the centre from the nearer edge as a share of the page, at most 0.5. The
          // penalty applies only when the blob is far from the edges in both directions; being
          // close to one edge is enough to avoid it.
          const double fx = std::min(cx, W - cx) / W, fy = std::min(cy, H - cy) / H;
          if (fx > 0.2 && fy > 0.2) k -= 20;
          else if (fx > 0.15 && fy > 0.15) k -= 10;
          float p = 0;
          // k is tested again because the penalty may have used it up, and the costly pixel test
          // is then skipped. Both scores must average 50 and the better one must reach 68: 83 and
          // 20 pass with 51.5, but 60 and 65 fail because neither reaches 68.
          if (k > 0 && IsPunchHoleByContent(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                             static_cast<int>(h), true, p) &&
              (k + p) / 2 >= 50 && std::max<double>(k, p) >= 68) {
            if (roundHoles_->Count() < kRoundHoleCapacity) {
              roundHoles_->Append(candidate);
              ++accepted_;
            }
            // An accepted round hole leaves here even when the list was full, so it is not tried
            // as a rectangle too.
            return true;
          }
        }
      }
    }
    // Rectangles along the left or right edge.
    if (rectangular_ && rectangles_->Count() < kRectangleCapacity) {
      const bool position = (left_ && x + static_cast<double>(w) <= 0.07 * W) || (right_ && x >= 0.93 * W);
      if (!position) return true;
      // Percentages of the page width, rounded, and used for heights as well. At width 1700 a
      // rectangle must be 19 to 36 wide and 43 to 71 high.
      auto p = [&](double f) { return std::floor(W * f / 100.0 + 0.5); };
      // A hole cut off by the top or bottom edge may be shorter than the minimum height.
      const bool touches = y == 0 || static_cast<unsigned long long>(y) + h == height_;
      if (w < p(1.1) || w > p(2.1) || h > p(4.2) || (!touches && h < p(2.5))) return true;
      const double fill = static_cast<double>(BlackInBox(x, y, static_cast<long long>(x) + w,
                                                         static_cast<long long>(y) + h)) /
                          (static_cast<double>(w) * h);
      if (fill > 0.75) rectangles_->Append(candidate);
    }
    return true;
  }

  // Shadows.
  if (!shadows_ || shadowList_->Count() >= kShadowCapacity) return true;
  // The blob must lie in the outer 12 percent but stand clear of the edge by 0.7 of its own width.
  // At page width 1700, a blob 40 wide may start at 28..164 on the left or at 1496..1632 on the
  // right.
  const bool position = (left_ && x >= 0.7 * w && x + static_cast<double>(w) <= 0.12 * W) ||
                        (right_ && x >= 0.88 * W && x + static_cast<double>(w) <= W - 0.7 * w);
  if (!position) return true;
  const unsigned long long widthPx = width_;
  // Shadows are flat: at page width 1700 they are 21 to 58 wide, and one 40 wide may be at most 19
  // high.
  if (!(w > widthPx * 120 / 10000 && h < w / 2 && w < widthPx * 35 / 1000)) return true;
  const double fill = static_cast<double>(BlackInBox(x, y, static_cast<long long>(x) + w,
                                                     static_cast<long long>(y) + h)) /
                      (static_cast<double>(w) * h);
  // The scratch image has had its holes filled, but the fill is measured on the page, where a
  // shadow is only a sparse arc; denser blobs are refused.
  if (fill >= 0.1 && fill <= 0.41) shadowList_->Append(candidate);
  return true;
}

// Scores how much the pixels look like a filled disc on a white ground. It starts from the fill of
// the box and subtracts penalties for poor roundness, for colour changes down the centre and for
// ink around the box. `score` is set only together with a true result and is 0 otherwise.
bool CPunchHoleDetector::IsPunchHoleByContent(int x, int y, int w, int h, bool checkSurroundings,
                                              float& score) const {
  score = 0;
  if (w <= 0 || h <= 0) return false;
  unsigned long long black = 0, insideBlack = 0;
  for (int r = 0; r < h; ++r) {
    const double dy = static_cast<double>(r) / h - 0.5;
    for (int c = 0; c < w; ++c) {
      if (!IsBlack(static_cast<long long>(x) + c, static_cast<long long>(y) + r)) continue;
      ++black;
      const double dx = static_cast<double>(c) / w - 0.5;
      // Both offsets are scaled by the box size, so this is the ellipse inscribed in the box, also
      // when it is not square.
      if (dx * dx + dy * dy <= 0.25) ++insideBlack;
    }
  }
  const double area = static_cast<double>(w) * h;
  const double fill = static_cast<double>(black) / area;
  // Black share of the inscribed ellipse, whose area is the box times 3.14 / 4. A solid disc in a
  // 40 x 40 box has about 1256 black pixels, which gives a coverage of 1 and a fill of 0.785.
  const double coverage = static_cast<double>(insideBlack) * 400.0 / (area * 314.0);
  if (fill < 0.4 || fill > 0.9) return false;
  // A fill of 0.8 is ideal, close to the 0.785 of a disc; a fill of 0.7 scores 90. A coverage of
  // 0.6 would cost another 35.
  double s = 100.0 - 100.0 * std::fabs(fill - 0.8);
  if (coverage < 0.8) s -= 175.0 * std::fabs(coverage - 0.8);
  if (s <= 0) return false;

  // Colour changes down the centre column, the pixel above the box counting as black.
  const long long cx = static_cast<long long>(x) + w / 2;
  int transitions = 0;
  // Starting from black makes a solid column count no change, while one that begins white already
  // counts one.
  bool previous = true;
  for (int r = 0; r < h; ++r) {
    const bool b = IsBlack(cx, static_cast<long long>(y) + r);
    transitions += b != previous;
    previous = b;
  }
  // The score is at most 100 here, so four to six changes always reject the blob. Other counts
  // cost 5 each.
  if (transitions >= 4 && transitions <= 6) s -= 100.0;
  else s -= 5.0 * transitions;

  if (checkSurroundings && s > 0) {
    // Width of the frame examined around the box: a 40 x 40 box has a diagonal of 56, and 56 / 1.5
    // gives 37 pixels on each side before clipping to the page.
    const long long u = static_cast<long long>(
        std::trunc(std::trunc(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h)) / 1.5));
    const long long x0 = x, y0 = y, x1 = x0 + w, y1 = y0 + h;
    const long long l = std::max(0LL, x0 - u), t = std::max(0LL, y0 - u);
    const long long rr = std::min<long long>(width_, x1 + u), bb = std::min<long long>(height_, y1 + u);
    const double around = static_cast<double>((rr - l) * (bb - t)) - area;
    const double outside = static_cast<double>(BlackInBox(l, t, rr, bb)) - static_cast<double>(black);
    // With 10 percent of the frame black the penalty is 21. A box that fills the page has no frame
    // and gets none.
    double d = around > 0 ? outside / around * 210.0 : 0.0;
    // A poorly covered ellipse makes ink nearby ten times as costly.
    if (coverage < 0.8) {
      d *= 10.0;
    } else if (d > 25) {
      // Four bands beside the box (the right one reaches the column at right', which is white
      // when it is the page width).
      unsigned long long bandBlack = 0, bandCount = 0;
      // The bands leave out the corners of the frame, so ink that lies only diagonally from the
      // hole no longer counts. Bands that are empty at a page edge are skipped.
      auto band = [&](long long left, long long top, long long right, long long bottom) {
        if (right <= left || bottom <= top) return;
        bandCount += static_cast<unsigned long long>((right - left) * (bottom - top));
        bandBlack += BlackInBox(left, top, right, bottom);
      };
      band(x0, t, x1, y0);
      band(x0, y1 + 1, x1, bb);
      band(l, y0, x0, y1);
      band(x1 + 1, y0, rr + 1, y1);
      d = bandCount ? static_cast<double>(bandBlack) / static_cast<double>(bandCount) * 250.0 : 0.0;
    }
    s -= d;
  }
  if (s > 0) {
    score = static_cast<float>(s);
    return true;
  }
  return false;
}

// ---- Rectangular holes

int CRectangularPunchHoleRemoval::Remove(CPunchHoleCandidates& rectangles) const {
  // The later one of the first failing pair is dropped until the chain holds; the first entry
  // always stays. Only a chain of 17 to 21 rectangles is then erased, any other length leaves the
  // page as it is.
  uint32_t failing = 0;
  while (rectangles.Count() > 1 && !ChainHolds(rectangles, failing)) rectangles.RemoveAt(failing);
  const uint32_t n = rectangles.Count();
  if (n <= 1 || n < 17 || n > 21) return 0;
  if (!ChainHolds(rectangles, failing)) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const PUNCH_HOLE_CANDIDATE& c = rectangles[i];
    if (c.top < 0 || static_cast<uint32_t>(c.top) >= c.bottom || c.left >= c.right) continue;
    CImageBuffer::PaintRectangle(bits_, static_cast<int>(width_), static_cast<int>(height_), 1, stride_,
                                 static_cast<int>(c.left), c.top, static_cast<int>(c.right - c.left),
                                 static_cast<int>(c.bottom - static_cast<uint32_t>(c.top)));
  }
  return static_cast<int>(n);
}

// Computes up to two zones, above the highest and below the lowest rectangle, where a hole cut by
// the page edge would lie. Each output array needs room for two entries. An empty list returns 0
// and leaves every output unset, the width limits included.
unsigned CRectangularPunchHoleRemoval::GetPartialSearchZones(
    const CPunchHoleCandidates& rectangles, unsigned* tops, unsigned* lefts, unsigned* heights,
    unsigned* widths, unsigned& leastWidth, unsigned& largestWidth) const {
  const uint32_t n = rectangles.Count();
  if (n == 0) return 0;
  unsigned long long sumH = 0, sumW = 0;
  uint32_t highest = 0, lowest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const PUNCH_HOLE_CANDIDATE& c = rectangles[i];
    sumH += c.bottom - static_cast<uint32_t>(std::max(c.top, 0));
    sumW += c.right - c.left;
    if (c.top < rectangles[highest].top) highest = i;
    if (c.bottom > rectangles[lowest].bottom) lowest = i;
  }
  const long long mh = static_cast<long long>(sumH / n), mw = static_cast<long long>(sumW / n);
  const PUNCH_HOLE_CANDIDATE& hi = rectangles[highest];
  const PUNCH_HOLE_CANDIDATE& lo = rectangles[lowest];
  // The average sideways shift from one hole to the next, which follows a skewed column of holes.
  const long long drift = std::llabs(static_cast<long long>(hi.left) - static_cast<long long>(lo.left)) / n;
  const bool leftward = hi.left < lo.left;
  leastWidth = static_cast<unsigned>(9 * mw / 10);
  largestWidth = static_cast<unsigned>(11 * mw / 10);
  auto edge = [&](const PUNCH_HOLE_CANDIDATE& r, unsigned& zoneLeft, unsigned& zoneWidth) {
    const long long a = leftward ? static_cast<long long>(r.left) + drift
                                 : std::max(0LL, static_cast<long long>(r.left) - drift);
    const long long left = std::max(0LL, a - drift);
    const long long right = std::min<long long>(a + drift + mw, static_cast<long long>(width_) - 1);
    zoneLeft = static_cast<unsigned>(left);
    // A range that turns out inverted becomes width 0, which the content check rejects.
    zoneWidth = static_cast<unsigned>(std::max(0LL, right - left));
  };
  unsigned zones = 0;
  // The space left must be about one hole pitch. With a mean height of 60 it must lie between 42
  // and 108; a space of 70 above gives a zone of 70 - 42 + 1 = 29 rows from the top.
  const long long lowBound = 7 * mh / 10, highBound = mh + 8 * mh / 10;
  const long long above = hi.top;
  if (lowBound < above && above < highBound) {
    tops[zones] = 0;
    heights[zones] = static_cast<unsigned>(above - lowBound + 1);
    edge(hi, lefts[zones], widths[zones]);
    ++zones;
  }
  const long long below = static_cast<long long>(height_) - lo.bottom;
  if (lowBound < below && below < highBound) {
    const long long start = static_cast<long long>(lo.bottom) + lowBound;
    tops[zones] = static_cast<unsigned>(start);
    heights[zones] = static_cast<unsigned>(static_cast<long long>(height_) - start);
    edge(lo, lefts[zones], widths[zones]);
    ++zones;
  }
  return zones;
}

bool CRectangularPunchHoleRemoval::IsPartialRectangularPunchHoleByContent(
    unsigned top, unsigned left, unsigned height, unsigned width, unsigned leastWidth,
    unsigned largestWidth, IBlobDetector& detector) const {
  if (width == 0 || height == 0) return false;
  CImageBuffer zone;
  // The zone is cut out so that the detector sees nothing else. The validator works on the pixels
  // of this copy, which must outlive the scan.
  zone.CopyFromRegionOfInterest(bits_, 1, stride_, left, top, width, height);
  CPartialRectangularPunchHoleValidator validator(zone.data, width, height, static_cast<int>(zone.stride),
                                                  leastWidth, largestWidth);
  detector.ProcessBlackAndWhiteImage(zone.data, static_cast<int>(width), static_cast<int>(height),
                                     static_cast<int>(zone.stride), validator);
  return validator.IsPunchHoleFound();
}

bool CPartialRectangularPunchHoleValidator::ProcessBlob(uint32_t x, uint32_t y, uint32_t w,
                                                        uint32_t h) {
  // Only a zone with exactly one blob can hold a partial hole; a second blob withdraws the verdict
  // on the first.
  if (!first_) {
    found_ = false;
    return false;
  }
  first_ = false;
  unsigned long long black = 0;
  for (uint32_t r = y; r < y + h && r < height_; ++r)
    black += CountBlackInRow(RowAt(bits_, r, stride_), x, std::min(w, width_ - x));
  // The height is not tested, because the page edge may cut the hole anywhere.
  found_ = w >= leastWidth_ && w <= largestWidth_ &&
           static_cast<double>(black) / (static_cast<double>(w) * h) > 0.75;
  return true;
}

bool CPartialRectangularPunchHoleValidator::ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t,
                                                        IBlobDetector&) {
  throw TovanicStatus(kStatusNoLeptonicaImage);
}

// ---- The operation on a page of any supported depth

int RemoveHolePunches(unsigned char* bits, int flags, int width, int height, int bpp, int stride,
                      int* count) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return kStatusInvalidArgument;
  // Tested before the pointer, so a tiny page succeeds with a count of 0 even without pixels.
  if (width < 33 || height < 33) {
    if (count) *count = 0;
    return kStatusOk;
  }
  if (bits == nullptr) return kStatusInvalidArgument;
  // The flag bits run left, right, top, bottom, but the constructor takes top, left, bottom,
  // right.
  const bool left = flags & 1, right = flags & 2, top = flags & 4, bottom = flags & 8;
  if (bpp == 1) {
    CPunchHoleRemoval removal(bits, width, height, stride, top, left, bottom, right, true, false);
    const int n = removal.RemovePunchHoles();
    if (count) *count = n;
    return kStatusOk;
  }
  // Grey and colour pages: find the marks in a 1-bit copy, then whiten in the page exactly
  // the pixels that were whitened in the copy.
  const size_t copyStride = (static_cast<size_t>(width) + 7) / 8;
  const size_t bytes = copyStride * static_cast<size_t>(height);
  Block before = AllocateOrThrow(bytes);
  // The page is written only in the last loop, so a status returned here, or an exception thrown
  // before that loop, leaves it unchanged.
  const int status = TOVANICFILTERS_Threshold(bits, bpp, stride, before.get(), static_cast<int>(copyStride),
                                              width, height, 120);
  if (status != 0) return status;
  Block after = AllocateOrThrow(bytes);
  // `before` stays untouched so that the two copies can be compared afterwards.
  std::memcpy(after.get(), before.get(), bytes);
  CPunchHoleRemoval removal(after.get(), width, height, static_cast<int>(copyStride), top, left, bottom, right,
                            true, true);
  const int n = removal.RemovePunchHoles();
  if (n >= 1) {
    const int pixelBytes = bpp / 8;
    for (int y = 0; y < height; ++y) {
      const unsigned char* a = before.get() + static_cast<size_t>(y) * copyStride;
      const unsigned char* b = after.get() + static_cast<size_t>(y) * copyStride;
      unsigned char* row = RowAt(bits, y, stride);
      for (size_t i = 0; i < copyStride; ++i) {
        // A set bit is white, so this keeps the pixels that were black before and are white now.
        // With 0x0F before and 0x3F after, 0x30 remains.
        const unsigned whitened = b[i] & static_cast<unsigned char>(~a[i]);
        if (!whitened) continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
          const size_t x = i * 8 + bit;
          // Padding bits past the width are not pixels and must not be written to the row. At 32
          // bpp the fourth byte is set to 0xFF as well.
          if ((whitened & (0x80u >> bit)) && x < static_cast<size_t>(width))
            std::memset(row + x * pixelBytes, 0xFF, static_cast<size_t>(pixelBytes));
        }
      }
    }
  }
  if (count) *count = n;
  return kStatusOk;
}

}  // namespace tn::filters
