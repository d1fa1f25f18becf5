// CMicroQrSampler: reads the modules of an 11 x 11-module square (the finder pattern and the
// format information around it) through a perspective map onto four image points.
#pragma once

#include <cstdint>

#include "barcode/common/CImage.h"
#include "barcode/common/CPerspectiveTransformationMatrix.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CMicroQrSampler {
 public:
  static constexpr uint32_t c_uiGridSize = 11;

  // topLeft, topRight, bottomLeft, bottomRight: the square's corners on the page. Module
  // sizes: (int)((top side + 1 + bottom side + 1) / 22 + 0.5) along x and likewise for the
  // left and right sides along y.
  CMicroQrSampler(const CImage& image, const CPointF& topLeft, const CPointF& topRight, const CPointF& bottomLeft,
                  const CPointF& bottomRight);
  virtual ~CMicroQrSampler() = default;

  // True for a dark module inside the region of interest (outside reads light).
  bool IsModuleOne(int column, int row) const;

  const CImage& m_objImage;
  CPointF m_xCorners[4];
  uint32_t m_uiModuleSizeX = 0;
  uint32_t m_uiModuleSizeY = 0;
  CPerspectiveTransformationMatrix m_objTransform;
};

}  // namespace tnbc
