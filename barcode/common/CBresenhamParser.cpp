/*
 * Steps through an image along a precomputed move list and hands each pixel to a handler by its
 * colour. ParseLine asks the handler whether to stop before it reports a pixel.
 * CLookForBarcodeColorPixel uses this to end the walk at its first hit; nothing resets that hit,
 * so each search needs a new object.
 */
#include "barcode/common/CBresenhamParser.h"

#include <algorithm>

namespace tnbc {

// Indexed by the move value: 0 is right, and each next value turns 45 degrees clockwise on screen,
// so 2 is down.
const int CBresenhamParser::c_iDeltaX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int CBresenhamParser::c_iDeltaY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

void CLookForBarcodeColorPixel::Found(unsigned x, unsigned y) {
  if (m_bFound) return;
  m_bFound = true;
  m_uiX = x;
  m_uiY = y;
}

void CLookForBarcodeColorPixel::OnBlackPixel(unsigned x, unsigned y) {
  if (m_bBlackBarcode) Found(x, y);
}

void CLookForBarcodeColorPixel::OnWhitePixel(unsigned x, unsigned y) {
  if (!m_bBlackBarcode) Found(x, y);
}

bool CLookForBarcodeColorPixel::GetStartCoordinates(unsigned& x, unsigned& y) const {
  if (!m_bFound) return false;
  x = m_uiX;
  y = m_uiY;
  return true;
}

bool CBresenhamParser::UpdatePosition(unsigned& x, unsigned& y, CImagePixel::MOVE move) {
  const int m = static_cast<int>(move) & 7;
  const int64_t nx = static_cast<int64_t>(x) + c_iDeltaX[m];
  if (nx < 0) return false;
  x = static_cast<unsigned>(nx);
  const int64_t ny = static_cast<int64_t>(y) + c_iDeltaY[m];
  if (ny < 0) return false;
  y = static_cast<unsigned>(ny);
  return true;
}

void CBresenhamParser::ParseLine(CBresenhamParserEventHandler& handler, const CImage& image,
                                 const CBresenhamVector& vector, unsigned x, unsigned y,
                                 unsigned top, unsigned left, unsigned bottom, unsigned right) {
  // Must come first: with a width of 0 the cast of -1 below would give a huge right edge and the
  // clamp would do nothing.
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return;
  // The box never reaches outside the image.
  right = std::min(right, static_cast<unsigned>(image.m_iWidth - 1));
  bottom = std::min(bottom, static_cast<unsigned>(image.m_iHeight - 1));
  auto inside = [&](unsigned px, unsigned py) {
    return px >= left && px <= right && py >= top && py <= bottom;
  };
  if (!inside(x, y)) return;
  unsigned index = 0;
  while (!handler.IsStopParsing()) {
    if (image.IsBlackPixel(static_cast<int>(x), static_cast<int>(y))) {
      handler.OnBlackPixel(x, y);
    } else {
      handler.OnWhitePixel(x, y);
    }
    const CImagePixel::MOVE move = vector.GetMove(index);
    index = (index + 1) % CBresenhamVector::c_uiMovesCount;
    if (!UpdatePosition(x, y, move) || !inside(x, y)) return;
  }
}

}  // namespace tnbc
