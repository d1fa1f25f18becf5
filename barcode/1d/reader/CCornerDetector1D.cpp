#include "barcode/1d/reader/CCornerDetector1D.h"

#include <algorithm>
#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

namespace {

// Colour changes met on `moves` steps of the vector from the cursor's pixel; the point
// reached (the walk stops early at the image border).
unsigned CountTransitions(const CImage& image, uint32_t x, uint32_t y, unsigned moves,
                          const CImagePixel::MOVE* table, int32_t& endX, int32_t& endY) {
  CImagePixel cursor(image, x, y);
  unsigned changes = 0;
  unsigned char colour = cursor.Colour();
  for (unsigned k = 0; k < moves; ++k) {
    if (!cursor.Move(table[k % CBresenhamVector::c_uiMovesCount])) break;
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

bool SideLong(float a, float b) { return std::abs(a - b) >= CCornerDetector1D::c_uiMinimumLengthForSide; }

}  // namespace

void CCornerDetector1D::DetectTwoCorners(int32_t& xA, int32_t& yA, int32_t& xB, int32_t& yB,
                                         const CImage& image,
                                         const CBresenhamFourVectors& vectors,
                                         bool towardsVector1, bool strict) {
  if (!image.Contains(xA, yA)) return;
  // The step tables this walk needs, copied once.
  CImagePixel::MOVE across[CBresenhamVector::c_uiMovesCount];
  CImagePixel::MOVE side[CBresenhamVector::c_uiMovesCount];
  std::copy(vectors[0].GetMoves(), vectors[0].GetMoves() + CBresenhamVector::c_uiMovesCount,
            across);
  const CBresenhamVector& sideVector = vectors[towardsVector1 ? 1 : 3];
  std::copy(sideVector.GetMoves(), sideVector.GetMoves() + CBresenhamVector::c_uiMovesCount,
            side);

  const int64_t dx = std::llabs(static_cast<int64_t>(xB) - xA);
  const int64_t dy = std::llabs(static_cast<int64_t>(yB) - yA);
  const unsigned length = static_cast<unsigned>(std::min<int64_t>(std::max(dx, dy), UINT32_MAX));
  int32_t endX = 0, endY = 0;
  const unsigned first = CountTransitions(image, static_cast<uint32_t>(xA),
                                          static_cast<uint32_t>(yA), length, across, endX, endY);
  const unsigned half = first / 2;
  const unsigned high = 3 * first / 4;
  const unsigned whiteLimit = length / 4;

  CImagePixel cursor(image, static_cast<uint32_t>(xA), static_cast<uint32_t>(yA));
  unsigned failures = 0;
  unsigned step = 0;
  while (failures < c_uiMaxConsecutiveTracesForQuietZone) {
    if (!cursor.Move(side[step])) break;
    step = (step + 1) % CBresenhamVector::c_uiMovesCount;
    unsigned changes = 0;
    if (length != 0) {
      changes = CountTransitions(image, cursor.X(), cursor.Y(), length, across, endX, endY);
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
