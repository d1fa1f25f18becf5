// Micro QR details: format correction, timing-pattern runs and module centres, the uniform
// fallback, corners outside the region, a skewed finder, M1 without correction (and without
// accepting two errors of equal value), rounded confidence, and the tables against
// independent computations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/2d/microqr/CMicroQrBarcode.h"
#include "barcode/2d/microqr/CMicroQrPlacementMatrix.h"
#include "barcode/2d/microqr/CMicroQrScanner.h"
#include "barcode/2d/microqr/CMicroQrSpecs.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "mq_test_support.h"

namespace {

using tnbc::CMicroQrSpecs;
using tntest::Dib;

// BCH(15, 5) format words with generator x^10 + x^8 + x^5 + x^4 + x^2 + x + 1, masked.
int FormatWord(int data) {
  int v = data << 10;
  for (int i = 14; i >= 10; --i)
    if ((v >> i) & 1) v ^= 0x537 << (i - 10);
  return ((data << 10) | v) ^ 0x4445;
}

int MinDistance(int raw) {
  int best = 16;
  for (int d = 0; d < 32; ++d) best = std::min(best, __builtin_popcount(static_cast<unsigned>(raw ^ FormatWord(d)) & 0x7FFFu));
  return best;
}

TEST(MqDetails, FormatWordsAndCorrection) {
  for (int d = 0; d < 32; ++d) EXPECT_EQ(CMicroQrSpecs::c_xiValidFormats[d], FormatWord(d)) << d;
  // Two wrong bits are corrected.
  for (const int d : {0, 7, 19, 31}) {
    const int word = FormatWord(d);
    EXPECT_EQ(CMicroQrSpecs::GetCorrectedFormat(word ^ 0x0101), word);
    EXPECT_EQ(CMicroQrSpecs::GetCorrectedFormat(word ^ 0x4002), word);
  }
  // A word three bits from every valid word fails.
  int far = -1;
  for (int raw = 0; raw < 0x8000 && far < 0; ++raw)
    if (MinDistance(raw) == 3) far = raw;
  ASSERT_GE(far, 0);
  EXPECT_EQ(CMicroQrSpecs::GetCorrectedFormat(far), 0xFFFF);
  EXPECT_EQ(CMicroQrSpecs::GetHammingDistance(0x7FFF, 0), 15);
  EXPECT_EQ(CMicroQrSpecs::GetHammingDistance(0x18000, 0), 0) << "only the low 15 bits count";
}

TEST(MqDetails, SizesAndPlacement) {
  // Data modules of each size hold the codewords exactly (last data codeword of M1 and M3 is
  // four bits).
  for (unsigned s = 0; s < 8; ++s) {
    const unsigned size = CMicroQrSpecs::SizeOfVersion(CMicroQrSpecs::c_xucVersion[s]);
    const unsigned dataBits = CMicroQrSpecs::c_xucDataBits[s];
    const unsigned codewords = CMicroQrSpecs::c_xucCodewords[s];
    const unsigned ecc = CMicroQrSpecs::c_xucEccCodewords[s];
    EXPECT_EQ((dataBits + 7) / 8 + ecc, codewords) << s;
    tnbc::CMicroQrPlacementMatrix placement(size, dataBits);
    placement.ComputePlacementMatrix();
    std::vector<int> seen(10 * (codewords + 1) + 8, 0);
    unsigned modules = 0;
    for (unsigned y = 0; y < size; ++y)
      for (unsigned x = 0; x < size; ++x) {
        const int cell = placement.At(x, y);
        EXPECT_EQ(cell == -1, (x < 9 && y < 9) || x == 0 || y == 0) << s << " " << x << "," << y;
        if (cell > 0) {
          ++seen[static_cast<size_t>(cell)];
          ++modules;
        }
      }
    EXPECT_EQ(modules, dataBits + 8 * ecc) << s;
    for (size_t v = 0; v < seen.size(); ++v) EXPECT_LE(seen[v], 1) << s << " cell " << v;
    // The last data codeword of M1 and M3 keeps its upper four bits.
    if (dataBits % 8 == 4) {
      const unsigned last = dataBits / 8 + 1;
      for (unsigned bit = 0; bit < 8; ++bit)
        EXPECT_EQ(seen[10 * last + bit], bit >= 4 ? 1 : 0) << s << " bit " << bit;
    }
  }
}

// Runs the scanner's location steps on a page: the finder position, the format and the
// outline (the ROI may be narrowed first).
struct Location {
  bool finder = false;
  bool format = false;
  int status = -1;
  tnbc::CMicroQrScanner scanner;
  tnbc::CMicroQrBarcode candidate;
};

void Locate(Dib& page, Location& l, int roiRight = -1, int roiBottom = -1) {
  tnbc::CImage image(page.data());
  if (roiRight >= 0) image.m_roi.right = roiRight;
  if (roiBottom >= 0) image.m_roi.bottom = roiBottom;
  tnbc::SegmentationParameters params;
  params.minFillRatio = 0.2;
  params.maxFillRatio = 0.8;
  params.minWidth = 7;
  params.minHeight = 7;
  params.computeProfiles = true;
  tnbc::cBlobList blobs;
  ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegments(blobs, image, params, image.m_roi), 0);
  for (const tnbc::cBlob* b = blobs.m_pHead; b != nullptr && !l.finder; b = b->m_pNext) {
    tnbc::CBarcodePosition finder;
    if (!l.scanner.GetFinderPatternPosition(*b, finder, image)) continue;
    l.finder = true;
    l.format = l.scanner.ReadFormatInfo(l.candidate, finder, image);
    if (l.format) l.status = l.scanner.FindBarcodePosition(l.candidate, finder, image);
  }
}

TEST(MqDetails, TimingRunsModuleCentresAndFallback) {
  // M3 at 4 pixels per module: a 60-pixel top edge, runs 28 and eight of 4.
  Dib page = mqtest::ZintSymbol("--vers=3 --secure=1 --scale=2 -d 'M3 AT 4'", 8);
  Location l;
  Locate(page, l);
  ASSERT_TRUE(l.format);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.candidate.m_uiSize, 15u);
  EXPECT_FLOAT_EQ(l.scanner.m_objTopEdge.x, 60.0f);
  EXPECT_FLOAT_EQ(l.scanner.m_objTopEdge.y, 0.0f);
  EXPECT_FLOAT_EQ(l.scanner.m_objLeftEdge.y, 60.0f);
  for (int k = 0; k < 15; ++k) {
    EXPECT_FLOAT_EQ(l.scanner.m_xfColumnFractions[k] * 60.0f, 2.0f + 4.0f * k) << k;
    EXPECT_FLOAT_EQ(l.scanner.m_xfRowFractions[k] * 60.0f, 2.0f + 4.0f * k) << k;
  }
  // The runs themselves.
  tnbc::CImage image(page.data());
  tnbc::cTrace trace;
  ASSERT_EQ(trace.InitializeTrace(tnbc::cTrace::c_ucHorizontal, 0, 9), 0);
  float endX = 0, endY = 0;
  ASSERT_TRUE(tnbc::CMicroQrScanner::CollectRuns(image, trace, tnbc::CBresenhamVector(0.0), 9, endX, 8.0f, 10.0f, endY));
  const std::vector<uint16_t> runs(trace.m_pRuns, trace.m_pRuns + 9);
  EXPECT_EQ(runs, (std::vector<uint16_t>{28, 4, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(endX, 68.0f);
  // A timing run of two modules (modules 9 to 10 of row 0 painted: dark 8-9, light 10-11):
  // the top edge falls back to the uniform grid of the finder's module.
  Dib doubled = mqtest::ZintSymbol("--vers=3 --secure=1 --scale=2 -d 'M3 AT 4'", 8);
  doubled.Fill(8 + 9 * 4, 8, 4, 4, true);
  doubled.Fill(8 + 10 * 4, 8, 4, 4, false);
  Location d;
  Locate(doubled, d);
  ASSERT_EQ(d.status, 0);
  const float u = d.scanner.m_objModuleX.x;
  EXPECT_NEAR(u, 27.0f / 7.0f, 0.01f) << "a module of the finder's top side (28 pixels between corner centres)";
  EXPECT_FLOAT_EQ(d.scanner.m_objTopEdge.x, 15.0f * u);
  for (int k = 0; k < 15; ++k) EXPECT_FLOAT_EQ(d.scanner.m_xfColumnFractions[k], (k + 0.5f) / 15.0f) << k;
  EXPECT_FLOAT_EQ(d.scanner.m_objLeftEdge.y, 60.0f) << "the left timing pattern is intact";
}

TEST(MqDetails, FarCornerOutsideTheRegion) {
  Dib page = mqtest::ZintSymbol("--vers=2 --secure=1 --scale=1.5 -d 'EDGE'", 8);
  // The symbol's last pixel column is 8 + 39 - 1 = 46; its far corner lies on column 47.
  Location inside, outside;
  Locate(page, inside, 47, 47);
  EXPECT_EQ(inside.status, 0);
  Locate(page, outside, 46, 47);
  EXPECT_TRUE(outside.format);
  EXPECT_EQ(outside.status, 10001);
}

TEST(MqDetails, SkewedFinderIsRejected) {
  const std::string file = mqtest::ZintFile("--vers=3 --scale=1.5 -d 'SKEW'");
  for (const char* sample : {"130%x100%", "150%x100%", "100%x150%"}) {
    Dib dib;
    ASSERT_TRUE(mqtest::DibFromConvert(file + " -sample " + sample + " -bordercolor white -border 8", &dib));
    const bool within = std::string(sample) == "130%x100%";
    Location l;
    Locate(dib, l);
    EXPECT_EQ(l.finder, within) << sample;
    const mqtest::Scan scan = mqtest::ScanOnce(dib);
    EXPECT_EQ(scan.results.size(), within ? 1u : 0u) << sample;
    if (!within) {
      EXPECT_TRUE(scan.corrupted.empty()) << sample << ": rejected before any sampling";
    }
  }
}

// Flips module (column, row) of a symbol drawn at `pixels` per module with a margin of 8.
void FlipModule(Dib& dib, int column, int row, int pixels) {
  const int x = 8 + column * pixels, y = 8 + row * pixels;
  dib.Fill(x, y, pixels, pixels, !dib.IsBlack(x + 1, y + 1));
}

TEST(MqDetails, M1WithoutCorrectionAndRoundedConfidence) {
  // M1 has two check codewords: detection only; one wrong module fails it.
  for (const int column : {10, 9}) {
    Dib m1 = mqtest::ZintSymbol("--vers=1 --scale=2 -d '2024'", 8);
    FlipModule(m1, column, 10, 4);
    const mqtest::Scan failed = mqtest::ScanOnce(m1);
    EXPECT_TRUE(failed.results.empty()) << column;
    EXPECT_EQ(failed.corrupted.size(), 1u) << column;
  }
  // M4-L: 24 codewords; one wrong gives 23 x 100 / 24 = 95.83, reported as 96; two give
  // 91.67, reported as 92.
  for (const int wrong : {1, 2}) {
    Dib m4 = mqtest::ZintSymbol("--vers=4 --secure=1 --scale=1.5 -d 'ROUNDING'", 8);
    FlipModule(m4, 16, 16, 3);                 // codeword 1
    if (wrong == 2) FlipModule(m4, 16, 10, 3);  // a later codeword of the first column pair
    const mqtest::Scan scan = mqtest::ScanOnce(m4);
    ASSERT_EQ(scan.results.size(), 1u) << wrong;
    EXPECT_EQ(scan.results[0].value, "ROUNDING");
    EXPECT_EQ(scan.results[0].confidence, wrong == 1 ? 96.0f : 92.0f);
  }
}

// Two wrong modules holding the same bit of two codewords give errors of equal value: the
// first syndrome of M1's two check codewords is 0 while the second is not. Such a symbol is
// not a codeword and must not be read (a noisy "12345" was once returned as "12144" with
// confidence 100). Module places from ISO/IEC 18004's placement, worked out by hand.
TEST(MqDetails, M1EqualErrorsInTwoCodewords) {
  const struct {
    int column1, row1, column2, row2;
    const char* why;
  } cases[] = {
      {9, 5, 9, 1, "bit 4 of codewords 2 and 3"},
      {10, 6, 10, 2, "bit 7 of codewords 2 and 3"},
      {9, 7, 9, 3, "bit 0 of codewords 1 and 2"},
      {10, 9, 10, 5, "bit 5 of codewords 1 and 2"},
  };
  Dib clean = mqtest::ZintSymbol("--vers=1 --scale=2 -d '12345'", 8);
  const mqtest::Scan reference = mqtest::ScanOnce(clean);
  ASSERT_EQ(reference.results.size(), 1u);
  EXPECT_EQ(reference.results[0].value, "12345");
  for (const auto& c : cases) {
    Dib m1 = mqtest::ZintSymbol("--vers=1 --scale=2 -d '12345'", 8);
    FlipModule(m1, c.column1, c.row1, 4);
    FlipModule(m1, c.column2, c.row2, 4);
    const mqtest::Scan scan = mqtest::ScanOnce(m1);
    EXPECT_TRUE(scan.results.empty()) << c.why << ": read as " << (scan.results.empty() ? "" : scan.results[0].value);
    EXPECT_EQ(scan.corrupted.size(), 1u) << c.why;
  }
}

}  // namespace
