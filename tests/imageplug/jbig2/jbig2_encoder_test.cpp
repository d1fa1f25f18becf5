// The JBIG2 encoder front in generic mode: raw pages (set bits white, pad bits poisoned)
// encoded with and without duplicate-line removal, as files and as PDF data, are decoded
// by the jbig2dec tool back to the input (so the MQ tables are proven by an independent
// decoder), by our decoder and through our plug-in; refused arguments and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/jbig2/jbig2_encoder_exports.h"
#include "tests/imageplug/jbig2/jbig2_fixtures.h"

using namespace jbig2test;

namespace {

// A raw page of the image: rows of `stride` bytes, set bits white; every bit past the
// width (and every byte past the row) random.
struct Raw {
  int w = 0, h = 0, stride = 0;
  std::vector<uint8_t> bits;
};

Raw ToRaw(const Image& im, uint64_t seed, int extraBytes = 3) {
  Raw r;
  r.w = im.w, r.h = im.h, r.stride = (im.w + 7) / 8 + extraBytes;
  r.bits.resize(static_cast<size_t>(r.stride) * static_cast<size_t>(r.h));
  Lcg rng(seed);
  for (auto& b : r.bits) b = static_cast<uint8_t>(rng.next());
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      uint8_t& b = r.bits[static_cast<size_t>(y) * r.stride + x / 8];
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
      b = im.get(x, y) ? static_cast<uint8_t>(b & ~mask) : static_cast<uint8_t>(b | mask);
    }
  return r;
}

// Text pages drawn by PIL (DejaVu Sans) at the widths asked for, read back from PBM.
std::vector<Image> PilTextPages(const std::vector<std::pair<int, int>>& sizes) {
  std::string script =
      "from PIL import Image, ImageDraw, ImageFont\n"
      "import sys\n"
      "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 18)\n"
      "for i, (w, h) in enumerate([";
  for (const auto& [w, h] : sizes) script += "(" + std::to_string(w) + "," + std::to_string(h) + "),";
  script +=
      "]):\n"
      "    img = Image.new('1', (w, h), 1)\n"
      "    d = ImageDraw.Draw(img)\n"
      "    for k, y in enumerate(range(-4, h, 22)):\n"
      "        d.text((2 - k, y), 'Jumpy quilts vex %d: fjord WAXY bog' % k * 6, font=f, fill=0)\n"
      "    img.save(sys.argv[1] + '/text%d.pbm' % i)\n";
  const std::string py = tntest::TempPath("text_pages.py");
  tntest::WriteFile(py, script);
  std::vector<Image> out;
  if (tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(py) + " " + tntest::Quote(tntest::TempDir())) != 0)
    return out;
  for (size_t i = 0; i < sizes.size(); ++i) {
    tntest::Pnm pnm;
    if (!tntest::ReadPnm(tntest::TempPath("text" + std::to_string(i) + ".pbm"), &pnm) || !pnm.bitmap) return {};
    Image im(pnm.width, pnm.height);
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) im.set(x, y, pnm.at(x, y));
    out.push_back(im);
  }
  return out;
}

std::vector<uint8_t> Raw2Jbg2(const Raw& r, int pdfMode, int removeDuplicateLines, double dpi = 300.0,
                              int* status = nullptr) {
  const std::string path = tntest::TempPath("raw2jbg2.jb2");
  std::remove(path.c_str());
  const int s =
      JBIG2ENCODER_RAW2JBG2(r.bits.data(), r.w, r.h, r.stride, path.c_str(), dpi, dpi, pdfMode, 0, removeDuplicateLines);
  if (status != nullptr) *status = s;
  return s == 0 ? tntest::ReadFile(path) : std::vector<uint8_t>{};
}

// The page through the file plug-in, and its horizontal dots per metre.
Image PluginPage(const std::vector<uint8_t>& file, int* dotsPerMetre) {
  const std::vector<Image> pages = LoadFilePages(file, dotsPerMetre);
  return pages.empty() ? Image() : pages[0];
}

Image Noise(int w, int h, uint64_t seed) {
  Image im(w, h);
  Lcg r(seed);
  for (auto& p : im.px) p = static_cast<uint8_t>(r.below(2));
  return im;
}

}  // namespace

TEST(JBIG2Encoder, GenericPagesDecodeToTheInput) {
  std::vector<std::pair<std::string, Image>> pages;
  const std::vector<Image> text = PilTextPages({{1, 30}, {7, 30}, {9, 30}, {33, 40}, {2479, 90}});
  ASSERT_EQ(text.size(), 5u);
  for (const Image& im : text) pages.emplace_back("text " + std::to_string(im.w), im);
  for (int w : {1, 7, 9, 33, 2479})
    pages.emplace_back("random " + std::to_string(w), w < 100 ? MakePicture(w, 37, static_cast<uint64_t>(w)) : Noise(w, 12, 5));
  pages.emplace_back("white page", Image(64, 20));
  pages.emplace_back("black page", Filled(70, 21, 1));
  pages.emplace_back("1 x 1 black", Filled(1, 1, 1));
  Image wide = Noise(32768, 1, 6);
  pages.emplace_back("one row 32768 wide", wide);

  int n = 0;
  for (const auto& [name, im] : pages) {
    SCOPED_TRACE(name);
    const Raw raw = ToRaw(im, static_cast<uint64_t>(n) + 1);
    for (int removeDuplicates = 0; removeDuplicates < 2; ++removeDuplicates) {
      SCOPED_TRACE(removeDuplicates ? "duplicate lines removed" : "every line coded");
      // A stand-alone file: jbig2dec and our plug-in.
      const std::vector<uint8_t> file = Raw2Jbg2(raw, 0, removeDuplicates);
      ASSERT_FALSE(file.empty());
      std::vector<Image> decoded;
      ASSERT_TRUE(Jbig2decPages(file, "enc" + std::to_string(n), &decoded));
      ASSERT_EQ(decoded.size(), 1u);
      EXPECT_EQ(decoded[0], im) << Describe(decoded[0], im);
      int dpm = 0;
      EXPECT_EQ(PluginPage(file, &dpm), im);
      // Embedded data: jbig2dec -e and JBIG2DEC_.
      const std::vector<uint8_t> embedded = Raw2Jbg2(raw, 1, removeDuplicates);
      ASSERT_TRUE(Jbig2decPages(embedded, "enc_e" + std::to_string(n++), &decoded, true));
      EXPECT_EQ(decoded[0], im) << Describe(decoded[0], im);
      const Embedded ours = DecodeEmbedded(embedded);
      EXPECT_EQ(ours.status, 0);
      EXPECT_EQ(ours.page, im);
    }
  }
}

TEST(JBIG2Encoder, SinglePagePdfInGenericMode) {
  const Image im = MakePicture(200, 90, 17);
  const Raw raw = ToRaw(im, 3);
  uint8_t* page = nullptr;
  int pageLength = -1;
  uint8_t sentinel = 0;
  uint8_t* global = &sentinel;
  int globalLength = 77;
  ASSERT_EQ(JBIG2ENCODER_EncodeSinglePagePDF(raw.bits.data(), raw.w, raw.h, raw.stride, &page, &pageLength, 300.0,
                                             300.0, 1.0f, &global, &globalLength),
            0);
  // The global outputs are left alone.
  EXPECT_EQ(global, &sentinel);
  EXPECT_EQ(globalLength, 77);
  ASSERT_NE(page, nullptr);
  ASSERT_GT(pageLength, 0);
  const std::vector<uint8_t> data(page, page + pageLength);
  JBIG2ENCODER_Free(page);
  // No file header, end of page or end of file: page information and one generic region.
  EXPECT_NE(data[0], 0x97);
  EXPECT_EQ(data[4], 48);
  std::vector<Image> decoded;
  ASSERT_TRUE(Jbig2decPages(data, "single", &decoded, true));
  EXPECT_EQ(decoded[0], im);
  const Embedded ours = DecodeEmbedded(data);
  EXPECT_EQ(ours.status, 0);
  EXPECT_EQ(ours.page, im);
}

TEST(JBIG2Encoder, ResolutionTruncatedAndReadBackAsDpi) {
  const Image im = MakePicture(40, 30, 18);
  for (double dpi : {300.9, 200.0}) {
    int status = -1;
    const std::vector<uint8_t> file = Raw2Jbg2(ToRaw(im, 4), 0, 1, dpi, &status);
    ASSERT_EQ(status, 0);
    int dpm = 0;
    EXPECT_EQ(PluginPage(file, &dpm), im);
    EXPECT_EQ(dpm, dpi > 300 ? 11811 : 7874);
  }
}

TEST(JBIG2Encoder, RefusedArgumentsAndFiles) {
  EXPECT_EQ(JBIG2ENCODER_GetVersion(), 109);
  JBIG2ENCODER_Free(nullptr);
  const Image im = MakePicture(16, 8, 19);
  const Raw raw = ToRaw(im, 5);
  const std::string path = tntest::TempPath("refused.jb2");
  // No page image: null bits, sizes of 0 or below.
  struct Bad {
    const uint8_t* bits;
    int w, h;
  };
  for (const Bad& b : {Bad{nullptr, 16, 8}, Bad{raw.bits.data(), 0, 8}, Bad{raw.bits.data(), 16, 0},
                       Bad{raw.bits.data(), -5, 8}, Bad{raw.bits.data(), 16, -1}}) {
    EXPECT_EQ(JBIG2ENCODER_RAW2JBG2(b.bits, b.w, b.h, raw.stride, path.c_str(), 300, 300, 0, 0, 1), 3);
    uint8_t junk = 0;
    uint8_t* page = &junk;
    int length = 5;
    EXPECT_EQ(JBIG2ENCODER_EncodeSinglePagePDF(b.bits, b.w, b.h, raw.stride, &page, &length, 300, 300, 1.0f, nullptr,
                                               nullptr),
              3);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(length, 0);
  }
  // A file that cannot be created: status 1, nothing left behind.
  const std::string missing = tntest::TempPath("no/such/folder/page.jb2");
  EXPECT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, missing.c_str(), 300, 300, 0, 0, 1), 1);
  EXPECT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, nullptr, 300, 300, 0, 0, 1), 1);
  // A file that cannot be written (a full device).
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, "/dev/full", 300, 300, 0, 0, 1), 1);
  }
}
