// MaxiCode symbols made by zint, read through the exports: modes 4 and 5 against
// ZXingReader's bytes (code sets, shifts, latches, numeric shifts), modes 2 and 3 in the
// layout of primary and secondary message, turns by multiples of 60 degrees, light on dark,
// mode 6, and a 138-digit symbol next to another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mc_test_support.h"

namespace {

using tntest::Dib;

// ZXingReader's Bytes line (the value without a symbology identifier).
std::string ZxingBytes(const std::string& png) {
  const std::string out = tntest::RunOutput("ZXingReader -format MaxiCode " + tntest::Quote(png) + " 2>/dev/null");
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Bytes:", 0) != 0) continue;
    std::istringstream hex(line.substr(6));
    std::string bytes, h;
    while (hex >> h) bytes += static_cast<char>(std::strtol(h.c_str(), nullptr, 16));
    return bytes;
  }
  return "<none>";
}

TEST(McZint, Modes4And5GiveZxingReadersBytes) {
  const struct {
    int mode;
    const char* data;  // zint escapes (--esc)
    const char* why;
  } cases[] = {
      {4, "HELLO WORLD 2024", "set A"},
      {4, "lower case, with Capitals. (set B)", "latches and shifts between A and B"},
      {5, "abcd12abcd:", "two and three characters of set A shifted from set B"},
      {4, "\\xC0\\xC9\\xD6 \\xDC\\xFC \\xE9t\\xE9 \\xA3\\xA9\\xBF", "sets C and D, codeword 33 a character there"},
      {5, "\\x01\\x02\\x1d\\x03\\x04 E", "set E latched, its codeword 33 is GS"},
      {4, "Order 123456789012345678 ok", "numeric shifts"},
      {5, "\\x1e\\x1d\\x1c FS GS RS", "FS, GS and RS"},
  };
  for (const auto& c : cases) {
    const std::string args = "--mode=" + std::to_string(c.mode) + " --scale=1 --binary --esc -d " + tntest::Quote(c.data);
    const std::string png = mctest::ZintFile(args, ".png");
    ASSERT_FALSE(png.empty()) << c.why;
    const std::string expected = ZxingBytes(png);
    Dib dib;
    ASSERT_TRUE(mctest::DibFromConvert(png + " -bordercolor white -border 10", &dib));
    const mctest::Scan scan = mctest::ScanOnce(dib);
    EXPECT_EQ(scan.status, 0) << c.why;
    ASSERT_EQ(scan.results.size(), 1u) << c.why;
    EXPECT_EQ(scan.results[0].value, expected) << c.why;
    EXPECT_EQ(scan.results[0].mode, c.mode) << c.why;
    EXPECT_EQ(scan.results[0].confidence, 100) << c.why;
  }
}

// Every byte 1 to 255 in mode 4, forty at a time: the code sets' tables, shifts and latches
// against the input and ZXingReader's bytes.
TEST(McZint, EveryByteThroughTheCodeSets) {
  for (int first = 1; first <= 255; first += 40) {
    std::string input, escaped;
    for (int b = first; b < first + 40 && b <= 255; ++b) {
      input += static_cast<char>(b);
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      escaped += hex;
    }
    const std::string png = mctest::ZintFile("--mode=4 --scale=0.8 --binary --esc -d " + tntest::Quote(escaped), ".png");
    ASSERT_FALSE(png.empty()) << first;
    Dib dib;
    ASSERT_TRUE(mctest::DibFromConvert(png + " -bordercolor white -border 10", &dib));
    const mctest::Scan scan = mctest::ScanOnce(dib);
    ASSERT_EQ(scan.results.size(), 1u) << first;
    EXPECT_EQ(scan.results[0].value, input) << first;
    EXPECT_EQ(scan.results[0].value, ZxingBytes(png)) << first;
  }
}

TEST(McZint, Modes2And3PrimaryThenSecondary) {
  const std::string gs(1, '\x1d');
  const struct {
    const char* args;
    int mode;
    std::string expected;
  } cases[] = {
      {"--mode=2 --primary=12345840001 -d 'Secondary message'", 2,
       "12345" + gs + "840" + gs + "001" + gs + "Secondary message"},
      {"--mode=2 --primary=000123276002 -d 'Leading zeros'", 2, "000123" + gs + "276" + gs + "002" + gs + "Leading zeros"},
      {"--mode=3 --primary=B1050056999 -d 'Mode three'", 3, "B1050 " + gs + "056" + gs + "999" + gs + "Mode three"},
      // The "[)>" RS "01" GS "96" header moves in front of the primary message.
      {"--mode=2 --scmvv=96 --primary=152382802840001 -d 'REST'", 2,
       "[)>\x1e" "01" + gs + "96" + gs + "152382802" + gs + "840" + gs + "001" + gs + "REST"},
  };
  for (const auto& c : cases) {
    Dib dib = mctest::ZintSymbol(std::string("--scale=1 ") + c.args);
    const mctest::Scan scan = mctest::ScanOnce(dib);
    ASSERT_EQ(scan.results.size(), 1u) << c.args;
    EXPECT_EQ(scan.results[0].value, c.expected) << c.args;
    EXPECT_EQ(scan.results[0].mode, c.mode) << c.args;
  }
}

TEST(McZint, TurnedByMultiplesOf60Degrees) {
  const std::string file = mctest::ZintFile("--mode=4 --scale=1 -d 'TURNED SYMBOL'");
  Dib upright;
  ASSERT_TRUE(mctest::DibFromConvert(file + " -bordercolor white -border 10", &upright));
  const mctest::Scan reference = mctest::ScanOnce(upright);
  ASSERT_EQ(reference.results.size(), 1u);
  // Corner 1 at the upper left of the area of an upright symbol.
  EXPECT_NEAR(reference.results[0].x[0], 9, 2);
  EXPECT_NEAR(reference.results[0].y[0], 9, 2);
  const double cx = (reference.results[0].x[0] + reference.results[0].x[2]) / 2.0;
  const double cy = (reference.results[0].y[0] + reference.results[0].y[2]) / 2.0;
  for (int degrees : {60, 120, 180, 240, 300}) {
    Dib dib;
    ASSERT_TRUE(mctest::DibFromConvert(file + " -bordercolor white -border 10 -background white -rotate " +
                                           std::to_string(degrees),
                                       &dib));
    const mctest::Scan scan = mctest::ScanOnce(dib);
    ASSERT_EQ(scan.results.size(), 1u) << degrees;
    EXPECT_EQ(scan.results[0].value, "TURNED SYMBOL");
    // ImageMagick turns clockwise about the middle of the enlarged canvas: corner 1 follows.
    const double a = degrees * 3.141592653589793 / 180.0;
    const double dx = reference.results[0].x[0] - cx, dy = reference.results[0].y[0] - cy;
    const double ex = dib.width() / 2.0 + dx * std::cos(a) - dy * std::sin(a);
    const double ey = dib.height() / 2.0 + dx * std::sin(a) + dy * std::cos(a);
    EXPECT_NEAR(scan.results[0].x[0], ex, 4) << degrees;
    EXPECT_NEAR(scan.results[0].y[0], ey, 4) << degrees;
  }
}

TEST(McZint, LightOnDarkInTheSecondPassAndModeSix) {
  // White modules on a dark field: read in the inverted pass.
  const Dib reversed = mctest::ZintSymbol("--scale=1 -r --mode=4 -d 'LIGHT ON DARK'", 0);
  Dib page(reversed.width() + 20, reversed.height() + 20, false);
  for (int y = 0; y < reversed.height(); ++y)
    for (int x = 0; x < reversed.width(); ++x) page.Set(x + 10, y + 10, reversed.IsBlack(x, y));
  const mctest::Scan scan = mctest::ScanOnce(page);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "LIGHT ON DARK");
  // Mode 6 (reader programming) is located but yields no record.
  Dib six = mctest::ZintSymbol("--scale=1 --mode=6 -d 'PROGRAM'");
  const mctest::Scan none = mctest::ScanOnce(six);
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(none.results.empty());
}

// 138 digits through numeric shifts fill more than the 93 bytes the record once held: the
// symbol is read whole, and the scan goes on to the second symbol on the page.
TEST(McZint, LongNumericSymbolAndASecondOne) {
  std::string digits;
  for (int i = 0; i < 138; ++i) digits += static_cast<char>('0' + (i * 7) % 10);
  const Dib big = mctest::ZintSymbol("--scale=1 --mode=4 -d " + digits, 0);
  const Dib other = mctest::ZintSymbol("--scale=1 --mode=4 -d 'SECOND'", 0);
  Dib page(big.width() + other.width() + 40, big.height() + 20);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x) page.Set(x + 10, y + 10, big.IsBlack(x, y));
  for (int y = 0; y < other.height(); ++y)
    for (int x = 0; x < other.width(); ++x) page.Set(x + big.width() + 30, y + 10, other.IsBlack(x, y));
  const mctest::Scan scan = mctest::ScanOnce(page);
  EXPECT_EQ(scan.status, 0);
  ASSERT_EQ(scan.results.size(), 2u);
  std::vector<std::string> values = {scan.results[0].value, scan.results[1].value};
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values[0], digits);
  EXPECT_EQ(values[1], "SECOND");
}

}  // namespace
