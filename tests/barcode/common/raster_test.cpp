// The 1-bit barcode raster: DibSource wrapping and validation, owned images, the pixel
// cursor, the in-place filters and the transition histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageComputation.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/DibSource.h"
#include "barcode/dib_fixture.h"

namespace {

using tnbc::CImage;
using tnbc::CImageFilter;
using tnbc::CImagePixel;
using tntest::Dib;

// Pixels of an image as a bool grid (true black), read through the public pixel access.
std::vector<std::vector<bool>> Grid(const CImage& image) {
  std::vector<std::vector<bool>> g(image.m_iHeight, std::vector<bool>(image.m_iWidth));
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) g[y][x] = image.IsBlackPixel(x, y);
  return g;
}

void FillRandom(CImage& image, tntest::Rng& rng, unsigned blackPercent) {
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, rng.below(100) < blackPercent);
}

// ---------------------------------------------------------------- DibSource and CImage

TEST(DibSource, ResolutionFromPixelsPerMetre) {
  struct Case { uint32_t ppm; uint32_t dpi; } cases[] = {
      {2835, 72}, {11811, 300}, {0, 0}, {3937, 100}, {23622, 600}};
  for (const auto& c : cases) {
    Dib dib(16, 4);
    dib.SetUInt32(24, c.ppm);
    dib.SetUInt32(28, c.ppm);
    CImage image(dib.data());
    EXPECT_EQ(image.m_uiHorizontalDpi, c.dpi) << c.ppm;
    EXPECT_EQ(image.m_uiVerticalDpi, c.dpi) << c.ppm;
  }
  // The two directions are read from their own fields.
  Dib dib(16, 4);
  dib.SetUInt32(24, 2835);
  dib.SetUInt32(28, 11811);
  CImage image(dib.data());
  EXPECT_EQ(image.m_uiHorizontalDpi, 72u);
  EXPECT_EQ(image.m_uiVerticalDpi, 300u);
}

TEST(DibSource, WrapsWithoutCopyingAndStrideFromImageSize) {
  // Hand-made bitmap: 10 pixels wide, rows of 8 bytes (more than the 4-byte rule gives).
  Dib dib(10, 3);
  dib.bytes.resize(Dib::kPixelOffset + 8 * 3, 0xFF);
  dib.SetInt32(20, 24);
  dib.Set(2, 0, true);
  dib.Set(9, 2, true);
  CImage image(dib.data());
  EXPECT_EQ(image.m_iStride, 8);
  EXPECT_EQ(image.m_iSize, 24);
  EXPECT_EQ(image.m_pOwnedBuffer, nullptr);
  EXPECT_EQ(image.m_pData, dib.bytes.data() + 48);
  EXPECT_EQ(image.m_roi.left, 0);
  EXPECT_EQ(image.m_roi.right, 9);
  EXPECT_EQ(image.m_roi.top, 0);
  EXPECT_EQ(image.m_roi.bottom, 2);
  EXPECT_TRUE(image.IsBlackPixel(2, 0));
  EXPECT_TRUE(image.IsBlackPixel(9, 2));
  EXPECT_FALSE(image.IsBlackPixel(3, 0));
  // Writes go to the caller's bitmap.
  image.SetPixel(5, 1, true);
  EXPECT_TRUE(dib.IsBlack(5, 1));

  // The copy is owned, with the 4-byte stride rule, min(stride) bytes per row, no
  // resolution and the whole image as region.
  image.m_roi = tnbc::CRoi{1, 2, 1, 1};
  CImage copy(image);
  EXPECT_NE(copy.m_pOwnedBuffer, nullptr);
  EXPECT_EQ(copy.m_iStride, 4);
  EXPECT_EQ(copy.m_iSize, 12);
  EXPECT_EQ(copy.m_uiHorizontalDpi, 0u);
  EXPECT_EQ(copy.m_uiVerticalDpi, 0u);
  EXPECT_EQ(copy.m_roi.right, 9);
  EXPECT_EQ(copy.m_roi.bottom, 2);
  EXPECT_EQ(Grid(copy), Grid(image));
  // A narrower source copies its own stride only; the rest of the row stays black.
  Dib narrow(8, 2);
  narrow.bytes.resize(Dib::kPixelOffset + 2 * 2, 0xFF);
  narrow.SetInt32(20, 4);  // 2 bytes per row
  CImage small(narrow.data());
  EXPECT_EQ(small.m_iStride, 2);
  CImage smallCopy(small);
  EXPECT_EQ(smallCopy.m_iStride, 4);
  EXPECT_EQ(smallCopy.RowAddress(0)[0], 0xFF);
  EXPECT_EQ(smallCopy.RowAddress(0)[1], 0xFF);
  EXPECT_EQ(smallCopy.RowAddress(0)[2], 0x00);
}

TEST(DibSource, ValidationRefusesMalformedHeaders) {
  struct Case {
    const char* why;
    size_t offset;
    int32_t value;
    bool halfWord;
    int32_t expected;
  } cases[] = {
      {"valid", 20, 4 * 8, false, 0},
      {"height 0", 8, 0, false, 15},
      {"negative height", 8, -8, false, 15},
      {"width 0", 4, 0, false, 15},
      {"negative width", 4, -20, false, 15},
      {"negative image size", 20, -32, false, 15},
      {"image size too small for the rows", 20, 8 * 2, false, 15},
      {"image size 0: 4-byte rows", 20, 0, false, 0},
      {"header size 12", 0, 12, false, 15},
      {"8 bits per pixel", 14, 8, true, 15},
      {"2 planes", 12, 2, true, 15},
      {"width larger than the rows", 4, 33, false, 15},
      {"huge width", 4, INT32_MAX, false, 15},
  };
  for (const auto& c : cases) {
    Dib dib(20, 8);
    if (c.halfWord) {
      dib.SetUInt16(c.offset, static_cast<uint16_t>(c.value));
    } else {
      dib.SetInt32(c.offset, c.value);
    }
    tnbc::DibLayout layout;
    EXPECT_EQ(tnbc::ValidateDibSource(dib.data(), dib.size(), &layout), c.expected) << c.why;
    EXPECT_EQ(tnbc::ValidateDibSource(dib.data()), c.expected) << c.why;
    if (c.expected == 0) {
      EXPECT_EQ(layout.stride, 4) << c.why;
      EXPECT_EQ(layout.size, 32) << c.why;
    }
  }
  EXPECT_EQ(tnbc::ValidateDibSource(nullptr), 15);
}

TEST(DibSource, ValidationChecksTheKnownLengthBeforeReadingRows) {
  // A header alone, claiming 1000 rows: refused without touching the (absent) rows.
  Dib dib(64, 1000);
  std::vector<uint8_t> headerOnly(dib.bytes.begin(), dib.bytes.begin() + 48);
  EXPECT_EQ(tnbc::ValidateDibSource(headerOnly.data(), headerOnly.size()), 15);
  EXPECT_EQ(tnbc::ValidateDibSource(headerOnly.data(), 47), 15);
  EXPECT_EQ(tnbc::ValidateDibSource(dib.data(), dib.size() - 1), 15);
  EXPECT_EQ(tnbc::ValidateDibSource(dib.data(), dib.size()), 0);
  // An image size of 0 takes the 4-byte rule, and a CImage over it reads the same layout.
  dib.SetInt32(20, 0);
  EXPECT_EQ(tnbc::ValidateDibSource(dib.data(), dib.size()), 0);
  CImage image(dib.data());
  EXPECT_EQ(image.m_iStride, 8);
  EXPECT_EQ(image.m_iSize, 8000);
}

TEST(CImage, OwnedImageIsBlackWithFourByteRows) {
  struct Case { int w, h, stride; } cases[] = {{1, 1, 4}, {32, 2, 4}, {33, 3, 8}, {100, 5, 16}, {0, 0, 0}};
  for (const auto& c : cases) {
    CImage image(c.w, c.h, true);
    EXPECT_EQ(image.m_iStride, c.stride);
    EXPECT_EQ(image.m_iSize, c.stride * c.h);
    EXPECT_EQ(image.m_uiHorizontalDpi, 0u);
    EXPECT_EQ(image.m_roi.right, c.w - 1);
    EXPECT_EQ(image.m_roi.bottom, c.h - 1);
    EXPECT_EQ(image.CountBlackPixels(0, 0, c.w - 1, c.h - 1), static_cast<unsigned>(c.w * c.h));
  }
  // Sizes no buffer can hold throw 10.
  for (auto wh : {std::pair<int, int>{-1, 4}, {4, -1}, {INT32_MAX, INT32_MAX}}) {
    try {
      CImage image(wh.first, wh.second, false);
      ADD_FAILURE() << "no exception";
    } catch (const tnbc::CBarcodeNgException& e) {
      EXPECT_EQ(e.GetCode(), 10);
    }
  }
}

TEST(CImage, RowsAreStoredBottomUp) {
  CImage image(16, 3, false);
  image.SetPixel(0, 0, false);  // top-left pixel white
  EXPECT_EQ(image.m_pData[2 * 4], 0x80);  // the last stored row
  image.SetPixel(15, 2, false);
  EXPECT_EQ(image.m_pData[1], 0x01);  // the first stored row
  image.SetPixel(15, 2, true);
  EXPECT_EQ(image.m_pData[1], 0x00);
}

TEST(CImage, CountBlackPixelsClampsEachCoordinate) {
  tntest::Rng rng(7);
  CImage image(37, 11, false);
  FillRandom(image, rng, 40);
  unsigned total = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) total += image.IsBlackPixel(x, y);
  EXPECT_EQ(image.CountBlackPixels(-5, -5, 100000, 100000), total);
  EXPECT_EQ(image.CountBlackPixels(10, 0, 5, 0), 0u);
  EXPECT_EQ(image.CountBlackPixels(0, 5, 3, 4), 0u);
  for (int i = 0; i < 200; ++i) {
    const int x1 = static_cast<int>(rng.below(45)) - 4, x2 = static_cast<int>(rng.below(45)) - 4;
    const int y1 = static_cast<int>(rng.below(15)) - 2, y2 = static_cast<int>(rng.below(15)) - 2;
    auto clamp = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
    unsigned expected = 0;
    for (int y = clamp(y1, 11); y <= clamp(y2, 11); ++y)
      for (int x = clamp(x1, 37); x <= clamp(x2, 37); ++x) expected += image.IsBlackPixel(x, y);
    EXPECT_EQ(image.CountBlackPixels(x1, y1, x2, y2), expected) << x1 << "," << y1 << " " << x2 << "," << y2;
  }
}

TEST(CImagePixel, MoveStaysInsideTheWholeImage) {
  CImage image(10, 6, false);
  image.SetPixel(8, 1, false);
  image.m_roi = tnbc::CRoi{3, 5, 2, 3};  // the region plays no part
  struct Case { unsigned x, y; CImagePixel::MOVE move; bool moved; unsigned nx, ny; } cases[] = {
      {9, 3, CImagePixel::kRight, false, 9, 3},   {4, 5, CImagePixel::kDown, false, 4, 5},
      {9, 5, CImagePixel::kRightDown, false, 9, 5}, {0, 0, CImagePixel::kLeftUp, false, 0, 0},
      {0, 3, CImagePixel::kLeftDown, false, 0, 3}, {5, 0, CImagePixel::kRightUp, false, 5, 0},
      {7, 3, CImagePixel::kRight, true, 8, 3},    {8, 3, CImagePixel::kLeft, true, 7, 3},
      {7, 2, CImagePixel::kRightUp, true, 8, 1},  {8, 0, CImagePixel::kLeftDown, true, 7, 1},
      {0, 0, CImagePixel::kRightDown, true, 1, 1}, {1, 5, CImagePixel::kUp, true, 1, 4},
  };
  for (const auto& c : cases) {
    CImagePixel cursor(image, c.x, c.y);
    EXPECT_EQ(cursor.Move(c.move), c.moved) << c.x << "," << c.y << " move " << c.move;
    EXPECT_EQ(cursor.X(), c.nx);
    EXPECT_EQ(cursor.Y(), c.ny);
    EXPECT_EQ(cursor.IsBlack(), image.IsBlackPixel(c.nx, c.ny));
    EXPECT_EQ(cursor.Byte(), image.RowAddress(c.ny) + c.nx / 8);
  }
}

// ---------------------------------------------------------------- filters

TEST(CImageFilter, NegativeTwiceIsIdentityAndInvertsPadding) {
  tntest::Rng rng(3);
  CImage image(45, 9, false);
  FillRandom(image, rng, 50);
  const std::vector<uint8_t> before(image.m_pData, image.m_pData + image.m_iSize);
  CImageFilter::Negative(image);
  for (int i = 0; i < image.m_iSize; ++i) ASSERT_EQ(image.m_pData[i], static_cast<uint8_t>(~before[i]));
  CImageFilter::Negative(image);
  EXPECT_EQ(std::vector<uint8_t>(image.m_pData, image.m_pData + image.m_iSize), before);
}

TEST(CImageFilter, OnePixelBorderWhitensTheFrame) {
  CImage image(21, 7, false);
  CImageFilter::OnePixelBorder(image);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 21; ++x) {
      const bool frame = x == 0 || y == 0 || x == 20 || y == 6;
      EXPECT_EQ(image.IsBlackPixel(x, y), !frame) << x << "," << y;
    }
  }
  // Whole bytes of the top and bottom rows, padding included.
  for (int b = 0; b < image.m_iStride; ++b) {
    EXPECT_EQ(image.RowAddress(0)[b], 0xFF);
    EXPECT_EQ(image.RowAddress(6)[b], 0xFF);
  }
}

// Straightforward statement of the one-pixel hole rule, for comparison. `beyond[y]`: the
// stored pixel just past the width on row y (the rule reads it as the right-hand neighbour
// of the last pixel when that is the first of its byte).
void ReferenceFillHoles(std::vector<std::vector<bool>>& g, int width,
                        const std::vector<bool>& beyond) {
  const int h = static_cast<int>(g.size());
  if (h < 3 || width <= 8) return;
  const int lastX = 8 * ((width + 7) / 8 - 1);
  const auto at = [&](const std::vector<bool>& row, int y, int x) {
    return x < width ? static_cast<bool>(row[x]) : static_cast<bool>(beyond[y]);
  };
  for (int y = 1; y <= h - 2; ++y) {
    const std::vector<bool> original = g[y];
    for (int x = 1; x <= lastX; ++x) {
      bool allWhite = true, allBlack = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const bool b = dy == 0 ? at(original, y, x + dx) : at(g[y + dy], y + dy, x + dx);
          allWhite = allWhite && !b;
          allBlack = allBlack && b;
        }
      if (allWhite && original[x]) g[y][x] = false;
      if (allBlack && !original[x]) g[y][x] = true;
    }
  }
}

// Rows as 64-pixel words: the stored bytes (the bits after the last pixel of the last byte
// as stored), white past them.
TEST(CImage, RowWords) {
  tntest::Rng rng(12);
  for (int w : {1, 7, 8, 9, 63, 64, 65, 127, 130, 200}) {
    CImage image(w, 3, false);
    for (int y = 0; y < 3; ++y) {
      unsigned char* row = image.RowAddress(y);
      for (int b = 0; b < image.m_iStride; ++b) row[b] = static_cast<unsigned char>(rng.next());
    }
    const size_t bytes = static_cast<size_t>((w + 7) / 8);
    std::vector<uint64_t> words((bytes + 7) / 8 + 1, 0x1234);
    for (int y = 0; y < 3; ++y) {
      image.RowWords(y, words.data());
      for (size_t bit = 0; bit < 64 * (words.size() - 1); ++bit) {
        const size_t byte = bit / 8;
        const bool white = byte < bytes ? (image.RowAddress(y)[byte] >> (7 - bit % 8)) & 1 : true;
        ASSERT_EQ((words[bit / 64] >> (63 - bit % 64)) & 1, white ? 1u : 0u)
            << "width " << w << " row " << y << " bit " << bit;
      }
      EXPECT_EQ(words.back(), 0x1234u) << "width " << w;  // nothing written past the words
    }
  }
}

TEST(CImageFilter, FillOnePixelHoles) {
  // Too small: nothing changes.
  for (auto wh : {std::pair<int, int>{8, 10}, {40, 2}}) {
    CImage image(wh.first, wh.second, true);
    CImageFilter::OnePixelBorder(image);  // black inside a white frame
    image.SetPixel(3, 1, false);
    const auto before = Grid(image);
    CImageFilter::FillOnePixelHoles(image);
    EXPECT_EQ(Grid(image), before);
  }
  // A single black pixel in white is removed; a single white pixel in black is filled.
  CImage white(40, 10, false);
  CImageFilter::Negative(white);
  white.SetPixel(12, 4, true);
  CImageFilter::FillOnePixelHoles(white);
  EXPECT_EQ(white.CountBlackPixels(0, 0, 39, 9), 0u);
  CImage black(40, 10, false);
  black.SetPixel(20, 5, false);
  CImageFilter::FillOnePixelHoles(black);
  EXPECT_EQ(black.CountBlackPixels(0, 0, 39, 9), 400u);
  // Pixel 0 and the pixels after the first pixel of the last byte are never changed.
  CImage edges(40, 10, false);
  edges.SetPixel(0, 5, false);
  edges.SetPixel(33, 5, false);
  edges.SetPixel(32, 2, false);
  CImageFilter::FillOnePixelHoles(edges);
  EXPECT_FALSE(edges.IsBlackPixel(0, 5));
  EXPECT_FALSE(edges.IsBlackPixel(33, 5));
  EXPECT_TRUE(edges.IsBlackPixel(32, 2));  // x = 8 x (nb - 1) is examined
  // Random sparse noise against the straightforward rule (the row above already filtered,
  // the current row as it was).
  // Rows of one to four 64-pixel words; at 1 and 99 percent many words are of one colour.
  tntest::Rng rng(11);
  const unsigned percents[] = {8, 92, 1, 99};
  for (int round = 0; round < 240; ++round) {
    const int w = 9 + static_cast<int>(rng.below(round % 120 < 40 ? 60 : 250));
    const int h = 3 + static_cast<int>(rng.below(12));
    CImage image(w, h, false);
    const unsigned percent = percents[round % 4];
    FillRandom(image, rng, percent);
    auto expected = Grid(image);
    std::vector<bool> beyond(static_cast<size_t>(h));
    for (int y = 0; y < h && w % 8 != 0; ++y) {
      beyond[static_cast<size_t>(y)] = (image.RowAddress(y)[w >> 3] & (0x80u >> (w & 7))) == 0;
    }
    ReferenceFillHoles(expected, w, beyond);
    CImageFilter::FillOnePixelHoles(image);
    ASSERT_EQ(Grid(image), expected) << w << "x" << h << " round " << round;
  }
}

TEST(CImageFilter, FlipImageSwapsRows) {
  tntest::Rng rng(5);
  for (int h : {1, 2, 5, 6}) {
    CImage image(19, h, false);
    FillRandom(image, rng, 50);
    const auto before = Grid(image);
    CImageFilter::FlipImage(image);
    const auto after = Grid(image);
    for (int y = 0; y < h; ++y) EXPECT_EQ(after[y], before[h - 1 - y]) << h;
  }
}

// Blackens white runs shorter than maxGap in a vector of pixels.
void ReferenceCloseGaps(std::vector<bool>& line, unsigned maxGap) {
  size_t x = 0;
  while (x < line.size()) {
    if (line[x]) { ++x; continue; }
    size_t end = x;
    while (end < line.size() && !line[end]) ++end;
    if (end - x < maxGap) for (size_t k = x; k < end; ++k) line[k] = true;
    x = end;
  }
}

TEST(CImageFilter, RemoveWhiteGaps) {
  // Runs of 1, 2 and 3 close (also at the row ends), runs of 4 stay.
  const std::string row = "...#.##..#...#....#..";
  // Expected by the rule: leading "..." (3) closes, "." closes, ".." closes, "..." closes,
  // "...." stays, trailing ".." closes.
  CImage image(static_cast<int>(row.size()), 2, true);
  for (int y = 0; y < 2; ++y)
    for (size_t x = 0; x < row.size(); ++x) image.SetPixel(static_cast<int>(x), y, row[x] == '#');
  std::vector<bool> line;
  for (char ch : row) line.push_back(ch == '#');
  ReferenceCloseGaps(line, 4);
  CImageFilter::RemoveHorizontalWhiteGaps(image, 4);
  std::string got;
  for (size_t x = 0; x < row.size(); ++x) got += image.IsBlackPixel(static_cast<int>(x), 1) ? '#' : '.';
  std::string ref;
  for (bool b : line) ref += b ? '#' : '.';
  EXPECT_EQ(got, ref);
  EXPECT_EQ(got, "##############....###");

  // Vertical: the same column pattern down the image.
  CImage column(3, static_cast<int>(row.size()), true);
  for (size_t y = 0; y < row.size(); ++y) column.SetPixel(1, static_cast<int>(y), row[y] == '#');
  CImageFilter::RemoveVerticalWhiteGaps(column, 4);
  std::string down;
  for (size_t y = 0; y < row.size(); ++y) down += column.IsBlackPixel(1, static_cast<int>(y)) ? '#' : '.';
  EXPECT_EQ(down, ref);

  // Random rows and columns against the straightforward rule.
  tntest::Rng rng(17);
  for (int round = 0; round < 30; ++round) {
    const int w = 1 + static_cast<int>(rng.below(90));
    const int h = 1 + static_cast<int>(rng.below(20));
    const unsigned gap = rng.below(7);
    CImage a(w, h, false);
    FillRandom(a, rng, 55);
    CImage b(a);
    auto rows = Grid(a);
    for (auto& r : rows) {
      std::vector<bool> l(r.begin(), r.end());
      ReferenceCloseGaps(l, gap);
      r = l;
    }
    CImageFilter::RemoveHorizontalWhiteGaps(a, gap);
    ASSERT_EQ(Grid(a), rows) << "horizontal " << w << "x" << h << " gap " << gap;
    auto cols = Grid(b);
    for (int x = 0; x < w; ++x) {
      std::vector<bool> l;
      for (int y = 0; y < h; ++y) l.push_back(cols[y][x]);
      ReferenceCloseGaps(l, gap);
      for (int y = 0; y < h; ++y) cols[y][x] = l[y];
    }
    CImageFilter::RemoveVerticalWhiteGaps(b, gap);
    ASSERT_EQ(Grid(b), cols) << "vertical " << w << "x" << h << " gap " << gap;
  }
}

TEST(CImageFilter, RemoveLongLines) {
  auto line = [](int width, int start, int length) {
    CImage image(width, 3, false);
    CImageFilter::Negative(image);
    for (int x = start; x < start + length; ++x) image.SetPixel(x, 1, true);
    return image;
  };
  {  // 400 wide: nothing happens.
    CImage image = line(400, 0, 400);
    CImageFilter::RemoveLongHorizontalLines(image);
    EXPECT_EQ(image.CountBlackPixels(0, 0, 399, 2), 400u);
  }
  {  // 401 wide: L = 300; runs of 300 or more go, 299 stays.
    CImage image = line(401, 0, 300);
    CImageFilter::RemoveLongHorizontalLines(image);
    EXPECT_EQ(image.CountBlackPixels(0, 0, 400, 2), 0u);
    CImage longer = line(401, 50, 351);
    CImageFilter::RemoveLongHorizontalLines(longer);
    EXPECT_EQ(longer.CountBlackPixels(0, 0, 400, 2), 0u);
    CImage shorter = line(401, 10, 299);
    std::unique_ptr<CImage> before;
    CImageFilter::RemoveLongHorizontalLines(shorter, &before);
    EXPECT_EQ(shorter.CountBlackPixels(0, 0, 400, 2), 299u);
    EXPECT_EQ(before, nullptr);  // nothing changed: no copy
    // Short bars before a long run do not hide it.
    CImage mixed = line(401, 60, 320);
    for (int x = 2; x < 40; x += 4) mixed.SetPixel(x, 1, true);
    CImageFilter::RemoveLongHorizontalLines(mixed);
    EXPECT_EQ(mixed.CountBlackPixels(0, 0, 400, 2), 10u);
  }
  {  // Vertical: 401 high, a column run of 300 goes, other columns stay.
    CImage image(5, 401, false);
    CImageFilter::Negative(image);
    for (int y = 100; y < 400; ++y) image.SetPixel(2, y, true);
    for (int y = 0; y < 299; ++y) image.SetPixel(4, y, true);
    CImage tall(image);
    CImageFilter::RemoveLongVerticalLines(image);
    EXPECT_EQ(image.CountBlackPixels(2, 0, 2, 400), 0u);
    EXPECT_EQ(image.CountBlackPixels(4, 0, 4, 400), 299u);
    CImage low(5, 400, false);
    std::unique_ptr<CImage> before;
    CImageFilter::RemoveLongVerticalLines(low, &before);
    EXPECT_EQ(low.CountBlackPixels(0, 0, 4, 399), 2000u);
    EXPECT_EQ(before, nullptr);
  }
  // Random lines of both directions, some broken by a white pixel, against the rule as
  // stated: in each line, runs that start before n - L are followed to their end and whitened
  // when L long or longer.
  const auto reference = [](std::vector<bool> line) {
    const int n = static_cast<int>(line.size());
    const int L = (3 * n) / 4;
    int y = 0;
    while (y < n - L) {
      while (y < n - L && !line[y]) ++y;
      if (y >= n - L) break;
      const int start = y;
      while (y < n && line[y]) ++y;
      if (y - start >= L) std::fill(line.begin() + start, line.begin() + y, false);
    }
    return line;
  };
  tntest::Rng rng(17);
  for (int round = 0; round < 24; ++round) {
    const bool vertical = round % 2 == 0;
    const int along = 401 + static_cast<int>(rng.below(60));
    const int across = 1 + static_cast<int>(rng.below(200));
    const int w = vertical ? across : along, h = vertical ? along : across;
    CImage image(w, h, false);
    FillRandom(image, rng, 3);
    // The first lines at the bounds: the last start that counts and the one after it, runs
    // of L and L - 1 to the end and inside; then random lines.
    const int L = (3 * along) / 4;
    const int bounds[][2] = {{along - L - 1, along}, {along - L, along}, {along - L - 1, along - 1},
                             {0, L}, {0, L - 1}, {along - L - 2, along - 1}};
    for (int i = 0; i < across; ++i) {
      if (i < 6) {
        for (int k = bounds[i][0]; k < bounds[i][1]; ++k) {
          if (vertical) image.SetPixel(i, k, true);
          else image.SetPixel(k, i, true);
        }
        continue;
      }
      if (rng.below(3) != 0) continue;  // a line, or two runs meeting at one white pixel
      const int from = static_cast<int>(rng.below(static_cast<uint32_t>(along / 3)));
      const int to = along - static_cast<int>(rng.below(static_cast<uint32_t>(along / 3)));
      const int gap = rng.below(2) ? from + static_cast<int>(rng.below(static_cast<uint32_t>(to - from))) : -1;
      for (int k = from; k < to; ++k) {
        if (vertical) image.SetPixel(i, k, k != gap);
        else image.SetPixel(k, i, k != gap);
      }
    }
    auto expected = Grid(image);
    for (int i = 0; i < across; ++i) {
      std::vector<bool> line(static_cast<size_t>(along));
      for (int k = 0; k < along; ++k) line[k] = vertical ? expected[k][i] : expected[i][k];
      line = reference(line);
      for (int k = 0; k < along; ++k) (vertical ? expected[k][i] : expected[i][k]) = line[k];
    }
    // Every other round with a copy of the page before the first change asked for (with
    // a region of interest it keeps): the page as it was when a pixel changed, else none.
    const auto original = Grid(image);
    std::unique_ptr<CImage> before;
    if (round % 4 < 2) {
      image.m_roi = tnbc::CRoi{1, w - 2, 0, h - 1};
      if (round % 8 < 4) {
        // A line-free page: no copy.
        CImage clear(w, h, false);
        CImageFilter::Negative(clear);
        if (vertical) CImageFilter::RemoveLongVerticalLines(clear, &before);
        else CImageFilter::RemoveLongHorizontalLines(clear, &before);
        EXPECT_EQ(before, nullptr);
      }
    }
    std::unique_ptr<CImage>* keep = round % 4 < 2 ? &before : nullptr;
    if (vertical) CImageFilter::RemoveLongVerticalLines(image, keep);
    else CImageFilter::RemoveLongHorizontalLines(image, keep);
    ASSERT_EQ(Grid(image), expected) << (vertical ? "vertical " : "horizontal ") << w << "x" << h;
    if (keep != nullptr) {
      ASSERT_EQ(before == nullptr, expected == original);
      if (before != nullptr) {
        EXPECT_EQ(Grid(*before), original);
        EXPECT_EQ(std::vector<int>({before->m_roi.left, before->m_roi.right, before->m_roi.top,
                                    before->m_roi.bottom}),
                  std::vector<int>({1, w - 2, 0, h - 1}));
      }
    }
  }
}

// ---------------------------------------------------------------- transition histograms

TEST(CImageComputation, TransitionHistograms) {
  {
    CImage white(13, 4, false);
    CImageFilter::Negative(white);
    tnbc::CHistogram h(14), v(5);
    h.GetBins()[3] = 7;  // bins are added to, not cleared
    tnbc::CImageComputation::GetHistoForChangesInHorizontalLines(white, h);
    tnbc::CImageComputation::GetHistoForChangesInVerticalLines(white, v);
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(h.GetBins()[i], i == 3 ? 7u : 0u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v.GetBins()[i], 0u);
  }
  {
    CImage black(13, 4, false);
    tnbc::CHistogram h(14), v(5);
    tnbc::CImageComputation::GetHistoForChangesInHorizontalLines(black, h);
    tnbc::CImageComputation::GetHistoForChangesInVerticalLines(black, v);
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(h.GetBins()[i], (i == 0 || i == 13) ? 4u : 0u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v.GetBins()[i], (i == 0 || i == 4) ? 13u : 0u);
  }
  {  // Width 1: a black pixel adds to bins 0 and 1.
    CImage one(1, 3, false);
    one.SetPixel(0, 1, false);
    tnbc::CHistogram h(2);
    tnbc::CImageComputation::GetHistoForChangesInHorizontalLines(one, h);
    EXPECT_EQ(h.GetBins()[0], 2u);
    EXPECT_EQ(h.GetBins()[1], 2u);
  }
  {  // Bars: ..##.#. in every row.
    const std::string row = "..##.#.";
    CImage image(7, 2, false);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 7; ++x) image.SetPixel(x, y, row[x] == '#');
    tnbc::CHistogram h(8);
    tnbc::CImageComputation::GetHistoForChangesInHorizontalLines(image, h);
    const uint32_t want[8] = {0, 0, 2, 0, 2, 2, 2, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.GetBins()[i], want[i]) << i;
    tnbc::CHistogram tooSmall(7);
    tnbc::CImageComputation::GetHistoForChangesInHorizontalLines(image, tooSmall);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tooSmall.GetBins()[i], 0u);
  }
}

// ---------------------------------------------------------------- fixture kit

TEST(DibFixture, ZintBitmapLoadsWithBlackBars) {
  Dib dib;
  std::string error;
  ASSERT_TRUE(tntest::DibFromZint("-b 20 -d 'TN-16' --scale=1 --whitesp=5", &dib, 300, &error)) << error;
  ASSERT_EQ(tnbc::ValidateDibSource(dib.data(), dib.size()), 0);
  // Independent reading of the same file: ImageMagick's plain PBM (1 = black).
  const std::string bmp = tntest::TempPath("zint_oracle.bmp");
  ASSERT_EQ(tntest::Run("zint --filetype=BMP -o " + tntest::Quote(bmp) + " -b 20 -d 'TN-16' --scale=1 --whitesp=5"), 0);
  const std::string pbm = tntest::TempPath("zint_oracle.pbm");
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + bmp + " " + pbm), 0);
  tntest::Pnm pnm;
  ASSERT_TRUE(tntest::ReadPnm(pbm, &pnm));
  ASSERT_EQ(dib.width(), pnm.width);
  ASSERT_EQ(dib.height(), pnm.height);
  CImage image(dib.data());
  EXPECT_EQ(image.m_uiHorizontalDpi, 300u);
  unsigned black = 0;
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) {
      ASSERT_EQ(image.IsBlackPixel(x, y), pnm.at(x, y) == 1) << x << "," << y;
      black += image.IsBlackPixel(x, y);
    }
  EXPECT_GT(black, 0u);
  EXPECT_FALSE(image.IsBlackPixel(0, 0));  // quiet zone
}

TEST(DibFixture, ImageMagickBitmapLoadsAt300Dpi) {
  Dib dib;
  std::string error;
  ASSERT_TRUE(tntest::DibFromConvert("-size 37x21 xc:white -fill black -draw 'rectangle 3,4 12,9'",
                                     &dib, &error)) << error;
  CImage image(dib.data());
  EXPECT_EQ(image.m_iWidth, 37);
  EXPECT_EQ(image.m_iHeight, 21);
  EXPECT_EQ(image.m_uiHorizontalDpi, 300u);
  EXPECT_EQ(image.m_uiVerticalDpi, 300u);
  EXPECT_EQ(image.CountBlackPixels(0, 0, 36, 20), 10u * 6u);
  EXPECT_EQ(image.CountBlackPixels(3, 4, 12, 9), 60u);
  // Single-colour images: ImageMagick then writes white as palette entry 0.
  Dib white, black;
  ASSERT_TRUE(tntest::DibFromConvert("-size 10x3 xc:white", &white, &error)) << error;
  ASSERT_TRUE(tntest::DibFromConvert("-size 10x3 xc:black", &black, &error)) << error;
  EXPECT_EQ(CImage(white.data()).CountBlackPixels(0, 0, 9, 2), 0u);
  EXPECT_EQ(CImage(black.data()).CountBlackPixels(0, 0, 9, 2), 30u);
}

// Every prefix and random byte flips of small BMP files: the loader and the validation
// refuse or accept without reading outside the buffers, and an accepted bitmap can be
// wrapped and walked.
TEST(DibFixture, MalformedFilesAndBitmapsAreRefusedSafely) {
  std::vector<std::vector<uint8_t>> files;
  const std::string a = tntest::TempPath("robust_a.bmp");
  const std::string b = tntest::TempPath("robust_b.bmp");
  ASSERT_EQ(tntest::Run("zint --filetype=BMP -o " + a + " -b 58 -d 'x' --scale=1 >/dev/null 2>&1"), 0);
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) +
                        " -size 19x7 xc:white -fill black -draw 'point 3,3' -monochrome BMP3:" + b), 0);
  files.push_back(tntest::ReadFile(a));
  files.push_back(tntest::ReadFile(b));
  auto exercise = [](std::vector<uint8_t> bytes) {
    if (tnbc::ValidateDibSource(bytes.data(), bytes.size()) != 0) return;
    CImage image(bytes.data());
    (void)image.CountBlackPixels(0, 0, image.m_iWidth - 1, image.m_iHeight - 1);
    CImageFilter::Negative(image);
    CImageFilter::OnePixelBorder(image);
    CImageFilter::FillOnePixelHoles(image);
    CImageFilter::RemoveHorizontalWhiteGaps(image, 3);
  };
  tntest::Rng rng(23);
  for (const auto& file : files) {
    for (size_t n = 0; n <= file.size(); n += (n < 80 ? 1 : 37)) {
      std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
      Dib dib;
      if (tntest::DibFromBmp(prefix, &dib)) exercise(dib.bytes);
      if (n >= 14) exercise(std::vector<uint8_t>(prefix.begin() + 14, prefix.end()));
    }
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> flipped = file;
      for (int k = 0; k < 3; ++k) {
        const size_t at = rng.below(static_cast<uint32_t>(std::min<size_t>(flipped.size(), 70)));
        flipped[at] = static_cast<uint8_t>(rng.next());
      }
      Dib dib;
      if (tntest::DibFromBmp(flipped, &dib)) exercise(dib.bytes);
      exercise(std::vector<uint8_t>(flipped.begin() + 14, flipped.end()));
    }
  }
}

}  // namespace
