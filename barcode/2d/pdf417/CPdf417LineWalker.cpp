#include "barcode/2d/pdf417/CPdf417LineWalker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tnbc {

namespace {

void BuildPlan(CPdf417WalkPlan& plan) {
  constexpr int n = static_cast<int>(CBresenhamVector::c_uiMovesCount);
  const int* dx = CBresenhamParser::c_iDeltaX;
  const int* dy = CBresenhamParser::c_iDeltaY;
  // Which of the eight moves occur decides the kind of pieces.
  unsigned seen = 0;
  for (int i = 0; i < n; ++i) seen |= 1u << (static_cast<unsigned>(plan.moves[i]) & 7u);
  const int first = static_cast<int>(plan.moves[0]) & 7;
  bool rows = dx[first] != 0, columns = dy[first] != 0;
  bool positiveX = false, negativeX = false, positiveY = false, negativeY = false;
  for (int m = 0; m < 8; ++m) {
    if ((seen & (1u << m)) == 0) continue;
    rows = rows && dx[m] == dx[first];
    columns = columns && dy[m] == dy[first];
    positiveX = positiveX || dx[m] > 0;
    negativeX = negativeX || dx[m] < 0;
    positiveY = positiveY || dy[m] > 0;
    negativeY = negativeY || dy[m] < 0;
  }
  plan.monotone = !(positiveX && negativeX) && !(positiveY && negativeY);
  plan.pieces = rows || columns;
  plan.horizontal = rows;
  plan.along = rows ? dx[first] : dy[first];
  if (!plan.pieces) return;
  // Cross moves: a row piece ends at a move that also changes y, a column piece at one that
  // also changes x. Counting backwards round the cycle from the last cross move.
  bool crossing[8];
  for (int m = 0; m < 8; ++m) crossing[m] = rows ? dy[m] != 0 : dx[m] != 0;
  int last = -1;
  for (int i = n - 1; i >= 0 && last < 0; --i)
    if (crossing[static_cast<int>(plan.moves[i]) & 7]) last = i;
  if (last < 0) {
    std::fill(plan.toCross, plan.toCross + n, static_cast<int16_t>(-1));
    return;
  }
  int count = 0;
  for (int i = last; i >= 0; --i) {
    count = crossing[static_cast<int>(plan.moves[i]) & 7] ? 0 : count + 1;
    plan.toCross[i] = static_cast<int16_t>(count);
  }
  for (int i = n - 1; i > last; --i) plan.toCross[i] = static_cast<int16_t>(++count);  // none after the last
}

}  // namespace

const CPdf417WalkPlan& CPdf417LineWalker::Plan(const CBresenhamVector& vector) {
  // A few directions are in use at a time (along, against and across the rows of one
  // candidate); a plan is rebuilt only when no cached one has the same moves.
  constexpr int kSlots = 8;
  thread_local CPdf417WalkPlan plans[kSlots];
  thread_local bool filled[kSlots] = {};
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
