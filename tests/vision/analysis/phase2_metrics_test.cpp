// Phase-2 metrics: the colour conversion, the sampled pass (weights, exclusion, pale tints, hue
// classes, bands, mask), the dominant and peak paths, the uniformity, consistency and masked
// peak measures, quotients over empty counts, the fields the phase writes, and the numpy model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <numeric>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/Phase1Metrics.h"
#include "vision/analysis/Phase2Metrics.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

using M = ColorDetectionMetrics;

int64_t Sum(const int32_t* h, int n) { return std::accumulate(h, h + n, int64_t{0}); }

// Copies the 33 level histograms of one record into another (their buffers stay in place).
void CopyLevels(const Record& from, Record& to) {
  for (int k = 0; k < 33; ++k)
    std::copy(from.levels[k].begin(), from.levels[k].end(), to.levels[k].begin());
}

void RunPhase2(Record& rec, Image& image, int left, int top, int w, int h, int maskLeft = 0,
               int maskTop = 0) {
  ComputePhase2Metrics(&rec.m, image.data.data(), image.stride, 24, image.width, image.height,
                       left, top, w, h, maskLeft, maskTop);
}

// The model's phase-2 cases, generated once per run.
const std::string& Phase2Cases() {
  static const std::string dir = ModelOutput("phase2-cases");
  return dir;
}

// A record whose pass buffers are zero and whose phase-1 inputs say: no hue, no background.
void NeutralPhase1(M& m, int32_t pixels) {
  m.pixelCount = m.unmaskedCount = pixels;
  m.unmaskedHuePeak = m.huePeak = m.secondHuePeak = -1.0f;
  m.outerUniformity = m.outerSideAgreement = 100.0f;
  m.outerLuminance = 255.0f;
}

TEST(HsvToRgb, Rows) {
  struct Case {
    int32_t s, v;
    float hue;
    int32_t r, g, b;
    const char* why;
  } cases[] = {
      {0, 128, 200.0f, 128, 128, 128, "no saturation: gray of the value"},
      {255, 255, 120.0f, 0, 255, 0, "green"},
      {255, 255, 0.0f, 255, 0, 0, "red"},
      {255, 255, 360.0f, 255, 0, 0, "360 is 0"},
      {255, 255, 60.0f, 255, 255, 0, "yellow (sector 1)"},
      {255, 255, 240.0f, 0, 0, 255, "blue (sector 4)"},
      {255, 255, 300.0f, 255, 0, 255, "magenta (sector 5)"},
      {255, 255, -30.0f, 255, 0, 127, "a negative hue takes the last sector's form"},
      {128, 200, 90.0f, 149, 200, 99, "p = 0.498 x 200, q = (1 - 0.502 x 0.5) x 200"},
  };
  for (const Case& c : cases) {
    int32_t r = -1, g = -1, b = -1;
    HsvToRgb(c.s, c.v, r, g, b, c.hue);
    EXPECT_EQ(r, c.r) << c.why;
    EXPECT_EQ(g, c.g) << c.why;
    EXPECT_EQ(b, c.b) << c.why;
  }
}

TEST(Phase2Metrics, SampleWeights) {
  // A white image with one dark pixel: darkSampleCount is that sample's weight.
  struct Case {
    int size, x, y, weight;
    const char* why;
  } cases[] = {
      {201, 0, 0, 4, "every second column and row"},
      {201, 100, 100, 4, "interior sample"},
      {201, 200, 0, 2, "last column"},
      {201, 0, 200, 2, "last row"},
      {201, 200, 200, 1, "last corner"},
      {201, 1, 0, 0, "skipped column"},
      {201, 0, 1, 0, "skipped row"},
      {200, 199, 199, 1, "200 x 200 reads every pixel once"},
      {200, 1, 1, 1, "200 x 200 reads every pixel once"},
  };
  for (const Case& c : cases) {
    Image image(c.size, c.size);
    image.Set(c.x, c.y, 10, 10, 10);
    Record rec(c.size, c.size);
    rec.ZeroBuffers();
    NeutralPhase1(rec.m, c.size * c.size);
    RunPhase2(rec, image, 0, 0, c.size, c.size);
    EXPECT_EQ(rec.m.darkSampleCount, c.weight) << c.why;
    EXPECT_EQ(int64_t{rec.m.darkSampleCount} + rec.m.brightSampleCount, int64_t{c.size} * c.size)
        << c.why;
  }
}

TEST(Phase2Metrics, EmptyRegionReadsNoPixelAndStillMeasures) {
  Record rec(4, 0);
  rec.ZeroBuffers();
  NeutralPhase1(rec.m, 0);
  rec.m.hsvCount = 0;
  rec.m.brightSampleCount = rec.m.farHueCount = 77;
  rec.m.hueDistanceSum = 5.0;
  rec.m.bandDistanceUniformity = rec.m.bandHueUniformity = -3.0f;
  rec.m.colorConsistency = rec.m.hueConsistency = -1.0f;
  rec.m.secondaryColor = 12;
  ComputePhase2Metrics(&rec.m, nullptr, 0, 24, 4, 4, 0, 0, 4, 0);
  for (const auto& h : rec.phase2Levels)
    for (int32_t v : h) ASSERT_EQ(v, 0);
  for (const auto& b : rec.bands)
    for (int32_t v : b) ASSERT_EQ(v, 0);
  for (int64_t v : rec.bandSums) ASSERT_EQ(v, 0);
  for (int32_t v : rec.paleTint) ASSERT_EQ(v, 0);
  EXPECT_EQ(rec.m.brightSampleCount, 0);
  EXPECT_EQ(rec.m.farHueCount, 0);
  EXPECT_EQ(rec.m.hueDistanceSum, 0.0);
  // Steps 4-9 ran (peak path), every quotient over an empty count taken as 0.
  EXPECT_EQ(rec.m.bandDistanceUniformity, 20.0f);
  EXPECT_EQ(rec.m.bandHueUniformity, 20.0f);
  EXPECT_EQ(rec.m.colorConsistency, 100.0f);
  EXPECT_EQ(rec.m.hueConsistency, 100.0f);
  EXPECT_EQ(rec.m.secondaryColor, -1);
  EXPECT_EQ(rec.m.hue1SaturationPeakShare, 0.0f);
  EXPECT_EQ(rec.m.hue1ValuePeakShare, 0.0f);
}

TEST(Phase2Metrics, ExclusionPaleTintsAndPureColour) {
  // Column 0: pale (B210, G255, R255): excluded, S 45, hue 60. Column 1: pure red: channel sum
  // 255, so it enters the colour statistics with hue 0 and S 255. Column 2: near white,
  // bright. Column 3: (B5, G5, R15): excluded but dark.
  Image image(4, 1);
  image.Set(0, 0, 210, 255, 255);
  image.Set(1, 0, 0, 0, 255);
  image.Set(2, 0, 250, 247, 255);
  image.Set(3, 0, 5, 5, 15);
  Record rec(4, 1);
  rec.ZeroBuffers();
  NeutralPhase1(rec.m, 4);
  rec.m.unmaskedHuePeak = rec.m.huePeak = 0.0f;
  RunPhase2(rec, image, 0, 0, 4, 1);
  const M& m = rec.m;
  EXPECT_EQ(m.paleTintCount, 1);
  EXPECT_EQ(m.paleTintHueHist[60], 1);
  EXPECT_EQ(Sum(m.paleTintHueHist, 360), 1);
  EXPECT_EQ(m.brightSampleCount, 1);
  EXPECT_EQ(m.darkSampleCount, 1);
  // Only the red sample is in the colour statistics.
  EXPECT_EQ(Sum(m.bandSampleCounts, 20), 1);
  EXPECT_EQ(m.bandSampleCounts[5], 1);  // column 1 of 4: band trunc(1 x 5) = 5
  EXPECT_EQ(m.hue1SaturationHist[255], 1);
  EXPECT_EQ(m.hue1ValueHist[255], 1);
  EXPECT_EQ(m.hue1PixelCount, 1);
  EXPECT_EQ(m.hue2PixelCount, 1);
  EXPECT_EQ(m.hue2SaturationHist[255], 1);
  EXPECT_EQ(m.hueDistanceSum, 0.0);
}

TEST(Phase2Metrics, HueClassesAroundThePeaks) {
  // One pure yellow sample (hue 60) against the phase-1 peaks.
  struct Case {
    float unmasked, peak, second;
    bool masked;
    int hue1, off, far, hue2, hue3;
    double distance;
    const char* why;
  } cases[] = {
      {65.0f, -1.0f, -1.0f, false, 1, 0, 0, 0, 0, 5.0, "5 degrees: hue-1 class"},
      {65.0f, -1.0f, -1.0f, true, 0, 0, 0, 0, 0, 5.0, "masked samples stay out of the hue-1 class"},
      {74.5f, -1.0f, -1.0f, false, 0, 0, 0, 0, 0, 14.5, "under 15: not off"},
      {75.0f, -1.0f, -1.0f, false, 0, 1, 0, 0, 0, 15.0, "15: off"},
      {110.0f, -1.0f, -1.0f, false, 0, 1, 1, 0, 0, 50.0, "50: far"},
      {-1.0f, 60.0f, 60.0f, false, 0, 0, 0, 1, 0, 0.0, "no unmasked peak; near both peaks: hue 2 only"},
      {-1.0f, 66.0f, 57.0f, false, 0, 0, 0, 0, 1, 0.0, "hue 3 when not near the first peak"},
      {-1.0f, -2.0f, 64.0f, false, 0, 0, 0, 0, 1, 0.0, "a negative first peak falls through"},
      {-0.5f, -1.0f, -1.0f, false, 0, 1, 1, 0, 0, 360.0, "another negative unmasked peak: 360"},
      {300.0f, -1.0f, -1.0f, false, 0, 1, 1, 0, 0, 120.0, "circular distance"},
  };
  for (const Case& c : cases) {
    Image image(1, 1);
    image.Set(0, 0, 0, 255, 255);
    Mask mask(1, 1);
    if (c.masked) mask.Set(0, 0);
    Record rec(1, 1);
    rec.ZeroBuffers();
    NeutralPhase1(rec.m, 1);
    rec.m.maskBits = mask.data.data();
    rec.m.maskStride = mask.stride;
    rec.m.unmaskedHuePeak = c.unmasked;
    rec.m.huePeak = c.peak;
    rec.m.secondHuePeak = c.second;
    RunPhase2(rec, image, 0, 0, 1, 1);
    EXPECT_EQ(rec.m.hue1PixelCount, c.hue1) << c.why;
    EXPECT_EQ(rec.m.offHueCount, c.off) << c.why;
    EXPECT_EQ(rec.m.bandOffHueCounts[0], c.off) << c.why;
    EXPECT_EQ(rec.m.farHueCount, c.far) << c.why;
    EXPECT_EQ(rec.m.bandFarHueCounts[0], c.far) << c.why;
    EXPECT_EQ(rec.m.hue2PixelCount, c.hue2) << c.why;
    EXPECT_EQ(rec.m.hue3PixelCount, c.hue3) << c.why;
    EXPECT_EQ(rec.m.hueDistanceSum, c.distance) << c.why;
  }
  // Around 0: hue 355 against red.
  Image red(1, 1);
  red.Set(0, 0, 0, 0, 255);
  Record rec(1, 1);
  rec.ZeroBuffers();
  NeutralPhase1(rec.m, 1);
  rec.m.unmaskedHuePeak = 355.0f;
  RunPhase2(rec, red, 0, 0, 1, 1);
  EXPECT_EQ(rec.m.hue1PixelCount, 1);
  EXPECT_EQ(rec.m.hueDistanceSum, 5.0);
}

TEST(Phase2Metrics, BandsAndDistances) {
  // Seven columns: bands trunc(F x 20 / 7) = 0, 2, 5, 8, 11, 14, 17. Mean colour of the pass
  // histograms: (R100, G100, B100); column 6 is (B0, G0, R255): distance 100+100+155 = 355.
  Image image(7, 1);
  image.FillAll(100, 100, 100);
  image.Set(6, 0, 0, 0, 255);
  Record rec(7, 1);
  rec.ZeroBuffers();
  NeutralPhase1(rec.m, 7);
  rec.m.hsvCount = 7;
  rec.m.hsvRedHist[100] = rec.m.hsvGreenHist[100] = rec.m.hsvBlueHist[100] = 7;
  RunPhase2(rec, image, 0, 0, 7, 1);
  const int bands[] = {0, 2, 5, 8, 11, 14, 17};
  for (int b : bands) EXPECT_EQ(rec.m.bandSampleCounts[b], 1) << b;
  EXPECT_EQ(Sum(rec.m.bandSampleCounts, 20), 7);
  EXPECT_EQ(rec.m.bandColorDistanceSums[17], 355);
  EXPECT_EQ(rec.m.colorDistanceSum, 355);
  EXPECT_EQ(rec.m.farColorCount, 1);
  EXPECT_EQ(rec.m.bandFarColorCounts[17], 1);
  // Mean distance 355 / 7 / 3 = 16.9: consistency 83.1; one band of seven far from the mean.
  EXPECT_FLOAT_EQ(rec.m.colorConsistency, 100.0f - 355.0f / 7.0f / 3.0f);
  EXPECT_LT(rec.m.bandDistanceUniformity, 20.0f);
  EXPECT_EQ(rec.m.bandHueUniformity, 20.0f);
  EXPECT_EQ(rec.m.saturationDeviationSum, 255);  // mean saturation 0
  EXPECT_EQ(rec.m.valueDeviationSum, 6 * 100 + 255);  // mean value 0 (empty histogram)
  // Wide regions: sampled columns 286 .. 298 of 300 (weight 2) fall in band 19.
  Image wide(300, 1);
  wide.FillAll(100, 100, 100);
  Record w(300, 1);
  w.ZeroBuffers();
  NeutralPhase1(w.m, 300);
  RunPhase2(w, wide, 0, 0, 300, 1);
  EXPECT_EQ(w.m.bandSampleCounts[19], 14);
  EXPECT_EQ(Sum(w.m.bandSampleCounts, 20), 300);
}

TEST(Phase2Metrics, MaskOriginShiftsTheMask) {
  // Hues 0 .. 55 from left to right, a mask over the lower half; the region analysed in place
  // and as a copy whose mask origin is the region's corner give the same hue-1 class.
  Image image(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) image.Set(x, y, 0, static_cast<uint8_t>(x * 6), 255);
  Mask mask(40, 30);
  for (int y = 15; y < 30; ++y)
    for (int x = 0; x < 40; ++x) mask.Set(x, y);
  const int left = 11, top = 7, w = 23, h = 17;
  Image copy(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(copy.px(0, y), image.px(left, y + top), 3 * w);
  Record inPlace(w, h), copied(w, h);
  for (Record* r : {&inPlace, &copied}) {
    r->ZeroBuffers();
    NeutralPhase1(r->m, w * h);
    r->m.unmaskedHuePeak = 45.0f;
    r->m.maskBits = mask.data.data();
    r->m.maskStride = mask.stride;
  }
  RunPhase2(inPlace, image, left, top, w, h);
  RunPhase2(copied, copy, 0, 0, w, h, left, top);
  EXPECT_GT(inPlace.m.hue1PixelCount, 0);
  EXPECT_LT(inPlace.m.offHueCount, w * h);
  EXPECT_EQ(inPlace.phase2Levels[0], copied.phase2Levels[0]);
  EXPECT_EQ(inPlace.m.hue1PixelCount, copied.m.hue1PixelCount);
  // Without the origin the copy reads the mask at region coordinates: other counts.
  Record shifted(w, h);
  shifted.ZeroBuffers();
  NeutralPhase1(shifted.m, w * h);
  shifted.m.unmaskedHuePeak = 45.0f;
  shifted.m.maskBits = mask.data.data();
  shifted.m.maskStride = mask.stride;
  RunPhase2(shifted, copy, 0, 0, w, h);
  EXPECT_NE(shifted.m.hue1PixelCount, inPlace.m.hue1PixelCount);
}

// A record for the decision steps alone: no pixel is read (regionHeight 0).
struct Decision {
  Record rec{1, 0};
  Decision(int32_t pixels) {
    rec.ZeroBuffers();
    NeutralPhase1(rec.m, pixels);
    rec.m.backgroundColor = 0x12345678u;
    rec.m.secondaryColor = 7;
    rec.m.unmaskedColorFound = 0;
  }
  M& m() { return rec.m; }
  void Run() { ComputePhase2Metrics(&rec.m, nullptr, 0, 24, 1, 1, 0, 0, 1, 0); }
};

TEST(Phase2Metrics, DominantPath) {
  // Phase 1 found the background in the hues: the dominant colour is GuessDominantColor mode 0.
  Decision d(100);
  d.m().hueBackgroundFound = 1;
  d.m().hsvCount = d.m().hsvUnmaskedCount = 100;
  d.m().hsvRedUnmaskedHist[200] = d.m().hsvGreenUnmaskedHist[40] = d.m().hsvBlueUnmaskedHist[10] = 100;
  d.m().redUnmaskedHist[190] = d.m().greenUnmaskedHist[50] = d.m().blueUnmaskedHist[20] = 100;
  d.Run();
  EXPECT_EQ(d.m().dominantColor, PackColor(200, 40, 10));
  EXPECT_EQ(d.m().meanHueColor, PackColor(200, 40, 10));
  EXPECT_EQ(d.m().averageColor, PackColor(190, 50, 20));
  EXPECT_EQ(d.m().dominantGrayLevel, 250 / 3);
  EXPECT_EQ(d.m().dominantIsGray, 0);
  EXPECT_EQ(d.m().secondaryColor, 7);           // not written on this path
  EXPECT_EQ(d.m().backgroundColor, 0x12345678u);  // nor the background
  EXPECT_EQ(d.m().unmaskedColorFound, 0);

  // A gray dominant colour far from the unmasked gray median becomes that median's gray.
  Decision g(100);
  g.m().neutralMaskedBackground = 1;
  g.m().hsvCount = g.m().hsvUnmaskedCount = 100;
  g.m().hsvRedUnmaskedHist[100] = g.m().hsvGreenUnmaskedHist[104] = g.m().hsvBlueUnmaskedHist[99] = 100;
  g.m().grayUnmaskedMedian = 130.7f;
  g.Run();
  EXPECT_EQ(g.m().dominantIsGray, 1);
  EXPECT_EQ(g.m().dominantColor, GrayColor(130));
  EXPECT_EQ(g.m().meanHueColor, GrayColor(130));
  EXPECT_EQ(g.m().dominantGrayLevel, 130);
}

// The masked part's level is farther from the outside than the unmasked part's.
void MaskedFarFromOutside(M& m) {
  m.paleMaskedSaturation = 1;
  m.unmaskedCount = 500;  // W = 0.5
  m.hsvCount = 1000;
  m.hsvUnmaskedCount = 500;
  m.outerLuminance = 240.0f;
  m.grayUnmaskedMean = 235.0f;
  m.grayMaskedMean = 60.0f;
  m.hsvRedUnmaskedHist[250] = m.hsvGreenUnmaskedHist[240] = m.hsvBlueUnmaskedHist[220] = 500;
  m.hsvRedHist[250] = m.hsvGreenHist[240] = m.hsvBlueHist[220] = 500;
  m.hsvRedHist[30] = 500, m.hsvGreenHist[60] = 500, m.hsvBlueHist[150] = 500;
  m.whiteBackground = m.brightTailBackground = 1;
}

TEST(Phase2Metrics, DominantPathTakesTheBackgroundFromTheUnmaskedPixels) {
  // The background is the unmasked HSV mean, the dominant colour the masked part's.
  Decision d(1000);
  M& m = d.m();
  MaskedFarFromOutside(m);
  d.Run();
  EXPECT_EQ(m.unmaskedColorFound, 1);
  EXPECT_EQ(m.backgroundColor, PackColor(250, 240, 220));
  EXPECT_EQ(m.whiteBackground, 0);
  EXPECT_EQ(m.brightTailBackground, 0);
  EXPECT_EQ(m.dominantColor, PackColor(30, 60, 150));  // the masked part, mode 1
  // Option bit 36 keeps mode 0 and the flags.
  Decision e(1000);
  MaskedFarFromOutside(e.m());
  e.m().optionFlags = uint64_t{1} << 36;
  e.Run();
  EXPECT_EQ(e.m().unmaskedColorFound, 0);
  EXPECT_EQ(e.m().whiteBackground, 1);
  EXPECT_EQ(e.m().backgroundColor, 0x12345678u);
  EXPECT_EQ(e.m().dominantColor, PackColor(250, 240, 220));  // the unmasked part, mode 0
}

TEST(Phase2Metrics, PeakPathColours) {
  // A colour class (ten pure blue samples): the foreground is the hue at the averaged
  // saturation and value.
  Image blue(10, 1);
  blue.FillAll(255, 0, 0);
  Record c(10, 1);
  c.ZeroBuffers();
  M& m = c.m;
  NeutralPhase1(m, 10);
  m.hsvCount = m.hsvUnmaskedCount = 10;
  m.hsvRedHist[0] = 10, m.hsvGreenHist[0] = 10, m.hsvBlueHist[255] = 10;  // mean blue
  m.unmaskedHuePeak = 240.0f;
  m.unmaskedHuePeakCount = 10;
  RunPhase2(c, blue, 0, 0, 10, 1);
  EXPECT_EQ(m.hue1PixelCount, 10);
  EXPECT_EQ(m.dominantIsGray, 0);
  EXPECT_EQ(m.dominantColor, PackColor(0, 0, 255));
  EXPECT_EQ(m.meanHueColor, PackColor(0, 0, 255));
  EXPECT_EQ(m.secondaryColor, -1);
  EXPECT_EQ(m.dominantGrayLevel, 85);
  EXPECT_EQ(m.hue1SaturationPeak, 255);
  EXPECT_EQ(m.hue1SaturationPeakShare, 1.0f);
  EXPECT_EQ(m.hue1ValuePeakShare, 1.0f);

  // A gray mean with two separated gray peaks: background the level near the outside.
  Decision g(1000);
  M& n = g.m();
  n.hsvCount = 1000;
  n.hsvRedHist[128] = n.hsvGreenHist[128] = n.hsvBlueHist[128] = 1000;
  n.grayHist[40] = 400;
  n.grayHist[200] = 600;
  n.outerLuminance = 45.0f;
  g.Run();
  EXPECT_EQ(n.dominantIsGray, 1);
  EXPECT_EQ(n.backgroundColor, GrayColor(40));
  EXPECT_EQ(n.dominantColor, GrayColor(200));
  // Without an outside near either peak: the lighter one is the background.
  Decision h(1000);
  CopyLevels(g.rec, h.rec);
  h.m().hsvCount = 1000;
  h.m().outerLuminance = 120.0f;
  h.Run();
  EXPECT_EQ(h.m().backgroundColor, GrayColor(200));
  EXPECT_EQ(h.m().dominantColor, GrayColor(40));
  // Peaks too close: the mean colour stays the foreground and the background is not written.
  Decision k(1000);
  k.m().hsvCount = 1000;
  k.m().hsvRedHist[128] = k.m().hsvGreenHist[128] = k.m().hsvBlueHist[128] = 1000;
  k.m().grayHist[100] = 400;
  k.m().grayHist[140] = 600;
  k.Run();
  EXPECT_EQ(k.m().backgroundColor, 0x12345678u);
  EXPECT_EQ(k.m().dominantColor, PackColor(128, 128, 128));
}

TEST(Phase2Metrics, MaskedPeaksApartFromTheHueOnePeaks) {
  // Ten unmasked samples of hue 200, saturation 173, value 220 make the hue-1 class; the masked
  // pixels of the pass (all minus unmasked) peak at saturation 120 and value 100.
  struct Case {
    int32_t colorPixels, darkCount, maskedSaturation;
    uint8_t distinct;
    const char* why;
  } cases[] = {
      {100, 5, 120, 1, "peaks 120 and 100 apart from 173 and 220"},
      {102, 5, 120, 0, "99 of 102 colour pixels in the hue peak: under 0.98"},
      {100, 5, 40, 0, "masked saturation peak at 40, dark pixels present"},
      {100, 0, 40, 1, "the same without dark pixels"},
  };
  for (const Case& c : cases) {
    Image image(10, 1);
    image.FillAll(220, 170, 70);
    Record rec(10, 1);
    rec.ZeroBuffers();
    M& m = rec.m;
    NeutralPhase1(m, 1000);
    m.unmaskedCount = 500;  // W = 0.5
    m.hueBackgroundFound = 1;
    m.colorPixelCount = c.colorPixels;
    m.darkCount = c.darkCount;
    m.huePeakCount = 99;
    m.huePeak = m.unmaskedHuePeak = 200.0f;
    m.secondHuePeak = 100.0f;
    m.unmaskedHuePeakCount = 10;
    m.saturationHist[c.maskedSaturation] = 40;
    m.valueHist[100] = 40;
    RunPhase2(rec, image, 0, 0, 10, 1);
    ASSERT_EQ(m.hue1SaturationPeak, 173) << c.why;
    ASSERT_EQ(m.hue1ValuePeak, 220) << c.why;
    ASSERT_EQ(m.hue1ValuePeakShare, 1.0f) << c.why;
    EXPECT_EQ(m.maskedPeaksDistinct, c.distinct) << c.why;
  }
}

// The fields phase 2 may write; every other byte of the record stays as it was.
TEST(Phase2Metrics, WritesOnlyItsOwnFields) {
#define TN_SPAN(f) {offsetof(M, f), sizeof(M::f)}
  const std::pair<size_t, size_t> own[] = {
      TN_SPAN(dominantColor), TN_SPAN(secondaryColor), TN_SPAN(meanHueColor), TN_SPAN(averageColor),
      TN_SPAN(brightSampleCount), TN_SPAN(darkSampleCount), TN_SPAN(paleTintCount),
      TN_SPAN(farColorCount), TN_SPAN(farHueCount), TN_SPAN(offHueCount), TN_SPAN(hue1PixelCount),
      TN_SPAN(hue2PixelCount), TN_SPAN(hue3PixelCount), TN_SPAN(hueDistanceSum),
      TN_SPAN(colorDistanceSum), TN_SPAN(saturationDeviationSum), TN_SPAN(valueDeviationSum),
      TN_SPAN(whiteBackground), TN_SPAN(brightTailBackground), TN_SPAN(dominantIsGray),
      TN_SPAN(dominantGrayLevel), TN_SPAN(backgroundColor), TN_SPAN(bandDistanceUniformity),
      TN_SPAN(bandHueUniformity), TN_SPAN(colorConsistency), TN_SPAN(hueConsistency),
      TN_SPAN(hue1SaturationPeak), TN_SPAN(hue1SaturationPeakShare), TN_SPAN(hue1ValuePeak),
      TN_SPAN(hue1ValuePeakShare), TN_SPAN(maskedPeaksDistinct), TN_SPAN(unmaskedColorFound)};
#undef TN_SPAN
  const std::string& dir = Phase2Cases();
  for (const char* name : {"case1", "case4", "colour", "blue"}) {
    ModelCase c(dir + "/" + name);
    Record rec(c.width, c.height);
    ASSERT_EQ(c.Run(rec), 0);
    ASSERT_EQ(ComputePhase1Metrics(&rec.m, c.image.data.data(), c.image.stride, 24, c.image.width,
                                   c.image.height, c.left, c.top, c.width, c.height),
              0);
    std::vector<std::vector<int32_t>> before(std::begin(rec.levels), std::end(rec.levels));
    M saved;
    std::memcpy(&saved, &rec.m, sizeof saved);
    ComputePhase2Metrics(&rec.m, c.image.data.data(), c.image.stride, 24, c.image.width,
                         c.image.height, c.left, c.top, c.width, c.height);
    const auto* a = reinterpret_cast<const uint8_t*>(&saved);
    const auto* b = reinterpret_cast<const uint8_t*>(&rec.m);
    for (size_t i = 0; i < sizeof(M); ++i) {
      bool mine = false;
      for (const auto& [off, size] : own) mine = mine || (i >= off && i < off + size);
      if (!mine) {
        ASSERT_EQ(a[i], b[i]) << name << " byte " << i;
      }
    }
    for (int k = 0; k < 33; ++k) EXPECT_EQ(before[k], rec.levels[k]) << name << " " << k;
  }
}

// Phase-2 results of the model by name.
struct P2Fields {
  std::map<std::string, int32_t* M::*> arrays = {
      {"hue1ValueHist", &M::hue1ValueHist},           {"hue1SaturationHist", &M::hue1SaturationHist},
      {"hue2ValueHist", &M::hue2ValueHist},           {"hue2SaturationHist", &M::hue2SaturationHist},
      {"hue3ValueHist", &M::hue3ValueHist},           {"hue3SaturationHist", &M::hue3SaturationHist},
      {"bandFarColorCounts", &M::bandFarColorCounts}, {"bandFarHueCounts", &M::bandFarHueCounts},
      {"bandOffHueCounts", &M::bandOffHueCounts},     {"bandSampleCounts", &M::bandSampleCounts},
      {"paleTintHueHist", &M::paleTintHueHist}};
  std::map<std::string, int32_t M::*> counts = {
      {"brightSampleCount", &M::brightSampleCount}, {"darkSampleCount", &M::darkSampleCount},
      {"paleTintCount", &M::paleTintCount},         {"farColorCount", &M::farColorCount},
      {"farHueCount", &M::farHueCount},             {"offHueCount", &M::offHueCount},
      {"hue1PixelCount", &M::hue1PixelCount},       {"hue2PixelCount", &M::hue2PixelCount},
      {"hue3PixelCount", &M::hue3PixelCount}};
  std::map<std::string, int64_t M::*> sums = {
      {"colorDistanceSum", &M::colorDistanceSum},
      {"saturationDeviationSum", &M::saturationDeviationSum},
      {"valueDeviationSum", &M::valueDeviationSum}};
};

TEST(Phase2Metrics, MatchesNumpyModelCountByCount) {
  // The pass cases (sizes either side of 200/201, masks, regions on every border) and the
  // labelled pages; the phase-1 peaks the pass compares with are checked first.
  const std::string& dir = Phase2Cases();
  std::vector<std::string> names;
  const int cases = ReadCount(dir + "/cases.txt");
  for (int i = 0; i < cases; ++i) names.push_back("case" + std::to_string(i));
  for (const char* page : {"text", "gray", "colour", "blue", "white"}) names.push_back(page);
  const P2Fields fields;
  int compared = 0;
  for (const std::string& name : names) {
    ModelCase c(dir + "/" + name);
    if (c.want.count("p2:hueDistanceSum") == 0) continue;
    Record rec(c.width, c.height);
    ASSERT_EQ(c.Run(rec), 0);
    ASSERT_EQ(ComputePhase1Metrics(&rec.m, c.image.data.data(), c.image.stride, 24, c.image.width,
                                   c.image.height, c.left, c.top, c.width, c.height),
              0);
    ASSERT_EQ(rec.m.unmaskedHuePeak, c.want.at("out:unmaskedHuePeak")[0]) << name;
    ASSERT_EQ(rec.m.huePeak, c.want.at("out:huePeak")[0]) << name;
    ASSERT_EQ(rec.m.secondHuePeak, c.want.at("out:secondHuePeak")[0]) << name;
    ComputePhase2Metrics(&rec.m, c.image.data.data(), c.image.stride, 24, c.image.width,
                         c.image.height, c.left, c.top, c.width, c.height);
    const ModelValues& w = c.want;
    for (const auto& [key, field] : fields.arrays) {
      const std::vector<double>& v = w.at("p2:" + key);
      for (size_t k = 0; k < v.size(); ++k)
        ASSERT_EQ((rec.m.*field)[k], v[k]) << name << " " << key << "[" << k << "]";
    }
    const std::vector<double>& sums = w.at("p2:bandColorDistanceSums");
    for (size_t k = 0; k < sums.size(); ++k)
      EXPECT_EQ(rec.m.bandColorDistanceSums[k], sums[k]) << name << " band " << k;
    for (const auto& [key, field] : fields.counts)
      EXPECT_EQ(rec.m.*field, w.at("p2:" + key)[0]) << name << " " << key;
    for (const auto& [key, field] : fields.sums)
      EXPECT_EQ(rec.m.*field, w.at("p2:" + key)[0]) << name << " " << key;
    EXPECT_EQ(rec.m.hueDistanceSum, w.at("p2:hueDistanceSum")[0]) << name;
    EXPECT_EQ(rec.m.colorConsistency, w.at("p2:colorConsistency")[0]) << name;
    EXPECT_EQ(rec.m.hueConsistency, w.at("p2:hueConsistency")[0]) << name;
    ++compared;
  }
  EXPECT_GE(compared, 18);
}

}  // namespace
