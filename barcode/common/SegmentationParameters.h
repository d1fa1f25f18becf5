// SegmentationParameters: the limits a component must meet to be kept by
// CImageSegmentation::GetImageSegments. A limit of 0 is not applied.
#pragma once

#include <cstdint>

namespace tnbc {

struct SegmentationParameters {
  double minFillRatio = 0.0;
  double maxFillRatio = 0.0;
  uint32_t minWidth = 0;
  uint32_t maxWidth = 0;
  uint32_t minHeight = 0;
  uint32_t maxHeight = 0;
  bool computeProfiles = false;
};

}  // namespace tnbc
