// CBarcodeDetector: the detection operations of the linear reader. Here: the corners of a
// candidate found between its quiet zones, and the area searches that report where
// barcodes probably are when nothing could be read (bar blobs joined into areas, or solid
// blocks of merged bars), stored as corrupted results.
#pragma once

#include <cstdint>

#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CWhiteBands.h"

namespace tnbc {

class CBarcodeReader;
class CReadingMemo;


class CBarcodeDetector {
 public:
  virtual ~CBarcodeDetector() = default;

  // One detection pass over the image's region of interest: every candidate the skew
  // detectors find is walked to its quiet zones, given corners and handed to the reader,
  // which decodes and stores it. 0 (also when a result array filled up), 5010 for an
  // empty region, 19 when the time limit elapsed, or a status of the reader.
  static int32_t FindBarcodesInRoi(c1DBarcodeScanner& scanner, CImage& image,
                                   CBarcodeReader& reader, CProcessMonitor& monitor);
  // One search step: 0 a candidate was found, 5001 none here (or the search switched to
  // the vertical orientation), 5003 the search is exhausted. With `bands` (taken on the first
  // vertical step when not yet taken), the column search passes over white bands; the page
  // must have only been whitened since they were taken.
  static int32_t BAR_DetectBarcode(const CImage& image, c1DBarcodeScanner& scanner,
                                   cBarcode& barcode, CWhiteBands* bands = nullptr);
  // Both ends of the candidate (right then left quiet zone) and its corners: 0, or 5001,
  // 5004, 5006, 5007, 5011, 5019.
  // With a memo, the corner slides replay the window walks it kept for the page.
  static int32_t DetectEdges(const CImage& image, const c1DBarcodeScanner& scanner,
                             cBarcode& barcode, const CBresenhamFourVectors& vectors,
                             CReadingMemo* memo = nullptr);
  // Walk across the bars along `vector` to the quiet zone that ends them (or the border,
  // polarity 3); the bar and space runs feed the barcode's run statistics. 0, 5006, 5011,
  // 5019 (no quiet zone within maxMoves).
  static int32_t FindRightQuietZone(int32_t& endX, int32_t& endY, int32_t& moves,
                                    int32_t& runsCount, const CImage& image,
                                    const c1DBarcodeScanner& scanner, cBarcode& barcode,
                                    int32_t x, int32_t y, int32_t maxMoves,
                                    const CBresenhamVector& vector);
  // The walk the other way, settling the polarity: 0, 5006 (a run out of proportion, no
  // quiet zone within maxMoves, or bars and spaces of very different widths), 5011.
  static int32_t FindLeftQuietZone(int32_t& endX, int32_t& endY, int32_t& moves,
                                   int32_t& runsCount, const CImage& image,
                                   const c1DBarcodeScanner& scanner, cBarcode& barcode,
                                   int32_t x, int32_t y, int32_t maxMoves,
                                   const CBresenhamVector& vector);
  // The next candidate from the barcode's resume point along rows (upright bars) or
  // columns (lying bars), with its angle, start point and run statistics: 0, or 5005 when
  // the region holds no further candidate in this orientation.
  static int32_t BAR_DetectHorizontalSkew(const CImage& image, const c1DBarcodeScanner& scanner,
                                          cBarcode& barcode);
  static int32_t BAR_DetectVerticalSkew(const CImage& image, const c1DBarcodeScanner& scanner,
                                        cBarcode& barcode, const CWhiteBands* bands = nullptr);

  // Slides from the left end (startX, startY) along the bars to both sides while a window
  // walking across still meets bars and spaces; the right-hand corners follow from the
  // right end (endX, endY). position := C1, C2, C3, C4. 0, or 5007 when a side is shorter
  // than 8 pixels.
  static int32_t BAR_DetectCorners(const CImage& image, cBarcode& barcode,
                                   const CBresenhamFourVectors& vectors,
                                   CReadingMemo* memo = nullptr);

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
