#include "filters/cleanup/BitonalMeasures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/raster/raster_internal.h"

namespace tn::filters {

namespace {

using tn::raster::RowAt;

// Inverts `length` bytes with whole 64-bit words where it can.
void InvertBytes(unsigned char* p, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    word = ~word;
    std::memcpy(p + i, &word, 8);
  }
  for (; i < length; ++i) p[i] = static_cast<unsigned char>(~p[i]);
}

// Inverts pixels first .. first + count - 1 of a 1-bit row, keeping every other bit.
void InvertBits(unsigned char* row, long long first, long long count) {
  const long long last = first + count - 1;
  const long long firstByte = first >> 3;
  const long long lastByte = last >> 3;
  const unsigned headMask = 0xFFu >> (first & 7);          // bits from `first` on
  const unsigned tailMask = 0xFFu << (7 - (last & 7)) & 0xFFu;  // bits up to `last`
  if (firstByte == lastByte) {
    row[firstByte] ^= static_cast<unsigned char>(headMask & tailMask);
    return;
  }
  row[firstByte] ^= static_cast<unsigned char>(headMask);
  InvertBytes(row + firstByte + 1, static_cast<size_t>(lastByte - firstByte - 1));
  row[lastByte] ^= static_cast<unsigned char>(tailMask);
}

}  // namespace

void NegativeRegion(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                    int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const long long absStride = std::llabs(static_cast<long long>(stride));
  if (left == 0 && top == 0 && width == imageWidth && height == imageHeight && bpp != 32 &&
      bpp != 64 && absStride >= 5) {
    // The whole buffer in one pass, from its lowest address.
    unsigned char* start = stride > 0 ? bits : RowAt(bits, imageHeight - 1, stride);
    InvertBytes(start, static_cast<size_t>(absStride) * static_cast<size_t>(imageHeight));
    return;
  }
  int bytesPerPixel = 0;
  int colourBytes = 0;
  switch (bpp) {
    case 1:
      for (long long y = 0; y < height; ++y) InvertBits(RowAt(bits, top + y, stride), left, width);
      return;
    case 8: bytesPerPixel = 1; colourBytes = 1; break;
    case 24: bytesPerPixel = 3; colourBytes = 3; break;
    case 32: bytesPerPixel = 4; colourBytes = 3; break;
    case 48: bytesPerPixel = 6; colourBytes = 6; break;
    case 64: bytesPerPixel = 8; colourBytes = 6; break;
    default: return;
  }
  for (long long y = 0; y < height; ++y) {
    unsigned char* row = RowAt(bits, top + y, stride) + static_cast<long long>(left) * bytesPerPixel;
    if (bytesPerPixel == colourBytes) {
      InvertBytes(row, static_cast<size_t>(width) * bytesPerPixel);
      continue;
    }
    for (int x = 0; x < width; ++x, row += bytesPerPixel) {
      for (int c = 0; c < colourBytes; ++c) row[c] = static_cast<unsigned char>(~row[c]);
    }
  }
}

int IsBitonalRegion(const unsigned char* bits, int tolerance, int bpp, int stride, int left,
                    int top, int width, int height) {
  // Only grey and colour buffers are examined. A 1-bit buffer is black and white by nature;
  // a 16, 48 or 64-bit page cannot be vouched for without looking, so it does not count.
  if (bpp != 8 && bpp != 24 && bpp != 32) return bpp == 1 ? 1 : 0;
  const int t = std::min(tolerance, 765);
  const int bytesPerPixel = bpp / 8;
  const bool empty = width <= 0 || height <= 0;

  if (t == 0) {
    if (empty) return 1;
    for (long long y = 0; y < height; ++y) {
      const unsigned char* p =
          RowAt(bits, top + y, stride) + static_cast<long long>(left) * bytesPerPixel;
      for (int x = 0; x < width; ++x, p += bytesPerPixel) {
        if (bpp == 8) {
          if (p[0] != 0 && p[0] != 255) return 0;
        } else {
          const int s = p[0] + p[1] + p[2];
          if (s != 0 && s != 765) return 0;
        }
      }
    }
    return 1;
  }

  // An empty region has no share of black and white (0 / 0 compares false).
  if (empty) return 0;
  long long near = 0;
  for (long long y = 0; y < height; ++y) {
    const unsigned char* p =
        RowAt(bits, top + y, stride) + static_cast<long long>(left) * bytesPerPixel;
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
      if (bpp == 8) {
        if (p[0] <= t || 255 - p[0] <= t) ++near;
      } else {
        const int s = p[0] + p[1] + p[2];
        if (std::min(s, 765 - s) <= t) ++near;
      }
    }
  }
  const double share = static_cast<double>(near) /
                       (static_cast<double>(width) * static_cast<double>(height)) * 100.0;
  // In double precision: a tolerance far below 0 must not wrap the required share.
  const double required = bpp == 8 ? (255.0 - t) / 2.55 : (765.0 - t) / 7.65;
  return share >= required ? 1 : 0;
}

bool BlackPixelsCompactness(const unsigned char* bits, int stride, int width, int height,
                            float* result) {
  if (width < 4 || height < 4) return false;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  std::vector<uint8_t> hRuns(w * h, 0);
  std::vector<uint8_t> vRuns(w * h, 0);
  auto black = [&](long long x, long long y) {
    return ((RowAt(bits, y, stride)[x >> 3] >> (7 - (x & 7))) & 1) == 0;
  };
  auto H = [&](size_t x, size_t y) -> uint8_t& { return hRuns[y * w + x]; };
  auto V = [&](size_t x, size_t y) -> uint8_t& { return vRuns[y * w + x]; };
  auto grow = [](uint8_t previous) { return static_cast<uint8_t>(previous < 255 ? previous + 1 : 255); };

  // Horizontal runs of pixels with ink in the row above, the row or the row below.
  for (size_t y = 1; y + 1 < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const bool marked = black(x, y - 1) || black(x, y) || black(x, y + 1);
      H(x, y) = marked ? (x == 0 ? 1 : grow(H(x - 1, y))) : 0;
    }
  }
  // Vertical runs of pixels with ink in the column left, the column or the column right.
  for (size_t x = 1; x + 1 < w; ++x) {
    for (size_t y = 1; y < h; ++y) {
      const bool marked = black(x - 1, y) || black(x, y) || black(x + 1, y);
      if (marked) V(x, y) = grow(V(x, y - 1));
    }
  }
  // Backward pass: every marked pixel takes the length of its whole run.
  for (size_t y = h - 2; y >= 1; --y) {
    for (size_t x = w - 2; x >= 1; --x) {
      if (H(x, y) != 0 && H(x + 1, y) > H(x, y)) H(x, y) = H(x + 1, y);
      if (V(x, y) != 0 && V(x, y + 1) > V(x, y)) V(x, y) = V(x, y + 1);
    }
  }
  long long blackCount = 0;
  long long compact = 0;
  for (size_t y = 1; y + 3 <= h; ++y) {
    for (size_t x = 1; x + 3 <= w; ++x) {
      if (black(x, y)) ++blackCount;
      if (H(x, y) > 50 && V(x, y) > 50) ++compact;
    }
  }
  if (blackCount == 0) return false;
  *result = static_cast<float>(compact) * 100.0f / static_cast<float>(blackCount);
  return true;
}

}  // namespace tn::filters
