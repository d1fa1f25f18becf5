// The record shared with the host: its size and the byte position of landmark fields, taken
// from the field table by natural alignment, and the members of the host's statistics block.
#include <gtest/gtest.h>

#include <cstddef>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace {

// Host and engine read the same bytes, so a member that is added, widened or moved breaks the
// exchange even if the code still compiles. The expected offsets assume 8-byte pointers, as the
// second row shows: two of them put pixelIntent at 16.
TEST(RecordLayout, ColorDetectionMetricsFollowsTheFieldTable) {
  // The last field is one byte at 1089, so the data ends at 1090. The size is rounded up to a
  // multiple of 8, the alignment of the pointers and 64-bit members, which gives 1096.
  EXPECT_EQ(sizeof(ColorDetectionMetrics), 1096u);
  // Rows follow the order of the record and sit mostly where the type changes, because that is
  // where padding appears. Ten byte flags from 856 end at 866, for example, and the next float
  // moves up to 868. Float pairs of 8 bytes from 524 to 572 make seven, ending at 580.
  struct Landmark { size_t offset, expected; const char* what; } rows[] = {
      {offsetof(ColorDetectionMetrics, intentStatistics), 0, "first field"},
      {offsetof(ColorDetectionMetrics, pixelIntent), 16, "after two pointers"},
      {offsetof(ColorDetectionMetrics, lightUnmaskedTotal), 92, "end of the class counts"},
      {offsetof(ColorDetectionMetrics, filledIntentCode), 112, "before the 64-bit options"},
      {offsetof(ColorDetectionMetrics, optionFlags), 120, "uint64 aligned up from 116"},
      {offsetof(ColorDetectionMetrics, reserved1), 128, "after the options"},
      {offsetof(ColorDetectionMetrics, hostHintG), 184, "last float before the buffers"},
      {offsetof(ColorDetectionMetrics, columnTallies), 192, "pointer aligned up from 188"},
      {offsetof(ColorDetectionMetrics, chromaHist), 208, "first histogram"},
      {offsetof(ColorDetectionMetrics, saturationUnmaskedHist), 480, "last histogram"},
      {offsetof(ColorDetectionMetrics, hsvUnmaskedCount), 488, "HSV counts"},
      {offsetof(ColorDetectionMetrics, cacheWord), 504, "cache word"},
      {offsetof(ColorDetectionMetrics, maskBits), 512, "mask pointer aligned up from 508"},
      {offsetof(ColorDetectionMetrics, maskStride), 520, "mask stride"},
      {offsetof(ColorDetectionMetrics, darkUniformity), 524, "first float pair"},
      {offsetof(ColorDetectionMetrics, darkLevelUniformity), 572, "last float pair"},
      {offsetof(ColorDetectionMetrics, emptyColumnBlocks), 580, "after the pairs"},
      {offsetof(ColorDetectionMetrics, broadHuePeakCount), 640, "last hue count"},
      {offsetof(ColorDetectionMetrics, hue1ValueHist), 648, "phase-2 buffers aligned up"},
      {offsetof(ColorDetectionMetrics, paleTintHueHist), 736, "last phase-2 buffer"},
      {offsetof(ColorDetectionMetrics, hueDistanceSum), 784, "double aligned up from 780"},
      {offsetof(ColorDetectionMetrics, colorDistanceSum), 792, "int64"},
      {offsetof(ColorDetectionMetrics, valueDeviationSum), 808, "last int64"},
      {offsetof(ColorDetectionMetrics, chromaMaskedMedian), 852, "before the byte flags"},
      {offsetof(ColorDetectionMetrics, whiteBackground), 856, "first byte flag"},
      {offsetof(ColorDetectionMetrics, twoGrayPeaks), 865, "last of ten byte flags"},
      {offsetof(ColorDetectionMetrics, strongColorChromaMean), 868, "float aligned up from 866"},
      {offsetof(ColorDetectionMetrics, brightPeakLevel), 952, "bright end"},
      {offsetof(ColorDetectionMetrics, hostHintF), 972, "host hint"},
      {offsetof(ColorDetectionMetrics, contextTally), 976, "pointer"},
      {offsetof(ColorDetectionMetrics, backgroundColor), 1000, "background colour"},
      {offsetof(ColorDetectionMetrics, darkExceedsColor), 1008, "byte"},
      {offsetof(ColorDetectionMetrics, darkExceedsFlatGray), 1009, "byte"},
      {offsetof(ColorDetectionMetrics, bandDistanceUniformity), 1012, "float aligned up"},
      {offsetof(ColorDetectionMetrics, outerSideAgreement), 1060, "outer bands"},
      {offsetof(ColorDetectionMetrics, hue1ValuePeakShare), 1084, "last float"},
      {offsetof(ColorDetectionMetrics, maskedPeaksDistinct), 1088, "byte"},
      {offsetof(ColorDetectionMetrics, unmaskedColorFound), 1089, "last field; padded to 1096"},
  };
  // EXPECT lets the loop go on after a mismatch. A shifted member moves the later ones too, unless
  // padding absorbs it, so the first row reported narrows down where the layout changed.
  for (const Landmark& r : rows) EXPECT_EQ(r.offset, r.expected) << r.what;
}

// The host fills this block and the engine reads it by position, so its gaps matter as much as its
// members. A new member must not move the ones listed.
TEST(RecordLayout, StatisticsBlockMembersSitWhereTheEngineReadsThem) {
  // The fourth table pointer is checked separately: 32 + 3 * 8 = 56. The array therefore ends at
  // 64, exactly where sizeScaleX begins, and a fifth table would push the scales and flags back.
  struct Member { size_t offset, expected; } rows[] = {
      {offsetof(IntentStatistics, statisticsKind), 0},
      {offsetof(IntentStatistics, statisticsLevel), 12},
      {offsetof(IntentStatistics, statisticsMode), 16},
      {offsetof(IntentStatistics, contextTables), 32},
      {offsetof(IntentStatistics, contextTables) + 3 * sizeof(int32_t*), 56},
      {offsetof(IntentStatistics, sizeScaleX), 64},
      {offsetof(IntentStatistics, sizeScaleY), 68},
      {offsetof(IntentStatistics, statisticsFlagA), 72},
      {offsetof(IntentStatistics, statisticsFlagB), 73},
  };
  // These rows carry no description, so a failure shows only the two offsets; the expected one
  // identifies the member.
  for (const Member& r : rows) EXPECT_EQ(r.offset, r.expected);
}

}  // namespace
