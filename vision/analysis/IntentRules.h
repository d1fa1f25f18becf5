// The rule chain of the pixel-intent decision: runs after the measures and the blank test and
// decides pixelIntent, context, the thresholds, the result bits and the refinement outcome in
// the record. Every path ends back in the driver, which sets the final marker.
#pragma once

#include "vision/analysis/PixelIntentDriver.h"

namespace tn::analysis {

// The steps of the chain, each one a member of the chain that answers the next. The numbers
// are those a probe records as visited.
enum class IntentStep : int {
  kQuickRules = 6,       // quick mode's direct verdicts
  kAxisFlags = 7,        // uniformity flags, elongated region, bright-background proposal
  kAxisScore = 8,        // marking by the uniformity score
  kEarlyVerdicts = 9,    // uniform tones, rejections, the option-0 shortcut
  kBitonal = 10,         // the bitonal decision and the colour split
  kGrayCheck = 11,       // gray-bearing regions and their verdict
  kBrightPeaks = 12,     // the peaks of the bright plain-gray levels
  kGrayRules = 120,      // the gray rules after them (dark, colour, bright level, plain gray)
  kByIntent = 121,       // what the current intent leads to
  kSmallRegion = 122,    // a small dark region is bitonal after all
  kJoin = 13,
  kPostBitonal = 14,     // the thresholds of a bitonal region
  kRefinement = 15,      // accuracy, filled-colour context, thresholding parameters
  kEnd = 16,
};

void RunIntentRules(IntentCall& call);

}  // namespace tn::analysis
