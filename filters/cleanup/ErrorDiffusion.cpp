#include "filters/cleanup/ErrorDiffusion.h"

#include <algorithm>
#include <array>

#include "common/raster/raster_internal.h"
#include "filters/common/CpuFeatures.h"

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

// Grey value of a pixel of kBytes bytes; 48/64 bpp (6 and 8 bytes) take the high byte of
// each 16-bit channel (channels little-endian, so the high byte is the second of the two).
template <int kBytes>
int GreyOf(const unsigned char* p) {
  if constexpr (kBytes == 1) {
    return p[0];
  } else if constexpr (kBytes <= 4) {
    return ThirdTable()[p[0] + p[1] + p[2]];
  } else {
    return ThirdTable()[p[1] + p[3] + p[5]];
  }
}

// Black (0) or white (all ones) in the colour samples of a pixel; alpha is not written.
template <int kBytes>
void WritePixel(unsigned char* p, bool white) {
  const unsigned char v = white ? 0xFF : 0x00;
  if constexpr (kBytes == 1) {
    p[0] = v;
  } else if constexpr (kBytes <= 4) {
    p[0] = p[1] = p[2] = v;
  } else {
    p[0] = p[1] = p[2] = p[3] = p[4] = p[5] = v;
  }
}

// Sum of the greys of a row, in runs short enough for 32-bit sums; the grey of a colour
// pixel is floor(sum / 3) computed as (sum * 43691) >> 17 (exact up to 1530), which
// vectorizes where the table lookup of the pass cannot.
template <int kBytes>
inline unsigned long long GreySumBody(const unsigned char* p, int width) {
  unsigned long long total = 0;
  for (int start = 0; start < width; start += 1 << 16) {
    const int end = std::min(width, start + (1 << 16));
    uint32_t sum = 0;
    for (int x = start; x < end; ++x) {
      const unsigned char* q = p + static_cast<size_t>(x) * kBytes;
      if constexpr (kBytes == 1) {
        sum += q[0];
      } else if constexpr (kBytes <= 4) {
        sum += (static_cast<uint32_t>(q[0] + q[1] + q[2]) * 43691u) >> 17;
      } else {
        sum += (static_cast<uint32_t>(q[1] + q[3] + q[5]) * 43691u) >> 17;
      }
    }
    total += sum;
  }
  return total;
}

template <int kBytes>
unsigned long long GreySum(const unsigned char* p, int width) {
  return GreySumBody<kBytes>(p, width);
}

template <int kBytes>
__attribute__((target("avx2"))) unsigned long long GreySumAvx2(const unsigned char* p,
                                                               int width) {
  return GreySumBody<kBytes>(p, width);
}

// What a row of the pass needs besides its pixels and its taps into the later rows.
struct RowPass {
  const int32_t* right1;  // push to the next column, indexed by error + 255
  const int32_t* right2;  // push to the column after it
  int errorDivisor;
  int mean;
  int width;
};

// A push into a later row: its accumulator row, its column offset and its push table.
struct RowTap {
  int32_t* row;
  int dx;
  const int32_t* push;
};

// Dithers one row of pixels. kTaps is the number of taps into later rows when it is fixed
// (the loop over them is then unrolled), or -1 for any number.
template <int kBytes, int kTaps>
void DitherRow(unsigned char* p, const int32_t* current, const std::vector<RowTap>& taps,
               const RowPass& pass) {
  constexpr int kMost = kTaps >= 0 ? kTaps : 1;
  const int tapCount = kTaps >= 0 ? kTaps : static_cast<int>(taps.size());
  // The fixed taps are kept in locals, out of reach of the stores into the rows.
  int32_t* rows[kMost > 0 ? kMost : 1] = {};
  int dxs[kMost > 0 ? kMost : 1] = {};
  const int32_t* pushes[kMost > 0 ? kMost : 1] = {};
  if constexpr (kTaps > 0) {
    for (int i = 0; i < kTaps; ++i) {
      rows[i] = taps[i].row;
      dxs[i] = taps[i].dx;
      pushes[i] = taps[i].push;
    }
  }
  const int width = pass.width;
  // Columns 2 .. width - 4 take every tap of the kernel (|dx| <= 2) without an edge test.
  const int interiorFirst = 2;
  const int interiorLast = width - 4;
  int32_t carry1 = 0;  // pushed from the left into this column
  int32_t carry2 = 0;  // pushed from the left into the next column
  for (int x = 0; x < width; ++x, p += kBytes) {
    // Nothing moves right into the last column: its carries are dropped.
    const int32_t error = x == width - 1 ? current[x] : current[x] + carry1;
    const int value = GreyOf<kBytes>(p);
    // 10 x error / divisor, truncated; exact without a division for the usual divisor 10.
    const int spread = pass.errorDivisor == 10 ? error : 10 * error / pass.errorDivisor;
    const int v = std::clamp(value + spread, 0, 255);
    const bool white = v >= pass.mean;
    WritePixel<kBytes>(p, white);
    const int index = (white ? v - 255 : v) + 255;
    carry1 = carry2 + pass.right1[index];
    carry2 = pass.right2[index];
    if (x >= interiorFirst && x <= interiorLast) {
      if constexpr (kTaps >= 0) {
        for (int i = 0; i < kTaps; ++i) rows[i][x + dxs[i]] += pushes[i][index];
      } else {
        for (const RowTap& t : taps) t.row[x + t.dx] += t.push[index];
      }
      continue;
    }
    for (int i = 0; i < tapCount; ++i) {
      const RowTap& t = taps[i];
      const long long tx = static_cast<long long>(x) + t.dx;
      // Nothing left of the region, and nothing moves right into the last column.
      if (tx < 0 || (t.dx > 0 && tx > width - 2)) continue;
      t.row[tx] += t.push[index];
    }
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
  // The pixel loops are compiled once per pixel size.
  switch (bpp) {
    case 8: return DitherPixels<1>(bits, errorDivisor, stride, left, top, width, height);
    case 24: return DitherPixels<3>(bits, errorDivisor, stride, left, top, width, height);
    case 32: return DitherPixels<4>(bits, errorDivisor, stride, left, top, width, height);
    case 48: return DitherPixels<6>(bits, errorDivisor, stride, left, top, width, height);
    default: return DitherPixels<8>(bits, errorDivisor, stride, left, top, width, height);
  }
}

template <int kBytes>
void CErrorDiffusion::DitherPixels(unsigned char* bits, int errorDivisor, int stride, int left,
                                   int top, int width, int height) const {
  constexpr int bytesPerPixel = kBytes;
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
  const bool avx2 = HaveAvx2();
  for (int y = 0; y < height; ++y)
    sum += avx2 ? GreySumAvx2<kBytes>(rowAt(y), width) : GreySum<kBytes>(rowAt(y), width);
  const int mean = static_cast<int>(sum / count);

  // Pushes along the pixel's own row (dx 1 and 2) travel in two carries; pushes into later
  // rows go through the accumulator rows.
  static const int32_t kNoPush[511] = {};
  RowPass pass{};
  pass.right1 = kNoPush;
  pass.right2 = kNoPush;
  pass.errorDivisor = errorDivisor;
  pass.mean = mean;
  pass.width = width;
  struct Tap {
    int dx;
    int dy;
    const int32_t* push;  // indexed by error + 255
  };
  std::vector<Tap> downTaps;
  for (size_t i = 0; i < kernel_.weights.size(); ++i) {
    const DiffusionWeight& k = kernel_.weights[i];
    if (k.dy == 0) (k.dx == 1 ? pass.right1 : pass.right2) = push_[i].data();
    else downTaps.push_back({k.dx, k.dy, push_[i].data()});
  }

  std::vector<RowTap> rowTaps;
  rowTaps.reserve(downTaps.size());
  for (int y = 0; y < height; ++y) {
    // Taps into rows past the region are dropped for the whole row.
    rowTaps.clear();
    for (const Tap& t : downTaps)
      if (y + t.dy <= height - 1) rowTaps.push_back({errors[t.dy].data(), t.dx, t.push});
    // The kernels' tap counts get a loop of fixed length.
    switch (rowTaps.size()) {
      case 0: DitherRow<kBytes, 0>(rowAt(y), errors[0].data(), rowTaps, pass); break;
      case 3: DitherRow<kBytes, 3>(rowAt(y), errors[0].data(), rowTaps, pass); break;
      case 5: DitherRow<kBytes, 5>(rowAt(y), errors[0].data(), rowTaps, pass); break;
      case 10: DitherRow<kBytes, 10>(rowAt(y), errors[0].data(), rowTaps, pass); break;
      default: DitherRow<kBytes, -1>(rowAt(y), errors[0].data(), rowTaps, pass); break;
    }
    // The next row's accumulators become current; the freed row is cleared.
    std::rotate(errors.begin(), errors.begin() + 1, errors.end());
    std::fill(errors.back().begin(), errors.back().end(), 0);
  }
}

}  // namespace tn::filters
