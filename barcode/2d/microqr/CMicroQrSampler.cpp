/*
 * Maps an 11 x 11 grid onto a quadrilateral of the page and reads single modules from it. The
 * constructor derives a module size per axis and builds the transform; IsModuleOne then only
 * projects a module's centre and looks up one pixel.
 */
#include "barcode/2d/microqr/CMicroQrSampler.h"

#include <cmath>

namespace tnbc {

namespace {

double Length(const CPointF& a, const CPointF& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

uint32_t ModuleSize(double sideA, double sideB) {
  // Two opposite sides together span 22 modules. Sides of 50 and 52 pixels give (51 + 53) / 22 +
  // 0.5 = 5.2, hence 5.
  const double v = (sideA + 1.0 + sideB + 1.0) / 22.0 + 0.5;
  if (!(v >= 0.0) || v > 1048576.0) return 0;
  return static_cast<uint32_t>(v);
}

}  // namespace

CMicroQrSampler::CMicroQrSampler(const CImage& image, const CPointF& topLeft, const CPointF& topRight,
                                 const CPointF& bottomLeft, const CPointF& bottomRight)
    : m_objImage(image) {
  m_xCorners[0] = topLeft;
  m_xCorners[1] = topRight;
  m_xCorners[2] = bottomRight;
  m_xCorners[3] = bottomLeft;
  m_uiModuleSizeX = ModuleSize(Length(topLeft, topRight), Length(bottomLeft, bottomRight));
  m_uiModuleSizeY = ModuleSize(Length(topLeft, bottomLeft), Length(topRight, bottomRight));
  const float w = static_cast<float>(c_uiGridSize * m_uiModuleSizeX);
  const float h = static_cast<float>(c_uiGridSize * m_uiModuleSizeY);
  m_objTransform = CPerspectiveTransformationMatrix::QuadrilateralToQuadrilateral(
      CPointF(0.0f, 0.0f), CPointF(w, 0.0f), CPointF(w, h), CPointF(0.0f, h), topLeft, topRight, bottomRight,
      bottomLeft);
}

bool CMicroQrSampler::IsModuleOne(int column, int row) const {
  // The half module aims at the centre: column 8 at module size 4 lies at 34 on a grid 44 wide.
  const CPointF p = m_objTransform.TransformPoint(
      CPointF((static_cast<float>(column) + 0.5f) * static_cast<float>(m_uiModuleSizeX),
              (static_cast<float>(row) + 0.5f) * static_cast<float>(m_uiModuleSizeY)));
  const float fx = p.x + 0.5f;
  const float fy = p.y + 0.5f;
  // NaN and huge projections would make the int conversion undefined, so they read as light.
  if (!(fx > -1.0e9f && fx < 1.0e9f && fy > -1.0e9f && fy < 1.0e9f)) return false;
  const int x = static_cast<int>(fx);
  const int y = static_cast<int>(fy);
  const CRoi& roi = m_objImage.m_roi;
  if (x < roi.left || x > roi.right || y < roi.top || y > roi.bottom) return false;
  return m_objImage.IsBlackPixel(x, y);
}

}  // namespace tnbc
