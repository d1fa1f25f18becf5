// The rule chain of the pixel-intent decision: runs after the measures and the blank test and
// decides pixelIntent, context, the thresholds, the result bits and the refinement outcome in
// the record. Every path ends back in the driver, which sets the final marker.
#pragma once

#include "vision/analysis/PixelIntentDriver.h"

namespace tn::analysis {

void RunIntentRules(IntentCall& call);

}  // namespace tn::analysis
