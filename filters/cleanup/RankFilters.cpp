#include "filters/cleanup/RankFilters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/raster/raster_internal.h"
#include "filters/cleanup/FixedThreshold.h"
#include "filters/common/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TN_RANK_AVX2 1
#endif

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

// One row of it: columns left - before .. left + width + after - 1 of the image row `src`.
struct RowExtension {
  int p;
  long long first, columns, lastColumn, in0, in1;
  RowExtension(int bpp, int imageWidth, long long left, int width, long long before, long long after)
      : p(bpp / 8),
        first(left - before),
        columns(before + width + after),
        // A region reaching past the image width still reads its own columns.
        lastColumn(std::max<long long>(imageWidth, left + width) - 1),
        // The columns that lie inside the image are copied in one block.
        in0(std::max<long long>(0, first)),
        in1(std::min(lastColumn, first + columns - 1)) {}
  long long RowBytes() const { return columns * p; }
  void Copy(const unsigned char* src, uint8_t* dst) const {
    for (long long c = first; c < in0; ++c) std::memcpy(dst + (c - first) * p, src, p);
    if (in1 >= in0) std::memcpy(dst + (in0 - first) * p, src + in0 * p, (in1 - in0 + 1) * p);
    for (long long c = std::max(in1 + 1, first); c < first + columns; ++c)
      std::memcpy(dst + (c - first) * p, src + lastColumn * p, p);
  }
};

Extended Extend(const unsigned char* bits, int bpp, int stride, int imageWidth, long long left,
                long long top, int width, int height, long long before, long long after) {
  const RowExtension x(bpp, imageWidth, left, width, before, after);
  Extended e;
  e.rowBytes = x.RowBytes();
  CheckSize(e.rowBytes * height);
  e.data.reset(new uint8_t[static_cast<size_t>(e.rowBytes * height)]);
  for (long long y = 0; y < height; ++y) x.Copy(RowAt(bits, top + y, stride), e.data.get() + y * e.rowBytes);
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

// The extents of a size x size window pass over a region: the columns read around it
// (`before` on the left, up to the image's last column or the region's own on the right),
// the rows above and below within the region, and the reach of the horizontal pass.
struct WindowGeometry {
  int p;  // bytes a pixel
  long long before, columns, rowBytes, firstByte, above, below, leftReach, rightReach, window, padded;
  WindowGeometry(int size, int imageWidth, int bpp, int left, int width, int height) {
    p = bpp / 8;
    const long long lastColumn = std::max<long long>(imageWidth, static_cast<long long>(left) + width) - 1;
    before = std::min<long long>((size - 1) / 2, left);
    const long long after =
        std::min<long long>(size / 2, lastColumn - (static_cast<long long>(left) + width - 1));
    columns = before + width + after;
    rowBytes = columns * p;
    firstByte = (static_cast<long long>(left) - before) * p;
    above = std::min<long long>((size - 1) / 2, height - 1);
    below = std::min<long long>(size / 2, height - 1);
    leftReach = std::min<long long>((size - 1) / 2, before + width - 1);
    rightReach = std::min<long long>(size / 2, columns - 1 - before);
    window = leftReach + rightReach + 1;
    padded = width + window - 1;
  }
};

// Window rows y - above .. y + below clamped into the region, columns x - above .. x +
// below clamped into the image. Clamping repeats edge rows and columns, which changes no
// extreme, so windows are cut at the edges instead, and a window reaching past every edge
// is cut to the edges it can reach. The vertical pass reads the caller's rows and fills a
// buffer of its own before anything is written.
template <bool kMax>
void ExtremeWindow(unsigned char* bits, int size, int imageWidth, int bpp, int stride, int left,
                   int top, int width, int height) {
  const WindowGeometry g(size, imageWidth, bpp, left, width, height);
  const int p = g.p;
  const long long before = g.before, columns = g.columns, rowBytes = g.rowBytes, firstByte = g.firstByte,
                  above = g.above, below = g.below, leftReach = g.leftReach, window = g.window,
                  padded = g.padded;
  // Vertical: padded row t is region row t - above.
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


#if defined(TN_RANK_AVX2)
// ---------------------------------------------------------------------------------------
// AVX2 routes. Minima, maxima and medians of bytes are exact, so these give the bytes of the
// plain routes above; they differ in that they read every row of the caller's buffer once,
// keep copies of only the rows a later window still needs, and work 32 bytes at a time.

#define TN_AVX2 __attribute__((target("avx2")))

template <bool kMax>
TN_AVX2 inline __m256i PickV(__m256i a, __m256i b) {
  return kMax ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
}
TN_AVX2 inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TN_AVX2 inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// dst[i] = extreme of a[i] and b[i] for i < n, ascending; dst may be a. With kAhead, b lies
// ahead of a in the same buffer (every byte is read before the step that overwrites it) and
// the last bytes are taken one by one; otherwise b is not written and the last step is a
// whole vector ending at n, which repeats some bytes to the same result.
template <bool kMax, bool kAhead = false>
TN_AVX2 void PickBytesAvx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, long long n) {
  long long i = 0;
  for (; i + 32 <= n; i += 32) Store(dst + i, PickV<kMax>(Load(a + i), Load(b + i)));
  if (i == n) return;
  if (!kAhead && n >= 32) {
    Store(dst + n - 32, PickV<kMax>(Load(a + n - 32), Load(b + n - 32)));
    return;
  }
  for (; i < n; ++i) dst[i] = Pick<kMax>(a[i], b[i]);
}

// Window extremes of one padded row of `padded` pixels in place: out[i] = extreme of pixels
// i .. i + window - 1, for the first `count` pixels, by doubling spans (1, 2, 4, ... pixels)
// and joining two overlapping spans at the end.
template <bool kMax>
TN_AVX2 void SpanExtremesAvx2(uint8_t* row, long long padded, long long window, long long count,
                              int p, uint8_t* out) {
  long long span = 1, valid = padded * p;  // row[j] holds the span starting at byte j for j < valid
  while (2 * span <= window) {
    const long long shift = span * p;
    valid -= shift;
    PickBytesAvx2<kMax, true>(row, row, row + shift, valid);
    span *= 2;
  }
  PickBytesAvx2<kMax>(out, row, row + (window - span) * p, count * p);
}

template <bool kMax>
TN_AVX2 void ExtremeWindowAvx2(unsigned char* bits, int size, int imageWidth, int bpp, int stride,
                               int left, int top, int width, int height) {
  const WindowGeometry g(size, imageWidth, bpp, left, width, height);
  const int p = g.p;
  const long long before = g.before, columns = g.columns, rowBytes = g.rowBytes, firstByte = g.firstByte,
                  above = g.above, below = g.below, leftReach = g.leftReach, window = g.window,
                  padded = g.padded;
  const long long s = above + below + 1;  // window rows
  const long long shift = leftReach - before;
  const long long u0 = std::max<long long>(0, shift);
  const long long u1 = std::min<long long>(padded - 1, columns - 1 + shift);
  const uint8_t identity = kMax ? 0 : 255;
  CheckSize(rowBytes * height);  // the limit of the plain route's copy
  // Vertical running extremes by blocks of s padded lines (line t is region row t - above):
  // out(y) = suffix extreme of line y in its block, joined with the prefix extreme of line
  // y + s - 1 in the next block. The lines of the next block are read before the outputs of
  // the current block overwrite any row.
  CheckSize(3 * s * rowBytes + 2 * padded * p + 64);
  std::unique_ptr<uint8_t[]> store(new uint8_t[static_cast<size_t>(3 * s * rowBytes + 2 * padded * p + 64)]);
  uint8_t* suffix = store.get();
  uint8_t* suffixNext = suffix + s * rowBytes;
  uint8_t* prefixNext = suffixNext + s * rowBytes;
  uint8_t* row = prefixNext + s * rowBytes;  // one padded row for the horizontal pass
  uint8_t* out = row + padded * p;
  auto line = [&](long long t, uint8_t* dst) {
    const long long y = t - above;
    if (y < 0 || y >= height) {
      std::memset(dst, identity, static_cast<size_t>(rowBytes));
      return;
    }
    std::memcpy(dst, RowAt(bits, top + y, stride) + firstByte, static_cast<size_t>(rowBytes));
    // Two rows ahead on their way into the cache.
    if (y + 2 < height) {
      const unsigned char* ahead = RowAt(bits, top + y + 2, stride) + firstByte;
      for (long long i = 0; i < rowBytes; i += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    }
  };
  // Loads the lines block .. block + s - 1 as suffix extremes into `suf` and, when `pre` is
  // given, as prefix extremes into `pre`.
  auto loadBlock = [&](long long block, uint8_t* suf, uint8_t* pre) {
    for (long long i = 0; i < s; ++i) {
      uint8_t* l = suf + i * rowBytes;
      line(block + i, l);
      if (pre) {
        if (i == 0)
          std::memcpy(pre, l, static_cast<size_t>(rowBytes));
        else
          PickBytesAvx2<kMax>(pre + i * rowBytes, pre + (i - 1) * rowBytes, l, rowBytes);
      }
    }
    for (long long i = s - 2; i >= 0; --i)
      PickBytesAvx2<kMax>(suf + i * rowBytes, suf + i * rowBytes, suf + (i + 1) * rowBytes, rowBytes);
  };
  loadBlock(0, suffix, nullptr);
  const long long inside = u1 >= u0 ? (u1 - u0 + 1) * p : 0;
  const long long from = (u0 - shift) * p;
  for (long long block = 0; block < height; block += s) {
    loadBlock(block + s, suffixNext, prefixNext);
    for (long long i = 0; i < s && block + i < height; ++i) {
      const uint8_t* h = suffix + i * rowBytes + from;
      // The padding holds the identity (the previous row's pass changed it).
      if (u0 > 0) std::memset(row, identity, static_cast<size_t>(u0 * p));
      if (u1 + 1 < padded) std::memset(row + (u1 + 1) * p, identity, static_cast<size_t>((padded - 1 - u1) * p));
      if (i == 0)
        std::memcpy(row + u0 * p, h, static_cast<size_t>(inside));
      else
        PickBytesAvx2<kMax>(row + u0 * p, h, prefixNext + (i - 1) * rowBytes + from, inside);
      SpanExtremesAvx2<kMax>(row, padded, window, width, p, out);
      std::memcpy(RowAt(bits, top + block + i, stride) + static_cast<long long>(left) * p, out,
                  static_cast<size_t>(width) * p);
    }
    std::swap(suffix, suffixNext);
  }
}

TN_AVX2 inline __m256i Med3V(__m256i a, __m256i b, __m256i c) {
  return _mm256_max_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(_mm256_max_epu8(a, b), c));
}

// Rounds n up to whole vectors of 32 bytes.
inline long long Vectors(long long n) { return (n + 31) / 32 * 32; }

// The medians of 32 windows from their sorted columns (alpha bytes of 32-bit pixels taken
// from `centre` when asked).
TN_AVX2 inline __m256i MedianOfSorted(const uint8_t* lo, const uint8_t* mid, const uint8_t* hi, int p, bool keepAlpha,
                                      const uint8_t* centre) {
  const __m256i maxLo = _mm256_max_epu8(_mm256_max_epu8(Load(lo), Load(lo + p)), Load(lo + 2 * p));
  const __m256i medMid = Med3V(Load(mid), Load(mid + p), Load(mid + 2 * p));
  const __m256i minHi = _mm256_min_epu8(_mm256_min_epu8(Load(hi), Load(hi + p)), Load(hi + 2 * p));
  const __m256i v = Med3V(maxLo, medMid, minHi);
  return keepAlpha ? _mm256_blendv_epi8(v, Load(centre), _mm256_set1_epi32(static_cast<int>(0xFF000000u))) : v;
}

// Median3Row with 32 bytes a step, written to `dst` (m = count x p bytes; with keepAlpha,
// every fourth byte is taken from the centre row instead). The rows and lo, mid and hi have
// room for the bytes up to the next whole vector past what they hold (and 2 p more for lo,
// mid and hi): the last sorting step runs over the end and its extra bytes are never used.
// dst receives exactly its m bytes: the last vector ends at m and repeats some outputs.
TN_AVX2 void Median3RowAvx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, long long count, int p,
                            bool keepAlpha, uint8_t* dst, uint8_t* lo, uint8_t* mid, uint8_t* hi,
                            uint8_t* spare) {
  const long long n = (count + 2) * p;
  for (long long i = 0; i < n; i += 32) {
    const __m256i a = Load(r0 + i), b = Load(r1 + i), c = Load(r2 + i);
    const __m256i ab0 = _mm256_min_epu8(a, b), ab1 = _mm256_max_epu8(a, b);
    const __m256i bc0 = _mm256_min_epu8(ab1, c);
    Store(lo + i, _mm256_min_epu8(ab0, bc0));
    Store(mid + i, _mm256_max_epu8(ab0, bc0));
    Store(hi + i, _mm256_max_epu8(ab1, c));
  }
  const long long m = count * p;
  const uint8_t* centre = r1 + p;
  if (m < 32) {  // through the spare row
    for (long long i = 0; i < m; i += 32) Store(spare + i, MedianOfSorted(lo + i, mid + i, hi + i, p, keepAlpha, centre + i));
    std::memcpy(dst, spare, static_cast<size_t>(m));
    return;
  }
  long long i = 0;
  for (; i + 32 <= m; i += 32) Store(dst + i, MedianOfSorted(lo + i, mid + i, hi + i, p, keepAlpha, centre + i));
  if (i < m) Store(dst + m - 32, MedianOfSorted(lo + m - 32, mid + m - 32, hi + m - 32, p, keepAlpha, centre + m - 32));
}

// The 3 x 3 median over rows kept in a ring of three copies: copy(y, dst) copies region row
// y (with the columns the caller's layout asks for, rowBytes bytes, the first output's
// window starting at byte 0) before any output overwrites it. Rows first .. last receive
// their count outputs at at(y); window rows are clamped into [0, height - 1].
template <typename Copy, typename At>
TN_AVX2 void Median3StreamAvx2(long long height, long long first, long long last, long long rowBytes,
                               long long count, int p, bool keepAlpha, Copy copy, At at) {
  const long long n = (count + 2) * p;
  const long long slotBytes = Vectors(rowBytes) + 32, part = Vectors(n) + 64;
  CheckSize(3 * slotBytes + 4 * part);
  // Zeroed, so that the bytes the last vector of a row reads past its end are defined.
  std::unique_ptr<uint8_t[]> store(new uint8_t[static_cast<size_t>(3 * slotBytes + 4 * part)]());
  uint8_t* ring = store.get();
  uint8_t* lo = ring + 3 * slotBytes;
  uint8_t *mid = lo + part, *hi = mid + part, *spare = hi + part;
  auto slot = [&](long long y) { return ring + (y % 3) * slotBytes; };
  auto clampRow = [&](long long y) { return std::min(height - 1, std::max<long long>(0, y)); };
  // Rows first - 1 .. first (clamped) are copied ahead; row y + 1 before row y is written.
  for (long long y = clampRow(first - 1); y <= clampRow(first); ++y) copy(y, slot(y));
  for (long long y = first; y <= last; ++y) {
    const long long next = clampRow(y + 1);
    if (next > y) copy(next, slot(next));
    // The row after next is on its way into the cache while this one is filtered.
    const uint8_t* ahead = at(clampRow(y + 2));
    for (long long i = 0; i < rowBytes - 2 * p; i += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    Median3RowAvx2(slot(clampRow(y - 1)), slot(y), slot(next), count, p, keepAlpha, at(y), lo, mid, hi, spare);
  }
}
#undef TN_AVX2
#endif  // TN_RANK_AVX2

}  // namespace

void DespeckleRegion(unsigned char* bits, int side, int bpp, int stride, int left, int top,
                     int width, int height) {
  if (width < side || height < side) return;
  const int p = bpp / 8;
  const int ring = side / 2;
#if defined(TN_RANK_AVX2)
  if (side == 3 && HaveAvx2()) {
    const long long rowBytes = static_cast<long long>(width) * p;
    CheckSize(rowBytes * height);  // the limit of the plain route's copy
    Median3StreamAvx2(
        height, 1, height - 2, rowBytes, width - 2, p, p == 4,
        [&](long long y, uint8_t* dst) {
          std::memcpy(dst, RowAt(bits, top + y, stride) + static_cast<long long>(left) * p, static_cast<size_t>(rowBytes));
        },
        [&](long long y) { return RowAt(bits, top + y, stride) + (static_cast<long long>(left) + 1) * p; });
    return;
  }
#endif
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

namespace {

// The median when every window reaches past all four sides: each window holds every region
// row and every image column, the region's first and last rows and the image's first and
// last columns repeated as often as the window reaches past them. Its histogram is the one of
// all those pixels plus the first and last row and column and the four corners, each weighted
// by how far the window reaches past it; so the cost per pixel does not grow with the radius.
void MedianOfWholeWindows(unsigned char* bits, long long r, int imageWidth, int p, int stride, int left, int top,
                          int width, int height) {
  using Histogram = std::vector<uint64_t>;
  const long long lastRow = height - 1, lastColumn = imageWidth - 1;
  auto sample = [&](long long row, long long column, int c) {
    return RowAt(bits, top + row, stride)[column * p + c];
  };
  const uint64_t half = static_cast<uint64_t>((2 * r + 1) * (2 * r + 1)) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * p);
  for (int c = 0; c < p; ++c) {
    Histogram all(256), firstRow(256), lastRowH(256), firstColumn(256), lastColumnH(256);
    for (long long y = 0; y <= lastRow; ++y)
      for (long long x = 0; x <= lastColumn; ++x) ++all[sample(y, x, c)];
    for (long long x = 0; x <= lastColumn; ++x) ++firstRow[sample(0, x, c)], ++lastRowH[sample(lastRow, x, c)];
    for (long long y = 0; y <= lastRow; ++y)
      ++firstColumn[sample(y, 0, c)], ++lastColumnH[sample(y, lastColumn, c)];
    const uint8_t corners[4] = {sample(0, 0, c), sample(0, lastColumn, c), sample(lastRow, 0, c),
                                sample(lastRow, lastColumn, c)};
    for (long long y = 0; y <= lastRow; ++y) {
      const uint64_t above = static_cast<uint64_t>(r - y), below = static_cast<uint64_t>(r - (lastRow - y));
      for (long long xr = 0; xr < width; ++xr) {
        const long long x = left + xr;
        const uint64_t before = static_cast<uint64_t>(r - x), after = static_cast<uint64_t>(r - (lastColumn - x));
        const uint64_t cornerWeight[4] = {above * before, above * after, below * before, below * after};
        uint64_t count = 0;
        int v = 0;
        for (; v < 255; ++v) {
          count += all[v] + above * firstRow[v] + below * lastRowH[v] + before * firstColumn[v] +
                   after * lastColumnH[v];
          for (int k = 0; k < 4; ++k)
            if (corners[k] == v) count += cornerWeight[k];
          if (count > half) break;
        }
        out[(static_cast<size_t>(y) * width + xr) * p + c] = static_cast<uint8_t>(v);
      }
    }
  }
  for (long long y = 0; y <= lastRow; ++y)
    StorePixels(RowAt(bits, top + y, stride) + static_cast<long long>(left) * p,
                out.data() + static_cast<size_t>(y) * width * p, width, p, false);
}

}  // namespace

void MedianRegion(unsigned char* bits, int radius, int imageWidth, int bpp, int stride, int left,
                  int top, int width, int height) {
  const int p = bpp / 8;
  const long long n = 2LL * radius + 1;
  if (n > (1LL << 20)) throw std::bad_alloc();
  // Windows that reach past every side of the region (rows) and of the image (columns).
  const long long r = radius;
  if (imageWidth > 0 && r >= height - 1LL && r >= left + static_cast<long long>(width) - 1 &&
      r >= imageWidth - 1LL - left) {
    CheckSize(static_cast<long long>(width) * height * p);
    MedianOfWholeWindows(bits, r, imageWidth, p, stride, left, top, width, height);
    return;
  }
#if defined(TN_RANK_AVX2)
  if (radius == 1 && HaveAvx2()) {
    const RowExtension x(bpp, imageWidth, left, width, 1, 1);
    CheckSize(x.RowBytes() * height);  // the limit of the plain route's copy
    Median3StreamAvx2(
        height, 0, height - 1, x.RowBytes(), width, p, false,
        [&](long long y, uint8_t* dst) { x.Copy(RowAt(bits, top + y, stride), dst); },
        [&](long long y) { return RowAt(bits, top + y, stride) + static_cast<long long>(left) * p; });
    return;
  }
#endif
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
#if defined(TN_RANK_AVX2)
  if (HaveAvx2()) {
    if (maximum)
      ExtremeWindowAvx2<true>(bits, size, imageWidth, bpp, stride, left, top, width, height);
    else
      ExtremeWindowAvx2<false>(bits, size, imageWidth, bpp, stride, left, top, width, height);
    return;
  }
#endif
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
