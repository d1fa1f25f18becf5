// The filled-colour context decision: whether a measured region is filled with colour and which
// of the contexts 9 and 15 to 24 describes it. After two early exits the tests run in the order
// 9, 15, 16, 18, 21, 20, 22, 23, 24, 17, 19 (or only the proposed one), the first passing test
// deciding. Each test is a point score over the record, the driver's shares and flags and the
// history of earlier decisions; some look at the image around the region (quiet zone,
// luminosity of the surround). Record fields written: backgroundColor on a context-9 pass (when
// still undetermined) and resultFlags bits 4 and 19 (context-15 test, pass or not), 17
// (context 23) and 18 (context 21 with its two-peak mark).
#pragma once

#include <cstdint>

#include "vision/analysis/ContextDecision.h"

namespace tn::analysis {

// 9, 15 .. 24, or 0. With proposedContext -1 every test may run; with 9 or 15 .. 24 only that
// one; any other proposal gives 0.
int IsFilledColorContext(const ContextInputs& in);

}  // namespace tn::analysis
