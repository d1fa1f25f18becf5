#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/common/CBarcodeUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "barcode/1d/detector/CBarcodeCandidate.h"
#include "barcode/1d/reader/CBarWalker.h"
#include "barcode/1d/reader/CReadingMemo.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CImageSegmentation.h"

namespace tnbc {

namespace {

// White (set) pixels of a packed row from x = first to x = last inclusive (first <= last).
int64_t CountWhite(const unsigned char* row, int64_t first, int64_t last) {
  static const struct Bits {
    uint8_t n[256];
    Bits() {
      for (int v = 0; v < 256; ++v) n[v] = static_cast<uint8_t>((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) +
                                                                ((v >> 3) & 1) + ((v >> 4) & 1) + ((v >> 5) & 1) +
                                                                ((v >> 6) & 1) + ((v >> 7) & 1));
    }
  } bits;
  const int64_t a = first >> 3, b = last >> 3;
  const unsigned head = 0xFFu >> (first & 7);                  // pixels first .. end of byte
  const unsigned tail = (0xFF00u >> ((last & 7) + 1)) & 0xFFu;  // pixels start of byte .. last
  if (a == b) return bits.n[row[a] & head & tail];
  int64_t count = bits.n[row[a] & head] + bits.n[row[b] & tail];
  for (int64_t k = a + 1; k < b; ++k) count += bits.n[row[k]];
  return count;
}

// One side of BAR_DetectCorners: the position of the cursor sliding from P along `side`.
// At each position a window walk goes from the cursor across the bars counting black and
// white pixels: once both counts pass the window the cursor slides on; once the quiet
// colour's count passes three windows (or the cursor cannot move) the slide ends.
void SlideAlongBars(const CImage& image, const cBarcode& barcode, const CBresenhamVector& side,
                    const CBresenhamVector& across, int64_t window, int32_t& x, int32_t& y,
                    CReadingMemo* memo) {
  const uint16_t reset = static_cast<uint16_t>(window + 1);
  const bool shortWindow = window <= 0xFFFD;
  const bool quietWhite = barcode.polarity != 2;
  const CImagePixel::MOVE* sideMoves = side.GetMoves();
  const CImagePixel::MOVE* acrossMoves = across.GetMoves();
  constexpr unsigned kMoves = CBresenhamVector::c_uiMovesCount;

  // The window walk pixel by pixel from w (its next move at table position windowStep,
  // taken first when stepFirst): true when both counts pass the window.
  const auto walk = [&](CBarWalker w, unsigned windowStep, uint16_t black, uint16_t white,
                        bool stepFirst) {
    for (;;) {
      if (!stepFirst) {
        if (w.IsBlack()) {
          ++black;
        } else {
          ++white;
        }
        if (black > window && white > window) return true;
        if ((quietWhite ? white : black) > 3 * window) return false;
      }
      stepFirst = false;
      // A window step that leaves the image or the walk bounds ends the window: the pixel
      // read next is counted on top of two counts that already pass, so where the window
      // then stands does not matter (unless the 16-bit counts would wrap there).
      const bool moved = shortWindow ? w.Step(acrossMoves[windowStep])
                                     : w.Move(acrossMoves[windowStep]) && w.InsideWalkBounds();
      if (++windowStep == kMoves) windowStep = 0;
      if (!moved) black = white = reset;
    }
  };

  // The first pixels of every window walk lie at the same offsets from the cursor: where
  // all of them lie inside the walk bounds, they are read without stepping (the counts
  // cannot wrap before three windows).
  const bool offsets = shortWindow && window <= 0x3000;
  const size_t length = offsets ? static_cast<size_t>(4 * window + 4) : 0;
  std::vector<int32_t> dx(length), dy(length);
  std::vector<ptrdiff_t> rowOffset(length);
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  {
    int32_t ox = 0, oy = 0;
    for (size_t k = 0; k < length; ++k) {
      dx[k] = ox;
      dy[k] = oy;
      rowOffset[k] = -static_cast<ptrdiff_t>(oy) * image.m_iStride;  // rows bottom-up
      minX = std::min<int64_t>(minX, ox);
      maxX = std::max<int64_t>(maxX, ox);
      minY = std::min<int64_t>(minY, oy);
      maxY = std::max<int64_t>(maxY, oy);
      const int d = static_cast<int>(acrossMoves[k % kMoves]) & 7;
      ox += CBarWalker::c_xiStepX[d];
      oy += CBarWalker::c_xiStepY[d];
    }
  }
  // Across bars that stand upright or nearly so the walk runs along a row for several
  // pixels at a time: such stretches are counted a byte at a time.
  struct Stretch {
    size_t count;
    int32_t first, last;  // the lowest and the highest x offset
    ptrdiff_t rowOffset;
  };
  std::vector<Stretch> stretches;
  for (size_t k = 0; k < length;) {
    size_t e = k + 1;
    while (e < length && dy[e] == dy[k]) ++e;  // a move along the row keeps y
    stretches.push_back(Stretch{e - k, std::min(dx[k], dx[e - 1]), std::max(dx[k], dx[e - 1]), rowOffset[k]});
    k = e;
  }
  const bool byStretch = !stretches.empty() && length >= 4 * stretches.size();
  const CRoi& roi = image.m_roi;
  const int64_t left = std::max<int64_t>(0, roi.left), top = std::max<int64_t>(0, roi.top);
  const int64_t right = std::min<int64_t>(image.m_iWidth, roi.right);
  const int64_t bottom = std::min<int64_t>(image.m_iHeight, roi.bottom);
  const int64_t quietLimit = 3 * window;
  // The walks read at the offsets (those of the first length - 1 moves) are kept by
  // position.
  CReadingMemo::SlideCells cells;
  if (memo != nullptr && length != 0) {
    cells = memo->SlideCellsFor(window, quietWhite, acrossMoves, std::min<size_t>(length, kMoves));
  }

  CBarWalker c(image, barcode.startX, barcode.startY);
  unsigned sideStep = 0;
  for (;;) {
    bool slide;
    const int64_t cx = c.X(), cy = c.Y();
    if (length != 0 && cx + minX >= left && cx + maxX < right && cy + minY >= top &&
        cy + maxY < bottom) {
      uint8_t* cell = cells.At(cx, cy);
      if (cell != nullptr && *cell != 0) {
        memo->CountReplay();
        if (*cell != 1) break;
        const bool moved = c.Move(sideMoves[sideStep]);
        if (++sideStep == kMoves) sideStep = 0;
        if (!moved || !c.InsideWalkBounds()) break;
        continue;
      }
      const unsigned char* row = image.RowAddress(static_cast<int>(cy));
      int64_t black = 0, white = 0;
      size_t k = 0;
      int outcome = 0;  // 1 slide on, 2 end
      // Both counts pass the window after 2 x (window + 1) pixels at the earliest, the quiet
      // count three windows after 3 x window + 1: the first pixels are only counted.
      size_t end = length;
      if (byStretch) {
        // Whole stretches while neither count passes by their end (both counts only grow);
        // the stretch where one does is read pixel by pixel.
        for (const Stretch& st : stretches) {
          const int64_t w = CountWhite(row + st.rowOffset, cx + st.first, cx + st.last);
          const int64_t b = black + static_cast<int64_t>(st.count) - w, wh = white + w;
          if ((b > window && wh > window) || (quietWhite ? wh : b) > quietLimit) {
            end = k + st.count;
            break;
          }
          black = b;
          white = wh;
          k += st.count;
        }
      } else {
        const size_t plain = std::min<size_t>(length, static_cast<size_t>(std::min(2 * window + 1, quietLimit)));
        for (; k < plain; ++k) {
          const int64_t px = cx + dx[k];
          white += (row[rowOffset[k] + (px >> 3)] >> (7 - (px & 7))) & 1u;
        }
        black = static_cast<int64_t>(k) - white;
      }
      for (; k < end; ++k) {
        const int64_t px = cx + dx[k];
        const unsigned bit = (row[rowOffset[k] + (px >> 3)] >> (7 - (px & 7))) & 1u;  // 1 white
        white += bit;
        black += 1 - bit;
        if (black > window && white > window) {
          outcome = 1;
          break;
        }
        if ((quietWhite ? white : black) > quietLimit) {
          outcome = 2;
          break;
        }
      }
      if (outcome != 0) {
        slide = outcome == 1;
        if (cell != nullptr) *cell = static_cast<uint8_t>(outcome);
      } else {
        // Neither yet: the walk goes on from its last pixel read.
        CBarWalker w(image, static_cast<int32_t>(cx + dx[length - 1]),
                     static_cast<int32_t>(cy + dy[length - 1]));
        slide = walk(w, static_cast<unsigned>((length - 1) % kMoves),
                     static_cast<uint16_t>(black), static_cast<uint16_t>(white), true);
      }
    } else {
      slide = walk(c, 0, 0, 0, false);
    }
    if (!slide) break;
    const bool moved = c.Move(sideMoves[sideStep]);
    if (++sideStep == kMoves) sideStep = 0;
    if (!moved || !c.InsideWalkBounds()) break;
  }
  x = static_cast<int32_t>(c.X());
  y = static_cast<int32_t>(c.Y());
}

int32_t Clamp(int64_t v, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::max(low, std::min(v, high)));
}

bool AtLeast8(float a, float b) { return std::abs(a - b) >= 8.0f; }

}  // namespace

int32_t CBarcodeDetector::BAR_DetectCorners(const CImage& image, cBarcode& barcode,
                                            const CBresenhamFourVectors& vectors,
                                            CReadingMemo* memo) {
  if (!image.Contains(barcode.startX, barcode.startY)) return kStatusCornersTooClose;
  const double widest = 5.0 * std::max(barcode.meanBlack, barcode.meanWhite);
  // The window length kept to 16 bits.
  const int64_t window =
      (widest >= 0.0 && widest < 4294967296.0) ? static_cast<int64_t>(widest) & 0xFFFF : 0;
  const CRoi& roi = image.m_roi;
  int32_t x1 = 0, y1 = 0, x4 = 0, y4 = 0;
  SlideAlongBars(image, barcode, vectors[1], vectors[0], window, x1, y1, memo);
  SlideAlongBars(image, barcode, vectors[3], vectors[0], window, x4, y4, memo);
  const int64_t dxEnd = static_cast<int64_t>(barcode.endX) - barcode.startX;
  const int64_t dyEnd = static_cast<int64_t>(barcode.endY) - barcode.startY;
  const int32_t x2 = Clamp(x1 + dxEnd, roi.left, static_cast<int64_t>(roi.right) - 1);
  const int32_t y2 = Clamp(y1 + dyEnd, roi.top, static_cast<int64_t>(roi.bottom) - 1);
  const int32_t x3 = Clamp(x4 + dxEnd, roi.left, static_cast<int64_t>(roi.right) - 1);
  const int32_t y3 = Clamp(y4 + dyEnd, roi.top, static_cast<int64_t>(roi.bottom) - 1);
  CBarcodePosition& p = barcode.position;
  p = CBarcodePosition{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                       static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3),
                       static_cast<float>(x4), static_cast<float>(y4)};
  bool ok;
  if (!barcode.IsVertical()) {
    ok = AtLeast8(p.y3, p.y2) && AtLeast8(p.y4, p.y1) && AtLeast8(p.x2, p.x1) &&
         AtLeast8(p.x3, p.x4);
  } else {
    ok = AtLeast8(p.x3, p.x2) && AtLeast8(p.x4, p.x1) && AtLeast8(p.y2, p.y1) &&
         AtLeast8(p.y3, p.y4);
  }
  return ok ? kStatusOk : kStatusCornersTooClose;
}

CBarcodePosition CBarcodeDetector::ExtendPosition(const CBarcodePosition& p,
                                                  const CImage& image, float divisor) {
  const float dx = (p.x3 - p.x1) / divisor;
  const float dy = (p.y3 - p.y1) / divisor;
  const float maxX = static_cast<float>(image.m_iWidth - 1);
  const float maxY = static_cast<float>(image.m_iHeight - 1);
  const auto clamp = [](float v, float high) {
    if (!(v >= 0.0f)) return 0.0f;  // NaN too
    return v > high ? high : v;
  };
  float left = clamp(p.x1 - dx, maxX), top = clamp(p.y1 - dy, maxY);
  float right = clamp(p.x3 + dx, maxX), bottom = clamp(p.y3 + dy, maxY);
  const auto inset = [](float v, float last) { return v == last ? last - 1.0f : v; };
  left = inset(left, maxX);
  right = inset(right, maxX);
  top = inset(top, maxY);
  bottom = inset(bottom, maxY);
  return CBarcodePosition{left, top, right, top, right, bottom, left, bottom};
}

bool CBarcodeDetector::StoreArea(c1DBarcodeScanner& scanner, const CBarcodePosition& a) {
  if (scanner.corrupted == nullptr || scanner.corruptedCount < 0 ||
      scanner.corruptedCount >= scanner.maxCorrupted) {
    return false;
  }
  const float left = std::min({a.x1, a.x2, a.x3, a.x4});
  const float right = std::max({a.x1, a.x2, a.x3, a.x4});
  const float top = std::min({a.y1, a.y2, a.y3, a.y4});
  const float bottom = std::max({a.y1, a.y2, a.y3, a.y4});
  if (!(right > left) || !(bottom > top)) return false;
  BARCODE& r = scanner.corrupted[scanner.corruptedCount];
  r = BARCODE{};
  r.x1 = TruncateToInt32(a.x4);
  r.y1 = TruncateToInt32(a.y4);
  r.x2 = TruncateToInt32(a.x3);
  r.y2 = TruncateToInt32(a.y3);
  r.x3 = TruncateToInt32(a.x2);
  r.y3 = TruncateToInt32(a.y2);
  r.x4 = TruncateToInt32(a.x1);
  r.y4 = TruncateToInt32(a.y1);
  r.type = 0;
  r.scaleX = scanner.scaleX;
  r.scaleY = scanner.scaleY;
  r.offsetX = scanner.offsetX;
  r.offsetY = scanner.offsetY;
  ++scanner.corruptedCount;
  return true;
}

namespace {

// Blobs whose ratio (height over width when tall, else width over height) is below the
// bound are dropped.
void DropByRatio(cBlobList& blobs, double minRatio, bool tall) {
  blobs.DeleteIf([minRatio, tall](const cBlob& b) {
    const double w = b.GetWidth(), h = b.GetHeight();
    return (tall ? h / w : w / h) < minRatio;
  });
}

// Joins the blobs into areas and stores each (extended by a tenth).
void StoreJoinedAreas(c1DBarcodeScanner& scanner, const CImage& image, const cBlobList& blobs,
                      bool horizontal) {
  if (blobs.m_uiCount <= 6) return;
  CBarcodeCandidatesArray candidates;
  candidates.Fill(blobs);
  CBarcodePosition position;
  while (candidates.GetBarcodePosition(position, horizontal)) {
    CBarcodeDetector::StoreArea(scanner,
                                CBarcodeDetector::ExtendPosition(position, image, 10.0f));
  }
}

CRoi WholeImage(const CImage& image) {
  CRoi roi;
  roi.left = 0;
  roi.right = image.m_iWidth - 1;
  roi.top = 0;
  roi.bottom = image.m_iHeight - 1;
  return roi;
}

}  // namespace

int32_t CBarcodeDetector::FindMostLikelyBarcodeAreas(c1DBarcodeScanner& scanner,
                                                     CImage& image) {
  SegmentationParameters tall;
  tall.minFillRatio = 0.3;
  tall.maxFillRatio = 1.0;
  tall.minWidth = 2;
  tall.maxWidth = 0;
  tall.minHeight = image.m_uiVerticalDpi / 8;
  tall.maxHeight = static_cast<uint32_t>(image.m_iHeight / 2);
  {
    cBlobList blobs;
    if (CImageSegmentation::GetImageSegments(blobs, image, tall, WholeImage(image)) ==
        kStatusOk) {
      DropByRatio(blobs, 1.4, true);
      StoreJoinedAreas(scanner, image, blobs, true);
    }
  }
  SegmentationParameters wide;
  wide.minFillRatio = 0.3;
  wide.maxFillRatio = 1.0;
  wide.minWidth = image.m_uiHorizontalDpi / 8;
  wide.maxWidth = static_cast<uint32_t>(image.m_iWidth / 2);
  wide.minHeight = 2;
  wide.maxHeight = 0;
  cBlobList blobs;
  const int status = CImageSegmentation::GetImageSegments(blobs, image, wide, WholeImage(image));
  if (status == kStatusOk) {
    DropByRatio(blobs, 1.5, false);
    StoreJoinedAreas(scanner, image, blobs, false);
  }
  return status;
}

int32_t CBarcodeDetector::FindGluedBarcodeAreas(c1DBarcodeScanner& scanner, CImage& image) {
  CImageFilter::RemoveHorizontalWhiteGaps(image, 10);
  SegmentationParameters blocks;
  blocks.minFillRatio = 0.5;
  blocks.maxFillRatio = 1.0;
  blocks.minWidth = image.m_uiHorizontalDpi;
  blocks.maxWidth = static_cast<uint32_t>(image.m_iWidth / 4);
  blocks.minHeight = image.m_uiVerticalDpi / 8;
  blocks.maxHeight = static_cast<uint32_t>(image.m_iHeight / 8);
  cBlobList blobs;
  const int status =
      CImageSegmentation::GetImageSegments(blobs, image, blocks, WholeImage(image));
  if (status != kStatusOk) return status;
  for (const cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext) {
    const double ratio = static_cast<double>(b->GetWidth()) / b->GetHeight();
    if (ratio < 3.0 || (ratio > 6.0 && b->m_dPixels < 0.8)) continue;
    const float l = static_cast<float>(b->m_iLeft), t = static_cast<float>(b->m_iTop);
    const float r = static_cast<float>(b->m_iRight), btm = static_cast<float>(b->m_iBottom);
    StoreArea(scanner, ExtendPosition(CBarcodePosition{l, t, r, t, r, btm, l, btm}, image, 10.0f));
  }
  return status;
}

}  // namespace tnbc
