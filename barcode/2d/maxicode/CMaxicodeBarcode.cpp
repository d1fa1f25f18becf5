#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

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

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The moves of CBresenhamVector(angle), made one at a time instead of read from its array:
// the main move of the angle's octant, or its second move where the error term is not
// negative. After 250 moves exactly r of them were second moves and the error term is back
// where it started, so the moves go on as the vector's moves taken cyclically.
class LineMoves {
 public:
  explicit LineMoves(double angleDegrees) {
    // As CBresenhamVector::ComputeArray works out its octant and slope.
    if (!std::isfinite(angleDegrees)) angleDegrees = 0.0;
    double a = angleDegrees - 360.0 * std::floor(angleDegrees / 360.0);
    a = (a == 360.0) ? 0.0 : a * 3.141592653589793 / 180.0;
    double octantValue = std::fmod(std::floor(angleDegrees / 45.0), 8.0);
    if (octantValue < 0) octantValue += 8.0;
    const int octant = static_cast<int>(octantValue) & 7;
    const int mainMove = static_cast<int>(CBresenhamVector::m_xmMainDirection[octant]) & 7;
    const int secondMove = static_cast<int>(CBresenhamVector::m_xmSecondDirection[octant]) & 7;
    const double s = std::fabs(std::sin(a));
    const double c = std::fabs(std::cos(a));
    m_iR = static_cast<int>(std::floor(std::min(s, c) * 250.0 / std::max(s, c) + 0.5));
    m_iError = 2 * m_iR - 250;
    m_iMainDx = kDx[mainMove];
    m_iMainDy = kDy[mainMove];
    m_iSecondDx = kDx[secondMove];
    m_iSecondDy = kDy[secondMove];
  }

  // The next move's step.
  void Next(int& dx, int& dy) {
    if (m_iError < 0) {
      dx = m_iMainDx;
      dy = m_iMainDy;
      m_iError += 2 * m_iR;
    } else {
      dx = m_iSecondDx;
      dy = m_iSecondDy;
      m_iError += 2 * m_iR - 500;
    }
  }

  // How many of the first k moves are second moves: the error term after k moves,
  // 2r - 250 + 2rk - 500 s, stays in [2r - 500, 2r).
  int64_t SecondMoves(int64_t k) const { return (2 * static_cast<int64_t>(m_iR) * k + 250) / 500; }

  int m_iR = 0, m_iError = 0;
  int m_iMainDx = 0, m_iMainDy = 0, m_iSecondDx = 0, m_iSecondDy = 0;
};

// Whether the walk of CTraceComputation::GetBlackPixelsOnSegment from (x, y) along `line`
// (`steps` pixels) meets a black pixel: the same pixels in the same order (a step that
// would leave the image is not taken, a pixel outside the region ends the walk), stopped at
// the first black one. Both moves of a line step the same way along each axis (or not at
// all), so the walk's box is spanned by its first and last pixels; a walk whose box lies
// inside the region and the image takes every step and reads every position, and is read
// without those tests.
bool AnyBlackOnSegment(const CImage& image, int x, int y, unsigned steps, LineMoves line) {
  const tnbc::CRoi& roi = image.m_roi;
  const int64_t width = image.m_iWidth, height = image.m_iHeight;
  const int64_t left = std::max<int64_t>(roi.left, 0), top = std::max<int64_t>(roi.top, 0);
  const int64_t right = std::min<int64_t>(roi.right, width - 1), bottom = std::min<int64_t>(roi.bottom, height - 1);
  int64_t px = x, py = y;
  if (px < left || px > right || py < top || py > bottom) return false;
  if (steps == 0) return false;
  const int64_t last = steps - 1;
  const int64_t second = line.SecondMoves(last);
  const int64_t endX = px + line.m_iMainDx * (last - second) + line.m_iSecondDx * second;
  const int64_t endY = py + line.m_iMainDy * (last - second) + line.m_iSecondDy * second;
  if (endX >= left && endX <= right && endY >= top && endY <= bottom) {
    // Rows are stored bottom-up: a row further down lies one stride before.
    const ptrdiff_t stride = image.m_iStride;
    const ptrdiff_t mainRow = -static_cast<ptrdiff_t>(line.m_iMainDy) * stride;
    const ptrdiff_t secondRow = -static_cast<ptrdiff_t>(line.m_iSecondDy) * stride;
    const int mainDx = line.m_iMainDx, secondDx = line.m_iSecondDx;
    const int r2 = 2 * line.m_iR;
    int e = line.m_iError;
    const unsigned char* row = image.RowAddress(static_cast<int>(py));
    // The moves in the main direction that follow the current pixel before the next side
    // move, at most remaining - 1: none from a non-negative error term; from a negative term
    // e the next (-e + 2r - 1) / 2r moves keep to the main direction.
    const auto MainMovesAhead = [&](int64_t remaining) -> int64_t {
      if (e >= 0) return 0;
      if (r2 <= 0) return remaining - 1;
      return std::min<int64_t>(remaining - 1, static_cast<unsigned>(r2 - 1 - e) / static_cast<unsigned>(r2));
    };
    if (mainRow == 0 && 8 * r2 <= 500) {
      // A walk mostly along its row: the pixels between two row changes are read together,
      // a byte at a time.
      int64_t remaining = steps;
      for (;;) {
        const int64_t same = MainMovesAhead(remaining);
        const int64_t end = px + mainDx * same;
        const int64_t from = std::min(px, end), to = std::max(px, end);
        for (int64_t b = from >> 3; b <= to >> 3; ++b) {
          unsigned mask = 0xFFu;
          if (b == from >> 3) mask &= 0xFFu >> (from & 7);
          if (b == to >> 3) mask &= (0xFF00u >> ((to & 7) + 1)) & 0xFFu;
          if ((~static_cast<unsigned>(row[b]) & mask) != 0) return true;
        }
        remaining -= same + 1;
        if (remaining <= 0) return false;
        // The moves along the row, then the row change.
        e += static_cast<int>(same) * r2 + r2 - 500;
        px = end + secondDx;
        row += secondRow;
      }
    }
    if (mainDx == 0 && 8 * r2 <= 500) {
      // A walk mostly along its column: between two column changes the same bit is read
      // down (or up) the rows.
      int64_t remaining = steps;
      for (;;) {
        const int64_t same = MainMovesAhead(remaining);
        const unsigned char* const column = row + (px >> 3);
        const unsigned mask = 0x80u >> (px & 7);
        // The run's same + 1 pixels, four rows to a test.
        int64_t i = 0;
        for (; i + 4 <= same + 1; i += 4) {
          const ptrdiff_t at = static_cast<ptrdiff_t>(i) * mainRow;
          const unsigned all = column[at] & column[at + mainRow] & column[at + 2 * mainRow] & column[at + 3 * mainRow];
          if ((all & mask) == 0) return true;
        }
        for (; i <= same; ++i)
          if ((column[static_cast<ptrdiff_t>(i) * mainRow] & mask) == 0) return true;
        row += static_cast<ptrdiff_t>(same) * mainRow;
        remaining -= same + 1;
        if (remaining <= 0) return false;
        e += static_cast<int>(same) * r2 + r2 - 500;
        px += secondDx;
        row += secondRow;
      }
    }
    for (unsigned i = 0; i < steps; ++i) {
      if ((row[px >> 3] & (0x80u >> (px & 7))) == 0) return true;
      const bool main = e < 0;
      px += main ? mainDx : secondDx;
      row += main ? mainRow : secondRow;
      e += main ? r2 : r2 - 500;
    }
    return false;
  }
  for (unsigned i = 0; i < steps; ++i) {
    if (px < left || px > right || py < top || py > bottom) return false;
    if ((image.RowAddress(static_cast<int>(py))[px >> 3] & (0x80u >> (px & 7))) == 0) return true;
    int dx = 0, dy = 0;
    line.Next(dx, dy);
    const int64_t nx = px + dx, ny = py + dy;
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
  const LineMoves along(phi);
  // The step sequences hold 250 moves: no side moves further.
  const unsigned n = std::min(steps, kMaxSteps);
  int rpx = px, rpy = py, rqx = qx, rqy = qy;
  // The side moves, worked out when a side first moves (most edges move one way only).
  std::optional<LineMoves> inward, outward;
  for (unsigned i = 0; i < n; ++i) {
    if (!InsideRoi(image, px, py) || !InsideRoi(image, qx, qy)) break;
    if (!AnyBlackOnSegment(image, px, py, l, along)) break;
    rpx = px, rpy = py, rqx = qx, rqy = qy;
    if (!outward) outward.emplace(phi + 90.0);
    int mx = 0, my = 0;
    outward->Next(mx, my);
    px += mx, py += my, qx += mx, qy += my;
  }
  for (unsigned i = 0; i < n; ++i) {
    if (!InsideRoi(image, px, py) || !InsideRoi(image, qx, qy)) break;
    if (AnyBlackOnSegment(image, px, py, l, along)) break;
    rpx = px, rpy = py, rqx = qx, rqy = qy;
    if (!inward) inward.emplace(phi - 90.0);
    int mx = 0, my = 0;
    inward->Next(mx, my);
    px += mx, py += my, qx += mx, qy += my;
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
