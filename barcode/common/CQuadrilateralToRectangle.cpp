#include "barcode/common/CQuadrilateralToRectangle.h"

namespace tnbc {

namespace {

int Sample(float v, int size) {
  const float t = v + 0.5f;
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(size - 1)) return size - 1;
  return static_cast<int>(t);
}

}  // namespace

int CQuadrilateralToRectangle::GetRectangleImage(CImage& destination, const CImage& source,
                                                 const CBarcodePosition& p) {
  const int W = destination.m_iWidth;
  const int H = destination.m_iHeight;
  if (W <= 0 || H <= 0) return 0;
  if (source.m_iWidth <= 0 || source.m_iHeight <= 0) return 0;
  const float h = static_cast<float>(H);
  const float w = static_cast<float>(W);
  const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
  const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
  float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
  for (int i = 0; i < H; ++i) {
    const float sx = (rx - lx) / w, sy = (ry - ly) / w;
    float x = lx, y = ly;
    for (int j = 0; j < W; ++j) {
      destination.SetPixel(j, i, source.IsBlackPixel(Sample(x, source.m_iWidth), Sample(y, source.m_iHeight)));
      x += sx;
      y += sy;
    }
    lx += dlx;
    ly += dly;
    rx += drx;
    ry += dry;
  }
  return H;
}

}  // namespace tnbc
