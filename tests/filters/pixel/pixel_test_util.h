// Helpers of the pixel-filter tests: random raw buffers (full-range or made of a few
// colours, so that colour keys find matches), colours laid out at every depth, and the
// runner of the numpy reference model (pixel_model.py) over a batch of cases.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/tn_test_support.h"

namespace pixel_test {

using tnfilters_test::Raw;

// Bytes of a colour 0xAARRGGBB as one pixel: 8 bpp blue; 24/32 bpp blue, green, red
// (alpha); 48/64 bpp little-endian words red, green, blue (alpha), each byte x 257.
inline std::vector<uint8_t> PixelBytes(uint32_t argb, int bpp) {
  const uint8_t a = argb >> 24, r = argb >> 16, g = argb >> 8, b = argb;
  switch (bpp) {
    case 8: return {b};
    case 16: return {b, g};
    case 24: return {b, g, r};
    case 32: return {b, g, r, a};
    case 48: return {r, r, g, g, b, b};
    case 64: return {r, r, g, g, b, b, a, a};
    default: return {};
  }
}

inline void SetPixel(Raw& img, int x, int y, const std::vector<uint8_t>& bytes) {
  uint8_t* p = img.px(x, y);
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = bytes[i];
}

inline uint16_t Word(const uint8_t* p, int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// A one-pixel image (stride padded with 0xEE) holding the given samples: bytes at 8, 24
// and 32 bpp, 16-bit words at 48 and 64 bpp, in memory order.
inline Raw SamplePixel(int bpp, const std::vector<int>& samples) {
  Raw img(1, 1, bpp, bpp / 8 + 2, 0xEE);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (bpp >= 48) {
      img.data[2 * i] = static_cast<uint8_t>(samples[i]);
      img.data[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
    } else {
      img.data[i] = static_cast<uint8_t>(samples[i]);
    }
  }
  return img;
}

// The samples of pixel (x, y) in memory order.
inline std::vector<int> Samples(Raw& img, int x = 0, int y = 0) {
  std::vector<int> out;
  const uint8_t* p = img.px(x, y);
  const int n = img.bpp >= 48 ? img.bpp / 16 : img.bpp / 8;
  for (int i = 0; i < n; ++i) out.push_back(img.bpp >= 48 ? Word(p, i) : p[i]);
  return out;
}

// A padded raw buffer (stride = row bytes + pad, negated when bottomUp) of random bytes, or
// of pixels drawn from `palette` when it is not empty.
inline Raw MakeImage(int w, int h, int bpp, int pad, bool bottomUp, tntest::Rng& rng,
                     const std::vector<uint32_t>& palette = {}) {
  const int rowBytes = (w * bpp + 7) / 8;
  Raw img(w, h, bpp, (rowBytes + pad) * (bottomUp ? -1 : 1));
  for (auto& b : img.data) b = static_cast<uint8_t>(rng.below(256));
  if (!palette.empty() && bpp >= 8)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        SetPixel(img, x, y, PixelBytes(palette[rng.below(static_cast<uint32_t>(palette.size()))], bpp));
  return img;
}

// One case for the reference model: an operation on a region of an image with its int and
// double parameters. The model fills `expected` (the buffer after the operation, or the
// destination of a grey conversion) and `expectedResult` (the result and other outputs).
struct ModelCase {
  std::string op;
  Raw image;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<long long> ints;
  std::vector<double> doubles;
  std::vector<uint8_t> expected;
  std::vector<long long> expectedResult;
};

// Runs a reference model (pixel_model.py unless named) over the cases, in a folder of its
// own under the test's temporary folder; false when the model did not run or left an output
// missing.
inline bool RunModel(std::vector<ModelCase>& cases, const std::string& tag,
                     const std::string& script = "pixel_model.py") {
  const std::string dir = tntest::TempPath("model-" + tag);
  if (tntest::Run("mkdir -p " + tntest::Quote(dir)) != 0) return false;
  std::ostringstream list;
  list.precision(17);
  for (size_t i = 0; i < cases.size(); ++i) {
    const ModelCase& c = cases[i];
    list << i << ' ' << c.op << ' ' << c.image.bpp << ' ' << c.image.stride << ' '
         << c.image.width << ' ' << c.image.height << ' ' << c.left << ' ' << c.top << ' '
         << c.width << ' ' << c.height << ' ' << c.ints.size();
    for (long long v : c.ints) list << ' ' << v;
    list << ' ' << c.doubles.size();
    for (double v : c.doubles) list << ' ' << v;
    list << '\n';
    tntest::WriteFile(dir + "/case" + std::to_string(i) + ".in", c.image.data);
  }
  tntest::WriteFile(dir + "/cases.txt", list.str());
  const std::string model = std::string(TN_SOURCE_DIR) + "/tests/filters/pixel/" + script;
  if (tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(model) + " " +
                  tntest::Quote(dir)) != 0)
    return false;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string base = dir + "/case" + std::to_string(i);
    cases[i].expected = tntest::ReadFile(base + ".out");
    const std::vector<uint8_t> ret = tntest::ReadFile(base + ".ret");
    std::istringstream in(std::string(ret.begin(), ret.end()));
    cases[i].expectedResult.clear();
    for (long long v; in >> v;) cases[i].expectedResult.push_back(v);
    if (cases[i].expectedResult.empty()) return false;
  }
  return true;
}

// A random region inside a w x h image: sometimes the whole image, sometimes empty.
inline void RandomRegion(tntest::Rng& rng, int w, int h, ModelCase& c) {
  switch (rng.below(8)) {
    case 0: c.left = 0, c.top = 0, c.width = w, c.height = h; return;
    case 1:
      c.left = static_cast<int>(rng.below(w)), c.top = static_cast<int>(rng.below(h));
      c.width = rng.below(2) ? 0 : w - c.left, c.height = c.width ? 0 : h - c.top;
      return;
    default:
      c.left = static_cast<int>(rng.below(w)), c.top = static_cast<int>(rng.below(h));
      c.width = 1 + static_cast<int>(rng.below(w - c.left));
      c.height = 1 + static_cast<int>(rng.below(h - c.top));
  }
}

// Index of the first differing byte, or -1.
inline long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

}  // namespace pixel_test
