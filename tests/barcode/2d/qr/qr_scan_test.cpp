// QR reader end to end: zint symbols scanned through the exports decode to zint's text,
// with the corners of the symbol's geometry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qr_test_support.h"

namespace {

using qrtest::ScanOnce;
using tntest::Dib;

struct ZintCase {
  const char* arguments;  // zint options besides -b 58, the data and the scale
  const char* data;
  int version;
  int scale;   // pixels per module = 2 x scale
  const char* expected;  // null: the data itself
};

// Versions 1, 2, 7, 10, 25, 40; all four levels; all eight masks; the data modes.
const ZintCase kCases[] = {
    {"--vers=1 --secure=1 --mask=0", "01234567", 1, 2, nullptr},
    {"--vers=1 --secure=2 --mask=1", "HELLO WORLD", 1, 1, nullptr},
    {"--vers=1 --secure=3 --mask=2", "Hello", 1, 2, nullptr},
    {"--vers=1 --secure=4 --mask=3", "42", 1, 2, nullptr},
    {"--vers=2 --secure=1 --mask=4", "https://example.org/q", 2, 1, nullptr},
    {"--vers=2 --secure=4 --mask=5", "AB-12", 2, 2, nullptr},
    {"--vers=7 --secure=2 --mask=6", "Version seven, level M", 7, 1, nullptr},
    {"--vers=7 --secure=4 --mask=7", "Seven H", 7, 1, nullptr},
    {"--vers=10 --secure=3 --mask=0", "Ten at Q: 0123456789 ABCDEF abcdef", 10, 1, nullptr},
    {"--vers=25 --secure=1 --mask=3", "Twenty-five", 25, 1, nullptr},
    {"--vers=40 --secure=2 --mask=5", "Forty", 40, 1, nullptr},
};

std::string ZintArgs(const ZintCase& c) {
  return std::string("-b 58 --quietzones ") + c.arguments + " --scale=" + std::to_string(c.scale) + " -d " +
         tntest::Quote(c.data);
}

TEST(QrScan, ZintSymbolsDecodeWithTheirCorners) {
  for (const ZintCase& c : kCases) {
    SCOPED_TRACE(ZintArgs(c));
    Dib dib;
    ASSERT_TRUE(tntest::DibFromZint(ZintArgs(c), &dib));
    const qrtest::Scan scan = ScanOnce(dib);
    ASSERT_EQ(scan.status, 0);
    ASSERT_EQ(scan.results.size(), 1u);
    const qrtest::Result& r = scan.results[0];
    EXPECT_EQ(r.value, c.expected ? c.expected : c.data);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.passTag, 1);
    EXPECT_EQ(r.confidence, 100.0f);
    const int m = 2 * c.scale;
    const int q = 4 * m;
    const int n = (4 * c.version + 17) * m;
    const int ex[4] = {q, q + n, q + n, q};
    const int ey[4] = {q, q, q + n, q + n};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(r.x[k], ex[k], 1) << "corner " << k + 1;
      EXPECT_NEAR(r.y[k], ey[k], 1) << "corner " << k + 1;
    }
  }
}

}  // namespace
