#include "filters/cleanup/ErrorDiffusion.h"

#include <algorithm>
#include <array>

#include "common/raster/raster_internal.h"

namespace tn::filters {

namespace {

// Grey of a colour pixel: floor((blue + green + red) / 3) for sums 0..765.
const std::array<uint8_t, 766>& ThirdTable() {
  static const std::array<uint8_t, 766> table = [] {
    std::array<uint8_t, 766> t{};
    for (int s = 0; s < 766; ++s) t[s] = static_cast<uint8_t>(s / 3);
    return t;
  }();
  return table;
}

int BytesPerPixel(int bpp) { return bpp / 8; }

// Grey value of a pixel above 8 bpp; 48/64 bpp take the high byte of each 16-bit channel
// (channels little-endian, so the high byte is the second of the two).
int GreyAbove8(const unsigned char* p, int bpp) {
  const auto& third = ThirdTable();
  if (bpp == 24 || bpp == 32) return third[p[0] + p[1] + p[2]];
  return third[p[1] + p[3] + p[5]];
}

// Black (0) or white (all ones) in the colour samples of a pixel; alpha is not written.
void WritePixel(unsigned char* p, int bpp, bool white) {
  const unsigned char v = white ? 0xFF : 0x00;
  switch (bpp) {
    case 8: p[0] = v; break;
    case 24:
    case 32: p[0] = p[1] = p[2] = v; break;
    default: p[0] = p[1] = p[2] = p[3] = p[4] = p[5] = v; break;  // 48, 64
  }
}

}  // namespace

const DiffusionKernel& DiffusionKernel::FloydSteinberg() {
  static const DiffusionKernel k{16, 2, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
  return k;
}

const DiffusionKernel& DiffusionKernel::Burkes() {
  static const DiffusionKernel k{
      32, 2, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}};
  return k;
}

const DiffusionKernel& DiffusionKernel::Stucki() {
  static const DiffusionKernel k{42, 3, {{1, 0, 8}, {2, 0, 4},
                                         {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                         {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}};
  return k;
}

CErrorDiffusion::CErrorDiffusion(const DiffusionKernel& kernel) : kernel_(kernel) {
  push_.reserve(kernel.weights.size());
  for (const DiffusionWeight& w : kernel.weights) {
    std::vector<int32_t> table(511);
    for (int e = -255; e <= 255; ++e) table[e + 255] = w.weight * e / kernel.divisor;
    push_.push_back(std::move(table));
  }
}

void CErrorDiffusion::Dither(unsigned char* bits, int errorDivisor, int bpp, int stride,
                             int left, int top, int width, int height) const {
  const int bytesPerPixel = BytesPerPixel(bpp);
  const size_t w = static_cast<size_t>(width);
  const unsigned long long count = static_cast<unsigned long long>(width) * height;

  // Everything is allocated before the first pixel changes. No grey copy of the region is
  // kept: a pixel's grey is taken again from the pixel itself, which is still unchanged when
  // the pass reaches it (each pixel is written only at its own turn).
  std::vector<std::vector<int32_t>> errors(kernel_.rows, std::vector<int32_t>(w, 0));

  auto rowAt = [&](long long y) {
    return tn::raster::RowAt(bits, top + y, stride) + static_cast<long long>(left) * bytesPerPixel;
  };

  // Pre-pass: grey values and their mean.
  unsigned long long sum = 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = rowAt(y);
    for (int x = 0; x < width; ++x, p += bytesPerPixel)
      sum += static_cast<unsigned>(bpp == 8 ? p[0] : GreyAbove8(p, bpp));
  }
  const int mean = static_cast<int>(sum / count);

  struct Tap {
    int dx;
    int dy;
    const int32_t* push;  // indexed by error + 255
  };
  // Pushes along the pixel's own row (dx 1 and 2) travel in two carries; pushes into later
  // rows go through the accumulator rows.
  static const int32_t kNoPush[511] = {};
  const int32_t* right1 = kNoPush;
  const int32_t* right2 = kNoPush;
  std::vector<Tap> downTaps;
  for (size_t i = 0; i < kernel_.weights.size(); ++i) {
    const DiffusionWeight& k = kernel_.weights[i];
    if (k.dy == 0) (k.dx == 1 ? right1 : right2) = push_[i].data();
    else downTaps.push_back({k.dx, k.dy, push_[i].data()});
  }

  // Columns 2 .. width - 4 take every tap of the kernel (|dx| <= 2) without an edge test.
  const int interiorFirst = 2;
  const int interiorLast = width - 4;
  std::vector<int32_t*> target(kernel_.rows);
  std::vector<Tap> rowTaps;
  for (int y = 0; y < height; ++y) {
    for (int r = 0; r < kernel_.rows; ++r) target[r] = errors[r].data();
    // Taps into rows past the region are dropped for the whole row.
    rowTaps.clear();
    for (const Tap& t : downTaps)
      if (y + t.dy <= height - 1) rowTaps.push_back(t);
    const Tap* tapsBegin = rowTaps.data();
    const Tap* tapsEnd = tapsBegin + rowTaps.size();

    unsigned char* p = rowAt(y);
    const int32_t* current = target[0];
    int32_t carry1 = 0;  // pushed from the left into this column
    int32_t carry2 = 0;  // pushed from the left into the next column
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
      // Nothing moves right into the last column: its carries are dropped.
      const int32_t error = x == width - 1 ? current[x] : current[x] + carry1;
      const int value = bpp == 8 ? p[0] : GreyAbove8(p, bpp);
      // 10 x error / divisor, truncated; exact without a division for the usual divisor 10.
      const int spread = errorDivisor == 10 ? error : 10 * error / errorDivisor;
      const int v = std::clamp(value + spread, 0, 255);
      const bool white = v >= mean;
      WritePixel(p, bpp, white);
      const int index = (white ? v - 255 : v) + 255;
      carry1 = carry2 + right1[index];
      carry2 = right2[index];
      if (x >= interiorFirst && x <= interiorLast) {
        for (const Tap* t = tapsBegin; t != tapsEnd; ++t) target[t->dy][x + t->dx] += t->push[index];
        continue;
      }
      for (const Tap* t = tapsBegin; t != tapsEnd; ++t) {
        const long long tx = static_cast<long long>(x) + t->dx;
        // Nothing left of the region, and nothing moves right into the last column.
        if (tx < 0 || (t->dx > 0 && tx > width - 2)) continue;
        target[t->dy][tx] += t->push[index];
      }
    }
    // The next row's accumulators become current; the freed row is cleared.
    std::rotate(errors.begin(), errors.begin() + 1, errors.end());
    std::fill(errors.back().begin(), errors.back().end(), 0);
  }
}

}  // namespace tn::filters
