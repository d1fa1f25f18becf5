// Detection pass of CBarcodeDetector: candidates from the skew detectors, the walks across
// the bars to both quiet zones, the corners, and the hand-over to the reader.
#include <algorithm>
#include <cmath>

#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImagePixel.h"

namespace tnbc {

namespace {

// Limit for the counter that both edge walks share: the left walk goes on from the right walk's
// count, so together they may cover about 4000 pixels of bars.
constexpr int32_t kMaxEdgeMoves = 4000;

// The right and bottom bounds count as inside here, while the left walk below stops before them.
// The walks therefore also ask image.Contains before they place a cursor.
bool InsideRoi(const CRoi& roi, int64_t x, int64_t y) {
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

// Adds a finished run to its colour's statistics.
void AddRun(cBarcode& b, bool black, uint32_t length) {
  // The mean is renewed with each finished run, so the quiet zone limits adapt during a walk. The
  // count goes up before the division, which keeps the divisor above zero.
  if (black) {
    b.sumBlack += length;
    ++b.countBlack;
    b.meanBlack = b.sumBlack / b.countBlack;
  } else {
    b.sumWhite += length;
    ++b.countWhite;
    b.meanWhite = b.sumWhite / b.countWhite;
  }
}

double MeanOf(const cBarcode& b, bool black) { return black ? b.meanBlack : b.meanWhite; }

// Bits 1 and 2 of a direction mask select the row search, bits 4 and 8 the column search.
uint8_t HorizontalBits(uint8_t mask) { return mask & 3; }
uint8_t VerticalBits(uint8_t mask) { return mask & 12; }

}  // namespace

// Follows the bars run by run, comparing the open run with the mean of its own colour. That mean
// must already be filled: with a mean of 0 a single pixel would pass as a quiet zone. moves is
// added to, runsCount is overwritten, and runs added to the statistics stay there even when the
// walk fails.
int32_t CBarcodeDetector::FindRightQuietZone(int32_t& endX, int32_t& endY, int32_t& moves,
                                             int32_t& runsCount, const CImage& image,
                                             const c1DBarcodeScanner& scanner,
                                             cBarcode& barcode, int32_t x, int32_t y,
                                             int32_t maxMoves, const CBresenhamVector& vector) {
  const CRoi& roi = image.m_roi;
  if (!InsideRoi(roi, x, y) || !image.Contains(x, y)) return kStatusRegionEdge;
  endX = x;
  endY = y;
  CImagePixel cursor(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  bool black = cursor.IsBlack();
  uint32_t length = 0;
  int32_t runs = 0;
  for (unsigned k = 0;; ++k) {
    if (cursor.IsBlack() == black) {
      ++length;
    } else {
      AddRun(barcode, black, length);
      ++runs;
      black = !black;
      length = 1;
      // The end is the first pixel after the latest colour change, so on success it is the first
      // pixel of the quiet zone, not the last bar pixel.
      endX = static_cast<int32_t>(cursor.X());
      endY = static_cast<int32_t>(cursor.Y());
    }
    const double mean = MeanOf(barcode, black);
    // The limit drops once more than 8 runs are finished. With a white mean of 3, a gap ends the
    // walk at 19 pixels early on, but at 15 later (4.8 x 3 = 14.4).
    const bool quiet = length > 6.0 * mean ||
                       (runs > 8 && length > (black ? 4.5 : 4.8) * mean);
    if (quiet) {
      const uint8_t kindOfZone = black ? 2 : 1;
      if ((scanner.polarityMask & kindOfZone) == 0) return kStatusTraceNotPlaced;
      barcode.polarity = kindOfZone;
      // Takes the quiet zone back out of the distance: 100 pixels of bars and 19 of quiet zone
      // give 118 moves, and 99 remain.
      moves -= static_cast<int32_t>(length);
      runsCount = runs;
      return kStatusOk;
    }
    const bool moved = cursor.Move(vector.GetMove(k));
    const int64_t cx = cursor.X(), cy = cursor.Y();
    if (!moved || !(cx >= roi.left + 2 && cx < roi.right - 2 && cy >= roi.top + 2 &&
                    cy < roi.bottom - 2)) {
      // The bars run into the border: the left walk settles the polarity.
      const uint8_t opposite = black ? 1 : 2;
      // A black run at the border implies a white quiet zone, and the reverse, so that polarity
      // must be enabled. Polarity 3 then leaves both colours open to the left walk.
      if ((scanner.polarityMask & opposite) == 0) return kStatusTraceNotPlaced;
      barcode.polarity = 3;
      moves -= static_cast<int32_t>(length);
      runsCount = runs - 1;
      return kStatusOk;
    }
    ++moves;
    if (moves > maxMoves) return kStatusNoRightQuietZone;
  }
}

// Must run after the right walk: it takes barcode.polarity as the mask of colours allowed as quiet
// zone, and adds to that walk's moves, runsCount and run statistics.
int32_t CBarcodeDetector::FindLeftQuietZone(int32_t& endX, int32_t& endY, int32_t& moves,
                                            int32_t& runsCount, const CImage& image,
                                            const c1DBarcodeScanner& scanner,
                                            cBarcode& barcode, int32_t x, int32_t y,
                                            int32_t maxMoves, const CBresenhamVector& vector) {
  const CRoi& roi = image.m_roi;
  if (!InsideRoi(roi, x, y) || !image.Contains(x, y)) return kStatusRegionEdge;
  endX = x;
  endY = y;
  const uint8_t allowed = barcode.polarity;
  CImagePixel cursor(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  int32_t lastX = x, lastY = y;  // the previous position
  bool black = cursor.IsBlack();
  uint32_t length = 0;
  for (unsigned k = 0;; ++k) {
    if (cursor.IsBlack() == black) {
      ++length;
    } else {
      // Only a colour not allowed as quiet zone can get this long, since an allowed one stops the
      // walk beyond 4 means. The check comes before AddRun so that the outsized run does not
      // distort the mean.
      if (length > 15.0 * MeanOf(barcode, black)) return kStatusTraceNotPlaced;
      AddRun(barcode, black, length);
      ++runsCount;
      black = !black;
      length = 1;
      // Unlike the right end, this is the last pixel of the finished run, so the left end lies on
      // the outermost bar.
      endX = lastX;
      endY = lastY;
    }
    const uint8_t kindOfZone = black ? 2 : 1;
    // When both colours are allowed, the first run to pass the limit settles the polarity. With a
    // mean of 3 that takes 13 pixels.
    if ((allowed & kindOfZone) != 0 && length > 4.0 * MeanOf(barcode, black)) {
      barcode.polarity = kindOfZone;
      moves -= static_cast<int32_t>(length);
      break;
    }
    lastX = static_cast<int32_t>(cursor.X());
    lastY = static_cast<int32_t>(cursor.Y());
    const bool moved = cursor.Move(vector.GetMove(k));
    const int64_t cx = cursor.X(), cy = cursor.Y();
    if (!moved || !(cx >= roi.left && cx < roi.right && cy >= roi.top && cy < roi.bottom)) {
      // A run of the bar colour reaches the border: its last pixel becomes the end, and 3 - kind
      // gives the other colour as quiet zone (black 2 gives 1). Otherwise the open run counts as a
      // quiet zone cut short, and its pixels are taken off.
      if ((allowed & kindOfZone) == 0) {
        barcode.polarity = static_cast<uint8_t>(3 - kindOfZone);
        endX = lastX;
        endY = lastY;
      } else {
        barcode.polarity = kindOfZone;
        moves -= static_cast<int32_t>(length);
      }
      break;
    }
    ++moves;
    if (moves > maxMoves) return kStatusTraceNotPlaced;
  }
  // Multiplying instead of dividing also covers a zero mean: it is refused whenever the other mean
  // is positive.
  if (barcode.meanBlack > 5.0 * barcode.meanWhite || barcode.meanWhite > 5.0 * barcode.meanBlack) {
    return kStatusTraceNotPlaced;
  }
  return kStatusOk;
}

int32_t CBarcodeDetector::DetectEdges(const CImage& image, const c1DBarcodeScanner& scanner,
                                      cBarcode& barcode, const CBresenhamFourVectors& vectors,
                                      CReadingMemo* memo) {
  const CRoi& roi = image.m_roi;
  // Twelve moves along the bars (table positions 0-3, 8-11, 16-19).
  int64_t x = barcode.startX, y = barcode.startY;
  // Pixel steps by direction code: 0 is +x, 2 is +y, and odd codes are diagonals.
  static constexpr int kStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int kStepY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (unsigned group = 0; group < 3; ++group) {
    for (unsigned k = 0; k < 4; ++k) {
      const int d = static_cast<int>(vectors[3].GetMove(8 * group + k)) & 7;
      x += kStepX[d];
      y += kStepY[d];
      if (!InsideRoi(roi, x, y)) return kStatusReadFailed;
    }
    // Stored after each full group, so the start point stays moved when a later step fails.
    // FindBarcodesInRoi repeats its long walk from this point.
    barcode.startX = static_cast<int32_t>(x);
    barcode.startY = static_cast<int32_t>(y);
  }
  int32_t moves = 0, runs = 0;
  int32_t endX = 0, endY = 0;
  int32_t status = FindRightQuietZone(endX, endY, moves, runs, image, scanner, barcode,
                                      barcode.startX, barcode.startY, kMaxEdgeMoves, vectors[0]);
  if (status != kStatusOk) return status;
  barcode.endX = endX;
  barcode.endY = endY;
  int32_t leftX = 0, leftY = 0;
  status = FindLeftQuietZone(leftX, leftY, moves, runs, image, scanner, barcode, barcode.startX,
                             barcode.startY, kMaxEdgeMoves, vectors[2]);
  if (status != kStatusOk) return status;
  barcode.startX = leftX;
  barcode.startY = leftY;
  // Refuses runs averaging under 1.4 pixels: 40 runs over 50 moves fail, over 60 they pass.
  if (runs < 12 || static_cast<double>(runs) * 1.4 > static_cast<double>(moves)) {
    return kStatusDetectionFailed;
  }
  return BAR_DetectCorners(image, barcode, vectors, memo);
}

int32_t CBarcodeDetector::BAR_DetectBarcode(const CImage& image, c1DBarcodeScanner& scanner,
                                            cBarcode& barcode, CWhiteBands* bands) {
  const bool vertical = (barcode.directions & 12) != 0;
  if (vertical && bands != nullptr && !bands->Taken()) bands->Take(image);
  const int32_t status = vertical ? BAR_DetectVerticalSkew(image, scanner, barcode, bands)
                                  : BAR_DetectHorizontalSkew(image, scanner, barcode);
  if (status == kStatusOk) return kStatusOk;
  if (status == kStatusSkewFailed) {
    // With mask 15 the rows are searched first. When they are exhausted, the search restarts at
    // the region's top left with directions 12, and the status returned keeps the caller's loop
    // going. A second exhaustion ends it.
    if (!vertical && VerticalBits(scanner.directionMask) != 0) {
      barcode.directions = VerticalBits(scanner.directionMask);
      barcode.scanX = image.m_roi.left;
      barcode.scanY = image.m_roi.top;
      return kStatusDetectionFailed;
    }
    return kStatusNoCandidate;
  }
  return kStatusDetectionFailed;
}

int32_t CBarcodeDetector::FindBarcodesInRoi(c1DBarcodeScanner& scanner, CImage& image,
                                            CBarcodeReader& reader, CProcessMonitor& monitor) {
  const CRoi& roi = image.m_roi;
  if (roi.left >= roi.right || roi.top >= roi.bottom) return kStatusRegionUsedUp;
  cBarcode barcode;
  const uint8_t directions = HorizontalBits(scanner.directionMask) != 0
                                 ? HorizontalBits(scanner.directionMask)
                                 : VerticalBits(scanner.directionMask);
  barcode.ResetForPass(directions, roi.left, roi.top);
  CBresenhamFourVectors vectors;
  // Readings are kept for this pass over this page only.
  struct Readings {
    // The destructor stops the memo on every return path, including the early ones.
    CReadingMemo& memo;
    ~Readings() { memo.Stop(); }
  } readings{reader.readings};
  if (scanner.reuseReadings) reader.readings.Start(image);
  // The pass changes the page only by blanking (Blank below and the reader's).
  CWhiteBands bands;
  for (bool last = false; !last;) {
    const int32_t found = BAR_DetectBarcode(image, scanner, barcode, &bands);
    if (found == kStatusNoCandidate) {
      last = true;
    } else if (found == kStatusOk) {
      MakeDirectionVectors(barcode, vectors);
      const int32_t edges = DetectEdges(image, scanner, barcode, vectors, &reader.readings);
      if (edges == kStatusNoRightQuietZone) {
        // A striped structure longer than the walk: blank it so that later lines skip it.
        const double diagonal = std::sqrt(static_cast<double>(image.m_iWidth) * image.m_iWidth +
                                          static_cast<double>(image.m_iHeight) * image.m_iHeight);
        // Fresh counters and the image diagonal as limit let this walk cross the whole page.
        // startX is still the start point here, so the blanked area reaches from there to the
        // right end.
        int32_t moves = 0, runs = 0, endX = 0, endY = 0;
        if (FindRightQuietZone(endX, endY, moves, runs, image, scanner, barcode, barcode.startX,
                               barcode.startY, static_cast<int32_t>(diagonal), vectors[0]) ==
            kStatusOk) {
          barcode.endX = endX;
          barcode.endY = endY;
          if (BAR_DetectCorners(image, barcode, vectors, &reader.readings) == kStatusOk) {
            reader.Blank(image, barcode.position);
            // Kept readings describe the pixels before blanking and would no longer match the
            // page.
            reader.readings.Forget();
          }
        }
      } else if (edges == kStatusOk) {
        const int32_t status =
            reader.OnBarcodeDetected(scanner, image, vectors, barcode, monitor);
        if (status == kStatusBufferFull) return kStatusOk;
        if (status != kStatusOk) return status;
      }
    }
    // Otherwise the next candidate would be measured against this one's run widths. Other failed
    // statuses also arrive here and simply lead to the next search step.
    barcode.ResetRunStatistics();
    if (monitor.HasElapsed()) return kStatusTimeLimit;
  }
  if (reader.OnEndDetection(scanner, image, barcode) == kStatusBufferFull) return kStatusOk;
  return kStatusOk;
}

}  // namespace tnbc
