#include "filters/cleanup/AdaptiveThreshold.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster/raster_internal.h"
#include "filters/cleanup/BitonalMeasures.h"
#include "filters/cleanup/FixedThreshold.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

namespace {

using tn::raster::RowAt;

// Frees a Leptonica image when the scope ends.
struct PixHolder {
  Pix* pix = nullptr;
  PixHolder() = default;
  explicit PixHolder(Pix* p) : pix(p) {}
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
  ~PixHolder() { reset(nullptr); }
  void reset(Pix* p) {
    if (pix) pixDestroy(&pix);
    pix = p;
  }
};

long long RowBytes(Pix* pix) { return 4LL * pixGetWpl(pix); }

// An 8-bit Leptonica image holding the source rows, in Leptonica's word order.
Pix* GreyPix(const unsigned char* source, int sourceStride, int width, int height) {
  Pix* pix = pixCreate(width, height, 8);
  if (!pix) return nullptr;
  const size_t n = static_cast<size_t>(std::min<long long>(std::llabs(static_cast<long long>(sourceStride)), RowBytes(pix)));
  auto* data = reinterpret_cast<unsigned char*>(pixGetData(pix));
  for (int y = 0; y < height; ++y) std::memcpy(data + y * RowBytes(pix), RowAt(source, y, sourceStride), n);
  pixEndianByteSwap(pix);
  pixSetResolution(pix, 0, 0);
  return pix;
}

// Leptonica's 1-bit result (1 black) into the destination, inverted to 1 white. Consumes
// the byte order of `result`.
void StoreInverted(Pix* result, unsigned char* destination, int destinationStride, int width, int height) {
  pixEndianByteSwap(result);
  const auto* data = reinterpret_cast<const unsigned char*>(pixGetData(result));
  const size_t n = static_cast<size_t>(std::min<long long>(std::llabs(static_cast<long long>(destinationStride)), RowBytes(result)));
  const int rows = std::min<int>(height, static_cast<int>(pixGetHeight(result)));
  for (int y = 0; y < rows; ++y) std::memcpy(RowAt(destination, y, destinationStride), data + y * RowBytes(result), n);
  NegativeRegion(destination, width, height, 1, destinationStride, 0, 0, width, height);
}

// Grey of a colour pixel for the adaptive Otsu: the rounded mean of blue, green and red
// (no ties: s / 3 is never an integer plus a half).
struct MeanTable {
  unsigned char g[766];
  MeanTable() {
    for (int s = 0; s < 766; ++s) g[s] = static_cast<unsigned char>(std::floor(s / 3.0 + 0.5));
  }
};
const MeanTable& Means() {
  static const MeanTable table;
  return table;
}

}  // namespace

int32_t ThresholdAT(unsigned char* source, int sourceStride, unsigned char* destination, int destinationStride,
                    int width, int height, int smoothing, double scoreFraction, int foregroundThreshold,
                    int targetBackground, int minBackgroundCount, int wrap) {
  // Values Leptonica's background map cannot take: a tile is averaged over its background
  // pixels once it has at least the minimum count of them, so a count below 1 divides by
  // zero for a tile of ink only; the target background is scaled by 256 in an int.
  if (minBackgroundCount < 1) return kStatusNoLeptonicaImage;
  if (targetBackground > INT32_MAX / 256 || targetBackground < INT32_MIN / 256) return kStatusNoLeptonicaImage;
  PixHolder pix;
  bool lent = false;
  if (wrap == 0) {
    pix.reset(GreyPix(source, sourceStride, width, height));
    if (!pix.pix) return kStatusOutOfMemory;
  } else {
    pix.reset(pixCreateHeader(width, height, 8));
    if (!pix.pix) return kStatusOutOfMemory;
    pixSetData(pix.pix, reinterpret_cast<l_uint32*>(source));
    lent = true;
    pixEndianByteSwap(pix.pix);
    pixSetPadBits(pix.pix, 0);
  }
  // Leptonica narrows a smoothing half-size to what its map of 10 x 15 tiles can take, but
  // computes 2 x half-size + 1 in an int first: narrowing it here gives the same map.
  const int smooth = smoothing >= 3 ? smoothing : 2;
  const int smoothX = std::min(smooth, std::max((width + 9) / 10 - 1, 0) / 2);
  const int smoothY = std::min(smooth, std::max((height + 14) / 15 - 1, 0) / 2);
  // A fraction past the float range is the nearest float (not a number stays one).
  const double fraction = std::isnan(scoreFraction) ? scoreFraction
                                                    : std::clamp(scoreFraction, -double{FLT_MAX}, double{FLT_MAX});
  Pix* result = pixOtsuThreshOnBackgroundNorm(pix.pix, nullptr, 10, 15, foregroundThreshold, minBackgroundCount,
                                              targetBackground, smoothX, smoothY, static_cast<float>(fraction), nullptr);
  if (lent) {
    // The lent rows go back to the caller's byte order and ownership.
    pixEndianByteSwap(pix.pix);
    pixSetData(pix.pix, nullptr);
  }
  if (!result) return kStatusNoLeptonicaImage;
  PixHolder hold(result);
  StoreInverted(result, destination, destinationStride, width, height);
  return kStatusOk;
}

int32_t ThresholdAdaptiveOtsu(const unsigned char* source, int bpp, int sourceStride, unsigned char* destination,
                              int destinationStride, int width, int height, int smoothing, int foregroundThreshold,
                              int targetBackground, int minBackgroundCount, double scoreFraction) {
  if (bpp == 8) {
    // Without wrapping the worker only reads the source.
    const int32_t status = ThresholdAT(const_cast<unsigned char*>(source), sourceStride, destination,
                                       destinationStride, width, height, smoothing, scoreFraction,
                                       foregroundThreshold, targetBackground, minBackgroundCount, 0);
    if (status == kStatusNoLeptonicaImage)
      ThresholdBelow(source, 8, sourceStride, destination, destinationStride, width, height, 128);
    return status == kStatusNoLeptonicaImage ? kStatusOk : status;
  }
  const int bytes = bpp / 8;
  const long long greyStride = (static_cast<long long>(width) + 3) & ~3LL;
  auto* grey = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(greyStride) * static_cast<size_t>(height)));
  if (!grey) return kStatusOutOfMemory;
  const MeanTable& mean = Means();
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = RowAt(source, y, sourceStride);
    unsigned char* out = grey + y * greyStride;
    for (int x = 0; x < width; ++x, in += bytes) out[x] = mean.g[in[0] + in[1] + in[2]];
  }
  int32_t status = ThresholdAT(grey, static_cast<int>(greyStride), destination, destinationStride, width, height,
                               smoothing, scoreFraction, foregroundThreshold, targetBackground, minBackgroundCount, 1);
  if (status == kStatusNoLeptonicaImage) {
    ThresholdBelow(grey, 8, static_cast<int>(greyStride), destination, destinationStride, width, height, 128);
    status = kStatusOk;
  }
  std::free(grey);
  return status;
}

int SauvolaTiles(int width, int height) {
  const long long pixels = static_cast<long long>(width) * height;
  return pixels >= 4000001 ? static_cast<int>(std::min<long long>(pixels / 4000000, 1 << 30)) : 1;
}

int32_t ThresholdSauvola(const unsigned char* source, int sourceStride, unsigned char* destination,
                         int destinationStride, int width, int height, int smoothingX, int smoothingY,
                         int minDifference, double factor) {
  PixHolder pix(GreyPix(source, sourceStride, width, height));
  if (!pix.pix) return kStatusOutOfMemory;
  if (smoothingX >= 0 && smoothingY >= 0) {
    const int tileWidth = std::min(width >= 525 ? width / 25 : 20, width);
    const int tileHeight = std::min(height >= 630 ? height / 30 : 20, height);
    const int difference = minDifference < 2 ? 1 : std::min(minDifference, 254);
    Pix* normalised = pixContrastNorm(nullptr, pix.pix, tileWidth, tileHeight, difference, std::min(smoothingX, 5),
                                      std::min(smoothingY, 5));
    pix.reset(normalised);
    if (!pix.pix) return kStatusNoLeptonicaImage;
  }
  // A factor that is not a number counts as 0.
  const float k = static_cast<float>(factor > 1 ? 1.0 : factor >= 0 ? factor : 0.0);
  const int tiles = SauvolaTiles(width, height);
  Pix* result = nullptr;
  if (pixSauvolaBinarizeTiled(pix.pix, 8, k, tiles, tiles, nullptr, &result) != 0 || !result) {
    if (result) pixDestroy(&result);
    return kStatusNoLeptonicaImage;
  }
  PixHolder hold(result);
  StoreInverted(result, destination, destinationStride, width, height);
  return kStatusOk;
}

namespace {

// Integral rows of `Sum` values: row y + 1 holds, per column x, the sum over source rows
// 0..y and columns 0..x. Window sums are taken modulo the type's range, which is exact while
// the window's true sum fits it.
template <typename Sum>
int32_t Bradley(const unsigned char* source, int sourceStride, unsigned char* destination, int destinationStride,
                int width, int height, int sensitivity) {
  const size_t w = static_cast<size_t>(width);
  const size_t rows = static_cast<size_t>(height) + 1;
  if (rows > SIZE_MAX / sizeof(Sum) / w) return kStatusOutOfMemory;
  Sum* table = static_cast<Sum*>(std::calloc(rows * w, sizeof(Sum)));
  if (!table) return kStatusOutOfMemory;
  bool twoLevels = true;
  for (size_t y = 1; y < rows; ++y) {
    const unsigned char* in = RowAt(source, static_cast<long long>(y) - 1, sourceStride);
    const Sum* above = table + (y - 1) * w;
    Sum* row = table + y * w;
    Sum run = 0;
    for (size_t x = 0; x < w; ++x) {
      run = static_cast<Sum>(run + in[x]);
      row[x] = static_cast<Sum>(above[x] + run);
      twoLevels = twoLevels && (in[x] == 0 || in[x] == 255);
    }
  }
  auto setWhite = [&](long long x, long long y) {
    RowAt(destination, y, destinationStride)[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
  };
  if (twoLevels) {
    for (long long y = 0; y < height; ++y) {
      const unsigned char* in = RowAt(source, y, sourceStride);
      for (long long x = 0; x < width; ++x)
        if (in[x]) setWhite(x, y);
    }
    std::free(table);
    return kStatusOk;
  }
  const long long s = width / 16;
  const double t = std::clamp((sensitivity & 0xFF) / 255.0, 0.0, 1.0);
  const float f = static_cast<float>(1.0 - t);
  for (long long y = 0; y < height; ++y) {
    const long long y1 = std::max(y - s, 0LL), y2 = y + s >= height ? height - 1 : y + s;
    const Sum* r1 = table + static_cast<size_t>(y1) * w;
    const Sum* r2 = table + static_cast<size_t>(y2) * w;
    const unsigned char* in = RowAt(source, y, sourceStride);
    for (long long x = 0; x < width; ++x) {
      const unsigned v = in[x];
      if (v <= 10) continue;  // stays black
      const long long x1 = std::max(x - s, 0LL), x2 = x + s >= width ? width - 1 : x + s;
      const long long n = (x2 - x1) * (y2 - y1);
      const Sum sum = static_cast<Sum>(r2[x2] - r1[x2] - r2[x1] + r1[x1]);
      if (static_cast<float>(v) * static_cast<float>(n) >= static_cast<float>(sum) * f) setWhite(x, y);
    }
  }
  std::free(table);
  return kStatusOk;
}

}  // namespace

int32_t ThresholdBradleyLocal(const unsigned char* source, int sourceStride, unsigned char* destination,
                              int destinationStride, int width, int height, int sensitivity) {
  if (width <= 0 || height <= 0) return kStatusOk;
  // A window spans at most 2 (width / 16) rows and columns: 32-bit sums hold it up to
  // 4103 x 4103 pixels of 255, wider pages take 64-bit sums.
  const unsigned long long side = 2ULL * static_cast<unsigned long long>(width / 16);
  if (side * side * 255 < (1ULL << 32))
    return Bradley<uint32_t>(source, sourceStride, destination, destinationStride, width, height, sensitivity);
  return Bradley<uint64_t>(source, sourceStride, destination, destinationStride, width, height, sensitivity);
}

int32_t ThresholdWan(const unsigned char* source, int sourceStride, int width, int height,
                     unsigned char* destination, int destinationStride, int window, double k) {
  const long long c = (window + 1) / 2, h2 = window - c;
  // Column sums of the window's rows (entry x + 1 for column x, entry 0 always 0), in 64 bits.
  std::vector<unsigned long long> sum, squares;
  try {
    sum.assign(static_cast<size_t>(width) + 1, 0);
    squares.assign(static_cast<size_t>(width) + 1, 0);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  auto addRow = [&](long long y, bool add) {
    const unsigned char* in = RowAt(source, y, sourceStride);
    for (long long x = 0; x < width; ++x) {
      const unsigned long long v = in[x];
      if (add) sum[x + 1] += v, squares[x + 1] += v * v;
      else sum[x + 1] -= v, squares[x + 1] -= v * v;
    }
  };
  for (long long y = 0; y < h2; ++y) addRow(y, true);
  const size_t rowBytes = static_cast<size_t>(std::llabs(static_cast<long long>(destinationStride)));
  for (long long y = 0; y < height; ++y) {
    unsigned char* out = RowAt(destination, y, destinationStride);
    std::memset(out, 0, rowBytes);
    if (y >= c) addRow(y - c, false);
    if (y + h2 < height) addRow(y + h2, true);
    // The column sums now cover rows max(y - c + 1, 0) .. min(y + h2, height - 1).
    const long long rowCount = std::min(y + h2, static_cast<long long>(height) - 1) - std::max(y - c + 1, 0LL) + 1;
    unsigned long long s = 0, q = 0;
    for (long long e = 1; e <= h2; ++e) s += sum[e], q += squares[e];
    const unsigned char* in = RowAt(source, y, sourceStride);
    for (long long x = 0; x < width; ++x) {
      const long long leave = std::max(x - c + 1, 0LL);
      if (x + h2 < width) {
        s += sum[x + h2 + 1], q += squares[x + h2 + 1];
      }
      s -= sum[leave], q -= squares[leave];
      const long long columns = std::min(x + h2, static_cast<long long>(width) - 1) + 1 - leave;
      const unsigned p = in[x];
      if (p <= 10) continue;  // stays black
      const double n = static_cast<double>(columns * rowCount);
      const double mean = static_cast<double>(s) / n;
      const double variance = static_cast<double>(q) / n - mean * mean;
      bool white = true;
      if (variance > 0) {
        const double threshold = ((std::sqrt(variance) * 0.0078125 - 1) * k + 1) * (mean + p) * 0.5;
        white = p > threshold;
      }
      if (white) out[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
    }
  }
  return kStatusOk;
}

}  // namespace tn::filters
