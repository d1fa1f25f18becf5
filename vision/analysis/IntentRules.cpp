#include "vision/analysis/IntentRules.h"

namespace tn::analysis {

// No rule is defined yet: every region leaves the chain undecided (pixelIntent -1).
void RunIntentRules(IntentCall& call) { (void)call; }

}  // namespace tn::analysis
