#include "barcode/1d/reader/CCornerDetector1D.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

namespace {

// Set bits of a word (portable: no popcount instruction is assumed).
inline unsigned BitCount(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((v * 0x0101010101010101ull) >> 56);
}

// Colour changes between neighbouring pixels x and x + 1 of one packed row (most significant
// bit first) for every x in [lo, hi). The row holds rowBytes bytes; nothing beyond is read.
unsigned RowTransitions(const unsigned char* row, int64_t rowBytes, int64_t lo, int64_t hi) {
  unsigned changes = 0;
  while (lo < hi) {
    // The bytes of pixels lo to min(hi, lo + 55) (at most eight): pairs (j, j + 1) for
    // the first 56 pixels j from the first byte's first pixel.
    const int64_t first = lo >> 3;
    const int64_t base = first << 3;
    const int64_t to = std::min<int64_t>(hi - base, 56);  // pairs [lo - base, to)
    const int64_t last = std::min<int64_t>((base + to) >> 3, rowBytes - 1);
    uint64_t word = 0;
    for (int64_t b = first; b <= last; ++b) {
      word |= static_cast<uint64_t>(row[b]) << (56 - 8 * (b - first));
    }
    const uint64_t differ = word ^ (word << 1);  // bit 63 - j: pixel j against pixel j + 1
    const uint64_t pairs = (~uint64_t{0} >> (lo - base)) & ~(~uint64_t{0} >> to);
    changes += BitCount(differ & pairs);
    lo = base + to;
  }
  return changes;
}

// A walker over the move table of one vector that counts colour changes along a line.
class TransitionCounter {
 public:
  TransitionCounter(const CImage& image, const CImagePixel::MOVE* table) : image_(image) {
    static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    sumX_[0] = sumY_[0] = 0;
    for (unsigned k = 0; k < kMoves; ++k) {
      table_[k] = table[k];
      dx_[k] = kDx[static_cast<int>(table[k]) & 7];
      dy_[k] = kDy[static_cast<int>(table[k]) & 7];
      sumX_[k + 1] = sumX_[k] + dx_[k];
      sumY_[k + 1] = sumY_[k] + dy_[k];
    }
    // Lengths of the runs of one horizontal move (up to the table's end).
    for (unsigned k = kMoves; k-- > 0;) {
      const bool horizontal = dy_[k] == 0 && dx_[k] != 0;
      along_[k] = !horizontal ? 0
                  : (k + 1 < kMoves && dy_[k + 1] == 0 && dx_[k + 1] == dx_[k]) ? along_[k + 1] + 1
                                                                               : 1;
    }
  }

  // Colour changes met on `moves` steps from (x, y), which lies in the image; the point
  // reached (the walk stops early at the image border). Counting may stop once `enough`
  // changes were met: the point reached is then still the walk's end.
  unsigned Count(uint32_t x, uint32_t y, unsigned moves, unsigned enough, int32_t& endX,
                 int32_t& endY) const {
    const int64_t cycles = moves / kMoves;
    const unsigned rest = moves % kMoves;
    const int64_t ex = x + cycles * sumX_[kMoves] + sumX_[rest];
    const int64_t ey = y + cycles * sumY_[kMoves] + sumY_[rest];
    if (!image_.Contains(static_cast<int>(std::clamp<int64_t>(ex, -1, INT32_MAX)),
                         static_cast<int>(std::clamp<int64_t>(ey, -1, INT32_MAX)))) {
      return CountAlongTheBorder(x, y, moves, endX, endY);
    }
    // A straight line moves monotonically in x and y: with both ends inside the image no
    // step leaves it.
    endX = static_cast<int32_t>(ex);
    endY = static_cast<int32_t>(ey);
    const ptrdiff_t stride = image_.m_iStride;
    const int64_t rowBytes = (static_cast<int64_t>(image_.m_iWidth) + 7) / 8;
    const unsigned char* row = image_.RowAddress(static_cast<int>(y));
    int64_t px = x;
    unsigned colour = (row[px >> 3] >> (7 - (px & 7))) & 1u;
    unsigned changes = 0;
    for (unsigned k = 0, t = 0; k < moves && changes < enough;) {
      if (along_[t] >= 2) {
        // A stretch along the row: its pixel pairs counted a word at a time.
        const unsigned n = std::min<unsigned>(along_[t], moves - k);
        const int64_t next = px + static_cast<int64_t>(n) * dx_[t];
        changes += RowTransitions(row, rowBytes, std::min(px, next), std::max(px, next));
        px = next;
        colour = (row[px >> 3] >> (7 - (px & 7))) & 1u;
        k += n;
        t += n;
        if (t == kMoves) t = 0;
        continue;
      }
      px += dx_[t];
      row -= dy_[t] * stride;  // rows are stored bottom-up
      if (++t == kMoves) t = 0;
      ++k;
      const unsigned c = (row[px >> 3] >> (7 - (px & 7))) & 1u;
      if (c != colour) {
        colour = c;
        ++changes;
      }
    }
    return changes;
  }

 private:
  static constexpr unsigned kMoves = CBresenhamVector::c_uiMovesCount;

  unsigned CountAlongTheBorder(uint32_t x, uint32_t y, unsigned moves, int32_t& endX,
                               int32_t& endY) const {
    CImagePixel cursor(image_, x, y);
    unsigned changes = 0;
    unsigned char colour = cursor.Colour();
    for (unsigned k = 0; k < moves; ++k) {
      if (!cursor.Move(table_[k % kMoves])) break;
      const unsigned char c = cursor.Colour();
      if (c != colour) {
        ++changes;
        colour = c;
      }
    }
    endX = static_cast<int32_t>(cursor.X());
    endY = static_cast<int32_t>(cursor.Y());
    return changes;
  }

  const CImage& image_;
  CImagePixel::MOVE table_[kMoves];
  int dx_[kMoves];
  int dy_[kMoves];
  unsigned along_[kMoves];
  int64_t sumX_[kMoves + 1];
  int64_t sumY_[kMoves + 1];
};

bool SideLong(float a, float b) { return std::abs(a - b) >= CCornerDetector1D::c_uiMinimumLengthForSide; }

}  // namespace

void CCornerDetector1D::DetectTwoCorners(int32_t& xA, int32_t& yA, int32_t& xB, int32_t& yB,
                                         const CImage& image,
                                         const CBresenhamFourVectors& vectors,
                                         bool towardsVector1, bool strict) {
  if (!image.Contains(xA, yA)) return;
  // The step tables this walk needs, prepared once.
  const TransitionCounter across(image, vectors[0].GetMoves());
  CImagePixel::MOVE side[CBresenhamVector::c_uiMovesCount];
  const CBresenhamVector& sideVector = vectors[towardsVector1 ? 1 : 3];
  std::copy(sideVector.GetMoves(), sideVector.GetMoves() + CBresenhamVector::c_uiMovesCount,
            side);

  const int64_t dx = std::llabs(static_cast<int64_t>(xB) - xA);
  const int64_t dy = std::llabs(static_cast<int64_t>(yB) - yA);
  const unsigned length = static_cast<unsigned>(std::min<int64_t>(std::max(dx, dy), UINT32_MAX));
  int32_t endX = 0, endY = 0;
  const unsigned first = across.Count(static_cast<uint32_t>(xA), static_cast<uint32_t>(yA),
                                      length, UINT32_MAX, endX, endY);
  const unsigned half = first / 2;
  const unsigned high = 3 * first / 4;
  const unsigned whiteLimit = length / 4;

  CImagePixel cursor(image, static_cast<uint32_t>(xA), static_cast<uint32_t>(yA));
  unsigned failures = 0;
  unsigned step = 0;
  while (failures < c_uiMaxConsecutiveTracesForQuietZone) {
    if (!cursor.Move(side[step])) break;
    step = (step + 1) % CBresenhamVector::c_uiMovesCount;
    // Whether the line counts depends only on reaching half (strict: three quarters) of
    // the first line's transitions, so counting stops there.
    unsigned changes = 0;
    if (length != 0) {
      changes = across.Count(cursor.X(), cursor.Y(), length, strict ? high : half, endX, endY);
    } else {
      endX = static_cast<int32_t>(cursor.X());
      endY = static_cast<int32_t>(cursor.Y());
    }
    bool counts = changes >= half;
    if (strict && counts && changes < high) {
      counts = cTrace::GetWhiteRunMaxLength(cursor.X(), cursor.Y(), length, image,
                                            vectors[0]) <= whiteLimit;
    }
    if (counts) {
      failures = 0;
      xA = static_cast<int32_t>(cursor.X());
      yA = static_cast<int32_t>(cursor.Y());
      xB = endX;
      yB = endY;
    } else {
      ++failures;
    }
  }
}

int32_t CCornerDetector1D::DetectCorners(const CImage& image, cBarcode& barcode,
                                         const CCornerDetectionParameters1D& p,
                                         const CBresenhamFourVectors& vectors, bool strict) {
  int32_t xA1 = p.xA, yA1 = p.yA, xB1 = p.xB, yB1 = p.yB;
  int32_t xA2 = p.xA, yA2 = p.yA, xB2 = p.xB, yB2 = p.yB;
  DetectTwoCorners(xA1, yA1, xB1, yB1, image, vectors, true, strict);
  DetectTwoCorners(xA2, yA2, xB2, yB2, image, vectors, false, strict);
  CBarcodePosition& q = barcode.position;
  q.x1 = static_cast<float>(xA1);
  q.y1 = static_cast<float>(yA1);
  q.x2 = static_cast<float>(xB1);
  q.y2 = static_cast<float>(yB1);
  q.x3 = static_cast<float>(xB2);
  q.y3 = static_cast<float>(yB2);
  q.x4 = static_cast<float>(xA2);
  q.y4 = static_cast<float>(yA2);
  bool ok;
  if (!barcode.IsVertical()) {
    ok = SideLong(q.y3, q.y2) && SideLong(q.y4, q.y1) && SideLong(q.x2, q.x1) &&
         SideLong(q.x3, q.x4);
  } else {
    ok = SideLong(q.y1, q.y2) && SideLong(q.x2, q.x3) && SideLong(q.y3, q.y4) &&
         SideLong(q.x4, q.x1);
  }
  return ok ? kStatusOk : kStatusCornersTooClose;
}

}  // namespace tnbc
