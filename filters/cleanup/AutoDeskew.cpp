#include "filters/cleanup/AutoDeskew.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
  try {
    columns_.assign(static_cast<size_t>((distanceCount_ + 1) * kBlock), 0);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

void AutoDeskew::CollectEdges() {
  // Pixel (x, y) votes when it is black and (x, y + 1) is white, for x up to width - 2.
  // Rows are read 64 pixels at a time (most significant bit first); runs of edge pixels are
  // found with leading-zero counts.
  const long long lastColumn = width_ - 2;
  const long long bytes = (static_cast<long long>(width_) + 7) / 8;
  const long long words = (bytes + 7) / 8;
  // Text pages have some ten runs of lower edges per row.
  runs_.reserve(static_cast<size_t>(std::max(height_, 0)) * 16);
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
          runs_.push_back({y, static_cast<int>(open), static_cast<int>(base + p + ones - 1)});
          open = -1;
          p += ones;
        }
      }
    }
    if (open >= 0) runs_.push_back({y, static_cast<int>(open), static_cast<int>(lastColumn)});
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

void AutoDeskew::VoteBlock(long long firstAngle, int lanes, int* columns) const {
  const long long distances = distanceCount_;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HaveAvx2()) return VoteBlockAvx2(firstAngle, lanes, columns);
#endif
  for (int l = 0; l < lanes; ++l) {
    const double s = sines_[static_cast<size_t>(firstAngle + l)], c = cosines_[static_cast<size_t>(firstAngle + l)];
    int* column = columns + l * (distances + 1);
    for (const EdgeRun& run : runs_) VoteRun(c * run.y, s, run.first, run.last, width_, distances, column);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// floor(cy - s x + 0.5) for four angles.
__attribute__((target("avx2"))) inline __m128i Distances4(__m256d cy, __m256d s, __m256d half, int x) {
  const __m256d v = _mm256_add_pd(_mm256_sub_pd(cy, _mm256_mul_pd(s, _mm256_set1_pd(x))), half);
  return _mm256_cvttpd_epi32(_mm256_floor_pd(v));
}

// The entry of each lane's column for four distances (the spare entry for distances outside
// 0 .. distances - 1).
__attribute__((target("avx2"))) inline __m128i Entries(__m128i d, __m128i offset, __m128i last, __m128i spare,
                                                       __m128i base) {
  const __m128i r = _mm_add_epi32(d, offset);
  const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(r, _mm_setzero_si128()), _mm_cmpgt_epi32(r, last));
  return _mm_add_epi32(_mm_blendv_epi8(r, spare, outside), base);
}

// Four angles at once: the four distances of a run's ends in one go; when they agree the
// whole run is counted there, else pixel by pixel.
__attribute__((target("avx2"))) void AutoDeskew::VoteBlockAvx2(long long firstAngle, int lanes, int* columns) const {
  const long long distances = distanceCount_;
  const __m256d s = _mm256_loadu_pd(sines_.data() + firstAngle), c = _mm256_loadu_pd(cosines_.data() + firstAngle);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m128i offset = _mm_set1_epi32(width_);
  const __m128i spare = _mm_set1_epi32(static_cast<int>(distances));
  const __m128i last = _mm_set1_epi32(static_cast<int>(distances - 1));
  const __m128i base = _mm_setr_epi32(0, static_cast<int>(distances + 1), static_cast<int>(2 * (distances + 1)),
                                      static_cast<int>(3 * (distances + 1)));
  alignas(16) int32_t at[4];
  for (const EdgeRun& run : runs_) {
    const __m256d cy = _mm256_mul_pd(c, _mm256_set1_pd(run.y));
    if (run.last > run.first) {
      const __m128i a = Distances4(cy, s, half, run.first), b = Distances4(cy, s, half, run.last);
      if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))) == 0xF) {
        _mm_store_si128(reinterpret_cast<__m128i*>(at), Entries(a, offset, last, spare, base));
        const int length = run.last - run.first + 1;
        columns[at[0]] += length;
        columns[at[1]] += length;
        columns[at[2]] += length;
        columns[at[3]] += length;
        continue;
      }
    }
    for (int x = run.first; x <= run.last; ++x) {
      _mm_store_si128(reinterpret_cast<__m128i*>(at), Entries(Distances4(cy, s, half, x), offset, last, spare, base));
      ++columns[at[0]];
      ++columns[at[1]];
      ++columns[at[2]];
      ++columns[at[3]];
    }
  }
  (void)lanes;
}
#endif

void AutoDeskew::calcHoug() {
  try {
    CollectEdges();
    top_.reserve(kTopCount + 1);
  } catch (const std::bad_alloc&) {
    status_ = kStatusOutOfMemory;
    return;
  }
  const long long distances = distanceCount_;
  for (long long k = 0; k < angleCount_; k += kBlock) {
    const int lanes = static_cast<int>(std::min<long long>(kBlock, angleCount_ - k));
    std::fill(columns_.begin(), columns_.end(), 0);
    VoteBlock(k, lanes, columns_.data());
    for (int l = 0; l < lanes; ++l) {
      const int* column = columns_.data() + l * (distances + 1);
      for (long long d = 0; d < distances; ++d)
        if (column[d] > 0 && column[d] >= weakest_) Consider(column[d], d * angleCount_ + k + l);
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
