// PDF417 detection and reading stages on zint symbols and drawn patterns: the skew search's
// limits, the orientation switch, corner searches, the reader's refusals and statuses,
// the rectified reader and the read fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/CPDF417Barcode.h"
#include "barcode/2d/pdf417/CPDF417Reader.h"
#include "barcode/2d/pdf417/CPdf417Detector.h"
#include "barcode/2d/pdf417/CPdf417Scanner.h"
#include "barcode/2d/pdf417/CPdf417SkewDetector.h"
#include "barcode/common/CImage.h"
#include "pdf417_scan_support.h"
#include "pdf417_test_support.h"

namespace {

using tnbc::CImage;
using tnbc::CPDF417Barcode;
using tnbc::CPDF417Reader;
using tnbc::CPdf417Detector;
using tntest::Dib;

// Runs the detector until it reports a candidate (0) or none (5003); answers the last status.
int Detect(CImage& image, CPDF417Barcode& state, uint8_t mask) {
  state.m_ucOrientationMode = static_cast<uint8_t>((mask & 3) != 0 ? (mask & 3) : (mask & 12));
  state.m_iSearchX = image.m_roi.left;
  state.m_iSearchY = image.m_roi.top;
  for (int i = 0; i < 10000; ++i) {
    CPdf417Detector detector(image, image.m_roi, mask);
    const int status = detector.DetectBarcode(state);
    if (status != 5001) return status;
    state.ClearMeasures();
  }
  return -1;
}

std::string Text(const CPDF417Barcode& state) {
  return std::string(reinterpret_cast<const char*>(state.m_objOutput.m_pucData), state.m_objOutput.m_uiLength);
}

const std::string kData = "Reading stages of the PDF417 reader 0123456789";

TEST(Pdf417Reading, CorrectAndDecodeStatuses) {
  tnbc::CRawBytes bytes(2710);
  uint8_t confidence = 0;
  const rstest::Arith field = rstest::Arith::Prime(929, 3);
  struct Case {
    const char* name;
    uint32_t n;       // codewords
    uint32_t level;
    uint32_t length;  // length descriptor
    int status;
  };
  const Case cases[] = {
      {"no codewords", 0, 0, 0, 13},
      {"929 codewords", 929, 2, 10, 15},
      {"more than 925 data codewords", 928, 0, 10, 15},
      {"n = E + 1", 9, 2, 1, 14},
      {"n = E + 2", 10, 2, 2, 0},
      {"length descriptor 0", 20, 1, 0, 13},
      {"length descriptor beyond the data", 20, 1, 17, 13},
      {"length descriptor up to the check codewords", 20, 1, 16, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> codewords;
    const uint32_t e = 2u << c.level;
    if (c.n > e) {
      std::vector<uint32_t> data(c.n - e, 900);
      data[0] = c.length;
      codewords = field.Encode(data, e, 1);
    } else {
      codewords.assign(c.n, 1);
    }
    EXPECT_EQ(CPDF417Reader::DecodeCodewords(bytes, confidence, codewords.data(), c.n, c.level), c.status) << c.name;
  }
  // Corrections lower the confidence: 100 × (n − corrected) / n, truncated.
  std::vector<uint32_t> data(30, 1);
  data[0] = 30;
  std::vector<uint32_t> codewords = field.Encode(data, 16, 1);
  codewords[5] = 7;
  codewords[9] = 8;
  codewords[40] = 9;
  ASSERT_EQ(CPDF417Reader::DecodeCodewords(bytes, confidence, codewords.data(), 46, 3), 0);
  EXPECT_EQ(confidence, 93);  // 43 × 100 / 46
  std::string expected;
  for (int i = 0; i < 29; ++i) expected += "AB";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.m_pucData), bytes.m_uiLength), expected);
}

TEST(Pdf417Reading, ColumnsRowsAndRectifiedSize) {
  Dib dib;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=4 --secure=2 -d " + tntest::Quote(kData), "", &dib));
  CImage image(dib.data());
  image.ResetRoi();
  CPDF417Barcode state;
  ASSERT_EQ(Detect(image, state, 15), 0);
  EXPECT_EQ(state.m_uiColumns, 6u);
  EXPECT_EQ(state.m_ucPolarity, 1);
  // 2 or 33 columns: refused before any line is read (the rows stay as they were).
  for (uint32_t columns : {2u, 33u}) {
    CPDF417Barcode other;
    other.m_uiColumns = columns;
    other.m_uiRows = 42;
    EXPECT_EQ(CPDF417Reader::ReadBarcode(image, other), 17);
    EXPECT_EQ(other.m_uiRows, 42u);
  }
  // Rows of an earlier read: fewer than a third of them fail.
  const CPDF417Barcode& detected = state;
  const uint32_t rows = static_cast<uint32_t>(dib.height() - 8) / 6;
  for (uint32_t previous : {3 * rows + 1, 3 * rows}) {
    CPDF417Barcode copy;
    copy.m_uiColumns = detected.m_uiColumns;
    copy.m_uiCodewordWidth = detected.m_uiCodewordWidth;
    copy.m_ucShortStop = detected.m_ucShortStop;
    copy.m_ucPolarity = detected.m_ucPolarity;
    copy.SetDirections(detected.m_objAngle.GetValue());
    for (int k = 0; k < 4; ++k) copy.m_xCorners[k] = detected.m_xCorners[k];
    copy.m_uiRows = previous;
    const uint32_t minimum = static_cast<uint32_t>(8 * copy.m_uiCodewordWidth * 0.85);
    const int status = CPDF417Reader::ReadBarcodeLeftToRight(image, copy, 6, 4, minimum);
    EXPECT_EQ(status, previous > 3 * rows ? 17 : 0) << previous;
    EXPECT_EQ(copy.m_uiRows, rows);
    if (status == 0) {
      EXPECT_EQ(Text(copy), kData);
    }
  }
  // The rectified copy must stay below a million pixels: 15 columns are refused.
  CPDF417Barcode wide;
  wide.m_uiColumns = 15;
  EXPECT_EQ(CPDF417Reader::ReadBarcodeUsingQuadimage(image, wide), 5005);
  // This symbol read through its rectified copy.
  EXPECT_EQ(CPDF417Reader::ReadBarcodeUsingQuadimage(image, state), 0);
  EXPECT_EQ(Text(state), kData);
}

TEST(Pdf417Reading, FourteenColumnsReadRectified) {
  Dib dib;
  const std::string data = kData + " " + kData + " " + kData;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=12 --secure=3 -d " + tntest::Quote(data), "", &dib));
  CImage image(dib.data());
  image.ResetRoi();
  CPDF417Barcode state;
  ASSERT_EQ(Detect(image, state, 3), 0);
  ASSERT_EQ(state.m_uiColumns, 14u);
  EXPECT_EQ(CPDF417Reader::ReadBarcodeUsingQuadimage(image, state), 0);
  EXPECT_EQ(Text(state), data);
  // One column too many: the direct and rectified reads fail, the retry over one column
  // fewer (the codeword width widened to match) reads it.
  CPDF417Barcode again;
  ASSERT_EQ(Detect(image, again, 3), 0);
  const uint32_t width = again.m_uiCodewordWidth;
  again.m_uiColumns = 15;
  again.m_uiCodewordWidth = static_cast<uint32_t>(width * 14 / 15);
  EXPECT_EQ(tnbc::CPdf417Scanner::ReadCandidate(image, again, 0), 0);
  EXPECT_EQ(again.m_uiColumns, 14u);
  EXPECT_EQ(Text(again), data);
  // After two failures of the same symbol only the direct read is tried.
  CPDF417Barcode late;
  ASSERT_EQ(Detect(image, late, 3), 0);
  late.m_uiColumns = 15;
  late.m_uiCodewordWidth = static_cast<uint32_t>(width * 14 / 15);
  EXPECT_NE(tnbc::CPdf417Scanner::ReadCandidate(image, late, 2), 0);
  EXPECT_EQ(late.m_uiColumns, 15u);
}

TEST(Pdf417Reading, OrientationMaskAndAngleAgreement) {
  Dib dib;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=4 --secure=2 --rotate=90 -d " + tntest::Quote(kData),
                                         "", &dib));
  CImage image(dib.data());
  image.ResetRoi();
  {
    CPDF417Barcode state;
    EXPECT_EQ(Detect(image, state, 3), 5003) << "horizontal search only";
  }
  {
    CPDF417Barcode state;
    ASSERT_EQ(Detect(image, state, 15), 0);
    EXPECT_EQ(state.m_ucOrientationMode, 12);
    EXPECT_EQ(state.m_ucFlip, 0);
    EXPECT_NEAR(state.m_objAngle.GetValue(), 270.0, 1.0);
  }
  struct Angles {
    double a, b;
    bool agree;
  };
  const Angles angles[] = {{0, 10, true},   {10, 0, true},    {0, 10.5, false},        {355, 5, true},
                           {5, 355, true},  {0, 349.5, false}, {180, 190.25, false}};
  for (const Angles& a : angles) EXPECT_EQ(CPdf417Detector::AnglesAgree(a.a, a.b), a.agree) << a.a << " " << a.b;
}

// A start pattern (3 px per module) followed by a few bars, `height` rows from `top`, its
// rows shifted right by `slope` pixels per row.
Dib DrawnStartPattern(int width, int pageHeight, int top, int height, double slope) {
  Dib dib(width, pageHeight);
  const std::vector<int> modules = {8, 1, 1, 1, 1, 1, 1, 3, 2, 2, 3, 1, 2, 4};
  for (int y = top; y < top + height; ++y) {
    int x = 20 + static_cast<int>(std::lround((y - top) * slope));
    std::vector<int> runs;
    for (int m : modules) runs.push_back(3 * m);
    dib.Runs(x, y, runs);
  }
  return dib;
}

int SkewStatus(Dib& dib) {
  CImage image(dib.data());
  image.ResetRoi();
  CPDF417Barcode state;
  tnbc::CPdf417HorizontalSkewDetector skew(image, image.m_roi, 0, 0, image.m_roi.bottom - 30);
  return skew.DetectSkewAngle(state);
}

TEST(Pdf417Reading, SkewSearchLimits) {
  // Rows 7 apart; none beyond bottom − 30: a pattern in the last 30 rows is not seen.
  Dib seen = DrawnStartPattern(200, 100, 63, 30, 0);
  EXPECT_EQ(SkewStatus(seen), 0);
  Dib hidden = DrawnStartPattern(200, 100, 70, 30, 0);
  EXPECT_EQ(SkewStatus(hidden), 5005);
  // Slanted symbols: followed up to about 56 degrees from upright.
  for (double degrees : {0.0, 30.0, 50.0, 60.0}) {
    Dib dib = DrawnStartPattern(400, 160, 7, 100, std::tan(degrees * 3.141592653589793 / 180.0));
    EXPECT_EQ(SkewStatus(dib), degrees < 56 ? 0 : 5005) << degrees;
  }
}

TEST(Pdf417Reading, CornerSearchStopsAfterFourMisses) {
  Dib dib;
  ASSERT_TRUE(p4test::DibFromZintConvert("--quietzones --cols=3 --secure=2 -d " + tntest::Quote(kData), "", &dib));
  CImage image(dib.data());
  image.ResetRoi();
  CPDF417Barcode state;
  ASSERT_EQ(Detect(image, state, 3), 0);
  CPdf417Detector detector(image, image.m_roi, 3);
  const int bottom = dib.height() - 5;  // last row of the symbol
  for (int below : {4, 3}) {
    int32_t x = 4, y = bottom + below;
    detector.FindOneCornerCoordinates(x, y, state, true, true, 2, 6);
    if (below == 4) {
      EXPECT_EQ(y, bottom + below) << "four lines outside: the search ends where it began";
    } else {
      EXPECT_EQ(y, 4) << "three lines outside: it reaches the symbol and climbs to its top row";
      EXPECT_EQ(x, 4);
    }
  }
}

}  // namespace
