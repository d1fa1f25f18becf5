// The byte-wise symbol rectification (GetRectangleBits, four, eight and sixteen rows at a time) and the
// QR decoder's grid histograms against the general routines they stand in for
// (GetRectangleImage, CGridDetector): the same bits, the padding past the width included,
// and the same grid lines on random pictures and quads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "barcode/2d/qr/CQrDecoder.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CGridDetector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CQuadrilateralToRectangle.h"

namespace {

using tnbc::CBarcodePosition;
using tnbc::CGridDetector;
using tnbc::CImage;
using tnbc::CQrDecoder;

// Random bytes everywhere, padding bits included; `density` of the bits black.
void Fill(CImage& image, std::mt19937& rng, double density) {
  std::bernoulli_distribution black(density);
  for (int y = 0; y < image.m_iHeight; ++y) {
    unsigned char* row = image.RowAddress(y);
    for (int b = 0; b < image.m_iStride; ++b) {
      unsigned v = 0;
      for (int k = 0; k < 8; ++k) v = (v << 1) | (black(rng) ? 0u : 1u);
      row[b] = static_cast<unsigned char>(v);
    }
  }
}

// Blocks of `module` pixels, like a symbol's modules.
void FillModules(CImage& image, std::mt19937& rng, int module) {
  std::bernoulli_distribution black(0.5);
  const int columns = (image.m_iWidth + module - 1) / module;
  for (int by = 0; by * module < image.m_iHeight; ++by)
    for (int bx = 0; bx < columns; ++bx) {
      const bool b = black(rng);
      for (int y = by * module; y < (by + 1) * module && y < image.m_iHeight; ++y)
        for (int x = bx * module; x < (bx + 1) * module && x < image.m_iWidth; ++x) image.SetPixel(x, y, b);
    }
}

bool SameBytes(const CImage& a, const CImage& b) {
  return a.m_iSize == b.m_iSize && std::memcmp(a.m_pData, b.m_pData, static_cast<size_t>(a.m_iSize)) == 0;
}

TEST(QrRectify, SameBitsAsTheGeneralRoute) {
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<float> jitter(-30.0f, 30.0f);
  struct Case {
    int sourceWidth, sourceHeight, side;
  };
  // Destination widths below, at and past byte boundaries; sources narrower and wider; steps
  // of many source pixels.
  const Case cases[] = {{61, 47, 1},     {61, 47, 7},    {61, 47, 8},          {61, 47, 9},  {200, 150, 231},
                        {33, 300, 275}, {1, 1, 17},     {640, 480, 11 * 45}, {2000, 1500, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    CImage source(c.sourceWidth, c.sourceHeight, false);
    Fill(source, rng, 0.4);
    const float w = static_cast<float>(c.sourceWidth), h = static_cast<float>(c.sourceHeight);
    for (int round = 0; round < 12; ++round) {
      CBarcodePosition p;
      if (round == 0) {
        // Every corner on one point.
        p.x1 = p.x2 = p.x3 = p.x4 = w / 2;
        p.y1 = p.y2 = p.y3 = p.y4 = h / 2;
      } else {
        // A rotated square, its corners moved at random, some outside the picture.
        p.x1 = 0.2f * w + jitter(rng);
        p.y1 = 0.1f * h + jitter(rng);
        p.x2 = 0.9f * w + jitter(rng);
        p.y2 = 0.2f * h + jitter(rng);
        p.x3 = 0.8f * w + jitter(rng);
        p.y3 = 0.9f * h + jitter(rng);
        p.x4 = 0.1f * w + jitter(rng);
        p.y4 = 0.8f * h + jitter(rng);
        if (round == 11) {
          // Coordinates that are not numbers or lie far outside.
          p.x3 = std::nanf("");
          p.y2 = 1e30f;
          p.x4 = -1e30f;
        }
      }
      CImage general(c.side, c.side, false);
      tnbc::CQuadrilateralToRectangle::GetRectangleImage(general, source, p);
      // The four-lane route and, where the processor has them, the eight- and sixteen-lane ones.
      for (int lanes : {4, 8, 16}) {
        CImage bytewise(c.side, c.side, false);
        tnbc::CQuadrilateralToRectangle::GetRectangleBits(bytewise, source, p, lanes);
        ASSERT_TRUE(SameBytes(general, bytewise)) << "round " << round << " lanes " << lanes;
      }
    }
  }
}

TEST(QrRectify, SameGridsAsTheGeneralRoute) {
  std::mt19937 rng(77);
  struct Case {
    int width, height;
    bool modules;  // symbol-like blocks, else random pixels
    double density;
  };
  const Case cases[] = {{1, 1, false, 0.5},   {8, 3, false, 0.5},   {9, 9, false, 1.0},  {9, 9, false, 0.0},
                        {17, 40, false, 0.3}, {40, 17, false, 0.7}, {231, 231, true, 0}, {275, 263, true, 0},
                        {11 * 57, 11 * 57, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CImage image(c.width, c.height, false);
    Fill(image, rng, c.density);
    if (c.modules) FillModules(image, rng, 11);
    for (unsigned lines : {1u, c.width / 11u + 1u, static_cast<unsigned>(c.width) + 5u}) {
      CGridDetector general(image);
      CGridDetector bytewise(image);
      general.m_uiModuleSize = bytewise.m_uiModuleSize = 11;
      general.ComputeGridsQR(lines, lines);
      CQrDecoder::ComputeQrGrids(bytewise, image, lines, lines);
      ASSERT_EQ(general.m_uiColumnLines, bytewise.m_uiColumnLines);
      ASSERT_EQ(general.m_uiRowLines, bytewise.m_uiRowLines);
      for (unsigned i = 0; i < general.m_uiColumnLines; ++i)
        ASSERT_EQ(general.m_puiColumnGrid[i], bytewise.m_puiColumnGrid[i]) << "column line " << i;
      for (unsigned i = 0; i < general.m_uiRowLines; ++i)
        ASSERT_EQ(general.m_puiRowGrid[i], bytewise.m_puiRowGrid[i]) << "row line " << i;
    }
  }
}

}  // namespace
