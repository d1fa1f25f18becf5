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
  double angle = 0;  // the angle the plan was built for (for inspection)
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
};

}  // namespace tnbc

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "barcode/common/CBresenhamParser.h"

namespace tnbc {

namespace pdf417walk {

inline bool White(const CImage& image, int64_t x, int64_t y) {
  return (image.RowAddress(static_cast<int>(y))[x >> 3] & (0x80u >> (x & 7))) != 0;
}

// Up to eight bytes of a row from byte `index` on, the first in the highest bits; `bits` is
// how many bits were read (64, or fewer at the row's end, 0 past it).
inline uint64_t BytesFrom(const unsigned char* row, int64_t rowBytes, int64_t index, int& bits) {
  uint64_t w = 0;
  if (index + 8 <= rowBytes) {
    std::memcpy(&w, row + index, 8);
    bits = 64;
    return __builtin_bswap64(w);
  }
  bits = 0;
  for (int64_t i = index; i < rowBytes; ++i) {
    w = (w << 8) | row[i];
    bits += 8;
  }
  return bits == 0 ? 0 : w << (64 - bits);
}

// Pixels of one colour from x rightwards, fewer than `limit` - x of them (x < limit <= width).
inline int64_t RunRight(const unsigned char* row, int64_t rowBytes, int64_t x, int64_t limit, bool white) {
  int64_t n = 0;
  while (x < limit) {
    int bits = 0;
    uint64_t w = BytesFrom(row, rowBytes, x >> 3, bits);
    const int shift = static_cast<int>(x & 7);
    w <<= shift;
    const int64_t valid = std::min<int64_t>(bits - shift, limit - x);
    const uint64_t other = white ? ~w : w;  // 1 bits are white
    const int64_t same = other == 0 ? 64 : __builtin_clzll(other);
    if (same < valid) return n + same;
    n += valid;
    x += valid;
  }
  return n;
}

// Pixels of one colour from x leftwards, down to `low` (exclusive; -1 <= low < x).
inline int64_t RunLeft(const unsigned char* row, int64_t x, int64_t low, bool white) {
  int64_t n = 0;
  while (x > low) {
    const int64_t last = x >> 3;
    uint64_t w = 0;
    int64_t bytes = 8;
    if (last >= 7) {
      std::memcpy(&w, row + last - 7, 8);
      w = __builtin_bswap64(w);
    } else {
      bytes = last + 1;
      for (int64_t i = 0; i <= last; ++i) w = (w << 8) | row[i];
    }
    const int drop = static_cast<int>(7 - (x & 7));  // pixels right of x in its byte
    w >>= drop;
    const int64_t valid = std::min<int64_t>(bytes * 8 - drop, x - low);
    const uint64_t other = white ? ~w : w;  // pixel x is now the lowest bit
    const int64_t same = other == 0 ? 64 : __builtin_ctzll(other);
    if (same < valid) return n + same;
    n += valid;
    x -= valid;
  }
  return n;
}

// Pixels of one colour down (step 1) or up (step -1) a column from y, at most n.
inline int64_t RunColumn(const CImage& image, int64_t x, int64_t y, int64_t n, int step, bool white) {
  const unsigned char mask = static_cast<unsigned char>(0x80u >> (x & 7));
  const ptrdiff_t stride = static_cast<ptrdiff_t>(image.m_iStride) * (step > 0 ? -1 : 1);  // rows are bottom-up
  ptrdiff_t offset = static_cast<ptrdiff_t>(image.m_iHeight - 1 - y) * image.m_iStride + (x >> 3);
  const unsigned char want = white ? mask : 0;
  int64_t k = 0;
  for (; k < n; ++k, offset += stride) {
    if ((image.m_pData[offset] & mask) != want) break;
  }
  return k;
}

// Up to 64 pixels of a row from x on, rightwards (step 1) or leftwards (step -1), as a word
// whose highest bit is pixel x and whose next bits follow the walk (1 = white); `count` is
// how many of them the word holds, at most `n`.
inline uint64_t Chunk(const unsigned char* row, int64_t rowBytes, int64_t x, int64_t n, int step, int& count) {
  uint64_t w = 0;
  int64_t valid = 0;
  if (step > 0) {
    int bits = 0;
    w = BytesFrom(row, rowBytes, x >> 3, bits);
    const int shift = static_cast<int>(x & 7);
    w <<= shift;
    valid = bits - shift;
  } else {
    const int64_t last = x >> 3;
    int64_t bytes = 8;
    if (last >= 7) {
      std::memcpy(&w, row + last - 7, 8);
      w = __builtin_bswap64(w);
    } else {
      bytes = last + 1;
      for (int64_t i = 0; i <= last; ++i) w = (w << 8) | row[i];
    }
    const int drop = static_cast<int>(7 - (x & 7));
    w >>= drop;  // pixel x is the lowest bit, pixel x - j bit j
    valid = bytes * 8 - drop;
    // Reverse the word so that the walk runs from the highest bit down.
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
    w = __builtin_bswap64(w);
  }
  count = static_cast<int>(std::min<int64_t>(valid, n));
  return w;
}

// Whether a sink takes row pieces as words (a `Chunk` operation) rather than stretches.
template <class Sink, class = void>
struct TakesChunks {
  static constexpr bool value = false;
};
template <class Sink>
struct TakesChunks<Sink, decltype(void(&Sink::Chunk))> {
  static constexpr bool value = true;
};

}  // namespace pdf417walk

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
    // Hand out the piece's stretches; each after the first has the other colour.
    if constexpr (pdf417walk::TakesChunks<Sink>::value) {
      if (plan.horizontal) {
        const unsigned char* row = image.RowAddress(static_cast<int>(cy));
        const int64_t rowBytes = (static_cast<int64_t>(image.m_iWidth) + 7) / 8;
        for (int64_t done = 0; done < length;) {
          const int64_t px = cx + plan.along * done;
          int count = 0;
          const uint64_t bits = pdf417walk::Chunk(row, rowBytes, px, length - done, plan.along, count);
          if (sink.Chunk(bits, count, static_cast<int32_t>(px), static_cast<int32_t>(cy), plan.along)) return;
          done += count;
        }
      }
    }
    bool white = !(pdf417walk::TakesChunks<Sink>::value && plan.horizontal) && pdf417walk::White(image, cx, cy);
    if (pdf417walk::TakesChunks<Sink>::value && plan.horizontal) {
      // handed out above
    } else if (plan.horizontal) {
      const unsigned char* row = image.RowAddress(static_cast<int>(cy));
      const int64_t rowBytes = (static_cast<int64_t>(image.m_iWidth) + 7) / 8;
      for (int64_t done = 0; done < length; white = !white) {
        const int64_t px = cx + plan.along * done;
        const int64_t n = plan.along > 0 ? pdf417walk::RunRight(row, rowBytes, px, px + (length - done), white)
                                         : pdf417walk::RunLeft(row, px, px - (length - done), white);
        if (sink(!white, static_cast<uint32_t>(n), static_cast<int32_t>(px), static_cast<int32_t>(cy), plan.along, 0))
          return;
        done += n;
      }
    } else {
      for (int64_t done = 0; done < length; white = !white) {
        const int64_t py = cy + plan.along * done;
        const int64_t n = pdf417walk::RunColumn(image, cx, py, length - done, plan.along, white);
        if (sink(!white, static_cast<uint32_t>(n), static_cast<int32_t>(cx), static_cast<int32_t>(py), 0, plan.along))
          return;
        done += n;
      }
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
