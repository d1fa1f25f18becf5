// DataMatrix symbol layer: the size table, the module placement, the interleaved blocks,
// and the sampling of zint symbols from their corners (borders, regions, confidence) and
// from a rectified image through the module grid.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "barcode/2d/datamatrix/CDataMatrixDecoder.h"
#include "barcode/2d/datamatrix/CDataMatrixDetector.h"
#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CInterleavedBlocks.h"
#include "barcode/2d/datamatrix/CMappingMatrixBits.h"
#include "barcode/2d/shared/ComputeEdgeDirections.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "dm_test_support.h"

namespace {

using tnbc::CDataMatrixSpecs;
using tnbc::DataMatrixSizeRecord;

TEST(DmSymbol, SizeTableIsConsistent) {
  std::set<std::pair<unsigned, unsigned>> tried;
  for (unsigned s = 0; s < CDataMatrixSpecs::c_uiSizesCount; ++s)
    tried.insert({CDataMatrixSpecs::c_xuiRowsCount[s], CDataMatrixSpecs::c_xuiColumnsCount[s]});
  EXPECT_EQ(tried.size(), 30u);
  for (const DataMatrixSizeRecord& r : CDataMatrixSpecs::m_xSpecs) {
    SCOPED_TRACE(std::to_string(r.rows) + "x" + std::to_string(r.columns));
    EXPECT_EQ(tried.count({r.rows, r.columns}), 1u);
    EXPECT_EQ(CDataMatrixSpecs::Find(r.rows, r.columns), &r);
    // Modules left over in the mapping matrix: 4 for 12, 16, 20 and 24, else none.
    const unsigned modules = r.mappingRows * r.mappingColumns;
    const unsigned used = 8 * (r.dataCodewords + r.eccCodewords);
    ASSERT_GE(modules, used);
    const bool spare = r.rows == r.columns && (r.rows == 12 || r.rows == 16 || r.rows == 20 || r.rows == 24);
    EXPECT_EQ(modules - used, spare ? 4u : 0u);
    // Regions tile the mapping matrix and each adds its own border.
    EXPECT_EQ(r.regionsVertically * r.regionsHorizontally, r.regionsCount);
    EXPECT_EQ(r.mappingRows, r.regionsVertically * r.regionRows);
    EXPECT_EQ(r.mappingColumns, r.regionsHorizontally * r.regionColumns);
    EXPECT_EQ(r.rows, r.mappingRows + 2 * r.regionsVertically);
    EXPECT_EQ(r.columns, r.mappingColumns + 2 * r.regionsHorizontally);
    // Blocks: the 144 x 144 size has two blocks with one data codeword fewer.
    EXPECT_EQ(r.eccCodewords, r.interleavedBlocks * r.eccCodewordsPerBlock);
    EXPECT_EQ(r.dataCodewords + (r.rows == 144 ? 2u : 0u), r.interleavedBlocks * r.dataCodewordsPerBlock);
    if (r.rows == r.columns && r.rows >= 26) {
      EXPECT_EQ(r.borderThreshold, 3 * r.rows);
    }
    EXPECT_LT(r.borderThreshold, 2 * (r.rows + r.columns));
  }
  EXPECT_EQ(CDataMatrixSpecs::GetBorderThreshold(144, 144), 432u);
  EXPECT_EQ(CDataMatrixSpecs::GetBorderThreshold(16, 48), 100u);
  EXPECT_EQ(CDataMatrixSpecs::Find(11, 11), nullptr);
}

TEST(DmSymbol, PlacementGivesEveryCodewordBitOneModule) {
  for (const DataMatrixSizeRecord& r : CDataMatrixSpecs::m_xSpecs) {
    SCOPED_TRACE(std::to_string(r.rows) + "x" + std::to_string(r.columns));
    tnbc::CSymbolCharacterPlacement placement(r.mappingRows, r.mappingColumns);
    placement.ConstructMatrix();
    const unsigned count = r.dataCodewords + r.eccCodewords;
    std::vector<int> seen(10 * (count + 1), 0);
    unsigned fixed = 0, unused = 0;
    for (unsigned y = 0; y < r.mappingRows; ++y)
      for (unsigned x = 0; x < r.mappingColumns; ++x) {
        const unsigned cell = placement.Cell(y, x);
        if (cell <= 1) {
          ++(cell == 1 ? fixed : unused);
          continue;
        }
        ASSERT_GT(cell, 10u);
        ASSERT_LE(cell / 10, count);
        ++seen[cell];
      }
    for (unsigned c = 1; c <= count; ++c)
      for (unsigned b = 1; b <= 8; ++b) EXPECT_EQ(seen[10 * c + b], 1) << c << "." << b;
    // Four modules left over: two fixed dark ones and two unused.
    const bool spare = r.mappingRows * r.mappingColumns > 8 * count;
    EXPECT_EQ(fixed, spare ? 2u : 0u);
    EXPECT_EQ(unused, spare ? 2u : 0u);
  }
  // Bit (value mod 10) of codeword value / 10 - 1, most significant first: the first
  // codeword of a 10 x 10 symbol wraps from column 0 of rows 3 and 4 to columns 6 and 7
  // of rows 2 to 4.
  tnbc::CMappingMatrixBits bits(8, 8);
  bits.SetBit(2, 6);  // codeword 1, bit 1
  bits.SetBit(4, 7);  // codeword 1, bit 7
  unsigned char codewords[8];
  bits.GetCodewords(codewords, 8);
  EXPECT_EQ(codewords[0], 0x82);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(codewords[i], 0);
}

TEST(DmSymbol, BlocksInterleaveOneCodewordAtATime) {
  // 144 x 144: data codeword 155 exists for blocks 0 to 7 only.
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetBlockDataCount(1558, 10, 7, 156), 156u);
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetBlockDataCount(1558, 10, 8, 156), 155u);
  // The check codewords continue the cycle of the data (block 8 first) ...
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetEcPosition(1558, 10, 8, 0, false), 1558u);
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetEcPosition(1558, 10, 0, 0, false), 1560u);
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetEcPosition(1558, 10, 7, 61, false), 1558u + 2 + 610 + 7);
  // ... or, as some encoders write them, start each round at block 0.
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetEcPosition(1558, 10, 0, 0, true), 1558u);
  // Other sizes: both the same.
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetEcPosition(816, 6, 5, 3, false), 816u + 18 + 5);
  EXPECT_EQ(tnbc::CInterleavedBlocks::GetEcPosition(816, 6, 5, 3, true), 816u + 18 + 5);
  // A count that does not match the size is refused.
  std::vector<unsigned char> codewords(8, 0);
  EXPECT_EQ(tnbc::CInterleavedBlocks::CorrectErrors(codewords.data(), 7, 10, 10), -1);
  EXPECT_EQ(tnbc::CInterleavedBlocks::CorrectErrors(codewords.data(), 8, 10, 10), 0);
  EXPECT_EQ(tnbc::CInterleavedBlocks::CorrectErrors(codewords.data(), 8, 11, 11), -1);
}

TEST(DmSymbol, EdgeDirections) {
  using tnbc::CPointF;
  struct Case {
    CPointF tl, tr, br, bl;
    double horizontal, vertical;
  };
  const Case cases[] = {
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}, 0, 270},
      // Slightly turned anticlockwise: the means straddle 0.
      {{0, 1}, {10, 0}, {11, 10}, {1, 11}, 5.7105931, 275.7105931},
      // Upside down.
      {{10, 10}, {0, 10}, {0, 0}, {10, 0}, 180, 90},
      // Top side just below 360, bottom side just above 0: their plain average points
      // the other way, the mean lies at 0.
      {{0, 0}, {10, 1}, {10, 9}, {0, 10}, 0, 270},
  };
  for (const Case& c : cases) {
    double h = -1, hb = -1, v = -1, vb = -1;
    tnbc::ComputeEdgeDirections(c.tl, c.tr, c.br, c.bl, h, hb, v, vb);
    EXPECT_NEAR(tnbc::AngularDistance(h, c.horizontal), 0.0, 1e-6) << h;
    EXPECT_NEAR(tnbc::AngularDistance(v, c.vertical), 0.0, 1e-6) << v;
    EXPECT_NEAR(tnbc::AngularDistance(hb, c.horizontal + 180), 0.0, 1e-6);
    EXPECT_NEAR(tnbc::AngularDistance(vb, c.vertical + 180), 0.0, 1e-6);
    EXPECT_GE(h, 0.0);
    EXPECT_LT(h, 360.0);
  }
}

// A zint symbol at m pixels per module with a one-module quiet zone, and its corners at
// the centres of its outermost pixels.
struct Symbol {
  tntest::Dib dib;
  int m = 0, rows = 0, columns = 0;
  tnbc::CBarcodePosition Corners() const {
    tnbc::CBarcodePosition p;
    const float l = static_cast<float>(m), t = static_cast<float>(m);
    const float r = static_cast<float>(m + columns * m - 1), b = static_cast<float>(m + rows * m - 1);
    p.x1 = l, p.y1 = t, p.x2 = r, p.y2 = t, p.x3 = r, p.y3 = b, p.x4 = l, p.y4 = b;
    return p;
  }
  // Paints module (row, column) of the symbol.
  void PaintModule(int row, int column, bool black) { dib.Fill(m + column * m, m + row * m, m, m, black); }
};

Symbol MakeSymbol(int version, int rows, int columns, const std::string& data, int m = 3) {
  Symbol s;
  s.m = m, s.rows = rows, s.columns = columns;
  const std::string file = dmtest::ZintFile("--vers=" + std::to_string(version) + " --quietzones --scale=" +
                                            std::to_string(m / 2.0) + " -d " + tntest::Quote(data));
  EXPECT_TRUE(tntest::LoadDibFromBmpFile(file, &s.dib));
  return s;
}

int DecodeAt(Symbol& s, unsigned char& confidence, std::string* value = nullptr) {
  tnbc::CImage image(s.dib.data());
  tnbc::CRawBytes bytes(3117);
  tnbc::CBarcodePosition p = s.Corners();
  const int status = tnbc::CDataMatrixDecoder::DecodeDataMatrixSymbol(bytes, p, image, s.rows, s.columns, confidence);
  if (value) value->assign(reinterpret_cast<const char*>(bytes.m_pucData), bytes.m_uiLength);
  return status;
}

TEST(DmSymbol, SamplingFromTheCorners) {
  unsigned char confidence = 0;
  std::string value;
  {
    SCOPED_TRACE("undamaged 16x16");
    Symbol s = MakeSymbol(4, 16, 16, "Sixteen");
    EXPECT_EQ(DecodeAt(s, confidence, &value), 0);
    EXPECT_EQ(value, "Sixteen");
    EXPECT_EQ(confidence, 100);
    // A wrong size fails at the border.
    tnbc::CImage image(s.dib.data());
    tnbc::CRawBytes bytes(3117);
    tnbc::CBarcodePosition p = s.Corners();
    EXPECT_EQ(tnbc::CDataMatrixDecoder::DecodeDataMatrixSymbol(bytes, p, image, 18, 18, confidence), 5004);
    EXPECT_EQ(tnbc::CDataMatrixDecoder::DecodeDataMatrixSymbol(bytes, p, image, 14, 14, confidence), 5004);
  }
  {
    SCOPED_TRACE("one damaged codeword");
    Symbol s = MakeSymbol(4, 16, 16, "Sixteen");
    s.PaintModule(6, 6, !s.dib.IsBlack(s.m + 6 * s.m + 1, s.m + 6 * s.m + 1));
    EXPECT_EQ(DecodeAt(s, confidence, &value), 0);
    EXPECT_EQ(value, "Sixteen");
    EXPECT_EQ(confidence, 23 * 100 / 24);
    // The same through the exports.
    const dmtest::Scan scan = dmtest::ScanOnce(s.dib);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].confidence, 95);
  }
  {
    SCOPED_TRACE("light modules blotted out");
    Symbol s = MakeSymbol(2, 12, 12, "Blot");
    s.dib.Fill(2 * s.m, 2 * s.m, 10 * s.m, 10 * s.m, true);
    EXPECT_EQ(DecodeAt(s, confidence), 5004);
  }
  {
    SCOPED_TRACE("too many damaged codewords");
    Symbol s = MakeSymbol(2, 12, 12, "Blot");
    for (int row = 1; row < 5; ++row)
      for (int column = 1; column < 11; ++column)
        s.PaintModule(row, column, !s.dib.IsBlack(s.m + column * s.m + 1, s.m + row * s.m + 1));
    EXPECT_EQ(DecodeAt(s, confidence), tnbc::kDmStatusCorrectionFailed);
  }
  {
    // The inner borders of a rectangle are not checked; those of a square symbol with
    // four regions are.
    SCOPED_TRACE("16x48 with its inner border painted over");
    Symbol s = MakeSymbol(30, 16, 48, "Rectangle of two regions");
    for (int row = 0; row < 16; ++row) {
      s.PaintModule(row, 23, false);
      s.PaintModule(row, 24, false);
    }
    EXPECT_EQ(DecodeAt(s, confidence, &value), 0);
    EXPECT_EQ(value, "Rectangle of two regions");
    SCOPED_TRACE("32x32 with its inner border painted over");
    Symbol q = MakeSymbol(10, 32, 32, "Square of four regions");
    EXPECT_EQ(DecodeAt(q, confidence), 0);
    for (int row = 0; row < 32; ++row) {
      q.PaintModule(row, 15, false);
      q.PaintModule(row, 16, false);
    }
    EXPECT_EQ(DecodeAt(q, confidence), 5004);
  }
}

TEST(DmSymbol, GridLinesOfARectifiedSymbol) {
  // zint at 11 pixels per module without a quiet zone: the symbol fills the image.
  const std::string file = dmtest::ZintFile("--vers=5 --scale=5.5 -d 'Grid lines 18'");
  tntest::Dib dib;
  ASSERT_TRUE(tntest::LoadDibFromBmpFile(file, &dib));
  ASSERT_EQ(dib.width(), 18 * 11);
  tnbc::CImage image(dib.data());
  tnbc::CImage rectified(image);
  tnbc::CRawBytes value(3117);
  unsigned char confidence = 0;
  EXPECT_EQ(tnbc::CDataMatrixDecoder::DecodeUsingGridLines(value, rectified, 18, 18, confidence), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength), "Grid lines 18");
  EXPECT_EQ(confidence, 100);
  tnbc::CImage again(image);
  EXPECT_EQ(tnbc::CDataMatrixDecoder::DecodeUsingGridLines(value, again, 20, 20, confidence), 5004);
}

// Distorted pages: a 32 x 32 symbol whose inner alignment pattern is curved, and a small
// symbol in perspective that only the grid-line reading decodes.
TEST(DmSymbol, DistortedSymbols) {
  {
    SCOPED_TRACE("barrel");
    const std::string file = dmtest::ZintFile("--vers=10 --quietzones --scale=2 -d 'Barrel distortion of a 32x32 symbol'");
    tntest::Dib dib;
    ASSERT_TRUE(dmtest::DibFromConvert(tntest::Quote(file) + " -virtual-pixel white -distort Barrel '0 0 0.04'", &dib));
    const dmtest::Scan scan = dmtest::ScanOnce(dib);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, "Barrel distortion of a 32x32 symbol");
    EXPECT_EQ(scan.results[0].rows, 32);
  }
  {
    SCOPED_TRACE("perspective");
    const std::string text = "Skew 6 0123456789abcdef";
    const std::string file = dmtest::ZintFile("--vers=6 --quietzones --scale=1.5 -d " + tntest::Quote(text));
    tntest::Dib dib;
    ASSERT_TRUE(dmtest::DibFromConvert(tntest::Quote(file) +
                                           " -virtual-pixel white -distort Perspective '0,0 0,0 65,0 61,-2 65,65 61,67 "
                                           "0,65 0,65' -bordercolor white -border 10",
                                       &dib));
    // Interpolated from the corners the codewords do not correct ...
    tnbc::CImage image(dib.data());
    tnbc::cBlobList blobs;
    tnbc::SegmentationParameters params;
    params.minFillRatio = 0.1, params.maxFillRatio = 0.85, params.minWidth = 33, params.minHeight = 33;
    params.computeProfiles = true;
    tntest::Dib copy = dib;
    tnbc::CImage work(copy.data());
    ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegments(blobs, work, params, work.m_roi), 0);
    ASSERT_EQ(blobs.m_uiCount, 1u);
    tnbc::CInternalDmBarcode candidate;
    ASSERT_TRUE(tnbc::CDataMatrixDetector::FindLPattern(candidate, work, blobs.m_pHead, 1));
    tnbc::CPointF* p = candidate.position;
    tnbc::CCornerDetectorDM::CorrectDataMatrixEdge(work, p[0], p[1], 0.2, 4);
    tnbc::CCornerDetectorDM::CorrectDataMatrixEdge(work, p[1], p[2], 0.2, 4);
    tnbc::CBarcodePosition position = candidate.AsPosition();
    tnbc::CRawBytes value(3117);
    unsigned char confidence = 0;
    EXPECT_EQ(tnbc::CDataMatrixDecoder::DecodeDataMatrixSymbol(value, position, work, 20, 20, confidence),
              tnbc::kDmStatusCorrectionFailed);
    // ... but the scan reads it through the module grid of the rectified image.
    const dmtest::Scan scan = dmtest::ScanOnce(dib);
    ASSERT_EQ(scan.results.size(), 1u);
    EXPECT_EQ(scan.results[0].value, text);
  }
}

}  // namespace
