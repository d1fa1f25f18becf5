// The patch-code reader: classification of seven runs, pages drawn with PIL at 200 and 300
// dpi (every type upright and turned, among text and linear barcodes), the size, module,
// line-count and quiet-zone limits, regular bars of zint symbols, the scanner parameters the
// scan takes and sets, and its statuses.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/patch/CPatchCodeDetector.h"
#include "barcode/1d/patch/CPatchcodePatternReader.h"
#include "barcode/dib_fixture.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using Runs = std::vector<uint16_t>;

std::string Script(const char* name) {
  return tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/" + name);
}

// A binary PBM into a DibSource (rows inverted: PBM 1 is black, DibSource 0).
bool LoadPbm(const std::string& path, tntest::Dib& dib, uint32_t dpi) {
  const std::vector<uint8_t> file = tntest::ReadFile(path);
  std::istringstream in(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 64)));
  std::string magic;
  int width = 0, height = 0;
  in >> magic >> width >> height;
  if (magic != "P4" || width <= 0 || height <= 0) return false;
  const size_t at = static_cast<size_t>(in.tellg()) + 1;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (file.size() < at + rowBytes * height) return false;
  dib.Reset(width, height, true, dpi);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.Row(y);
    for (size_t b = 0; b < rowBytes; ++b) row[b] = static_cast<uint8_t>(~file[at + y * rowBytes + b]);
    if (width % 8 != 0) row[rowBytes - 1] |= static_cast<uint8_t>(0xFF >> (width % 8));
  }
  return true;
}

struct Scanner {
  void* h = TNBARCODE1DREADER_NewBarScanner();
  ~Scanner() { TNBARCODE1DREADER_FreeBarScanner(h); }
  c1DBarcodeScanner& object() { return *static_cast<c1DBarcodeScanner*>(h); }
  int32_t Scan(tntest::Dib& dib) {
    TNBARCODE1DREADER_SetDibSource(h, static_cast<DibSource*>(dib.data()));
    return TNBARCODE1DREADER_ScanPatch(h);
  }
  std::vector<PATCHCODE> Patches() {
    std::vector<PATCHCODE> v;
    for (int i = 0; i < TNBARCODE1DREADER_GetPatchCodeCount(h); ++i) {
      v.push_back(*TNBARCODE1DREADER_GetPatchCode(h, i));
    }
    return v;
  }
};

// A patch of the given module widths (5 wide, 2 narrow) at (x, y): upright bars `length`
// pixels long, module `module` pixels.
void DrawPatch(tntest::Dib& dib, int x, int y, const char* widths, int module, int length) {
  for (int k = 0; k < 7; ++k) {
    const int w = (widths[k] - '0') * module;
    if (k % 2 == 0) dib.Fill(x, y, w, length, true);
    x += w;
  }
}

TEST(LinearPatchPattern, Classification) {
  struct Case {
    Runs runs;
    unsigned type;
    const char* why;
  };
  const Case cases[] = {
      {{15, 6, 15, 6, 6, 6, 6}, 1, "type 1 at 3 px"},
      {{6, 6, 6, 6, 15, 6, 15}, 32, "type 32 at 3 px"},
      {{25, 10, 10, 10, 10, 10, 25}, 2, "type 2"},
      {{25, 10, 10, 10, 25, 10, 10}, 4, "type 4"},
      {{10, 10, 25, 10, 25, 10, 10}, 8, "type 8"},
      {{10, 10, 25, 10, 10, 10, 25}, 16, "type 16"},
      {{44, 20, 50, 20, 20, 20, 26}, 1, "a cumulative error of exactly 0.6 m (6 of 6)"},
      {{56, 28, 50, 27, 20, 20, 20}, 0, "0.02 above 0.6 m"},
      {{10, 10, 10, 10, 10, 10, 10}, 0, "all equal: the widest are the last two"},
      {{25, 10, 25, 10, 25, 10, 10}, 0, "three wide bars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CPatchcodePatternReader::GetPatchType(c.runs.data(), 7, 0), c.type);
  }
  // Each pattern of the table gives its type, in table order.
  for (unsigned p = 0; p < 6; ++p) {
    Runs runs;
    for (unsigned k = 0; k < 7; ++k) {
      runs.push_back(static_cast<uint16_t>(4 * CPatchcodePatternReader::c_xuiPatchcodesPatterns[p][k]));
    }
    EXPECT_EQ(CPatchcodePatternReader::GetPatchType(runs.data(), 7, 0),
              CPatchcodePatternReader::c_xptPatchTypes[p]);
  }
  // Of equal lengths the later run counts as longer: three runs of 10 at 0, 2 and 6 are
  // wide at 2 and 6.
  const Runs ties = {10, 4, 10, 4, 4, 4, 10};
  const unsigned* patterns = &CPatchcodePatternReader::c_xuiPatchcodesPatterns[0][0];
  EXPECT_FALSE(CPatchcodePatternReader::HasGoodWidePatterns(ties.data(), patterns + 0 * 7, 7));
  EXPECT_FALSE(CPatchcodePatternReader::HasGoodWidePatterns(ties.data(), patterns + 1 * 7, 7));
  EXPECT_TRUE(CPatchcodePatternReader::HasGoodWidePatterns(ties.data(), patterns + 4 * 7, 7));
  // The boundary cases against type 1 alone.
  const Runs at = {44, 20, 50, 20, 20, 20, 26}, above = {56, 28, 50, 27, 20, 20, 20};
  EXPECT_TRUE(CPatchcodePatternReader::IsSequenceEqualToPattern(at.data(), patterns, 7));
  EXPECT_FALSE(CPatchcodePatternReader::IsSequenceEqualToPattern(above.data(), patterns, 7));
}

struct ExpectedPatch {
  unsigned type;
  int corners[8];
};

TEST(LinearPatchScan, PagesOfEveryTypeAmongTextAndBarcodes) {
  for (uint32_t dpi : {200u, 300u}) {
    SCOPED_TRACE(dpi);
    const std::string base = tntest::TempPath("patches" + std::to_string(dpi));
    int status = 0;
    const std::string out = tntest::RunOutput(std::string(tntest::kPython) + " " +
                                                  Script("linear_corpus.py") + " patches " +
                                                  tntest::Quote(base + ".pbm") + " " +
                                                  std::to_string(dpi) + " 2>&1",
                                              &status);
    ASSERT_EQ(status, 0) << out;
    // The script lists the patches in the order of the searches: the horizontal search
    // (rows top to bottom, left to right) finds the upright ones, then the vertical search
    // (columns left to right, top to bottom) the turned ones.
    std::vector<ExpectedPatch> expected;
    std::istringstream lines(out);
    for (ExpectedPatch e; lines >> e.type;) {
      for (int& c : e.corners) lines >> c;
      expected.push_back(e);
    }
    ASSERT_EQ(expected.size(), 12u);

    tntest::Dib page, clean;
    ASSERT_TRUE(LoadPbm(base + ".pbm", page, dpi));
    ASSERT_TRUE(LoadPbm(base + "_clean.pbm", clean, dpi));
    Scanner s;
    ASSERT_EQ(s.Scan(page), 0);
    const std::vector<PATCHCODE> found = s.Patches();
    ASSERT_EQ(found.size(), expected.size());
    for (size_t k = 0; k < found.size(); ++k) {
      SCOPED_TRACE(k);
      const PATCHCODE& p = found[k];
      EXPECT_EQ(p.type, expected[k].type);
      EXPECT_EQ(p.polarity, 1);
      const int got[8] = {p.x1, p.y1, p.x2, p.y2, p.x3, p.y3, p.x4, p.y4};
      for (int c = 0; c < 8; ++c) EXPECT_NEAR(got[c], expected[k].corners[c], 2) << c;
      EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeType(TNBARCODE1DREADER_GetPatchCode(s.h, k)),
                expected[k].type);
    }
    // The host's bitmap now holds the page without its patches, and nothing else changed.
    EXPECT_TRUE(page.bytes == clean.bytes);
  }
}

// A 400-pixel-wide page of one patch; returns the patches found.
std::vector<PATCHCODE> ScanOne(const Runs& runs, int x, int y, int length, int width = 400,
                               int height = 700) {
  tntest::Dib dib(width, height);
  dib.Runs(x, y, std::vector<int>(runs.begin(), runs.end()), true, length);
  Scanner s;
  EXPECT_EQ(s.Scan(dib), 0);
  return s.Patches();
}

TEST(LinearPatchScan, Limits) {
  // Module 2.9 pixels is ignored, 3.0 taken (60 wide, 250 high: taller than 3 x its width).
  EXPECT_EQ(ScanOne({14, 6, 15, 6, 6, 6, 5}, 40, 21, 250).size(), 0u);
  EXPECT_EQ(ScanOne({15, 6, 15, 6, 6, 6, 6}, 40, 21, 250).size(), 1u);
  // 100 pixels wide: 400 high is enough, 250 is not.
  const Runs module5 = {25, 10, 25, 10, 10, 10, 10};
  EXPECT_EQ(ScanOne(module5, 40, 21, 400).size(), 1u);
  EXPECT_EQ(ScanOne(module5, 40, 21, 250).size(), 0u);
  // 140 pixels wide (wide enough), first line 21: 150 rows give 29 following lines, 151 give
  // 30.
  const Runs module7 = {35, 14, 35, 14, 14, 14, 14};
  EXPECT_EQ(ScanOne(module7, 40, 21, 150).size(), 0u);
  const std::vector<PATCHCODE> thirty = ScanOne(module7, 40, 21, 151);
  ASSERT_EQ(thirty.size(), 1u);
  EXPECT_EQ(thirty[0].y1, 21);
  EXPECT_EQ(thirty[0].y3, 171);
}

TEST(LinearPatchScan, QuietZonesAwayFromTheLineEnds) {
  const Runs module5 = {25, 10, 25, 10, 10, 10, 10};  // quiet zones of 20 pixels
  struct Case {
    int x;           // patch position on a 200-pixel-wide page
    bool barBefore;  // a bar 5 pixels wide ending 10 pixels before the patch
    bool barAfter;   // a bar starting 10 pixels after it
    size_t found;
  };
  const Case cases[] = {
      {10, false, false, 1},  // 10 pixels before it: the line's first run, not tested
      {25, true, false, 0},   // 10 pixels between it and a bar
      {90, false, false, 1},  // 10 pixels after it: the line's last run, not tested
      {75, false, true, 0},   // a bar 10 pixels after it
      {50, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    tntest::Dib dib(200, 600);
    dib.Runs(c.x, 14, std::vector<int>(module5.begin(), module5.end()), true, 500);
    if (c.barBefore) dib.Fill(c.x - 15, 14, 5, 500, true);
    if (c.barAfter) dib.Fill(c.x + 110, 14, 5, 500, true);
    Scanner s;
    ASSERT_EQ(s.Scan(dib), 0);
    EXPECT_EQ(s.Patches().size(), c.found);
  }
}

// The runs of zint's symbol rows at 6 pixels per module, with quiet zones of 100 pixels.
Runs ZintRow(const std::string& args) {
  int status = 0;
  const std::string out = tntest::RunOutput(std::string(tntest::kPython) + " " +
                                                Script("linear_fixtures.py") + " rows " +
                                                tntest::Quote(args) + " 3 " +
                                                tntest::Quote(tntest::TempPath("patchrow")),
                                            &status);
  EXPECT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::string line, longest;
  while (std::getline(in, line)) {
    if (line.size() > longest.size()) longest = line;
  }
  Runs runs = {100};
  std::istringstream values(longest);
  for (int v; values >> v;) runs.push_back(static_cast<uint16_t>(v));
  runs.push_back(100);
  return runs;
}

TEST(LinearPatchScan, RegularBarsOfLinearBarcodesAreNoPatch) {
  for (const char* args : {"-b 20 -d 16CTXj96R", "-b 3 -d 2328601"}) {
    SCOPED_TRACE(args);
    const Runs runs = ZintRow(args);
    const unsigned n = static_cast<unsigned>(runs.size());
    int candidates = 0;
    for (unsigned k = 1; k + 7 < n; k += 2) {
      if (CPatchCodeDetector::GetAverageModule(runs.data(), n, k, 0) < 3.0 ||
          CPatchcodePatternReader::GetPatchType(runs.data() + k, 7, 0) == 0 ||
          !CPatchCodeDetector::VerifyQuietZone(runs.data(), n, k, 0)) {
        continue;
      }
      ++candidates;  // seven runs that pass every single-line test but this one
      EXPECT_TRUE(CPatchCodeDetector::CouldBePartOf1DBarcode(runs.data(), n, k)) << k;
    }
    EXPECT_GE(candidates, 1);
    // The symbol drawn 600 pixels high is scanned without a patch found.
    tntest::Dib symbol;
    ASSERT_TRUE(tntest::DibFromZint(
        std::string(args) + " --scale=3 --height=100 --notext --whitesp=12 --vwhitesp=6",
        &symbol));
    Scanner s;
    ASSERT_EQ(s.Scan(symbol), 0);
    EXPECT_EQ(s.Patches().size(), 0u);
  }
  // A true patch's runs are not taken for a barcode.
  const Runs patch = {100, 25, 10, 25, 10, 10, 10, 10, 100};
  EXPECT_FALSE(CPatchCodeDetector::CouldBePartOf1DBarcode(patch.data(), 9, 1));
}

TEST(LinearPatchScan, ScannerParametersAndArray) {
  tntest::Dib two(400, 600);
  DrawPatch(two, 20, 22, "5252222", 7, 500);
  DrawPatch(two, 220, 22, "2222525", 7, 500);
  const std::vector<uint8_t> original = two.bytes;
  {
    // The first line is the first on the scan grid: 28 with a step of 7, 24 with 3 (what a
    // slow barcode pass leaves).
    Scanner s;
    ASSERT_EQ(s.Scan(two), 0);
    ASSERT_EQ(s.Patches().size(), 2u);
    EXPECT_EQ(s.Patches()[0].y1, 28);
    EXPECT_EQ(s.object().minTraces, 7);
    EXPECT_EQ(s.object().traceSpacing, 5);
    // The array is made anew on every scan.
    tntest::Dib blank(100, 100);
    ASSERT_EQ(s.Scan(blank), 0);
    EXPECT_EQ(TNBARCODE1DREADER_GetPatchCodeCount(s.h), 0);
    EXPECT_EQ(TNBARCODE1DREADER_GetPatchCode(s.h, 0), nullptr);
  }
  {
    // A barcode scan whose slow pass ran (uniform stripes stay corrupted through the
    // improved pass) leaves the slow pass's parameters.
    two.bytes = original;
    Scanner s;
    tntest::Dib stripes(400, 200);
    for (int x = 100; x < 300; x += 8) stripes.Fill(x, 50, 4, 100, true);
    TNBARCODE1DREADER_SetDibSource(s.h, static_cast<DibSource*>(stripes.data()));
    ASSERT_EQ(TNBARCODE1DREADER_ScanBar(s.h, false, true, 999, 0, 0, 1.0f, 1.0f, 0.0), 0);
    ASSERT_EQ(s.object().scanStep, 3);
    ASSERT_EQ(s.object().traceSpacing, 2);
    ASSERT_EQ(s.Scan(two), 0);
    ASSERT_EQ(s.Patches().size(), 2u);
    EXPECT_EQ(s.Patches()[0].y1, 24);
    EXPECT_EQ(s.object().traceSpacing, 5);
  }
  {
    // maxResults 1 (taken by the first barcode scan): one patch recorded (and whitened), 0.
    two.bytes = original;
    Scanner s;
    tntest::Dib blank(100, 100);
    TNBARCODE1DREADER_SetDibSource(s.h, static_cast<DibSource*>(blank.data()));
    ASSERT_EQ(TNBARCODE1DREADER_ScanBar(s.h, false, false, 1, 0, 0, 1.0f, 1.0f, 0.0), 0);
    ASSERT_EQ(s.Scan(two), 0);
    ASSERT_EQ(s.Patches().size(), 1u);
    EXPECT_EQ(s.Patches()[0].type, 1);
    EXPECT_TRUE(two.IsBlack(250, 300));  // the second patch stays
    EXPECT_FALSE(two.IsBlack(25, 300));
  }
}

TEST(LinearPatchScan, Statuses) {
  EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(nullptr), 15);
  Scanner s;
  EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(s.h), 15);  // no source
  tntest::Dib dib(64, 64);
  dib.SetUInt16(14, 8);  // not a 1-bit bitmap
  EXPECT_EQ(s.Scan(dib), 15);
  dib.SetUInt16(14, 1);
  dib.SetInt32(8, 0);  // no rows
  EXPECT_EQ(s.Scan(dib), 15);
  // A patch array of 2^31 - 1 records cannot be allocated (the barcode scan that took that
  // maximum could not allocate its arrays either).
  tntest::Dib page(64, 64);
  Scanner huge;
  TNBARCODE1DREADER_SetDibSource(huge.h, static_cast<DibSource*>(page.data()));
  EXPECT_EQ(TNBARCODE1DREADER_ScanBar(huge.h, false, false, INT32_MAX, 0, 0, 1.0f, 1.0f, 0.0),
            10);
  EXPECT_EQ(TNBARCODE1DREADER_ScanPatch(huge.h), 10);
}

}  // namespace
