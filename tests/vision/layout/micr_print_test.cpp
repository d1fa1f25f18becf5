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

// Prints the lines of every (case, spread) into its own folder, the settings shared out among
// three printer processes.
std::vector<std::vector<Printed>> PrintAll(const std::vector<PrintCase>& cases) {
  std::vector<std::vector<Printed>> out(cases.size());
  std::string jobs[3];
  int job = 0;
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
      jobs[job++ % 3] += std::string("--font ") + k.font + " --dpi " + std::to_string(k.dpi) +
                         " --spread " + std::to_string(k.spreads[s]) + " --lines " +
                         std::to_string(n) + " --seed " + std::to_string(1000 + 17 * c + s) +
                         " --out " + tntest::Quote(folder) + "\n";
    }
  }
  std::string commands;
  for (int j = 0; j < 3; ++j) {
    const std::string list = tntest::TempPath("micr_print_jobs" + std::to_string(j) + ".txt");
    tntest::WriteFile(list, jobs[j]);
    commands += std::string(TN_SOURCE_DIR) + "/scripts/micr_print.py --jobs " +
                tntest::Quote(list) + "\n";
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

// Lines a setting: the sanitizer builds read a sample of each setting, other builds more;
// bench/micr_print_bench.cpp measures the rates on 200 lines a setting.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLinesPerSetting = 12;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kLinesPerSetting = 12;
#else
constexpr int kLinesPerSetting = 40;
#endif
#else
constexpr int kLinesPerSetting = 40;
#endif

TEST(MicrPrint, LinesOfThePrintModelReadExactly) {
  // Every font, resolution and ink spread (CMC-7 at 200 dpi with -1 px aside: its bars break
  // into specks the analyser cannot join); at 300 dpi from -1 to +1 px 99 % of the lines read
  // exactly, elsewhere 95 %. E-13B lines alternate the US and the Canadian layouts; CMC-7
  // lines hold digits and the five special symbols, read against every glyph of the font. A
  // few settings again with the symbol count given.
  std::vector<PrintCase> cases;
  for (const char* font : {"e13b", "cmc7"})
    for (int dpi : {300, 240, 200})
      for (int spread : {-1, 0, 1, 2}) {
        if (std::string(font) == "cmc7" && dpi == 200 && spread == -1) continue;
        const int minimum = dpi == 300 && spread <= 1 ? 99 : 95;
        cases.push_back({font, dpi, {spread}, kLinesPerSetting, minimum, false});
      }
  cases.push_back({"e13b", 300, {-1, 0, 1}, kLinesPerSetting, 99, true});
  cases.push_back({"e13b", 200, {0, 1, 2}, kLinesPerSetting, 95, true});
  cases.push_back({"cmc7", 200, {0, 1, 2}, kLinesPerSetting, 95, true});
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

// The stroke measure that tells thin and thick print: the median length of the horizontal
// black runs that have ink below them.
TEST(MicrPrint, MedianStrokeRun) {
  struct Case {
    const char* what;
    std::vector<int> barWidths;  // upright bars 30 rows high, 10 pixels apart
    int specks;                  // single-row specks of 1 pixel added
    int expected;
  };
  const std::vector<Case> cases = {
      {"no ink", {}, 0, 0},
      {"hairlines", {1, 1, 2}, 0, 1},
      {"bars of 3", {3, 3, 3, 8}, 0, 3},
      {"mostly wide", {2, 9, 9}, 0, 9},
      {"specks are not strokes", {5, 5}, 200, 5},
      {"runs longer than 64 count as 64", {70, 80}, 0, 64},
  };
  for (const Case& k : cases) {
    Bitmap page(400, 60, 1);
    int x = 10;
    for (int w : k.barWidths) {
      page.Fill(x, 10, x + w, 40);
      x += w + 10;
    }
    for (int i = 0; i < k.specks; ++i) page.SetBlack(5 + (i * 37) % 380, 45 + (i % 2) * 4);
    EXPECT_EQ(tn::ocr::MedianRunLength(page.bits.data(), page.stride, 0, 0, page.width,
                                       page.height),
              k.expected)
        << k.what;
  }
  // Runs are cut at the rectangle's sides: a bar 9 wide seen through columns 0..13.
  Bitmap page(64, 20, 1);
  page.Fill(10, 2, 19, 18);
  EXPECT_EQ(tn::ocr::MedianRunLength(page.bits.data(), page.stride, 0, 0, 14, 20), 4);
}

// Strokes one pixel wider and taller with short upright gaps closed, or one pixel narrower and
// shorter; in the caller's row order, top-down or bottom-up.
TEST(MicrPrint, MendStrokes) {
  Bitmap page(40, 40, 1);
  page.Fill(10, 5, 11, 10);   // a hairline with a gap of 2 rows ...
  page.Fill(10, 12, 11, 17);  // ... and one of 5 rows below
  page.Fill(10, 22, 11, 27);
  page.Fill(20, 5, 24, 15);   // a block 4 x 10
  for (bool bottomUp : {false, true}) {
    std::vector<uint8_t> flipped(page.bits.size());
    for (int y = 0; y < page.height; ++y)
      std::copy_n(&page.bits[static_cast<size_t>(y) * page.stride], page.stride,
                  &flipped[static_cast<size_t>(page.height - 1 - y) * page.stride]);
    const unsigned char* bits =
        bottomUp ? flipped.data() + static_cast<size_t>(page.height - 1) * page.stride
                 : page.bits.data();
    const int stride = bottomUp ? -page.stride : page.stride;
    for (bool thicker : {true, false}) {
      int32_t outStride = 0;
      unsigned char* out =
          tn::ocr::MendStrokes(bits, page.width, page.height, stride, thicker, 3, &outStride);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(outStride % 4, 0);
      const auto black = [&](int x, int y) {
        return !((out[y * outStride + x / 8] >> (7 - x % 8)) & 1);
      };
      for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
          bool expected;
          if (thicker)  // the hairline 2 wide over rows 5..17 (the first gap, now 1 row, closed;
                        // the second, now 4, kept) and 22..27; the block 5 x 11
            expected = ((x == 10 || x == 11) && ((y >= 5 && y <= 17) || (y >= 22 && y <= 27))) ||
                       (x >= 20 && x <= 24 && y >= 5 && y <= 15);
          else  // the hairline gone, the block 3 x 9
            expected = x >= 21 && x <= 23 && y >= 6 && y <= 14;
          EXPECT_EQ(black(x, y), expected) << x << "," << y << (thicker ? " thicker" : " thinner")
                                           << (bottomUp ? " bottom-up" : "");
        }
      std::free(out);
    }
  }
  int32_t outStride = 0;
  EXPECT_EQ(tn::ocr::MendStrokes(page.bits.data(), 40000, 500000, 5000, true, 3, &outStride),
            nullptr)
      << "more than 2^31 bytes";
}

}  // namespace
