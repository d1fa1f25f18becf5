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
  int mx[n], my[n];
  for (unsigned i = 0; i < n; ++i) {
    const int m = static_cast<int>(plan.moves[i]) & 7;
    mx[i] = dx[m];
    my[i] = dy[m];
  }
  const int fx = mx[0], fy = my[0];
  bool rows = fx != 0, columns = fy != 0;
  int sx = 0, sy = 0;
  plan.monotone = true;
  for (unsigned i = 0; i < n; ++i) {
    rows = rows && mx[i] == fx;
    columns = columns && my[i] == fy;
    if (mx[i] != 0 && sx != 0 && mx[i] != sx) plan.monotone = false;
    if (my[i] != 0 && sy != 0 && my[i] != sy) plan.monotone = false;
    if (mx[i] != 0) sx = mx[i];
    if (my[i] != 0) sy = my[i];
  }
  plan.pieces = rows || columns;
  plan.horizontal = rows;
  plan.along = rows ? fx : fy;
  if (!plan.pieces) return;
  // Cross moves: a row piece ends at a move that also changes y, a column piece at one that
  // also changes x. Counting backwards round the cycle from the last cross move.
  const int* crossing = rows ? my : mx;
  int last = -1;
  for (int i = static_cast<int>(n) - 1; i >= 0 && last < 0; --i)
    if (crossing[i] != 0) last = i;
  if (last < 0) {
    std::fill(plan.toCross, plan.toCross + n, static_cast<int16_t>(-1));
    return;
  }
  int16_t count = 0;
  for (int i = last; i >= 0; --i) {
    count = crossing[i] != 0 ? 0 : static_cast<int16_t>(count + 1);
    plan.toCross[i] = count;
  }
  for (int i = static_cast<int>(n) - 1; i > last; --i) {
    count = static_cast<int16_t>(count + 1);  // no cross move after the last one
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
  const double angle = vector.GetAngle();
  for (int s = 0; s < kSlots; ++s) {
    if (filled[s] && std::memcmp(&plans[s].angle, &angle, sizeof angle) == 0 &&
        std::memcmp(plans[s].moves, moves, sizeof plans[s].moves) == 0)
      return plans[s];
  }
  CPdf417WalkPlan& plan = plans[next];
  filled[next] = true;
  next = (next + 1) % kSlots;
  plan.angle = angle;
  std::memcpy(plan.moves, moves, sizeof plan.moves);
  BuildPlan(plan);
  return plan;
}

}  // namespace tnbc
