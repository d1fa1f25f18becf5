// The pixel-intent driver: decides what kind of content a region of a document image holds
// (bitonal, gray, colour, filled colour, blank or a uniform tone), with its context and the
// thresholds of a later conversion to 1 bit, and leaves everything in the caller's record.
//
// Order of one call: a region that is not 24-bit is analysed as a packed 24-bit copy; the entry
// resets; the colour detection pass and the two metrics phases (skipped while the record's
// cache word is non-zero; cached with option bit 11); the shares; the blank test; the rule
// chain; the final marker.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/WorkAllocator.h"

namespace tn::analysis {

struct DecisionProbe;

// Shares of the pass's counts in percent (double precision, stored as float); N = pixelCount -
// lightCount. A share over a base of 0 or less is 0.
struct IntentShares {
  float strongColorPct, strongColorPctOfNonLight, strongColorUnmaskedPct, colorPct;
  float flatGrayPct, flatGrayPctOfNonLight, flatGrayUnmaskedPct;
  float darkPct, darkPctOfNonLight, darkUnmaskedPct, darkNeutralPct;
  float midGrayPctOfNonLight, lightPct, whitePct, lightNonWhitePct;
  // darkNeutralUnmaskedCount / strongColorUnmaskedCount; 9999999 below one strong pixel
  double darkNeutralPerColor;
};
IntentShares ComputeIntentShares(const ColorDetectionMetrics& metrics);

// What the rule chain works with: the call's arguments, the options and cache word read at
// entry, the entry locals, the shares and the orientation of the axis pairs (along = 1 when
// the region is no wider than high, across = 1 - along).
struct IntentCall {
  const uint8_t* bits;
  int32_t width, height, stride, left, top, regionWidth, regionHeight;
  ColorDetectionMetrics* metrics;
  uint64_t options;
  uint32_t cacheWord;
  bool cachedPhases;       // cache bit 0 and option bit 3 clear
  bool cachedAccuracy;     // cache bit 1 and option bit 3 clear
  bool markedOrUnscored;   // starts as option bit 12 clear
  IntentShares shares;
  int along, across;
  DecisionProbe* probe = nullptr;  // counters of a test, or null
};

// The analysis of a region given in image coordinates; the host's geometry is trusted (see
// CheckPixelIntentsArguments). Status 0 whatever was decided; 3 when the 24-bit copy or the
// pass's row table could not be allocated (the record untouched, or after the entry resets);
// otherwise phase 1's status. The mask bit of pixel (x, y) is bit x + maskLeft of mask row
// y + maskTop (a copy of a region passes its origin on).
int32_t GetPixelIntents(const uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                        int32_t stride, int32_t left, int32_t top, int32_t regionWidth,
                        int32_t regionHeight, ColorDetectionMetrics* metrics,
                        int32_t maskLeft = 0, int32_t maskTop = 0,
                        WorkAllocator& allocator = HeapWorkAllocator());

// True when a call can run without touching memory outside what the arguments describe: bits,
// the record, its statistics block and every buffer the call fills or reads are set (the
// phase-2 buffers in full mode; the mask is optional), the image has a size, the region lies
// inside it and holds at most 2^31 - 1 pixels, and a copied region's rows fit a 32-bit stride.
// All in 64-bit arithmetic.
bool CheckPixelIntentsArguments(const uint8_t* bits, int32_t width, int32_t height,
                                int32_t bitsPerPixel, int32_t left, int32_t top,
                                int32_t regionWidth, int32_t regionHeight,
                                const ColorDetectionMetrics* metrics);

// Helpers of the rules.

// Sum of the 25 counts of a context tally.
int64_t SumContextTally(const int32_t* contextTally);

// Sum of a 360-bin hue histogram over round(hue) +- halfWidth (modulo 360); bin 0 counts
// max(bin 0 - binZeroReduction, 0) when binZeroReduction > 0. 0 for a negative hue.
int64_t HueWindowSum(const int32_t* histogram, int halfWidth, int32_t binZeroReduction, float hue);

// On a copy of a 256-bin histogram, for ranks 1 .. rank: the first window of width + 1 bins
// with the largest sum (starts 0 .. 255 - width), its first bin where the running sum reaches
// half the window sum (halved in integers), then the window cleared. The last rank's answer;
// -1 for no rank or a window whose running sum never gets there.
int32_t FindHistogramPeak(const int32_t* histogram, int width, int rank);

// context = ctx, counted in the host's statistics table of the intentScore bucket (<= 6, <= 40,
// <= 80, larger) unless intentScore is 0 or options & 0x420080 is set.
void RecordContext(ColorDetectionMetrics* metrics, int32_t ctx);

// Whether the residual strong colour is likely real colour rather than noise, from the colour
// uniformity along and across the region and the shares.
bool IsColorLikely(const ColorDetectionMetrics* metrics, float along, float across,
                   float strongColorPct, float darkPctOfNonLight, float flatGrayPctOfNonLight);

}  // namespace tn::analysis
