// Block uniformity: the region cut into 2..20 column blocks and 2..20 row blocks (1 for a
// side below 2 pixels), the per-column and per-row tallies summed into them, and seven scores
// per direction lowered from 20 for every block whose dark, white, mid-gray, other or colour
// count, or mean dark chroma or gray level, departs from an even spread. Also counts the
// blocks that hold almost nothing (emptyColumnBlocks, emptyRowBlocks).
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/WorkAllocator.h"

namespace tn::analysis {

// Expects the scores at 20 and the empty-block counts at 0 (phase 1 sets them). Returns 0, or 3
// when a working array could not be obtained (every array already obtained is released and
// nothing is written).
int32_t ComputeBlockUniformity(ColorDetectionMetrics* metrics, int32_t regionWidth,
                               int32_t regionHeight, WorkAllocator& allocator);

}  // namespace tn::analysis
