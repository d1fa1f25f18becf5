#include "filters/cleanup/AutoDeskew.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "filters/common/CpuFeatures.h"
#include "filters/common/TovanicStatus.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tn::filters {

namespace {

// Accumulators of more cells than this (4 GiB of votes) are refused as out of memory.
constexpr long long kMaxCells = 1LL << 30;
constexpr double kDegree = 0.01745329;

}  // namespace

AutoDeskew::AutoDeskew(const unsigned char* bits, int width, int height, int stride, double range, double step,
                       int mode)
    : range_(range), step_(step), modeOne_(mode == 1), data_(bits), width_(width), height_(height), stride_(stride) {
  try {
    rows_.resize(static_cast<size_t>(std::max(height, 0)));
  } catch (const std::bad_alloc&) {
    status_ = kStatusOutOfMemory;
    return;
  }
  for (long long y = 0; y < height; ++y) rows_[static_cast<size_t>(y)] = bits + y * stride;
}

void AutoDeskew::setAngleParameters(double range, double step, int mode) {
  range_ = range;
  step_ = step;
  modeOne_ = mode == 1;
}

int AutoDeskew::allocateTrigArrays() {
  try {
    // Padded to whole blocks of angles (the padding is never counted).
    sines_.assign(static_cast<size_t>(angleCount_ + kBlock), 0.0);
    cosines_.assign(static_cast<size_t>(angleCount_ + kBlock), 0.0);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  for (long long k = 0; k < angleCount_; ++k) {
    const double radians = (static_cast<double>(k) * step_ - range_) * kDegree;
    sines_[static_cast<size_t>(k)] = std::sin(radians);
    cosines_[static_cast<size_t>(k)] = std::cos(radians);
  }
  return kStatusOk;
}

int AutoDeskew::allocateHMatrix() {
  // The accumulator is kept one angle (one column of distances) at a time; its full size is
  // still bounded as if it were held whole.
  if (angleCount_ > kMaxCells / std::max(distanceCount_, 1LL)) return kStatusOutOfMemory;
  // The wide route keeps only the distances the page reaches.
  wide_ = HaveAvx2() && width_ >= 2 && height_ >= 2;
  span_ = distanceCount_;
  if (wide_) {
    span_ = 0;
    for (long long k = 0; k < angleCount_; ++k) {
      long long from, to;
      Reach(k, &from, &to);
      span_ = std::max(span_, to - from + 1);
    }
  }
  columns_.reset(static_cast<int*>(std::calloc(static_cast<size_t>((span_ + 1) * kBlock), sizeof(int))));
  return columns_ ? kStatusOk : kStatusOutOfMemory;
}

void AutoDeskew::CollectEdges() {
  // Pixel (x, y) votes when it is black and (x, y + 1) is white, for x up to width - 2.
  // Rows are read 64 pixels at a time (most significant bit first); runs of edge pixels are
  // found with leading-zero counts.
  const long long lastColumn = width_ - 2;
  const long long bytes = (static_cast<long long>(width_) + 7) / 8;
  const long long words = (bytes + 7) / 8;
  // Text pages have some ten runs of lower edges per row.
  const size_t rows = static_cast<size_t>(std::max(height_, 0));
  edges_.rows.reserve(rows);
  edges_.singles.reserve(rows * 8);
  edges_.runs.reserve(rows * 8);
  auto add = [&](long long first, long long last) {
    if (first == last)
      edges_.singles.push_back(static_cast<int>(first));
    else
      edges_.runs.push_back({static_cast<int>(first), static_cast<int>(last)});
  };
  auto load = [&](const unsigned char* row, long long word) {
    uint64_t v = 0;
    if (8 * word + 8 <= bytes) {
      std::memcpy(&v, row + 8 * word, 8);
    } else {
      unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      for (long long n = 0; n < bytes - 8 * word; ++n) b[n] = row[8 * word + n];
      std::memcpy(&v, b, 8);
    }
    return __builtin_bswap64(v);
  };
  for (int y = 0; y + 1 < height_; ++y) {
    const unsigned char* upper = rows_[static_cast<size_t>(y)];
    const unsigned char* lower = rows_[static_cast<size_t>(y) + 1];
    long long open = -1;  // first column of the run being read, or -1
    for (long long i = 0; i < words; ++i) {
      const long long base = 64 * i;
      uint64_t edge = ~load(upper, i) & load(lower, i);
      if (base + 63 > lastColumn) {
        const long long valid = lastColumn - base + 1;  // columns of this word that vote
        edge = valid <= 0 ? 0 : edge & ~(~0ULL >> valid);
      }
      if (edge == 0 && open < 0) continue;
      int p = 0;  // bit position from the most significant end
      while (p < 64) {
        const uint64_t rest = edge << p;
        if (open < 0) {
          if (rest == 0) break;
          p += __builtin_clzll(rest);
          open = base + p;
        } else {
          const uint64_t gaps = ~rest;  // the shifted-in low bits count as gaps
          if (gaps == 0) break;         // the run fills the word
          const int ones = __builtin_clzll(gaps);
          if (p + ones >= 64) break;  // the run goes on into the next word
          add(open, base + p + ones - 1);
          open = -1;
          p += ones;
        }
      }
    }
    if (open >= 0) add(open, lastColumn);
    const int singlesEnd = static_cast<int>(edges_.singles.size()), runsEnd = static_cast<int>(edges_.runs.size());
    if (edges_.rows.empty() ? singlesEnd + runsEnd > 0
                            : singlesEnd > edges_.rows.back().singlesEnd || runsEnd > edges_.rows.back().runsEnd)
      edges_.rows.push_back({y, singlesEnd, runsEnd});
  }
}

void AutoDeskew::Consider(int votes, long long cell) {
  // The strongest cells, ties to the lower cell: the list a scan of every cell in index
  // order builds when a cell enters only by beating the weakest record.
  auto better = [](int v, long long c, const LineRecord& r) { return v > r.votes || (v == r.votes && c < r.cell); };
  if (votes <= 0) return;
  if (static_cast<int>(top_.size()) == kTopCount) {
    if (!better(votes, cell, top_.back())) return;
    top_.pop_back();
  }
  size_t at = top_.size();
  while (at > 0 && better(votes, cell, top_[at - 1])) --at;
  top_.insert(top_.begin() + static_cast<long long>(at), LineRecord{votes, cell, 0});
  if (static_cast<int>(top_.size()) == kTopCount) weakest_ = top_.back().votes;
}

namespace {

// The distance of pixel (x, y) at the angle with sine s and cosine c, where cy = c y:
// floor(cy - s x + 0.5) + width, computed in double precision as the rule writes it.
inline long long Distance(double cy, double s, int x, int width) {
  const double v = cy - s * x + 0.5;
  long long t = static_cast<long long>(v);
  t -= t > v;
  return t + width;
}

// Along one row the distance changes monotonically with x (every step of the computation
// is monotone), so a run of edge pixels splits into stretches of equal distance: each is
// found by bisection and counted at once.
inline void VoteRun(double cy, double s, int first, int last, int width, long long distances, int* column) {
  long long r = Distance(cy, s, first, width);
  for (int x = first; x <= last;) {
    int lo = x, hi = last;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (Distance(cy, s, mid, width) == r) lo = mid;
      else hi = mid - 1;
    }
    if (r >= 0 && r < distances) column[r] += lo - x + 1;
    x = lo + 1;
    if (x <= last) r = Distance(cy, s, x, width);
  }
}

}  // namespace

void AutoDeskew::Reach(long long k, long long* from, long long* to) const {
  const double s = sines_[static_cast<size_t>(k)], c = cosines_[static_cast<size_t>(k)];
  long long lo = distanceCount_, hi = -1;
  for (int y : {0, height_ - 2})
    for (int x : {0, width_ - 2}) {
      const long long d = Distance(c * y, s, x, width_);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  *from = std::max(lo, 0LL);
  *to = std::min(hi, distanceCount_ - 1);
}

void AutoDeskew::VoteBlock(long long firstAngle, int lanes, int* columns) const {
  const long long distances = distanceCount_;
  for (int l = 0; l < lanes; ++l) {
    const double s = sines_[static_cast<size_t>(firstAngle + l)], c = cosines_[static_cast<size_t>(firstAngle + l)];
    int* column = columns + l * (distances + 1);
    int single = 0, run = 0;
    for (const EdgeRows::Row& row : edges_.rows) {
      const double cy = c * row.y;
      for (; single < row.singlesEnd; ++single) {
        const int x = edges_.singles[static_cast<size_t>(single)];
        VoteRun(cy, s, x, x, width_, distances, column);
      }
      for (; run < row.runsEnd; ++run) {
        const EdgeRows::Run& r = edges_.runs[static_cast<size_t>(run)];
        VoteRun(cy, s, r.first, r.last, width_, distances, column);
      }
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TN_AVX2 __attribute__((target("avx2")))

// The distances of one pixel for the eight angles of a block: floor(cy - s x + 0.5) with
// cy = cos x y for the row, in double precision as the rule writes it, four angles a vector.
TN_AVX2 inline __m256i Distances8(__m256d cyLow, __m256d cyHigh, __m256d sLow, __m256d sHigh, int x, __m256d half) {
  const __m256d column = _mm256_set1_pd(x);
  const __m128i low = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_sub_pd(cyLow, _mm256_mul_pd(sLow, column)), half)));
  const __m128i high = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_sub_pd(cyHigh, _mm256_mul_pd(sHigh, column)), half)));
  return _mm256_set_m128i(high, low);
}

// The entry of each lane's column for eight distances (lane base and the lane's first
// distance folded into `offsetBase`): kChecked sends distances outside 0 .. last to the
// lane's spare entry; otherwise none can lie outside (see VoteBlockAvx2).
template <bool kChecked>
TN_AVX2 inline __m256i Entries8(__m256i d, __m256i width, __m256i last, __m256i spare, __m256i offsetBase) {
  const __m256i at = _mm256_add_epi32(d, offsetBase);
  if (!kChecked) return at;
  const __m256i r = _mm256_add_epi32(d, width);
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), _mm256_cmpgt_epi32(r, last));
  return _mm256_blendv_epi8(at, spare, outside);
}

TN_AVX2 inline void Add8(int* columns, __m256i entries, __m256i amounts) {
  alignas(32) int32_t at[8], n[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), entries);
  _mm256_store_si256(reinterpret_cast<__m256i*>(n), amounts);
  for (int l = 0; l < 8; ++l) columns[at[l]] += n[l];
}
// The same amount in every lane.
TN_AVX2 inline void Add8(int* columns, __m256i entries, int amount) {
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), entries);
  for (int l = 0; l < 8; ++l) columns[at[l]] += amount;
}

// floor(cy - s x + 0.5) for four angles, each with its own column x (four of the lanes' x).
TN_AVX2 inline __m128i DistancesAt4(__m256d cy, __m256d s, __m256d half, __m128i x) {
  const __m256d v = _mm256_add_pd(_mm256_sub_pd(cy, _mm256_mul_pd(s, _mm256_cvtepi32_pd(x))), half);
  return _mm256_cvttpd_epi32(_mm256_floor_pd(v));
}

// Where the distance of four lanes steps from b - 1 + (decreasing ? 1 : 0) to the next value:
// an estimate of the first column past the step, from x = (cy + 0.5 - b) / s.
TN_AVX2 inline __m128i StepEstimate4(__m256d cy, __m256d inverse, __m256d half, __m128i b, __m128i decreasing) {
  const __m256d x = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(cy, half), _mm256_cvtepi32_pd(b)), inverse);
  const __m256d down = _mm256_add_pd(_mm256_floor_pd(x), _mm256_set1_pd(1.0)), up = _mm256_ceil_pd(x);
  const __m256d mask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(decreasing));
  // Estimates of lanes without a step (a sine of 0) may be anything: they are not used.
  const __m256d limit = _mm256_set1_pd(2147483647.0);
  const __m256d pick = _mm256_min_pd(_mm256_max_pd(_mm256_blendv_pd(up, down, mask), _mm256_sub_pd(_mm256_setzero_pd(), limit)), limit);
  return _mm256_cvttpd_epi32(pick);
}

// Eight angles at once, row by row, single pixels first, then longer runs: for a run, the
// eight distances of its ends; when they agree the whole run is counted there. Otherwise
// (the distance moves monotonically along the run) each lane's pixels are counted at the
// first end's distance and at the last end's: across one step, from the step's column,
// estimated and checked on both sides; else pixel by pixel in registers. A run whose
// distances take a third value in some lane is counted pixel by pixel into the columns.
// Lane l's distance d is counted at entry d + offset of the lane (see VoteBlockAvx2).
template <bool kChecked>
TN_AVX2 void VoteRunsAvx2(const AutoDeskew::EdgeRows& edges, const double* sines, const double* cosines, int width,
                          long long distances, long long span, const long long* from, int* columns) {
  const __m256d cLow = _mm256_loadu_pd(cosines), cHigh = _mm256_loadu_pd(cosines + 4);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256i offset = _mm256_set1_epi32(width);
  const __m256i last = _mm256_set1_epi32(static_cast<int>(distances - 1));
  alignas(32) int32_t lane[8], spares[8];
  for (int l = 0; l < 8; ++l) {
    lane[l] = static_cast<int32_t>(l * (span + 1) + width - from[l]);
    spares[l] = static_cast<int32_t>(l * (span + 1) + span);
  }
  const __m256i base = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane));
  const __m256i spare = _mm256_load_si256(reinterpret_cast<const __m256i*>(spares));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256d sLow = _mm256_loadu_pd(sines), sHigh = _mm256_loadu_pd(sines + 4);
  const __m256d inverseLow = _mm256_div_pd(_mm256_set1_pd(1.0), sLow);
  const __m256d inverseHigh = _mm256_div_pd(_mm256_set1_pd(1.0), sHigh);
  int single = 0, next = 0;
  for (const AutoDeskew::EdgeRows::Row& row : edges.rows) {
    const __m256d cyLow = _mm256_mul_pd(cLow, _mm256_set1_pd(row.y));
    const __m256d cyHigh = _mm256_mul_pd(cHigh, _mm256_set1_pd(row.y));
    for (; single < row.singlesEnd; ++single) {
      const __m256i d = Distances8(cyLow, cyHigh, sLow, sHigh, edges.singles[static_cast<size_t>(single)], half);
      Add8(columns, Entries8<kChecked>(d, offset, last, spare, base), 1);
    }
    for (; next < row.runsEnd; ++next) {
      const AutoDeskew::EdgeRows::Run& run = edges.runs[static_cast<size_t>(next)];
      const __m256i first = Distances8(cyLow, cyHigh, sLow, sHigh, run.first, half);
      const __m256i end = Distances8(cyLow, cyHigh, sLow, sHigh, run.last, half);
      const int length = run.last - run.first + 1;
      const __m256i same = _mm256_cmpeq_epi32(first, end);
      if (_mm256_movemask_ps(_mm256_castsi256_ps(same)) == 0xFF) {
        Add8(columns, Entries8<kChecked>(first, offset, last, spare, base), length);
        continue;
      }
      // Where the ends differ by one step, the column of the step is estimated and checked on
      // both sides: every pixel before it lies at the first end's distance, every other at
      // the last end's (the distance is monotonic along the row).
      if (length > 5) {  // shorter runs are cheaper pixel by pixel
        const __m256i diff = _mm256_sub_epi32(end, first);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_abs_epi32(diff), one))) == 0) {
          const __m256i decreasing = _mm256_cmpgt_epi32(first, end);
          const __m256i b = _mm256_sub_epi32(first, _mm256_andnot_si256(decreasing, _mm256_set1_epi32(-1)));
          __m256i split = _mm256_set_m128i(
              StepEstimate4(cyHigh, inverseHigh, half, _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(decreasing, 1)),
              StepEstimate4(cyLow, inverseLow, half, _mm256_castsi256_si128(b), _mm256_castsi256_si128(decreasing)));
          split = _mm256_min_epi32(_mm256_max_epi32(split, _mm256_set1_epi32(run.first + 1)), _mm256_set1_epi32(run.last));
          const __m256i before = _mm256_sub_epi32(split, one);
          const __m256i atBefore = _mm256_set_m128i(
              DistancesAt4(cyHigh, sHigh, half, _mm256_extracti128_si256(before, 1)),
              DistancesAt4(cyLow, sLow, half, _mm256_castsi256_si128(before)));
          const __m256i atSplit = _mm256_set_m128i(DistancesAt4(cyHigh, sHigh, half, _mm256_extracti128_si256(split, 1)),
                                                   DistancesAt4(cyLow, sLow, half, _mm256_castsi256_si128(split)));
          const __m256i good = _mm256_or_si256(
              same, _mm256_and_si256(_mm256_cmpeq_epi32(atBefore, first), _mm256_cmpeq_epi32(atSplit, end)));
          if (_mm256_movemask_ps(_mm256_castsi256_ps(good)) == 0xFF) {
            const __m256i toFirst = _mm256_sub_epi32(split, _mm256_set1_epi32(run.first));
            const __m256i atFirst = _mm256_blendv_epi8(toFirst, _mm256_set1_epi32(length), same);
            const __m256i atEnd = _mm256_andnot_si256(same, _mm256_sub_epi32(_mm256_set1_epi32(length), toFirst));
            Add8(columns, Entries8<kChecked>(first, offset, last, spare, base), atFirst);
            // Lanes whose ends agree add nothing more: to their spare entry.
            Add8(columns, _mm256_blendv_epi8(Entries8<kChecked>(end, offset, last, spare, base), spare, same), atEnd);
            continue;
          }
        }
      }
      // Counts at the first end's distance and at the last end's, the ends included.
      __m256i atFirst = one, atEnd = one, other = _mm256_setzero_si256();
      for (int x = run.first + 1; x < run.last; ++x) {
        const __m256i d = Distances8(cyLow, cyHigh, sLow, sHigh, x, half);
        const __m256i isFirst = _mm256_cmpeq_epi32(d, first);
        const __m256i isEnd = _mm256_andnot_si256(isFirst, _mm256_cmpeq_epi32(d, end));
        atFirst = _mm256_sub_epi32(atFirst, isFirst);
        atEnd = _mm256_sub_epi32(atEnd, isEnd);
        other = _mm256_or_si256(other, _mm256_xor_si256(_mm256_or_si256(isFirst, isEnd), _mm256_set1_epi32(-1)));
      }
      if (!_mm256_testz_si256(other, other)) {
        for (int x = run.first; x <= run.last; ++x)
          Add8(columns,
               Entries8<kChecked>(Distances8(cyLow, cyHigh, sLow, sHigh, x, half), offset, last,
                                  spare, base),
               1);
        continue;
      }
      // Lanes whose ends agree counted the run twice over: all of it at the first end.
      atFirst = _mm256_blendv_epi8(atFirst, _mm256_set1_epi32(length), same);
      atEnd = _mm256_andnot_si256(same, atEnd);
      Add8(columns, Entries8<kChecked>(first, offset, last, spare, base), atFirst);
      Add8(columns, _mm256_blendv_epi8(Entries8<kChecked>(end, offset, last, spare, base), spare, same), atEnd);
    }
  }
}

TN_AVX2 void AutoDeskew::VoteBlockAvx2(long long firstAngle, const long long* from, int* columns) const {
  const double* sines = sines_.data() + firstAngle;
  const double* cosines = cosines_.data() + firstAngle;
  // Distances outside 0 .. distance count - 1 are possible only where a lane's reach was
  // clamped.
  bool inside = true;
  for (int l = 0; l < kBlock; ++l) {
    long long lo = distanceCount_, hi = -1;
    for (int y : {0, height_ - 2})
      for (int x : {0, width_ - 2}) {
        const long long d = Distance(cosines[l] * y, sines[l], x, width_);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
    inside = inside && lo >= 0 && hi < distanceCount_;
  }
  if (inside)
    VoteRunsAvx2<false>(edges_, sines, cosines, width_, distanceCount_, span_, from, columns);
  else
    VoteRunsAvx2<true>(edges_, sines, cosines, width_, distanceCount_, span_, from, columns);
}
#undef TN_AVX2
#endif

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The first cell from `from` on with at least `threshold` votes, eight cells a step.
__attribute__((target("avx2"))) long long NextCandidateAvx2(const int* column, long long from, long long count,
                                                            int threshold) {
  const __m256i below = _mm256_set1_epi32(threshold - 1);
  long long d = from;
  for (; d + 8 <= count; d += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + d));
    const int hits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(v, below)));
    if (hits != 0) return d + __builtin_ctz(static_cast<unsigned>(hits));
  }
  for (; d < count; ++d)
    if (column[d] >= threshold) return d;
  return count;
}
#endif

// The first cell from `from` on with at least `threshold` votes (count when none).
long long NextCandidate(const int* column, long long from, long long count, int threshold) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HaveAvx2()) return NextCandidateAvx2(column, from, count, threshold);
#endif
  for (long long d = from; d < count; ++d)
    if (column[d] >= threshold) return d;
  return count;
}

}  // namespace

void AutoDeskew::calcHoug() {
  try {
    CollectEdges();
    top_.reserve(kTopCount + 1);
  } catch (const std::bad_alloc&) {
    status_ = kStatusOutOfMemory;
    return;
  }
  // The columns start at zero and each is cleared once read. In the wide route's form a
  // lane holds only the distances the page reaches (from[l] on).
  for (long long k = 0; k < angleCount_; k += kBlock) {
    const int lanes = static_cast<int>(std::min<long long>(kBlock, angleCount_ - k));
    long long from[kBlock] = {0}, to[kBlock];
    for (int l = 0; l < kBlock; ++l) {
      if (wide_)
        Reach(k + l, &from[l], &to[l]);
      else
        to[l] = distanceCount_ - 1;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide_)
      VoteBlockAvx2(k, from, columns_.get());
    else
#endif
      VoteBlock(k, lanes, columns_.get());
    for (int l = 0; l < kBlock; ++l) {
      int* column = columns_.get() + l * (span_ + 1);  // column[i] holds distance from[l] + i
      const long long count = to[l] - from[l] + 1;
      if (l < lanes)
        for (long long i = 0; (i = NextCandidate(column, i, count, std::max(weakest_, 1))) < count; ++i)
          Consider(column[i], (from[l] + i) * angleCount_ + k + l);
      std::fill(column, column + span_ + 1, 0);
    }
  }
}

std::vector<AutoDeskew::LineRecord> AutoDeskew::getTop() const {
  std::vector<LineRecord> list = top_;
  list.resize(kTopCount, LineRecord{0, 0, 0});
  for (LineRecord& r : list) r.angle = getAlphaAngle(r.cell % std::max(angleCount_, 1LL));
  return list;
}

double AutoDeskew::Decide(const double* t, bool anyVotes, double step, bool modeOne) {
  if (!anyVotes) return 0;
  double sum = 0;
  int near = 0;
  for (int i = 0; i < kTopCount; ++i) {
    sum += t[i];
    near += std::fabs(t[i]) <= step;
  }
  const double mean = sum / kTopCount;
  double s[kTopCount];
  std::copy(t, t + kTopCount, s);
  std::sort(s, s + kTopCount);
  const double d = s[10], spread = s[29] - s[0];
  double result = 0;
  if (std::fabs(mean) < 0.15 && std::fabs(d) < 0.15) {
    result = 0;
  } else if (!modeOne && ((std::fabs(mean) > 0.7 && near > 9) || (std::fabs(mean) > 2 && near > 4) ||
                          (std::fabs(mean) > 1 && near > 6))) {
    result = 0;
  } else if (spread >= 80) {
    result = (t[0] + t[1] + t[2] + t[3]) / 4;
  } else {
    bool close = spread < 8;
    if (!close) {
      close = true;
      for (int k = 1; k <= 28 && close; ++k) {
        const double v = static_cast<float>(s[k]);
        close = std::fabs(v - s[1]) < 8 && std::fabs(v - s[28]) < 8;
      }
    }
    if (close) {
      double a = 0;
      if (spread < 7 && std::fabs(t[0] - t[1]) <= 1 && std::fabs(t[1] - t[2]) <= 1 && std::fabs(t[2] - t[3]) <= 1) {
        a = (t[0] + t[1] + t[2] + t[3]) / 4;
      } else {
        a = mean;
        if (d != 0 && std::fabs(1 - mean / d) > (modeOne ? 0.6 : 0.35) && mean >= 2) a = 0;
      }
      if (a != 0) {
        const double q = spread / std::fabs(a);
        result = (q >= 10 || (std::fabs(a) >= 1 && q > 3.5)) ? 0 : a;
      }
    } else {
      int within = 0;
      for (int k = 0; k <= 28; ++k) within += std::fabs(s[k] - d) < 1;
      result = (std::fabs(d) > 2 && spread < 25 && within >= 21) ? d : 0;
    }
  }
  if (result != 0 && std::fabs(result) < step) result = 0;
  return result;
}

void AutoDeskew::CalculateSkewAngle() {
  resultAngle_ = 0;
  found_ = false;
  if (status_ != kStatusOk) return;
  if (width_ < 51 || height_ < 51) {
    status_ = kStatusPictureTooSmall;
    return;
  }
  if (!(step_ > 0) || !(range_ >= 0) || !std::isfinite(step_) || !std::isfinite(range_)) {
    status_ = kStatusInvalidArgument;
    return;
  }
  distanceCount_ = 2 * (static_cast<long long>(width_) + height_);
  const double count = std::floor(2 * range_ / step_);
  if (!(count <= static_cast<double>(kMaxCells))) {
    status_ = kStatusOutOfMemory;  // far more angles than any accumulator could hold
    return;
  }
  angleCount_ = static_cast<long long>(count);
  if (angleCount_ > kMaxCells / distanceCount_) {
    status_ = kStatusOutOfMemory;
    return;
  }
  if ((status_ = allocateTrigArrays()) != kStatusOk) return;
  if (angleCount_ == 0) return;  // nothing to search: found stays clear
  if ((status_ = allocateHMatrix()) != kStatusOk) return;
  calcHoug();
  if (status_ != kStatusOk) return;
  const std::vector<LineRecord> top = getTop();
  double angles[kTopCount];
  for (int i = 0; i < kTopCount; ++i) angles[i] = top[static_cast<size_t>(i)].angle;
  resultAngle_ = Decide(angles, top[0].votes > 0, step_, modeOne_);
  found_ = true;
}

}  // namespace tn::filters
