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
  // Directions recur (the moves of a direction depend only on its octant and on how many of
  // its 250 moves are diagonal): plans are kept by a fingerprint of a few moves and rebuilt
  // only when the kept one's moves differ.
  constexpr unsigned kSlots = 64;
  thread_local CPdf417WalkPlan plans[kSlots];
  thread_local bool filled[kSlots] = {};
  const CImagePixel::MOVE* moves = vector.GetMoves();
  unsigned fingerprint = 0;
  for (unsigned i : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u, 144u, 233u, 249u})
    fingerprint = fingerprint * 31u + (static_cast<unsigned>(moves[i]) & 7u);
  CPdf417WalkPlan& plan = plans[(fingerprint ^ (fingerprint >> 7) ^ (fingerprint >> 13)) % kSlots];
  bool& kept = filled[&plan - plans];
  if (kept && std::memcmp(plan.moves, moves, sizeof plan.moves) == 0) return plan;
  kept = true;
  plan.angle = vector.GetAngle();
  std::memcpy(plan.moves, moves, sizeof plan.moves);
  BuildPlan(plan);
  return plan;
}

}  // namespace tnbc
