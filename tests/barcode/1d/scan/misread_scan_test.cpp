// Pictures on which a mutation run found wrong values reported with success, committed as
// 1-bit PNGs in misreads/ (a Code 128 crossed by lines, Code 128 symbols with white
// blotches, a turned EAN-13 with salt noise, a turned UPC-A whose right half was erased):
// whatever the options, every value the scan reports is one zbarimg reads on the same
// picture; with the performance bit and the retry of corrupted areas it reads all of them.
// And zint's Matrix 2 of 5, which this reader does not decode, is stored as corrupted, not
// as a valid value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan_support.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/scan/misreads/" + name;
}

TEST(LinearScanMisreads, ValuesAreWhatZbarReads) {
  const char* const files[] = {"code128_lines.png", "code128_blotches.png",
                               "ean13_turned_noise.png", "upca_cut_turned.png"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string path = Fixture(file);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromConvert(tntest::Quote(path), &dib));
    std::vector<std::string> peer;
    for (const scantest::PeerRead& r : scantest::ZbarReads({path})) peer.push_back(r.value);
    for (uint8_t performance : {0, 1}) {
      for (bool retry : {false, true}) {
        SCOPED_TRACE("performance " + std::to_string(performance) + (retry ? ", retry" : ""));
        scantest::Options o;
        o.performance = performance;
        o.retryCorrupted = retry;
        const scantest::Scan scan = scantest::RunScan(dib, o);
        ASSERT_EQ(scan.status, 0);
        for (const BARCODE& b : scan.valid) {
          EXPECT_NE(std::find(peer.begin(), peer.end(), std::string(b.value)), peer.end())
              << "type " << b.type << ": " << b.value;
          EXPECT_EQ(b.hasChecksum, 1) << b.value;
        }
        if (performance == 1 && retry) {
          const std::vector<std::string> ours = scantest::Values(scan.valid);
          for (const std::string& v : peer) {
            EXPECT_NE(std::find(ours.begin(), ours.end(), v), ours.end()) << v;
          }
        }
      }
    }
  }
}

TEST(LinearScanMisreads, ZintMatrix2Of5IsStoredAsCorrupted) {
  // zint draws Matrix 2 of 5 with four-module start and stop bars, which this reader's
  // Matrix 2 of 5 does not have. Only the binary-runs attempt of the averaged trace decodes
  // it, without a verified check digit; that text once stayed behind and the undecoded
  // detection was stored as the valid value "1234567".
  for (int rotation : {90, 0, 270}) {
    scantest::Page page;
    ASSERT_TRUE(scantest::MakeSheet(rotation, 3, "clean", "matrix25",
                                    "matrix25_" + std::to_string(rotation), page));
    for (uint8_t performance : {0, 1}) {
      SCOPED_TRACE("rotation " + std::to_string(rotation) + ", performance " +
                   std::to_string(performance));
      scantest::Options o;
      o.performance = performance;
      const scantest::Scan scan = scantest::RunScan(page.dib, o);
      ASSERT_EQ(scan.status, 0);
      EXPECT_TRUE(scan.valid.empty()) << scan.valid[0].value;
      ASSERT_EQ(scan.corrupted.size(), 1u);
      EXPECT_EQ(scan.corrupted[0].value[0], '\0');
    }
  }
}

}  // namespace
