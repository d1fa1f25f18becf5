// Pictures on which a mutation run found wrong values reported with success, committed as
// 1-bit PNGs in misreads/ (a Code 128 crossed by lines, Code 128 symbols with white
// blotches, a turned EAN-13 with salt noise, a turned UPC-A whose right half was erased):
// whatever the options, every value the scan reports is one zbarimg reads on the same
// picture; with the performance bit and the retry of corrupted areas it reads all of them.
// And zint's Matrix 2 of 5, which this reader does not decode, is stored as corrupted, not
// as a valid value. Turned zint symbols damaged at test time: a Code 128 with a few pixel
// rows shifted (whose traces read a wrong character that its check character refuses) and
// an Interleaved 2 of 5 with a band across one end (whose pieces hold a start or stop
// pattern without the quiet zone a symbol has) give their own value or none. Pictures of
// damaged symbols on which the reader, with every symbology on, once gave a piece of the
// symbol or another symbology (misreads/: a cut and a covered Code 39, a Code 128 with a
// black band across its end, the left half of an EAN-13, Interleaved 2 of 5 and ITF-14
// pieces), and zint's Code 39 and Code 128 with an end covered or cut off at many places,
// give their own value or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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

namespace {

using tnbc::Code128;
using tnbc::Interleaved2Of5;

// linear_fixtures.py damaged: zint's symbol with its text, turned and damaged.
bool MakeDamaged(const std::string& name, const std::string& zintArgs, const char* scale,
                 int angle, const std::string& damage, tntest::Dib& dib, std::string& png) {
  const std::string base = tntest::TempPath(name);
  int status = 0;
  const std::string out = tntest::RunOutput(
      std::string(tntest::kPython) + " " +
          tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py") +
          " damaged " + tntest::Quote(base) + " " + tntest::Quote(zintArgs) + " " + scale + " " +
          std::to_string(angle) + " " + damage + " 2>&1",
      &status);
  if (status != 0) {
    ADD_FAILURE() << out;
    return false;
  }
  png = base + ".png";
  return scantest::LoadPbm(base + ".pbm", dib, 300);
}

TEST(LinearScanMisreads, DamagedSymbolsGiveTheirOwnValueOrNone) {
  struct Case {
    const char* zint;
    const char* scale;
    int angle;
    const char* damage;
    const char* value;
    int32_t type;
    const char* misread;  // what was once stored as valid
  };
  const Case cases[] = {
      {"-b 20 -d TN-CODE128-0042", "5", 30, "shift 774:16:28", "TN-CODE128-0042", Code128,
       "TN-COeE128-0042"},
      {"-b 20 -d TN-CODE128-0042", "4", 30, "shift 757:26:27", "TN-CODE128-0042", Code128,
       "TN-COGE128-0042"},
      {"-b 3 -d 0123456789", "2", 30, "band y 205 67 black", "0123456789", Interleaved2Of5,
       "01234567 (a black band across the stop)"},
      {"-b 3 -d 0123456789", "3", 30, "band x 585 46 black", "0123456789", Interleaved2Of5,
       "01234567 (a black band across the stop)"},
      {"-b 3 -d 0123456789", "2", 60, "band y 416 36 white", "0123456789", Interleaved2Of5,
       "23456789 (the start cleared)"},
      {"-b 3 -d 0123456789", "3", 20, "band x 224 57 white", "0123456789", Interleaved2Of5,
       "23456789 (the start cleared)"},
      {"-b 3 -d 0123456789", "3", 20, "band y 168 75 white", "0123456789", Interleaved2Of5,
       "01234567 (the stop cleared across the bars)"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zint) + " " + c.damage + ", once " + c.misread);
    tntest::Dib dib;
    std::string png;
    ASSERT_TRUE(MakeDamaged("damaged_" + std::to_string(k++), c.zint, c.scale, c.angle,
                            c.damage, dib, png));
    // The oracle reads the symbol's value or nothing.
    for (const scantest::PeerRead& r : scantest::ZbarReads({png})) {
      EXPECT_EQ(r.value, c.value) << "zbarimg " << r.symbology;
    }
    for (uint8_t performance : {0, 1}) {
      for (bool retry : {false, true}) {
        SCOPED_TRACE("performance " + std::to_string(performance) + (retry ? ", retry" : ""));
        scantest::Options o;
        o.performance = performance;
        o.retryCorrupted = retry;
        tntest::Dib page = dib;
        const scantest::Scan scan = scantest::RunScan(page, o);
        ASSERT_EQ(scan.status, 0);
        for (const BARCODE& b : scan.valid) {
          EXPECT_STREQ(b.value, c.value);
          EXPECT_EQ(b.type, c.type);
          if (c.type == Code128) {
            EXPECT_EQ(b.hasChecksum, 1);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

using tnbc::Code39;
using tnbc::Ean13;

// Every symbology on (as a host scanning an unknown page), both performance settings, with
// the retry of corrupted areas (and without it unless `retryOnly`): each value is the
// symbol's own.
void ExpectOwnValueOrNone(const tntest::Dib& dib, const std::string& value, int32_t type,
                          bool retryOnly = false) {
  for (uint8_t performance : {0, 1}) {
    for (bool retry : {true, false}) {
      if (retryOnly && !retry) continue;
      SCOPED_TRACE("performance " + std::to_string(performance) + (retry ? ", retry" : ""));
      scantest::Options o;
      o.performance = performance;
      o.retryCorrupted = retry;
      o.typeMask = -1;
      tntest::Dib page = dib;
      const scantest::Scan scan = scantest::RunScan(page, o);
      ASSERT_EQ(scan.status, 0);
      for (const BARCODE& b : scan.valid) {
        EXPECT_STREQ(b.value, value.c_str()) << "type " << b.type;
        EXPECT_EQ(b.type, type) << b.value;
      }
    }
  }
}

TEST(LinearScanMisreads, PiecesOfDamagedSymbolsGiveNoOtherValue) {
  struct Case {
    const char* file;
    const char* value;  // what the symbol holds
    int32_t type;
    const char* misread;  // what was once stored
  };
  const Case cases[] = {
      {"code39_cut_end.png", "09T1YZPD", Code39, "09T1YZ (no stop on the page)"},
      {"code39_covered_end.png", "F0LZB6-EN", Code39, "F0LZB6-E"},
      {"code128_band_across_end.png", "Mixed-123_abc", Code128,
       "Mixed- with a verified check (the band's edge taken for a stop)"},
      {"ean13_left_half.png", "2830725935190", Ean13, "UPC-E 18307252"},
      {"i2of5_small_crop.png", "0752", Interleaved2Of5, "IATA 2 of 5 0, check verified"},
      {"i2of5_white_band.png", "9876543210", Interleaved2Of5,
       "IATA 2 of 5 31 (the bars of the digit pairs beside the band)"},
      {"itf14_narrow_crop.png", "09594596597002", Interleaved2Of5, "BCD Matrix 9082"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", once " + c.misread);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromConvert(tntest::Quote(Fixture(c.file)), &dib));
    ExpectOwnValueOrNone(dib, c.value, c.type);
  }
}

TEST(LinearScanMisreads, CoveredAndCutEndsGiveTheOwnValueOrNone) {
  // A Code 39 has no check character, so its stop and the quiet zone after it are the only
  // proof of its end; a Code 128 piece may end in a character that passes for its check.
  // Each end is covered white, crossed by a black band, or cut off by the picture's edge,
  // 2 to 26 modules in from its outer bar (zint at 2 pixels per module).
  struct Symbol {
    const char* zint;
    const char* value;
    int32_t type;
  };
  const Symbol symbols[] = {{"-b 8 -d F0LZB6-EN", "F0LZB6-EN", Code39},
                            {"-b 20 -d Mixed-123_abc", "Mixed-123_abc", Code128}};
  int s = 0;
  for (const Symbol& symbol : symbols) {
    const std::string base = tntest::TempPath("ends_" + std::to_string(s++));
    int status = 0;
    const std::string out = tntest::RunOutput(
        std::string(tntest::kPython) + " " +
            tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py") +
            " ends " + tntest::Quote(base) + " " + tntest::Quote(symbol.zint) +
            " 1 2,5,8,11,14,17,20,23,26 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    int pictures = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      int k = 0;
      std::string end, how, offset;
      ASSERT_TRUE(static_cast<bool>(fields >> k >> end >> how >> offset)) << line;
      SCOPED_TRACE(std::string(symbol.value) + ": " + end + " end, " + how + " at " + offset +
                   " modules");
      tntest::Dib dib;
      ASSERT_TRUE(scantest::LoadPbm(base + "_" + std::to_string(k) + ".pbm", dib, 300));
      ExpectOwnValueOrNone(dib, symbol.value, symbol.type, true);
      ++pictures;
    }
    EXPECT_GT(pictures, 0);
  }
}

}  // namespace
