// CImagePixel: a cursor over a CImage that keeps the address of the byte holding its pixel,
// so that stepping costs no multiplication.
#pragma once

#include <cstdint>

#include "barcode/common/CImage.h"

namespace tnbc {

class CImagePixel {
 public:
  // Step directions, y growing downwards.
  enum MOVE : int {
    kRight = 0,
    kRightDown = 1,
    kDown = 2,
    kLeftDown = 3,
    kLeft = 4,
    kLeftUp = 5,
    kUp = 6,
    kRightUp = 7,
  };

  static const unsigned char m_xucMask[8];

  // The cursor at (x, y), which must lie inside the image.
  CImagePixel(const CImage& image, uint32_t x, uint32_t y);
  virtual ~CImagePixel() = default;

  void SetPosition(uint32_t x, uint32_t y);
  // One step; false (and nothing changed) when the target lies outside the whole image.
  bool Move(MOVE direction);

  bool IsBlack() const { return (*m_pByte & m_xucMask[m_uiX & 7]) == 0; }
  // 1 for a white pixel, 0 for a black one.
  unsigned char Colour() const { return IsBlack() ? 0 : 1; }
  uint32_t X() const { return m_uiX; }
  uint32_t Y() const { return m_uiY; }
  unsigned char* Byte() const { return m_pByte; }

 private:
  const CImage* m_pImage;
  uint32_t m_uiX;
  uint32_t m_uiY;
  unsigned char* m_pByte;
};

}  // namespace tnbc
