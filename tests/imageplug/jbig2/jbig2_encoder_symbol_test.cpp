// The JBIG2 encoder front in symbol mode (Leptonica's classifier, one global dictionary,
// a text region per page): PDF globals and pages, single-page encodes, multi-page files and
// the two-file form, each decoded by the jbig2dec tool (and poppler's pdfimages for a
// PDF) to the input, then by our decoder and plug-in the same way; bad calls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/jbig2/jbig2_encoder_exports.h"
#include "imageplug/jbig2/jbig2enc_layer.h"
#include "support/limited_child.h"
#include "tests/imageplug/jbig2/jbig2_fixtures.h"
#include "tests/imageplug/jbig2/jbig2_text_page.h"

using namespace jbig2test;

namespace {

// Raw page rows (set bits white), rows padded with white.
struct Raw {
  int w = 0, h = 0, stride = 0;
  std::vector<uint8_t> bits;
};

Raw ToRaw(const Image& im) {
  Raw r;
  r.w = im.w, r.h = im.h, r.stride = (im.w + 7) / 8 + 1;
  r.bits.assign(static_cast<size_t>(r.stride) * static_cast<size_t>(r.h), 0xFF);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      if (im.get(x, y)) r.bits[static_cast<size_t>(y) * r.stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  return r;
}

// Connected glyphs of distinct sizes (widths 3 apart, so the classifier never compares
// two of them): a frame with strokes across it.
std::vector<Image> StampGlyphs(int n, uint64_t seed) {
  std::vector<Image> out;
  Lcg r(seed);
  for (int k = 0; k < n; ++k) {
    Image g(6 + 3 * k, 10 + r.below(6));
    for (int x = 0; x < g.w; ++x) g.set(x, 0, 1), g.set(x, g.h - 1, 1);
    for (int y = 0; y < g.h; ++y) g.set(0, y, 1), g.set(g.w - 1, y, 1);
    for (int s = 0; s < 2; ++s) {
      const int at = 1 + r.below(g.h - 2);
      for (int x = 0; x < g.w; ++x) g.set(x, at, 1);
    }
    const int col = 1 + r.below(g.w - 2);
    for (int y = 0; y < g.h; ++y) g.set(col, y, 1);
    out.push_back(g);
  }
  return out;
}

// A page stamped with exact copies of the glyphs, well apart.
Image StampedPage(int w, int h, const std::vector<Image>& glyphs, uint64_t seed) {
  Image page(w, h);
  Lcg r(seed);
  for (int y = 4; y + 28 < h; y += 34) {
    int x = 3 + r.below(5);
    while (true) {
      const Image& g = glyphs[static_cast<size_t>(r.below(static_cast<int>(glyphs.size())))];
      if (x + g.w + 2 >= w) break;
      ComposeInto(page, g, x, y + r.below(4), 0);
      x += g.w + 6 + r.below(6);
    }
  }
  return page;
}

std::vector<uint8_t> Take(uint8_t* data, int length) {
  std::vector<uint8_t> v;
  if (data != nullptr && length > 0) v.assign(data, data + length);
  JBIG2ENCODER_Free(data);
  return v;
}

// Bounding boxes of the 8-connected components of an image.
struct BoxOf {
  int x0, y0, x1, y1;
};
std::vector<BoxOf> Components(const Image& im) {
  std::vector<BoxOf> out;
  std::vector<uint8_t> seen(im.px.size(), 0);
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      if (!im.get(x, y) || seen[static_cast<size_t>(y) * im.w + x]) continue;
      BoxOf b{x, y, x, y};
      stack.assign(1, {x, y});
      seen[static_cast<size_t>(y) * im.w + x] = 1;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        b.x0 = std::min(b.x0, cx), b.y0 = std::min(b.y0, cy), b.x1 = std::max(b.x1, cx), b.y1 = std::max(b.y1, cy);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = cx + dx, ny = cy + dy;
            if (im.get(nx, ny) && !seen[static_cast<size_t>(ny) * im.w + nx]) {
              seen[static_cast<size_t>(ny) * im.w + nx] = 1;
              stack.push_back({nx, ny});
            }
          }
      }
      out.push_back(b);
    }
  return out;
}

}  // namespace

TEST(JBIG2SymbolEncoder, ContextSettings) {
  tn::jbig2::enc::jbig2ctx* low = JBIG2ENCODER_NewCtx(0.2f);
  tn::jbig2::enc::jbig2ctx* high = JBIG2ENCODER_NewCtx(1.5f);
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_FLOAT_EQ(low->classer->thresh, 0.4f);
  EXPECT_FLOAT_EQ(high->classer->thresh, 0.98f);
  EXPECT_EQ(low->classer->components, JB_CHARACTERS);
  EXPECT_FLOAT_EQ(low->classer->weightfactor, 1.0f);
  EXPECT_FALSE(low->full_headers);
  EXPECT_FALSE(low->refinement);
  JBIG2ENCODER_FreeCtx(low);
  JBIG2ENCODER_FreeCtx(high);
  const std::string path = tntest::TempPath("settings.jb2");
  for (int level : {-1, 0, 3}) {
    JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(path.c_str(), level);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->context->refinement, level >= 0);
    EXPECT_EQ(image->context->refine_level, level);
    EXPECT_TRUE(image->context->full_headers);
    EXPECT_FLOAT_EQ(image->context->classer->thresh, 0.85f);
    EXPECT_EQ(JBIG2ENCODER_EndImage(image), 1);  // no page: nothing written
  }
}

TEST(JBIG2SymbolEncoder, PdfGlobalsAndPagesDecodeToTheInput) {
  const std::vector<Image> glyphs = StampGlyphs(7, 1);
  std::vector<Image> pages;
  for (int p = 0; p < 3; ++p) pages.push_back(StampedPage(180 + 20 * p, 110, glyphs, 10 + p));
  tn::jbig2::enc::jbig2ctx* ctx = JBIG2ENCODER_NewCtx(0.85f);
  ASSERT_NE(ctx, nullptr);
  int length = -1;
  EXPECT_EQ(JBIG2ENCODER_ProducePage(ctx, 0, &length, 300, 300), nullptr);  // before GetGlobal
  EXPECT_EQ(length, 0);
  for (const Image& page : pages) {
    const Raw raw = ToRaw(page);
    ASSERT_EQ(JBIG2ENCODER_AddPage(ctx, raw.bits.data(), raw.w, raw.h, raw.stride, 300.0, 300.0), 0);
  }
  uint8_t* made = JBIG2ENCODER_GetGlobal(ctx, &length);
  const std::vector<uint8_t> globals = Take(made, length);
  ASSERT_FALSE(globals.empty());
  EXPECT_EQ(JBIG2ENCODER_GetGlobal(ctx, &length), nullptr);  // taken once
  for (int p : {-1, 3}) {
    EXPECT_EQ(JBIG2ENCODER_ProducePage(ctx, p, &length, 300, 300), nullptr);
    EXPECT_EQ(length, 0);
  }
  for (int p = 2; p >= 0; --p) {
    SCOPED_TRACE(p);
    made = JBIG2ENCODER_ProducePage(ctx, p, &length, 300, 300);
    const std::vector<uint8_t> data = Take(made, length);
    ASSERT_FALSE(data.empty());
    std::vector<Image> decoded;
    ASSERT_TRUE(Jbig2decPages(data, "sym_pdf" + std::to_string(p), &decoded, true, &globals));
    EXPECT_EQ(decoded[0], pages[static_cast<size_t>(p)]) << Describe(decoded[0], pages[static_cast<size_t>(p)]);
    const Embedded ours = DecodeEmbedded(data, &globals);
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.page, pages[static_cast<size_t>(p)]);
    if (p == 0) {
      // poppler reads the same image from a PDF holding the two streams.
      EXPECT_EQ(DecodeWithPoppler(data, &globals, pages[0].w, pages[0].h, "sympdf"), pages[0]);
    }
  }
  JBIG2ENCODER_FreeCtx(ctx);
}

TEST(JBIG2SymbolEncoder, SinglePagePdf) {
  const Image page = StampedPage(150, 80, StampGlyphs(5, 2), 20);
  const Raw raw = ToRaw(page);
  uint8_t *data = nullptr, *global = nullptr;
  int dataLength = 0, globalLength = 0;
  ASSERT_EQ(JBIG2ENCODER_EncodeSinglePagePDF(raw.bits.data(), raw.w, raw.h, raw.stride, &data, &dataLength, 200, 200,
                                             0.5f, &global, &globalLength),
            0);
  const std::vector<uint8_t> pageData = Take(data, dataLength), globals = Take(global, globalLength);
  std::vector<Image> decoded;
  ASSERT_TRUE(Jbig2decPages(pageData, "single_sym", &decoded, true, &globals));
  EXPECT_EQ(decoded[0], page);
  EXPECT_EQ(DecodeEmbedded(pageData, &globals).page, page);
  // A page image that cannot be made: 3, nothing returned.
  data = global = nullptr;
  EXPECT_EQ(JBIG2ENCODER_EncodeSinglePagePDF(raw.bits.data(), 0, raw.h, raw.stride, &data, &dataLength, 200, 200, 0.5f,
                                             &global, &globalLength),
            3);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(global, nullptr);
}

TEST(JBIG2SymbolEncoder, TextPageKeepsItsComponents) {
  // Rendered text: glyphs of one letter differ slightly and share a template, so the page
  // is not exact, but every component keeps its place and the differing ink stays small.
  const std::string py = tntest::TempPath("sym_text.py");
  tntest::WriteFile(py,
                    "from PIL import Image, ImageDraw, ImageFont\nimport sys\n"
                    "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 22)\n"
                    "img = Image.new('1', (640, 200), 1)\nd = ImageDraw.Draw(img)\n"
                    "for k, y in enumerate(range(8, 180, 40)):\n"
                    "    d.text((10 + 3 * k, y), 'Sphinx of black quartz, judge my vow %d' % k, font=f, fill=0)\n"
                    "img.save(sys.argv[1])\n");
  const std::string pbm = tntest::TempPath("sym_text.pbm");
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + tntest::Quote(py) + " " + tntest::Quote(pbm)), 0);
  tntest::Pnm pnm;
  ASSERT_TRUE(tntest::ReadPnm(pbm, &pnm));
  const Image page = FromPnm(pnm);
  const Raw raw = ToRaw(page);
  const std::string path = tntest::TempPath("sym_text.jb2");
  ASSERT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, path.c_str(), 300, 300, 0, 1, 0), 0);
  std::vector<Image> decoded;
  ASSERT_TRUE(Jbig2decPages(tntest::ReadFile(path), "sym_text", &decoded));
  ASSERT_EQ(decoded[0].w, page.w);
  ASSERT_EQ(decoded[0].h, page.h);
  EXPECT_EQ(LoadFilePages(tntest::ReadFile(path))[0], decoded[0]);
  int ink = 0, differing = 0;
  for (size_t i = 0; i < page.px.size(); ++i) ink += page.px[i], differing += page.px[i] != decoded[0].px[i];
  ASSERT_GT(ink, 1000);
  EXPECT_LT(differing, ink / 10) << "ink " << ink;
  // Each component of the input finds ink of the output inside its box grown by one pixel.
  for (const BoxOf& b : Components(page)) {
    int found = 0;
    for (int y = b.y0 - 1; y <= b.y1 + 1; ++y)
      for (int x = b.x0 - 1; x <= b.x1 + 1; ++x) found += decoded[0].get(x, y);
    EXPECT_GT(found, 0) << b.x0 << "," << b.y0;
  }
}

namespace {

// The file JBIG2ENCODER_NewImage writes for the pages at a refinement level.
std::vector<uint8_t> EncodedFile(const std::vector<Image>& pages, int refineLevel, const std::string& name) {
  const std::string path = tntest::TempPath(name + ".jb2");
  JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(path.c_str(), refineLevel);
  if (image == nullptr) return {};
  for (const Image& page : pages) {
    const Raw raw = ToRaw(page);
    if (JBIG2ENCODER_AppendPage(image, raw.bits.data(), raw.w, raw.h, raw.stride, 300, 300) != 0) return {};
  }
  if (JBIG2ENCODER_EndImage(image) != 0) return {};
  return tntest::ReadFile(path);
}

int PixelsOff(const Image& a, const Image& b) {
  if (a.w != b.w || a.h != b.h) return -1;
  int off = 0;
  for (size_t i = 0; i < a.px.size(); ++i) off += a.px[i] != b.px[i];
  return off;
}

}  // namespace

TEST(JBIG2SymbolEncoder, RefinementBoundsTheLoss) {
  // Text at 10 points, 200 and 300 dpi. Without refinement glyphs of a class share its
  // template; at level 0 every instance that differs from its template is refined and the
  // page comes out exact; at a higher level only those further off are. Decoded by
  // jbig2dec, and by our plug-in the same way.
  struct Case {
    int dpi, size;
  };
  for (const Case& c : {Case{200, 28}, Case{300, 42}}) {
    SCOPED_TRACE(c.dpi);
    const std::string name = "refine" + std::to_string(c.dpi);
    const Image page = RenderedTextPage(c.dpi == 200 ? 1200 : 1700, c.dpi == 200 ? 300 : 420, c.size, name);
    ASSERT_GT(page.w, 0);
    int ink = 0;
    for (uint8_t v : page.px) ink += v;
    std::vector<int> off, bytes;
    for (int level : {-1, 0, 6}) {
      SCOPED_TRACE(level);
      const std::vector<uint8_t> file = EncodedFile({page}, level, name + "_" + std::to_string(level));
      ASSERT_FALSE(file.empty());
      std::vector<Image> decoded;
      ASSERT_TRUE(Jbig2decPages(file, name + "_dec" + std::to_string(level), &decoded));
      ASSERT_EQ(decoded.size(), 1u);
      EXPECT_EQ(LoadFilePages(file)[0], decoded[0]);
      off.push_back(PixelsOff(decoded[0], page));
      bytes.push_back(static_cast<int>(file.size()));
    }
    EXPECT_GT(off[0], ink / 200) << "the unrefined page is lossy";
    EXPECT_EQ(off[1], 0);
    EXPECT_GT(bytes[1], bytes[0]);
    EXPECT_LT(off[2], off[0]);
    EXPECT_LE(bytes[2], bytes[1]);
    std::printf("%d dpi: ink %d; pixels off %d / %d / %d and bytes %d / %d / %d at levels -1 / 0 / 6\n", c.dpi, ink,
                off[0], off[1], off[2], bytes[0], bytes[1], bytes[2]);
  }
  // Several pages in one file, a blank one and one with components in its corners among
  // them: each refined page exact.
  const std::vector<Image> glyphs = StampGlyphs(6, 5);
  std::vector<Image> pages;
  for (int p = 0; p < 2; ++p) pages.push_back(StampedPage(160, 100, glyphs, 50 + p));
  pages.push_back(RenderedTextPage(600, 160, 28, "refine_pages"));
  for (Image& page : pages)  // a stray dot and a gap on each page, so that no page is exact
    page.set(page.w / 2, page.h / 2, 1), page.set(page.w / 3, page.h / 3, 0);
  pages.push_back(Image(40, 30));  // blank
  pages.push_back(Image(40, 30));  // components in the corners
  pages.back().set(0, 0, 1), pages.back().set(39, 29, 1), pages.back().set(38, 29, 1);
  const std::vector<uint8_t> file = EncodedFile(pages, 0, "refine_pages");
  std::vector<Image> decoded;
  ASSERT_TRUE(Jbig2decPages(file, "refine_pages_dec", &decoded));
  ASSERT_EQ(decoded.size(), pages.size());
  for (size_t p = 0; p < pages.size(); ++p) EXPECT_EQ(decoded[p], pages[p]) << p << ": " << Describe(decoded[p], pages[p]);
  EXPECT_EQ(LoadFilePages(file), pages);
}

TEST(JBIG2SymbolEncoder, MultiPageFilesAndTwoFileForm) {
  const std::vector<Image> glyphs = StampGlyphs(6, 3);
  std::vector<Image> pages;
  for (int p = 0; p < 3; ++p) pages.push_back(StampedPage(160, 100 + 10 * p, glyphs, 30 + p));
  const std::string path = tntest::TempPath("multi.jb2");
  JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(path.c_str(), -1);
  ASSERT_NE(image, nullptr);
  for (const Image& page : pages) {
    const Raw raw = ToRaw(page);
    ASSERT_EQ(JBIG2ENCODER_AppendPage(image, raw.bits.data(), raw.w, raw.h, raw.stride, 300, 300), 0);
  }
  ASSERT_EQ(JBIG2ENCODER_EndImage(image), 0);
  const std::vector<uint8_t> file = tntest::ReadFile(path);
  std::vector<Image> decoded;
  ASSERT_TRUE(Jbig2decPages(file, "multi", &decoded));
  ASSERT_EQ(decoded.size(), 3u);
  for (size_t p = 0; p < 3; ++p) EXPECT_EQ(decoded[p], pages[p]) << p;
  EXPECT_EQ(LoadFilePages(file), pages);

  // RAW2JBG2 in symbol mode: the two-file form, and one file read back at 300 dpi.
  const Raw raw = ToRaw(pages[1]);
  const std::string out = tntest::TempPath("out");
  ASSERT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, out.c_str(), 300, 300, 1, 1, 0), 0);
  const std::vector<uint8_t> sym = tntest::ReadFile(out + ".sym"), first = tntest::ReadFile(out + ".0000");
  ASSERT_FALSE(sym.empty());
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(Jbig2decPages(first, "two_file", &decoded, true, &sym));
  EXPECT_EQ(decoded[0], pages[1]);
  const std::string single = tntest::TempPath("single.jb2");
  ASSERT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, single.c_str(), 300.5, 300.5, 0, 1, 0), 0);
  int dpm = 0;
  const std::vector<Image> loaded = LoadFilePages(tntest::ReadFile(single), &dpm);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], pages[1]);
  EXPECT_EQ(dpm, 11811);
}

// Every file the encoder writes is written as TOVANIC_SaveToFile writes one: under a full
// volume (the file size limit, in a child process) the status is 1, and each file at a path is
// either the earlier file, as it was, or the complete new one; at a new path nothing is left
// but complete files, and nothing is left beside them.
TEST(JBIG2SymbolEncoder, FilesCutShortLeaveTheEarlierFiles) {
  const Raw raw = ToRaw(StampedPage(160, 110, StampGlyphs(6, 5), 41));
  struct Way {
    const char* name;
    std::vector<std::string> suffixes;  // the files written for a path
    std::function<int(const std::string&)> write;
  };
  const std::vector<Way> ways = {
      {"generic", {""}, [&](const std::string& p) {
         return JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, p.c_str(), 300, 300, 0, 0, 1);
       }},
      {"symbol", {""}, [&](const std::string& p) {
         return JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, p.c_str(), 300, 300, 0, 1, 0);
       }},
      {"two-file", {".sym", ".0000"}, [&](const std::string& p) {
         return JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, p.c_str(), 300, 300, 1, 1, 0);
       }},
      {"pages", {""}, [&](const std::string& p) {
         JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(p.c_str(), -1);
         if (image == nullptr) return -1;
         for (int i = 0; i < 2; ++i)
           JBIG2ENCODER_AppendPage(image, raw.bits.data(), raw.w, raw.h, raw.stride, 300, 300);
         return JBIG2ENCODER_EndImage(image);
       }},
  };
  const std::string dir = tntest::TempPath("jb2_limit");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::vector<std::vector<std::vector<uint8_t>>> complete(ways.size());
  std::vector<int64_t> largest(ways.size(), 0);
  for (size_t w = 0; w < ways.size(); ++w) {
    const std::string ref = dir + "/ref-" + ways[w].name;
    ASSERT_EQ(ways[w].write(ref), 0) << ways[w].name;
    for (const std::string& suffix : ways[w].suffixes) {
      complete[w].push_back(tntest::ReadFile(ref + suffix));
      largest[w] = std::max<int64_t>(largest[w], static_cast<int64_t>(complete[w].back().size()));
      unlink((ref + suffix).c_str());
    }
  }
  EXPECT_EQ(tntest::InLimitedChild([&] {
    std::string failures;
    for (size_t w = 0; w < ways.size(); ++w) {
      for (int64_t limit : {int64_t{0}, largest[w] / 2, largest[w] - 1}) {
        for (bool existing : {true, false}) {
          const std::string path = dir + "/" + ways[w].name + (existing ? "-old" : "-new");
          const std::string earlier = std::string("earlier ") + ways[w].name;
          for (const std::string& suffix : ways[w].suffixes) {
            unlink((path + suffix).c_str());
            if (existing) tntest::WriteFile(path + suffix, std::vector<uint8_t>(earlier.begin(), earlier.end()));
          }
          tntest::LimitFileSize(static_cast<rlim_t>(limit));
          const int status = ways[w].write(path);
          tntest::LimitFileSize(RLIM_INFINITY);
          const std::string at = std::string(ways[w].name) + (existing ? " over a file" : " to a new path") +
                                 ", limit " + std::to_string(limit) + ": ";
          if (status != 1) failures += at + "status " + std::to_string(status) + "\n";
          for (size_t f = 0; f < ways[w].suffixes.size(); ++f) {
            struct stat st;
            const std::string file = path + ways[w].suffixes[f];
            const bool there = stat(file.c_str(), &st) == 0;
            const std::vector<uint8_t> bytes = there ? tntest::ReadFile(file) : std::vector<uint8_t>{};
            const bool kept = existing ? bytes == std::vector<uint8_t>(earlier.begin(), earlier.end()) : !there;
            if (!kept && bytes != complete[w][f]) failures += at + file + " is neither the earlier file nor complete\n";
          }
        }
      }
    }
    return failures + tntest::LeftIn(dir);
  }),
            "");
}

TEST(JBIG2SymbolEncoder, BadCalls) {
  const Raw raw = ToRaw(StampedPage(60, 40, StampGlyphs(3, 4), 40));
  int length = 7;
  EXPECT_EQ(JBIG2ENCODER_AddPage(nullptr, raw.bits.data(), raw.w, raw.h, raw.stride, 300, 300), 1);
  EXPECT_EQ(JBIG2ENCODER_GetGlobal(nullptr, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(JBIG2ENCODER_ProducePage(nullptr, 0, &length, 300, 300), nullptr);
  JBIG2ENCODER_FreeCtx(nullptr);
  tn::jbig2::enc::jbig2ctx* ctx = JBIG2ENCODER_NewCtx(0.8f);
  EXPECT_EQ(JBIG2ENCODER_AddPage(ctx, raw.bits.data(), 0, raw.h, raw.stride, 300, 300), 3);
  EXPECT_EQ(JBIG2ENCODER_AddPage(ctx, nullptr, raw.w, raw.h, raw.stride, 300, 300), 3);
  EXPECT_EQ(JBIG2ENCODER_GetGlobal(ctx, &length), nullptr);  // no page
  JBIG2ENCODER_FreeCtx(ctx);
  EXPECT_EQ(JBIG2ENCODER_EndImage(nullptr), 1);
  EXPECT_EQ(JBIG2ENCODER_AppendPage(nullptr, raw.bits.data(), raw.w, raw.h, raw.stride, 300, 300), 1);
  EXPECT_EQ(JBIG2ENCODER_NewImage(tntest::TempPath("no/such/dir/x.jb2").c_str(), 0), nullptr);
  EXPECT_EQ(JBIG2ENCODER_NewImage(nullptr, 0), nullptr);
  // A path that names a device is not a file the writer makes (as TOVANIC_SaveToFile).
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(JBIG2ENCODER_NewImage("/dev/full", -1), nullptr);
    EXPECT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride, "/dev/full", 300, 300, 0, 1, 0), 1);
  }
  EXPECT_EQ(JBIG2ENCODER_RAW2JBG2(raw.bits.data(), raw.w, raw.h, raw.stride,
                                  tntest::TempPath("no/such/dir/x").c_str(), 300, 300, 1, 1, 0),
            1);
}
