// Micro QR symbols made by zint, read through the exports: every version at each of its
// error-correction levels, with ZXingReader reading the same pictures; turned and mirrored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mq_test_support.h"

namespace {

using tntest::Dib;

constexpr int kMargin = 8;

struct Case {
  int version;  // M1 to M4
  int secure;   // zint's level: 1 L, 2 M, 3 Q (M1 has none)
  const char* data;
};

// Numeric, alphanumeric, byte and mixed data; each at a level the version offers.
const Case kCases[] = {
    {1, 1, "12345"},        {2, 1, "AB-12"},          {2, 2, "9876"},
    {3, 1, "Micro 3"},      {3, 2, "HELLO1"},         {4, 1, "mixed Case 123"},
    {4, 2, "4-M: 0123456789"}, {4, 3, "QUARTZ"},
};

std::string Args(const Case& c, int pixels, const std::string& extra = "") {
  return "--vers=" + std::to_string(c.version) + (c.version > 1 ? " --secure=" + std::to_string(c.secure) : "") +
         " --scale=" + std::to_string(pixels / 2.0) + " --binary " + extra + " -d " + tntest::Quote(c.data);
}

// The symbol's outer pixel corners: top-left, top-right, bottom-right, bottom-left.
std::vector<std::pair<int, int>> Outline(int side) {
  const int a = kMargin, b = kMargin + side - 1;
  return {{a, a}, {b, a}, {b, b}, {a, b}};
}

// Corner i of the record lies on outline corner order[i] (within one pixel: the far corners
// lie one pixel past the last module).
void ExpectCorners(const mqtest::Result& r, const std::vector<std::pair<int, int>>& outline, const int order[4],
                   const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r.x[i], outline[order[i]].first, 1) << what << " corner " << i + 1;
    EXPECT_NEAR(r.y[i], outline[order[i]].second, 1) << what << " corner " << i + 1;
  }
}

std::string ZxingText(const std::string& png) {
  const std::string out = tntest::RunOutput("ZXingReader -format MicroQRCode " + tntest::Quote(png) + " 2>/dev/null");
  const size_t at = out.find("Text:       \"");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + 13;
  return out.substr(start, out.find("\"\n", start) - start);
}

TEST(MqZint, EveryVersionAndLevelDecodes) {
  const int upright[4] = {0, 1, 2, 3};
  for (const Case& c : kCases) {
    for (int pixels : {2, 3, 4}) {
      const std::string what = "M" + std::to_string(c.version) + " level " + std::to_string(c.secure) + " at " +
                               std::to_string(pixels) + " px";
      Dib dib = mqtest::ZintSymbol(Args(c, pixels), kMargin);
      ASSERT_GT(dib.width(), 0) << what;
      const int side = dib.width() - 2 * kMargin;
      const mqtest::Scan scan = mqtest::ScanOnce(dib);
      EXPECT_EQ(scan.status, 0) << what;
      ASSERT_EQ(scan.results.size(), 1u) << what;
      EXPECT_EQ(scan.results[0].value, c.data) << what;
      EXPECT_EQ(scan.results[0].version, c.version) << what;
      EXPECT_EQ(scan.results[0].confidence, 100.0f) << what;
      EXPECT_EQ(side, (2 * c.version + 9) * pixels) << what;
      ExpectCorners(scan.results[0], Outline(side), upright, what);
    }
    // ZXingReader reads the same text from the same picture.
    const std::string png = mqtest::NextTemp(".png");
    ASSERT_EQ(tntest::Run("zint -b 97 --filetype=PNG -o " + tntest::Quote(png) + " " + Args(c, 4) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(ZxingText(png), c.data);
  }
}

TEST(MqZint, TurnedAndMirrored) {
  struct Turn {
    const char* convert;
    int order[4];  // outline corner of record corners 1 to 4
  } turns[] = {
      {"-rotate 90", {1, 2, 3, 0}},
      {"-rotate 180", {2, 3, 0, 1}},
      {"-rotate 270", {3, 0, 1, 2}},
      {"-flop", {1, 0, 3, 2}},  // mirrored: counter-clockwise from the finder at the top right
      {"-flip", {3, 2, 1, 0}},
  };
  for (const Case& c : {kCases[0], kCases[4], kCases[7]}) {
    const std::string file = mqtest::ZintFile(Args(c, 3));
    for (const Turn& t : turns) {
      const std::string what = std::string("M") + std::to_string(c.version) + " " + t.convert;
      Dib dib;
      ASSERT_TRUE(mqtest::DibFromConvert(file + " -bordercolor white -border " + std::to_string(kMargin) + " " +
                                             t.convert,
                                         &dib));
      const int side = dib.width() - 2 * kMargin;
      const mqtest::Scan scan = mqtest::ScanOnce(dib);
      ASSERT_EQ(scan.results.size(), 1u) << what;
      EXPECT_EQ(scan.results[0].value, c.data) << what;
      ExpectCorners(scan.results[0], Outline(side), t.order, what);
    }
  }
}

}  // namespace
