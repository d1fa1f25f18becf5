#include "filters/cleanup/FixedThreshold.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/raster/raster_internal.h"
#include "filters/common/CpuFeatures.h"
#include "filters/common/LumaTables.h"

namespace tn::filters {

namespace {

// One pass over the rows: pre-fill each destination row white, then blacken the black pixels.
// `flagRow(in, width, flag)` first sets one flag byte a pixel for the whole row (1 = black;
// loops the compiler vectorizes), then eight flags at a time are gathered into one
// destination byte (bit 7 - x mod 8 cleared for a black pixel) by one multiplication.
template <typename FlagRow>
void ForEachRow(const unsigned char* source, int sourceStride, unsigned char* destination,
                int destinationStride, int width, int height, FlagRow flagRow) {
  if (width <= 0) {
    for (long long y = 0; y < height; ++y) PrefillRow(destination, destinationStride, y);
    return;
  }
  const size_t packed = (static_cast<size_t>(width) + 7) / 8;
  std::vector<unsigned char> flags(packed * 8, 0);  // flags past the width stay 0 (white)
  for (long long y = 0; y < height; ++y) {
    PrefillRow(destination, destinationStride, y);
    unsigned char* out = tn::raster::RowAt(destination, y, destinationStride);
    flagRow(tn::raster::RowAt(source, y, sourceStride), static_cast<long long>(width),
            flags.data());
    for (size_t i = 0; i < packed; ++i) {
      uint64_t eight;
      std::memcpy(&eight, flags.data() + 8 * i, 8);  // little-endian: pixel k in byte k
      // Byte k (0 or 1) lands on bit 63 - k; the top byte holds the eight pixels in order.
      out[i] = static_cast<unsigned char>(~((eight * 0x8040201008040201ull) >> 56));
    }
  }
}

// A row flagger testing each pixel's bytes on their own.
template <typename IsBlack>
auto PerPixel(int bytesPerPixel, IsBlack isBlack) {
  return [bytesPerPixel, isBlack](const unsigned char* in, long long width, unsigned char* flag) {
    for (long long x = 0; x < width; ++x)
      flag[x] = static_cast<unsigned char>(isBlack(in + x * bytesPerPixel));
  };
}

}  // namespace

void PrefillRow(unsigned char* destination, int stride, long long y) {
  const size_t length = static_cast<size_t>(std::llabs(static_cast<long long>(stride)));
  if (length != 0) std::memset(tn::raster::RowAt(destination, y, stride), 0xFF, length);
}

namespace {

// Grey of a 24/32-bit pixel without a branch: the luma sum, or the common value of three
// equal channels.
inline uint16_t ColourGrey(const unsigned char* p) {
  const uint16_t luma =
      static_cast<uint16_t>(LumaTables::TR[p[2]] + LumaTables::TG[p[1]] + LumaTables::TB[p[0]]);
  const bool equal = (p[0] == p[1]) & (p[1] == p[2]);
  return equal ? p[2] : luma;
}

// The same grey with the weights computed instead of looked up, in 16-bit lanes.
inline uint16_t ColourGreyComputed(const unsigned char* p) {
  const uint16_t blue = p[0], green = p[1], red = p[2];
  const uint16_t luma = static_cast<uint16_t>(
      LumaTables::WeightRed(red) + LumaTables::WeightGreen(green) + LumaTables::WeightBlue(blue));
  const bool equal = (blue == green) & (green == red);
  return equal ? red : luma;
}

// Flags of a row of 24/32-bit pixels. Splitting the interleaved channels only vectorizes
// well with the byte shuffles of AVX2, so that build computes the weights; plain x86-64 code
// looks them up one pixel at a time, which is faster there. Both give the same grey.
template <int kBytes, typename Test>
__attribute__((target("avx2"))) void FlagColourRowAvx2(const unsigned char* in, long long width,
                                                       unsigned char* flag, Test test) {
  for (long long x = 0; x < width; ++x)
    flag[x] = static_cast<unsigned char>(test(ColourGreyComputed(in + x * kBytes)));
}

template <int kBytes, typename Test>
void FlagColourRowPlain(const unsigned char* in, long long width, unsigned char* flag,
                        Test test) {
  for (long long x = 0; x < width; ++x)
    flag[x] = static_cast<unsigned char>(test(ColourGrey(in + x * kBytes)));
}

template <int kBytes, typename Test>
void ThresholdColour(const unsigned char* source, int sourceStride, unsigned char* destination,
                     int destinationStride, int width, int height, Test test) {
  if (HaveAvx2()) {
    ForEachRow(source, sourceStride, destination, destinationStride, width, height,
               [test](const unsigned char* in, long long w, unsigned char* flag) {
                 FlagColourRowAvx2<kBytes>(in, w, flag, test);
               });
  } else {
    ForEachRow(source, sourceStride, destination, destinationStride, width, height,
               [test](const unsigned char* in, long long w, unsigned char* flag) {
                 FlagColourRowPlain<kBytes>(in, w, flag, test);
               });
  }
}

// Runs one grey test over the rows with the depth fixed at compile time.
template <typename Test>
void ThresholdGrey(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height,
                   Test test) {
  switch (bpp) {
    case 8:
      ForEachRow(source, sourceStride, destination, destinationStride, width, height,
                 PerPixel(1, [test](const unsigned char* p) { return test(p[0]); }));
      return;
    case 24:
      ThresholdColour<3>(source, sourceStride, destination, destinationStride, width, height,
                         test);
      return;
    default:  // 32: the alpha byte is skipped
      ThresholdColour<4>(source, sourceStride, destination, destinationStride, width, height,
                         test);
      return;
  }
}

}  // namespace

void ThresholdBelow(const unsigned char* source, int bpp, int sourceStride,
                    unsigned char* destination, int destinationStride, int width, int height,
                    int level) {
  // Greys and bounds in 16 bits keep the vectorized comparisons narrow.
  const uint16_t limit = static_cast<uint16_t>(level);
  ThresholdGrey(source, bpp, sourceStride, destination, destinationStride, width, height,
                [limit](uint16_t grey) { return grey < limit; });
}

void ThresholdBand(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height,
                   int low, int high) {
  const uint16_t lowest = static_cast<uint16_t>(low), highest = static_cast<uint16_t>(high);
  ThresholdGrey(source, bpp, sourceStride, destination, destinationStride, width, height,
                [lowest, highest](uint16_t grey) { return lowest <= grey && grey <= highest; });
}

void ThresholdLum8Band(const unsigned char* source, int sourceStride, unsigned char* destination,
                       int destinationStride, int left, int top, int width, int height, int lo,
                       int hi, bool blackInside) {
  const unsigned char* origin = tn::raster::RowAt(source, top, sourceStride) + left;
  ForEachRow(origin, sourceStride, destination, destinationStride, width, height,
             PerPixel(1, [lo, hi, blackInside](const unsigned char* p) {
               const bool inside = lo <= p[0] && p[0] <= hi;
               return inside == blackInside;
             }));
}

void ThresholdZero(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height) {
  if (bpp != 8 && bpp != 24 && bpp != 32) {
    for (long long y = 0; y < height; ++y) PrefillRow(destination, destinationStride, y);
    return;
  }
  ForEachRow(source, sourceStride, destination, destinationStride, width, height,
             PerPixel(bpp / 8, [](const unsigned char* p) { return p[0] == 0; }));
}

}  // namespace tn::filters
