// QR symbol structure: format and version information with their error correction, the
// placement matrix, block layout and confidence, and the finder-pattern order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "barcode/2d/qr/CFinderPatternsSetRough.h"
#include "barcode/2d/qr/CQrCodeSpecs.h"
#include "barcode/2d/qr/CQrDecoder.h"
#include "barcode/2d/qr/CQrPlacementMatrix.h"
#include "barcode/common/CImage.h"
#include "barcode/common/cBlob.h"
#include "qr_test_support.h"

namespace {

using tnbc::CQrDecoder;

TEST(QrFormat, CorrectsUpToThreeBitErrors) {
  const int word = CQrDecoder::c_xiValidFormats[13];
  EXPECT_EQ(CQrDecoder::GetCorrectedFormat(word), word);
  EXPECT_EQ(CQrDecoder::GetCorrectedFormat(word ^ 0x0007), word);
  // Four flipped bits: no word lies within distance 3 for this pattern, or a different
  // word does; never the original at distance 4.
  const int four = CQrDecoder::GetCorrectedFormat(word ^ 0x000F);
  EXPECT_NE(four, word);
  tnbc::QrCodeErrorCorrectionLevel level;
  unsigned char mask = 0;
  ASSERT_TRUE(CQrDecoder::ParseFormatInfo(CQrDecoder::c_xiValidFormats[0b01101], level, mask));
  EXPECT_EQ(level, tnbc::kQrLevelL);
  EXPECT_EQ(mask, 5);
}

TEST(QrFormat, VersionInformationCorrection) {
  const unsigned v7 = static_cast<unsigned>(CQrDecoder::c_xiValidVersions[0]);
  EXPECT_EQ(CQrDecoder::GetVersionFromVersionInfo(v7), 7);
  EXPECT_EQ(CQrDecoder::GetVersionFromVersionInfo(v7 ^ 0x25), 7);           // 3 errors
  EXPECT_EQ(CQrDecoder::GetVersionFromVersionInfo(0x3FFFF), -1);
  EXPECT_EQ(CQrDecoder::GetVersionFromVersionInfo(static_cast<unsigned>(CQrDecoder::c_xiValidVersions[33])), 40);
}

TEST(QrSpecs, BlockLayoutAndPlacement) {
  const tnbc::CQrCodeSpecs v5q(4, tnbc::kQrLevelQ);
  EXPECT_EQ(v5q.GetCodewordsCount(), 134u);
  EXPECT_EQ(v5q.GetDataCodewordsCount(), 62u);
  EXPECT_EQ(v5q.GetBlocksCount(), 4u);
  EXPECT_EQ(v5q.GetBlockDataLength(0), 15u);
  EXPECT_EQ(v5q.GetBlockDataLength(3), 16u);
  EXPECT_EQ(v5q.GetBlockEcLength(), 18u);
  EXPECT_EQ(tnbc::CQrCodeSpecs(39, tnbc::kQrLevelL).GetDataCodewordsCount(), 2956u);
  for (unsigned version : {1u, 2u, 7u, 40u}) {
    auto matrix = std::make_unique<tnbc::CQrPlacementMatrix>(version, tnbc::kQrLevelM);
    matrix->ConstructMatrix();
    unsigned placed = 0, empty = 0;
    for (unsigned r = 0; r < matrix->m_uiSize; ++r)
      for (unsigned c = 0; c < matrix->m_uiSize; ++c) {
        placed += matrix->Cell(r, c) > 0 ? 1 : 0;
        empty += matrix->Cell(r, c) == 0 ? 1 : 0;
      }
    EXPECT_EQ(placed, matrix->m_objSpecs.GetCodewordsCount() * 8) << version;
    const unsigned remainder[41] = {0, 0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 4,
                                    4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(empty, remainder[version]) << version;
  }
}

// A version 1 symbol whose one data module is flipped corrects one codeword: confidence
// trunc(25 x 100 / 26 + 0.5) = 96; a damaged top-left format copy is read from the other.
TEST(QrScanDamage, CorrectedCodewordsAndFormatCopy) {
  tntest::Dib dib;
  ASSERT_TRUE(tntest::DibFromZint("-b 58 --quietzones --vers=1 --secure=1 --mask=2 --scale=2 -d 'Damaged'", &dib));
  const int m = 4, q = 16;
  auto flip = [&](int row, int column) {
    const int x = q + column * m, y = q + row * m;
    dib.Fill(x, y, m, m, !dib.IsBlack(x + 1, y + 1));
  };
  flip(20, 20);  // bottom-right data module (codeword 1, bit 7)
  for (int row : {0, 1, 2, 3}) flip(row, 8);  // four bits of the first format copy
  const qrtest::Scan scan = qrtest::ScanOnce(dib);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "Damaged");
  EXPECT_EQ(scan.results[0].confidence, 96.0f);
}

TEST(QrScanDamage, SmudgedVersionBlockReadFromTheOther) {
  tntest::Dib dib;
  ASSERT_TRUE(tntest::DibFromZint("-b 58 --quietzones --vers=7 --scale=1 -d 'Seven'", &dib));
  const int m = 2, q = 8, n = 45;
  dib.Fill(q + (n - 11) * m, q, 3 * m, 6 * m, true);  // top-right version block all black
  const qrtest::Scan scan = qrtest::ScanOnce(dib);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "Seven");
  EXPECT_EQ(scan.results[0].version, 7);
}

// The two samplings of a rectified symbol (11 px per module): the module grid and the
// alignment-pattern anchors both give codewords without a single error.
TEST(QrSampling, RectifiedGridAndAnchorSamplings) {
  for (int version : {7, 12}) {
    SCOPED_TRACE(version);
    tntest::Dib dib;
    ASSERT_TRUE(tntest::DibFromZint("-b 58 --scale=5.5 --secure=2 --mask=4 --vers=" + std::to_string(version) +
                                        " -d 'Anchors'",
                                    &dib));
    const unsigned n = 4 * version + 17;
    ASSERT_EQ(dib.width(), static_cast<int>(11 * n));
    tnbc::CImage image(dib.data());
    auto matrix = std::make_unique<tnbc::CQrPlacementMatrix>(version, tnbc::kQrLevelM);
    matrix->ConstructMatrix();
    const tnbc::CQrCodeSpecs& blockLayout = matrix->m_objSpecs;
    std::vector<unsigned> cw(blockLayout.GetCodewordsCount(), 0xFFu);
    CQrDecoder::SampleCodewordsUsingTransformedImage(cw.data(), static_cast<unsigned>(cw.size()), image, 4, *matrix, n);
    EXPECT_EQ(CQrDecoder::CorrectAllErrors(cw.data(), static_cast<unsigned>(cw.size()), blockLayout), 0);
    std::fill(cw.begin(), cw.end(), 0xFFu);
    CQrDecoder::SampleCodewordsUsingAlignmentPatterns(cw.data(), static_cast<unsigned>(cw.size()), image,
                                                      static_cast<unsigned char>(version), 4, *matrix, n);
    EXPECT_EQ(CQrDecoder::CorrectAllErrors(cw.data(), static_cast<unsigned>(cw.size()), blockLayout), 0);
  }
}

// Boxes forming a staircase make the reading-order relation cyclic (A before B before C
// before A); the order must still be a permutation, and consistent layouts keep their
// reading order.
TEST(QrFinderOrder, CyclicRelationStillGivesAPermutation) {
  auto blob = [](int l, int t, int r, int b) { return new tnbc::cBlob(l, t, l, r, t, b, 0.5); };
  struct Layout {
    int boxes[3][4];
    int expected[3];  // -1: any permutation
  };
  const Layout layouts[] = {
      {{{100, 0, 110, 10}, {0, 0, 10, 10}, {0, 50, 10, 60}}, {1, 0, 2}},
      // A left of B and B left of C (rows overlapping), C above A: a cycle.
      {{{0, 20, 10, 30}, {20, 10, 30, 25}, {40, 0, 50, 15}}, {-1, -1, -1}},
  };
  for (const Layout& layout : layouts) {
    std::vector<std::unique_ptr<tnbc::cBlob>> blobs;
    tnbc::FinderPattern patterns[3];
    for (int i = 0; i < 3; ++i) {
      const int* b = layout.boxes[i];
      blobs.emplace_back(blob(b[0], b[1], b[2], b[3]));
      patterns[i].blob = blobs.back().get();
    }
    const bool cyclic = layout.expected[0] < 0;
    EXPECT_EQ(cyclic, tnbc::CFinderPatternsSetRough::Precedes(patterns[0], 0, patterns[1], 1) &&
                          tnbc::CFinderPatternsSetRough::Precedes(patterns[1], 1, patterns[2], 2) &&
                          tnbc::CFinderPatternsSetRough::Precedes(patterns[2], 2, patterns[0], 0));
    tnbc::CFinderPatternsSetRough set(patterns, 3);
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) order.push_back(static_cast<int>(set.m_ppPatterns[i] - patterns));
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2}));
    if (layout.expected[0] >= 0) {
      EXPECT_EQ(order, std::vector<int>(layout.expected, layout.expected + 3));
    }
    // Six ordered triples, lexicographic.
    std::vector<std::string> triples;
    while (set.MoveNext())
      triples.push_back(std::to_string(set.m_uiI) + std::to_string(set.m_uiJ) + std::to_string(set.m_uiK));
    EXPECT_EQ(triples, (std::vector<std::string>{"012", "021", "102", "120", "201", "210"}));
    EXPECT_FALSE(set.MoveNext());
  }
}

}  // namespace
