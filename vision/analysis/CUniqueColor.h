// Hue-arc test of the document analyzer, exported under the class name, with the constants of
// its peak detector.
#pragma once

#include "common/tn_export.h"

class TN_EXPORT CUniqueColor {
 public:
  virtual ~CUniqueColor();

  // Whether the non-empty bins of a 360-bin hue histogram fit in an arc narrower than maxWidth
  // degrees, also one that crosses 0 (an empty histogram: true). With prune, faint bins (or,
  // for few, well-filled hues, isolated single counts) are ignored first.
  static bool IsThinHue(const int* hue, int maxWidth, bool prune);

  static const int c_iHueWidthMin;            // 30
  static const int c_iPeakDtctNeighbourSize;  // 3
  static const int c_iPeakDtctPeakWeight;     // 7
  static const int c_iPeakDtctScale;          // 100
  static const bool c_bStrict;                // false
};
