/*
 * Measures the colours of a region or a whole image and turns colour pixels into grey. Results
 * build up in locals or in the caller's buffers, so no state passes from one call to the next.
 * Functions that take a region walk it with ForEachPixel or step through its rows themselves; the
 * others work from a raw pointer and a stride. An unhandled depth gives a fixed answer or leaves
 * the pixels alone, but the histograms never look at the depth and count plain bytes.
 */
#include "filters/pixel/ColourStatistics.h"

#include <cstring>

#include "filters/common/LumaTables.h"
#include "filters/pixel/ColourPixels.h"
#include "filters/pixel/PixelMemory.h"

namespace tn::filters::pixel {

double CountColor(const PixelRegion& region, uint32_t colour) {
  const Argb c(colour);
  double count = 0;
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    // Multiplying by 257 repeats the byte in both halves of a 16-bit sample: 0xAB becomes 0xABAB
    // and 255 becomes 65535, so full white still matches.
    const int unit = sizeof(S) == 1 ? 1 : 257;
    const S red = static_cast<S>(c.red * unit), green = static_cast<S>(c.green * unit),
            blue = static_cast<S>(c.blue * unit), alpha = static_cast<S>(c.alpha * unit);
    ForEachPixel(region, [&](unsigned char* p) {
      if (LoadSample<S>(p, layout.red) != red || LoadSample<S>(p, layout.green) != green ||
          LoadSample<S>(p, layout.blue) != blue)
        return;
      // Without an alpha channel, sample 3 already belongs to the next pixel, so it must not be
      // read.
      if (layout.hasAlpha && LoadSample<S>(p, 3) != alpha) return;
      count += 1;
    });
  });
  return count;
}

int CountUniqueColors(const PixelRegion& region, int* count) {
  *count = 0;
  const int bpp = region.bpp;
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return 2;
  if (bpp == 1) {
    if (region.Empty()) return 0;
    // -1 means no pixel has been seen yet; the first bit read replaces it.
    int first = -1;
    for (int y = 0; y < region.height; ++y) {
      const unsigned char* row =
          region.bits + static_cast<std::ptrdiff_t>(region.top + static_cast<long long>(y)) *
                            region.stride;
      for (int k = 0; k < region.width; ++k) {
        const long long x = static_cast<long long>(region.left) + k;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (first < 0) {
          first = bit;
          *count = 1;
        } else if (bit != first) {
          *count = 2;
          return 0;
        }
      }
    }
    return 0;
  }
  if (bpp == 8) {
    HeapArray<unsigned char> seen(256);
    if (!seen) return 3;
    std::memset(seen.get(), 0, 256);
    int n = 0;
    // The break below leaves only the inner loop; the n < 256 test here ends the walk once every
    // byte value has been seen.
    for (int y = 0; y < region.height && n < 256 && !region.Empty(); ++y) {
      const unsigned char* p = region.Row(y);
      for (int x = 0; x < region.width; ++x) {
        if (!seen[p[x]]) {
          seen[p[x]] = 1;
          if (++n == 256) break;
        }
      }
    }
    *count = n;
    return 0;
  }
  // One seen bit per 24-bit colour (2 MiB, cleared at the start).
  HeapArray<uint64_t> seen(size_t{1} << 18);
  if (!seen) return 3;
  std::memset(seen.get(), 0, (size_t{1} << 18) * sizeof(uint64_t));
  int n = 0;
  ForEachPixel(region, [&](unsigned char* p) {
    // The 24-bit colour splits into a word index (upper 18 bits) and a bit number (lower 6):
    // colour 65 is bit 1 of word 1. The table's 2^18 words therefore cover every colour, and no
    // bounds check is needed.
    const uint32_t colour = p[0] | (p[1] << 8) | (p[2] << 16);
    uint64_t& word = seen[colour >> 6];
    const uint64_t bit = uint64_t{1} << (colour & 63);
    // Adds one only while the bit is still clear, so this must come before the bit is set.
    n += (word & bit) == 0;
    word |= bit;
  });
  *count = n;
  return 0;
}

uint32_t AverageColor(const PixelRegion& region) {
  if (region.bpp != 24 && region.bpp != 32) return 0;
  if (region.Empty()) return 0;  // no pixel: no mean, and no division of 0 by 0
  double sum[4] = {0, 0, 0, 0};
  const int samples = region.bpp / 8;
  ForEachPixel(region, [&](unsigned char* p) {
    for (int c = 0; c < samples; ++c) sum[c] += p[c];
  });
  // Widened before the multiplication, because the pixel count of a large region can exceed an
  // int.
  const double n = static_cast<double>(static_cast<long long>(region.width) * region.height);
  // The entries start at 255 so that a 24-bit region, which fills only the first three, reports
  // opaque alpha.
  uint32_t mean[4] = {255, 255, 255, 255};
  for (int c = 0; c < samples; ++c) mean[c] = static_cast<uint32_t>(sum[c] / n);
  return (mean[3] << 24) | (mean[2] << 16) | (mean[1] << 8) | mean[0];
}

void GrayScale(const PixelRegion& region) {
  if (region.bpp != 24 && region.bpp != 32) return;
  ForEachPixel(region, [](unsigned char* p) {
    // The sum is an int, so it cannot wrap at 255. The division truncates: 10, 20, 32 gives 62 / 3
    // = 20, where GreyRule::kMean gives 21.
    const unsigned char v = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
    p[0] = p[1] = p[2] = v;
  });
}

// Stops at the first coloured pixel. An image without rows or columns counts as grey, as does any
// other depth, whose pixels are not read.
int IsGrayScale(const unsigned char* bits, int width, int height, int bpp, int stride) {
  if (bpp != 24 && bpp != 32) return 1;
  const int bytes = bpp / 8;
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = bits + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += bytes)
      if (p[0] != p[1] || p[1] != p[2]) return 0;
  }
  return 1;
}

void Histogram8(const PixelRegion& region, uint32_t* histogram) {
  std::memset(histogram, 0, 256 * sizeof(uint32_t));
  if (region.Empty()) return;
  for (int y = 0; y < region.height; ++y) {
    const unsigned char* p = region.bits +
                             static_cast<std::ptrdiff_t>(region.top + static_cast<long long>(y)) *
                                 region.stride +
                             region.left;
    for (int x = 0; x < region.width; ++x) ++histogram[p[x]];
  }
}

void HistogramOfRows(const unsigned char* bits, int height, int stride, uint32_t* histogram) {
  std::memset(histogram, 0, 256 * sizeof(uint32_t));
  if (height <= 0 || stride == 0) return;
  // A negative stride steps upwards through memory, but each row still holds |stride| bytes read
  // forwards from its start. Widening comes before the negation so that the smallest int can be
  // negated too.
  const std::ptrdiff_t n = stride < 0 ? -static_cast<std::ptrdiff_t>(stride) : stride;
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = bits + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::ptrdiff_t i = 0; i < n; ++i) ++histogram[p[i]];
  }
}

void GreyImage(GreyRule rule, const unsigned char* source, int sourceBpp, int sourceStride,
               unsigned char* destination, int destinationStride, int width, int height) {
  if (sourceBpp != 24 && sourceBpp != 32) return;
  const int bytes = sourceBpp / 8;
  namespace luma = tn::filters::LumaTables;
  for (int y = 0; y < height; ++y) {
    const unsigned char* s = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
    unsigned char* d = destination + static_cast<std::ptrdiff_t>(y) * destinationStride;
    for (int x = 0; x < width; ++x, s += bytes) {
      const int b = s[0], g = s[1], r = s[2];
      // floor(sum / 3 + 0.5) of a whole sum is (sum + 1) / 3.
      const int mean = (b + g + r + 1) / 3;
      int v;
      switch (rule) {
        case GreyRule::kMean: v = mean; break;
        case GreyRule::kLuminance: v = luma::LumaOf(s[0], s[1], s[2]); break;
        // The mean is already rounded and this halving truncates: mean 21 and luminance 24 give
        // 22.
        case GreyRule::kBlend: v = (mean + luma::LumaOf(s[0], s[1], s[2])) / 2; break;
        default: v = b; break;
      }
      d[x] = static_cast<unsigned char>(v);
    }
  }
}

}  // namespace tn::filters::pixel
