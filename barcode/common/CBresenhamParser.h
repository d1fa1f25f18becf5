// CBresenhamParser: walks a straight line given by a CBresenhamVector inside a box and
// reports every pixel to an event handler until the handler asks to stop.
#pragma once

#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImagePixel.h"

namespace tnbc {

class CBresenhamParserEventHandler {
 public:
  virtual ~CBresenhamParserEventHandler() = default;
  virtual void OnBlackPixel(unsigned x, unsigned y) = 0;
  virtual void OnWhitePixel(unsigned x, unsigned y) = 0;
  virtual bool IsStopParsing() = 0;
};

// Finds the first pixel of the barcode colour (black when colour is 1, white otherwise).
class CLookForBarcodeColorPixel : public CBresenhamParserEventHandler {
 public:
  explicit CLookForBarcodeColorPixel(unsigned char colour) : m_bBlackBarcode(colour == 1) {}
  void OnBlackPixel(unsigned x, unsigned y) override;
  void OnWhitePixel(unsigned x, unsigned y) override;
  bool IsStopParsing() override { return m_bFound; }
  bool GetStartCoordinates(unsigned& x, unsigned& y) const;

 private:
  void Found(unsigned x, unsigned y);

  bool m_bBlackBarcode;
  bool m_bFound = false;
  unsigned m_uiX = 0;
  unsigned m_uiY = 0;
};

class CBresenhamParser {
 public:
  static const int c_iDeltaX[8];
  static const int c_iDeltaY[8];

  virtual ~CBresenhamParser() = default;

  // Reports the pixels from (x, y) along the vector while they stay inside
  // [left, right] x [top, bottom] (and inside the image); nothing when the start lies outside.
  void ParseLine(CBresenhamParserEventHandler& handler, const CImage& image,
                 const CBresenhamVector& vector, unsigned x, unsigned y, unsigned top,
                 unsigned left, unsigned bottom, unsigned right);
  // Adds the deltas of one move; false when x or y would become negative (x is written
  // before y is tested).
  static bool UpdatePosition(unsigned& x, unsigned& y, CImagePixel::MOVE move);
};

}  // namespace tnbc
