// Aztec symbols made by zint, read through the exports: every compact size and full-range
// sizes up to 12 layers at each error-correction level, turned, light on dark, mirrored;
// GS1 and ECI symbols against ZXingReader's bytes; an over-long value among other symbols.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "az_test_support.h"

namespace {

using tntest::Dib;

constexpr int kMargin = 8;

struct Corner {
  int x, y;
};

// Outer corners (pixel centres) of an upright symbol of `side` pixels at the margin:
// top-left, top-right, bottom-right, bottom-left.
std::vector<Corner> UprightCorners(int side) {
  const int a = kMargin, b = kMargin + side - 1;
  return {{a, a}, {b, a}, {b, b}, {a, b}};
}

void ExpectCorners(const aztest::Result& r, const std::vector<Corner>& expected, int turns, const std::string& what) {
  // Turned clockwise by `turns` quarters, corner i of the record is the upright corner i + turns.
  for (int i = 0; i < 4; ++i) {
    const Corner& c = expected[(i + turns) % 4];
    EXPECT_NEAR(r.x[i], c.x, 1) << what << " corner " << i + 1;
    EXPECT_NEAR(r.y[i], c.y, 1) << what << " corner " << i + 1;
  }
}

struct Case {
  int zintVersion;  // 1-4 compact, 5-36 full range (layers + 4)
  int secure;       // zint's error-correction level, 0 for its default
  const char* data;
};

// Every compact size and the full-range sizes with 1 to 5, 8 and 12 layers; the data moves
// through the character modes (upper, lower, mixed, punctuation, digits, bytes).
const Case kCases[] = {
    {1, 0, "AZ09"},
    {1, 3, "Ab!"},
    {2, 1, "Hello, World"},
    {2, 4, "a@b_c"},
    {3, 2, "2024-06-30: Aztec / compact"},
    {4, 3, "lower UPPER 0123456789 \xc3\xa9t\xc3\xa9"},
    {5, 2, "FULL1"},
    {6, 1, "Full range, two layers."},
    {7, 4, "three layers \x01\x02 ctrl"},
    {8, 2, "Four layers: {braces} [brackets] ~tilde~"},
    {9, 3, "Five layers with 31415926535897932384626433832795 digits"},
    {12, 1, "Eight layers: The quick brown fox jumps over the lazy dog 1234567890."},
    {16, 4, "Twelve layers at level four: Sphinx of black quartz, judge my vow! 0123456789 "
            "\xe2\x82\xac\xc2\xa3\xc2\xa5 @#$%^&*()"},
};

std::string Args(const Case& c, int scale, const std::string& extra = "") {
  std::string a = "--vers=" + std::to_string(c.zintVersion) + " --scale=" + (scale == 2 ? "1" : "1.5");
  if (c.secure != 0) a += " --secure=" + std::to_string(c.secure);
  return a + " --binary " + extra + " -d " + tntest::Quote(c.data);
}

int MatrixSize(int zintVersion) {
  if (zintVersion <= 4) return 11 + 4 * zintVersion;
  static const int full[] = {19, 23, 27, 31, 37, 41, 45, 49, 53, 57, 61, 67};
  return full[zintVersion - 5];
}

TEST(AzZint, EverySizeAndLevelDecodesWithItsCorners) {
  for (const Case& c : kCases) {
    for (int scale : {2, 3}) {
      const std::string what = "zint --vers=" + std::to_string(c.zintVersion) + " scale " + std::to_string(scale);
      Dib dib = aztest::ZintSymbol(Args(c, scale), kMargin);
      ASSERT_GT(dib.width(), 0) << what;
      const aztest::Scan scan = aztest::ScanOnce(dib);
      EXPECT_EQ(scan.status, 0) << what;
      ASSERT_EQ(scan.results.size(), 1u) << what;
      const aztest::Result& r = scan.results[0];
      EXPECT_EQ(r.value, c.data) << what;
      EXPECT_EQ(r.version, aztest::SizeIndexOfZintVersion(c.zintVersion)) << what;
      EXPECT_EQ(r.confidence, 100) << what;
      ExpectCorners(r, UprightCorners(MatrixSize(c.zintVersion) * scale), 0, what);
    }
  }
}

TEST(AzZint, TurnedSymbolsStartAtTheThreeModuleMark) {
  for (const Case& c : {kCases[3], kCases[8], kCases[11]}) {
    for (int turns : {1, 2, 3}) {
      const std::string what = "zint --vers=" + std::to_string(c.zintVersion) + " turned " + std::to_string(90 * turns);
      Dib dib = aztest::ZintSymbol(Args(c, 3, "--rotate=" + std::to_string(90 * turns)), kMargin);
      const aztest::Scan scan = aztest::ScanOnce(dib);
      ASSERT_EQ(scan.results.size(), 1u) << what;
      EXPECT_EQ(scan.results[0].value, c.data) << what;
      ExpectCorners(scan.results[0], UprightCorners(MatrixSize(c.zintVersion) * 3), turns, what);
    }
  }
}

// A symbol found in the first pass is blanked in the page as given (white afterwards); one
// found in the inverted pass is blanked there and black once the page is inverted back.
TEST(AzZint, LightOnDarkInTheFirstPassDarkOnLightInTheSecond) {
  const Case& c = kCases[5];
  for (const bool reversed : {true, false}) {
    Dib dib = aztest::ZintSymbol(Args(c, 2, reversed ? "-r" : ""), 0);
    // zint's reversed symbol is drawn on a dark field; give it a dark margin.
    Dib page(dib.width() + 16, dib.height() + 16, !reversed);
    for (int y = 0; y < dib.height(); ++y)
      for (int x = 0; x < dib.width(); ++x) page.Set(x + 8, y + 8, dib.IsBlack(x, y));
    const aztest::Scan scan = aztest::ScanOnce(page);
    ASSERT_EQ(scan.results.size(), 1u) << reversed;
    EXPECT_EQ(scan.results[0].value, c.data);
    int matching = 0;
    for (int y = 8; y < 8 + dib.height(); ++y)
      for (int x = 8; x < 8 + dib.width(); ++x) matching += page.IsBlack(x, y) == !reversed ? 1 : 0;
    EXPECT_EQ(matching, dib.width() * dib.height()) << (reversed ? "blanked white in pass 1" : "black after pass 2");
  }
}

TEST(AzZint, MirroredSymbolIsRejected) {
  for (const Case& c : {kCases[2], kCases[9]}) {
    const std::string file = aztest::ZintFile(Args(c, 3));
    Dib dib;
    ASSERT_TRUE(aztest::DibFromConvert(file + " -bordercolor white -border 8 -flop", &dib));
    void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
    const aztest::Scan scan = aztest::ScanDib(scanner, dib);
    EXPECT_EQ(scan.status, 0);
    EXPECT_TRUE(scan.results.empty()) << c.zintVersion;
    EXPECT_EQ(RUVEZERUZARAVUDORIRU_GetPossibleLocationsCount(scanner), 0u) << "no orientation: not located";
    RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
  }
}

// ZXingReader's BytesECI line: the symbology identifier, then the bytes with ECI designators.
std::string ZxingBytesEci(const std::string& file) {
  const std::string out = tntest::RunOutput("ZXingReader -format Aztec " + tntest::Quote(file) + " 2>/dev/null");
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("BytesECI:", 0) != 0) continue;
    std::istringstream hex(line.substr(9));
    std::string bytes, h;
    while (hex >> h) bytes += static_cast<char>(std::strtol(h.c_str(), nullptr, 16));
    return bytes;
  }
  return "";
}

TEST(AzZint, FlagsGiveZxingReadersBytes) {
  struct FlagCase {
    const char* args;
    bool fnc1First;
  } cases[] = {
      {"--eci=26 -d 'Gr\xc3\xbc\xc3\x9f""e Aztec'", false},
      {"--eci=7 -d 'ECI 7 text'", false},
      {"--gs1 -d '[01]12345678901231[10]ABC123[21]XYZ'", true},
      {"--gs1 -d '[10]LOT7[17]250101'", true},
  };
  for (const FlagCase& c : cases) {
    const std::string png = aztest::NextTemp(".png");
    ASSERT_EQ(tntest::Run("zint -b 92 --scale=1.5 --filetype=PNG -o " + tntest::Quote(png) + " " + c.args +
                          " >/dev/null 2>&1"),
              0)
        << c.args;
    const std::string zxing = ZxingBytesEci(png);
    ASSERT_GT(zxing.size(), 3u) << c.args;
    Dib dib;
    ASSERT_TRUE(aztest::DibFromConvert(png + " -bordercolor white -border 8", &dib));
    const aztest::Scan scan = aztest::ScanOnce(dib);
    ASSERT_EQ(scan.results.size(), 1u) << c.args;
    const std::string expected = (c.fnc1First ? std::string("\x1d") : std::string()) + zxing.substr(3);
    EXPECT_EQ(scan.results[0].value, expected) << c.args;
  }
}

// 4,000 digits decode to more bytes than a record holds: that symbol is a failed read
// (located, not decoded), and the scan goes on to the small one.
TEST(AzZint, OverlongValueIsAFailedReadOfThatSymbol) {
  std::string digits;
  for (int i = 0; i < 400; ++i) digits += "1234567890";
  Dib big = aztest::ZintSymbol("--secure=1 --scale=1 -d " + digits, 0);
  Dib small = aztest::ZintSymbol("--vers=2 --scale=1 -d 'small one'", 0);
  ASSERT_EQ(big.width(), 2 * 147) << "31 layers";
  Dib page(big.width() + small.width() + 30, big.height() + 20);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x) page.Set(x + 10, y + 10, big.IsBlack(x, y));
  for (int y = 0; y < small.height(); ++y)
    for (int x = 0; x < small.width(); ++x) page.Set(x + big.width() + 20, y + 40, small.IsBlack(x, y));
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  const aztest::Scan scan = aztest::ScanDib(scanner, page);
  EXPECT_EQ(scan.status, 0);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "small one");
  const std::vector<aztest::Location> locations = aztest::Locations(scanner);
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].sizeIndex, 35);
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
}

}  // namespace
