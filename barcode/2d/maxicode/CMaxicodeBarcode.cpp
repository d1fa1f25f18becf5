#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/Point.h"

namespace {

using tnbc::CBresenhamVector;
using tnbc::CImage;
using tnbc::CPointF;

constexpr unsigned kMaxSteps = CBresenhamVector::c_uiMovesCount;

int Round(float v) {
  const float r = v + 0.5f;
  if (!(r > -1.0e9f && r < 1.0e9f)) return -1000000000;
  return static_cast<int>(r);
}

bool InsideRoi(const CImage& image, int x, int y) {
  const tnbc::CRoi& roi = image.m_roi;
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

void Step(int& x, int& y, tnbc::CImagePixel::MOVE move) {
  static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  x += dx[move];
  y += dy[move];
}

// The moves of a walk of `steps` pixels along a vector as pixel and row-address steps, and
// the box of the positions it visits (the start at 0, 0; the last move leads nowhere read).
struct SegmentWalk {
  // Walks longer than this are only taken pixel by pixel.
  static constexpr unsigned c_uiMaxPrepared = 4096;

  SegmentWalk(const CImage& image, unsigned steps, const CBresenhamVector& vector) : m_uiSteps(steps) {
    static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    if (steps > c_uiMaxPrepared) return;
    m_bPrepared = true;
    if (steps > 0) {  // filled below: no need to clear
      m_xDx.reset(new int[steps]);
      m_xRowStep.reset(new ptrdiff_t[steps]);
    }
    int x = 0, y = 0;
    for (unsigned i = 0; i < steps; ++i) {
      m_iMinX = std::min(m_iMinX, x);
      m_iMaxX = std::max(m_iMaxX, x);
      m_iMinY = std::min(m_iMinY, y);
      m_iMaxY = std::max(m_iMaxY, y);
      const int d = static_cast<int>(vector.GetMove(i)) & 7;
      m_xDx[i] = dx[d];
      // Rows are stored bottom-up: a row further down lies one stride before.
      m_xRowStep[i] = -static_cast<ptrdiff_t>(dy[d]) * image.m_iStride;
      x += dx[d];
      y += dy[d];
    }
  }

  unsigned m_uiSteps;
  bool m_bPrepared = false;
  int m_iMinX = 0, m_iMaxX = 0, m_iMinY = 0, m_iMaxY = 0;
  std::unique_ptr<int[]> m_xDx;
  std::unique_ptr<ptrdiff_t[]> m_xRowStep;
};

// Whether the walk of CTraceComputation::GetBlackPixelsOnSegment from (x, y) meets a black
// pixel: the same pixels in the same order (a step that would leave the image is not taken,
// a pixel outside the region ends the walk), stopped at the first black one. A walk whose
// box lies inside the region and the image takes every step and reads every position, and
// is read without those tests.
bool AnyBlackOnSegment(const CImage& image, int x, int y, const SegmentWalk& walk, const CBresenhamVector& vector) {
  static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  const unsigned steps = walk.m_uiSteps;
  const tnbc::CRoi& roi = image.m_roi;
  const int64_t width = image.m_iWidth, height = image.m_iHeight;
  const int64_t left = std::max<int64_t>(roi.left, 0), top = std::max<int64_t>(roi.top, 0);
  const int64_t right = std::min<int64_t>(roi.right, width - 1), bottom = std::min<int64_t>(roi.bottom, height - 1);
  int64_t px = x, py = y;
  if (px < left || px > right || py < top || py > bottom) return false;
  if (walk.m_bPrepared && px + walk.m_iMinX >= left && px + walk.m_iMaxX <= right && py + walk.m_iMinY >= top &&
      py + walk.m_iMaxY <= bottom) {
    const unsigned char* row = image.RowAddress(static_cast<int>(py));
    const int* stepX = walk.m_xDx.get();
    const ptrdiff_t* stepRow = walk.m_xRowStep.get();
    for (unsigned i = 0; i < steps; ++i) {
      if ((row[px >> 3] & (0x80u >> (px & 7))) == 0) return true;
      px += stepX[i];
      row += stepRow[i];
    }
    return false;
  }
  const tnbc::CImagePixel::MOVE* moves = vector.GetMoves();
  for (unsigned i = 0; i < steps; ++i) {
    if (px < left || px > right || py < top || py > bottom) return false;
    if ((image.RowAddress(static_cast<int>(py))[px >> 3] & (0x80u >> (px & 7))) == 0) return true;
    const int d = static_cast<int>(moves[i % kMaxSteps]) & 7;
    const int64_t nx = px + dx[d], ny = py + dy[d];
    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
    px = nx;
    py = ny;
  }
  return false;
}

}  // namespace

void CMaxicodeBarcode::Clear() {
  x1 = y1 = x2 = y2 = x3 = y3 = x4 = y4 = 0.0f;
  centreX = centreY = 0.0f;
  length = 0;
  std::memset(value, 0, sizeof value);
  mode = 0;
  confidence = 0;
}

void CMaxicodeBarcode::CorrectEdge(const CImage& image, unsigned steps, CPointF& p, CPointF& q) {
  double phi = std::atan2(static_cast<double>(p.y) - q.y, static_cast<double>(q.x) - p.x) * 180.0 / 3.141592653589793;
  if (phi < 0.0) phi += 360.0;
  int px = Round(p.x), py = Round(p.y), qx = Round(q.x), qy = Round(q.y);
  const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
  const double length = std::sqrt(dx * dx + dy * dy) + 0.5;
  const unsigned l = length > 0.0 && length < 1.0e6 ? static_cast<unsigned>(length) : 0u;
  const CBresenhamVector along(phi);
  const SegmentWalk walk(image, l, along);
  // The side moves, worked out when a side first moves (most edges move one way only).
  std::optional<CBresenhamVector> inward, outward;
  // The step sequences hold 250 moves: no side moves further.
  const unsigned n = std::min(steps, kMaxSteps);
  int rpx = px, rpy = py, rqx = qx, rqy = qy;
  unsigned k = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (!InsideRoi(image, px, py) || !InsideRoi(image, qx, qy)) break;
    if (!AnyBlackOnSegment(image, px, py, walk, along)) break;
    rpx = px, rpy = py, rqx = qx, rqy = qy;
    if (!outward) outward.emplace(phi + 90.0);
    const tnbc::CImagePixel::MOVE move = outward->GetMove(k++);
    Step(px, py, move);
    Step(qx, qy, move);
  }
  k = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (!InsideRoi(image, px, py) || !InsideRoi(image, qx, qy)) break;
    if (AnyBlackOnSegment(image, px, py, walk, along)) break;
    rpx = px, rpy = py, rqx = qx, rqy = qy;
    if (!inward) inward.emplace(phi - 90.0);
    const tnbc::CImagePixel::MOVE move = inward->GetMove(k++);
    Step(px, py, move);
    Step(qx, qy, move);
  }
  p = CPointF(static_cast<float>(rpx), static_cast<float>(rpy));
  q = CPointF(static_cast<float>(rqx), static_cast<float>(rqy));
}

void CMaxicodeBarcode::CorrectPosition(const CImage& image) {
  const double top = std::hypot(static_cast<double>(x2) - x1, static_cast<double>(y2) - y1);
  const double bottom = std::hypot(static_cast<double>(x3) - x4, static_cast<double>(y3) - y4);
  const double n = std::floor((top + bottom) / 30.0);
  const unsigned steps = n > 0.0 && n < 1.0e6 ? static_cast<unsigned>(n) : 0u;
  CPointF c[4] = {CPointF(x1, y1), CPointF(x2, y2), CPointF(x3, y3), CPointF(x4, y4)};
  for (int i = 0; i < 4; ++i) CorrectEdge(image, steps, c[i], c[(i + 1) % 4]);
  x1 = c[0].x;
  y1 = c[0].y;
  x2 = c[1].x;
  y2 = c[1].y;
  x3 = c[2].x;
  y3 = c[2].y;
  x4 = c[3].x;
  y4 = c[3].y;
}

void CMaxicodeBarcode::ClampToImage(const CImage& image) {
  const double top = std::hypot(static_cast<double>(x2) - x1, static_cast<double>(y2) - y1);
  const double bottom = std::hypot(static_cast<double>(x3) - x4, static_cast<double>(y3) - y4);
  const double pitch = (top + bottom) / 60.0;
  const tnbc::CRoi& roi = image.m_roi;
  auto clamp = [&](float& v, int low, int high) {
    const double d = v;
    if (d < low && low - d < pitch) v = static_cast<float>(low);
    if (d > high && d - high < pitch) v = static_cast<float>(high);
  };
  float* xs[4] = {&x1, &x2, &x3, &x4};
  float* ys[4] = {&y1, &y2, &y3, &y4};
  for (int i = 0; i < 4; ++i) {
    clamp(*xs[i], roi.left, roi.right);
    clamp(*ys[i], roi.top, roi.bottom);
  }
}
