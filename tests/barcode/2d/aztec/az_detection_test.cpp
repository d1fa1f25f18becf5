// Aztec detection: finder types and sizes from the mode message, orientation marks with
// damaged modules, a corrected mode message, refused data counts, a stretched bull's-eye,
// and a symbol partly outside the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "az_test_support.h"
#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/2d/aztec/CAztecDetector.h"
#include "barcode/2d/aztec/CAztecInternalBarcode.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/rs_test_encoder.h"

namespace {

using tntest::Dib;

constexpr int kScale = 3;
constexpr int kMargin = 10;

// A zint symbol at 3 pixels per module with its module grid.
struct Symbol {
  Dib dib;
  int matrix = 0;
  int centre() const { return matrix / 2; }
  // Paints module (column, row) of the symbol grid.
  void Paint(int column, int row, bool dark) {
    dib.Fill(kMargin + column * kScale, kMargin + row * kScale, kScale, kScale, dark);
  }
  bool Dark(int column, int row) const {
    return dib.IsBlack(kMargin + column * kScale + 1, kMargin + row * kScale + 1);
  }
  void Flip(int column, int row) { Paint(column, row, !Dark(column, row)); }
};

Symbol MakeSymbol(int zintVersion, const std::string& data) {
  Symbol s;
  s.dib = aztest::ZintSymbol("--vers=" + std::to_string(zintVersion) + " --scale=1.5 -d " + tntest::Quote(data),
                             kMargin);
  s.matrix = (s.dib.width() - 2 * kMargin) / kScale;
  return s;
}

// Runs the detector on the page inverted (dark modules white), as the second search pass.
struct Detection {
  int status = -1;
  uint32_t sizeIndex = 0;
  bool compact = false;
  uint32_t dataCodewords = 0;
  tnbc::CBarcodePosition position;
};

Detection Detect(Dib page) {
  Detection d;
  tnbc::CImage image(page.data());
  tnbc::CImageFilter::Negative(image);
  tnbc::CAztecDetector detector(image);
  detector.GetFinderPatternCandidates();
  tnbc::CAztecInternalBarcode symbol;
  d.status = detector.Detect(symbol);
  d.sizeIndex = symbol.m_uiSizeIndex;
  d.compact = symbol.m_bCompact;
  d.dataCodewords = symbol.m_uiDataCodewords;
  d.position = symbol.m_objPosition;
  return d;
}

TEST(AzDetection, FinderTypeAndSizeFromTheModeMessage) {
  struct Case {
    int zintVersion;
    uint32_t sizeIndex;
    uint32_t matrix;
    bool compact;
  } cases[] = {
      {2, 3, 19, true},   // compact, 2 layers
      {6, 4, 23, false},  // full range, 2 layers
      {9, 9, 37, false},  // full range, 5 layers: the first with reference-grid lines off the centre
  };
  for (const Case& c : cases) {
    const Symbol s = MakeSymbol(c.zintVersion, "SIZE");
    const Detection d = Detect(s.dib);
    ASSERT_EQ(d.status, 0) << c.zintVersion;
    EXPECT_EQ(d.sizeIndex, c.sizeIndex);
    EXPECT_EQ(tnbc::CAztecBarcodeSpecs::c_xuiMatrixSizes[d.sizeIndex - 1], c.matrix);
    EXPECT_EQ(d.compact, c.compact);
    EXPECT_EQ(static_cast<int>(c.matrix), s.matrix);
    // The bull's-eye widened to the whole symbol: outer pixel centres.
    const float far = static_cast<float>(kMargin + s.matrix * kScale - 1);
    EXPECT_NEAR(d.position.x1, kMargin, 1.0f);
    EXPECT_NEAR(d.position.y1, kMargin, 1.0f);
    EXPECT_NEAR(d.position.x3, far, 1.0f);
    EXPECT_NEAR(d.position.y3, far, 1.0f);
    EXPECT_EQ(Detect(Dib(80, 80)).status, 5003) << "a blank page has no candidate";
  }
}

// The twelve orientation modules (column, row offsets from the centre) of a mode-message
// ring at offset r: three at each corner, three dark at the top left.
std::vector<std::pair<int, int>> OrientationModules(int r) {
  return {{-r, -r + 1}, {-r, -r},    {-r + 1, -r}, {r - 1, -r}, {r, -r},     {r, -r + 1},
          {r, r - 1},   {r, r},      {r - 1, r},   {-r + 1, r}, {-r, r},     {-r, r - 1}};
}

TEST(AzDetection, OrientationMarksToleranceOfTwoModules) {
  for (const int zintVersion : {2, 6}) {
    const Symbol original = MakeSymbol(zintVersion, "MARKS");
    const int r = zintVersion <= 4 ? 5 : 7;
    const auto marks = OrientationModules(r);
    struct Damage {
      std::vector<int> modules;  // indexes into the twelve marks
      bool decodes;
    } damages[] = {
        {{}, true}, {{1}, true}, {{0, 6}, true}, {{4, 11}, true}, {{1, 5, 9}, false}, {{0, 3, 7}, false},
    };
    for (const Damage& d : damages) {
      Symbol s = original;
      for (int m : d.modules) s.Flip(s.centre() + marks[m].first, s.centre() + marks[m].second);
      void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
      const aztest::Scan scan = aztest::ScanDib(scanner, s.dib);
      EXPECT_EQ(scan.results.size(), d.decodes ? 1u : 0u) << zintVersion << " with " << d.modules.size() << " wrong";
      if (d.decodes && !scan.results.empty()) {
        EXPECT_EQ(scan.results[0].value, "MARKS");
      }
      if (!d.decodes) {
        EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(scanner), 0u) << "not located";
      }
      RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
    }
  }
}

// The mode-message modules (offsets from the centre) in reading order: the top side left to
// right, the right side downwards, the bottom side right to left, the left side upwards.
std::vector<std::pair<int, int>> ModeMessageModules(bool compact) {
  std::vector<std::pair<int, int>> out;
  const int r = compact ? 5 : 7;
  std::vector<int> along;
  for (int i = compact ? -3 : -5; i <= (compact ? 3 : 5); ++i)
    if (compact || i != 0) along.push_back(i);
  for (int i : along) out.push_back({i, -r});
  for (int i : along) out.push_back({r, i});
  for (auto it = along.rbegin(); it != along.rend(); ++it) out.push_back({*it, r});
  for (auto it = along.rbegin(); it != along.rend(); ++it) out.push_back({-r, *it});
  return out;
}

// Paints a compact mode message for `layers` and `dataCodewords`, its check codewords made
// by an independent encoder over GF(16).
void PaintCompactModeMessage(Symbol& s, unsigned layers, unsigned dataCodewords) {
  const unsigned word = ((layers - 1) << 6) | (dataCodewords - 1);
  const std::vector<uint32_t> message =
      rstest::Arith::Binary(16, 19).Encode({word >> 4, word & 15u}, 5, 1);
  const auto modules = ModeMessageModules(true);
  for (size_t i = 0; i < modules.size(); ++i)
    s.Paint(s.centre() + modules[i].first, s.centre() + modules[i].second, ((message[i / 4] >> (3 - i % 4)) & 1u) != 0);
}

TEST(AzDetection, ModeMessageCorrectionAndRefusedDataCounts) {
  {
    // Two wrong modules in different codewords of a compact mode message are corrected.
    Symbol s = MakeSymbol(2, "MODE");
    const auto modules = ModeMessageModules(true);
    for (int bit : {1, 13}) s.Flip(s.centre() + modules[bit].first, s.centre() + modules[bit].second);
    const aztest::Scan scan = aztest::ScanOnce(s.dib);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "MODE");
  }
  {
    // Three wrong modules in a full-range message (6 check codewords) are corrected too.
    Symbol s = MakeSymbol(7, "MODE FULL");
    const auto modules = ModeMessageModules(false);
    for (int bit : {0, 17, 38}) s.Flip(s.centre() + modules[bit].first, s.centre() + modules[bit].second);
    const aztest::Scan scan = aztest::ScanOnce(s.dib);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "MODE FULL");
  }
  // One compact layer holds 17 codewords: 16 data codewords are accepted (the symbol is
  // located, its zint data does not decode under that count), 17 are refused.
  for (const unsigned data : {16u, 17u, 40u}) {
    Symbol s = MakeSymbol(1, "A");
    PaintCompactModeMessage(s, 1, data);
    const Detection d = Detect(s.dib);
    EXPECT_EQ(d.status, data < 17 ? 0 : 5003) << data;
    if (d.status == 0) {
      EXPECT_EQ(d.sizeIndex, 1u);
      EXPECT_EQ(d.dataCodewords, data);
    }
  }
}

TEST(AzDetection, StretchedBullsEyeIsRejected) {
  const std::string file = aztest::ZintFile("--vers=6 --scale=1.5 -d 'STRETCH'");
  for (const char* sample : {"125%x100%", "100%x125%", "140%x100%", "100%x145%"}) {
    Dib dib;
    ASSERT_TRUE(aztest::DibFromConvert(file + " -sample " + sample + " -bordercolor white -border 10", &dib));
    const bool within = std::string(sample).find("125") != std::string::npos;
    EXPECT_EQ(Detect(dib).status, within ? 0 : 5003) << sample;
    const aztest::Scan scan = aztest::ScanOnce(dib);
    EXPECT_EQ(scan.results.size(), within ? 1u : 0u) << sample;
  }
}

TEST(AzDetection, SymbolPartlyOutsideThePageIsClamped) {
  Symbol s = MakeSymbol(12, "Eight layers, cut at the left edge");
  // The page starts six modules inside the symbol.
  const int cut = kMargin + 6 * kScale;
  Dib page(s.dib.width() - cut, s.dib.height());
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) page.Set(x, y, s.dib.IsBlack(x + cut, y));
  const Detection d = Detect(page);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.sizeIndex, 12u);
  EXPECT_EQ(d.position.x1, 0.0f);
  EXPECT_EQ(d.position.x4, 0.0f);
  EXPECT_NEAR(d.position.x2, s.matrix * kScale - 1 - 6 * kScale, 1.0f);
  for (float v : {d.position.x1, d.position.x2, d.position.x3, d.position.x4})
    EXPECT_TRUE(v >= 0.0f && v <= page.width() - 1);
  for (float v : {d.position.y1, d.position.y2, d.position.y3, d.position.y4})
    EXPECT_TRUE(v >= 0.0f && v <= page.height() - 1);
  // Not decoded: the location, widened about its centre, reaches beyond the page.
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  const aztest::Scan scan = aztest::ScanDib(scanner, page);
  EXPECT_TRUE(scan.results.empty());
  const auto locations = aztest::Locations(scanner);
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_LT(locations[0].left, 0);
  EXPECT_LT(locations[0].top, 0);
  EXPECT_EQ(locations[0].sizeIndex, 12);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

TEST(AzDetection, ExtendPositionKeepsTheCentre) {
  // A square of 11 modules of 4 pixels (sides of 43 pixels between pixel centres).
  tnbc::CBarcodePosition p;
  p.x1 = 100; p.y1 = 200; p.x2 = 143; p.y2 = 200; p.x3 = 143; p.y3 = 243; p.x4 = 100; p.y4 = 243;
  tnbc::CBarcodePosition whole = p;
  tnbc::CAztecDetector::ExtendPosition(whole, 11, 15);
  EXPECT_NEAR(whole.x1, 100 - 2 * 4, 0.01);
  EXPECT_NEAR(whole.y1, 200 - 2 * 4, 0.01);
  EXPECT_NEAR(whole.x3, 100 + 15 * 4 - 1 - 2 * 4, 0.01);
  tnbc::CBarcodePosition wide = whole;
  tnbc::CAztecDetector::ExtendPosition(wide, 100, 125);
  EXPECT_NEAR((wide.x1 + wide.x3) / 2, (whole.x1 + whole.x3) / 2, 0.51);
  EXPECT_NEAR((wide.x3 - wide.x1) / (whole.x3 - whole.x1), 1.24, 0.02);
  // A quadrilateral too small for a module of one pixel stays as it is.
  tnbc::CBarcodePosition tiny;
  tiny.x2 = 2; tiny.x3 = 2; tiny.y3 = 2; tiny.y4 = 2;
  tnbc::CBarcodePosition same = tiny;
  tnbc::CAztecDetector::ExtendPosition(same, 100, 125);
  EXPECT_EQ(same.x3, tiny.x3);
}

}  // namespace
