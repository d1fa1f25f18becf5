#include "filters/cleanup/RankFilters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

void CheckSize(long long bytes) {
  if (bytes < 0 || bytes > kMaxBuffer) throw std::bad_alloc();
}

std::vector<uint8_t> Allocate(long long bytes) {
  CheckSize(bytes);
  return std::vector<uint8_t>(static_cast<size_t>(bytes));
}

// The region's rows with `before` pixels on the left and `after` on the right, each column
// clamped into the image columns [0, imageWidth - 1].
struct Extended {
  std::unique_ptr<uint8_t[]> data;
  long long rowBytes = 0;
  const uint8_t* Row(long long y) const { return data.get() + y * rowBytes; }
};

Extended Extend(const unsigned char* bits, int bpp, int stride, int imageWidth, long long left,
                long long top, int width, int height, long long before, long long after) {
  const int p = bpp / 8;
  // A region reaching past the image width still reads its own columns.
  const long long lastColumn = std::max<long long>(imageWidth, left + width) - 1;
  Extended e;
  const long long columns = before + width + after;
  e.rowBytes = columns * p;
  CheckSize(e.rowBytes * height);
  e.data.reset(new uint8_t[static_cast<size_t>(e.rowBytes * height)]);
  const long long first = left - before;
  // The columns that lie inside the image are copied in one block.
  const long long in0 = std::max<long long>(0, first), in1 = std::min(lastColumn, first + columns - 1);
  for (long long y = 0; y < height; ++y) {
    const unsigned char* src = RowAt(bits, top + y, stride);
    uint8_t* dst = e.data.get() + y * e.rowBytes;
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
void Median3Row(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
                const uint8_t* __restrict r2, long long count, int p, uint8_t* __restrict out,
                uint8_t* __restrict lo, uint8_t* __restrict mid, uint8_t* __restrict hi) {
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

// v = extreme of three rows, byte by byte.
template <bool kMax>
void PickRows(const uint8_t* __restrict a, const uint8_t* __restrict b,
              const uint8_t* __restrict c, uint8_t* __restrict v, long long n) {
  for (long long i = 0; i < n; ++i) v[i] = Pick<kMax>(Pick<kMax>(a[i], b[i]), c[i]);
}
// out[i] = extreme of v[i], v[i + p], v[i + 2p].
template <bool kMax>
void PickAlong(const uint8_t* __restrict v, uint8_t* __restrict out, long long n, int p) {
  for (long long i = 0; i < n; ++i) out[i] = Pick<kMax>(Pick<kMax>(v[i], v[i + p]), v[i + 2 * p]);
}
// o = extreme of o and s, byte by byte.
template <bool kMax>
void PickInto(uint8_t* __restrict o, const uint8_t* __restrict s, long long n) {
  for (long long i = 0; i < n; ++i) o[i] = Pick<kMax>(o[i], s[i]);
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
    PickRows<kMax>(a, b, c, v.data(), n);
    PickAlong<kMax>(v.data(), out.data(), n - 2 * p, p);
    StorePixels(RowAt(bits, static_cast<long long>(top) + y, stride) + (left + 1LL) * p,
                out.data(), width - 2, p, true);
  }
}

// Running extreme of windows of `s` consecutive lines (van Herk / Gil-Werman), block by
// block: padded lines t = 0 .. count + s - 2, line t being `line(t)` or, where that is
// null, the identity value; out line x = extreme of padded lines x .. x + s - 1 for x = 0 ..
// count - 1, which is the suffix extreme of x in its block of s lines and the prefix
// extreme of x + s - 1 in the next. Only three blocks of lines are held.
template <bool kMax, typename Line, typename Out>
void RunningExtreme(long long count, long long s, long long length, Line line, Out out) {
  const long long padded = count + s - 1;
  const uint8_t identity = kMax ? 0 : 255;
  CheckSize(3 * s * length);
  std::unique_ptr<uint8_t[]> store(new uint8_t[static_cast<size_t>(3 * s * length)]);
  uint8_t* prefix = store.get();                // prefixes of the current block
  uint8_t* prefixNext = prefix + s * length;    // prefixes of the next block
  uint8_t* suffix = prefixNext + s * length;    // suffixes of the current block
  auto load = [&](long long t, uint8_t* dst) {
    const uint8_t* src = t < padded ? line(t) : nullptr;
    if (src)
      std::memcpy(dst, src, static_cast<size_t>(length));
    else
      std::memset(dst, identity, static_cast<size_t>(length));
  };
  auto prefixes = [&](long long block, uint8_t* dst) {
    for (long long i = 0; i < s; ++i) {
      load(block + i, dst + i * length);
      if (i > 0) PickInto<kMax>(dst + i * length, dst + (i - 1) * length, length);
    }
  };
  prefixes(0, prefix);
  for (long long block = 0; block < count; block += s) {
    for (long long i = s - 1; i >= 0; --i) {
      load(block + i, suffix + i * length);
      if (i < s - 1) PickInto<kMax>(suffix + i * length, suffix + (i + 1) * length, length);
    }
    prefixes(block + s, prefixNext);
    for (long long i = 0; i < s && block + i < count; ++i) {
      const uint8_t* __restrict g = i == 0 ? prefix + (s - 1) * length : prefixNext + (i - 1) * length;
      const uint8_t* __restrict h = suffix + i * length;
      uint8_t* __restrict o = out(block + i);
      for (long long k = 0; k < length; ++k) o[k] = Pick<kMax>(h[k], g[k]);
    }
    std::swap(prefix, prefixNext);
  }
}

// Window rows y - above .. y + below clamped into the region, columns x - above .. x +
// below clamped into the image. Clamping repeats edge rows and columns, which changes no
// extreme, so windows are cut at the edges instead, and a window reaching past every edge
// is cut to the edges it can reach. The vertical pass reads the caller's rows and fills a
// buffer of its own before anything is written.
template <bool kMax>
void ExtremeWindow(unsigned char* bits, int size, int imageWidth, int bpp, int stride, int left,
                   int top, int width, int height) {
  const int p = bpp / 8;
  const long long lastColumn = std::max<long long>(imageWidth, static_cast<long long>(left) + width) - 1;
  const long long before = std::min<long long>((size - 1) / 2, left);
  const long long after =
      std::min<long long>(size / 2, lastColumn - (static_cast<long long>(left) + width - 1));
  const long long columns = before + width + after;
  const long long rowBytes = columns * p;
  const long long firstByte = (static_cast<long long>(left) - before) * p;
  // Vertical: padded row t is region row t - above.
  const long long above = std::min<long long>((size - 1) / 2, height - 1);
  const long long below = std::min<long long>(size / 2, height - 1);
  CheckSize(rowBytes * height);
  std::unique_ptr<uint8_t[]> vertical(new uint8_t[static_cast<size_t>(rowBytes * height)]);
  RunningExtreme<kMax>(
      height, above + below + 1, rowBytes,
      [&](long long t) -> const uint8_t* {
        const long long y = t - above;
        if (y < 0 || y >= height) return nullptr;
        return RowAt(bits, top + y, stride) + firstByte;
      },
      [&](long long y) { return vertical.get() + y * rowBytes; });
  // Horizontal, one row at a time: padded pixel u is extended column u - left' + before.
  const long long leftReach = std::min<long long>((size - 1) / 2, before + width - 1);
  const long long rightReach = std::min<long long>(size / 2, columns - 1 - before);
  const long long window = leftReach + rightReach + 1;
  const long long padded = width + window - 1;
  std::vector<uint8_t> g1(static_cast<size_t>(padded * p)), h1(g1.size());
  std::vector<uint8_t> out(static_cast<size_t>(width) * p);
  const uint8_t identity = kMax ? 0 : 255;
  for (long long y = 0; y < height; ++y) {
    const uint8_t* v = vertical.get() + y * rowBytes;
    // Padded pixels u0 .. u1 are the extended columns 0 .. columns - 1 (or the part of them
    // the padding holds); the rest hold the identity.
    const long long shift = leftReach - before;
    const long long u0 = std::max<long long>(0, shift);
    const long long u1 = std::min<long long>(padded - 1, columns - 1 + shift);
    std::memset(g1.data(), identity, g1.size());
    if (u1 >= u0) std::memcpy(&g1[u0 * p], v + (u0 - shift) * p, static_cast<size_t>((u1 - u0 + 1) * p));
    std::memcpy(h1.data(), g1.data(), g1.size());
    // Prefix extremes inside each block of `window` pixels, suffix extremes likewise.
    uint8_t* __restrict gp = g1.data();
    uint8_t* __restrict hp = h1.data();
    for (long long block = 0; block < padded; block += window) {
      const long long end = std::min(padded, block + window);
      for (long long i = (block + 1) * p; i < end * p; ++i) gp[i] = Pick<kMax>(gp[i], gp[i - p]);
      for (long long i = (end - 1) * p - 1; i >= block * p; --i) hp[i] = Pick<kMax>(hp[i], hp[i + p]);
    }
    const uint8_t* __restrict hx = h1.data();
    const uint8_t* __restrict gx = g1.data() + (window - 1) * p;
    uint8_t* __restrict o = out.data();
    for (long long i = 0; i < static_cast<long long>(out.size()); ++i) o[i] = Pick<kMax>(hx[i], gx[i]);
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
      Median3Row(rows[0], rows[1], rows[2], count, p, out.data(), lo.data(), mid.data(), hi.data());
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
      Median3Row(rows[0], rows[1], rows[2], width, p, out.data(), lo.data(), mid.data(), hi.data());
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
