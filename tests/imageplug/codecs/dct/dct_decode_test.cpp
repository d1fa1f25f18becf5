// TOVANIC_DCTDecode against djpeg (same libjpeg-turbo) and Pillow's CMYK samples, with the
// repairs, the depth and CMYK tables, the results and a robustness sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../jpeg/jpeg_test_kit.h"
#include "common/raster/raster_helpers.h"
#include "imageplug/codecs/library/jpeg/DctDecode.h"
#include "imageplug/codecs/plugin_harness.h"
#include "support/tn_test_support.h"

namespace {

using codectest::MessageLog;

// The JPEG kit's fixtures this program uses, and two more: an RGB file with an Adobe marker
// of transform 0 (cjpeg -rgb) and a picture 480 rows high.
const std::string& Dir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("dct_fixtures");
    const std::string kit = std::string(TN_SOURCE_DIR) + "/tests/imageplug/codecs/jpeg/jpeg_fixtures.py";
    EXPECT_EQ(tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(kit) + " " +
                          tntest::Quote(d) +
                          " base420 grey progressive restart cmyk_adobe cmyk_im tiny"
                          " tiny_progressive tiny_cmyk >/dev/null 2>&1"),
              0);
    EXPECT_EQ(tntest::Run("cjpeg -rgb -quality 85 -outfile " + tntest::Quote(d + "/rgb.jpg") +
                          " " + tntest::Quote(d + "/photo.ppm")),
              0);
    EXPECT_EQ(tntest::Run(std::string(tntest::kConvert) + " -size 16x480 gradient:red-blue " +
                          tntest::Quote(d + "/tall.ppm") + " && cjpeg -outfile " +
                          tntest::Quote(d + "/tall.jpg") + " " + tntest::Quote(d + "/tall.ppm")),
              0);
    return d;
  }();
  return dir;
}

std::string Path(const std::string& name) { return Dir() + "/" + name + ".jpg"; }
std::vector<uint8_t> Bytes(const std::string& name) { return tntest::ReadFile(Path(name)); }

tntest::Pnm Djpeg(const std::string& name, const std::string& options = "") {
  tntest::Pnm pnm;
  EXPECT_TRUE(jpegtest::Djpeg(Path(name), options, &pnm)) << name;
  return pnm;
}

// Pillow's CMYK samples of a file (it reads Adobe CMYK inverted: raw = 255 - Pillow).
std::vector<uint8_t> PillowCmyk(const std::string& name) {
  const std::string out = tntest::TempPath(name + ".cmyk");
  tntest::Run(std::string(tntest::kPython) +
              " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
              "assert im.mode == 'CMYK'; open(sys.argv[2], 'wb').write(im.tobytes())\" " +
              tntest::Quote(Path(name)) + " " + tntest::Quote(out));
  return tntest::ReadFile(out);
}

// One call with an output buffer of width x height pixels at bpp, filled with 0xEE first.
struct Call {
  int width, height, bpp;
  int cmyk = 0, fast = 0, keepRgb = 0, transform = -1;
  int stride() const { return (width * std::max(bpp, 8) / 8 + 3) & ~3; }
};

int Decode(std::vector<uint8_t>& data, const Call& c, std::vector<uint8_t>* out) {
  out->assign(static_cast<size_t>(c.stride()) * c.height + 16, 0xEE);
  return TOVANIC_DCTDecode(data.data(), static_cast<int>(data.size()), out->data(), c.width,
                           c.height, c.bpp, c.stride(), c.cmyk, c.fast, c.keepRgb, c.transform);
}

// Largest difference between the output and what each pixel should hold; -1 on a count
// mismatch.
template <typename Want>
int Worst(const std::vector<uint8_t>& out, const Call& c, int rows, int columns, Want want) {
  int worst = 0;
  const int bytes = c.bpp / 8;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      for (int k = 0; k < bytes; ++k)
        worst = std::max(worst, std::abs(out[static_cast<size_t>(y) * c.stride() + x * bytes + k] -
                                         want(x, y, k)));
  return worst;
}

// Grey and colour streams: each depth and channel order against djpeg.
TEST(DctDecode, LayoutsEqualDjpeg) {
  struct Case {
    const char* file;
    const char* options;  // djpeg's
    int bpp;
    int keepRgb;
    int fast;
    int transform;
  };
  const Case cases[] = {
      {"base420", "", 24, 0, 0, -1},          {"base420", "", 24, 1, 0, -1},
      {"base420", "", 24, 0, 0, 1},           {"base420", "", 8, 0, 0, -1},
      {"base420", "-dct fast", 24, 0, 1, -1}, {"progressive", "", 24, 0, 0, -1},
      {"restart", "", 24, 1, 0, -1},          {"grey", "", 8, 0, 0, -1},
      {"grey", "", 24, 0, 0, -1},             {"grey", "", 24, 0, 0, 1},
      {"rgb", "", 24, 1, 0, 1},  // the Adobe marker's transform 0 wins over 1
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " bpp " + std::to_string(k.bpp) + " fast " +
                 std::to_string(k.fast));
    const tntest::Pnm ref = Djpeg(k.file, k.options);
    std::vector<uint8_t> data = Bytes(k.file), out;
    Call c{ref.width, ref.height, k.bpp};
    c.keepRgb = k.keepRgb;
    c.fast = k.fast;
    c.transform = k.transform;
    ASSERT_EQ(Decode(data, c, &out), 0);
    const int worst = Worst(out, c, ref.height, ref.width, [&](int x, int y, int ch) -> int {
      if (ref.channels == 1) return ref.at(x, y);
      if (k.bpp == 8) return (ref.at(x, y, 0) + ref.at(x, y, 1) + ref.at(x, y, 2)) / 3;
      return ref.at(x, y, k.keepRgb ? ch : 2 - ch);
    });
    EXPECT_EQ(worst, 0);
  }
  // The caller's transform counts when the stream has no Adobe marker: a YCbCr stream read
  // as RGB is another picture.
  const tntest::Pnm ref = Djpeg("base420");
  std::vector<uint8_t> data = Bytes("base420"), out;
  Call c{ref.width, ref.height, 24};
  c.transform = 0;
  ASSERT_EQ(Decode(data, c, &out), 0);
  EXPECT_GT(Worst(out, c, ref.height, ref.width,
                  [&](int x, int y, int ch) -> int { return ref.at(x, y, 2 - ch); }),
            40);
}

// Four-component streams (Pillow's CMYK, ImageMagick's YCCK) by depth and CMYK mode.
TEST(DctDecode, CmykModes) {
  for (const char* file : {"cmyk_adobe", "cmyk_im"}) {
    const std::vector<uint8_t> pillow = PillowCmyk(file);
    const tntest::Pnm size = Djpeg(file);
    ASSERT_EQ(pillow.size(), static_cast<size_t>(size.width) * size.height * 4) << file;
    auto raw = [&](int x, int y, int k) {
      return 255 - pillow[(static_cast<size_t>(y) * size.width + x) * 4 + k];
    };
    struct Case {
      int bpp, mode;
    };
    for (const Case& m : {Case{32, 0}, Case{32, 1}, Case{32, 2}, Case{24, 0}, Case{24, 1},
                          Case{24, 2}}) {
      SCOPED_TRACE(std::string(file) + " bpp " + std::to_string(m.bpp) + " mode " +
                   std::to_string(m.mode));
      std::vector<uint8_t> data = Bytes(file), out;
      Call c{size.width, size.height, m.bpp};
      c.cmyk = m.mode;
      ASSERT_EQ(Decode(data, c, &out), 0);
      EXPECT_EQ(Worst(out, c, size.height, size.width, [&](int x, int y, int k) -> int {
                  if (m.bpp == 32 && m.mode == 0) return raw(x, y, k);
                  if (k == 3) return 255;
                  const bool invert = m.mode != 1;
                  unsigned char rgb[3];
                  auto s = [&](int i) { return static_cast<unsigned char>(invert ? 255 - raw(x, y, i) : raw(x, y, i)); };
                  CMYKToRGB8(s(0), s(1), s(2), s(3), rgb[0], rgb[1], rgb[2]);
                  return rgb[2 - k];
                }),
                0);
    }
  }
}

// What the stream cannot give is refused before anything is written.
TEST(DctDecode, Results) {
  struct Case {
    const char* file;
    int bpp;
    int cmyk;
    int result;
  };
  const Case cases[] = {
      {"cmyk_adobe", 16, 0, 2}, {"cmyk_adobe", 8, 0, 2}, {"cmyk_im", 32, 3, 2},
      {"grey", 16, 0, 2},       {"grey", 32, 0, 2},      {"base420", 32, 0, 2},
      {"base420", 16, 0, 2},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> data = Bytes(k.file), out;
    Call c{61, 47, k.bpp};
    c.cmyk = k.cmyk;
    EXPECT_EQ(Decode(data, c, &out), k.result) << k.file << " " << k.bpp;
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<long>(out.size()));
  }
  std::vector<uint8_t> out(64);
  std::vector<uint8_t> data = Bytes("base420");
  EXPECT_EQ(TOVANIC_DCTDecode(data.data(), 0, out.data(), 4, 4, 24, 12, 0, 0, 0, -1), 1);
  EXPECT_EQ(TOVANIC_DCTDecode(nullptr, 100, out.data(), 4, 4, 24, 12, 0, 0, 0, -1), 1);
  EXPECT_EQ(TOVANIC_DCTDecode(data.data(), -5, out.data(), 4, 4, 24, 12, 0, 0, 0, -1), 1);
  EXPECT_EQ(TOVANIC_DCTDecode(data.data(), static_cast<int>(data.size()), nullptr, 4, 4, 24, 12,
                              0, 0, 0, -1),
            1);
  std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(TOVANIC_DCTDecode(garbage.data(), 10, out.data(), 4, 4, 24, 12, 0, 0, 0, -1), 13);
  std::vector<uint8_t> noStart(200, 0x42);
  EXPECT_EQ(TOVANIC_DCTDecode(noStart.data(), 200, out.data(), 4, 4, 24, 12, 0, 0, 0, -1), 13);
}

// Bytes in front of the stream, and a frame header without a line count.
TEST(DctDecode, Repairs) {
  {
    const tntest::Pnm ref = Djpeg("base420");
    std::vector<uint8_t> data(100, 0x37);
    const std::vector<uint8_t> body = Bytes("base420");
    data.insert(data.end(), body.begin(), body.end());
    const std::vector<uint8_t> before = data;
    std::vector<uint8_t> out;
    Call c{ref.width, ref.height, 24};
    ASSERT_EQ(Decode(data, c, &out), 0);
    EXPECT_EQ(data, before);  // nothing rewritten
    EXPECT_EQ(Worst(out, c, ref.height, ref.width,
                    [&](int x, int y, int ch) -> int { return ref.at(x, y, 2 - ch); }),
              0);
  }
  {
    const tntest::Pnm ref = Djpeg("tall");
    ASSERT_EQ(ref.height, 480);
    std::vector<uint8_t> data = Bytes("tall");
    size_t sof = 2;
    while (data[sof + 1] != 0xC0) sof += 2 + (data[sof + 2] << 8 | data[sof + 3]);
    ASSERT_EQ(data[sof + 5] << 8 | data[sof + 6], 480);
    data[sof + 5] = data[sof + 6] = 0;
    std::vector<uint8_t> out;
    Call c{16, 480, 24};
    ASSERT_EQ(Decode(data, c, &out), 0);
    EXPECT_EQ(data[sof + 5], 0x01);
    EXPECT_EQ(data[sof + 6], 0xE0);
    EXPECT_EQ(Worst(out, c, 480, 16, [&](int x, int y, int ch) -> int { return ref.at(x, y, 2 - ch); }),
              0);
  }
}

// Fewer rows or columns than the image has: those rows and columns, result 0, the rest of the
// buffer untouched; the library's complaint arrives with format id 0.
TEST(DctDecode, PartOfThePicture) {
  const tntest::Pnm ref = Djpeg("base420");
  std::vector<uint8_t> data = Bytes("base420"), out;
  MessageLog log;
  Call c{ref.width, 20, 24};
  ASSERT_EQ(Decode(data, c, &out), 0);
  EXPECT_EQ(Worst(out, c, 20, ref.width, [&](int x, int y, int ch) -> int { return ref.at(x, y, 2 - ch); }),
            0);
  EXPECT_EQ(out[static_cast<size_t>(c.stride()) * 20], 0xEE);
  ASSERT_FALSE(codectest::Messages().empty());
  EXPECT_EQ(codectest::Messages().back().first, 0);
  EXPECT_EQ(codectest::Messages().back().second, "Application transferred too few scanlines");

  Call narrow{10, 47, 24};
  ASSERT_EQ(Decode(data, narrow, &out), 0);
  EXPECT_EQ(Worst(out, narrow, 47, 10, [&](int x, int y, int ch) -> int { return ref.at(x, y, 2 - ch); }),
            0);
  EXPECT_EQ(out[30], 0xEE);  // past the ten pixels of the first row
}

// Every prefix and random byte flips (on a copy: the repair writes into it).
TEST(DctDecode, Robustness) {
  TOVANIC_SetOutputMessage(nullptr);
  const int depths[] = {8, 24, 32};
  for (const char* file : {"tiny", "tiny_progressive", "tiny_cmyk"}) {
    const std::vector<uint8_t> bytes = Bytes(file);
    std::vector<uint8_t> out;
    for (size_t n = 1; n <= bytes.size(); ++n) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
      Decode(prefix, Call{20, 14, depths[n % 3]}, &out);
    }
    tntest::Rng rng(bytes.size());
    for (int i = 0; i < 400; ++i) {
      std::vector<uint8_t> damaged(bytes);
      const int changes = 1 + static_cast<int>(rng.below(4));
      for (int k = 0; k < changes; ++k)
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] = static_cast<uint8_t>(rng.next());
      Call c{20, 14, depths[i % 3]};
      c.cmyk = i % 3;
      c.transform = i % 3 - 1;
      Decode(damaged, c, &out);
    }
  }
}

}  // namespace
