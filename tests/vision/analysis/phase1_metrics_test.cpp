// Phase-1 metrics: block uniformity, background decision, dominant and average colour, and
// the phase itself (stage order and the fields each stage writes, the exported white
// quiet-zone twin, repeat runs, an allocation failure, labelled pages).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BackgroundDecision.h"
#include "vision/analysis/BlockUniformity.h"
#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/HistogramStatistics.h"
#include "vision/analysis/HuePeaks.h"
#include "vision/analysis/OuterBackground.h"
#include "vision/analysis/Phase1Metrics.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

using M = ColorDetectionMetrics;

// Counts the working arrays handed out and still held; fails the call numbered failAt.
class TestAllocator : public WorkAllocator {
 public:
  // The default -1 never matches a call number, because calls starts at 0 and only rises, so a
  // plain TestAllocator fails nothing.
  explicit TestAllocator(int failAt = -1) : failAt_(failAt) {}
  void* Calloc(size_t count, size_t size) override {
    // The counter rises even for the refused call, and numbering starts at 0: failAt 2 lets two
    // arrays through and refuses the third. The early return comes before held is raised, since a
    // refused array is never owed back.
    if (calls++ == failAt_) return nullptr;
    ++held;
    return WorkAllocator::Calloc(count, size);
  }
  void Free(void* block) override {
    // Every release is counted, so a final held of 0 rules out both a leaked array, which leaves
    // it positive, and a surplus Free, which drives it negative.
    --held;
    WorkAllocator::Free(block);
  }
  int calls = 0, held = 0;

 private:
  int failAt_;
};

// Gives the seven pairs and the two empty-block counters their starting state.
// ComputeBlockUniformity takes its costs off these values, so a test that calls it directly has to
// do this first. Element 0 of a pair belongs to the column blocks, element 1 to the row blocks.
void SetUniformityTo20(M& m) {
  for (float* pair : {m.darkUniformity, m.midGrayUniformity, m.colorUniformity, m.otherUniformity,
                      m.whiteUniformity, m.darkChromaUniformity, m.darkLevelUniformity})
    pair[0] = pair[1] = 20.0f;
  m.emptyColumnBlocks = m.emptyRowBlocks = 0;
}

// A region whose tallies are set by hand, every other buffer zero.
struct TallyRecord {
  // Kept because Run passes the same size to ComputeBlockUniformity, which derives its blocks from
  // it.
  int width, height;
  Record rec;
  TallyRecord(int w, int h) : width(w), height(h), rec(w, h) {
    rec.ZeroBuffers();
    SetUniformityTo20(rec.m);
    rec.m.pixelCount = w * h;
    // These two means are the factors 30 and 40 that Dark multiplies into its sums. A block filled
    // through Dark therefore sits exactly on the record's mean chroma and level and costs nothing
    // in those two measures.
    rec.m.darkChromaMean = 30.0f;
    rec.m.darkGrayMean = 40.0f;
  }
  // Dark pixels of a column or row with the record's mean chroma and level.
  void Dark(bool column, int index, int32_t count) {
    // Each column or row owns twelve consecutive int32 slots, so index 190 starts at slot 2280;
    // the kTally constants are offsets within that group.
    int32_t* e = (column ? rec.m.columnTallies : rec.m.rowTallies) + index * 12;
    e[kTallyDark] = count;
    // The products are formed in 64 bits because the sums are stored that way: 600 pixels give a
    // chroma sum of 18000 and a level sum of 24000.
    const int64_t chroma = 30LL * count, level = 40LL * count;
    // Each sum covers two neighbouring int32 slots. Copying the bytes avoids an int64_t access
    // through an int32_t array, which would break the aliasing rules and could be misaligned.
    std::memcpy(e + kTallyDarkChromaSum, &chroma, 8);
    std::memcpy(e + kTallyDarkLevelSum, &level, 8);
  }
  void White(bool column, int index, int32_t count) {
    (column ? rec.m.columnTallies : rec.m.rowTallies)[index * 12 + kTallyLight] = count;
  }
  // Runs the stage with an allocator of its own and checks that every work array came back,
  // whatever the status. The status is returned so that the calling test can assert on it.
  int32_t Run() {
    TestAllocator heap;
    const int32_t status = ComputeBlockUniformity(&rec.m, width, height, heap);
    EXPECT_EQ(heap.held, 0);
    return status;
  }
};

TEST(BlockUniformity, BlockCountsFollowTheRegionSize) {
  // All dark pixels in column 0 (minimum content 600 / 300 = 2): every other block is empty.
  struct Case { int width, emptyColumns; } cases[] = {{15, 1}, {250, 19}, {1, 0}, {35, 2}, {19, 1}};
  // Only the block with column 0 has content, so the empty count is the block count less one:
  // width 15 makes two blocks, 35 three, and 250 twenty, no more than the 200-wide regions in the
  // tests below.
  for (const Case& c : cases) {
    TallyRecord t(c.width, 1);
    t.rec.m.darkCount = 600;
    t.Dark(true, 0, 600);
    // Columns and rows are two views of the same pixels, so the single row carries the same 600.
    // It is one row block with content, hence no empty row block. The tallies need not fit the
    // region: 600 dark pixels exceed its area.
    t.Dark(false, 0, 600);
    ASSERT_EQ(t.Run(), 0);
    EXPECT_EQ(t.rec.m.emptyColumnBlocks, c.emptyColumns) << c.width;
    EXPECT_EQ(t.rec.m.emptyRowBlocks, 0);
  }
}

TEST(BlockUniformity, EvenSpreadAndEmptyHalf) {
  TallyRecord even(200, 100);
  even.rec.m.darkCount = 600;
  // Both directions add up to the 600 of darkCount: 200 columns of 3 and 100 rows of 6. Each block
  // of ten columns holds 30, so no block falls short and every pair keeps its 20.
  for (int x = 0; x < 200; ++x) even.Dark(true, x, 3);
  for (int y = 0; y < 100; ++y) even.Dark(false, y, 6);
  ASSERT_EQ(even.Run(), 0);
  for (const float* pair : {even.rec.m.darkUniformity, even.rec.m.darkChromaUniformity,
                            even.rec.m.darkLevelUniformity, even.rec.m.whiteUniformity,
                            even.rec.m.colorUniformity}) {
    EXPECT_EQ(pair[0], 20.0f);
    EXPECT_EQ(pair[1], 20.0f);
  }

  TallyRecord half(200, 100);  // text on the left half only: ten empty column blocks, no cost
  half.rec.m.darkCount = 600;
  // The same 600 pixels now lie in 100 columns of 6, so the ten filled blocks hold 60 each. The
  // other ten have no content of any kind and are counted as empty instead of being charged for
  // missing dark pixels.
  for (int x = 0; x < 100; ++x) half.Dark(true, x, 6);
  // Each row still holds 6 dark pixels, so the row side stays as even as in the first record.
  for (int y = 0; y < 100; ++y) half.Dark(false, y, 6);
  ASSERT_EQ(half.Run(), 0);
  EXPECT_EQ(half.rec.m.emptyColumnBlocks, 10);
  EXPECT_EQ(half.rec.m.darkUniformity[0], 20.0f);
  EXPECT_EQ(half.rec.m.darkUniformity[1], 20.0f);
}

TEST(BlockUniformity, DarkStepsAndCountPenalty) {
  // 200 x 1: 20 column blocks of 10, base step 1. Blocks 0..18 hold `perBlock` dark pixels
  // (the expected count), block 19 holds `last` and 10 mid-gray pixels, enough content to
  // count (the minimum content is at most 2).
  struct Case {
    // perBlock is darkCount / 20 rounded up: 150 gives 7.5 and so 8, 50 gives 2.5 and so 3, 600
    // gives 30. The block sum is therefore only close to darkCount, for example 19 x 8 = 152.
    int32_t darkCount, perBlock, last;
    // The 0 in the row with last = 14 is not compared; the loop works out that value itself.
    float expected;
    const char* why;
  } cases[] = {
      {150, 8, 0, 20.0f - static_cast<float>(1.0f / 1.5), "dark 150: a block without dark costs 2/3"},
      {50, 3, 0, 19.5f, "dark 50: half a step"},
      {600, 30, 0, 19.0f, "dark 600: a whole step"},
      {600, 30, 3, 19.0f, "a tenth of the expected 30: min(1, (5.5 - 1) x 5) = one step"},
      {600, 30, 14, 0.0f, "r = 14/30 = 0.467 costs (0.55/0.467 - 1) x 5 = 0.89 (computed below)"},
  };
  for (const Case& c : cases) {
    TallyRecord t(200, 1);
    t.rec.m.darkCount = c.darkCount;
    t.rec.m.midGrayCount = 10;
    for (int b = 0; b < 19; ++b) t.Dark(true, b * 10, c.perBlock);
    t.Dark(true, 190, c.last);
    // Without these mid-gray pixels the block with last = 0 would count as empty and cost nothing,
    // as in the half-filled record above. With them it has content but no dark pixels, which is
    // what the step is charged for.
    t.rec.m.columnTallies[190 * 12 + kTallyMidGray] = 10;
    // One row holds everything, so the row direction has a single block with nothing to compare it
    // to, and element 1 has to stay at 20.
    t.Dark(false, 0, c.darkCount);
    ASSERT_EQ(t.Run(), 0);
    if (c.last == 14) {
      const double r = 14.0 / 30.0;
      // The 0.55 starts as a float and is widened, so its float rounding is part of the result.
      // The rest runs in double and is narrowed at the end: 0.55 / 0.4667 = 1.1786, less 1, times
      // 5 is 0.893, which leaves about 19.107.
      const float cost = static_cast<float>((static_cast<double>(0.55f) / r - 1.0) * 5.0);
      EXPECT_FLOAT_EQ(t.rec.m.darkUniformity[0], 20.0f - cost) << c.why;
    } else {
      EXPECT_FLOAT_EQ(t.rec.m.darkUniformity[0], c.expected) << c.why;
    }
    EXPECT_EQ(t.rec.m.darkUniformity[1], 20.0f) << c.why;
    EXPECT_EQ(t.rec.m.emptyColumnBlocks, 0) << c.why;
  }
}

TEST(BlockUniformity, WhiteBlocksCostTheStepOfAllBlocks) {
  TallyRecord t(200, 1);
  t.rec.m.whiteCount = t.rec.m.lightCount = 2000;
  for (int b = 0; b < 20; ++b)
    if (b != 5) t.White(true, b * 10, 100);
  t.White(false, 0, 2000);
  ASSERT_EQ(t.Run(), 0);
  // The block without white pixels costs one whole step, 20 to 19, although it has no other
  // content either. This differs from the dark measure, where a block without content is not
  // charged.
  EXPECT_EQ(t.rec.m.whiteUniformity[0], 19.0f);
  EXPECT_EQ(t.rec.m.whiteUniformity[1], 20.0f);
}

// ---- dominant and average colour ----

TEST(DominantColor, SharesAndRounding) {
  Record rec(1, 1);
  rec.ZeroBuffers();
  M& m = rec.m;
  // Masked counts are differences: 100 - 100 pixels and 60 - 60 hue pixels both leave 0, so the
  // share to be tested has a zero denominator and the result must fall to opaque black.
  m.pixelCount = m.unmaskedCount = 100;
  m.hsvCount = m.hsvUnmaskedCount = 60;
  EXPECT_EQ(GuessDominantColor(&m, 1), 0xFF000000u) << "no masked pixel: 0 / 0";
  EXPECT_EQ(ComputeAverageColor(&m, 1), 0xFF000000u);

  struct Case { int32_t hsvMasked; uint32_t expected; const char* why; } cases[] = {
      {50, 0xFF575757u, "share 0.5: gray of the truncated masked median 87.9"},
      {59, 0xFF575757u, "0.59"},
      {60, 0xFFC8640Au, "0.6 as a float lies above 0.6 in double"},
  };
  for (const Case& c : cases) {
    rec.ZeroBuffers();
    // With 200 - 100 = 100 masked pixels, hsvMasked reads directly as a percentage. The 30
    // unmasked hue pixels are in both hsv counts and must cancel out, or the share would come out
    // too high.
    m.pixelCount = 200, m.unmaskedCount = 100;
    m.hsvCount = 30 + c.hsvMasked, m.hsvUnmaskedCount = 30;
    // Truncation gives 87 = 0x57, the gray of the first two rows; rounding would give 88 = 0x58.
    m.grayMaskedMedian = 87.9f;
    // All masked hue pixels share one level per channel, so the colour is exactly red 200, green
    // 100, blue 10, or 0xC8640A.
    m.hsvRedHist[200] = m.hsvGreenHist[100] = m.hsvBlueHist[10] = c.hsvMasked;
    EXPECT_EQ(GuessDominantColor(&m, 1), c.expected) << c.why;
  }

  rec.ZeroBuffers();
  m.pixelCount = 2;
  // The red mean is (100 + 101) / 2 = 100.5, rounded up to 101 = 0x65. Green has no entries and
  // gives 0, and blue is 3 for both pixels.
  m.redHist[100] = m.redHist[101] = 1;
  m.blueHist[3] = 2;
  EXPECT_EQ(ComputeAverageColor(&m, 2), 0xFF650003u) << "100.5 rounds to 101";
}

TEST(DominantColor, UniformRegionGivesItsColour) {
  Image img(150, 120);
  img.FillAll(10, 100, 200);  // blue 10, green 100, red 200
  Record rec(150, 120);
  ASSERT_EQ(RunPass(img, 0, 0, 150, 120, rec), 0);
  // The statistics have to run before the colours, because GuessDominantColor can fall back on a
  // gray median, as the shares test shows.
  ComputeHistogramStatistics(&rec.m);
  EXPECT_EQ(ComputeAverageColor(&rec.m, 2), 0xFFC8640Au);
  EXPECT_EQ(ComputeAverageColor(&rec.m, 0), 0xFFC8640Au);
  EXPECT_EQ(GuessDominantColor(&rec.m, 0), 0xFFC8640Au);
}

// ---- background decision ----

struct Background {
  // The decision works from counts and histograms, so a 1 x 1 record is enough even when
  // pixelCount is set to 10000.
  Record rec{1, 1};
  Background(int32_t pixels, int32_t unmasked) {
    rec.ZeroBuffers();
    rec.m.pixelCount = pixels;
    rec.m.unmaskedCount = unmasked;
    // A hue peak of -1 means that there is none. A plain 0 would be a real hue, the red at 0
    // degrees.
    rec.m.huePeak = -1.0f;
  }
  M& m() { return rec.m; }
};

TEST(BackgroundDecision, WhiteLimitFollowsTheHostHints) {
  struct Case {
    // Each pair of entries straddles one limit by a single pixel. With 10000 pixels, 325 white
    // ones are exactly 3.25 % and not enough, while 326 are, so the comparison is strict.
    int32_t hintA, hintB, white;
    // The r in the last two lines fits the pixel count over the product of the scales: 10000 / (50
    // x 50) = 4, capped at 3, and 10000 / (100 x 100) = 1, for which only the 0.25 applies.
    float scaleX, scaleY;
    uint8_t expected;
  } cases[] = {
      {3, 0, 325, 1, 1, 0}, {3, 0, 326, 1, 1, 1},  // 3.25 %
      {9, 0, 525, 1, 1, 0}, {9, 0, 526, 1, 1, 1},  // 5.25 %
      {0, 2, 25, 1, 1, 0},  {0, 2, 26, 1, 1, 1},   // 0.25 % (10000 pixels is not above 10000)
      {0, 1, 325, 50, 50, 0}, {0, 1, 326, 50, 50, 1},  // r = 4: min(r, 3) + 0.25
      {0, 1, 25, 100, 100, 0}, {0, 1, 26, 100, 100, 1},  // r = 1: 0.25
  };
  for (const Case& c : cases) {
    Background b(10000, 10000);
    b.m().hostHintA = c.hintA, b.m().hostHintB = c.hintB;
    b.m().whiteCount = b.m().lightCount = c.white;
    b.rec.stats.sizeScaleX = c.scaleX, b.rec.stats.sizeScaleY = c.scaleY;
    ComputeBackgroundDecision(&b.m());
    EXPECT_EQ(b.m().whiteBackground, c.expected) << c.hintA << " " << c.hintB << " " << c.white;
    EXPECT_EQ(b.m().brightTailBackground, 0);
  }
}

TEST(BackgroundDecision, MaskedAreas) {
  {  // 95 % of the masked pixels dark: a gray background at the masked mean.
    Background b(1000, 500);
    // 1000 pixels less 500 unmasked leave 500 masked, and 475 of those are 95 %.
    b.m().darkCount = 475;
    b.m().grayMaskedMean = 40.4f;
    b.m().grayMaskedMedian = 40.0f;
    ComputeBackgroundDecision(&b.m());
    EXPECT_EQ(b.m().darkMaskedRegion, 1);
    // The mean of 40.4 becomes level 40 = 0x28 in all three channels.
    EXPECT_EQ(b.m().backgroundColor, 0xFF282828u);
  }
  {  // Dark median with flat + dark + light above 0.95 (0.6 + 0.36): also dark.
    Background b(1000, 500);
    // Of 500 masked pixels, 300 dark are 0.6 and 180 light are 0.36, together 0.96. The dark
    // pixels alone would not be enough for the first rule.
    b.m().darkCount = 300, b.m().lightCount = 180;
    b.m().grayMaskedMean = 50.0f, b.m().grayMaskedMedian = 50.0f;
    ComputeBackgroundDecision(&b.m());
    EXPECT_EQ(b.m().darkMaskedRegion, 1);
    // The decision sets this flag but does not clear it, so without the reset the second run would
    // still show the 1 of the first.
    b.m().darkMaskedRegion = 0;
    b.m().lightCount = 170;  // 0.94
    ComputeBackgroundDecision(&b.m());
    EXPECT_EQ(b.m().darkMaskedRegion, 0);
  }
  struct Light { int32_t at230, at100, level; uint32_t colour; const char* why; } lights[] = {
      {320, 80, 230, 0xFFE6E6E6u, "80 % within 30 levels of 230"},
      {400, 0, 255, 0xFFFFFFFFu, "densest level 255: gray(255), the value of none"},
  };
  for (const Light& c : lights) {
    // 400 masked pixels. The unmasked gray histogram stays zero, so everything entered in grayHist
    // below counts as masked.
    Background b(1000, 600);
    // at230 is the count at c.level, which is 255 and not 230 in the second row.
    b.m().grayHist[c.level] = c.at230;
    b.m().grayHist[100] = c.at100;
    b.m().lightCount = 400;
    // The first row has mean (320 x 230 + 80 x 100) / 400 = 204 but expects gray 230, so the
    // colour must come from the densest level and not from the mean.
    b.m().grayMaskedMean = (c.at230 * static_cast<float>(c.level) + c.at100 * 100.0f) / 400.0f;
    b.m().grayMaskedMedian = static_cast<float>(c.level);
    ComputeBackgroundDecision(&b.m());
    // The flag matters most for the second row, where the colour is white, the same value a record
    // without any background gets.
    EXPECT_EQ(b.m().maskedLightBackground, 1) << c.why;
    EXPECT_EQ(b.m().backgroundColor, c.colour) << c.why;
  }
  {  // Near-neutral masked pixels around one gray level.
    Background b(1000, 500);
    b.m().grayHist[128] = 500;
    b.m().grayMaskedMean = b.m().grayMaskedMedian = 128.0f;
    // 450 of the 500 masked pixels have a hue but only saturation 5, so they count as nearly gray
    // and not as a coloured background.
    b.m().saturationHist[5] = 450;
    b.m().hsvCount = 450;
    b.m().hsvRedHist[128] = b.m().hsvGreenHist[128] = b.m().hsvBlueHist[128] = 450;
    ComputeBackgroundDecision(&b.m());
    EXPECT_EQ(b.m().neutralMaskedBackground, 1);
    EXPECT_EQ(b.m().backgroundColor, 0xFF808080u);
  }
}

TEST(BackgroundDecision, MaskedHueBackground) {
  struct Case { int saturation; uint8_t pale; } cases[] = {{255, 0}, {40, 1}};
  for (const Case& c : cases) {
    Background b(1000, 0);  // everything masked, all pure blue
    M& m = b.m();
    m.strongColorCount = m.colorPixelCount = 1000;
    m.hueHist[240] = 1000;
    // Only the saturation differs between the two rows. The channel histograms stay pure blue, so
    // the background colour is the same and just the pale flag changes.
    m.saturationHist[c.saturation] = 1000;
    m.hsvCount = 1000;
    m.hsvBlueHist[255] = 1000;
    ComputeBackgroundDecision(&m);
    EXPECT_EQ(m.colorfulRegion, 1);
    EXPECT_EQ(m.hueBackgroundFound, 1);
    EXPECT_EQ(m.paleMaskedSaturation, c.pale);
    EXPECT_EQ(m.backgroundColor, 0xFF0000FFu);
  }
}

TEST(BackgroundDecision, ThreeFlagsAreOnlyEverSet) {
  Background b(100, 100);
  M& m = b.m();
  // Nothing in this record supports a background: no masked pixels and no white, light or coloured
  // ones. Any flag still set after the call is therefore left over from here.
  m.whiteBackground = m.brightTailBackground = m.maskedLightBackground = m.colorfulRegion = 1;
  m.hueBackgroundFound = m.neutralMaskedBackground = 1;
  m.lightHueBackground = m.paleMaskedSaturation = m.darkMaskedRegion = 1;
  m.backgroundColor = 0x12345678u;
  ComputeBackgroundDecision(&m);
  EXPECT_EQ(m.whiteBackground + m.brightTailBackground + m.maskedLightBackground +
                m.colorfulRegion + m.hueBackgroundFound + m.neutralMaskedBackground,
            0);
  // Whoever reuses a record has to clear these three first, or an earlier page's answer survives.
  EXPECT_EQ(m.lightHueBackground + m.paleMaskedSaturation + m.darkMaskedRegion, 3);
  // Opaque white replaces the leftover colour when no background is found.
  EXPECT_EQ(m.backgroundColor, 0xFFFFFFFFu);
}

// ---- the phase ----

// A page with paper noise, text strokes, a gray patch, a red patch and a masked light band.
struct Page {
  Image img{160, 120};
  Mask mask{160, 120};
  Page() {
    // The fixed seed makes every Page identical, so tests can build their own and still see the
    // same pixels.
    tntest::Rng rng(9);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        // Levels 248 to 255, with the same value in all channels, so the noise adds near-white
        // gray levels but no chroma.
        const int v = 248 + static_cast<int>(rng.below(8));
        img.Set(x, y, v, v, v);
      }
    // Eight lines of twenty strokes, each 4 x 5 pixels. The last line starts at row 85 and ends
    // before the patches at row 95.
    for (int line = 0; line < 8; ++line)
      for (int x = 20; x < 140; x += 6) img.Fill(x, 15 + line * 10, 4, 5, 20, 20, 20);
    img.Fill(30, 95, 50, 15, 150, 150, 150);
    // Channels are given as blue, green, red, so this patch is red.
    img.Fill(100, 95, 30, 15, 30, 30, 220);
    // The band replaces the noise in the top ten rows, and exactly these rows are masked below. A
    // region starting at row 10 or lower therefore has no masked pixels.
    img.Fill(0, 0, 160, 10, 230, 230, 230);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 160; ++x) mask.Set(x, y);
  }
};

// A byte range within the metrics record, which lets fields of different types be compared, filled
// and checked by the same loops.
struct Span { size_t offset, size; };
#define TN_FIELD(name) Span{offsetof(M, name), sizeof(M::name)}

// The phase's output fields, as bytes.
std::vector<uint8_t> OutputBytes(const M& m, const std::vector<Span>& spans) {
  std::vector<uint8_t> b;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&m);
  for (const Span& s : spans) b.insert(b.end(), raw + s.offset, raw + s.offset + s.size);
  return b;
}

// A snapshot of the whole record, inputs and pointers included, so that a stray write to any of
// them is noticed as well.
std::vector<uint8_t> Bytes(const M& m) {
  std::vector<uint8_t> b(sizeof m);
  std::memcpy(b.data(), &m, sizeof m);
  return b;
}

// Every byte that changed lies in one of the spans.
void ExpectChangesWithin(const std::vector<uint8_t>& before, const M& after,
                         const std::vector<Span>& spans, const char* stage) {
  // The check works in one direction: a field in the spans may stay as it was, and a write that
  // stores the same bytes goes unseen.
  const std::vector<uint8_t> now = Bytes(after);
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    bool inside = false;
    for (const Span& s : spans) inside = inside || (i >= s.offset && i < s.offset + s.size);
    EXPECT_TRUE(inside) << stage << " wrote byte " << i;
  }
}

// Each of these lists states what one stage may write. A field added to a stage has to be added
// here too, or ExpectChangesWithin reports its bytes; PhaseOutputs then carries it into the
// comparisons of the whole phase.
const std::vector<Span> kOuterFields = {
    TN_FIELD(outerLeftLuminance), TN_FIELD(outerLeftUniformity), TN_FIELD(outerTopLuminance),
    TN_FIELD(outerTopUniformity), TN_FIELD(outerRightLuminance), TN_FIELD(outerRightUniformity),
    TN_FIELD(outerBottomLuminance), TN_FIELD(outerBottomUniformity), TN_FIELD(outerLuminance),
    TN_FIELD(outerUniformity), TN_FIELD(outerSideAgreement)};
// The background decision later reads the masked mean and median from this group, which is one
// reason the statistics have to come before it.
const std::vector<Span> kStatisticsFields = {
    TN_FIELD(darkChromaMean), TN_FIELD(darkChromaMedian), TN_FIELD(darkNeutralChromaMean),
    TN_FIELD(darkNeutralChromaMedian), TN_FIELD(strongColorChromaMean),
    TN_FIELD(strongColorChromaMedian), TN_FIELD(darkGrayMean), TN_FIELD(darkGrayMedian),
    TN_FIELD(darkGrayUnmaskedMean), TN_FIELD(darkGrayUnmaskedMedian), TN_FIELD(grayUnmaskedMean),
    TN_FIELD(grayUnmaskedMedian), TN_FIELD(chromaUnmaskedMean), TN_FIELD(chromaUnmaskedMedian),
    TN_FIELD(chromaMaskedMean), TN_FIELD(chromaMaskedMedian), TN_FIELD(chromaMean),
    TN_FIELD(chromaMedian), TN_FIELD(grayMean), TN_FIELD(grayMedian), TN_FIELD(grayMaskedMean),
    TN_FIELD(grayMaskedMedian), TN_FIELD(grayUnmaskedPeakLevel), TN_FIELD(grayMaskedPeakLevel)};
const std::vector<Span> kHueFields = {
    TN_FIELD(unmaskedHuePeak), TN_FIELD(unmaskedHuePeakCount), TN_FIELD(maskedHuePeak),
    TN_FIELD(maskedHuePeakCount), TN_FIELD(maskedWideHuePeak), TN_FIELD(maskedWideHuePeakCount),
    TN_FIELD(huePeak), TN_FIELD(huePeakCount), TN_FIELD(secondHuePeak),
    TN_FIELD(secondHuePeakCount), TN_FIELD(wideHuePeak), TN_FIELD(wideHuePeakCount),
    TN_FIELD(broadHuePeak), TN_FIELD(broadHuePeakCount)};
const std::vector<Span> kLevelFields = {
    TN_FIELD(darkUnmaskedMeanLevel), TN_FIELD(grayPeakLevel), TN_FIELD(twoGrayPeaks),
    TN_FIELD(darkChromaticShare), TN_FIELD(chromaInteriorMean), TN_FIELD(grayInteriorMean),
    TN_FIELD(brightCount), TN_FIELD(brightEmptyLevels), TN_FIELD(brightPeakLevel),
    TN_FIELD(darkHalfLevel), TN_FIELD(darkExceedsColor), TN_FIELD(darkExceedsFlatGray),
    TN_FIELD(brightMeanLevel)};
const std::vector<Span> kUniformityFields = {
    TN_FIELD(darkUniformity), TN_FIELD(midGrayUniformity), TN_FIELD(colorUniformity),
    TN_FIELD(otherUniformity), TN_FIELD(whiteUniformity), TN_FIELD(darkChromaUniformity),
    TN_FIELD(darkLevelUniformity), TN_FIELD(emptyColumnBlocks), TN_FIELD(emptyRowBlocks)};
const std::vector<Span> kBackgroundFields = {
    TN_FIELD(histogramSparsityScore), TN_FIELD(whiteBackground), TN_FIELD(brightTailBackground),
    TN_FIELD(maskedLightBackground), TN_FIELD(colorfulRegion), TN_FIELD(hueBackgroundFound),
    TN_FIELD(lightHueBackground), TN_FIELD(neutralMaskedBackground),
    TN_FIELD(paleMaskedSaturation), TN_FIELD(darkMaskedRegion), TN_FIELD(backgroundColor)};

std::vector<Span> PhaseOutputs() {
  std::vector<Span> outputs;
  for (const auto* list : {&kOuterFields, &kStatisticsFields, &kHueFields, &kLevelFields,
                           &kUniformityFields, &kBackgroundFields})
    outputs.insert(outputs.end(), list->begin(), list->end());
  // The quiet-zone result is a single field written between two stages and belongs to none of the
  // lists.
  outputs.push_back(TN_FIELD(whiteQuietZoneResult));
  return outputs;
}

struct Region { int left, top, width, height; uint64_t options; };

TEST(Phase1Metrics, StagesInOrderEachWritingOnlyItsFields) {
  Page page;
  for (const Region& r : {Region{0, 0, 160, 120, 0}, Region{12, 8, 130, 100, 1u << 11},
                          Region{5, 3, 150, 110, 1u << 16}}) {
    // The stages one by one, as the phase orders them.
    Record staged(r.width, r.height);
    // The staged and the whole record are filled by the same pass with the same options and mask,
    // so a difference at the end can only come from the phase.
    ASSERT_EQ(RunPass(page.img, r.left, r.top, r.width, r.height, staged, r.options, &page.mask), 0);
    const std::vector<int32_t> grayBefore = staged.levels[10];
    M& m = staged.m;
    const uint8_t* bits = page.img.data.data();
    const int w = page.img.width, h = page.img.height, s = page.img.stride;
    // The snapshot is taken anew before every stage, so that each change is charged to the stage
    // that made it.
    auto before = Bytes(m);
    // This call takes edges, with right = left + width, while the quiet-zone call below takes
    // sizes. The second region is passed here as 12..142 by 8..108.
    ComputeOuterBackgroundProperties(bits, w, h, 24, s, r.left, r.top, r.left + r.width,
                                     r.top + r.height, m.outerLeftLuminance, m.outerLeftUniformity,
                                     m.outerTopLuminance, m.outerTopUniformity,
                                     m.outerRightLuminance, m.outerRightUniformity,
                                     m.outerBottomLuminance, m.outerBottomUniformity,
                                     m.outerLuminance, m.outerUniformity, m.outerSideAgreement);
    ExpectChangesWithin(before, m, kOuterFields, "outer background");
    before = Bytes(m);
    m.whiteQuietZoneResult = WhiteQuietZoneSides(bits, s, 24, w, h, r.left, r.top, r.width, r.height);
    ExpectChangesWithin(before, m, {TN_FIELD(whiteQuietZoneResult)}, "quiet zone");
    before = Bytes(m);
    ComputeHistogramStatistics(&m);
    ExpectChangesWithin(before, m, kStatisticsFields, "statistics");
    before = Bytes(m);
    ComputeHuePeaks(&m);
    ExpectChangesWithin(before, m, kHueFields, "hue peaks");
    before = Bytes(m);
    ComputeLevelMeasures(&m);
    ExpectChangesWithin(before, m, kLevelFields, "level measures");
    before = Bytes(m);
    // The reset comes after the snapshot, so it counts as part of the uniformity stage; it touches
    // only fields of that stage's list.
    SetUniformityTo20(m);
    ASSERT_EQ(ComputeBlockUniformity(&m, r.width, r.height, HeapWorkAllocator()), 0);
    ExpectChangesWithin(before, m, kUniformityFields, "block uniformity");
    before = Bytes(m);
    ComputeBackgroundDecision(&m);
    ExpectChangesWithin(before, m, kBackgroundFields, "background");
    EXPECT_EQ(staged.levels[10], grayBefore) << "histograms are read only";

    // The phase gives the same record.
    Record whole(r.width, r.height);
    ASSERT_EQ(RunPass(page.img, r.left, r.top, r.width, r.height, whole, r.options, &page.mask), 0);
    ASSERT_EQ(ComputePhase1Metrics(&whole.m, bits, s, 24, w, h, r.left, r.top, r.width, r.height), 0);
    // Comparing bytes demands bit-identical floats, with no tolerance.
    EXPECT_EQ(OutputBytes(whole.m, PhaseOutputs()), OutputBytes(staged.m, PhaseOutputs()));
  }
}

TEST(Phase1Metrics, EveryOutputWrittenAndRepeatRunsAgree) {
  Page page;
  Record rec(140, 100);
  ASSERT_EQ(RunPass(page.img, 10, 10, 140, 100, rec, 0, &page.mask), 0);
  // Every output byte starts as a pattern; each must be written (the three set-only flags and
  // the fields a stage writes conditionally excepted).
  const std::vector<Span> outputs = PhaseOutputs();
  uint8_t* raw = reinterpret_cast<uint8_t*>(&rec.m);
  // After the fill, a field that no stage writes still shows 0xA5 in every byte.
  for (const Span& s : outputs) std::memset(raw + s.offset, 0xA5, s.size);
  // These three are only ever set, so the pattern would survive in them; they start at 0 as a
  // caller would have to arrange.
  rec.m.lightHueBackground = rec.m.paleMaskedSaturation = rec.m.darkMaskedRegion = 0;
  const uint8_t* bits = page.img.data.data();
  ASSERT_EQ(ComputePhase1Metrics(&rec.m, bits, page.img.stride, 24, 160, 120, 10, 10, 140, 100), 0);
  const size_t skip[] = {offsetof(M, lightHueBackground), offsetof(M, paleMaskedSaturation),
                         offsetof(M, darkMaskedRegion)};
  for (const Span& s : outputs) {
    if (std::find(std::begin(skip), std::end(skip), s.offset) != std::end(skip)) continue;
    bool pattern = true;
    // One changed byte is enough to count the field as written.
    for (size_t i = 0; i < s.size; ++i) pattern = pattern && raw[s.offset + i] == 0xA5;
    EXPECT_FALSE(pattern) << "field at byte " << s.offset << " not written";
  }
  // The second run starts from the first run's results. Equal bytes show that no stage reads an
  // old output before it is written anew.
  const std::vector<uint8_t> first = Bytes(rec.m);
  ASSERT_EQ(ComputePhase1Metrics(&rec.m, bits, page.img.stride, 24, 160, 120, 10, 10, 140, 100), 0);
  EXPECT_EQ(Bytes(rec.m), first);
}

TEST(Phase1Metrics, AllocationFailureInTheUniformityStage) {
  Page page;
  // The uniformity stage asks for fourteen arrays. Values 0 to 13 refuse each of them in turn, and
  // 14 lies past the last, so that round succeeds.
  for (int failAt = 0; failAt <= 14; ++failAt) {
    Record rec(160, 120);
    ASSERT_EQ(RunPass(page.img, 0, 0, 160, 120, rec), 0);
    // Without dark or strongly coloured pixels the stage is skipped and no allocation could fail.
    ASSERT_GT(rec.m.darkCount, 0);
    // These marks lie in fields of the background stage, which comes after the uniformity stage.
    // If they survive, the phase stopped at the failure.
    rec.m.backgroundColor = 0x12345678u;
    rec.m.whiteBackground = rec.m.colorfulRegion = 7;
    rec.m.histogramSparsityScore = -9.0f;
    TestAllocator heap(failAt);
    const int32_t status = ComputePhase1Metrics(&rec.m, page.img.data.data(), page.img.stride, 24,
                                                160, 120, 0, 0, 160, 120, heap);
    // The arrays obtained before the refused one must be released too.
    EXPECT_EQ(heap.held, 0) << failAt;
    if (failAt == 14) {
      EXPECT_EQ(status, 0);
      // This pins the number of arrays. If the stage ever needs more or fewer, the loop bound and
      // the 14s here have to follow.
      EXPECT_EQ(heap.calls, 14);
      EXPECT_NE(rec.m.backgroundColor, 0x12345678u);
      continue;
    }
    // Status 3 reports the failed allocation.
    EXPECT_EQ(status, 3) << failAt;
    // A failure leaves the starting values, never a half-computed set of costs.
    for (const float* pair : {rec.m.darkUniformity, rec.m.midGrayUniformity, rec.m.colorUniformity,
                              rec.m.otherUniformity, rec.m.whiteUniformity,
                              rec.m.darkChromaUniformity, rec.m.darkLevelUniformity}) {
      EXPECT_EQ(pair[0], 20.0f);
      EXPECT_EQ(pair[1], 20.0f);
    }
    EXPECT_EQ(rec.m.emptyColumnBlocks + rec.m.emptyRowBlocks, 0);
    EXPECT_EQ(rec.m.backgroundColor, 0x12345678u);
    EXPECT_EQ(rec.m.whiteBackground, 7);
    EXPECT_EQ(rec.m.colorfulRegion, 7);
    EXPECT_EQ(rec.m.histogramSparsityScore, -9.0f);
  }
  // No dark and no strong colour: the stage does not run and allocates nothing.
  Image white(50, 40);
  Record rec(50, 40);
  ASSERT_EQ(RunPass(white, 0, 0, 50, 40, rec), 0);
  // Values the phase has to replace even though the stage is skipped: the reset to 20 and 0 does
  // not depend on the stage running.
  for (float* pair : {rec.m.darkUniformity, rec.m.colorUniformity}) pair[0] = pair[1] = -1.0f;
  rec.m.emptyColumnBlocks = 5;
  TestAllocator heap;
  ASSERT_EQ(ComputePhase1Metrics(&rec.m, white.data.data(), white.stride, 24, 50, 40, 0, 0, 50, 40, heap), 0);
  EXPECT_EQ(heap.calls, 0);
  EXPECT_EQ(rec.m.darkUniformity[0], 20.0f);
  EXPECT_EQ(rec.m.colorUniformity[1], 20.0f);
  EXPECT_EQ(rec.m.emptyColumnBlocks, 0);
}

TEST(Phase1Metrics, ExportedWhiteQuietZoneScore) {
  Page page;
  Image img = page.img;
  // The regions cover the whole image, an inner part, a tiny square, one ending a pixel short of
  // the right and bottom edges (150 + 9 = 159, 100 + 19 = 119), and one touching the left and
  // bottom edges.
  for (const Region& r : {Region{0, 0, 160, 120, 0}, Region{10, 12, 130, 70, 0},
                          Region{2, 11, 6, 6, 0}, Region{150, 100, 9, 19, 0}, Region{0, 60, 40, 60, 0}}) {
    Record rec(r.width, r.height);
    ASSERT_EQ(RunPass(img, r.left, r.top, r.width, r.height, rec), 0);
    ASSERT_EQ(ComputePhase1Metrics(&rec.m, img.data.data(), img.stride, 24, 160, 120, r.left, r.top,
                                   r.width, r.height), 0);
    EXPECT_EQ(ComputeWhiteQuietZoneScore(nullptr, img.data.data(), img.stride, 24, 160, 120, r.left,
                                         r.top, r.width, r.height),
              rec.m.whiteQuietZoneResult);
  }
  // A fixed number as well, since the loop above would also pass if both functions returned the
  // same wrong score.
  EXPECT_EQ(ComputeWhiteQuietZoneScore(nullptr, img.data.data(), img.stride, 24, 160, 120, 10, 12, 130, 70), 4);
  // A depth or a rectangle the check refuses: 0, not an unwritten value.
  struct Refused { int bpp, left, top, width, height; } refused[] = {
      {16, 10, 12, 130, 70}, {1, 10, 12, 130, 70}, {24, 100, 12, 130, 70}, {24, -1, 0, 5, 5}};
  for (const Refused& c : refused)
    EXPECT_EQ(ComputeWhiteQuietZoneScore(nullptr, img.data.data(), img.stride, c.bpp, 160, 120,
                                         c.left, c.top, c.width, c.height), 0);
}

TEST(Phase1Metrics, InconsistentRecordsAreMeasuredWithoutFault) {
  // The phase reads buffers the host owns: random counts, histograms and tallies (extremes
  // included) must give a status, never undefined behaviour.
  Page page;
  tntest::Rng rng(77);
  // Four of the six outcomes are special: zero, the top three int32 values, the bottom three, and
  // small negatives. The remaining two give ordinary counts below 100000.
  auto value = [&rng]() -> int32_t {
    switch (rng.below(6)) {
      case 0: return 0;
      case 1: return INT32_MAX - static_cast<int32_t>(rng.below(3));
      case 2: return INT32_MIN + static_cast<int32_t>(rng.below(3));
      case 3: return -static_cast<int32_t>(rng.below(1000));
      default: return static_cast<int32_t>(rng.below(100000));
    }
  };
  for (int round = 0; round < 150; ++round) {
    // At most 150 x 110, so the region at 0, 0 always fits in the 160 x 120 page and only the
    // record's contents are inconsistent.
    const int w = 1 + static_cast<int>(rng.below(150)), h = 1 + static_cast<int>(rng.below(110));
    Record rec(w, h);
    for (auto& v : rec.columns) v = value();
    for (auto& v : rec.rows) v = value();
    // About three in four bins stay 0, so gaps and isolated extremes occur together; the hue bins
    // below are sparser still.
    for (auto& hist : rec.levels)
      for (auto& v : hist) v = rng.below(4) == 0 ? value() : 0;
    for (auto& hist : rec.hues)
      for (auto& v : hist) v = rng.below(8) == 0 ? value() : 0;
    for (const auto& [name, field] : CountFields()) rec.m.*field = value();
    // In about half of the rounds the pixel count matches the region again, while everything else
    // stays random.
    if (rng.below(2)) rec.m.pixelCount = w * h;
    rec.m.hostHintA = value(), rec.m.hostHintB = static_cast<int32_t>(rng.below(3));
    rec.m.optionFlags = rng.next();
    // The pointer is null in about a quarter of the rounds, so the phase has to manage without the
    // statistics it refers to.
    rec.m.intentStatistics = rng.below(4) == 0 ? nullptr : &rec.stats;
    const int32_t status = ComputePhase1Metrics(&rec.m, page.img.data.data(), page.img.stride, 24,
                                                page.img.width, page.img.height, 0, 0, w, h);
    // Results are not compared, since random input has no meaningful ones. The test asks only that
    // the call returns with success or with the allocation status.
    EXPECT_TRUE(status == 0 || status == 3);
  }
}

TEST(Phase1Metrics, LabelledPages) {
  const std::string dir = ModelOutput("pages");
  for (const char* name : {"white", "gray", "blue", "colour", "text"}) {
    ModelCase c(dir + "/" + name);
    Record rec(c.width, c.height);
    ASSERT_EQ(c.Run(rec), 0);
    M& m = rec.m;
    ASSERT_EQ(ComputePhase1Metrics(&m, c.image.data.data(), c.image.stride, 24, c.image.width,
                                   c.image.height, 0, 0, c.width, c.height), 0);
    // A std::string, so that the comparisons below look at the text and not at pointers.
    const std::string page = name;
    // Without a mask the masked measures are empty.
    EXPECT_EQ(m.grayMaskedMean, 0.0f) << page;
    EXPECT_EQ(m.grayMaskedMedian, 0.0f) << page;
    EXPECT_EQ(m.grayMaskedPeakLevel, 0) << page;
    EXPECT_EQ(m.chromaMaskedMean, 0.0f) << page;
    // The masked hue peaks are -1 and not 0, because 0 is a valid hue.
    EXPECT_EQ(m.maskedHuePeak, -1.0f) << page;
    EXPECT_EQ(m.maskedWideHuePeak, -1.0f) << page;
    EXPECT_EQ(m.maskedHuePeakCount + m.maskedWideHuePeakCount, 0) << page;
    EXPECT_EQ(m.darkMaskedRegion + m.neutralMaskedBackground + m.maskedLightBackground, 0) << page;
    if (page == "white") {
      EXPECT_EQ(m.whiteBackground, 1);
      EXPECT_EQ(m.brightTailBackground, 1);
      EXPECT_EQ(m.colorfulRegion, 0);
      EXPECT_EQ(m.grayMean, 255.0f);
    } else if (page == "gray") {
      for (float peak : {m.huePeak, m.secondHuePeak, m.unmaskedHuePeak, m.wideHuePeak, m.broadHuePeak})
        EXPECT_EQ(peak, -1.0f);
      EXPECT_EQ(m.colorfulRegion, 0);
    } else if (page == "blue") {
      EXPECT_EQ(m.huePeak, 240.0f);
      // With a single hue there is no second peak, and the first one is repeated.
      EXPECT_EQ(m.secondHuePeak, m.huePeak);
      EXPECT_EQ(m.colorfulRegion, 1);
      EXPECT_EQ(m.hueBackgroundFound, 1);
      EXPECT_EQ(m.backgroundColor, 0xFF0000FFu);
    } else if (page == "colour") {
      EXPECT_GE(m.huePeak, 0.0f);
      EXPECT_NE(m.secondHuePeak, m.huePeak);
    } else {
      // The text page: its paper still counts as a white background, and its dark pixels outnumber
      // the coloured ones.
      EXPECT_EQ(m.whiteBackground, 1);
      EXPECT_EQ(m.brightTailBackground, 1);
      EXPECT_EQ(m.darkExceedsColor, 1);
      EXPECT_EQ(m.colorfulRegion, 0);
    }
  }
}

}  // namespace
