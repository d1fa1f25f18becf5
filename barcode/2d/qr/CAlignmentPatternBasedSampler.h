// CAlignmentPatternBasedSampler: module centres of a rectified QR symbol (version 7 and
// above) taken from the nearest alignment or finder pattern with local module scales.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CQrCodeSpecs.h"
#include "barcode/common/CImage.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CAlignmentPatternBasedSampler {
 public:
  static constexpr unsigned c_uiMaxAnchors = 7;
  // Finds the anchors and their scales; throws CBarcodeNgException 10 when a work buffer
  // cannot be allocated.
  CAlignmentPatternBasedSampler(CImage& image, unsigned version, unsigned moduleSize);

  CPointF GetModuleCenter(unsigned row, unsigned column) const;
  // The pixel of the module: centre rounded and clamped into the region of interest.
  void GetModulePixel(unsigned row, unsigned column, int& x, int& y) const;

  CImage* m_pImage;
  CQrCodeSpecs m_objSpecs;
  unsigned m_uiSize;
  unsigned m_uiAnchors;
  CPointF m_xxAnchors[c_uiMaxAnchors][c_uiMaxAnchors];  // [index along x][index along y]
  float m_xxHorizontalScale[c_uiMaxAnchors][c_uiMaxAnchors];
  float m_xxVerticalScale[c_uiMaxAnchors][c_uiMaxAnchors];
  unsigned m_xuiBoundaries[c_uiMaxAnchors];

 private:
  unsigned AnchorOf(unsigned module) const;
  float Coordinate(unsigned i) const {
    return static_cast<float>(CQrCodeSpecs::c_xxuiCenterCoordinatesOfAlignmentPattern[m_objSpecs.m_uiVersionIndex][i]);
  }
};

}  // namespace tnbc
