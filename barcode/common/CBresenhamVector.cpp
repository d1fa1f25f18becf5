/*
 * Precomputes a line with an integer error term: the angle's octant picks one straight and one
 * diagonal move, and the smaller of sine and cosine over the larger sets how often the diagonal
 * one is taken.
 */
#include "barcode/common/CBresenhamVector.h"

#include <algorithm>
#include <cmath>

namespace tnbc {

const CImagePixel::MOVE CBresenhamVector::m_xmMainDirection[8] = {
    CImagePixel::kRight, CImagePixel::kUp,   CImagePixel::kUp,   CImagePixel::kLeft,
    CImagePixel::kLeft,  CImagePixel::kDown, CImagePixel::kDown, CImagePixel::kRight};
const CImagePixel::MOVE CBresenhamVector::m_xmSecondDirection[8] = {
    CImagePixel::kRightUp,  CImagePixel::kRightUp,  CImagePixel::kLeftUp,
    CImagePixel::kLeftUp,   CImagePixel::kLeftDown, CImagePixel::kLeftDown,
    CImagePixel::kRightDown, CImagePixel::kRightDown};

CBresenhamVector::CBresenhamVector() { ComputeArray(0.0); }

CBresenhamVector::CBresenhamVector(double angleDegrees) { ComputeArray(angleDegrees); }

void CBresenhamVector::ComputeArray(double angleDegrees) {
  // A direction that is no number is taken as 0 degrees.
  if (!std::isfinite(angleDegrees)) angleDegrees = 0.0;
  m_dAngle = angleDegrees;
  double a = angleDegrees - 360.0 * std::floor(angleDegrees / 360.0);
  a = (a == 360.0) ? 0.0 : a * 3.141592653589793 / 180.0;
  // The low three bits of floor(angle / 45), as a non-negative value modulo 8.
  double octantValue = std::fmod(std::floor(angleDegrees / 45.0), 8.0);
  // fmod keeps the sign: -90 degrees gives -2, which becomes octant 6, where the main move is
  // down.
  if (octantValue < 0) octantValue += 8.0;
  const int octant = static_cast<int>(octantValue) & 7;
  const CImagePixel::MOVE mainMove = m_xmMainDirection[octant];
  const CImagePixel::MOVE secondMove = m_xmSecondDirection[octant];
  const double s = std::fabs(std::sin(a));
  const double c = std::fabs(std::cos(a));
  // r is the number of diagonal moves among the 250: at 30 degrees, 0.5 * 250 / 0.866 + 0.5 floors
  // to 144. After 250 steps the error term is back at its start value, so repeating the moves
  // continues the line without a jump.
  const int r = static_cast<int>(std::floor(std::min(s, c) * 250.0 / std::max(s, c) + 0.5));
  int e = 2 * r - 250;
  for (unsigned i = 0; i < c_uiMovesCount; ++i) {
    if (e < 0) {
      m_xMoves[i] = mainMove;
      e += 2 * r;
    } else {
      m_xMoves[i] = secondMove;
      e += 2 * r - 500;
    }
  }
}

}  // namespace tnbc
