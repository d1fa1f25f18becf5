#include "barcode/2d/pdf417/CPdf417LineWalker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tnbc {

namespace {

void BuildPlan(CPdf417WalkPlan& plan) {
  constexpr unsigned n = CBresenhamVector::c_uiMovesCount;
  const int* dx = CBresenhamParser::c_iDeltaX;
  const int* dy = CBresenhamParser::c_iDeltaY;
  const int fx = dx[static_cast<int>(plan.moves[0]) & 7], fy = dy[static_cast<int>(plan.moves[0]) & 7];
  bool rows = fx != 0, columns = fy != 0;
  for (unsigned i = 0; i < n; ++i) {
    const int m = static_cast<int>(plan.moves[i]) & 7;
    rows = rows && dx[m] == fx;
    columns = columns && dy[m] == fy;
  }
  int sx = 0, sy = 0;
  plan.monotone = true;
  for (unsigned i = 0; i < n; ++i) {
    const int m = static_cast<int>(plan.moves[i]) & 7;
    if (dx[m] != 0 && sx != 0 && dx[m] != sx) plan.monotone = false;
    if (dy[m] != 0 && sy != 0 && dy[m] != sy) plan.monotone = false;
    if (dx[m] != 0) sx = dx[m];
    if (dy[m] != 0) sy = dy[m];
  }
  plan.pieces = rows || columns;
  plan.horizontal = rows;
  plan.along = rows ? fx : fy;
  if (!plan.pieces) return;
  // Cross moves: a row piece ends at a move that also changes y, a column piece at one that
  // also changes x.
  auto cross = [&](unsigned i) {
    const int m = static_cast<int>(plan.moves[i]) & 7;
    return rows ? dy[m] != 0 : dx[m] != 0;
  };
  int first = -1;
  for (unsigned i = 0; i < n && first < 0; ++i)
    if (cross(i)) first = static_cast<int>(i);
  if (first < 0) {
    std::fill(plan.toCross, plan.toCross + n, static_cast<int16_t>(-1));
    return;
  }
  // Walking backwards from the first cross move round the cycle.
  int16_t count = 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned i = (static_cast<unsigned>(first) + n - k) % n;
    if (cross(i)) {
      count = 0;
    } else {
      ++count;
    }
    plan.toCross[i] = count;
  }
}

}  // namespace

const CPdf417WalkPlan& CPdf417LineWalker::Plan(const CBresenhamVector& vector) {
  // A few directions are in use at a time (along, against and across the rows of one
  // candidate); a plan is rebuilt only when no cached one has the same moves.
  constexpr int kSlots = 4;
  thread_local CPdf417WalkPlan plans[kSlots];
  thread_local bool filled[kSlots] = {false, false, false, false};
  thread_local int next = 0;
  const CImagePixel::MOVE* moves = vector.GetMoves();
  for (int s = 0; s < kSlots; ++s) {
    if (filled[s] && std::memcmp(plans[s].moves, moves, sizeof plans[s].moves) == 0) return plans[s];
  }
  CPdf417WalkPlan& plan = plans[next];
  filled[next] = true;
  next = (next + 1) % kSlots;
  std::memcpy(plan.moves, moves, sizeof plan.moves);
  BuildPlan(plan);
  return plan;
}

int64_t CPdf417LineWalker::RowRunLeft(const CImage& image, int y, int64_t x, int64_t low, bool white) {
  const unsigned char* row = image.RowAddress(y);
  int64_t n = 0;
  while (x > low) {
    // Up to 64 pixels ending at x: byte x / 8 and the seven before it.
    const int64_t last = x >> 3;
    const int64_t firstByte = std::max<int64_t>(0, last - 7);
    uint64_t w = 0;
    for (int64_t i = firstByte; i <= last; ++i) w = (w << 8) | row[i];
    const int drop = static_cast<int>(7 - (x & 7));  // pixels right of x in the last byte
    w >>= drop;
    const int64_t bits = (last - firstByte + 1) * 8 - drop;
    const int64_t valid = std::min<int64_t>(bits, x - low);
    // Pixel x is now the lowest bit; 1 bits are white.
    const uint64_t other = white ? ~w : w;
    const int64_t same = other == 0 ? 64 : __builtin_ctzll(other);
    if (same < valid) return n + same;
    n += valid;
    x -= valid;
  }
  return n;
}

int64_t CPdf417LineWalker::ColumnRunStep(const CImage& image, int x, int64_t y, int64_t n, int step, bool white) {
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

}  // namespace tnbc
