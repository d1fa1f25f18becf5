#include "filters/cleanup/BackgroundSubtraction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"
#include "filters/cleanup/GaussianBlur.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

BallParameters BallFor(int radius) {
  BallParameters b{};
  if (radius <= 10) b.factor = 1, b.trimPercent = 24;
  else if (radius <= 30) b.factor = 2, b.trimPercent = 24;
  else if (radius <= 100) b.factor = 4, b.trimPercent = 32;
  else b.factor = 8, b.trimPercent = 40;
  b.radius = radius / b.factor;
  if (b.radius < 2) b.radius = 1;
  b.trim = b.trimPercent * b.radius / 100;
  b.halfWidth = std::max<long long>(b.radius - b.trim, 1);
  return b;
}

unsigned char MaxThree(unsigned char a, unsigned char b, unsigned char c) { return std::max(a, std::max(b, c)); }
unsigned char MinThree(unsigned char a, unsigned char b, unsigned char c) { return std::min(a, std::min(b, c)); }

void ShrinkImage(const unsigned char* source, unsigned char** destination, int factor, int width, int height,
                 int sourceWidth) {
  for (long long i = 0; i < height; ++i) {
    unsigned char* out = destination[i];
    if (factor < 1) {
      std::memset(out, 255, static_cast<size_t>(std::max(width, 0)));
      continue;
    }
    for (long long j = 0; j < width; ++j) {
      unsigned char m = 255;
      for (long long y = i * factor; y < (i + 1) * factor; ++y) {
        const unsigned char* in = source + y * sourceWidth + j * factor;
        for (int x = 0; x < factor; ++x) m = std::min(m, in[x]);
      }
      out[j] = m;
    }
  }
}

namespace {

using tn::raster::RowAt;

// The ball's heights: (2e + 1) x (2e + 1) values, round(sqrt(X^2 - (j - e)^2 - (i - e)^2))
// where the root exists, else 0. Held in 32 bits, so that balls of radii above 2047 (heights
// above 255) keep their shape.
std::vector<int32_t> BallPatch(const BallParameters& b) {
  const long long side = 2 * b.halfWidth + 1;
  std::vector<int32_t> patch(static_cast<size_t>(side * side));
  const long long x2 = b.radius * b.radius;
  for (long long i = 0; i < side; ++i)
    for (long long j = 0; j < side; ++j) {
      const long long arg = x2 - (j - b.halfWidth) * (j - b.halfWidth) - (i - b.halfWidth) * (i - b.halfWidth);
      patch[static_cast<size_t>(i * side + j)] =
          arg >= 0 ? static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(arg)) + 0.5)) : 0;
    }
  return patch;
}

// The ball rolled under the shrunken image (sh rows of sw pixels): returns the grid heights
// (sh x sw, 0 where the ball never reached). The ball's height z is carried from one window
// position to the next, in raster order over positions (1..sh + W - 2) x (1..sw + W - 2)
// with W = 2e; only the inner pixels (rows 1..sh - 2, columns 1..sw - 2) take part.
//
// Per position the ball rises to z' = min(z + 255, E) with E the smallest shrunken value
// minus patch height over the taking-part pixels it covers (none: z + 255); it then raises
// every covered pixel to its patch height + z' (only patch columns from e on when the ball
// had to sink). E does not depend on z and the raising is a maximum, so a whole row of
// positions is done in three sweeps: E for all positions (vectorised over positions), z
// along the row, then the raising (vectorised).
std::vector<int32_t> RollBall(const std::vector<unsigned char>& shrunk, long long sh, long long sw,
                              const BallParameters& b, const std::vector<int32_t>& patch) {
  std::vector<int32_t> grid(static_cast<size_t>(sh * sw), 0);
  const long long e = b.halfWidth, w = 2 * e, side = w + 1;
  const long long positions = sw + w - 2;  // xp = 1..positions
  if (positions < 1) return grid;
  constexpr int32_t kNone = INT32_MAX;
  constexpr int32_t kSkip = INT32_MIN / 2;  // height + kSkip never raises anything
  std::vector<int32_t> lowest(static_cast<size_t>(positions + 1)), raiseAll(lowest.size()), raiseRight(lowest.size());
  const bool inner = sh >= 3 && sw >= 3;
  long long z = 0;
  for (long long yp = 1; yp <= sh + w - 2; ++yp) {
    // Patch rows over taking-part rows: row = yp - W + i within 1..sh - 2.
    const long long iFirst = std::max(0LL, 1 - (yp - w)), iLast = std::min(w, sh - 2 - (yp - w));
    const bool any = inner && iFirst <= iLast;
    std::fill(lowest.begin(), lowest.end(), kNone);
    if (any) {
      for (long long i = iFirst; i <= iLast; ++i) {
        const unsigned char* row = shrunk.data() + (yp - w + i) * sw;
        const int32_t* heights = patch.data() + i * side;
        for (long long j = 0; j <= w; ++j) {
          // Positions whose column xp - W + j lies in 1..sw - 2.
          const int32_t h = heights[j];
          const long long from = w - j + 1, to = sw - 2 + w - j;
          const unsigned char* s = row + (from - w + j);
          int32_t* l = lowest.data() + from;
          for (long long n = 0; n <= to - from; ++n) l[n] = std::min(l[n], static_cast<int32_t>(s[n]) - h);
        }
      }
    }
    for (long long xp = 1; xp <= positions; ++xp) {
      const int32_t low = lowest[xp];
      const long long zmin = low == kNone ? 255 : std::min<long long>(255, low - z);
      z += zmin;
      raiseAll[xp] = low == kNone ? kSkip : static_cast<int32_t>(z);
      raiseRight[xp] = low == kNone || zmin < 0 ? kSkip : static_cast<int32_t>(z);
    }
    if (!any) continue;
    for (long long i = iFirst; i <= iLast; ++i) {
      int32_t* row = grid.data() + (yp - w + i) * sw;
      const int32_t* heights = patch.data() + i * side;
      for (long long j = 0; j <= w; ++j) {
        const int32_t h = heights[j];
        const int32_t* raise = j >= e ? raiseAll.data() : raiseRight.data();
        const long long from = w - j + 1, to = sw - 2 + w - j;
        int32_t* g = row + (from - w + j);
        const int32_t* r = raise + from;
        for (long long n = 0; n <= to - from; ++n) g[n] = std::max(g[n], h + r[n]);
      }
    }
  }
  return grid;
}

// Steps after the rolling: the grid heights spread over the full-size background by linear
// interpolation, then extrapolated into the bands outside the rolled area.
void Enlarge(std::vector<unsigned char>& bg, const std::vector<int32_t>& grid, long long width, long long height,
             long long f, long long sh, long long sw) {
  auto at = [&](long long x, long long y) -> unsigned char& { return bg[static_cast<size_t>(y * width + x)]; };
  for (long long r = 0; r < sh; ++r)
    for (long long c = 0; c < sw; ++c)
      if (grid[static_cast<size_t>(r * sw + c)] > 0) at(c * f, r * f) = static_cast<unsigned char>(grid[static_cast<size_t>(r * sw + c)]);
  if (f >= 2 && sw >= 2 && sh >= 3) {
    for (long long r = 1; r <= sh - 2; ++r)
      for (long long c = 1; c <= sw - 1; ++c) {
        const int g0 = at((c - 1) * f, r * f), g1 = at(c * f, r * f);
        for (long long m = 1; m < f; ++m) at((c - 1) * f + m, r * f) = static_cast<unsigned char>(g0 + (g1 - g0) * m / f);
        for (long long x = (c - 1) * f + 1; x <= c * f; ++x) {
          const int t = at(x, (r - 1) * f), b = at(x, r * f);
          for (long long m = 1; m < f; ++m) at(x, (r - 1) * f + m) = static_cast<unsigned char>(t + (b - t) * m / f);
        }
      }
  }
  // Bands need a rolled area (at least 3 shrunken rows and columns).
  if (sh < 3 || sw < 3) return;
  const long long r0 = (sh - 2) * f, c0 = (sw - 2) * f;
  auto clip = [](long long v) { return static_cast<unsigned char>(std::clamp<long long>(v, 0, 255)); };
  for (long long x = f; x <= (sw - 1) * f - 1; ++x) {
    const long long a = at(x, f), b = at(x, f + 1);
    for (long long k = 1; k <= f; ++k) at(x, f - k) = clip(a + k * (a - b));
    const long long c = at(x, r0), d = at(x, r0 - 1);
    for (long long k = 1; k <= height - 1 - r0; ++k) at(x, r0 + k) = clip(c + k * (c - d));
  }
  for (long long y = 0; y < height; ++y) {
    const long long c = at(f, y), d = at(f + 1, y);
    for (long long k = 1; k <= f; ++k) at(f - k, y) = clip(c + k * (c - d));
    // Three pixels wide at factor 1 the second source would lie left of the image: it is
    // taken from the rolled area instead.
    const long long p = at(c0 - 1, y), q = at(c0 - 2 >= 0 ? c0 - 2 : f, y);
    for (long long k = 1; k <= width - c0; ++k) at(c0 - 1 + k, y) = clip(p + k * (p - q));
  }
}

// Steps 3 to 11 on a whole packed 24-bit image.
int32_t SubtractFrom24(unsigned char* image, long long stride, int width, int height, int radius, int mode) {
  const long long w = width, h = height;
  std::vector<unsigned char> grey, bg, shrunk;
  std::vector<int32_t> patch;
  const BallParameters ball = BallFor(radius);
  const long long side = 2 * ball.halfWidth + 1;
  if (side > (1 << 14)) return kStatusOutOfMemory;  // a patch of more than 2^28 heights
  const long long f = ball.factor, sw = w / f, sh = h / f;
  try {
    grey.resize(static_cast<size_t>(w * h));
    bg.assign(static_cast<size_t>(w * h), 0);
    shrunk.resize(static_cast<size_t>(sw * sh));
    patch = BallPatch(ball);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // Grey: the largest channel of every pixel, blurred. (Blurring the three equal channels
  // of a 24-bit copy gives this value in each.)
  for (long long y = 0; y < h; ++y) {
    const unsigned char* in = image + y * stride;
    unsigned char* out = grey.data() + y * w;
    for (long long x = 0; x < w; ++x, in += 3) out[x] = MaxThree(in[0], in[1], in[2]);
  }
  const int32_t blurred = GaussianBlur(grey.data(), 3, 8, width, 0, 0, width, height);
  if (blurred != kStatusOk) return kStatusOutOfMemory;
  std::vector<unsigned char*> rows(static_cast<size_t>(sh));
  for (long long i = 0; i < sh; ++i) rows[i] = shrunk.data() + i * sw;
  ShrinkImage(grey.data(), rows.data(), static_cast<int>(f), static_cast<int>(sw), static_cast<int>(sh), width);
  std::vector<int32_t> grid;
  try {
    grid = RollBall(shrunk, sh, sw, ball, patch);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  Enlarge(bg, grid, w, h, f, sh, sw);
  for (long long y = 0; y < h; ++y) {
    unsigned char* p = image + y * stride;
    const unsigned char* b = bg.data() + y * w;
    for (long long x = 0; x < w; ++x, p += 3)
      for (int ch = 0; ch < 3; ++ch)
        p[ch] = static_cast<unsigned char>(mode == 0 ? std::max(0, p[ch] - b[x]) : std::min(255, p[ch] + b[x]));
  }
  return kStatusOk;
}

}  // namespace

int32_t SubtractBackground(unsigned char* bits, int radius, int mode, int imageWidth, int imageHeight, int bpp,
                           int stride, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return kStatusOk;
  const bool whole = width == imageWidth && height == imageHeight;
  if (whole && bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return kStatusInvalidArgument;
  if (whole && bpp == 24) return SubtractFrom24(bits, stride, width, height, radius, mode);
  // Other depths and parts of an image go through a packed 24-bit copy.
  unsigned char* packed = CopyRegion2RGB(bits, bpp, stride, left, top, width, height);
  if (!packed) return kStatusOutOfMemory;
  const long long rowBytes = 3LL * width;
  if (rowBytes > INT_MAX) {
    std::free(packed);
    return kStatusOutOfMemory;
  }
  const int32_t status = SubtractFrom24(packed, rowBytes, width, height, radius, mode);
  if (status == kStatusOk) {
    if (bpp == 24) {
      for (long long y = 0; y < height; ++y)
        std::memcpy(RowAt(bits, top + y, stride) + 3LL * left, packed + y * rowBytes, static_cast<size_t>(rowBytes));
    } else {
      SetRGBRegion(bits, packed, bpp, stride, left, top, width, height, true);
    }
  }
  std::free(packed);
  return status;
}

}  // namespace tn::filters
