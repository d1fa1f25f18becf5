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
  // destination or the source is empty.
  static void GetRectangleBits(CImage& destination, const CImage& source, const CBarcodePosition& position);
};

}  // namespace tnbc
