// Magnetic-ink lines as a printer and a scanner make them, read end to end. The lines come from
// scripts/micr_print.py, a print model of its own: the fonts' outlines (not the glyph rasters,
// and not their pre-image under the analyser's stroke normalisation) printed at 200, 240 and
// 300 dpi with ink spread, sub-pixel placement, skew up to 1 degree, blur and noise; E-13B in
// the US and the Canadian layouts, CMC-7 with its five special symbols. The tests that draw
// the rasters' exact pre-image (micr_driver_test.cpp) stay beside these as the exact case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layout_test_support.h"
#include "micr_pages.h"
#include "vision/ocr/FixedFontDriver.h"

namespace {

using layouttest::Bitmap;

struct PrintCase {
  const char* font;  // "e13b" or "cmc7"
  int dpi;
  std::vector<int> spreads;  // the lines are shared out among these ink spreads (pixels)
  int lines;
  int minimumPercent;  // lines read exactly (every symbol, in order)
  bool expectedCount;  // the symbol count given to the analyser, else 0
};

struct Printed {
  std::string name, text;
  int dpi = 0, count = 0;
};

// Prints the lines of every (case, spread) into its own folder, three printers at a time.
std::vector<std::vector<Printed>> PrintAll(const std::vector<PrintCase>& cases) {
  std::vector<std::vector<Printed>> out(cases.size());
  std::string commands;
  std::vector<std::vector<std::string>> folders(cases.size());
  for (size_t c = 0; c < cases.size(); ++c) {
    const PrintCase& k = cases[c];
    const int per = k.lines / static_cast<int>(k.spreads.size());
    for (size_t s = 0; s < k.spreads.size(); ++s) {
      const int n = s + 1 == k.spreads.size() ? k.lines - per * static_cast<int>(s) : per;
      const std::string folder = tntest::TempPath(std::string(k.font) + "_" +
                                                  std::to_string(k.dpi) + "_" +
                                                  std::to_string(c) + "_" + std::to_string(s));
      folders[c].push_back(folder);
      commands += std::string(TN_SOURCE_DIR) + "/scripts/micr_print.py --font " + k.font +
                  " --dpi " + std::to_string(k.dpi) + " --spread " +
                  std::to_string(k.spreads[s]) + " --lines " + std::to_string(n) +
                  " --seed " + std::to_string(1000 + 17 * c + s) + " --out " +
                  tntest::Quote(folder) + "\n";
    }
  }
  const std::string list = tntest::TempPath("micr_print_commands.txt");
  tntest::WriteFile(list, commands);
  EXPECT_EQ(tntest::Run("xargs -P 3 -L 1 " + std::string(tntest::kPython) + " < " +
                        tntest::Quote(list)),
            0);
  for (size_t c = 0; c < cases.size(); ++c)
    for (const std::string& folder : folders[c]) {
      std::ifstream index(folder + "/index.txt");
      Printed p;
      while (index >> p.name >> p.dpi >> p.count >> p.text) {
        p.name = folder + "/" + p.name;
        out[c].push_back(p);
      }
    }
  return out;
}

TEST(MicrPrint, LinesOfThePrintModelReadExactly) {
  const std::vector<PrintCase> cases = {
      // E-13B, US and Canadian layouts alternating.
      {"e13b", 300, {-1, 0, 1}, 200, 99, false},
      {"e13b", 300, {-1, 0, 1}, 40, 99, true},
      {"e13b", 300, {2}, 60, 95, false},
      {"e13b", 240, {-1, 0, 1, 2}, 60, 95, false},
      {"e13b", 200, {-1, 0, 1, 2}, 80, 95, false},
      {"e13b", 200, {0, 1}, 40, 95, true},
      // CMC-7: digits and the five special symbols, read against every glyph of the font.
      {"cmc7", 300, {-1, 0, 1}, 200, 99, false},
      {"cmc7", 300, {2}, 100, 95, false},
      {"cmc7", 240, {0, 1}, 40, 95, false},
      {"cmc7", 200, {0, 1}, 40, 95, true},
  };
  const std::vector<std::vector<Printed>> printed = PrintAll(cases);
  auto engine = layouttest::NewEngine();
  std::printf("  font dpi spreads      lines  exact  symbols right\n");
  for (size_t c = 0; c < cases.size(); ++c) {
    const PrintCase& k = cases[c];
    ASSERT_EQ(static_cast<int>(printed[c].size()), k.lines) << k.font << " " << k.dpi;
    int exact = 0, symbols = 0, right = 0;
    std::map<std::string, int> errors;
    for (const Printed& p : printed[c]) {
      const Bitmap page = layouttest::LoadPbm(p.name);
      const micrtest::Read r = micrtest::ReadLine(
          page, std::string(k.font) == "cmc7" ? LayoutContextCmc7Line : LayoutContextE13bLine,
          k.expectedCount ? p.count : 0, nullptr, nullptr, engine.get(), p.dpi);
      ASSERT_EQ(r.status, 0) << p.name;
      const std::string got = r.Text();
      exact += got == p.text;
      symbols += p.count;
      if (got.size() == p.text.size()) {
        for (size_t i = 0; i < got.size(); ++i) {
          right += got[i] == p.text[i];
          if (got[i] != p.text[i]) ++errors[std::string(1, p.text[i]) + ">" + got[i]];
        }
      } else {
        ++errors["count"];
      }
    }
    std::string spreads, wrong;
    for (int s : k.spreads) spreads += (spreads.empty() ? "" : ",") + std::to_string(s);
    for (const auto& [what, n] : errors) wrong += " " + what + " " + std::to_string(n);
    std::printf("  %s %3d %-12s %5d %5.1f%%  %d of %d%s%s\n", k.font, k.dpi, spreads.c_str(),
                k.lines, 100.0 * exact / k.lines, right, symbols,
                k.expectedCount ? " (count given)" : "", wrong.c_str());
    EXPECT_GE(exact * 100, k.minimumPercent * k.lines)
        << k.font << " at " << k.dpi << " dpi, spreads " << spreads << ":" << wrong;
  }
}

// A page declared at another resolution is read at 300 dpi and its boxes come back in the
// caller's pixels: a line drawn at 300 dpi and the same page doubled and declared 600 dpi
// give the same text, with boxes twice as large within the rounding of the resampling.
TEST(MicrPrint, OtherResolutionsAreReadAt300DpiInTheCallersPixels) {
  micrtest::Cheque c(1400, 150);
  c.DrawE13b("A123456789A 0123C", 60, 50);
  Bitmap twice(c.page.width * 2, c.page.height * 2, 1);
  for (int y = 0; y < twice.height; ++y)
    for (int x = 0; x < twice.width; ++x) twice.SetBlack(x, y, c.page.Black(x / 2, y / 2));
  const micrtest::Read at300 = micrtest::ReadLine(c.page, LayoutContextE13bLine, 0);
  const micrtest::Read at600 =
      micrtest::ReadLine(twice, LayoutContextE13bLine, 0, nullptr, nullptr, nullptr, 600);
  ASSERT_EQ(at300.status, 0);
  ASSERT_EQ(at600.status, 0);
  EXPECT_EQ(at300.Text(), "A123456789A0123C");
  EXPECT_EQ(at600.Text(), at300.Text());
  ASSERT_EQ(at600.boxes.size(), at300.boxes.size());
  for (size_t i = 0; i < at300.boxes.size(); ++i) {
    const TovanicBox &a = at300.boxes[i], &b = at600.boxes[i];
    EXPECT_NEAR(b.left, 2 * a.left, 3) << i;
    EXPECT_NEAR(b.right, 2 * a.right, 3) << i;
    EXPECT_NEAR(b.top, 2 * a.top, 3) << i;
    EXPECT_NEAR(b.bottom, 2 * a.bottom, 3) << i;
  }
  // A region given in the caller's pixels: the line from its 12th symbol on.
  const int from = 2 * (60 + 11 * 75 / 2);
  const Int32Rect tail{from, 0, twice.width - from, twice.height};
  const micrtest::Read right =
      micrtest::ReadLine(twice, LayoutContextE13bLine, 0, nullptr, &tail, nullptr, 600);
  ASSERT_EQ(right.status, 0);
  EXPECT_EQ(right.Text(), "0123C");
  for (const TovanicBox& b : right.boxes) EXPECT_GE(b.left, from);
}

// The resampling itself: sizes, the caller's row order, thin strokes kept, and refusals.
TEST(MicrPrint, ResamplingTo300Dpi) {
  EXPECT_EQ(tn::ocr::MicrScale(300), 1.0f);
  EXPECT_EQ(tn::ocr::MicrScale(99), 1.0f) << "implausible resolutions are taken as they are";
  EXPECT_EQ(tn::ocr::MicrScale(1201), 1.0f);
  EXPECT_EQ(tn::ocr::MicrScale(0), 1.0f);
  EXPECT_EQ(tn::ocr::MicrScale(200), 1.5f);
  EXPECT_EQ(tn::ocr::MicrScale(600), 0.5f);
  // A 1-pixel vertical line and a 2-pixel horizontal one at 200 dpi, top-down and bottom-up.
  Bitmap page(40, 30, 1);
  page.Fill(10, 2, 11, 28);
  page.Fill(15, 20, 35, 22);
  for (bool bottomUp : {false, true}) {
    std::vector<uint8_t> flipped(page.bits.size());
    for (int y = 0; y < page.height; ++y)
      std::copy_n(&page.bits[static_cast<size_t>(y) * page.stride], page.stride,
                  &flipped[static_cast<size_t>(page.height - 1 - y) * page.stride]);
    const unsigned char* bits =
        bottomUp ? flipped.data() + static_cast<size_t>(page.height - 1) * page.stride
                 : page.bits.data();
    int32_t w = 0, h = 0, stride = 0;
    unsigned char* out = tn::ocr::ResampleBitonal(
        bits, page.width, page.height, bottomUp ? -page.stride : page.stride, 1.5f, 1.5f, &w, &h,
        &stride);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 45);
    EXPECT_EQ(stride % 4, 0);
    const auto black = [&](int x, int y) { return !((out[y * stride + x / 8] >> (7 - x % 8)) & 1); };
    int line = 0, bar = 0, stray = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!black(x, y)) continue;
        if (x >= 14 && x <= 17 && y >= 2 && y <= 42) ++line;
        else if (x >= 21 && x <= 53 && y >= 29 && y <= 34) ++bar;
        else ++stray;
      }
    EXPECT_EQ(stray, 0) << bottomUp;
    EXPECT_GE(line, 37) << "the 1-pixel line survives at least 1 pixel wide, " << bottomUp;
    EXPECT_GE(bar, 2 * 29) << bottomUp;
    // Every row of the upright line is black somewhere.
    for (int y = 5; y < 40; ++y) {
      bool any = false;
      for (int x = 14; x <= 17; ++x) any |= black(x, y);
      EXPECT_TRUE(any) << y << " " << bottomUp;
    }
    std::free(out);
  }
  int32_t w = 0, h = 0, stride = 0;
  EXPECT_EQ(tn::ocr::ResampleBitonal(page.bits.data(), 40000, 40000, 5000, 12.0f, 12.0f, &w, &h,
                                     &stride),
            nullptr)
      << "more than 2^31 bytes";
}

}  // namespace
