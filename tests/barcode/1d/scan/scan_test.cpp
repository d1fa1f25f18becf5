// ScanBar end to end on pages of the corpus script: every symbology at every quarter turn
// and at +-7 degrees, with its value, type, corners and reading angle, against zbarimg on the
// same page and ZXingReader on each symbol's crop; an EAN-13 with its 5-digit add-on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scan_support.h"

namespace {

using scantest::Placed;

constexpr const char* kAllSymbologies =
    "industrial25,inverted25,interleaved25,iata25,matrix25,code39,codabar,bcdmatrix,"
    "datalogic25,code128,code93,ean13,upca,ean8,upce,add5,add2";

// zint draws Matrix 2 of 5 with start and stop bars four modules wide ("411111"); this
// reader's Matrix 2 of 5 start and stop are a wide bar of the narrow/wide classes
// (2,1,1,1,1), so zint's symbol is not one it reads.
bool Expected(const Placed& p) { return p.name != "matrix25"; }

double AngleDistance(double a, double b) {
  double d = std::fabs(std::fmod(a - b + 720.0, 360.0));
  return d > 180.0 ? 360.0 - d : d;
}

// The names zbarimg and ZXingReader give the symbologies they read, per corpus name (an
// EAN-13 with an add-on reads as the EAN-13 and the add-on).
const std::map<std::string, std::set<std::string>> kPeerNames = {
    {"interleaved25", {"I2/5", "ITF"}},   {"code39", {"CODE-39", "Code39"}},
    {"codabar", {"Codabar"}},             {"code128", {"CODE-128", "Code128"}},
    {"code93", {"CODE-93", "Code93"}},    {"ean13", {"EAN-13"}},
    {"upca", {"UPC-A"}},                  {"ean8", {"EAN-8"}},
    {"upce", {"UPC-E"}},                  {"add5", {"EAN-13", "EAN-5"}},
    {"add2", {"EAN-13", "EAN-2"}},
};

// A peer's text as this reader gives it: Codabar without its start and stop characters
// (zbarimg keeps them), Code 93 with its two check characters (the peers drop them: only
// the data part is compared), "main add-on" split.
std::vector<std::string> PeerValues(const scantest::PeerRead& r) {
  if (r.symbology == "Codabar" && r.value.size() >= 2 &&
      std::isalpha(static_cast<unsigned char>(r.value.front()))) {
    return {r.value.substr(1, r.value.size() - 2)};
  }
  return scantest::Split(r.value, ' ');
}

bool Agrees(const Placed& p, const std::string& value) {
  for (const std::string& v : p.values) {
    if (v == value) return true;
    if (p.name == "code93" && v.size() > 2 && v.substr(0, v.size() - 2) == value) return true;
  }
  return false;
}

// Pages of every symbology at one module size, one per rotation (one script run).
struct RotatedPages {
  std::vector<int> rotations;
  std::vector<scantest::Page> pages;
  std::string base;
};

void MakeRotatedPages(const std::string& rotations, int module, const std::string& names,
                      RotatedPages& out) {
  out.base = tntest::TempPath("rotated_m" + std::to_string(module));
  std::string text;
  ASSERT_TRUE(scantest::RunScript("sheet " + tntest::Quote(out.base) + " " + rotations + " " +
                                      std::to_string(module) + " clean " + names,
                                  text))
      << text;
  for (const std::string& r : scantest::Split(rotations, ',')) {
    out.rotations.push_back(std::stoi(r));
    scantest::Page page;
    page.pbm = out.base + "_" + r + ".pbm";
    page.png = out.base + "_" + r + ".png";
    ASSERT_TRUE(scantest::LoadPbm(page.pbm, page.dib, 300)) << page.pbm;
    scantest::ParsePlaced(text, out.rotations.back(), page.symbols);
    out.pages.push_back(std::move(page));
  }
}

TEST(LinearScan, EverySymbologyAtEveryRotationAgreesWithThePeers) {
  RotatedPages all;
  MakeRotatedPages("0,90,180,270,7,-7", 3, kAllSymbologies, all);
  ASSERT_EQ(all.pages.size(), 6u);
  for (size_t k = 0; k < all.pages.size(); ++k) {
    scantest::Page& page = all.pages[k];
    const int rotation = all.rotations[k];
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    ASSERT_EQ(page.symbols.size(), 17u);
    const scantest::Scan scan = scantest::RunScan(page.dib);
    ASSERT_EQ(scan.status, 0);
    for (const Placed& p : page.symbols) {
      if (!Expected(p)) continue;
      SCOPED_TRACE(p.name);
      for (size_t v = 0; v < p.values.size(); ++v) {
        // A symbol with an add-on reads as the EAN-13 and the add-on.
        const int32_t type = v == 0 && p.values.size() > 1 ? 32768 : p.type;
        const BARCODE* b = scantest::Find(scan.valid, p.values[v], type, p.corners);
        ASSERT_NE(b, nullptr) << p.values[v];
        EXPECT_LE(AngleDistance(b->skewAngle, rotation), rotation % 90 == 0 ? 0.01 : 1.5);
        if (v != 0) continue;
        // The corners of the main symbol, in its own order.
        const int32_t got[8] = {b->x1, b->y1, b->x2, b->y2, b->x3, b->y3, b->x4, b->y4};
        // (At +-7 degrees the sides follow the measured angle, which may be off by 1.5, and
        // the EAN/UPC guard bars below the others draw a corner along.)
        const double tolerance = rotation % 90 == 0 ? 3.0 : 5.0;
        for (int c = 0; c < 8; ++c) {
          EXPECT_NEAR(got[c], p.corners[c], tolerance) << "corner value " << c;
        }
      }
    }
    // Nothing else was read (EAN-13 four times: three symbols, one with each add-on).
    EXPECT_EQ(scan.valid.size(), 18u);

    // The independent readers read each symbol cut out of the page (ZXingReader stops on
    // pages holding many linear symbols). Where one reads a symbol's symbology, its text is
    // the one we read.
    std::vector<std::string> crops;
    for (size_t s = 0; s < page.symbols.size(); ++s) {
      crops.push_back(all.base + "_" + std::to_string(rotation) + "_" + std::to_string(s) +
                      ".png");
    }
    for (int peer = 0; peer < 2; ++peer) {
      const std::vector<scantest::PeerRead> reads =
          peer == 0 ? scantest::ZbarReads(crops) : scantest::ZxingReads(crops);
      int compared = 0;
      for (const scantest::PeerRead& r : reads) {
        const size_t s = std::find(crops.begin(), crops.end(), r.file) - crops.begin();
        ASSERT_LT(s, crops.size()) << r.file;
        const Placed& p = page.symbols[s];
        const auto names = kPeerNames.find(p.name);
        if (names == kPeerNames.end() || names->second.count(r.symbology) == 0) continue;
        ++compared;
        for (const std::string& value : PeerValues(r)) {
          EXPECT_TRUE(Agrees(p, value))
              << (peer == 0 ? "zbarimg " : "ZXingReader ") << r.symbology << " " << r.value;
        }
      }
      EXPECT_GE(compared, 10) << (peer == 0 ? "zbarimg" : "ZXingReader");
    }
  }
}

TEST(LinearScan, Ean13WithAddOnTurned7Degrees) {
  scantest::Page page;
  ASSERT_TRUE(scantest::MakeSheet(7, 3, "clean", "add5", "ean5", page));
  ASSERT_EQ(page.symbols.size(), 1u);
  const scantest::Scan scan = scantest::RunScan(page.dib);
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(scan.valid.size(), 2u);
  const BARCODE* ean = scantest::Find(scan.valid, "5901234123457", 32768);
  const BARCODE* add = scantest::Find(scan.valid, "12345", 524288);
  ASSERT_NE(ean, nullptr);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(ean->hasChecksum, 1);
  EXPECT_EQ(add->hasChecksum, 1);
  EXPECT_EQ(ean->polarity, 1);
  EXPECT_LE(AngleDistance(ean->skewAngle, 7.0), 1.0);
  EXPECT_LE(AngleDistance(add->skewAngle, 7.0), 1.0);
  const float* c = page.symbols[0].corners;
  const int32_t got[8] = {ean->x1, ean->y1, ean->x2, ean->y2, ean->x3, ean->y3, ean->x4, ean->y4};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(got[k], c[k], 3.0) << "corner value " << k;
  // The add-on lies to the right of the EAN-13, along its reading direction.
  EXPECT_GT(add->x1, ean->x2);
}

}  // namespace
