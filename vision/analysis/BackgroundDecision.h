// The background decision of phase 1: how few gray, chroma and hue levels the region uses
// (histogramSparsityScore), and what its background is: white or a bright tail of near-white
// pixels, a colour (one dominant hue), a neutral gray, or a dark or light masked area. Sets
// the background flag bytes and backgroundColor (0xFFFFFFFF while none is found).
#pragma once

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

// Clears whiteBackground, brightTailBackground, maskedLightBackground, colorfulRegion,
// hueBackgroundFound and neutralMaskedBackground first; lightHueBackground,
// paleMaskedSaturation and darkMaskedRegion are only ever set. Reads the phase-1 statistics
// and hue peaks, and the size scales of the host's statistics block when needed.
void ComputeBackgroundDecision(ColorDetectionMetrics* metrics);

}  // namespace tn::analysis
