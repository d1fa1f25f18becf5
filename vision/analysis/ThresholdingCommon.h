// Helpers shared by the thresholding computations of CThresholdingParameters.
#pragma once

#include <cstdint>

#include "vision/analysis/CGrayThreshold.h"
#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/GrayLevels.h"

namespace tn::analysis::thresholding {

constexpr uint32_t kBandBit = 1u << 16;
constexpr uint32_t kLimitBit = 1u << 10;
constexpr uint32_t kMaskedLayerBit = 1u << 8;

// Otsu levels of the luma histogram: plain, and moved into the empty run above by half or a
// third of its length.
inline int PlainLevel(const ColorDetectionMetrics& m) { return OtsuLevel(m.lumaHist, 256, 0); }
inline int HalfGapLevel(const ColorDetectionMetrics& m) { return OtsuLevel(m.lumaHist, 256, 2); }
inline int ThirdGapLevel(const ColorDetectionMetrics& m) { return OtsuLevel(m.lumaHist, 256, 3); }
inline int SaturationLimit(const ColorDetectionMetrics& m) {
  return CGrayThreshold::ComputeSatThreshold(m.saturationHist, 256);
}

// Single-precision share of two counts; 0 over an empty base.
inline float Share(int64_t part, int64_t base) {
  return base == 0 ? 0.0f : static_cast<float>(part) / static_cast<float>(base);
}

// The band [low, high] with its bit.
inline void SetBand(ColorDetectionMetrics& m, int low, int high) {
  m.resultFlags |= kBandBit;
  m.secondThreshold = low;
  m.threshold = high;
}
// threshold alone, with the band and limit bits and the saturation limit.
inline void SetUpperAndLimit(ColorDetectionMetrics& m, int high, int saturation) {
  m.threshold = high;
  m.resultFlags |= kBandBit | kLimitBit;
  m.saturationThreshold = saturation;
}

}  // namespace tn::analysis::thresholding
