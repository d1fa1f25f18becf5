// The pixel-intent driver: depth conversion (and the mask of a copied region), entry resets,
// the cache word, shares, blank test, final marker, helpers of the rules, refused arguments,
// an allocation failure, a sweep of random regions, and labelled pages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "common/raster/raster_helpers.h"
#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/PixelIntentDriver.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

using M = ColorDetectionMetrics;
// Option bit 11 turns on full mode. A successful full-mode call leaves cacheWord at 1, so a later
// call on the same record reuses its measures. Without the bit (quick mode) the word stays 0 and
// the pixels are measured on each call.
constexpr uint64_t kFull = uint64_t{1} << 11;

// A test page: white paper, dark strokes, a gray patch, a colour patch, light tints.
Image Page(int w, int h, int bpp = 24) {
  // The page is painted in 24 bits first and only then converted, so the 8- and 32-bit versions
  // show the same picture as the 24-bit one.
  Image img(w, h, 24);
  // The seed depends on the size alone, so two calls with the same w and h give the same paper
  // noise. Tests that compare runs on separately built pages rely on this.
  tntest::Rng rng(w * 131 + h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With n from 0 to 3 the channels stay between 249 and 254: the paper is light but never
      // exactly 255, unlike the images filled with 255 elsewhere.
      const int n = static_cast<int>(rng.next() % 4);
      img.Set(x, y, 250 + n, 251 + n, 249 + n);
    }
  // Strokes are two rows high with two rows of paper between them. For h = 120 they start at rows
  // 20, 24, ... 56, and the patches begin at row 62, clear of the last stroke.
  for (int y = h / 6; y < h / 2; y += 4) img.Fill(w / 10, y, w / 2, 2, 20, 20, 25);
  img.Fill(w / 10, h / 2 + 2, w / 4, h / 4, 120, 120, 120);
  img.Fill(w / 2, h / 2 + 2, w / 3, h / 4, 200, 60, 20);
  // Painted after the strokes, so the tint covers the right ends of those it crosses. At 160 x 120
  // it spans columns 80 to 119, while the strokes run to column 95.
  img.Fill(w / 2, h / 8, w / 4, h / 10, 200, 230, 240);
  if (bpp == 24) return img;
  Image out(w, h, bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = img.px(x, y);
      if (bpp == 32) {
        uint8_t* q = out.px(x, y);
        // The fourth byte changes from pixel to pixel (wrapping at 256), so a result that depended
        // on it would differ from the one measured on a packed 24-bit copy.
        q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = static_cast<uint8_t>(x * 7 + y);
      } else {
        // The 8-bit page holds the plain average of the three channels, so the colour patch (200,
        // 60, 20) becomes gray 93.
        out.px(x, y)[0] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      }
    }
  return out;
}

// Passes the image's own size, depth and stride, so a test chooses only the region. The record is
// built with the region's w and h, since its buffers are sized by them. Tests that need a geometry
// the image does not have call the exported function directly.
int32_t Analyse(Image& img, int left, int top, int w, int h, Record& rec) {
  return DOCUMENTANALYZER_GetPixelIntents(img.data.data(), img.width, img.height, img.bpp,
                                          img.stride, left, top, w, h, &rec.m);
}

TEST(PixelIntents, WhiteRegionIsBlank) {
  for (uint64_t options : {uint64_t{0}, kFull})
    for (int bpp : {8, 24, 32}) {
      Image img(120, 90, bpp, 255);
      Record rec(100, 70);
      rec.m.optionFlags = options;
      // Seeded with set bits, so the 0 expected below shows that the call clears the flags and
      // does not merely leave them alone.
      rec.m.resultFlags = 0xFFFF;
      ASSERT_EQ(Analyse(img, 10, 10, 100, 70, rec), 0) << bpp;
      EXPECT_EQ(rec.m.pixelIntent, 4) << bpp << " " << options;
      EXPECT_EQ(rec.m.resultFlags, 0u) << bpp << " " << options;
      // A blank result still counts as a finished measurement: full mode marks the record as
      // cached, quick mode does not.
      EXPECT_EQ(rec.m.cacheWord, options ? 1u : 0u);
    }
  // A white 1-bit region (set bits are white).
  Image bitonal(64, 16, 8, 0xFF);
  Record rec(40, 10);
  // The buffer was allocated with one byte per pixel but is passed as 1-bit data. A row of 64
  // pixels then needs only 8 bytes, and the stride skips the rest.
  ASSERT_EQ(DOCUMENTANALYZER_GetPixelIntents(bitonal.data.data(), 64, 16, 1, bitonal.stride, 8, 3,
                                             40, 10, &rec.m),
            0);
  EXPECT_EQ(rec.m.pixelIntent, 4);
}

TEST(PixelIntents, OtherDepthsAnalyseThePackedCopy) {
  // The record an 8-, 32- or 1-bit call leaves equals a 24-bit call on CopyRegion2RGB's copy;
  // the copy is freed (LeakSanitizer).
  const int left = 13, top = 9, w = 150, h = 110;
  for (int bpp : {8, 32, 1}) {
    for (uint64_t options : {uint64_t{0}, kFull}) {
      // For one bit the image is allocated at 8 bits and relabelled below. Its stride stays that
      // of the 8-bit image, far more than the 25 bytes that 200 pixels need.
      Image img = bpp == 1 ? Image(200, 140, 8, 0) : Page(200, 140, bpp);
      if (bpp == 1) {  // stripes of set and clear bits
        img.bpp = 1;
        for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<uint8_t>(i * 37 % 255);
      }
      Record rec(w, h);
      rec.m.optionFlags = options;
      // Taken before the first call so that the second can start from the same state. Without the
      // restore, full mode would find cacheWord at 1 and skip the measurement that is to be
      // compared.
      const RecordSnapshot fresh(rec);
      ASSERT_EQ(Analyse(img, left, top, w, h, rec), 0);
      const RecordSnapshot converted(rec);

      // The copy starts at the region's corner and has no row padding, which is why the call below
      // uses stride w * 3 and origin (0, 0).
      unsigned char* copy = CopyRegion2RGB(img.data.data(), bpp, img.stride, left, top, w, h);
      ASSERT_NE(copy, nullptr);
      fresh.Restore(rec);
      ASSERT_EQ(DOCUMENTANALYZER_GetPixelIntents(copy, w, h, 24, w * 3, 0, 0, w, h, &rec.m), 0);
      // The caller owns the copy and releases it with free. The comparison below needs only the
      // records.
      std::free(copy);
      EXPECT_TRUE(converted == RecordSnapshot(rec)) << bpp << " " << options;
      // Guards against a match between two records that measured nothing.
      EXPECT_GT(rec.m.pixelCount, 0);
    }
  }
}

TEST(PixelIntents, MaskOfACopiedRegionStaysInImageCoordinates) {
  // A 32-bit region at (17, 9) with a mask: the same masked counts and histograms as the
  // 24-bit call on the same image. The region's outermost ring is white so that the
  // neighbour rules see nothing different at its border.
  const int W = 90, H = 70, left = 17, top = 9, w = 60, h = 50;
  Image rgb = Page(W, H, 24);
  rgb.Fill(left, top, w, 1, 255, 255, 255);
  rgb.Fill(left, top + h - 1, w, 1, 255, 255, 255);
  rgb.Fill(left, top, 1, h, 255, 255, 255);
  rgb.Fill(left + w - 1, top, 1, h, 255, 255, 255);
  // Red is 0, blue 250, and green runs from 88 (x = 22) to 224 (x = 56), so no value is cut by the
  // cast. The hue moves from about 219 to 186 degrees, which supplies the pixels that the hue-1
  // checks at the end need.
  for (int y = top + 5; y < top + 20; ++y)
    for (int x = left + 5; x < left + 40; ++x) rgb.Set(x, y, 0, static_cast<uint8_t>(x * 4), 250);
  Image argb(W, H, 32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) std::memcpy(argb.px(x, y), rgb.px(x, y), 3);
  // The mask covers the whole image, not the region. Reading it from the copy's origin would shift
  // it by (17, 9), which moves the pattern by 17 * 3 + 9 * 5 = 96, or 5 modulo 7. Other pixels
  // would be masked and the counts would differ.
  Mask mask(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((x * 3 + y * 5) % 7 < 3 || (x > 30 && x < 45)) mask.Set(x, y);

  // Each depth gets its own record, because a second full-mode call on a shared one would reuse
  // the first call's measures and prove nothing.
  Record a(w, h), b(w, h);
  for (Record* r : {&a, &b}) {
    r->m.optionFlags = kFull;
    r->m.maskBits = mask.data.data();
    r->m.maskStride = mask.stride;
  }
  ASSERT_EQ(Analyse(rgb, left, top, w, h, a), 0);
  ASSERT_EQ(Analyse(argb, left, top, w, h, b), 0);
  // Requires more than 500 masked pixels among the region's 3000, so that the equalities below
  // really exercise the mask.
  ASSERT_GT(a.m.pixelCount - a.m.unmaskedCount, 500);
  // CountFields pairs a name with a pointer to member, so a mismatch is reported by the name of
  // the count.
  for (const auto& [name, field] : CountFields()) EXPECT_EQ(a.m.*field, b.m.*field) << name;
  for (int k = 0; k < 33; ++k) EXPECT_EQ(a.levels[k], b.levels[k]) << k;
  EXPECT_EQ(a.hues[1], b.hues[1]);
  EXPECT_GT(a.m.hue1PixelCount, 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a.phase2Levels[k], b.phase2Levels[k]) << k;
}

TEST(PixelIntents, QuickModeMeasuresEveryCall) {
  Image img = Page(160, 120);
  Record rec(140, 100);
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  EXPECT_EQ(rec.m.cacheWord, 0u);
  const RecordSnapshot first(rec);
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  EXPECT_TRUE(first == RecordSnapshot(rec));
  // Blackens 2500 pixels inside the region. If the old measures were reused, the buffers would
  // still equal the first snapshot.
  img.Fill(20, 20, 50, 50, 0, 0, 0);
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  EXPECT_EQ(rec.m.cacheWord, 0u);
  EXPECT_NE(first.buffers, RecordSnapshot(rec).buffers);  // measured again
}

TEST(PixelIntents, FullModeCachesTheMeasurements) {
  Image img = Page(160, 120);
  Record rec(140, 100);
  rec.m.optionFlags = kFull;
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  EXPECT_EQ(rec.m.cacheWord, 1u);
  const RecordSnapshot first(rec);
  // Other pixels, stale outcome fields, ClearCache: the second call does not measure again
  // but decides again.
  img.Fill(0, 0, 160, 120, 0, 0, 0);
  // These are outcomes, not measures. The second call must work them out again from the cached
  // values, or the comparison with the first snapshot fails.
  rec.m.pixelIntent = 7, rec.m.context = 9, rec.m.threshold = 1, rec.m.secondThreshold = 2;
  rec.m.resultFlags = 0xFFFFFFFFu;
  DOCUMENTANALYZER_ClearCache();
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  EXPECT_TRUE(first == RecordSnapshot(rec));
  // New options are decided on the cached measures: bit 7 forces the final marker.
  rec.m.optionFlags = kFull | (uint64_t{1} << 7);
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  // Unchanged buffers together with the new flag show that the decision ran again while the
  // measurement did not, although the image is black by now.
  EXPECT_TRUE(first.buffers == RecordSnapshot(rec).buffers);
  EXPECT_EQ(rec.m.resultFlags & (1u << 4), 1u << 4);
  // The host resets the word for a new measurement.
  rec.m.cacheWord = 0;
  ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
  // The image was blackened above, so dark pixels equal all pixels only if this call measured it
  // anew.
  EXPECT_EQ(rec.m.darkCount, rec.m.pixelCount);
}

// Whatever the record held before, the call decides as on a fresh record (the entry resets);
// without the refinement stage the fields it alone writes keep their values.
TEST(PixelIntents, EntryResetsAndUntouchedFields) {
  Image img = Page(160, 120);
  for (uint64_t options : {uint64_t{0}, kFull}) {
    Record fresh(140, 100);
    fresh.m.optionFlags = options;
    ASSERT_EQ(Analyse(img, 10, 10, 140, 100, fresh), 0);
    Record rec(140, 100);
    rec.m.optionFlags = options;
    // Arbitrary outcome values left by an imagined earlier call. Any one that the entry failed to
    // reset could leak into the result and differ from the fresh record.
    rec.m.pixelIntent = 3, rec.m.context = 12, rec.m.threshold = 7, rec.m.secondThreshold = 99;
    rec.m.resultFlags = 0xFFFFFFFFu;
    // Neither option set here runs the refinement stage, so these three values must come back as
    // they went in.
    rec.m.elongatedRegion = 5, rec.m.filledIntentCode = 6;
    rec.m.filledColorAccuracy = 77;
    ASSERT_EQ(Analyse(img, 10, 10, 140, 100, rec), 0);
    EXPECT_EQ(rec.m.pixelIntent, fresh.m.pixelIntent);
    // Rules out that the seeded intent survived and matched the fresh record by chance.
    EXPECT_NE(rec.m.pixelIntent, 3);
    EXPECT_EQ(rec.m.context, fresh.m.context);
    EXPECT_EQ(rec.m.threshold, fresh.m.threshold);
    EXPECT_EQ(rec.m.secondThreshold, fresh.m.secondThreshold);
    EXPECT_EQ(rec.m.resultFlags, fresh.m.resultFlags);
    EXPECT_EQ(rec.m.elongatedRegion, 5);
    EXPECT_EQ(rec.m.filledIntentCode, 6);
    EXPECT_EQ(rec.m.filledColorAccuracy, 77);
  }
}

// A record whose measures are set by hand and marked as cached: the call only decides.
struct Cached {
  Image img{8, 8};
  Record rec{8, 8};
  explicit Cached(uint64_t options) {
    // A cached call reads the buffers as if they had been measured, so they must hold zeros and
    // not the stale filler that a new record carries.
    rec.ZeroBuffers();
    rec.m.optionFlags = options;
    // The word is honoured in quick mode too: quick mode does not set it, but a record that
    // arrives with 1 is not measured. Otherwise the hand-set counts would be overwritten by those
    // of the image.
    rec.m.cacheWord = 1;
    // Matches the 8 x 8 region, so a white or light count of 64 means the whole region.
    rec.m.pixelCount = 64;
  }
  int32_t Run() { return Analyse(img, 0, 0, 8, 8, rec); }
};

// Blank needs a chroma mean below 9 (8.9 passes, 9.0 does not) and 64 of 64 pixels white or, in
// quick mode, merely light. The marker comes from bit 7, from a cleared bright tail, or from full
// mode with bit 12 when the light count exceeds the white count. Neighbouring rows change one or
// two inputs to show which condition decides.
TEST(PixelIntents, BlankTestAndFinalMarker) {
  const uint64_t b7 = uint64_t{1} << 7, b12 = uint64_t{1} << 12;
  struct Case {
    uint64_t options;
    int32_t white, light;
    float chromaMean;
    uint8_t brightTail;
    int32_t intent;
    uint32_t flags;
    const char* why;
  } cases[] = {
      {0, 64, 64, 8.9f, 1, 4, 0, "all white, low chroma: blank"},
      {kFull, 64, 64, 8.9f, 0, 4, 0, "blank before the marker"},
      {0, 64, 64, 9.0f, 1, -1, 0, "chroma 9 is not blank"},
      {0, 10, 64, 0.0f, 1, 4, 0, "all light in quick mode"},
      {kFull, 10, 64, 0.0f, 1, -1, 0, "all light in full mode is not blank"},
      {0, 10, 20, 0.0f, 1, -1, 0, "bright tail: no marker"},
      {b7, 10, 20, 0.0f, 1, -1, 1u << 4, "option bit 7"},
      {0, 10, 20, 0.0f, 0, -1, 1u << 4, "no bright tail"},
      {kFull | b12, 10, 20, 0.0f, 1, -1, 1u << 4, "light non-white, scored, not marked"},
      {kFull, 10, 20, 0.0f, 1, -1, 0, "unscored (bit 12 clear)"},
      {kFull | b12, 20, 20, 0.0f, 1, -1, 0, "no light non-white pixels"},
      {b12, 10, 20, 0.0f, 1, -1, 0, "quick mode"},
  };
  for (const Case& c : cases) {
    Cached k(c.options);
    k.rec.m.whiteCount = c.white;
    k.rec.m.lightCount = c.light;
    k.rec.m.chromaMean = c.chromaMean;
    k.rec.m.brightTailBackground = c.brightTail;
    ASSERT_EQ(k.Run(), 0) << c.why;
    // A blank region ends before the rules with no flag; any other is decided by them (-1
    // below: not blank) and carries the final marker as the options and phase-1 flags say.
    if (c.intent == 4) {
      EXPECT_EQ(k.rec.m.pixelIntent, 4) << c.why;
      EXPECT_EQ(k.rec.m.resultFlags, 0u) << c.why;
    } else {
      EXPECT_NE(k.rec.m.pixelIntent, 4) << c.why;
      EXPECT_EQ(k.rec.m.resultFlags & (1u << 4), c.flags) << c.why;
    }
  }
}

TEST(PixelIntents, Shares) {
  Record rec(1, 1);
  M& m = rec.m;
  // Leaves 1000 - 600 = 400 non-light pixels, the divisor of each PctOfNonLight share: 250 dark
  // pixels are 25% of the region but 62.5% of the non-light part.
  m.pixelCount = 1000, m.lightCount = 600, m.whiteCount = 500;
  m.strongColorCount = 40, m.strongColorUnmaskedCount = 0, m.colorPixelCount = 70;
  m.flatGrayCount = 100, m.flatGrayUnmaskedCount = 30, m.darkCount = 250, m.darkUnmaskedCount = 200;
  m.darkNeutralCount = 220, m.darkNeutralUnmaskedCount = 210, m.midGrayCount = 130;
  IntentShares s = ComputeIntentShares(m);
  EXPECT_EQ(s.strongColorPct, 4.0f);
  EXPECT_EQ(s.strongColorPctOfNonLight, 10.0f);
  EXPECT_EQ(s.strongColorUnmaskedPct, 0.0f);
  EXPECT_EQ(s.colorPct, 7.0f);
  EXPECT_EQ(s.flatGrayPct, 10.0f);
  EXPECT_EQ(s.flatGrayPctOfNonLight, 25.0f);
  EXPECT_EQ(s.flatGrayUnmaskedPct, 3.0f);
  EXPECT_EQ(s.darkPct, 25.0f);
  EXPECT_EQ(s.darkPctOfNonLight, 62.5f);
  EXPECT_EQ(s.darkUnmaskedPct, 20.0f);
  EXPECT_EQ(s.darkNeutralPct, 22.0f);
  EXPECT_EQ(s.midGrayPctOfNonLight, 32.5f);
  EXPECT_EQ(s.lightPct, 60.0f);
  EXPECT_EQ(s.whitePct, 50.0f);
  EXPECT_EQ(s.lightNonWhitePct, 10.0f);
  // The divisor, strongColorUnmaskedCount, is 0 here, so a large fixed value stands in for the
  // ratio. With 3 such pixels below, the result is 210 / 3 = 70.
  EXPECT_EQ(s.darkNeutralPerColor, 9999999.0);
  m.strongColorUnmaskedCount = 3;
  m.pixelCount = 3;  // 100 x 1 / 3 in double, then float
  s = ComputeIntentShares(m);
  EXPECT_EQ(s.darkNeutralPerColor, 70.0);
  EXPECT_EQ(s.strongColorUnmaskedPct, static_cast<float>(100.0 * 3 / 3));
  EXPECT_EQ(s.strongColorPctOfNonLight, 0.0f);  // N = 3 - 600 < 0
  // With both counts 0 the region and its non-light part are both empty, and the shares are 0
  // instead of a division by zero.
  m.pixelCount = 0, m.lightCount = 0;
  s = ComputeIntentShares(m);
  EXPECT_EQ(s.darkPct, 0.0f);
  EXPECT_EQ(s.darkPctOfNonLight, 0.0f);
}

// A window covers width + 1 bins, start to start + width, and the first one with the largest sum
// wins. The peak is the first bin where the running sum reaches half of the window's total, halved
// in integers. For 60 at bin 200 and 80 at 230, half of 140 is 70: bin 200 gives 60, so the answer
// is 230. A rank above 1 clears the winning window and searches again.
TEST(PixelIntents, FindHistogramPeak) {
  struct Case {
    std::vector<std::pair<int, int32_t>> bins;
    int width, rank, peak;
    const char* why;
  } cases[] = {
      {{{10, 5}, {100, 5}}, 10, 1, 10, "equal window sums: the first window (start 0) wins"},
      {{{10, 4}, {12, 5}}, 10, 1, 10, "window 2..12, half of 9 is 4: reached at bin 10"},
      {{{40, 3}, {41, 3}}, 4, 1, 40, "half of 6 reached at the first filled bin"},
      {{{40, 1}, {41, 2}}, 4, 1, 40, "half of 3 is 1 in integers: bin 40 (41 with 1.5)"},
      {{{50, 100}, {200, 60}, {230, 80}}, 30, 1, 230, "window 200..230 (140) beats 100"},
      {{{50, 100}, {200, 60}, {230, 80}}, 30, 2, 50, "rank 2 after clearing the first window"},
      {{{50, 100}, {200, 60}, {230, 80}}, 30, 3, 0, "rank 3 on what is left: nothing"},
      {{}, 30, 1, 0, "empty: the first window, its first bin"},
      {{{255, 9}}, 30, 1, 255, "the last window starts at 225"},
      {{{5, 9}}, 30, 0, -1, "no rank"},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> h(256, 0);
    for (const auto& [bin, count] : c.bins) h[bin] = count;
    // Ranks above 1 clear bins while searching. The caller's histogram must survive that, since it
    // may be searched again with another rank.
    const std::vector<int32_t> before = h;
    EXPECT_EQ(FindHistogramPeak(h.data(), c.width, c.rank), c.peak) << c.why;
    EXPECT_EQ(h, before) << "works on a copy: " << c.why;
  }
}

TEST(PixelIntents, HueWindowSum) {
  std::vector<int32_t> h(360, 0);
  h[0] = 50, h[1] = 3, h[358] = 4, h[10] = 7, h[25] = 9;
  struct Case {
    int half;
    int32_t reduction;
    float hue;
    int64_t sum;
    const char* why;
  } cases[] = {
      {2, 0, 0.4f, 57, "wraps: 358..2"},
      {2, 0, 359.5f, 57, "359.5 rounds to 360 = 0"},
      {2, 45, 0.0f, 12, "bin 0 reduced by 45"},
      {2, 60, 0.0f, 7, "reduced below 0 counts 0"},
      {15, 0, 10.0f, 73, "window -5..25 across the wrap"},
      {2, 0, 12.49f, 7, "rounded to 12: bins 10..14"},
      {2, 0, 12.5f, 0, "half away from zero: 13, bins 11..15"},
      {2, 0, -1.0f, 0, "no hue"},
  };
  for (const Case& c : cases) EXPECT_EQ(HueWindowSum(h.data(), c.half, c.reduction, c.hue), c.sum) << c.why;
}

// The score picks one of four tables, and upper bounds belong to the lower table: 6 goes to table
// 0 but 6.5 to table 1, 80 to table 2 but 80.5 to table 3. A score of exactly 0 is not counted,
// though -3 is. Option bits 7, 17 and 22 suppress counting, while bit 8 does not.
TEST(PixelIntents, RecordContextBuckets) {
  struct Case {
    float score;
    uint64_t options;
    int table;  // -1: nothing counted
  } cases[] = {{6.0f, 0, 0},   {6.5f, 0, 1},          {40.0f, 0, 1},           {80.0f, 0, 2},
               {80.5f, 0, 3},  {-3.0f, 0, 0},         {0.0f, 0, -1},           {50.0f, 0x80, -1},
               {50.0f, 0x20000, -1}, {50.0f, 0x400000, -1}, {50.0f, 0x100, 2}};
  for (const Case& c : cases) {
    Record rec(1, 1);
    rec.m.intentScore = c.score;
    rec.m.optionFlags = c.options;
    RecordContext(&rec.m, 13);
    // The context is stored in the record even when the score or the options keep it out of the
    // tables.
    EXPECT_EQ(rec.m.context, 13);
    // Checks all four tables, so a count added to a wrong table fails as well as a missing one.
    for (int t = 0; t < 4; ++t)
      EXPECT_EQ(rec.contextTables[t][13], t == c.table ? 1 : 0) << c.score << " " << c.options;
  }
  // A tally has 25 entries, one per context. Filling it with 0 to 24 gives 24 * 25 / 2 = 300, so a
  // skipped entry other than entry 0 changes the sum.
  int32_t tally[25];
  for (int i = 0; i < 25; ++i) tally[i] = i;
  EXPECT_EQ(SumContextTally(tally), 300);
}

// An axis value of 20 means unmeasured, and colour is refused only if both axes hold it. The last
// two arguments are shares that are added: 50 + 48.5 = 98.5 passes the limit of 98. The closing
// rows sit on both sides of the axis sum limit: 9 + 17 = 26 refuses colour, 9 + 16 = 25 does not.
TEST(PixelIntents, IsColorLikely) {
  Record rec(1, 1);
  rec.m.strongColorChromaMean = 50.0f;
  struct Case {
    float along, across, colour, dark, flat;
    float chromaMean;
    bool likely;
    const char* why;
  } cases[] = {
      {20, 20, 0.0f, 99, 0, 50, true, "no strong colour"},
      {20, 20, 5.0f, 10, 10, 50, false, "both axis values unmeasured (20)"},
      {20, 19.5f, 5.0f, 10, 10, 50, true, "measured"},
      {5, 5, 0.09f, 98.5f, 0, 50, false, "little colour, dark dominates"},
      {5, 5, 0.1f, 98.5f, 0, 50, true, "colour share 0.1"},
      {17, 17, 0.04f, 50, 48.5f, 50, false, "uniform axes, shares above 98"},
      {17, 16, 0.04f, 50, 48.5f, 50, true, "one axis at 16"},
      {11, 15, 0.014f, 60, 39.6f, 50, false, "dense, axes above 10"},
      {11, 15, 0.014f, 60, 39.6f, 100, true, "strong colour chroma 100"},
      {9, 17, 0.009f, 60, 39.6f, 50, false, "axes at least 9, colour under 0.01"},
      {9, 16, 0.009f, 60, 39.6f, 50, true, "axes sum 25 is not above 25"},
  };
  for (const Case& c : cases) {
    rec.m.strongColorChromaMean = c.chromaMean;
    EXPECT_EQ(IsColorLikely(&rec.m, c.along, c.across, c.colour, c.dark, c.flat), c.likely) << c.why;
  }
}

// Fails the row table (the first working allocation) of the colour detection pass.
class FailingAllocator : public WorkAllocator {
 public:
  // Refuses every request whatever its size, so the pass cannot get past its first allocation.
  void* Calloc(size_t, size_t) override { return nullptr; }
};

TEST(PixelIntents, RowTableAllocationFailure) {
  Image img = Page(60, 40);
  Record rec(50, 30);
  const RecordSnapshot before(rec);
  // Handed to GetPixelIntents directly, because the exported function takes no allocator. The
  // image is 24-bit, so no region copy is needed before the pass starts.
  FailingAllocator failing;
  EXPECT_EQ(GetPixelIntents(img.data.data(), 60, 40, 24, img.stride, 5, 5, 50, 30, &rec.m, 0, 0,
                            failing),
            kStatusOutOfMemory);
  // The word must not claim cached measures after a failure, or a later call on this record would
  // decide on buffers that were never filled.
  EXPECT_EQ(rec.m.cacheWord, 0u);
  EXPECT_EQ(rec.columns, before.buffers[0]);  // nothing measured
}

TEST(PixelIntents, EmptyRegionIsBlank) {
  // No integer division by zero anywhere (UBSan), blank in both modes and at both depths.
  struct Case { int left, top, w, h, bpp; } cases[] = {
      {10, 10, 0, 30, 24}, {10, 10, 30, 0, 24}, {0, 0, 0, 0, 24}, {50, 40, 0, 0, 24},
      {10, 10, 0, 30, 8},  {10, 10, 30, 0, 32}, {49, 0, 1, 0, 8}};
  // An empty region may lie on the image's far edge: (50, 40) with no size is accepted in a 50 x
  // 40 image, since left + w and top + h do not exceed its size.
  for (const Case& c : cases)
    for (uint64_t options : {uint64_t{0}, kFull}) {
      Image img = Page(50, 40, c.bpp);
      Record rec(c.w, c.h);
      rec.m.optionFlags = options;
      ASSERT_EQ(Analyse(img, c.left, c.top, c.w, c.h, rec), 0) << c.w << "x" << c.h;
      EXPECT_EQ(rec.m.pixelIntent, 4);
      EXPECT_EQ(rec.m.pixelCount, 0);
    }
}

// The numeric rows sit just past a limit: 31 + 10 = 41 exceeds width 40, 65536 * 32768 is 2^31,
// one more than allowed, and 800000000 * 3 = 2400000000 bytes per copied row does not fit a signed
// 32-bit stride. A refused call must change nothing in the record.
TEST(PixelIntents, RefusedArgumentsLeaveTheRecord) {
  Image img = Page(40, 30);
  struct Case {
    const char* why;
    int width, height, bpp, left, top, w, h;
    void (*edit)(Record&);
    bool nullBits, nullRecord;
  } cases[] = {
      {"no pixels", 40, 30, 24, 0, 0, 10, 10, nullptr, true, false},
      {"no record", 40, 30, 24, 0, 0, 10, 10, nullptr, false, true},
      {"no statistics block", 40, 30, 24, 0, 0, 10, 10, [](Record& r) { r.m.intentStatistics = nullptr; }, false, false},
      {"no gray histogram", 40, 30, 24, 0, 0, 10, 10, [](Record& r) { r.m.grayHist = nullptr; }, false, false},
      {"no hue histogram", 40, 30, 24, 0, 0, 10, 10, [](Record& r) { r.m.hueUnmaskedHist = nullptr; }, false, false},
      {"no column tallies", 40, 30, 24, 0, 0, 10, 10, [](Record& r) { r.m.columnTallies = nullptr; }, false, false},
      {"no row tallies", 40, 30, 24, 0, 0, 10, 10, [](Record& r) { r.m.rowTallies = nullptr; }, false, false},
      {"full mode without a phase-2 band", 40, 30, 24, 0, 0, 10, 10,
       [](Record& r) { r.m.optionFlags = kFull; r.m.bandSampleCounts = nullptr; }, false, false},
      {"full mode without a hue-3 histogram", 40, 30, 24, 0, 0, 10, 10,
       [](Record& r) { r.m.optionFlags = kFull; r.m.hue3SaturationHist = nullptr; }, false, false},
      {"zero width", 0, 30, 24, 0, 0, 0, 0, nullptr, false, false},
      {"negative height", 40, -1, 24, 0, 0, 0, 0, nullptr, false, false},
      {"negative left", 40, 30, 24, -1, 0, 10, 10, nullptr, false, false},
      {"negative top", 40, 30, 24, 0, -1, 10, 10, nullptr, false, false},
      {"negative region width", 40, 30, 24, 5, 0, -1, 10, nullptr, false, false},
      {"right edge off the image", 40, 30, 24, 31, 0, 10, 10, nullptr, false, false},
      {"bottom edge off the image", 40, 30, 24, 0, 21, 10, 10, nullptr, false, false},
      {"left + width overflowing 32 bits", 40, 30, 24, INT32_MAX, 0, 10, 10, nullptr, false, false},
      {"region above 2^31 - 1 pixels", 65536, 65536, 24, 0, 0, 65536, 32768, nullptr, false, false},
      {"copied rows above a 32-bit stride", 800000000, 2, 8, 0, 0, 800000000, 1, nullptr, false, false},
  };
  for (const Case& c : cases) {
    Record rec(10, 10);
    // The edit comes before the snapshot, so the pointer it clears is part of the state expected
    // afterwards.
    if (c.edit) c.edit(rec);
    const RecordSnapshot before(rec);
    // Some rows claim images far larger than the 40 x 30 buffer behind them. That works only
    // because the arguments are refused before a pixel is read.
    EXPECT_EQ(DOCUMENTANALYZER_GetPixelIntents(c.nullBits ? nullptr : img.data.data(), c.width,
                                               c.height, c.bpp, img.stride, c.left, c.top, c.w,
                                               c.h, c.nullRecord ? nullptr : &rec.m),
              kStatusInvalidArgument)
        << c.why;
    EXPECT_TRUE(before == RecordSnapshot(rec)) << c.why;
  }
  // Accepted: a cached record needs no tallies; quick mode needs no phase-2 buffers; no mask.
  Record cached(10, 10);
  // The tallies are needed only while measuring, which the cache word skips, so null pointers are
  // accepted here although they are refused above.
  cached.m.cacheWord = 1;
  cached.m.columnTallies = cached.m.rowTallies = nullptr;
  EXPECT_EQ(Analyse(img, 0, 0, 10, 10, cached), 0);
  Record quick(10, 10);
  quick.m.bandSampleCounts = nullptr;
  quick.m.hue1ValueHist = nullptr;
  EXPECT_EQ(Analyse(img, 0, 0, 10, 10, quick), 0);
  // A depth the copy cannot make is reported as a failed copy.
  Record sixteen(10, 10);
  const RecordSnapshot before(sixteen);
  // A 16-bit row of 20 pixels takes 40 bytes and fits the image's stride, so the depth is the only
  // thing wrong with the call.
  EXPECT_EQ(DOCUMENTANALYZER_GetPixelIntents(img.data.data(), 20, 30, 16, img.stride, 0, 0, 10, 10,
                                             &sixteen.m),
            kStatusOutOfMemory);
  EXPECT_TRUE(before == RecordSnapshot(sixteen));
}

TEST(PixelIntents, RandomRegionsNeverReadOutsideTheImage) {
  // Exact-size buffers (no row padding, no slack), random depths, rectangles in, across and
  // off the image, masks, options: status 0 inside, 2 outside, no access outside (ASan).
  tntest::Rng rng(58);
  for (int round = 0; round < 160; ++round) {
    const int bpps[] = {1, 8, 24, 32};
    const int bpp = bpps[rng.next() % 4];
    const int W = 1 + static_cast<int>(rng.next() % 70), H = 1 + static_cast<int>(rng.next() % 60);
    // Rounds up to whole bytes: 13 pixels take 2 bytes at 1 bit and 39 at 24 bits. With no padding
    // beyond that, a read past the last row's end leaves the allocation and is reported.
    const int stride = (W * bpp + 7) / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * H);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng.next());
    // Gives -4 to W + 3, so some regions start before the image and some past its right edge. The
    // width below reaches W + 3, so some are also too wide.
    const int left = static_cast<int>(rng.next() % (W + 8)) - 4;
    const int top = static_cast<int>(rng.next() % (H + 8)) - 4;
    const int w = static_cast<int>(rng.next() % (W + 4));
    const int h = static_cast<int>(rng.next() % (H + 4));
    Record rec(w, h);
    rec.m.optionFlags = (rng.next() % 2 ? kFull : 0) | (rng.next() % 2 ? uint64_t{1} << 16 : 0);
    const int maskStride = (W + 7) / 8;
    std::vector<uint8_t> mask(static_cast<size_t>(maskStride) * H);
    for (auto& b : mask) b = static_cast<uint8_t>(rng.next());
    if (rng.next() % 2) {
      rec.m.maskBits = mask.data();
      rec.m.maskStride = maskStride;
    }
    // Reaching an edge exactly counts as inside, and so does an empty region that starts on it.
    const bool inside = left >= 0 && top >= 0 && left + w <= W && top + h <= H;
    const int32_t status = DOCUMENTANALYZER_GetPixelIntents(pixels.data(), W, H, bpp, stride, left,
                                                            top, w, h, &rec.m);
    EXPECT_EQ(status, inside ? 0 : 2) << W << "x" << H << " " << left << "," << top << " " << w << "x" << h;
    if (inside) {
      // Holds with and without a mask, and for empty regions: pixelCount covers the whole region,
      // masked pixels included.
      EXPECT_EQ(rec.m.pixelCount, w * h);
      // A second call on the same record (cached in full mode) decides again.
      EXPECT_EQ(DOCUMENTANALYZER_GetPixelIntents(pixels.data(), W, H, bpp, stride, left, top, w, h,
                                                 &rec.m),
                0);
    }
  }
}

const std::string& Pages() {
  // A function-local static is initialised on first use, so ModelOutput runs once, and only if a
  // test asks for the pages.
  static const std::string dir = ModelOutput("pages");
  return dir;
}

TEST(PixelIntents, LabelledPages) {
  for (uint64_t options : {uint64_t{0}, kFull}) {
    ModelCase white(Pages() + "/white");
    Record rec(white.width, white.height);
    rec.m.optionFlags = options;
    ASSERT_EQ(Analyse(white.image, 0, 0, white.width, white.height, rec), 0);
    EXPECT_EQ(rec.m.pixelIntent, 4) << options;
    EXPECT_EQ(rec.m.resultFlags, 0u);
  }
  // A saturated flat fill in full mode: its own colour, fully consistent.
  ModelCase blue(Pages() + "/blue");
  Record rec(blue.width, blue.height);
  rec.m.optionFlags = kFull;
  ASSERT_EQ(Analyse(blue.image, 0, 0, blue.width, blue.height, rec), 0);
  // A single flat colour leaves no pixel that disagrees with the dominant one, hence 100 for both
  // consistency values below.
  EXPECT_EQ(rec.m.dominantColor, 0xFF0000FFu);
  EXPECT_EQ(rec.m.colorConsistency, 100.0f);
  EXPECT_EQ(rec.m.hueConsistency, 100.0f);
  EXPECT_EQ(rec.m.dominantIsGray, 0);
  EXPECT_NE(rec.m.pixelIntent, 4);
  // Black text on white in full mode is measured and not blank; with no HSV-eligible pixel
  // (pure black and white) phase 2 does not run and its buffers keep what they held.
  ModelCase text(Pages() + "/text");
  Record t(text.width, text.height);
  t.m.optionFlags = kFull;
  ASSERT_EQ(Analyse(text.image, 0, 0, text.width, text.height, t), 0);
  EXPECT_NE(t.m.pixelIntent, 4);
  EXPECT_GT(t.m.darkCount, 0);
  EXPECT_EQ(t.m.hsvCount, 0);
  EXPECT_EQ(t.m.cacheWord, 1u);
  // A new record fills its buffers with kStale, so finding it here shows that phase 2 did not
  // write to them.
  EXPECT_EQ(t.phase2Levels[0][0], Record::kStale);
  EXPECT_EQ(t.bands[3][0], Record::kStale);
}

}  // namespace
