/*
 * Whitens small stroke-like marks in the outer tenth of a 1-bit page. RemoveStaplesFromPage works
 * on a private copy: six passes look for upright and level strokes, then four for slanted ones,
 * each asking the tracer for the blob boxes of one edge band. DeleteBoxes whitens its boxes
 * outright, while DeleteBoxesDiagonal first checks that the ink follows a diagonal. The passes
 * share the copy, so later ones see what earlier ones whitened, and the page is written only after
 * the last has succeeded.
 */
#include "filters/cleanup/StapleRemoval.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"
#include "filters/cleanup/BlobFramework.h"

namespace tn::filters {

namespace {

// A 0 bit is black and the leftmost pixel is the high bit: x 10 is bit 5 of byte 1. There is no
// bounds check, so callers must stay inside the buffer.
inline bool Black(const unsigned char* bits, int stride, long long x, long long y) {
  return !((tn::raster::RowAt(bits, y, stride)[x >> 3] >> (7 - (x & 7))) & 1);
}

long long CountBlackBox(const unsigned char* bits, int stride, const tagTVC_RECT& r) {
  long long black = 0;
  for (int64_t y = r.top; y <= r.bottom; ++y)
    for (int64_t x = r.left; x <= r.right; ++x) black += Black(bits, stride, x, y);
  return black;
}

// Right and bottom are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
void Paint(unsigned char* bits, int stride, const tagTVC_RECT& r) {
  CImageBuffer::PaintRectangle(bits, 0, 0, 1, stride, static_cast<int>(r.left), static_cast<int>(r.top),
                               static_cast<int>(r.right - r.left + 1), static_cast<int>(r.bottom - r.top + 1));
}

}  // namespace

// Distance from x to the first white pixel on its right, or to limit, whose column is not read.
// Pixel x itself is not tested, so the result is at least 1 when limit is beyond x. With 4 to 6
// black, x 4 gives 3.
int goRight(const unsigned char* bits, int stride, int x, int row, int limit) {
  long long e = static_cast<long long>(x) + 1;
  while (e < limit && Black(bits, stride, e, row)) ++e;
  return static_cast<int>(e - x);
}

int goLeft(const unsigned char* bits, int stride, int x, int row) {
  long long d = static_cast<long long>(x) - 1;
  while (d >= 0 && Black(bits, stride, d, row)) --d;
  return static_cast<int>(x - d);
}

// Walks a Bresenham line, both end points included, and at each black point adds the length of the
// horizontal run through it. Both stopping columns are counted: a run over 4 to 6 stops at 7 and 3
// and adds 5.
unsigned investigateDiagonal(const unsigned char* bits, int stride, int x0, int y0, int x1, int y1,
                             int limit) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = (dx > dy ? dx : -dy) / 2;
  int x = x0, y = y0;
  unsigned sum = 0;
  for (;;) {
    if (Black(bits, stride, x, y)) {
      const long long r = static_cast<long long>(x) + goRight(bits, stride, x, y, limit);
      const long long t = static_cast<long long>(x) - goLeft(bits, stride, x, y);
      sum += static_cast<unsigned>(r - t + 1);
    }
    if (x == x1 && y == y1) break;
    // Both tests use the error from before this step, so x and y can advance together. From (0,0)
    // to (4,2) the points are (0,0), (1,0), (2,1), (3,1), (4,2).
    const int e = error;
    if (e > -dx) {
      error -= dy;
      x += sx;
    }
    if (e < dy) {
      error += dx;
      y += sy;
    }
  }
  return sum;
}

void DeleteBoxes(unsigned char* bits, int stride, int count, const tagTVC_RECT* rects) {
  for (int i = 0; i < count; ++i) Paint(bits, stride, rects[i]);
}

double DeleteBoxesDiagonal(unsigned char* bits, int stride, int count, const tagTVC_RECT* rects) {
  double ratio = 0;
  for (int i = 0; i < count; ++i) {
    const tagTVC_RECT& r = rects[i];
    const long long black = CountBlackBox(bits, stride, r);
    // An empty box would divide by zero below.
    if (black == 0) continue;
    const int l = static_cast<int>(r.left), t = static_cast<int>(r.top);
    const int rt = static_cast<int>(r.right), b = static_cast<int>(r.bottom);
    ratio = static_cast<double>(investigateDiagonal(bits, stride, l, t, rt, b, rt)) / black;
    if (ratio > 0.5) Paint(bits, stride, r);
    ratio = static_cast<double>(investigateDiagonal(bits, stride, rt, t, l, b, rt)) / black;
    if (ratio > 0.5) Paint(bits, stride, r);
  }
  return ratio;
}

int RemoveStaplesFromPage(unsigned char* bits, int dpi, int width, int height, int bpp,
                          int stride) {
  if (bpp != 1) return 2;
  if (width <= 0 || height <= 0) return 0;
  const int rowBytes = (width + 7) / 8;
  std::unique_ptr<unsigned char, decltype(&std::free)> copy(
      static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rowBytes) * height)), &std::free);
  if (!copy) return 3;
  const int copied = CopyRegion(copy.get(), rowBytes, bits, 1, stride, 0, 0, width, height);
  if (copied != 0) return copied;
  const int R = static_cast<int>((dpi + 99LL) / 100);  // ceil(dpi / 100) for the resolutions scanners use
  // Here dpi / 100 rounds down, while R rounds up: 150 dpi gives R 2 and L 50, 300 dpi gives R 3
  // and L 120.
  const int L = 35 * (dpi / 100) + 15;
  struct Band { int left, top, width, height; };
  const Band topBand{0, 0, width, height / 10};
  const Band bottomBand{0, height - height / 10, width, height / 10};
  const Band leftBand{0, 0, width / 10, height};
  const Band rightBand{width - width / 10, 0, width / 10, height};
  auto run = [&](const Band& band, int minW, int maxW, int minH, int maxH, int minFill, int maxFill,
                 bool diagonal) -> int {
    // A page under 10 pixels wide or high has bands of size 0, which are skipped as success.
    if (band.width <= 0 || band.height <= 0) return 0;
    int count = 0;
    tagTVC_RECT* rects = nullptr;
    const int status = IdentifyBlobsWithSpecificRange(copy.get(), 1, rowBytes, band.left, band.top, band.width,
                                                      band.height, &count, &rects, true, minW, maxW, minH,
                                                      maxH, minFill, maxFill);
    if (status != 0) return status;
    if (diagonal)
      DeleteBoxesDiagonal(copy.get(), rowBytes, count, rects);
    else
      DeleteBoxes(copy.get(), rowBytes, count, rects);
    // The box array belongs to this function once the tracer succeeds, and is released with free.
    std::free(rects);
    return 0;
  };
  // At 300 dpi an upright stroke is 1 to 15 wide and 30 to 120 high, and a level one has these
  // swapped. The side bands are searched for upright strokes only.
  const struct { const Band* band; bool upright; } straight[] = {
      {&topBand, true}, {&topBand, false}, {&bottomBand, true}, {&bottomBand, false},
      {&leftBand, true}, {&rightBand, true}};
  for (const auto& s : straight) {
    const int status = s.upright ? run(*s.band, 1, 5 * R, 10 * R, L, 1, 100, false)
                                 : run(*s.band, 10 * R, L, 1, 5 * R, 1, 100, false);
    if (status != 0) return status;
  }
  // Slanted strokes may have any box up to L on each side, but the fill limit drops from 100 to
  // 30, because a thin slanted line covers little of its box.
  for (const Band* band : {&topBand, &bottomBand, &leftBand, &rightBand}) {
    const int status = run(*band, 1, L, 1, L, 1, 30, true);
    if (status != 0) return status;
  }
  SetRegion_1(bits, copy.get(), width, height, stride, 0, 0, rowBytes, width, height);
  return 0;
}

}  // namespace tn::filters
