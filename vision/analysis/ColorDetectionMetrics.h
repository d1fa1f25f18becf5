// The record through which the host and the document analyzer exchange everything about one
// analysed region: the host's options and hints, the buffers that receive histograms and tallies,
// the measurements of the colour detection pass and of the two metrics phases, and the outcome
// (pixel intent, context, thresholds, result bits, colours, accuracy).
//
// The host allocates the record and every buffer it points to; the engine never allocates,
// resizes or frees any of them. The layout is shared with the host byte for byte: the fields
// follow each other in this order at their natural alignment (4 bytes for int32, uint32, float
// and packed colours; 8 for int64, uint64, double and pointers; 1 for bytes), 1096 bytes in all.
// Reserved fields are never touched.
//
// A packed colour is blue | green << 8 | red << 16, with 255 in the top byte when the engine
// builds it. Pairs (float[2]) hold element 0 for column blocks and element 1 for row blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's statistics block. The host lays it out; the engine touches only these members, at
// these byte positions (the gaps belong to the host).
struct IntentStatistics {
  int32_t statisticsKind;          // byte 0: compared with 1
  uint8_t hostOwned0[8];
  float statisticsLevel;           // byte 12: compared with 300
  int32_t statisticsMode;          // byte 16: compared with 1
  uint8_t hostOwned1[12];
  // bytes 32..56: one table of 25 counters per intentScore bucket (<= 6, <= 40, <= 80,
  // larger), indexed by context number
  int32_t* contextTables[4];
  float sizeScaleX;                // byte 64
  float sizeScaleY;                // byte 68
  uint8_t statisticsFlagA;         // byte 72: compared with 0
  uint8_t statisticsFlagB;         // byte 73: compared with 0
};

struct ColorDetectionMetrics {
  IntentStatistics* intentStatistics;     // host-owned statistics block
  // host-owned int32[5]: context numbers of earlier decisions; entries 0 to 3 are the recent ones,
  // entry 4 the last one
  int32_t* recentContexts;
  int32_t pixelIntent;                    // decided pixel intent
  int32_t context;                        // decided context number; 0 none
  int32_t darkUnmaskedMeanLevel;          // darkGrayUnmaskedMean truncated toward zero
  // peak level (width 6) of grayUnmaskedHist, -1 none; replaced by darkUnmaskedMeanLevel when the
  // bitonal threshold is lowered
  int32_t grayPeakLevel;
  int32_t pixelCount;                     // regionWidth x regionHeight
  int32_t unmaskedCount;                  // weighted count of sampled pixels outside the mask
  // strong-colour pixels (chroma distance > 50, not demoted by neighbours)
  int32_t strongColorCount;
  int32_t strongColorUnmaskedCount;       // the same, unmasked
  int32_t colorPixelCount;                // pixels with chroma distance > 50
  // mid-gray neutral pixels whose 8 neighbours are mid-gray neutral
  int32_t flatGrayCount;
  int32_t flatGrayUnmaskedCount;          // the same, unmasked
  int32_t darkCount;                      // non-strong-colour pixels with channel sum <= 188
  int32_t darkUnmaskedCount;              // the same, unmasked
  int32_t darkNeutralCount;               // dark pixels with chroma distance <= 50
  int32_t darkNeutralUnmaskedCount;       // the same, unmasked
  int32_t midGrayCount;                   // neutral pixels with channel sum 189 .. 662
  int32_t lightCount;                     // white and other light pixels
  int32_t lightUnmaskedCount;             // the same, unmasked
  // non-strong-colour pixels with channel sum >= 663, masked pixels counted as white included
  int32_t whiteCount;
  int32_t lightUnmaskedTotal;             // receives the same increments as lightUnmaskedCount
  uint32_t dominantColor;                 // the region's dominant colour
  int32_t secondaryColor;                 // -1 after the peak path of phase 2
  // colour of unmaskedHuePeak at the class mean saturation and value, or the dominant colour
  uint32_t meanHueColor;
  uint32_t averageColor;                  // ComputeAverageColor result
  int32_t filledIntentCode;               // 2 whenever pixelIntent becomes 3
  uint64_t optionFlags;                   // option bits
  int32_t reserved1;                      // not used by the engine
  // accuracy 0 .. 100 of the refinement stage, as an integer
  int32_t filledColorAccuracy;
  uint32_t resultFlags;                   // result bits; zeroed at entry
  // primary threshold (upper end of the luminance band); 160 at entry
  int32_t threshold;
  // second threshold: the lower end of the luminance band, or a packed triple of byte limits; 0 at
  // entry
  int32_t secondThreshold;
  int32_t saturationThreshold;            // saturation limit
  // host count; > 1 enables an early exit and stricter hue rules in the bitonal decision
  int32_t hostHintC;
  int32_t hostHintA;                      // host count; >= 2 selects stricter thresholds
  int32_t hostHintB;                      // host count; compared with 0 .. 5
  int32_t reserved2;                      // not used by the engine
  int32_t reserved3;                      // not used by the engine
  int32_t reserved4;                      // not used by the engine
  float hostHintD;                        // host measure compared with 10 and with 4 x intentScore
  // host measure; selects the statistics bucket (<= 6, <= 40, <= 80, larger); 0 disables the
  // statistics
  float intentScore;
  float hostHintG;                        // host measure compared with 50 x both size scales
  // per-column class counts and dark sums (int32[regionWidth x 12])
  int32_t* columnTallies;
  // per-row class counts and dark sums (int32[regionHeight x 12])
  int32_t* rowTallies;
  // chroma distance (capped 255), all sampled pixels (int32[256])
  int32_t* chromaHist;
  int32_t* strongColorChromaHist;         // chroma distance of strong-colour pixels (int32[256])
  int32_t* darkChromaHist;                // chroma distance of dark pixels (int32[256])
  int32_t* darkNeutralChromaHist;         // chroma distance of dark neutral pixels (int32[256])
  // chroma distance of the pixels that are not dark neutral (int32[256])
  int32_t* nonDarkNeutralChromaHist;
  int32_t* darkNeutralGrayHist;           // gray level of dark neutral pixels (int32[256])
  int32_t* darkGrayHist;                  // gray level of dark pixels (int32[256])
  int32_t* darkGrayUnmaskedHist;          // the same, unmasked (int32[256])
  int32_t* flatGrayHist;                  // gray level of flat mid-gray pixels (int32[256])
  int32_t* flatGrayUnmaskedHist;          // the same, unmasked (int32[256])
  int32_t* grayHist;                      // gray level, all sampled pixels (int32[256])
  int32_t* grayUnmaskedHist;              // gray level, unmasked (int32[256])
  int32_t* lumaHist;                      // luma, all sampled pixels (int32[256])
  int32_t* lumaUnmaskedHist;              // luma, unmasked (int32[256])
  int32_t* chromaUnmaskedHist;            // chroma distance, unmasked (int32[256])
  // gray level of pixels neither strong colour nor flat mid-gray (int32[256])
  int32_t* plainGrayHist;
  // gray level of unmasked pixels with chroma distance <= 10 (int32[256])
  int32_t* neutralGrayHist;
  int32_t* hsvRedHist;                    // red of HSV-eligible pixels (int32[256])
  int32_t* hsvRedUnmaskedHist;            // the same, unmasked (int32[256])
  int32_t* hsvGreenHist;                  // green of HSV-eligible pixels (int32[256])
  int32_t* hsvGreenUnmaskedHist;          // the same, unmasked (int32[256])
  int32_t* hsvBlueHist;                   // blue of HSV-eligible pixels (int32[256])
  int32_t* hsvBlueUnmaskedHist;           // the same, unmasked (int32[256])
  int32_t* redHist;                       // red, all sampled pixels (int32[256])
  int32_t* redUnmaskedHist;               // red, unmasked (int32[256])
  int32_t* greenHist;                     // green, all (int32[256])
  int32_t* greenUnmaskedHist;             // green, unmasked (int32[256])
  int32_t* blueHist;                      // blue, all (int32[256])
  int32_t* blueUnmaskedHist;              // blue, unmasked (int32[256])
  // hue in whole degrees of HSV-eligible pixels (int32[360])
  int32_t* hueHist;
  int32_t* hueUnmaskedHist;               // the same, unmasked (int32[360])
  int32_t* valueHist;                     // largest channel of HSV-eligible pixels (int32[256])
  int32_t* valueUnmaskedHist;             // the same, unmasked (int32[256])
  int32_t* saturationHist;                // saturation 0 .. 255 of HSV-eligible pixels (int32[256])
  int32_t* saturationUnmaskedHist;        // the same, unmasked (int32[256])
  int32_t hsvUnmaskedCount;               // weighted count of unmasked HSV-eligible pixels
  int32_t hsvCount;                       // weighted count of HSV-eligible pixels
  int32_t achromaticCount;                // HSV-eligible pixels with red = green = blue
  int32_t achromaticUnmaskedCount;        // the same, unmasked
  // bit 0: the measurement passes hold valid results; bit 1: refinement stage entered
  uint32_t cacheWord;
  // optional 1-bit mask, most significant bit first; a set bit marks a masked pixel; null for none
  const uint8_t* maskBits;
  int32_t maskStride;                     // bytes per mask row
  // block uniformity of dark pixels: 20 minus penalties; [0] column blocks, [1] row blocks
  float darkUniformity[2];
  // block uniformity of mid-gray candidates: 20 minus penalties; [0] column blocks, [1] row blocks
  float midGrayUniformity[2];
  // block uniformity of colour pixels: 20 minus penalties; [0] column blocks, [1] row blocks
  float colorUniformity[2];
  // block uniformity of other light pixels: 20 minus penalties; [0] column blocks, [1] row blocks
  float otherUniformity[2];
  // block uniformity of white pixels: 20 minus penalties; [0] column blocks, [1] row blocks
  float whiteUniformity[2];
  // block uniformity of mean dark chroma per block: 20 minus penalties; [0] column blocks, [1] row
  // blocks
  float darkChromaUniformity[2];
  // block uniformity of mean dark gray level per block: 20 minus penalties; [0] column blocks, [1]
  // row blocks
  float darkLevelUniformity[2];
  // column blocks whose colour, dark and mid-gray counts are below the content minimum
  int32_t emptyColumnBlocks;
  int32_t emptyRowBlocks;                 // the same for row blocks
  float unmaskedHuePeak;                  // dominant hue of hueUnmaskedHist (window 15), -1 none
  int32_t unmaskedHuePeakCount;           // unmasked pixels within +-5 degrees of it
  // dominant hue of the masked hue histogram (window 15), -1 none
  float maskedHuePeak;
  int32_t maskedHuePeakCount;             // pixels within +-5 degrees of it
  float maskedWideHuePeak;                // the same histogram, window 45
  int32_t maskedWideHuePeakCount;         // pixels within +-15 degrees of it
  float huePeak;                          // dominant hue of hueHist (window 15), -1 none
  int32_t huePeakCount;                   // pixels within +-5 degrees of it
  float secondHuePeak;                    // second hue peak of hueHist
  int32_t secondHuePeakCount;             // pixels within +-5 degrees (or +-15 degrees) of it
  float wideHuePeak;                      // dominant hue of hueHist, window 45
  int32_t wideHuePeakCount;               // pixels within +-45 degrees of it
  float broadHuePeak;                     // dominant hue of hueHist, window 90
  int32_t broadHuePeakCount;              // pixels within +-90 degrees of it
  // largest channel of unmasked pixels within 5 degrees of unmaskedHuePeak (int32[256])
  int32_t* hue1ValueHist;
  int32_t* hue1SaturationHist;            // their saturation (int32[256])
  // largest channel of pixels within 5 degrees of huePeak (int32[256])
  int32_t* hue2ValueHist;
  int32_t* hue2SaturationHist;            // their saturation (int32[256])
  // largest channel of pixels within 5 degrees of secondHuePeak but not of huePeak (int32[256])
  int32_t* hue3ValueHist;
  int32_t* hue3SaturationHist;            // their saturation (int32[256])
  // per column band: colour distance >= 255 to the mean colour (int32[20])
  int32_t* bandFarColorCounts;
  // per band: >= 50 degrees from unmaskedHuePeak (int32[20])
  int32_t* bandFarHueCounts;
  // per band: >= 15 degrees from unmaskedHuePeak (int32[20])
  int32_t* bandOffHueCounts;
  int32_t* bandSampleCounts;              // per band: pixels in the colour statistics (int32[20])
  int64_t* bandColorDistanceSums;         // per band: sum of colour distances (int64[20])
  int32_t* paleTintHueHist;               // hue of pale tinted pixels (int32[360])
  int32_t brightSampleCount;              // phase-2 samples with all channels >= 246
  int32_t darkSampleCount;                // phase-2 samples with all channels <= 61
  int32_t paleTintCount;                  // pale tinted samples
  int32_t farColorCount;                  // samples with colour distance >= 255 to the mean colour
  int32_t farHueCount;                    // samples >= 50 degrees from unmaskedHuePeak
  int32_t offHueCount;                    // samples >= 15 degrees from unmaskedHuePeak
  int32_t hue1PixelCount;                 // total of the hue-1 class
  int32_t hue2PixelCount;                 // total of the hue-2 class
  int32_t hue3PixelCount;                 // total of the hue-3 class
  double hueDistanceSum;                  // sum of weight x hue distance to unmaskedHuePeak
  int64_t colorDistanceSum;               // sum of weight x colour distance to the mean colour
  int64_t saturationDeviationSum;         // sum of weight x the saturation's distance from its mean
  int64_t valueDeviationSum;              // sum of weight x the value's distance from its mean
  float darkChromaticShare;               // share of dark pixels with chroma >= 21
  float chromaMean;                       // mean of chromaHist
  float chromaMedian;                     // median of chromaHist
  float grayMean;                         // mean of grayHist
  float grayMedian;                       // median of grayHist
  float grayMaskedMean;                   // mean of the masked gray histogram
  float grayMaskedMedian;                 // its median
  // peak level (width 16) of the masked gray histogram, -1 none
  int32_t grayMaskedPeakLevel;
  float chromaMaskedMean;                 // mean of the masked chroma histogram
  float chromaMaskedMedian;               // its median
  // bright-tail background or white share above the white limit
  uint8_t whiteBackground;
  // levels 250 .. 255 of plainGrayHist above 5 % or 10 % of the pixels
  uint8_t brightTailBackground;
  uint8_t maskedLightBackground;          // masked gray levels concentrated around a light level
  uint8_t colorfulRegion;                 // colour share test passed
  uint8_t hueBackgroundFound;             // backgroundColor taken from the hue analysis
  // light dominant colour agreeing with the masked gray peak
  uint8_t lightHueBackground;
  uint8_t neutralMaskedBackground;        // masked pixels near-neutral around one gray level
  uint8_t paleMaskedSaturation;           // masked saturation peak at level 59 or below
  uint8_t darkMaskedRegion;               // masked pixels mostly dark
  uint8_t twoGrayPeaks;                   // grayHist has two separated peaks
  float strongColorChromaMean;            // mean of strongColorChromaHist
  float strongColorChromaMedian;          // its median
  float darkGrayMean;                     // mean of darkGrayHist
  float darkGrayMedian;                   // its median
  float darkGrayUnmaskedMean;             // mean of darkGrayUnmaskedHist
  float darkGrayUnmaskedMedian;           // its median
  float grayUnmaskedMean;                 // mean of grayUnmaskedHist
  float grayUnmaskedMedian;               // its median
  int32_t grayUnmaskedPeakLevel;          // peak level (width 16) of grayUnmaskedHist, -1 none
  float chromaUnmaskedMean;               // mean of chromaUnmaskedHist
  float chromaUnmaskedMedian;             // its median
  float darkChromaMean;                   // mean of darkChromaHist
  float darkChromaMedian;                 // its median
  float darkNeutralChromaMean;            // mean of darkNeutralChromaHist
  float darkNeutralChromaMedian;          // its median
  float grayInteriorMean;                 // mean gray level over levels 1 .. 254
  float chromaInteriorMean;               // mean chroma over levels 1 .. 254
  float brightMeanLevel;                  // mean of grayHist over levels 220 .. 255
  int32_t darkHalfLevel;                  // half-sum level of grayHist over levels 0 .. 61
  int32_t brightCount;                    // grayHist pixels at levels 220 .. 255
  int32_t brightEmptyLevels;              // empty levels among 220 .. 255
  int32_t brightPeakLevel;                // fullest level among 220 .. 255
  // host percentage 0 .. 100; above 90 selects hostHintF as size scale Y
  float hostHintE;
  int32_t reserved5;                      // not used by the engine
  int32_t decisionCount;                  // number of earlier decisions counted in contextTally
  int32_t reserved6;                      // not used by the engine
  float hostHintF;                        // size scale Y used when hostHintE > 90
  // host-owned int32[25]: earlier decisions per context number
  int32_t* contextTally;
  // 1 when the dominant (or mean) colour is within colour distance 10 of its gray level
  int32_t dominantIsGray;
  // 100 minus terms for the used gray, chroma and hue levels, at least 0
  float histogramSparsityScore;
  int32_t elongatedRegion;                // 1 for long thin regions
  // gray level of the dominant colour, or on phase 2's peak path the larger of the mean colour's
  // and meanHueColor's gray levels
  int32_t dominantGrayLevel;
  uint32_t backgroundColor;               // background colour, -1 while not determined
  int32_t whiteQuietZoneResult;           // CheckQuietZone result for white around the region
  uint8_t darkExceedsColor;               // darkCount > colorPixelCount
  uint8_t darkExceedsFlatGray;            // darkCount > flatGrayCount
  float bandDistanceUniformity;           // 20 for uniform column bands (colour distance)
  float bandHueUniformity;                // 20 for uniform column bands (hue agreement)
  float outerLeftLuminance;               // mean gray level of the band left of the region
  float outerLeftUniformity;              // its uniformity in percent
  float outerTopLuminance;                // band above
  float outerTopUniformity;               // band above
  float outerRightLuminance;              // band right
  float outerRightUniformity;             // band right
  float outerBottomLuminance;             // band below
  float outerBottomUniformity;            // band below
  float outerLuminance;                   // all four bands
  float outerUniformity;                  // all four bands
  float outerSideAgreement;               // agreement of the sides in percent
  float colorConsistency;                 // max(100 - mean colour distance, 0)
  float hueConsistency;                   // max(100 - 3 x mean hue distance, 0)
  int32_t hue1SaturationPeak;             // peak level (width 11) of hue1SaturationHist, -1 none
  float hue1SaturationPeakShare;          // its +-5 share of unmaskedHuePeakCount
  int32_t hue1ValuePeak;                  // peak level (width 11) of hue1ValueHist, -1 none
  float hue1ValuePeakShare;               // its +-5 share of unmaskedHuePeakCount
  // masked pixels form saturation and value peaks apart from the hue-1 peaks
  uint8_t maskedPeaksDistinct;
  uint8_t unmaskedColorFound;             // phase 2 took the background from the unmasked pixels
};

static_assert(sizeof(ColorDetectionMetrics) == 1096, "record layout shared with the host");
static_assert(offsetof(IntentStatistics, statisticsLevel) == 12, "statistics block layout");
static_assert(offsetof(IntentStatistics, statisticsMode) == 16, "statistics block layout");
static_assert(offsetof(IntentStatistics, contextTables) == 32, "statistics block layout");
static_assert(offsetof(IntentStatistics, sizeScaleX) == 64, "statistics block layout");
static_assert(offsetof(IntentStatistics, statisticsFlagB) == 73, "statistics block layout");
