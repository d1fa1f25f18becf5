// CCopyBarcode: whitens a located symbol in an image, or copies it into another image of
// the same size: through its bounding box when it is close to upright or not a rectangle,
// and through the exact quadrilateral, filled scan line by scan line, when it is a slanted
// rectangle.
#pragma once

#include "barcode/common/CAngle.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CCopyBarcode {
 public:
  static const CAngle c_objSlantedEdgeAngleMin;
  static const CAngle c_objThresholdAngleForRectangles;
  static const unsigned char c_xucHideFirstPixels[8];
  static const unsigned char c_xucHideLastPixels[8];

  static void RemoveBarcode(CImage& image, const CBarcodePosition& position);
  static void CopyBarcode(const CImage& source, CImage& destination, const CBarcodePosition& position);

  // P1 -> P2 lies more than 5 degrees away from every axis direction.
  static bool IsSlanted(int x1, int y1, int x2, int y2);
  // The corners at P1, P2 and P3 lie within 5 degrees of a right angle.
  static bool IsRectangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

  // Inclusive box, limited to the image(s).
  static void RemoveBarcodeRectangle(CImage& image, int left, int right, int top, int bottom);
  static void CopyBarcodeRectangle(const CImage& source, CImage& destination, int left, int right, int top,
                                   int bottom);
  // Corners are limited to 0 and above; rows to the image, the mask to the row length.
  // Throws CBarcodeNgException 10 when the mask cannot be allocated.
  static void RemoveBarcodeTrapezoid(CImage& image, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                     int y4);
  static void CopyBarcodeTrapezoid(const CImage& source, CImage& destination, const CBarcodePosition& position);

  static bool GetIntersectionWithHrz(unsigned x1, unsigned y1, unsigned x2, unsigned y2, unsigned y, unsigned& x);
  // corners: x1, y1, ..., x4, y4; xs needs room for 8 positions. Answers their count.
  static unsigned GetIntersectionsX(const unsigned* corners, unsigned y, unsigned* xs);
  // Clears maskBytes bytes and sets the pixels of row y inside the quadrilateral (outline
  // included), for x from the smallest corner x up to the mask's end.
  static void FillMask(unsigned* corners, unsigned y, unsigned char* rowMask, unsigned maskBytes);

  // Byte operations on rows top..bottom (nothing when bottom < top or outside the image).
  static void RemoveFirstBytes(CImage& image, unsigned, int top, int bottom, int x);
  static void RemoveLastBytes(CImage& image, unsigned, int top, int bottom, int x);
  static void RemoveBytes(CImage& image, int left, int right, int top, int bottom, bool skipFirst, bool skipLast,
                          unsigned firstByte, unsigned, unsigned byteCount);
  static void CopyFirstBytes(const CImage& source, CImage& destination, unsigned, int top, int bottom, int x);
  static void CopyLastBytes(const CImage& source, CImage& destination, unsigned, int top, int bottom, int x);
};

}  // namespace tnbc
