#include "filters/cleanup/RankFilters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster/raster_internal.h"
#include "filters/cleanup/FixedThreshold.h"

namespace tn::filters {

namespace {

using tn::raster::RowAt;

// Sizes are checked before anything is allocated: a buffer past this many bytes is treated
// as memory the machine does not have.
constexpr long long kMaxBuffer = 1LL << 31;

std::vector<uint8_t> Allocate(long long bytes) {
  if (bytes < 0 || bytes > kMaxBuffer) throw std::bad_alloc();
  return std::vector<uint8_t>(static_cast<size_t>(bytes));
}

// The region's rows with `before` pixels on the left and `after` on the right, each column
// clamped into the image columns [0, imageWidth - 1].
struct Extended {
  std::vector<uint8_t> data;
  long long rowBytes = 0;
  const uint8_t* Row(long long y) const { return data.data() + y * rowBytes; }
};

Extended Extend(const unsigned char* bits, int bpp, int stride, int imageWidth, long long left,
                long long top, int width, int height, long long before, long long after) {
  const int p = bpp / 8;
  // A region reaching past the image width still reads its own columns.
  const long long lastColumn = std::max<long long>(imageWidth, left + width) - 1;
  Extended e;
  const long long columns = before + width + after;
  e.rowBytes = columns * p;
  e.data = Allocate(e.rowBytes * height);
  const long long first = left - before;
  // The columns that lie inside the image are copied in one block.
  const long long in0 = std::max<long long>(0, first), in1 = std::min(lastColumn, first + columns - 1);
  for (long long y = 0; y < height; ++y) {
    const unsigned char* src = RowAt(bits, top + y, stride);
    uint8_t* dst = e.data.data() + y * e.rowBytes;
    for (long long c = first; c < in0; ++c) std::memcpy(dst + (c - first) * p, src, p);
    if (in1 >= in0) std::memcpy(dst + (in0 - first) * p, src + in0 * p, (in1 - in0 + 1) * p);
    for (long long c = std::max(in1 + 1, first); c < first + columns; ++c)
      std::memcpy(dst + (c - first) * p, src + lastColumn * p, p);
  }
  return e;
}

inline void Sort2(uint8_t& a, uint8_t& b) {
  const uint8_t lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}
inline uint8_t Med3(uint8_t a, uint8_t b, uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Copies the filtered bytes of `count` pixels (alpha of 32-bit pixels kept when asked).
void StorePixels(unsigned char* dst, const uint8_t* src, long long count, int p, bool keepAlpha) {
  if (!keepAlpha || p != 4) {
    std::memcpy(dst, src, static_cast<size_t>(count * p));
    return;
  }
  for (long long i = 0; i < count; ++i) std::memcpy(dst + 4 * i, src + 4 * i, 3);
}

// Median of the 3 x 3 windows whose left columns are pixels 0 .. count - 1 of the three rows:
// each column sorted, then the median of (largest low, median middle, smallest high).
void Median3Row(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, long long count, int p,
                uint8_t* out, std::vector<uint8_t>& lo, std::vector<uint8_t>& mid,
                std::vector<uint8_t>& hi) {
  const long long n = (count + 2) * p;
  for (long long i = 0; i < n; ++i) {
    uint8_t a = r0[i], b = r1[i], c = r2[i];
    Sort2(a, b);
    Sort2(b, c);
    Sort2(a, b);
    lo[i] = a;
    mid[i] = b;
    hi[i] = c;
  }
  const long long m = count * p;
  for (long long i = 0; i < m; ++i) {
    const uint8_t maxLo = std::max(std::max(lo[i], lo[i + p]), lo[i + 2 * p]);
    const uint8_t medMid = Med3(mid[i], mid[i + p], mid[i + 2 * p]);
    const uint8_t minHi = std::min(std::min(hi[i], hi[i + p]), hi[i + 2 * p]);
    out[i] = Med3(maxLo, medMid, minHi);
  }
}

// Median of the n x n windows whose left columns are pixels 0 .. count - 1 of the n rows,
// with a running histogram per byte channel.
void MedianNRow(const uint8_t* const* rows, int n, long long count, int p, uint8_t* out) {
  const long long half = (static_cast<long long>(n) * n) / 2;  // more than half are <= m
  int histogram[256];
  for (int c = 0; c < p; ++c) {
    std::memset(histogram, 0, sizeof histogram);
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < n; ++k) ++histogram[rows[r][k * p + c]];
    int m = 0;
    long long below = 0;
    while (below + histogram[m] <= half) below += histogram[m++];
    out[c] = static_cast<uint8_t>(m);
    for (long long x = 1; x < count; ++x) {
      const long long gone = (x - 1) * p + c, added = (x + n - 1) * p + c;
      for (int r = 0; r < n; ++r) {
        const uint8_t a = rows[r][gone], b = rows[r][added];
        --histogram[a];
        ++histogram[b];
        below += (b < m) - (a < m);
      }
      if (below <= half) {
        while (m < 255 && below + histogram[m] <= half) below += histogram[m++];
      } else {
        while (below > half && m > 0) below -= histogram[--m];
      }
      out[x * p + c] = static_cast<uint8_t>(m);
    }
  }
}

template <bool kMax>
inline uint8_t Pick(uint8_t a, uint8_t b) {
  return kMax ? std::max(a, b) : std::min(a, b);
}

template <bool kMax>
void Extreme3(unsigned char* bits, int bpp, int stride, int left, int top, int width,
              int height) {
  const int p = bpp / 8;
  const Extended e = Extend(bits, bpp, stride, left + width, left, top, width, height, 0, 0);
  const long long n = static_cast<long long>(width) * p;
  std::vector<uint8_t> v(static_cast<size_t>(n)), out(static_cast<size_t>(n));
  for (int y = 1; y + 1 < height; ++y) {
    const uint8_t *a = e.Row(y - 1), *b = e.Row(y), *c = e.Row(y + 1);
    for (long long i = 0; i < n; ++i) v[i] = Pick<kMax>(Pick<kMax>(a[i], b[i]), c[i]);
    for (long long i = 0; i + 2 * p < n; ++i)
      out[i] = Pick<kMax>(Pick<kMax>(v[i], v[i + p]), v[i + 2 * p]);
    StorePixels(RowAt(bits, static_cast<long long>(top) + y, stride) + (left + 1LL) * p,
                out.data(), width - 2, p, true);
  }
}

template <bool kMax>
void ExtremeWindow(unsigned char* bits, int size, int imageWidth, int bpp, int stride, int left,
                   int top, int width, int height) {
  const int p = bpp / 8;
  const long long above = (size - 1) / 2, below = size / 2;
  const long long lastColumn = std::max<long long>(imageWidth, static_cast<long long>(left) + width) - 1;
  // Columns clamped into the image repeat its edge columns, which changes no extreme: only
  // the image columns a window can reach are kept.
  const long long before = std::min<long long>(above, left);
  const long long after = std::min<long long>(below, lastColumn - (left + width - 1LL));
  const Extended e = Extend(bits, bpp, stride, imageWidth, left, top, width, height, before, after);
  const long long columns = before + width + after;
  std::vector<uint8_t> v(static_cast<size_t>(columns * p)), out(static_cast<size_t>(width) * p);
  std::vector<uint8_t> prefix(v.size()), suffix(v.size());
  for (long long y = 0; y < height; ++y) {
    const long long r0 = std::max<long long>(0, y - above);
    const long long r1 = std::min<long long>(height - 1, y + below);
    std::memcpy(v.data(), e.Row(r0), v.size());
    for (long long r = r0 + 1; r <= r1; ++r) {
      const uint8_t* s = e.Row(r);
      for (size_t i = 0; i < v.size(); ++i) v[i] = Pick<kMax>(v[i], s[i]);
    }
    // Pixel x's window spans extended columns x + before - above .. x + before + below,
    // clipped to the extended row.
    const long long shift = before - above;
    long long x0 = std::max<long long>(0, -shift);                      // first unclipped
    long long x1 = std::min<long long>(width - 1, columns - 1 - before - below);  // last unclipped
    // Windows clipped at an end of the extended row are prefix (suffix) extremes.
    for (long long j = 0; j < columns * p; ++j) {
      prefix[j] = j < p ? v[j] : Pick<kMax>(prefix[j - p], v[j]);
      const long long k = columns * p - 1 - j;
      suffix[k] = j < p ? v[k] : Pick<kMax>(suffix[k + p], v[k]);
    }
    for (long long x = 0; x < width; ++x) {
      if (x >= x0 && x <= x1) {
        x = x1;
        continue;
      }
      const long long j0 = x + shift;
      const long long j1 = x + before + below;
      for (int c = 0; c < p; ++c) {
        uint8_t m;
        if (j0 <= 0 && j1 >= columns - 1)
          m = prefix[(columns - 1) * p + c];
        else if (j0 <= 0)
          m = prefix[j1 * p + c];
        else
          m = suffix[j0 * p + c];
        out[x * p + c] = m;
      }
    }
    if (x0 <= x1) {
      uint8_t* o = out.data() + x0 * p;
      const uint8_t* s = v.data() + (x0 + shift) * p;
      const long long n = (x1 - x0 + 1) * p;
      std::memcpy(o, s, static_cast<size_t>(n));
      for (long long k = 1; k < size; ++k) {
        const uint8_t* t = s + k * p;
        for (long long i = 0; i < n; ++i) o[i] = Pick<kMax>(o[i], t[i]);
      }
    }
    StorePixels(RowAt(bits, top + y, stride) + static_cast<long long>(left) * p, out.data(),
                width, p, false);
  }
}

}  // namespace

void DespeckleRegion(unsigned char* bits, int side, int bpp, int stride, int left, int top,
                     int width, int height) {
  if (width < side || height < side) return;
  const int p = bpp / 8;
  const int ring = side / 2;
  const Extended e = Extend(bits, bpp, stride, left + width, left, top, width, height, 0, 0);
  const long long count = width - 2LL * ring;
  std::vector<uint8_t> out(static_cast<size_t>(count * p));
  std::vector<uint8_t> lo(static_cast<size_t>(width) * p), mid(lo.size()), hi(lo.size());
  std::vector<const uint8_t*> rows(side);
  for (int y = ring; y + ring < height; ++y) {
    for (int r = 0; r < side; ++r) rows[r] = e.Row(y - ring + r);
    if (side == 3)
      Median3Row(rows[0], rows[1], rows[2], count, p, out.data(), lo, mid, hi);
    else
      MedianNRow(rows.data(), side, count, p, out.data());
    StorePixels(RowAt(bits, static_cast<long long>(top) + y, stride) + (static_cast<long long>(left) + ring) * p,
                out.data(), count, p, true);
  }
}

void MedianRegion(unsigned char* bits, int radius, int imageWidth, int bpp, int stride, int left,
                  int top, int width, int height) {
  const int p = bpp / 8;
  const long long n = 2LL * radius + 1;
  if (n > (1LL << 20)) throw std::bad_alloc();
  const Extended e =
      Extend(bits, bpp, stride, imageWidth, left, top, width, height, radius, radius);
  std::vector<uint8_t> out(static_cast<size_t>(width) * p);
  std::vector<uint8_t> lo(static_cast<size_t>(width + 2) * p), mid(lo.size()), hi(lo.size());
  std::vector<const uint8_t*> rows(static_cast<size_t>(n));
  for (long long y = 0; y < height; ++y) {
    for (long long r = 0; r < n; ++r)
      rows[r] = e.Row(std::min<long long>(height - 1, std::max<long long>(0, y - radius + r)));
    if (radius == 1)
      Median3Row(rows[0], rows[1], rows[2], width, p, out.data(), lo, mid, hi);
    else
      MedianNRow(rows.data(), static_cast<int>(n), width, p, out.data());
    StorePixels(RowAt(bits, top + y, stride) + static_cast<long long>(left) * p, out.data(),
                width, p, false);
  }
}

void Extreme3Region(unsigned char* bits, bool maximum, int bpp, int stride, int left, int top,
                    int width, int height) {
  if (width < 3 || height < 3) return;
  if (maximum)
    Extreme3<true>(bits, bpp, stride, left, top, width, height);
  else
    Extreme3<false>(bits, bpp, stride, left, top, width, height);
}

void ExtremeWindowRegion(unsigned char* bits, int size, bool maximum, int imageWidth, int bpp,
                         int stride, int left, int top, int width, int height) {
  if (maximum)
    ExtremeWindow<true>(bits, size, imageWidth, bpp, stride, left, top, width, height);
  else
    ExtremeWindow<false>(bits, size, imageWidth, bpp, stride, left, top, width, height);
}

void DarkenFourNeighbours(unsigned char* bits, int width, int height, int bpp, int stride) {
  const int p = bpp / 8;
  const int maskStride = (width + 7) / 8;
  std::vector<uint8_t> mask = Allocate(static_cast<long long>(maskStride) * height);
  ThresholdBelow(bits, bpp, stride, mask.data(), maskStride, width, height, 70);
  auto paint = [&](long long x, long long y) { std::memset(RowAt(bits, y, stride) + x * p, 0, 3); };
  for (long long y = 0; y < height; ++y) {
    const uint8_t* m = mask.data() + y * maskStride;
    for (long long x = 0; x < width; ++x) {
      if ((x & 7) == 0 && m[x >> 3] == 0xFF) {
        x += 7;
        continue;
      }
      if ((m[x >> 3] >> (7 - (x & 7))) & 1) continue;
      if (x > 0) paint(x - 1, y);
      if (x + 1 < width) paint(x + 1, y);
      if (y > 0) paint(x, y - 1);
      if (y + 1 < height) paint(x, y + 1);
    }
  }
}

}  // namespace tn::filters
