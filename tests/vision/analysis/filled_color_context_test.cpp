// The filled-colour context decision (contexts 9 and 15 to 24) and the bitonal contexts 13 and
// 14 that defer to it: tables of a frozen baseline record (the flat blue fill for the filled
// tests, the gray photograph for the gray ones, the black-text page for 13 and 14) plus a small
// change per row, with the walk through the score beside each row; the calls the tests make
// (quiet-zone and luminosity checks, the one re-check of context 9) counted through the probe;
// a sweep of hostile records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "baseline_records.h"
#include "decision_rows.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/PeakRoutines.h"
#include "vision/analysis/FilledColorContext.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

// The blue fill: 65536 strong-colour pixels at hue 240 (peak, second peak, wide and broad peaks
// all 240), no dark, flat-gray, light or masked pixel; consistencies 100; band uniformities 20;
// the phase-2 value and saturation peaks at 255 hold every pixel of hue classes 1 and 2;
// colourful, hue background found, background colour blue. A region inside the page (16 .. 240)
// is bordered by blue on all four sides; the whole page has no surround (quiet zone 0).
void Inside(Decision& d) { d.Region(16, 16, 224, 224); }

// Hue class 3 with one value and one saturation level.
void HueClass3(Decision& d) {
  M& m = d.m();
  m.hue3PixelCount = 1000;
  m.hue3ValueHist[200] = 1000, m.hue3SaturationHist[250] = 1000;
}

// Context 9, unmasked case on the blue fill (seen before): hues agree (240 everywhere); the
// masked dominant colour is gray(0), 255 away from blue: not close, so two peaks. Score: HSV
// share 1: 5; hue counts with two peaks: 10; the unmasked case: peak and second peak together
// hold all pixels: 15; hue class 2 levels: 20; hue class 3 empty: no; masses within 45 degrees
// of the two peaks: 25. With the learned score (history, light share 1 > 0.8): + min(20, 5) =
// 30; with a hue class 3 of one level: 35 >= 34.5.
void Seen9(Decision& d) {
  d.Recent({9});
  d.history = true;
  d.LearnedTable({{9, 11}});
}

TEST(FilledColorContext, Context9) {
  const std::vector<Row> rows = {
      {"unmasked case at 35: context 9, no ratio test (no masked pixel to divide by); the set "
       "background colour is kept",
       "blue", [](Decision& d) { Seen9(d), HueClass3(d); }, 9,
       [](const M& m) { EXPECT_EQ(m.backgroundColor, 0xFF0000FFu); }},
      {"the same with an undetermined background: it becomes the masked dominant colour", "blue",
       [](Decision& d) { Seen9(d), HueClass3(d), d.m().backgroundColor = 0xFFFFFFFFu; }, 9,
       [](const M& m) { EXPECT_EQ(m.backgroundColor, GuessDominantColor(&m, 1)); }},
      {"without hue class 3: 30", "blue", Seen9, 0, nullptr},
      {"no colour pixel: the test does not run, even with every forcing option", "blue",
       [](Decision& d) {
         Seen9(d), HueClass3(d), d.m().colorPixelCount = 0;
         for (int bit : {8, 9, 17, 19, 22, 32}) d.Option(bit);
         d.flags.scoreMarked = true;
         d.proposed = 9;
       },
       0, nullptr},
      {"unmasked hue missing: the hues do not agree (peak = second peak notwithstanding), no "
       "two peaks: 30",
       "blue", [](Decision& d) { Seen9(d), HueClass3(d), d.m().unmaskedHuePeak = -1.0f; }, 0,
       nullptr},
      {"... unless the masked peaks are distinct: 35", "blue",
       [](Decision& d) {
         Seen9(d), HueClass3(d), d.m().unmaskedHuePeak = -1.0f, d.m().maskedPeaksDistinct = 1;
       },
       9, nullptr},
      {"unmasked colour dark blue (0, 0, 140): 140 from gray(0) is close (< 150); the gray "
       "histogram holds one peak: no two peaks, 30",
       "blue",
       [](Decision& d) {
         Seen9(d), HueClass3(d);
         std::fill(d.m().hsvBlueUnmaskedHist, d.m().hsvBlueUnmaskedHist + 256, 0);
         d.m().hsvBlueUnmaskedHist[140] = 65536;
       },
       0, nullptr},
      {"relaxed (seen with a tally for 9): the limit is 130, 140 is not close: two peaks, 35",
       "blue",
       [](Decision& d) {
         Seen9(d), HueClass3(d), d.rec.tally[9] = 1;
         std::fill(d.m().hsvBlueUnmaskedHist, d.m().hsvBlueUnmaskedHist + 256, 0);
         d.m().hsvBlueUnmaskedHist[140] = 65536;
       },
       9, nullptr},
  };
  RunFilledRows(rows);
}

// Context 9, masked case: 80 % of the pixels unmasked (52428), the unmasked hues 80 % at 240
// and 20 % at 60 (second peak 60). Score: learned 5; HSV share: 10; two peaks (colour gap):
// 15; a (hue background): 20; b (p5 0.8 >= 0.65 x factor): 25; c (p15 0.8 >= 0.85 x factor):
// only with factor 0.9; d (0.92 x factor < 0.8 + 0.2): 30; e (two peaks): 35; f (peak at the
// unmasked hue): 40; g (factor x 0.2 not below 0.055, second hue 180 away): no; h (unmasked
// share 0.79998 within 0.1 .. 0.8): 45. Factor 1.0: 45; factor 0.9: 50 >= 49.5, and the masked part
// holds no white: pass.
void MaskedBlue(Decision& d) {
  Seen9(d);
  M& m = d.m();
  m.unmaskedCount = 52428;
  std::fill(m.hueUnmaskedHist, m.hueUnmaskedHist + 360, 0);
  m.hueUnmaskedHist[240] = 41942, m.hueUnmaskedHist[60] = 10486;
}

TEST(FilledColorContext, Context9MaskedCase) {
  const std::vector<Row> rows = {
      {"factor 1.0: 45", "blue", MaskedBlue, 0, nullptr},
      {"relaxed (a tally for 9): factor 0.9, c passes: 50", "blue",
       [](Decision& d) { MaskedBlue(d), d.rec.tally[9] = 1; }, 9, nullptr},
      {"last decision 9: factor 0.9: 50", "blue",
       [](Decision& d) { MaskedBlue(d), d.Recent({9, 0, 0, 0, 9}); }, 9, nullptr},
      {"relaxed, but masked white (300 of the 13108 masked pixels white, none colour): the final "
       "test still passes through relaxed",
       "blue", [](Decision& d) { MaskedBlue(d), d.rec.tally[9] = 1, d.m().whiteCount = 300; }, 9,
       nullptr},
      {"last decision 9 without relaxed: 50, but 300 masked white pixels (0.023 > 0.02) and no "
       "masked colour: refused",
       "blue", [](Decision& d) { MaskedBlue(d), d.Recent({9, 0, 0, 0, 9}), d.m().whiteCount = 300; },
       0, nullptr},
  };
  RunFilledRows(rows);
}

// The decision's entry: proposals, early exits, gates. The unmasked context-9 winner of above
// ("9-winner") is the reference.
void Winner9(Decision& d) { Seen9(d), HueClass3(d); }

TEST(FilledColorContext, DispatchAndEarlyExits) {
  const std::vector<Row> rows = {
      {"proposal -1: the 9-winner", "blue", Winner9, 9, nullptr},
      {"proposal 9: only that test, it passes", "blue", [](Decision& d) { Winner9(d), d.proposed = 9; },
       9, nullptr},
      {"proposal 12 (a bitonal context): 0, no test", "blue",
       [](Decision& d) { Winner9(d), d.proposed = 12; }, 0,
       [](const M& m) { EXPECT_EQ(m.resultFlags, 0u); }},
      {"proposal 25: 0", "blue", [](Decision& d) { Winner9(d), d.proposed = 25; }, 0, nullptr},
      {"proposal -2: 0", "blue", [](Decision& d) { Winner9(d), d.proposed = -2; }, 0, nullptr},
      {"proposal 23: only context 23 runs, its gate is closed (not seen, not forced): 0", "blue",
       [](Decision& d) { Winner9(d), d.proposed = 23; }, 0,
       nullptr, [](const DecisionProbe& p) { EXPECT_EQ(p.luminosityChecks, 0); }},
      {"large (bit 23, sides above 10 x scale 1), nothing forced, bit 7 clear: every gate is "
       "closed although 9, 15, 16, 18, 20, 21, 22, 23 and 24 were all seen or last",
       "blue",
       [](Decision& d) {
         Winner9(d), d.Option(23), d.Recent({15, 16, 18, 21, 9});
         d.Tally(2, {{20, 2}, {22, 2}, {23, 2}, {24, 2}});  // predominant ones
       },
       0, nullptr,
       [](const DecisionProbe& p) {
         EXPECT_EQ(p.quietZoneChecks, 0);
         EXPECT_EQ(p.luminosityChecks, 0);
       }},
      {"early exit 2: big area (host G 100 > 50 x 1 x 1), dark pixels, broad hue share 0.92, "
       "white quiet zone 2, bits 20 and 15",
       "blue",
       [](Decision& d) {
         Winner9(d), d.Option(20), d.Option(15);
         M& m = d.m();
         m.hostHintG = 100.0f, m.darkCount = 100, m.broadHuePeakCount = 60000;
         m.whiteQuietZoneResult = 2;
       },
       0, nullptr},
      {"early exit 2 with quiet zone 3", "blue",
       [](Decision& d) {
         Winner9(d), d.Option(20), d.Option(15);
         M& m = d.m();
         m.hostHintG = 100.0f, m.darkCount = 100, m.broadHuePeakCount = 60000;
         m.whiteQuietZoneResult = 3;
       },
       0, nullptr},
      {"no early exit with quiet zone 4: the 9-winner", "blue",
       [](Decision& d) {
         Winner9(d), d.Option(20), d.Option(15);
         M& m = d.m();
         m.hostHintG = 100.0f, m.darkCount = 100, m.broadHuePeakCount = 60000;
         m.whiteQuietZoneResult = 4;
       },
       9, nullptr},
      {"early exit 1: large, bit 27, marked, hue consistency 40, every kind of pixel", "blue",
       [](Decision& d) {
         Winner9(d), d.Option(23), d.Option(27), d.flags.scoreMarked = true;
         M& m = d.m();
         m.hueConsistency = 40.0f, m.twoGrayPeaks = 0;
         m.darkCount = 1000, m.flatGrayCount = m.flatGrayUnmaskedCount = 100;
         m.lightCount = 2000, m.whiteCount = 1000;
       },
       0, nullptr},
  };
  RunFilledRows(rows);
}

// Context 15 on the blue fill. Seen: start 0; hue consistency 100 above 92: no; strong hue
// share 1 not below 0.8: no; the wide hue at the unmasked one: 5; colour, mid-gray and dark
// flags: 20; band hue 20 >= 14 and band distance 20 >= 15: 30; bright surround (outer 255,
// uniformity 100): 35; one hue: no two-hue terms. 35 < 44.5.
void Seen15(Decision& d) { d.Recent({15}); }

// Two hues 40 apart (240 and 200), counts 40000 and 25536 (ratio 0.64), unmasked peak share
// 40000 / 65536 (strong hue share 0.61 < 0.8: +5 with wide 1 > 0.54 and broad 1 >= 0.9), hue
// consistency 90 (<= 92: +5), bright tail: 45 before the two-hue step; last 15 opens the gate
// without "seen".
void TwoHues15(Decision& d, int hueCount, int secondCount) {
  d.Recent({0, 0, 0, 0, 15});
  M& m = d.m();
  m.secondHuePeak = 200.0f, m.huePeakCount = hueCount, m.secondHuePeakCount = secondCount;
  m.unmaskedHuePeakCount = 40000, m.hueConsistency = 90.0f, m.brightTailBackground = 1;
}

TEST(FilledColorContext, Context15) {
  const std::vector<Row> rows = {
      {"seen: 35", "blue", Seen15, 0, nullptr},
      {"seen with history: hue consistency 100 <= 100 (+5) and the learned 20 (evidence: hue "
       "consistency; light: outer 255): 60",
       "blue", [](Decision& d) { Seen15(d), d.history = true, d.LearnedTable({{15, 11}}); }, 15,
       nullptr},
      {"forced by bit 19 alone (no history, no grouping option): strong colour 100 % > 95 starts "
       "at -100; even the learned 20 cannot lift it",
       "blue",
       [](Decision& d) { d.Option(19), d.history = true, d.LearnedTable({{15, 11}}); }, 0, nullptr},
      {"seen with a tally: 10 of 10 decisions were 15 (history15 10 > 5: k - 0.02, bonus 5): "
       "40 + 10 = 50",
       "blue",
       [](Decision& d) { Seen15(d), d.history = true, d.Tally(10, {{15, 10}}); }, 15, nullptr},
      {"the same with bit 15: the tally adds nothing: 40", "blue",
       [](Decision& d) { Seen15(d), d.history = true, d.Tally(10, {{15, 10}}), d.Option(15); }, 0,
       nullptr},
      {"two hues at exactly 45 with a bright tail: the unmasked gray peak (all at 85) holds "
       "everything within 60 levels: bit 19; no tally: -20 (40 - 20); ratio 0.64 > 0.1: bit 4; "
       "fails at 25",
       "blue", [](Decision& d) { TwoHues15(d, 40000, 25536); }, 0,
       [](const M& m) { EXPECT_EQ(m.resultFlags, kBit19 | kBit4); }},
      {"the same without the bright tail (the bright outer band keeps the +5): 45, no look at "
       "the gray peak: bit 4 only",
       "blue",
       [](Decision& d) { TwoHues15(d, 40000, 25536), d.m().brightTailBackground = 0; }, 0,
       [](const M& m) { EXPECT_EQ(m.resultFlags, kBit4); }},
      {"hue consistency 95 (> 92): 40 at the two-hue step: no look at the gray peak", "blue",
       [](Decision& d) { TwoHues15(d, 40000, 25536), d.m().hueConsistency = 95.0f; }, 0,
       [](const M& m) { EXPECT_EQ(m.resultFlags, kBit4); }},
      {"hue count ratio 0.2 (54613 / 10923): the first branch costs nothing, 40 (consistency 95) "
       "fails and still sets bit 4",
       "blue",
       [](Decision& d) { TwoHues15(d, 54613, 10923), d.m().hueConsistency = 95.0f; }, 0,
       [](const M& m) { EXPECT_EQ(m.resultFlags, kBit4); }},
      {"hue count ratio 0.2 at 45: passes", "blue", [](Decision& d) { TwoHues15(d, 54613, 10923); },
       15, [](const M& m) { EXPECT_EQ(m.resultFlags, kBit4); }},
      {"dominant colour gray: closed", "blue",
       [](Decision& d) { Seen15(d), d.history = true, d.LearnedTable({{15, 11}}), d.m().dominantIsGray = 1; },
       0, nullptr},
  };
  RunFilledRows(rows);
}

// Context 16 on the blue fill (seen): hue consistency 100 > 50: 5; wide 1 > 0.8, strong 1 > 0.5,
// broad 1 > 0.95: 10; unmasked, wide and broad hues together: 15; dark, mid-gray (no flat gray)
// and colour flags: 20; colour and mid-gray uniformity 20 >= 17, dark 20 >= 17: 25; band hue and
// band distance: 35; no bright tail or masked light background: 35 < 39.5.
TEST(FilledColorContext, Contexts16And18) {
  const std::vector<Row> rows = {
      {"16: 35", "blue", [](Decision& d) { d.Recent({16}); }, 0, nullptr},
      {"16 with a bright tail: 40", "blue",
       [](Decision& d) { d.Recent({16}), d.m().brightTailBackground = 1; }, 16, nullptr},
      {"16 with every bonus (a masked light background) but one hue over 98 % (of all "
       "pixels), the hue background and colour consistency 90: starts at -15: 25",
       "blue",
       [](Decision& d) {
         d.Recent({16}), d.m().maskedLightBackground = 1;
         d.m().colorConsistency = 90.0f;
       },
       0, nullptr},
      {"the same with history: + min(learned 20, 10) = 35 (the cap keeps it below 39.5)", "blue",
       [](Decision& d) {
         d.Recent({16}), d.m().maskedLightBackground = 1, d.m().colorConsistency = 90.0f;
         d.history = true, d.LearnedTable({{16, 11}});
       },
       0, nullptr},
      {"colour consistency 89.9: no -15 start: 40", "blue",
       [](Decision& d) { d.Recent({16}), d.m().maskedLightBackground = 1, d.m().colorConsistency = 89.9f; },
       16, nullptr},
      {"dominant colour gray: 16 closed", "blue",
       [](Decision& d) { d.Recent({16}), d.m().maskedLightBackground = 1, d.m().dominantIsGray = 1; },
       0, nullptr},
  };
  RunFilledRows(rows);
}

// Context 18 on the gray photograph (flat gray 100 %, dominant gray 142, gray peak level 126).
// Seen: colour consistency 80 > 40: 5; flat all unmasked: 10; flat 100 % of the non-light part:
// 15; no dark: 20; mid-gray flag: 25; no strong colour: 30; white 10.7 % (7000 white pixels):
// 35; bright tail: 40; the densest 50 levels of the unmasked gray (median M) hold more than half:
// 45; the median within 14 of the gray peak level: 50.
void Gray18(Decision& d, int offset) {
  d.Recent({18});
  M& m = d.m();
  m.whiteCount = 7000, m.brightTailBackground = 1;
  const int32_t median = Window50Median(m.grayUnmaskedHist);
  m.grayPeakLevel = median + offset;
}

TEST(FilledColorContext, Context18) {
  const std::vector<Row> rows = {
      {"peak 14 levels from the gray peak level: 50", "gray", [](Decision& d) { Gray18(d, 14); }, 18,
       nullptr},
      {"14 below: 50", "gray", [](Decision& d) { Gray18(d, -14); }, 18, nullptr},
      {"15 levels: 45", "gray", [](Decision& d) { Gray18(d, 15); }, 0, nullptr},
      {"bit 7: never tried", "gray",
       [](Decision& d) { Gray18(d, 0), d.Option(7), d.proposed = 18; }, 0, nullptr},
      {"background (gray 100) darker than the dominant colour (142) with the unmasked colour "
       "found: never tried",
       "gray",
       [](Decision& d) {
         Gray18(d, 0), d.m().unmaskedColorFound = 1, d.m().backgroundColor = 0xFF646464u;
       },
       0, nullptr},
      {"the same background without the unmasked colour: tried, 50", "gray",
       [](Decision& d) { Gray18(d, 0), d.m().backgroundColor = 0xFF646464u; }, 18, nullptr},
      {"background 142 (not darker) with the unmasked colour: 50", "gray",
       [](Decision& d) {
         Gray18(d, 0), d.m().unmaskedColorFound = 1, d.m().backgroundColor = 0xFF8E8E8Eu;
       },
       18, nullptr},
  };
  RunFilledRows(rows);
}

// Context 21 on the gray photograph with a gray histogram replaced by two peaks. Walk with peaks
// 100 and 160 (45 % each, 10 % at 230; medians 100 and 160, shares within 35 levels 0.45 each):
// colour consistency 80 > 30: 5; bonus a (60 apart, 0.9 > 0.75, both above 0.08): 10; flat gray
// 100 % of the non-light part without colour: 15; chroma median 0 < 25: 20; mid-gray uniformity
// 20 both ways: 25; no strong colour: 30; the unmasked 50-level peak at the gray peak level (limit
// 15): 35; dark + flat 100 > 95: 40 >= 39.5.
void TwoPeaks21(Decision& d, std::initializer_list<std::pair<int, int>> bins) {
  M& m = d.m();
  std::fill(m.grayHist, m.grayHist + 256, 0);
  for (const auto& [level, n] : bins) m.grayHist[level] = n;
  m.grayPeakLevel = Window50Median(m.grayUnmaskedHist);
}

TEST(FilledColorContext, Context21) {
  const std::vector<Row> rows = {
      {"peaks 60 apart, 45 % each: bonus a, no bit 18: 40", "gray",
       [](Decision& d) { d.Recent({21}), TwoPeaks21(d, {{100, 29491}, {160, 29491}, {230, 6554}}); },
       21, [](const M& m) { EXPECT_EQ(m.resultFlags, 0u); }},
      {"peaks 20 apart (one window; the second median is the empty start 0, no share): no "
       "bonus a or b; bit 22 alone gives bonus c and, on the pass, bit 18",
       "gray",
       [](Decision& d) {
         d.Option(22), d.proposed = 21, TwoPeaks21(d, {{100, 29491}, {120, 29491}});
       },
       21, [](const M& m) { EXPECT_EQ(m.resultFlags, kBit18); }},
      {"the same without bit 22 (seen): no evidence term applies (nothing masked): 35", "gray",
       [](Decision& d) { d.Recent({21}), TwoPeaks21(d, {{100, 29491}, {120, 29491}}); }, 0,
       nullptr},
      {"bit 7: never tried", "gray",
       [](Decision& d) {
         d.Recent({21}), d.Option(7), d.proposed = 21;
         TwoPeaks21(d, {{100, 29491}, {160, 29491}, {230, 6554}});
       },
       0, nullptr},
      {"a 5 x 5 region, marked, no tally, not seen: 40 is not a pass", "gray",
       [](Decision& d) {
         d.flags.scoreMarked = true, d.proposed = 21, d.Region(0, 0, 5, 5);
         TwoPeaks21(d, {{100, 29491}, {160, 29491}, {230, 6554}});
       },
       0, nullptr},
      {"6 x 5: a pass", "gray",
       [](Decision& d) {
         d.flags.scoreMarked = true, d.proposed = 21, d.Region(0, 0, 6, 5);
         TwoPeaks21(d, {{100, 29491}, {160, 29491}, {230, 6554}});
       },
       21, nullptr},
  };
  RunFilledRows(rows);
}

// Context 20 on the blue fill (seen). Strong colour 100 > 90: 5; hue consistency 100 not below
// 95: no; strong hue share 1 not below 0.95: no; the three hues together: 10; the three flags:
// 25; band hue and distance: 35. The quiet zone is looked at only from 40.
void Blue20(Decision& d) { d.Recent({20}); }

// Ready for the re-check of context 9 (proposal 20, inside the page, marked): unmasked peak count
// 30000 (strong hue share 0.46), hue consistency 70 (< 95: +5), colour consistency 80, hue-1
// saturation share 0.4, no hue peak (a single colour), second peak count 10000, two gray peaks
// (60 and 200, half each). Score: 5 + 5 + 5 (shares) + 5 + 15 + 10 = 45, quiet zone: 50. The
// re-check of 9 (forced, unmasked case): HSV share 5; both hue counts above 0.1: 10; peak
// missing: 15; both counts 1.15 of the pixels: 20; hue class 2: 25; hue class 3 (when given):
// 30; mass within 45 of the second peak: 35.
void Recheck20(Decision& d) {
  Inside(d), d.Recent({20}), d.proposed = 20, d.flags.scoreMarked = true;
  M& m = d.m();
  m.unmaskedHuePeakCount = 30000, m.hueConsistency = 70.0f, m.colorConsistency = 80.0f;
  m.hue1SaturationPeakShare = 0.4f, m.huePeak = -1.0f, m.secondHuePeakCount = 10000;
  std::fill(m.grayHist, m.grayHist + 256, 0);
  m.grayHist[60] = 32768, m.grayHist[200] = 32768;
}

TEST(FilledColorContext, Context20) {
  auto counts = [](int quietZone, int decisions) {
    return [=](const DecisionProbe& p) {
      EXPECT_EQ(p.quietZoneChecks, quietZone);
      EXPECT_EQ(p.filledDecisions, decisions);
    };
  };
  const std::vector<Row> rows = {
      {"35 before the quiet zone: not looked at", "blue", Blue20, 0, nullptr, counts(0, 1)},
      {"strong hue share 0.92 (unmasked peak count 60000): 40, the quiet zone is looked at (the "
       "whole page has no surround)",
       "blue", [](Decision& d) { Blue20(d), d.m().unmaskedHuePeakCount = 60000; }, 0, nullptr,
       counts(1, 1)},
      {"and hue consistency 90: 45; inside the page blue surrounds it: 50", "blue",
       [](Decision& d) {
         Blue20(d), Inside(d), d.m().unmaskedHuePeakCount = 60000, d.m().hueConsistency = 90.0f;
       },
       20, nullptr, counts(1, 1)},
      {"the same on the whole page: 45", "blue",
       [](Decision& d) {
         Blue20(d), d.m().unmaskedHuePeakCount = 60000, d.m().hueConsistency = 90.0f;
       },
       0, nullptr, counts(1, 1)},
      {"one colour in two tones: the re-check of 9 (forced by the mark and bit 22) passes: 9", "blue",
       [](Decision& d) { Recheck20(d), HueClass3(d); }, 9, nullptr, counts(1, 2)},
      {"the re-check fails (no hue class 3: 30): 50, context 20", "blue", Recheck20, 20, nullptr,
       counts(1, 2)},
      {"not marked: no re-check (and no mark penalty): 20", "blue",
       [](Decision& d) { Recheck20(d), HueClass3(d), d.flags.scoreMarked = false; }, 20, nullptr,
       counts(1, 1)},
      {"35 before step 10 (band hue 13, band distance 10): no quiet zone, no re-check", "blue",
       [](Decision& d) {
         Recheck20(d), HueClass3(d);
         d.m().bandHueUniformity = 13.0f, d.m().bandDistanceUniformity = 10.0f;
       },
       0, nullptr, counts(0, 1)},
      {"dominant colour gray: closed", "blue",
       [](Decision& d) { Recheck20(d), HueClass3(d), d.m().dominantIsGray = 1; }, 0, nullptr,
       counts(0, 1)},
  };
  RunFilledRows(rows);
}

// Context 22 on the blue fill (seen). Strong colour > 40: 5; strong hue share 1 > 0.95: 10; the
// hue-1 value and saturation peaks hold every unmasked pixel: 20; the three hues: 25; the
// three flags: 40; band hue and distance 20 >= 18: 50; quiet zone (inside): 55 >= 54.5.
TEST(FilledColorContext, Contexts22To24) {
  auto quiet = [](int n) { return [=](const DecisionProbe& p) { EXPECT_EQ(p.quietZoneChecks, n); }; };
  auto lum = [](int n) { return [=](const DecisionProbe& p) { EXPECT_EQ(p.luminosityChecks, n); }; };
  const std::vector<Row> rows = {
      {"22 inside the page: 55", "blue", [](Decision& d) { d.Recent({22}), Inside(d); }, 22, nullptr,
       quiet(1)},
      {"22 on the whole page: 50, no surround", "blue", [](Decision& d) { d.Recent({22}); }, 0,
       nullptr, quiet(1)},
      {"22 with band distance 17: 45, below 50 the quiet zone is not looked at", "blue",
       [](Decision& d) { d.Recent({22}), Inside(d), d.m().bandDistanceUniformity = 17.0f; }, 0,
       nullptr, quiet(0)},
      {"... so it needs the history: a tally share of 10 (2 of 2 decisions): 55", "blue",
       [](Decision& d) {
         d.Recent({22}), Inside(d), d.m().bandDistanceUniformity = 17.0f;
         d.history = true, d.Tally(2, {{22, 2}});
       },
       22, nullptr, quiet(0)},
      // Context 23 on the blue fill (seen): hue consistency 100 > 70: 5; unmasked median 85,
      // chroma median 255: no; chroma mean 255 > 11: 10; medians 85 apart: 15; then either the
      // luminosity check (without bit 37) or +10 (bit 37): 30 at most.
      {"23 without bit 37: the luminosity check runs once, no pass", "blue",
       [](Decision& d) { d.Recent({23}); }, 0, nullptr, lum(1)},
      {"23 with bit 37: never the luminosity check; 25", "blue",
       [](Decision& d) { d.Recent({23}), d.Option(37); }, 0, nullptr, lum(0)},
      {"23 closed (not seen): no check", "blue", [](Decision& d) { d.Recent({22}), d.proposed = 23; },
       0, nullptr, lum(0)},
      // On the gray photograph (dominant gray): colour consistency 80 > 70: 5; unmasked median
      // 230 > 170: 10; unmasked chroma median 0 < 11: 15; chroma mean 12: 20; medians 230 apart:
      // 25; bit 37: 35 >= 34.5.
      {"23 runs on a gray dominant colour: 35 with bit 37, bit 17", "gray",
       [](Decision& d) {
         d.Recent({23}), d.Option(37);
         d.m().grayUnmaskedMedian = 230.0f, d.m().chromaMean = 12.0f;
       },
       23, [](const M& m) { EXPECT_EQ(m.resultFlags, kBit17); }, lum(0)},
      // Context 24 on the gray photograph (seen): flat 100 >= 89: 5; flat 100 % of the
      // non-light part: 10; unmasked share 1 > 0.88: 15; the luma peak (all at 142) > 0.99: 20;
      // the three terms of flags: 35; the surround (the whole page: none); tally share 5.
      {"24 runs on a gray dominant colour: 35 + tally 5 = 40", "gray",
       [](Decision& d) {
         d.Recent({24}), d.history = true, d.Tally(2, {{24, 1}});
         std::fill(d.m().lumaUnmaskedHist, d.m().lumaUnmaskedHist + 256, 0);
         d.m().lumaUnmaskedHist[142] = 65536;
       },
       24, nullptr, quiet(1)},
      {"a luma peak of exactly 99 % (64845 of 65500): no bonus, 30 + 5", "gray",
       [](Decision& d) {
         d.Recent({24}), d.history = true, d.Tally(2, {{24, 1}});
         d.m().unmaskedCount = 65500;
         std::fill(d.m().lumaUnmaskedHist, d.m().lumaUnmaskedHist + 256, 0);
         d.m().lumaUnmaskedHist[142] = 64845, d.m().lumaUnmaskedHist[10] = 655;
       },
       0, nullptr, quiet(0)},
      {"64846 of 65500: above 99 %, the bonus: 40", "gray",
       [](Decision& d) {
         d.Recent({24}), d.history = true, d.Tally(2, {{24, 1}});
         d.m().unmaskedCount = 65500;
         std::fill(d.m().lumaUnmaskedHist, d.m().lumaUnmaskedHist + 256, 0);
         d.m().lumaUnmaskedHist[142] = 64846, d.m().lumaUnmaskedHist[10] = 654;
       },
       24, nullptr, quiet(1)},
      {"16, 20 and 22 never run on a gray dominant colour", "gray",
       [](Decision& d) {
         d.Recent({16, 20, 22}), d.history = true, d.Tally(2, {{16, 1}, {20, 1}, {22, 1}});
       },
       0, nullptr, quiet(0)},
  };
  RunFilledRows(rows);
}

// Context 17 on the blue fill (bit 7, proposal 17): hue consistency 5, a second hue 140 away
// holding 20000 pixels (30 % of the hue histogram), strong colour 99 % of the non-light part, a
// white quiet zone on four sides, outer uniformity 96 and the outer luminance 60 above the
// unmasked mean 85. Walk: a thin strip starts at 5 (otherwise 0: consistency 5, hues apart, the
// second hue holds more than 15 %, its count >= 11); strong hue share 1: 10; wide share 1: 15;
// unmasked and wide hue together: 20; colour uniformity 20: 25; band hue 20: 30; band distance
// 20: 35 >= 34.5.
void Strip17(Decision& d, int w, int h) {
  d.Option(7), d.proposed = 17, d.Region(0, 0, w, h);
  M& m = d.m();
  m.whiteQuietZoneResult = 4, m.outerUniformity = 96.0f, m.outerLuminance = 145.0f;
  m.strongColorCount = 64881, m.hueConsistency = 5.0f;
  m.secondHuePeak = 100.0f, m.secondHuePeakCount = 20000;
  m.hueHist[240] = 45536, m.hueHist[100] = 20000;
}

TEST(FilledColorContext, Contexts17And19) {
  const std::vector<Row> rows = {
      {"6 x 400: a thin strip, 35", "blue", [](Decision& d) { Strip17(d, 6, 400); }, 17, nullptr},
      {"400 x 6: a thin strip too", "blue", [](Decision& d) { Strip17(d, 400, 6); }, 17, nullptr},
      {"10 x 400: not thin, 30", "blue", [](Decision& d) { Strip17(d, 10, 400); }, 0, nullptr},
      {"6 x 400 with outer uniformity 95: not a strip, 30", "blue",
       [](Decision& d) { Strip17(d, 6, 400), d.m().outerUniformity = 95.0f; }, 0, nullptr},
      {"without bit 7: never tried", "blue",
       [](Decision& d) { Strip17(d, 6, 400), d.m().optionFlags &= ~(uint64_t{1} << 7); }, 0, nullptr},
      // Context 19 on the gray photograph (bit 7): dominant gray 142 (no chroma), colour
      // consistency 80, flat all unmasked, no dark, uniformities 20, no strong colour, the
      // unmasked 50-level peak at the gray peak level holding more than half.
      {"19: all conditions", "gray",
       [](Decision& d) {
         d.Option(7), d.proposed = 19, d.m().grayPeakLevel = Window50Median(d.m().grayUnmaskedHist);
       },
       19, nullptr},
      {"19 with a context already decided: 0", "gray",
       [](Decision& d) {
         d.Option(7), d.proposed = 19, d.m().grayPeakLevel = Window50Median(d.m().grayUnmaskedHist);
         d.m().context = 5;
       },
       0, nullptr},
      {"dominant (R, G, B) = (200, 190, 180): mean 190, chroma 20: accepted", "gray",
       [](Decision& d) {
         d.Option(7), d.proposed = 19, d.m().grayPeakLevel = Window50Median(d.m().grayUnmaskedHist);
         d.m().dominantColor = 0xFFC8BEB4u;
       },
       19, nullptr},
      {"(200, 190, 179): mean 189, chroma 22: rejected", "gray",
       [](Decision& d) {
         d.Option(7), d.proposed = 19, d.m().grayPeakLevel = Window50Median(d.m().grayUnmaskedHist);
         d.m().dominantColor = 0xFFC8BEB3u;
       },
       0, nullptr},
      {"the gray peak level 25 away: rejected", "gray",
       [](Decision& d) {
         d.Option(7), d.proposed = 19;
         d.m().grayPeakLevel = Window50Median(d.m().grayUnmaskedHist) + 25;
       },
       0, nullptr},
  };
  RunFilledRows(rows);
}

// Bitonal context 13 on a bright page (the gray photograph with 2000 dark neutral pixels of gray
// mean 30, 1000 white ones, a white background and a masked mean of 150; seen 13, 23 and 14).
// Context 13: dark 3.05 % within the limit: 5; no colour: 10; ratio 9999999 > 10: 15; flat gray
// > 0: 20; dark gray 30 > 25: 25; dark chroma 0: 30; dark neutral all unmasked: 35; level and
// chroma uniformity 20: 45; white background: 50; mid-gray flag: 55; dark flag: 60 >= 59.5. The
// page is bright (flat 101.5 % of the non-light part, no colour pixel, means 142.7 / 150, outer
// 255), so the filled-colour decision is asked first (history off, no proposal). With bit 37 its
// context-23 test passes (colour consistency 80: 5; masked median 230 > 170: 10; masked chroma 0:
// 15; chroma mean 12: 20; medians 89 apart: 25; +10: 35): context 13 is given up; context 14
// (dark 3.05 < 10: -20 ...) fails: 0.
void BrightPage(Decision& d) {
  d.Recent({13, 23, 14});
  M& m = d.m();
  m.darkCount = m.darkNeutralCount = m.darkNeutralUnmaskedCount = 2000;
  m.darkGrayMean = 30.0f, m.whiteBackground = 1, m.whiteCount = m.lightCount = 1000;
  m.grayMaskedMean = 150.0f, m.grayMaskedMedian = 230.0f, m.chromaMean = 12.0f;
}

TEST(BitonalContext, Contexts13And14) {
  auto filled = [](int n) { return [=](const DecisionProbe& p) { EXPECT_EQ(p.filledDecisions, n); }; };
  const std::vector<Row> rows = {
      {"13 claimed by the filled-colour context 23: not 13; 14 fails: 0", "gray",
       [](Decision& d) { BrightPage(d), d.Option(37); }, 0,
       [](const M& m) { EXPECT_EQ(m.resultFlags, kBit17); }, filled(1)},
      {"without bit 37 context 23 reaches 30 (the luminosity check fails, outer uniformity "
       "100: +5): not claimed, 13",
       "gray", BrightPage, 13, nullptr, filled(1)},
      {"history on in the bitonal decision, a learned score 20 for 23: the filled-colour check "
       "runs without history, so 23 still fails: 13",
       "gray",
       [](Decision& d) { BrightPage(d), d.history = true, d.LearnedTable({{23, 11}}); }, 13,
       nullptr, filled(1)},
      {"flat gray 77 % of the non-light part: not bright enough to ask: 13", "gray",
       [](Decision& d) {
         BrightPage(d), d.Option(37), d.m().flatGrayCount = 50000;
       },
       13, nullptr, filled(0)},
      // Context 14 on the text page with 9.9 % dark pixels, all neutral (6488): dark below 10:
      // -20; dark = neutral: -15; neutral chroma 0, no colour, dark gray 0, chroma and level
      // uniformity 20: 10.
      {"14 with dark 9.9 %: 10", "text",
       [](Decision& d) { d.Recent({14}), d.m().darkCount = d.m().darkNeutralCount = 6488; }, 0,
       nullptr},
      {"... reaches 40 only with the learned part (20) and its tally share (10)", "text",
       [](Decision& d) {
         d.Recent({14}), d.m().darkCount = d.m().darkNeutralCount = 6488;
         d.history = true, d.LearnedTable({{14, 11}}), d.Tally(2, {{14, 2}});
       },
       14, [](const M& m) { EXPECT_EQ(m.resultFlags, 0u); }},
      {"... but not with a learned part of 20 and a tally share of 4: 34 (the start at -20 "
       "counts)",
       "text",
       [](Decision& d) {
         d.Recent({14}), d.m().darkCount = d.m().darkNeutralCount = 6488;
         d.history = true, d.LearnedTable({{14, 11}}), d.Tally(5, {{14, 2}});
       },
       0, nullptr},
      {"... and sets bit 4 without a bright tail", "text",
       [](Decision& d) {
         d.Recent({14}), d.m().darkCount = d.m().darkNeutralCount = 6488;
         d.history = true, d.LearnedTable({{14, 11}}), d.Tally(2, {{14, 2}});
         d.m().brightTailBackground = 0;
       },
       14, [](const M& m) { EXPECT_EQ(m.resultFlags, kBit4); }},
      // Context 13 on the text page as a document (host count B 1, outer bottom uniformity
      // 100, gray mean 230 against the outer 150, everything unmasked, a 256 x 64 region (aspect
      // 4, 4 x 64 <= size scale 300), 80 % of the pixels within 50 levels of the mean): the
      // document earns the dark-gray term: 60.
      {"13 on a document region 256 x 64: 60", "text",
       [](Decision& d) {
         d.Recent({13}), d.m().hostHintB = 1, d.m().grayMean = 230.0f, d.m().outerLuminance = 150.0f;
         d.rec.stats.sizeScaleY = 300.0f, d.Region(0, 0, 256, 64);
       },
       13, nullptr},
      {"a region of width 0 has aspect 0 and is never a document: 55", "text",
       [](Decision& d) {
         d.Recent({13}), d.m().hostHintB = 1, d.m().grayMean = 230.0f, d.m().outerLuminance = 150.0f;
         d.rec.stats.sizeScaleY = 300.0f, d.Region(0, 0, 0, 64);
       },
       0, nullptr},
      {"nor is a region of height 0: 55", "text",
       [](Decision& d) {
         d.Recent({13}), d.m().hostHintB = 1, d.m().grayMean = 230.0f, d.m().outerLuminance = 150.0f;
         d.rec.stats.sizeScaleY = 300.0f, d.Region(0, 0, 256, 0);
       },
       0, nullptr},
  };
  RunBitonalRows(rows);
}

// Hostile records and parameter blocks through every proposal: the result is 0, 9 or 15..24 and
// nothing outside the record and the page is touched (the sanitizers check).
TEST(FilledColorContext, HostileRecordsSweep) {
  tntest::Rng rng(61);
  for (int round = 0; round < 400; ++round) {
    Decision d("blue");
    ScrambleRecord(d.rec, rng);
    const int l = static_cast<int>(rng.below(300)) - 20, t = static_cast<int>(rng.below(300)) - 20;
    d.Region(l, t, static_cast<int>(rng.below(300)), static_cast<int>(rng.below(300)));
    d.history = rng.below(2) != 0;
    d.flags = AxisFlags{rng.below(2) != 0, rng.below(2) != 0, rng.below(2) != 0,
                        rng.below(2) != 0, rng.below(2) != 0};
    d.proposed = static_cast<int>(rng.below(30)) - 3;
    const int result = IsFilledColorContext(d.Inputs());
    EXPECT_TRUE(result == 0 || result == 9 || (result >= 15 && result <= 24)) << round;
    EXPECT_LE(d.probe.filledDecisions, 2);
  }
}

}  // namespace
