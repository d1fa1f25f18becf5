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
  const size_t count = w * static_cast<size_t>(height);

  // Everything is allocated before the first pixel changes.
  std::vector<std::vector<int32_t>> errors(kernel_.rows, std::vector<int32_t>(w, 0));
  std::vector<int32_t> grey;
  if (bpp != 8) grey.resize(count);

  auto pixelAt = [&](long long y, long long x) {
    return tn::raster::RowAt(bits, top + y, stride) + (left + x) * bytesPerPixel;
  };

  // Pre-pass: grey values and their mean.
  unsigned long long sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = pixelAt(y, x);
      const int g = bpp == 8 ? p[0] : GreyAbove8(p, bpp);
      if (bpp != 8) grey[static_cast<size_t>(y) * w + x] = g;
      sum += static_cast<unsigned>(g);
    }
  }
  const int mean = static_cast<int>(sum / count);

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = pixelAt(y, x);
      const int g = bpp == 8 ? p[0] : grey[static_cast<size_t>(y) * w + x];
      int v = g + 10 * errors[0][x] / errorDivisor;
      v = std::clamp(v, 0, 255);
      const bool white = v >= mean;
      WritePixel(p, bpp, white);
      const int e = white ? v - 255 : v;
      for (size_t i = 0; i < kernel_.weights.size(); ++i) {
        const DiffusionWeight& k = kernel_.weights[i];
        const int tx = x + k.dx;
        if (y + k.dy > height - 1 || tx < 0) continue;
        if (k.dx > 0 && tx > width - 2) continue;
        errors[k.dy][tx] += push_[i][e + 255];
      }
    }
    // The next row's accumulators become current; the freed row is cleared.
    std::rotate(errors.begin(), errors.begin() + 1, errors.end());
    std::fill(errors.back().begin(), errors.back().end(), 0);
  }
}

}  // namespace tn::filters
