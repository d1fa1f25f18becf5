// CPdf417LineWalker: the pixels of CBresenhamParser::ParseLine's walk, handed out as
// stretches of one colour instead of one pixel at a time. A walk of a direction within 45
// degrees of the x axis is a chain of pieces of rows joined by diagonal steps (of columns
// for the steeper ones); a row piece is read a 64-pixel word at a time, a column piece by
// stepping a byte pointer. The walk visits exactly ParseLine's pixels in ParseLine's order
// and stops where it stops (box edge, image edge, or when the sink asks).
#pragma once

#include <cstdint>

#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"

namespace tnbc {

// The pieces a direction's moves make: moves along the piece share one step (along x or y),
// the others ("cross" moves) start a new piece.
struct CPdf417WalkPlan {
  CImagePixel::MOVE moves[CBresenhamVector::c_uiMovesCount];
  bool horizontal = true;  // pieces run along rows
  bool pieces = false;     // false: every move starts a new piece (pixel by pixel)
  int along = 1;           // step of x (rows) or y (columns) inside a piece
  bool monotone = false;   // no move undoes another's step in x or in y
  // From move index i: the moves along the piece before the next cross move, or -1 when
  // every move runs along it.
  int16_t toCross[CBresenhamVector::c_uiMovesCount];
};

class CPdf417LineWalker {
 public:
  // Sink: bool (bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy), given
  // n > 0 pixels of one colour from (x, y) on in steps of (dx, dy); true stops the walk.
  template <class Sink>
  static void Walk(Sink& sink, const CImage& image, const CBresenhamVector& vector, unsigned x, unsigned y,
                   unsigned top, unsigned left, unsigned bottom, unsigned right);

  static const CPdf417WalkPlan& Plan(const CBresenhamVector& vector);
  // Pixels of one colour along a row to the left of x (x included) down to `low` (exclusive),
  // and along a column up or down, at most n.
  static int64_t RowRunLeft(const CImage& image, int y, int64_t x, int64_t low, bool white);
  static int64_t ColumnRunStep(const CImage& image, int x, int64_t y, int64_t n, int step, bool white);
};

}  // namespace tnbc

#include "barcode/2d/pdf417/CPdf417RunTracer.h"
#include "barcode/common/CBresenhamParser.h"

namespace tnbc {

template <class Sink>
void CPdf417LineWalker::Walk(Sink& sink, const CImage& image, const CBresenhamVector& vector, unsigned x, unsigned y,
                             unsigned top, unsigned left, unsigned bottom, unsigned right) {
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0) return;
  if (right > static_cast<unsigned>(image.m_iWidth - 1)) right = static_cast<unsigned>(image.m_iWidth - 1);
  if (bottom > static_cast<unsigned>(image.m_iHeight - 1)) bottom = static_cast<unsigned>(image.m_iHeight - 1);
  auto inside = [&](int64_t px, int64_t py) {
    return px >= 0 && py >= 0 && px >= left && px <= right && py >= top && py <= bottom;
  };
  if (!inside(x, y)) return;
  const CPdf417WalkPlan& plan = Plan(vector);
  int64_t cx = x, cy = y;
  unsigned index = 0;
  for (;;) {
    // The piece from (cx, cy): its pixels until the next cross move or the box edge.
    int64_t length = 1;
    bool clipped = false;
    if (plan.pieces) {
      const int64_t room = plan.horizontal ? (plan.along > 0 ? static_cast<int64_t>(right) - cx : cx - left)
                                           : (plan.along > 0 ? static_cast<int64_t>(bottom) - cy : cy - top);
      const int16_t moves = plan.toCross[index];
      if (moves < 0 || moves > room) {
        length = room + 1;
        clipped = true;
      } else {
        length = moves + 1;
      }
    }
    // Hand out the piece's stretches.
    int64_t done = 0;
    while (done < length) {
      const int64_t px = plan.horizontal ? cx + plan.along * done : cx;
      const int64_t py = plan.horizontal ? cy : cy + plan.along * done;
      const bool white = !image.IsBlackPixel(static_cast<int>(px), static_cast<int>(py));
      int64_t n = 1;
      if (length - done > 1) {
        if (plan.horizontal) {
          n = plan.along > 0 ? CPdf417RunTracer::RowRun(image, static_cast<int>(py), px, px + (length - done), white)
                             : RowRunLeft(image, static_cast<int>(py), px, px - (length - done), white);
        } else {
          n = ColumnRunStep(image, static_cast<int>(px), py, length - done, plan.along, white);
        }
      }
      const int32_t dx = plan.horizontal ? plan.along : 0, dy = plan.horizontal ? 0 : plan.along;
      if (sink(!white, static_cast<uint32_t>(n), static_cast<int32_t>(px), static_cast<int32_t>(py), dx, dy)) return;
      done += n;
    }
    if (clipped) return;
    // The last pixel of the piece, then the move that ends it.
    if (plan.horizontal) {
      cx += plan.along * (length - 1);
    } else {
      cy += plan.along * (length - 1);
    }
    index = static_cast<unsigned>((index + length - 1) % CBresenhamVector::c_uiMovesCount);
    const int m = static_cast<int>(plan.moves[index]) & 7;
    index = (index + 1) % CBresenhamVector::c_uiMovesCount;
    cx += CBresenhamParser::c_iDeltaX[m];
    cy += CBresenhamParser::c_iDeltaY[m];
    if (!inside(cx, cy)) return;
  }
}

}  // namespace tnbc
