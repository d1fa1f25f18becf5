// CBarcodeDetector: the detection operations of the linear reader. Here: the corners of a
// candidate found between its quiet zones, and the area searches that report where
// barcodes probably are when nothing could be read (bar blobs joined into areas, or solid
// blocks of merged bars), stored as corrupted results.
#pragma once

#include <cstdint>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CBarcodeDetector {
 public:
  virtual ~CBarcodeDetector() = default;

  // Slides from the left end (startX, startY) along the bars to both sides while a window
  // walking across still meets bars and spaces; the right-hand corners follow from the
  // right end (endX, endY). position := C1, C2, C3, C4. 0, or 5007 when a side is shorter
  // than 8 pixels.
  static int32_t BAR_DetectCorners(const CImage& image, cBarcode& barcode,
                                   const CBresenhamFourVectors& vectors);

  // Groups of more than six tall (then wide) bar blobs become corrupted area records.
  // Answers the second segmentation's status. Whitens the image's outer rows and columns.
  static int32_t FindMostLikelyBarcodeAreas(c1DBarcodeScanner& scanner, CImage& image);
  // Solid blocks of bars merged by closing white gaps of up to 10 pixels become corrupted
  // area records. Answers the segmentation's status. Changes the image.
  static int32_t FindGluedBarcodeAreas(c1DBarcodeScanner& scanner, CImage& image);
  // Corners 1 and 3 moved outwards by a divisor-th of their difference (clamped to the
  // image), as an axis-parallel rectangle; a coordinate on the last column or row moves in
  // by one.
  static CBarcodePosition ExtendPosition(const CBarcodePosition& position, const CImage& image,
                                         float divisor);
  // Writes the area as the next corrupted record (corners in reverse order, type 0, the
  // scanner's scale and offset) while fewer than maxCorrupted are held; an area whose box
  // is empty is skipped. True when stored.
  static bool StoreArea(c1DBarcodeScanner& scanner, const CBarcodePosition& area);
};

}  // namespace tnbc
