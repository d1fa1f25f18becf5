/*
 * Clears, shifts or scales alpha, swaps colours and flattens images onto white, in place in the
 * caller's buffer. The alpha functions work on byte 3 of 32 bpp pixels and leave other depths
 * alone, while the colour swap handles byte and word samples through a layout. Both colour
 * matchers turn a similarity into one tolerance and compare it with a sum of absolute channel
 * differences. Each pixel is decided from its own samples, so the order of the walk does not
 * matter.
 */
#include "filters/pixel/Transparency.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filters/pixel/ColourPixels.h"
#include "filters/pixel/PixelMemory.h"

namespace tn::filters::pixel {

// Similarity 100 gives 0, which callers treat as an exact match; 50 gives 384; 0 gives 768, above
// the largest three-byte distance of 765. Above 100 the result turns negative (102 gives -15) and
// no distance can match.
int32_t SimilarityTolerance(int similarity) {
  const double j = std::trunc(768 - 7.68 * similarity);
  // Checked before the cast, since converting an out-of-range double to int32_t is undefined.
  if (!(j >= -2147483648.0 && j <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(j);
}

void AddAlpha(const PixelRegion& region, int delta) {
  if (region.bpp != 32) return;
  ForEachPixel(region, [&](unsigned char* p) {
    // Widened to 64 bits so that a large delta cannot overflow before the clamp.
    p[3] = ClampSample<uint8_t>(static_cast<int64_t>(p[3]) + delta);
  });
}

void ScaleAlpha(const PixelRegion& region, double factor) {
  if (region.bpp != 32) return;
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    const double v = i * factor;
    // The fraction is dropped: factor 0.5 takes 255 to 127. Negative and NaN products fail both
    // tests and give 0.
    table[i] = v > 255 ? 255 : v > 0 ? static_cast<uint8_t>(v) : 0;
  }
  ForEachPixel(region, [&](unsigned char* p) { p[3] = table[p[3]]; });
}

int HasTransparency(const PixelRegion& region) {
  if (region.bpp != 32 || region.Empty()) return 0;
  for (int r = 0; r < region.height; ++r) {
    const unsigned char* p = region.Row(r);
    for (int x = 0; x < region.width; ++x, p += 4)
      if (p[3] != 255) return 1;
  }
  return 0;
}

int TransparencyToBlue(const PixelRegion& region) {
  if (region.bpp != 32) return 0;
  int count = 0;
  ForEachPixel(region, [&](unsigned char* p) {
    if (p[3] != 0) return;
    // Alpha stays 0, so a second call counts the same pixels again.
    p[0] = 255, p[1] = 0, p[2] = 0;
    ++count;
  });
  return count;
}

void TransparencyColor(const PixelRegion& region, uint32_t colour, int similarity) {
  if (region.bpp != 32) return;
  const Argb c(colour);
  const int32_t j = SimilarityTolerance(similarity);
  ForEachPixel(region, [&](unsigned char* p) {
    const bool match =
        j == 0 ? (p[0] == c.blue && p[1] == c.green && p[2] == c.red)
               : std::abs(p[0] - c.blue) + std::abs(p[1] - c.green) + std::abs(p[2] - c.red) <= j;
    if (match) p[3] = 0;
  });
}

// Key type 0, 1, 2 names the key channel (blue, green, red byte); the two others are the
// side channels a and b. Tolerance 0: a pure screen (key >= level, both sides 0). Otherwise
// key >= level with floor((a + b) / 2) + (255 - key) + |a - b| <= tolerance, or key below
// the level when the tolerance is at least 512; another key type with a tolerance clears
// every alpha.
void TransparencyChromaKey(const PixelRegion& region, int keyType, int level, int tolerance) {
  if (region.bpp != 32) return;
  const bool screenKey = keyType >= 0 && keyType <= 2;
  if (tolerance == 0 && !screenKey) return;
  const int a = keyType == 0 ? 1 : 0;
  const int b = keyType == 2 ? 1 : 2;
  ForEachPixel(region, [&](unsigned char* p) {
    bool clear;
    if (!screenKey) {
      clear = true;
    } else {
      const int k = p[keyType], sa = p[a], sb = p[b];
      // With key 200, sides 40 and 20 and level at most 200, the sum is 30 + 55 + 20 = 105, so a
      // tolerance of 105 or more clears the pixel.
      if (tolerance == 0)
        clear = k >= level && sa == 0 && sb == 0;
      else if (k >= level)
        clear = (sa + sb) / 2 + (255 - k) + std::abs(sa - sb) <= tolerance;
      else
        clear = tolerance >= 512;
    }
    if (clear) p[3] = 0;
  });
}

void SwapColor(const PixelRegion& region, uint32_t oldColour, uint32_t newColour,
               int similarity) {
  const Argb from(oldColour), to(newColour);
  const int32_t j = SimilarityTolerance(similarity);
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    // Multiplying by 257 repeats the byte in both halves of a word, so 255 becomes 65535.
    const int unit = sizeof(S) == 1 ? 1 : 257;
    // Where the layout has alpha, it takes part in both the match and the replacement.
    const int n = layout.hasAlpha ? 4 : 3;
    int ref[4], rep[4];
    ref[layout.red] = from.red * unit, rep[layout.red] = to.red * unit;
    ref[layout.green] = from.green * unit, rep[layout.green] = to.green * unit;
    ref[layout.blue] = from.blue * unit, rep[layout.blue] = to.blue * unit;
    ref[3] = from.alpha * unit, rep[3] = to.alpha * unit;
    ForEachPixel(region, [&](unsigned char* p) {
      bool match;
      if (j == 0) {
        match = true;
        for (int c = 0; c < n; ++c) match = match && LoadSample<S>(p, c) == ref[c];
      } else {
        int64_t distance = 0;
        for (int c = 0; c < n; ++c) distance += std::abs(LoadSample<S>(p, c) - ref[c]);
        match = distance <= j;
      }
      if (!match) return;
      for (int c = 0; c < n; ++c) StoreSample<S>(p, c, static_cast<S>(rep[c]));
    });
  });
}

int BlendWhiteBackground32(unsigned char* bits, int width, int height, int stride,
                           bool premultiplied) {
  if (width <= 0 || height <= 0) return 0;
  auto blend = [premultiplied](unsigned char* p) {
    const int a = p[3];
    if (a == 255) return;
    if (a == 0) {
      p[0] = p[1] = p[2] = p[3] = 255;
      return;
    }
    if (premultiplied) {
      // Premultiplied colour only lacks the white share: 100 at alpha 128 gives 227. The cap
      // catches colours larger than their alpha.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::min(255, p[c] + 255 - a));
    } else {
      const float share = static_cast<float>(a) / 255.0f;
      const float rest = static_cast<float>(255 - a);
      for (int c = 0; c < 3; ++c) {
        // Straight colour is weighted first: 100 at alpha 128 gives 50.2 + 127, stored as 177.
        const float v = static_cast<float>(p[c]) * share + rest;
        p[c] = static_cast<unsigned char>(v > 255.0f ? 255.0f : v);
      }
    }
    p[3] = 255;
  };
  // Rows without padding are walked as one run, which needs no row table and so cannot fail.
  if (static_cast<long long>(stride) == 4LL * width) {
    unsigned char* p = bits;
    const long long n = static_cast<long long>(width) * height;
    for (long long i = 0; i < n; ++i, p += 4) blend(p);
    return 0;
  }
  HeapArray<unsigned char*> rows(static_cast<size_t>(height));
  // Returned before any pixel is blended, so the image is still unchanged.
  if (!rows) return 3;
  for (int r = 0; r < height; ++r) rows[r] = bits + static_cast<std::ptrdiff_t>(r) * stride;
  for (int r = 0; r < height; ++r) {
    unsigned char* p = rows[r];
    for (int x = 0; x < width; ++x, p += 4) blend(p);
  }
  return 0;
}

}  // namespace tn::filters::pixel
