// Inside the filled-colour context decision: the values shared by its tests, computed once, and
// one member per test. A test answers its context when it passes and 0 when it fails or its
// gate is closed (the context-20 test may also answer 9 from its re-check of context 9).
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/ContextDecision.h"

namespace tn::analysis {

class FilledColorDecision {
 public:
  explicit FilledColorDecision(const ContextInputs& in);
  int Run();

 private:
  int Test9();
  int Test15();
  int Test16();
  int Test18();
  int Test21();
  int Test20();
  int Test22();
  int Test23();
  int Test24();
  int Test17();
  int Test19();

  // CheckQuietZone for the dominant colour on all four sides of the region (result 4).
  bool DominantColorSurrounds() const;
  float Along(const float (&pair)[2]) const { return pair[s_.a]; }
  float Across(const float (&pair)[2]) const { return pair[s_.b]; }
  // Distance of two hues, 360 when one is missing.
  static float HueGap(float p, float q);

  const ContextInputs& in_;
  ColorDetectionMetrics& m_;
  DecisionScope s_;
  bool small_;            // few pixels for the host's size hint
  float thr1_, thr2_;     // band uniformity limits
  bool darkNeutralWeak_;  // the dark pixels are no neutral ink
  bool bigArea_, highScore_;
  float broadHueShare_, wideHueShare_, unmaskedShare_;
};

}  // namespace tn::analysis
