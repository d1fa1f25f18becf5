/*
 * Changes the colour samples of a region in place, one pixel at a time. Each operation passes a
 * generic lambda to WithColourLayout, which supplies the sample type through a tag and the
 * positions of red, green and blue; the lambda prepares its constants once and then runs
 * ForEachPixel. The same body therefore serves 8-bit and 16-bit samples, with sizeof(S) choosing
 * where they differ. Red-eye repair stands apart: it works on bytes directly and checks the depth
 * itself. No state is kept between pixels or calls.
 */
#include "filters/pixel/ChannelOperations.h"

#include <cmath>
#include <cstdint>

#include "filters/pixel/ColourPixels.h"

namespace tn::filters::pixel {

namespace {

// Turns a colour name into the sample's position within the pixel; anything but red and green
// gives the blue position.
int IndexOf(const ColourLayout& layout, Channel channel) {
  switch (channel) {
    case Channel::kRed: return layout.red;
    case Channel::kGreen: return layout.green;
    default: return layout.blue;
  }
}

}  // namespace

void ScaleChannel(const PixelRegion& region, Channel channel, int factor) {
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    const int i = IndexOf(layout, channel);
    // The product's ceiling: 255 at 8 bits; at 16 bits products from 65536 on.
    const int64_t ceiling = sizeof(S) == 1 ? 255 : 65536;
    ForEachPixel(region, [&](unsigned char* p) {
      // The product is formed in 64 bits, so no int factor can overflow it. At 8 bits, 100 x 3 =
      // 300 is stored as 255, while 100 x -1 = -100 keeps its low byte, 156.
      const int64_t v = static_cast<int64_t>(LoadSample<S>(p, i)) * factor;
      const S out = v >= ceiling ? static_cast<S>(SampleMax<S>())
                                 : static_cast<S>(static_cast<uint64_t>(v));  // low bits
      StoreSample<S>(p, i, out);
    });
  });
}

void RemoveChannel(const PixelRegion& region, Channel channel) {
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    const int i = IndexOf(layout, channel);
    ForEachPixel(region, [&](unsigned char* p) { StoreSample<S>(p, i, 0); });
  });
}

void KeepChannel(const PixelRegion& region, Channel channel) {
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    const int keep = IndexOf(layout, channel);
    ForEachPixel(region, [&](unsigned char* p) {
      for (int c = 0; c < 3; ++c)
        if (c != keep) StoreSample<S>(p, c, 0);
    });
  });
}

void AdjustRGB(const PixelRegion& region, int red, int green, int blue) {
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    // 257 is 65535 / 255, so an offset means the same share of the range at both sample sizes: 10
    // becomes 2570 at 16 bits, and 255 spans the whole range.
    const int64_t unit = sizeof(S) == 1 ? 1 : 257;
    // The offsets are stored by sample position, so the pixel loop needs no colour lookup. This
    // relies on the three layout positions being 0, 1 and 2 in some order.
    int64_t offset[3];
    offset[layout.red] = red * unit;
    offset[layout.green] = green * unit;
    offset[layout.blue] = blue * unit;
    ForEachPixel(region, [&](unsigned char* p) {
      for (int c = 0; c < 3; ++c)
        StoreSample<S>(p, c, ClampSample<S>(LoadSample<S>(p, c) + offset[c]));
    });
  });
}

void SwapBank(const PixelRegion& region, int type) {
  if (type < 1 || type > 5) return;
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    ForEachPixel(region, [&](unsigned char* p) {
      // All three samples are read before any is stored, otherwise a permutation would pick up a
      // value already replaced.
      const S b = LoadSample<S>(p, layout.blue);
      const S g = LoadSample<S>(p, layout.green);
      const S r = LoadSample<S>(p, layout.red);
      S nb = b, ng = g, nr = r;
      // Types 1 and 2 rotate the three colours and undo each other; 3, 4 and 5 swap two colours
      // and undo themselves. Type 1 turns blue 10, green 20, red 30 into blue 20, green 30, red
      // 10.
      switch (type) {
        case 1: nb = g, ng = r, nr = b; break;
        case 2: nb = r, ng = b, nr = g; break;
        case 3: nb = g, ng = b, nr = r; break;
        case 4: nb = r, ng = g, nr = b; break;
        case 5: nb = b, ng = r, nr = g; break;
      }
      StoreSample<S>(p, layout.blue, nb);
      StoreSample<S>(p, layout.green, ng);
      StoreSample<S>(p, layout.red, nr);
    });
  });
}

void Saturate(const PixelRegion& region, int amount) {
  const float k = static_cast<float>(amount) / 100.0f;
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout&) {
    using S = decltype(tag);
    const float max = static_cast<float>(SampleMax<S>());
    // 8-bit means from a table indexed by the sum of the three samples.
    int mean8[766];
    if (sizeof(S) == 1)
      for (int s = 0; s < 766; ++s) mean8[s] = s / 3;
    ForEachPixel(region, [&](unsigned char* p) {
      const int s0 = LoadSample<S>(p, 0), s1 = LoadSample<S>(p, 1), s2 = LoadSample<S>(p, 2);
      const int sum = s0 + s1 + s2;
      const int a = sizeof(S) == 1 ? mean8[sum] : sum / 3;
      const int in[3] = {s0, s1, s2};
      for (int c = 0; c < 3; ++c) {
        // The distance from the mean is scaled and added to the sample. With amount 50, samples
        // 40, 100, 160 have mean 100 and become 10, 100, 190; amount -100 brings all three to the
        // mean, and 0 changes nothing.
        const float v = static_cast<float>(in[c] - a) * k + static_cast<float>(in[c]);
        S out;
        if (!(v > 0))
          out = 0;
        else if (v >= max)
          out = static_cast<S>(SampleMax<S>());
        else
          out = static_cast<S>(static_cast<int>(v));
        StoreSample<S>(p, c, out);
      }
    });
  });
}

void Colorize(const PixelRegion& region, double hue, double saturation, double lightness) {
  WithColourLayout(region.bpp, [&](auto tag, const ColourLayout& layout) {
    using S = decltype(tag);
    const double max = static_cast<double>(SampleMax<S>());
    const double divisor = 3 * max;  // 765 or 196605
    ForEachPixel(region, [&](unsigned char* p) {
      if (saturation == 0) {
        for (int c = 0; c < 3; ++c) StoreSample<S>(p, c, static_cast<S>(SampleMax<S>()));
        return;
      }
      const int sum = LoadSample<S>(p, 0) + LoadSample<S>(p, 1) + LoadSample<S>(p, 2);
      const double l = sum / divisor * lightness;
      // lo and hi lie evenly around l, the distance set by the saturation. For l = 0.4 and
      // saturation 0.5, lo is 0.2, hi 0.6 and d 0.4; hue 0.5 then gives red 0.6, green 0.4, blue
      // 0.2.
      const double lo = l <= 0.5 ? l * (1 - saturation) : l - saturation * (1 - l);
      const double hi = 2 * l - lo;
      const double d = hi - lo;
      const double h = hue;
      double r, g, b;
      // In each sixth of the circle one colour is hi, one is lo and the third moves between them.
      // Neighbouring branches agree where they meet, and -1 and 5 give the same colour, which
      // closes the circle.
      if (h < 0) {
        r = hi, g = lo, b = lo - h * d;
      } else if (h < 1) {
        r = hi, g = lo + h * d, b = lo;
      } else if (h < 2) {
        r = lo + (2 - h) * d, g = hi, b = lo;
      } else if (h < 3) {
        r = lo, g = hi, b = lo + (h - 2) * d;
      } else if (h < 4) {
        r = lo, g = lo + (4 - h) * d, b = hi;
      } else {
        r = lo + (h - 4) * d, g = lo, b = hi;
      }
      StoreSample<S>(p, layout.red, WrapTruncate<S>(r * max));
      StoreSample<S>(p, layout.green, WrapTruncate<S>(g * max));
      StoreSample<S>(p, layout.blue, WrapTruncate<S>(b * max));
    });
  });
}

void RedEyesCorrection(const PixelRegion& region) {
  if (region.bpp != 24 && region.bpp != 32) return;
  ForEachPixel(region, [&](unsigned char* p) {
    const int b = p[0], g = p[1], r = p[2];
    if (r < 60) return;
    const int l = static_cast<int>((0.3 * b + 0.59 * g) + 0.11 * r);
    if (r > 1.5 * l && (b < l || g < l)) {
      // The grey is taken from blue and green alone, so the strong red does not brighten it: blue
      // 40 and green 50 give 45 in all three samples.
      const unsigned char v = static_cast<unsigned char>((b + g) / 2);
      p[0] = p[1] = p[2] = v;
    }
  });
}

}  // namespace tn::filters::pixel
