// The reader's quicker routines against plain forms of what they replace, kept here: the
// module sampling (one row walked after another), the outline fitting (every black pixel of
// each walked line counted), GF(64) (CGaloisFieldMaxicode, tables built per use), and the
// contour counts of the ring filters (CImageSegmentation::CountContour, one blob at a time),
// and the ring lists (every component a blob first, the filters deleting blobs).
// Random pictures and quadrilaterals, points, boxes and regions inside, across and outside
// the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/2d/maxicode/CMaxicodeField.h"
#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"
#include "barcode/2d/maxicode/CMaxicodeSampler.h"
#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CGaloisFieldMaxicode.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"
#include "barcode/common/CTraceComputation.h"
#include "barcode/common/Point.h"

namespace {

using tnbc::CImage;
using tnbc::CPointF;

// Module bits as the resampling gives them: rows walked one after another, each one pixel
// at a time.
std::string PlainModuleBits(const CImage& source, const tnbc::CBarcodePosition& p) {
  std::string bits(864, '0');
  const int size = 330;
  const bool emptySource = source.m_iWidth <= 0 || source.m_iHeight <= 0;
  auto index = [](float v, int limit) {
    const float t = v + 0.5f;
    if (!(t >= 0.0f)) return 0;
    if (t >= static_cast<float>(limit - 1)) return limit - 1;
    return static_cast<int>(t);
  };
  const float h = static_cast<float>(size), w = static_cast<float>(size);
  const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
  const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
  float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
  uint32_t r = 0;
  for (int i = 0; i < size && r < 33; ++i) {
    if (i == static_cast<int>((r + 0.5) * 10.0 + 0.5)) {
      const double o = r % 2 == 0 ? 0.5 : 1.0;
      const float sx = (rx - lx) / w, sy = (ry - ly) / w;
      float x = lx, y = ly;
      int j = 0;
      for (uint32_t k = 0; k < 30; ++k) {
        const int column = static_cast<int>((k + o) * 11.0 + 0.5);
        if (column >= size) break;
        for (; j < column; ++j) {
          x += sx;
          y += sy;
        }
        const int32_t e = tnbc::CMaxicodePlacementMatrix::m_ciPlacementMatrix[r][k];
        if (e < 0) continue;
        const bool black = emptySource || source.IsBlackPixel(index(x, source.m_iWidth), index(y, source.m_iHeight));
        bits[static_cast<size_t>((e / 10) * 6 + e % 10)] = black ? '1' : '0';
      }
      ++r;
    }
    lx += dlx;
    ly += dly;
    rx += drx;
    ry += dry;
  }
  return bits;
}

void Fill(CImage& image, std::mt19937& rng, int density) {
  std::uniform_int_distribution<int> pick(0, 99);
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, pick(rng) < density);
}

TEST(McEquivalence, ModuleSamplingMatchesRowByRowWalk) {
  std::mt19937 rng(864);
  // A picture, and pictures of one pixel and of one row, where every clamp to the last
  // pixel meets its first.
  CImage large(257, 231, false), dot(1, 1, false), line(9, 1, false);
  Fill(large, rng, 45);
  dot.SetPixel(0, 0, true);
  Fill(line, rng, 50);
  std::uniform_real_distribution<float> inside(-20.0f, 280.0f), wide(-5000.0f, 5000.0f);
  for (int trial = 0; trial < 300; ++trial) {
    const CImage& image = trial % 7 == 5 ? dot : trial % 7 == 6 ? line : large;
    tnbc::CBarcodePosition p;
    auto coordinate = [&] { return trial % 5 == 4 ? wide(rng) : inside(rng); };
    p.x1 = coordinate(), p.y1 = coordinate(), p.x2 = coordinate(), p.y2 = coordinate();
    p.x3 = coordinate(), p.y3 = coordinate(), p.x4 = coordinate(), p.y4 = coordinate();
    if (trial == 0) p.x1 = p.x2 = p.x3 = p.x4 = p.y1 = p.y2 = p.y3 = p.y4 = 40.0f;  // a point
    if (trial == 1) p.x2 = std::nanf("");
    const tnbc::CMaxicodeSampler sampler(image, p);
    const tnbc::CBinaryArray bits = sampler.GetModuleBits();
    ASSERT_EQ(bits.m_uiBitCount, 864u);
    std::string got(864, '0');
    for (uint32_t i = 0; i < 864; ++i) got[i] = bits.Get(i) ? '1' : '0';
    const std::string expected = PlainModuleBits(image, p);
    EXPECT_EQ(got, expected) << "trial " << trial;
    // The codewords read without the bit array: six bits each, the first the highest.
    uint8_t codewords[tnbc::CMaxicodeSampler::c_uiCodewords];
    sampler.GetCodewords(codewords);
    for (uint32_t c = 0; c < tnbc::CMaxicodeSampler::c_uiCodewords; ++c) {
      uint32_t want = 0;
      for (uint32_t b = 0; b < 6; ++b) want = want << 1 | (expected[6 * c + b] == '1' ? 1u : 0u);
      ASSERT_EQ(codewords[c], want) << "trial " << trial << " codeword " << c;
    }
  }
}

// The outline fitting as it was: each walked line's black pixels counted in full.
void PlainCorrectEdge(const CImage& image, unsigned steps, CPointF& p, CPointF& q) {
  auto round = [](float v) {
    const float r = v + 0.5f;
    if (!(r > -1.0e9f && r < 1.0e9f)) return -1000000000;
    return static_cast<int>(r);
  };
  auto insideRoi = [&](int x, int y) {
    return x >= image.m_roi.left && x <= image.m_roi.right && y >= image.m_roi.top && y <= image.m_roi.bottom;
  };
  auto step = [](int& x, int& y, tnbc::CImagePixel::MOVE move) {
    static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    x += dx[move];
    y += dy[move];
  };
  double phi = std::atan2(static_cast<double>(p.y) - q.y, static_cast<double>(q.x) - p.x) * 180.0 / 3.141592653589793;
  if (phi < 0.0) phi += 360.0;
  int px = round(p.x), py = round(p.y), qx = round(q.x), qy = round(q.y);
  const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
  const double length = std::sqrt(dx * dx + dy * dy) + 0.5;
  const unsigned l = length > 0.0 && length < 1.0e6 ? static_cast<unsigned>(length) : 0u;
  const tnbc::CBresenhamVector along(phi), inward(phi - 90.0), outward(phi + 90.0);
  const unsigned n = std::min(steps, tnbc::CBresenhamVector::c_uiMovesCount);
  int rpx = px, rpy = py, rqx = qx, rqy = qy;
  unsigned k = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (!insideRoi(px, py) || !insideRoi(qx, qy)) break;
    if (tnbc::CTraceComputation::GetBlackPixelsOnSegment(image, px, py, l, along) == 0) break;
    rpx = px, rpy = py, rqx = qx, rqy = qy;
    const tnbc::CImagePixel::MOVE move = outward.GetMove(k++);
    step(px, py, move);
    step(qx, qy, move);
  }
  k = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (!insideRoi(px, py) || !insideRoi(qx, qy)) break;
    if (tnbc::CTraceComputation::GetBlackPixelsOnSegment(image, px, py, l, along) != 0) break;
    rpx = px, rpy = py, rqx = qx, rqy = qy;
    const tnbc::CImagePixel::MOVE move = inward.GetMove(k++);
    step(px, py, move);
    step(qx, qy, move);
  }
  p = CPointF(static_cast<float>(rpx), static_cast<float>(rpy));
  q = CPointF(static_cast<float>(rqx), static_cast<float>(rqy));
}

TEST(McEquivalence, OutlineFittingMatchesFullCounts) {
  std::mt19937 rng(57);
  // A few black pixels, so that a walked line meets its first one anywhere along it (or at
  // its very end); lines along the picture's edges, where steps off the picture are not
  // taken; a dense block that the sides walk out of; and a wide picture whose nearly level
  // sides are walked for more than 250 moves.
  CImage sparse(61, 47, false), blocky(190, 170, false), wide(620, 90, false);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int trial = 0; trial < 3000; ++trial) {
    const bool small = trial % 2 == 0;
    CImage& image = trial % 6 == 3 ? wide : small ? sparse : blocky;
    if (trial % 50 == 0) {
      Fill(sparse, rng, 1 + trial % 3);
      Fill(blocky, rng, 2);
      Fill(wide, rng, trial % 100 == 0 ? 0 : 1);
      for (int y = 50; y < 120; ++y)
        for (int x = 40; x < 150; ++x) blocky.SetPixel(x, y, (x * 7 + y * 3) % 5 != 0);
    }
    const float w = static_cast<float>(image.m_iWidth), h = static_cast<float>(image.m_iHeight);
    std::uniform_real_distribution<float> ax(-0.2f * w, 1.2f * w), ay(-0.2f * h, 1.2f * h);
    image.ResetRoi();
    if (trial % 5 == 1) {
      // Regions reaching past the picture, and narrower ones.
      std::uniform_int_distribution<int> ex(-10, image.m_iWidth + 10), ey(-10, image.m_iHeight + 10);
      const int a = ex(rng), b = ex(rng), c = ey(rng), d = ey(rng);
      image.m_roi.left = std::min(a, b);
      image.m_roi.right = std::max(a, b);
      image.m_roi.top = std::min(c, d);
      image.m_roi.bottom = std::max(c, d);
    }
    CPointF p(ax(rng), ay(rng)), q(ax(rng), ay(rng));
    switch (coin(rng)) {
      case 0:  // a side along the right or bottom edge
        if (trial % 3 == 0) {
          p.x = q.x = w - 1.0f - static_cast<float>(trial % 2);
        } else {
          p.y = q.y = h - 1.0f - static_cast<float>(trial % 2);
        }
        break;
      case 1:  // along the left or top edge
        if (trial % 3 == 0) {
          p.x = q.x = static_cast<float>(trial % 2);
        } else {
          p.y = q.y = static_cast<float>(trial % 2);
        }
        break;
      case 2:  // nearly level
        q = CPointF(p.x + 0.7f * w, p.y + static_cast<float>(trial % 7) - 3.0f);
        break;
      default:
        break;
    }
    CPointF ep = p, eq = q;
    const unsigned steps = static_cast<unsigned>(trial % 97) * (trial % 11 == 0 ? 4u : 1u);
    CMaxicodeBarcode::CorrectEdge(image, steps, p, q);
    PlainCorrectEdge(image, steps, ep, eq);
    ASSERT_TRUE(p.x == ep.x && p.y == ep.y && q.x == eq.x && q.y == eq.y) << "trial " << trial;
  }
}

// Each blob's counts from CountContours against CountContour on the same blob.
void ExpectSameContourCounts(const CImage& image, const std::vector<tnbc::cBlob*>& blobs, const std::string& what) {
  std::vector<uint32_t> chains, points;
  for (tnbc::cBlob* b : blobs) {
    tnbc::CImageSegmentation::CountContour(image, *b);
    chains.push_back(b->m_uiChainLength);
    points.push_back(b->m_uiContourPointsCount);
    b->m_uiChainLength = b->m_uiContourPointsCount = 12345;
  }
  tnbc::CMaxicodeDetector::CountContours(image, blobs.data(), blobs.size());
  for (size_t i = 0; i < blobs.size(); ++i) {
    ASSERT_EQ(blobs[i]->m_uiChainLength, chains[i]) << what << " blob " << i;
    ASSERT_EQ(blobs[i]->m_uiContourPointsCount, points[i]) << what << " blob " << i;
    blobs[i]->m_uiChainLength = blobs[i]->m_uiContourPointsCount = 12345;
  }
  // Bounded: exact up to the ring filters' bound, past it on both sides of the bound alike.
  tnbc::CMaxicodeDetector::CountContours(image, blobs.data(), blobs.size(), true);
  for (size_t i = 0; i < blobs.size(); ++i) {
    const float bound =
        static_cast<float>(2 * (static_cast<int64_t>(blobs[i]->GetWidth()) + blobs[i]->GetHeight()) - 2) * 1.1f;
    if (static_cast<float>(points[i]) <= bound) {
      ASSERT_EQ(blobs[i]->m_uiChainLength, chains[i]) << what << " bounded blob " << i;
      ASSERT_EQ(blobs[i]->m_uiContourPointsCount, points[i]) << what << " bounded blob " << i;
    } else {
      ASSERT_GT(static_cast<float>(blobs[i]->m_uiContourPointsCount), bound) << what << " bounded blob " << i;
      ASSERT_LE(blobs[i]->m_uiContourPointsCount, points[i]) << what << " bounded blob " << i;
    }
  }
}

TEST(McEquivalence, ContourCountsMatchOneBlobAtATime) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 24; ++trial) {
    // Odd widths, so that boxes end anywhere in a byte and rows carry padding bits.
    CImage image(97 + trial % 9, 71 + trial % 5, false);
    Fill(image, rng, 35 + trial % 30);
    if (trial % 4 == 0)  // one blob wider than the copied rows hold
      for (int x = 2; x < image.m_iWidth - 2; ++x) image.SetPixel(x, 3, true);
    // Blobs of a whole picture and of a region cutting blobs off (their walks leave the box).
    tnbc::SegmentationParameters params;
    tnbc::CRoi roi = image.m_roi;
    if (trial % 2 == 1) {
      roi.left = 9;
      roi.top = 7;
      roi.right = image.m_iWidth - 12;
      roi.bottom = image.m_iHeight - 10;
    }
    tnbc::cBlobList list;
    ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegments(list, image, params, roi), 0);
    // The frame the segmentation whitened painted over again: walks reach the picture's edge.
    if (trial % 3 == 0)
      for (int x = 0; x < image.m_iWidth; ++x) {
        image.SetPixel(x, 0, x % 3 != 0);
        image.SetPixel(x, image.m_iHeight - 1, x % 2 == 0);
      }
    std::vector<tnbc::cBlob*> blobs;
    for (tnbc::cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) blobs.push_back(b);
    ASSERT_GT(blobs.size(), 5u);
    ExpectSameContourCounts(image, blobs, "segmented " + std::to_string(trial));
    // Boxes and starts of any kind: across the picture's edges, starts outside their box or
    // on white, one pixel, and taller or wider than the copy holds.
    std::vector<std::unique_ptr<tnbc::cBlob>> owned;
    std::uniform_int_distribution<int> at(-5, image.m_iWidth + 3), size(1, 40);
    for (int k = 0; k < 60; ++k) {
      const int left = at(rng), top = at(rng) % (image.m_iHeight + 4);
      const int w = k % 15 == 0 ? 70 : size(rng), h = k % 17 == 0 ? 260 : size(rng);
      std::uniform_int_distribution<int> sx(left - 1, left + w), sy(top - 1, top + h);
      owned.push_back(std::make_unique<tnbc::cBlob>(sx(rng), sy(rng), left, left + w - 1, top, top + h - 1, 1.0));
    }
    blobs.clear();
    for (auto& b : owned) blobs.push_back(b.get());
    ExpectSameContourCounts(image, blobs, "boxes " + std::to_string(trial));
  }
}

// Blobs that repeat: a few tile patterns (hexagon-like blots, one with a pixel changed, one
// with a hole) at every byte alignment, some cut by the picture's edge; then the same boxes
// with other starts. Counts carried over between equal copies must match a fresh walk.
TEST(McEquivalence, ContourCountsOfRepeatedBlobs) {
  std::mt19937 rng(99);
  CImage image(211, 157, false);
  const int period = 13;  // walks along x through every byte alignment
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) {
      const int tx = x % period, ty = y % 12, tile = (x / period + y / 12) % 3;
      const int dx = tx - 5, dy = ty - 5;
      bool black = dx * dx + dy * dy <= 18 && std::abs(dx) + std::abs(dy) <= 6;
      if (tile == 1 && tx == 2 && ty == 5) black = !black;   // one pixel off the shape
      if (tile == 2 && dx == 0 && std::abs(dy) <= 1) black = false;  // a hole
      image.SetPixel(x, y, black);
    }
  tnbc::SegmentationParameters params;
  tnbc::cBlobList list;
  ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegments(list, image, params, image.m_roi), 0);
  std::vector<tnbc::cBlob*> blobs;
  for (tnbc::cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) blobs.push_back(b);
  ASSERT_GT(blobs.size(), 100u);
  ExpectSameContourCounts(image, blobs, "tiles");
  std::vector<std::unique_ptr<tnbc::cBlob>> owned;
  for (const tnbc::cBlob* b : blobs) {
    std::uniform_int_distribution<int> sx(b->m_iLeft, b->m_iRight), sy(b->m_iTop, b->m_iBottom);
    for (int k = 0; k < 3; ++k)
      owned.push_back(std::make_unique<tnbc::cBlob>(k == 0 ? b->m_iStartX : sx(rng), k == 0 ? b->m_iStartY : sy(rng),
                                                    b->m_iLeft, b->m_iRight, b->m_iTop, b->m_iBottom, 1.0));
  }
  blobs.clear();
  for (auto& b : owned) blobs.push_back(b.get());
  ExpectSameContourCounts(image, blobs, "tile starts");
}

// The ring segmentation as it was: every component within the limits a blob, contours
// counted in full (one blob at a time) where a filter reads them, the boxes either filter turns down set aside, then the
// two filters deleting blobs from the list.
void PlainRingSegmentation(tnbc::cBlobList& out, CImage& image, std::vector<tnbc::CRectangle<int>>& setAside) {
  tnbc::SegmentationParameters params;
  params.minFillRatio = 0.15;
  params.maxFillRatio = 0.9;
  params.minWidth = params.minHeight = 6;
  params.maxWidth = static_cast<uint32_t>(std::max(image.m_iWidth / 2, 0));
  params.maxHeight = static_cast<uint32_t>(std::max(image.m_iHeight / 2, 0));
  params.computeProfiles = false;
  ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegments(out, image, params, image.m_roi), 0);
  for (tnbc::cBlob* b = out.m_pHead; b != nullptr; b = b->m_pNext) {
    const float ratio = static_cast<float>(b->GetWidth()) / static_cast<float>(b->GetHeight());
    if (!(ratio < 1.0f - 0.2f || ratio > 1.0f + 0.2f) || !(ratio < 0.8f || ratio > 1.2f))
      tnbc::CImageSegmentation::CountContour(image, *b);
  }
  for (const tnbc::cBlob* b = out.m_pHead; b != nullptr; b = b->m_pNext) {
    const float ratio = static_cast<float>(b->GetWidth()) / static_cast<float>(b->GetHeight());
    const float contour = static_cast<float>(2 * (static_cast<int64_t>(b->GetWidth()) + b->GetHeight()) - 2) * 1.1f;
    if (ratio < 0.8f || ratio > 1.2f || static_cast<float>(b->m_uiContourPointsCount) > contour)
      setAside.push_back(tnbc::CRectangle<int>(b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom));
  }
  out.FilterSegmentsByRatio(1.0f, 0.2f);
  out.FilterSegmentsByContourSize(0.1f);
}

// Every field a reader of the ring lists may take, in list order.
std::vector<std::string> RingFields(const tnbc::cBlobList& list) {
  std::vector<std::string> out;
  for (const tnbc::cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) {
    char line[200];
    std::snprintf(line, sizeof line, "%d %d %d %d start %d %d fill %.17g chain %u points %u", b->m_iLeft, b->m_iTop,
                  b->m_iRight, b->m_iBottom, b->m_iStartX, b->m_iStartY, b->m_dPixels, b->m_uiChainLength,
                  b->m_uiContourPointsCount);
    out.push_back(line);
  }
  return out;
}

std::vector<std::vector<int>> BoxList(const std::vector<tnbc::CRectangle<int>>& boxes) {
  std::vector<std::vector<int>> out;
  for (const auto& r : boxes) out.push_back({r.left, r.top, r.right, r.bottom});
  return out;
}

// Pictures full of ring candidates: rings and discs of many sizes (some touching, some cut
// by the picture's edge), near-square and long blots, and noise, at sizes on both sides of
// the one from which the dark segmentation keeps its record.
TEST(McEquivalence, RingListsMatchBlobByBlobFiltering) {
  std::mt19937 rng(6060);
  size_t darkKept = 0, lightKept = 0, turnedDown = 0;
  for (int trial = 0; trial < 16; ++trial) {
    const int width = trial % 2 == 0 ? 133 + trial : 205 + trial, height = trial % 2 == 0 ? 117 : 171 + trial % 3;
    CImage image(width, height, false);
    Fill(image, rng, trial % 4 == 0 ? 8 : 2);
    std::uniform_int_distribution<int> cx(-5, width + 5), cy(-5, height + 5), radius(2, 24), kind(0, 3);
    for (int k = 0; k < 40 + trial * 4; ++k) {
      const int x0 = cx(rng), y0 = cy(rng), r = radius(rng), shape = kind(rng), thickness = 1 + k % 4;
      for (int y = y0 - r - 1; y <= y0 + r + 1; ++y)
        for (int x = x0 - r - 1; x <= x0 + r + 1; ++x) {
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          const int d2 = (x - x0) * (x - x0) + (y - y0) * (y - y0);
          bool black = false;
          if (shape == 0) black = d2 <= r * r && d2 >= (r - thickness) * (r - thickness);  // a ring
          if (shape == 1) black = d2 <= r * r;                                             // a disc
          if (shape == 2) black = std::abs(x - x0) <= r && std::abs(y - y0) <= r * 4 / 5;   // a near-square
          if (shape == 3) black = std::abs(x - x0) <= r && std::abs(y - y0) <= 2;           // a bar
          if (black) image.SetPixel(x, y, true);
        }
    }
    CImage reference(image), referenceInverted(image);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) referenceInverted.SetPixel(x, y, !image.IsBlackPixel(x, y));
    tnbc::CMaxicodeDetector detector(image);
    detector.DoImageSegmentation();
    tnbc::cBlobList dark, light;
    std::vector<tnbc::CRectangle<int>> darkAside, lightAside;
    PlainRingSegmentation(dark, reference, darkAside);
    PlainRingSegmentation(light, referenceInverted, lightAside);
    const std::string what = "trial " + std::to_string(trial);
    EXPECT_EQ(RingFields(detector.m_objDarkBlobs), RingFields(dark)) << what;
    EXPECT_EQ(BoxList(detector.m_xSetAsideBoxes), BoxList(darkAside)) << what;
    EXPECT_EQ(RingFields(detector.m_objLightBlobs), RingFields(light)) << what;
    EXPECT_EQ(BoxList(detector.m_xLightSetAsideBoxes), BoxList(lightAside)) << what;
    darkKept += dark.m_uiCount;
    lightKept += light.m_uiCount;
    turnedDown += darkAside.size() + lightAside.size();
    // Segmented again into the list it made (the filters then judge the blobs already there
    // too), after part of the picture was painted over.
    for (int y = height / 3; y < height / 2; ++y)
      for (int x = 0; x < width; ++x) {
        image.SetPixel(x, y, (x / 7 + y / 7) % 2 == 0);
        reference.SetPixel(x, y, (x / 7 + y / 7) % 2 == 0);
      }
    detector.DoDarkSegmentation();
    PlainRingSegmentation(dark, reference, darkAside);
    EXPECT_EQ(RingFields(detector.m_objDarkBlobs), RingFields(dark)) << what << " again";
    EXPECT_EQ(BoxList(detector.m_xSetAsideBoxes), BoxList(darkAside)) << what << " again";
  }
  // The pictures hold rings either filter keeps and blobs they turn down.
  EXPECT_GT(darkKept, 20u);
  EXPECT_GT(lightKept, 5u);
  EXPECT_GT(turnedDown, 50u);
}

TEST(McEquivalence, FieldTablesMatchTheBuiltField) {
  const tnbc::CGaloisFieldMaxicode built;
  const tnbc::CMaxicodeField& tables = tnbc::CMaxicodeField::Instance();
  EXPECT_EQ(tables.GetSize(), built.GetSize());
  EXPECT_EQ(tables.GetBase(), built.GetBase());
  for (uint32_t a = 0; a < 64; ++a) {
    EXPECT_EQ(tables.Exp(a), built.Exp(a)) << a;
    EXPECT_EQ(tables.BasePower(a), built.BasePower(a)) << a;
    EXPECT_EQ(tables.Log(a), built.Log(a)) << a;
    for (uint32_t b = 0; b < 64; ++b) {
      ASSERT_EQ(tables.Multiply(a, b), built.Multiply(a, b)) << a << " " << b;
      ASSERT_EQ(tables.Divide(a, b), built.Divide(a, b)) << a << " " << b;  // b = 0 included
      ASSERT_EQ(tables.Add(a, b), built.Add(a, b));
      ASSERT_EQ(tables.Subtract(a, b), built.Subtract(a, b));
    }
  }
}

}  // namespace
