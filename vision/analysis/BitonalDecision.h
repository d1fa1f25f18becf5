// Inside the bitonal context decision: the values derived once from its inputs and one
// member per stage or scored candidate. A candidate answers kNextCandidate when it is not
// decided, otherwise what IsBitonalContext returns (its context, or 0 for a veto).
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/ContextDecision.h"

namespace tn::analysis {

class BitonalDecision {
 public:
  static constexpr int kNextCandidate = -1;

  explicit BitonalDecision(const ContextInputs& in);
  int Run();

 private:
  // Early exits, neutral-peak test and gray-peak contexts 1 to 3.
  int GrayPeakStage();
  int Context4();
  int Context5();
  int Context6();
  int Context7();
  int Context8();
  int Context10();
  int Context11();
  int Context12();
  int Context13();
  int Context14();  // the last candidate: its context or 0

  // Dark limit of candidate k: 50 with option bit 20 unless k was seen or predominant.
  float DarkLimit(int k) const;
  // flatLimit of contexts 5 and 6.
  float MidGrayFlatLimit() const;
  float Along(const float (&pair)[2]) const { return pair[s_.a]; }
  float Across(const float (&pair)[2]) const { return pair[s_.b]; }

  // Dark chroma spread of contexts 8 and 10.
  struct InkSpread {
    bool strong = false;  // dark pixels clearly chromatic
    bool ln = false;      // dark pixels chromatic beside a neutral share
    double ratioLimit = 1.0;
  };
  InkSpread Spread() const;

  const ContextInputs& in_;
  ColorDetectionMetrics& m_;
  DecisionScope s_;
  float meanDarkLevelUniformity_;
  bool lumaAgree_;
  float t_;  // dark chroma tolerance
  int32_t maskedGray_[256];
};

}  // namespace tn::analysis
