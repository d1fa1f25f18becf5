// CQuadrilateralToRectangle: nearest-neighbour rectification of a quadrilateral of a
// source image into a whole destination image.
#pragma once

#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CQuadrilateralToRectangle {
 public:
  // The source pixel of a sample coordinate: rounded (+0.5, truncated) and limited to
  // 0 .. size - 1 (0 for a coordinate that is not a number).
  static int SampleIndex(float v, int size) {
    const float t = v + 0.5f;
    if (!(t >= 0.0f)) return 0;
    if (t >= static_cast<float>(size - 1)) return size - 1;
    return static_cast<int>(t);
  }
  // Destination row i runs from P1 + i (P4 - P1) / H to P2 + i (P3 - P2) / H, column j
  // lies j / W along it (single precision, steps added incrementally); each sample is
  // rounded (+0.5, truncated) and limited to the source. Answers H (0 when the destination
  // or the source is empty).
  static int GetRectangleImage(CImage& destination, const CImage& source, const CBarcodePosition& position);
  // The same samples as GetRectangleImage, written a byte at a time; the padding bits past
  // the width of each destination row keep their value. Nothing is written when the
  // destination or the source is empty. `lanes` (4, 8 or 16) caps the rows resampled at once
  // (SSE2, AVX2, AVX-512, as far as the processor has them); all give the same bits.
  static void GetRectangleBits(CImage& destination, const CImage& source, const CBarcodePosition& position,
                               int lanes = 16);
  // Calls visit(j, i, px, py) for every destination pixel (j, i) of a W x H rectification
  // of a sw x sh source, row by row, with the source pixel (px, py) GetRectangleImage takes
  // for it (the same single-precision steps in the same order).
  template <typename Visit>
  static void ForEachSample(const CBarcodePosition& p, int W, int H, int sw, int sh, Visit&& visit) {
    const float h = static_cast<float>(H);
    const float w = static_cast<float>(W);
    const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
    const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
    float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
    for (int i = 0; i < H; ++i) {
      const float sx = (rx - lx) / w, sy = (ry - ly) / w;
      float x = lx, y = ly;
      for (int j = 0; j < W; ++j) {
        visit(j, i, SampleIndex(x, sw), SampleIndex(y, sh));
        x += sx;
        y += sy;
      }
      lx += dlx;
      ly += dly;
      rx += drx;
      ry += dry;
    }
  }
};

}  // namespace tnbc
