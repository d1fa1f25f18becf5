// The bitonal context decision: whether a measured region can be binarised as a bitonal
// document and in which context (1 to 8, 10 to 14). First fixed early exits and, with option
// bit 7, the neutral-gray peak analysis (contexts 1, 2, 3, or the uniform-tone verdict); then the
// scored candidates 4, 5, 6, 7, 8, 10, 11, 12, 13, 14 in that order, the first whose score
// reaches its threshold winning. On some paths the record's pixelIntent, grayPeakLevel,
// threshold, saturationThreshold, resultFlags (bits 4, 10, 11, 13) and backgroundColor are
// written.
#pragma once

#include <cstdint>

#include "vision/analysis/ContextDecision.h"

namespace tn::analysis {

// The context, or 0 when no bitonal context applies.
int IsBitonalContext(const ContextInputs& in);

}  // namespace tn::analysis
