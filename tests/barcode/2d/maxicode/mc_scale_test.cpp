// MaxiCode symbols as zint draws them with its quiet zones, at every scale from 0.7 to 4.0
// (about 7 to 40 pixels per module) upright, and in four orientations at a few scales: a
// structured carrier message and a plain text, each read with its text. Among them are the
// symbols whose outer bull's-eye ring touches neighbouring modules (scales 1.6, 1.7, 3.0,
// 3.1), one whose estimated outline crosses the page edge by a fraction of a pixel (3.0),
// the quarter turns, whose grid lies 30 degrees off the upright one, and short messages
// whose outer rows are nearly empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/common/CImage.h"
#include "mc_test_support.h"

namespace {

using tntest::Dib;

struct DataSet {
  const char* name;
  std::string arguments;  // zint's mode, primary message and data (with --esc)
  int mode;
  std::string expected;
};

std::vector<DataSet> DataSets() {
  const std::string gs(1, '\x1d'), rs(1, '\x1e'), eot(1, '\x04');
  // A UPS-style structured carrier message: postal code, country and class in the primary
  // message, the "[)>" RS "01" GS "96" header (zint's --scmvv) and the fields behind it.
  const std::string fields = "1Z00004951" + gs + "UPSN" + gs + "06X610" + gs + "159" + gs + "1234567" + gs + "1/1" + gs +
                             gs + "Y" + gs + "634 ALPHA DR" + gs + "PITTSBURGH" + gs + "PA" + rs + eot;
  return {
      {"structured carrier message",
       "--mode=2 --primary=152382802840001 --scmvv=96 --esc -d "
       "'1Z00004951\\GUPSN\\G06X610\\G159\\G1234567\\G1/1\\G\\GY\\G634 ALPHA DR\\GPITTSBURGH\\GPA\\R\\E'",
       2, "[)>" + rs + "01" + gs + "96" + gs + "152382802" + gs + "840" + gs + "001" + gs + fields},
      {"plain text", "--mode=4 -d 'Plain text, MaxiCode: 0123456789 and more.'", 4,
       "Plain text, MaxiCode: 0123456789 and more."},
  };
}

// One zint symbol with its quiet zones, read through the exports; empty when it was read
// with the expected text and mode, otherwise what went wrong.
std::string ReadSymbol(const DataSet& data, const std::string& scale, int rotation) {
  const std::string file =
      mctest::ZintFile("--scale=" + scale + " --quietzones --rotate=" + std::to_string(rotation) + " " + data.arguments);
  Dib dib;
  if (file.empty() || !tntest::LoadDibFromBmpFile(file, &dib)) return "zint gave no symbol";
  std::remove(file.c_str());
  const mctest::Scan scan = mctest::ScanOnce(dib);
  if (scan.status != 0) return "status " + std::to_string(scan.status);
  if (scan.results.size() != 1) return std::to_string(scan.results.size()) + " results";
  if (scan.results[0].mode != data.mode) return "mode " + std::to_string(scan.results[0].mode);
  if (scan.results[0].value != data.expected) return "value '" + scan.results[0].value + "'";
  return "";
}

TEST(McScale, EveryScaleUpright) {
  for (const DataSet& data : DataSets()) {
    for (int tenths = 7; tenths <= 40; ++tenths) {
      char scale[8];
      std::snprintf(scale, sizeof scale, "%d.%d", tenths / 10, tenths % 10);
      EXPECT_EQ(ReadSymbol(data, scale, 0), "") << data.name << " at scale " << scale;
    }
  }
}

TEST(McScale, FourOrientations) {
  for (const DataSet& data : DataSets())
    for (const char* scale : {"0.7", "1.6", "3.0", "3.8"})
      for (int rotation : {90, 180, 270})
        EXPECT_EQ(ReadSymbol(data, scale, rotation), "") << data.name << " at scale " << scale << " turned by "
                                                         << rotation;
}

// A symbol that fills its page: the outline estimated from the bull's-eye reaches 0.8
// pixels beyond the top and bottom rows. It is kept on the page and fitted from there.
TEST(McScale, OutlineCrossingThePageEdge) {
  const std::string text = "The quick brown fox jumps over the lazy dog 1234567890";
  const std::string file = mctest::ZintFile("--scale=3.0 --quietzones --mode=4 -d '" + text + "'");
  Dib dib;
  ASSERT_TRUE(!file.empty() && tntest::LoadDibFromBmpFile(file, &dib));
  {
    Dib copy = dib;
    tnbc::CImage image(copy.data());
    image.ResetRoi();
    tnbc::CMaxicodeDetector detector(image);
    detector.DoImageSegmentation();
    CMaxicodeBarcode located;
    ASSERT_EQ(detector.Detect(located), 0);
    const float bottom = static_cast<float>(dib.height() - 1);
    EXPECT_TRUE(located.y1 < 0.0f || located.y3 > bottom) << located.y1 << " " << located.y3;
    EXPECT_GT(located.y1, -10.0f);
    EXPECT_LT(located.y3, bottom + 10.0f);
  }
  const mctest::Scan scan = mctest::ScanOnce(dib);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, text);
  // The reported outline lies on the page.
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(scan.results[0].y[i], 0);
    EXPECT_LT(scan.results[0].y[i], dib.height());
  }
}

// Short messages leave the outer rows nearly empty. At zint's scale 1.4 the outline
// estimated from the bull's-eye lies most of a row inside the symbol, its top side in an
// empty row, and fitting pulls it in to the next row that holds modules. The outline
// started a row further out is fitted to the symbol's outer rows.
TEST(McScale, SparseOuterRows) {
  for (const char* text : {"A", "abc"})
    for (int rotation : {0, 90, 180, 270}) {
      const DataSet data{"short text", std::string("--mode=4 -d '") + text + "'", 4, text};
      EXPECT_EQ(ReadSymbol(data, "1.4", rotation), "") << text << " turned by " << rotation;
    }
}

TEST(McScale, ClampToImage) {
  Dib page(200, 100);
  tnbc::CImage image(page.data());
  image.ResetRoi();
  // An outline 90 pixels wide: one module pitch is 3 pixels.
  const struct {
    float x1, y1, y3;
    float ex1, ey1, ey3;
    const char* why;
  } cases[] = {
      {10.0f, 5.0f, 95.0f, 10.0f, 5.0f, 95.0f, "inside: unchanged"},
      {-0.8f, -0.8f, 99.8f, 0.0f, 0.0f, 99.0f, "less than a pixel out: onto the border"},
      {-2.9f, 5.0f, 101.9f, 0.0f, 5.0f, 99.0f, "less than a module out: onto the border"},
      {-3.5f, -3.5f, 103.5f, -3.5f, -3.5f, 103.5f, "more than a module out: left as it is"},
  };
  for (const auto& c : cases) {
    CMaxicodeBarcode r;
    r.x1 = r.x4 = c.x1;
    r.x2 = r.x3 = c.x1 + 90.0f;
    r.y1 = r.y2 = c.y1;
    r.y3 = r.y4 = c.y3;
    r.ClampToImage(image);
    EXPECT_EQ(r.x1, c.ex1) << c.why;
    EXPECT_EQ(r.x4, c.ex1) << c.why;
    EXPECT_EQ(r.y1, c.ey1) << c.why;
    EXPECT_EQ(r.y2, c.ey1) << c.why;
    EXPECT_EQ(r.y3, c.ey3) << c.why;
    EXPECT_EQ(r.y4, c.ey3) << c.why;
  }
}

}  // namespace
