// Run normalization: every branch of the cluster-range and thresholder strategies on small
// histograms, the class labels of whole traces, traces across a zint Code 128 blurred and
// thresholded by ImageMagick, and the histogram fallback on rectified barcode areas (with
// salt and pepper noise, and its size refusals).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/1d/reader/CNormalizedRunsComputation.h"
#include "decoder_dispatch_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using Bins = std::vector<uint32_t>;
using Runs = std::vector<unsigned short>;

// Holds a CHistogram with exactly as many bins as the given list, where index is run length and
// value is how often it occurs. The size matters: the cases below that expect "the last bin" mean
// index bins.size() - 1.
struct Histogram {
  CHistogram h;
  explicit Histogram(const Bins& bins) : h(static_cast<uint32_t>(bins.size())) {
    std::copy(bins.begin(), bins.end(), h.GetBins());
  }
};

// Calls each strategy through the base class with a histogram, a start bin and a cluster width.
// The result is the last run length that still belongs to the cluster beginning at start.
TEST(LinearNormalization, ClusterRangeBranches) {
  const CClusterRange1 r1;
  const CClusterRange2 r2;
  const CClusterRange3 r3;
  struct Case {
    const CClusterRange* range;
    Bins bins;
    unsigned start;
    double width;
    unsigned expected;
    const char* why;
  };
  // In the reasons, a is the first occupied bin from start and b the width. With a = 5, start 0
  // and b = 2, 5 >= 4 holds and range 1 returns start; with a = 3 it goes on to look at the peak.
  // For range 2 the two rise cases differ in the run's end: the peak is bin 3, so peak + b = 5; a
  // run ending at 4 gives 4, while one ending at 7 is cut before the rise from bin 2 to 3, giving
  // 2.
  const Case cases[] = {
      {&r1, {0, 0, 2, 5, 1}, 5, 2, 4, "start beyond the bins: last"},
      {&r1, {0, 3, 0, 0, 0}, 2, 2, 4, "nothing occupied from start: last"},
      {&r1, {0, 0, 0, 3}, 0, 2, 3, "first occupied is the last bin"},
      {&r1, {0, 0, 0, 0, 0, 5, 2, 0, 0, 1}, 0, 2, 0, "a >= start + 2b: start"},
      {&r1, {0, 0, 2, 5, 1}, 0, 2, 4, "peak in the last two bins: last"},
      {&r1, {0, 0, 0, 1, 1, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 1}, 0, 4, 10,
       "falls all the way to the walk limit: last occupied bin"},
      {&r1, {0, 0, 0, 1, 1, 6, 4, 5, 3, 2, 1, 0, 0, 0, 0, 1}, 0, 4, 6,
       "stops falling: (a + z - 1) / 2"},
      {&r1, {0, 0, 0, 5, 3, 4, 0, 0, 0, 0, 0, 2}, 0, 2, 4,
       "(a + z - 1) / 2 is the peak: peak + 1"},
      {&r1, {0, 0, 0, 4, 0, 0, 0, 0, 0, 3}, 3, 2, 4, "result equal to start: peak + 1"},
      {&r2, {0, 0, 3, 5, 2, 0, 0, 0, 0, 0, 0, 1}, 0, 2, 4,
       "rise noted but the run ends within the peak's width: last occupied"},
      {&r2, {0, 0, 3, 5, 2, 2, 3, 1, 0, 0, 0, 1}, 0, 2, 2,
       "rise noted and the run reaches past peak + b: the bin before the rise"},
      {&r2, {0, 0, 5, 3, 2, 1, 0, 0, 0, 0, 0, 1}, 0, 2, 5, "no rise: last occupied"},
      {&r2, {0, 0, 5, 3}, 9, 2, 3, "start beyond the bins: last"},
      {&r3, {0, 0, 0, 0, 0, 3, 1, 0, 0, 2}, 0, 2, 6, "a - 1 + width + 0.5 = 6.5"},
      {&r3, {4, 1, 0}, 0, 2, 2, "a = 0: a - 1 wraps, the last bin"},
      {&r3, {0, 0, 0, 0, 0, 3, 0, 0, 0, 2}, 6, 1.5, 9, "a = 9 is the last bin"},
      {&r3, {0, 2, 0, 0}, 2, 2, 3, "nothing occupied from start: last"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Histogram h(c.bins);
    EXPECT_EQ(c.range->GetClusterRange(h.h, c.start, c.width), c.expected);
  }
}

// Checks two separate steps: the cluster width derived from the shortest and longest run, and the
// correction of the three limits afterwards. White and black have their own methods because some
// thresholders treat the colours differently.
TEST(LinearNormalization, ThresholderWidthsAndAdjustments) {
  const CHistogramThresholder1 t1;
  const CHistogramThresholder2 t2;
  const CHistogramThresholder3 t3;
  const CHistogramThresholder4 t4;
  struct Width {
    const CHistogramThresholder* t;
    int first, last;
    double white, black;
  };
  // The values follow a quarter of the bin count, last - first + 1. For 1..13 that is 3.25: black
  // gets 3, while white gets an even width, 2 from thresholder 1 and 4 from thresholder 2.
  // Thresholder 3 keeps the fraction, so 1..21 gives 5.25, and a single bin is raised from 0.25 to
  // 1.
  const Width widths[] = {
      {&t1, 1, 10, 2, 2},   {&t1, 1, 13, 2, 3},   {&t1, 1, 21, 4, 5},  {&t1, 3, 6, 2, 2},
      {&t2, 1, 10, 2, 2},   {&t2, 1, 13, 4, 3},   {&t2, 1, 21, 6, 5},  {&t2, 2, 6, 2, 2},
      {&t3, 1, 10, 2.5, 2.5}, {&t3, 5, 5, 1.0, 1.0}, {&t3, 1, 21, 5.25, 5.25},
      {&t4, 1, 13, 4, 3},   {&t4, 2, 6, 2, 2},
  };
  for (const Width& w : widths) {
    SCOPED_TRACE(std::to_string(w.first) + ".." + std::to_string(w.last));
    // Exact comparison of doubles works here because each expected value is a multiple of a
    // quarter, which binary floating point represents exactly.
    EXPECT_EQ(w.t->GetWhiteClusterWidth(w.first, w.last), w.white);
    EXPECT_EQ(w.t->GetBlackClusterWidth(w.first, w.last), w.black);
  }

  struct Adjust {
    const CHistogramThresholder* t;
    bool white;
    unsigned in[3];
    int first, last, width;
    unsigned out[3];
    const char* why;
  };
  // For thresholder 4 with 2..9 and width 5, the first limit is 2 + 7/2 - 5/4 = 2 + 3 - 1 = 4 and
  // the second becomes the last bin, 9, while the third stays 7. A second limit already equal to
  // the last bin marks two classes; white then gets 9 as its first limit too, so every white run
  // falls in the narrow class.
  const Adjust adjusts[] = {
      {&t1, false, {3, 6, 6}, 2, 6, 2, {4, 6, 6}, "narrow histogram: middle and last"},
      {&t1, true, {3, 6, 6}, 2, 6, 2, {4, 6, 6}, "the same for white"},
      {&t1, false, {3, 5, 7}, 2, 7, 2, {3, 5, 7}, "span 5: unchanged"},
      {&t1, true, {6, 6, 6}, 2, 6, 2, {6, 6, 6}, "t0 already the last bin"},
      {&t2, false, {3, 5, 7}, 2, 9, 5, {3, 5, 7}, "thresholder 2 adjusts nothing"},
      {&t4, false, {3, 5, 7}, 2, 9, 5, {4, 9, 7}, "several classes: first + span/2 - w/4"},
      {&t4, true, {3, 5, 7}, 2, 9, 5, {4, 9, 7}, "the same for white"},
      {&t4, false, {4, 9, 9}, 2, 9, 5, {4, 9, 9}, "two classes: black unchanged"},
      {&t4, true, {4, 9, 9}, 2, 9, 5, {9, 9, 9}, "two classes: white all narrow"},
  };
  for (const Adjust& a : adjusts) {
    SCOPED_TRACE(a.why);
    // The adjust methods overwrite the limits in place, so they work on a copy of the constant
    // case.
    unsigned t[3] = {a.in[0], a.in[1], a.in[2]};
    if (a.white) {
      a.t->AdjustWhiteThresholds(t, a.first, a.last, a.width);
    } else {
      a.t->AdjustBlackThresholds(t, a.first, a.last, a.width);
    }
    // Comparing all three limits also catches a change to one that should have been left alone.
    EXPECT_EQ(std::vector<unsigned>(t, t + 3), std::vector<unsigned>(a.out, a.out + 3));
  }
}

// Pairs thresholder 2 with range 3, whose limits can be worked out by hand, to show how the number
// of separate peaks becomes the class count and how unused limits are filled.
TEST(LinearNormalization, ClassCountOfGetThresholds) {
  const CHistogramThresholder2 t;
  const CClusterRange3 r3;
  struct Case {
    std::vector<unsigned> lengths;
    unsigned classes;
    unsigned limits[3];
  };
  // A peak at 3 gives the limit 3 - 1 + 2 + 0.5 = 4.5, cut to 4; the one at 7 gives 8, and the one
  // at 11 gives 12. A limit stops at the last bin, so {3, 7} ends in 7 and the spare third limit
  // repeats it. Four classes need only three limits: 15 lies above 12 and is the fourth.
  const Case cases[] = {{{3}, 1, {3, 3, 3}},
                        {{3, 7}, 2, {4, 7, 7}},
                        {{3, 7, 11}, 3, {4, 8, 11}},
                        {{3, 7, 11, 15}, 4, {4, 8, 12}}};
  for (const Case& c : cases) {
    // One bin more than the longest length, so that the longest run sits in the last bin.
    Bins bins(c.lengths.back() + 1, 0);
    for (unsigned l : c.lengths) bins[l] = 5;
    const Histogram h(bins);
    unsigned limits[3];
    EXPECT_EQ(t.GetThresholds(limits, h.h, r3, 2.0), c.classes);
    EXPECT_EQ(std::vector<unsigned>(limits, limits + 3),
              std::vector<unsigned>(c.limits, c.limits + 3));
  }
}

// Turns a list of run lengths into one label character per run, '0' being the narrowest class.
// Bars and spaces alternate through the list, and firstBlack tells which colour the first entry
// has.
std::string Normalize(const Runs& runs, bool firstBlack, const CHistogramThresholder& t,
                      const CClusterRange& r) {
  CNormalizedRunsComputation computation(runs.data(), static_cast<unsigned>(runs.size()),
                                         firstBlack, 0, 0);
  CNormalizedRuns out;
  // The output gets room for one label per run before the computation fills it.
  out.Resize(static_cast<uint32_t>(runs.size()));
  computation.ComputeNormalizedRuns(out, t, r);
  // The string is built from the pointer and the count, so it does not depend on a terminating
  // zero after the labels.
  return std::string(out.digits, out.count);
}

TEST(LinearNormalization, LabelsOfWholeTraces) {
  const CHistogramThresholder1 t1;
  const CClusterRange1 r1;
  // Bars all 3 px: every bar '0' whatever the spaces do.
  EXPECT_EQ(Normalize({3, 3, 3, 9, 3, 3, 3, 6, 3}, true, t1, r1), "000200010");
  // A single space still gets its class, as do the bars around it.
  EXPECT_EQ(Normalize({3, 9, 3}, true, t1, r1), "000");
  // The first run white: the parities swap.
  EXPECT_EQ(Normalize({9, 3, 3, 3, 9}, false, t1, r1), Normalize({9, 3, 3, 3, 9}, true, t1, r1));
  // Module runs of a zint Code 128 at 3 and 4 px per module come out as their module
  // counts with the two strategy pairs the reader tries first.
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol("-b 20 -d Normalize128");
  ASSERT_TRUE(z.ok);
  std::string modules;
  // Labels count from zero: an element one module wide is '0' and one four modules wide is '3'.
  for (unsigned m : z.modules) modules += static_cast<char>('0' + m - 1);
  const CHistogramThresholder2 t2;
  const CClusterRange2 r2;
  // Labels express relative width, so both scales must give the same string even though every
  // pixel length differs.
  for (unsigned scale : {3u, 4u}) {
    const Runs runs = lineartest::ToPixelRuns(z.modules, scale, 0, 0);
    EXPECT_EQ(Normalize(runs, true, t1, r1), modules) << scale;
    EXPECT_EQ(Normalize(runs, true, t2, r2), modules) << scale;
  }
  // Binary runs: longer than the intermeans threshold of their colour.
  CNormalizedRunsComputation binary(std::vector<unsigned short>{2, 2, 6, 2, 2, 7, 6, 2}.data(), 8,
                                    true, 0, 0);
  CNormalizedRuns out;
  out.Resize(8);
  binary.ComputeBinaryNormalizedRuns(out);
  EXPECT_EQ(std::string(out.digits, 8), "00100110");
}

// A zint symbol written as PNG, made grey by ImageMagick's blur and thresholded back.
bool BlurredPbm(const std::string& args, const std::string& name, tntest::Pnm* out) {
  // Returns false when either command fails or the result cannot be read. Both files are named
  // after the name argument, so two calls sharing a name would overwrite each other's images.
  const std::string png = tntest::TempPath(name + ".png");
  const std::string pbm = tntest::TempPath(name + ".pbm");
  // The arguments go into the shell command as they are, so a caller must quote data containing
  // spaces itself, as in 'Linear 128'.
  if (tntest::Run("zint " + args + " -o " + tntest::Quote(png) + " >/dev/null 2>&1") != 0) {
    return false;
  }
  if (tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(png) +
                  " -blur 0x0.8 -threshold 50% " + tntest::Quote(pbm)) != 0) {
    return false;
  }
  return tntest::ReadPnm(pbm, out);
}

// The runs of row y from its first black pixel to its last.
Runs RowRuns(const tntest::Pnm& img, int y) {
  // A row without black gives an empty list. Otherwise the list starts and ends with a bar and so
  // has an odd number of runs: the pixels 0 1 1 0 1 0 give {2, 1, 1}. That is why callers can pass
  // true for firstBlack.
  Runs runs;
  int first = -1, last = -1;
  for (int x = 0; x < img.width; ++x) {
    if (img.at(x, y) == 1) {
      if (first < 0) first = x;
      last = x;
    }
  }
  if (first < 0) return runs;
  // The scan starts on a black pixel, so the first pass through the loop extends a bar and no
  // zero-length run is stored.
  bool black = true;
  unsigned length = 0;
  for (int x = first; x <= last; ++x) {
    if ((img.at(x, y) == 1) == black) {
      ++length;
    } else {
      runs.push_back(static_cast<unsigned short>(length));
      black = !black;
      length = 1;
    }
  }
  // The loop stores a run only when the colour changes, so the final bar has to be added here.
  runs.push_back(static_cast<unsigned short>(length));
  return runs;
}

TEST(LinearNormalization, BlurredCode128TracesGiveZintsModules) {
  const std::string args = "-b 20 -d 'Linear 128' --scale=1.5 --notext --whitesp=10 --vwhitesp=4";
  // Supplies the reference module widths. The size and quiet zone options are left out because
  // they affect only the drawn image, not the sequence of bars and spaces.
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol("-b 20 -d 'Linear 128'");
  ASSERT_TRUE(z.ok);
  std::string modules;
  for (unsigned m : z.modules) modules += static_cast<char>('0' + m - 1);
  tntest::Pnm img;
  ASSERT_TRUE(BlurredPbm(args, "blurred128", &img));
  ASSERT_TRUE(img.bitmap);

  c1DBarcodeScanner scanner;
  CBarcodeReader reader;
  int rows = 0, sameModules = 0, decoded = 0;
  for (int y = 0; y < img.height; ++y) {
    const Runs runs = RowRuns(img, y);
    if (runs.empty()) continue;  // the vertical quiet zone
    ++rows;
    const CHistogramThresholder1 t1;
    const CClusterRange1 r1;
    // A row counts only if its whole label string matches; one wrong element makes it a miss.
    sameModules += Normalize(runs, true, t1, r1) == modules ? 1 : 0;
    cTrace trace;
    lineartest::FillTrace(trace, runs);
    // A new object for each row, so that text decoded from an earlier row cannot be counted again.
    cBarcode barcode;
    barcode.directions = 1;
    const int status = reader.DecodeTraceRuns(trace, scanner, barcode);
    if (status == 0 && std::string(barcode.result.GetText()) == "Linear 128" &&
        barcode.type == Code128) {
      ++decoded;
    }
  }
  // Without this the ratios below would pass on an image with no usable rows, since 0 >= 0.
  ASSERT_GT(rows, 100);
  // Nine rows in ten, in whole numbers: with 120 rows at least 108 must match. The labels and the
  // full decode are held to the same share separately.
  EXPECT_GE(sameModules * 10, rows * 9) << sameModules << " of " << rows;
  EXPECT_GE(decoded * 10, rows * 9) << decoded << " of " << rows;
}

// A profile holds the number of black pixels per column. Columns reaching minBlack become bars and
// the rest spaces, and the trace runs from the first bar to the last.
TEST(LinearNormalization, TraceFromProfile) {
  struct Case {
    std::vector<uint32_t> profile;
    unsigned minBlack;
    bool ok;
    Runs runs;
    unsigned short maxBlack;
    const char* why;
  };
  // 40 columns: bars of 5 black pixels.
  std::vector<uint32_t> p(40, 0);
  const int bars[][2] = {{4, 6}, {8, 9}, {11, 13}, {15, 15}, {17, 19}, {21, 22}, {24, 24},
                         {26, 28}, {30, 30}, {32, 33}};
  for (const auto& b : bars) {
    for (int x = b[0]; x <= b[1]; ++x) p[x] = 5;
  }
  std::vector<uint32_t> noisy = p;
  noisy[10] = 2;  // a speck in a space
  // The bars still cover columns 4 to 33, 30 in all, which is enough for 40 columns but short of
  // half of 80.
  std::vector<uint32_t> narrow(80, 0);
  std::copy(p.begin(), p.end(), narrow.begin());  // bars over less than half the columns
  std::vector<uint32_t> fewRuns(40, 0);
  // Makes bars at 5..9, 15..19 and 25..29. They span 25 of the 40 columns, so the width condition
  // is met and only the count of 5 runs is too low.
  for (int x = 4; x <= 33; ++x) fewRuns[x] = (x / 5) % 2 ? 5 : 0;
  // Ten bars and the nine one-column gaps between them. At level 2 the speck in column 10 fills
  // the gap between 8..9 and 11..13, giving one bar of 6 and two runs fewer.
  const Runs expected = {3, 1, 2, 1, 3, 1, 1, 1, 3, 1, 2, 1, 1, 1, 3, 1, 1, 1, 2};
  const Case cases[] = {
      {p, 3, true, expected, 3, "clean profile"},
      {noisy, 3, true, expected, 3, "a speck below the level is a space"},
      {noisy, 2, true, {3, 1, 6, 1, 1, 1, 3, 1, 2, 1, 1, 1, 3, 1, 1, 1, 2}, 6,
       "at level 2 the speck joins two bars"},
      {p, 6, false, {}, 0, "no bar column at that level"},
      {narrow, 3, false, {}, 0, "bars over less than half the profile"},
      {fewRuns, 3, false, {}, 0, "fewer than 13 runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CHistogram h(static_cast<uint32_t>(c.profile.size()));
    std::copy(c.profile.begin(), c.profile.end(), h.GetBins());
    cTrace trace(3, 1000, static_cast<int>(c.profile.size()));
    ASSERT_EQ(CBarcodeReader::ComputeTraceFromHisto(trace, h, c.minBlack), c.ok);
    // The trace contents are compared only for accepted profiles; for a refused one just the
    // return value is checked.
    if (!c.ok) continue;
    EXPECT_EQ(Runs(trace.m_pRuns, trace.m_pRuns + trace.m_uiRunCount), c.runs);
    EXPECT_EQ(trace.m_usMaxBlack, c.maxBlack);
    EXPECT_EQ(trace.m_usMinWhite, 1);
  }
}

// A PBM into an owned CImage of the barcode library.
void ToImage(const tntest::Pnm& pbm, CImage& image) {
  // Writes every pixel, white ones included, so the earlier contents of the image do not matter.
  // The image must be at least as large as the bitmap.
  for (int y = 0; y < pbm.height; ++y) {
    for (int x = 0; x < pbm.width; ++x) image.SetPixel(x, y, pbm.at(x, y) == 1);
  }
}

TEST(LinearNormalization, HistogramFallbackOnRectifiedAreas) {
  // zint Code 128 at 3 px per module with a quiet zone; 1 % of the pixels flipped.
  const std::string png = tntest::TempPath("fallback.png");
  const std::string clean = tntest::TempPath("fallback_clean.pbm");
  const std::string noisy = tntest::TempPath("fallback_noisy.pbm");
  ASSERT_EQ(tntest::Run("zint -b 20 -d 'Fallback 42' --scale=1.5 --notext --whitesp=10 "
                        "--vwhitesp=4 -o " + tntest::Quote(png) + " >/dev/null 2>&1"),
            0);
  // Writes a clean bitmap and one where a random mask is XORed in, which turns black specks white
  // as well as white ones black. The fixed seed gives the same noise pattern on each run for a
  // given image size.
  const std::string script =
      "import numpy as np, sys\n"
      "from PIL import Image\n"
      "a = np.array(Image.open(sys.argv[1]).convert('L')) < 128\n"
      "def save(b, p):\n"
      "    Image.fromarray(np.where(b, 0, 255).astype(np.uint8)).convert('1').save(p)\n"
      "save(a, sys.argv[2])\n"
      "rng = np.random.default_rng(7)\n"
      "save(a ^ (rng.random(a.shape) < 0.01), sys.argv[3])\n";
  tntest::WriteFile(tntest::TempPath("noise.py"), script);
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                        tntest::Quote(tntest::TempPath("noise.py")) + " " + tntest::Quote(png) +
                        " " + tntest::Quote(clean) + " " + tntest::Quote(noisy)),
            0);

  c1DBarcodeScanner scanner;
  const CBarcodeReader reader;
  // The noisy image must meet the same expectations as the clean one, including the exact text.
  for (const std::string& path : {clean, noisy}) {
    SCOPED_TRACE(path);
    tntest::Pnm pbm;
    ASSERT_TRUE(tntest::ReadPnm(path, &pbm));
    CImage image(pbm.width, pbm.height, false);
    ToImage(pbm, image);
    // The bars lie inside the 10-module (30 px) and 4-module (12 px) quiet zones.
    const float left = 30, right = static_cast<float>(pbm.width - 31);
    // Corners are pixel positions inside the bar area, hence the extra one: with 12 quiet rows
    // below, the last bar row is height - 1 - 12.
    const float top = 12, bottom = static_cast<float>(pbm.height - 13);
    struct Case {
      float x1, y1, x2, y2, x3, y3, x4, y4;
      float factor;
      int status;
      const char* why;
    };
    // Sizes are differences between corners, so top to top + 29 counts as 29 rows. The least width
    // grows with the factor: 12 columns sampled at factor 2 make 24, still below 2 * 13 = 26. That
    // case is 30 rows high, one more than the refused height. In the last case y equals the image
    // height, one past the last valid row.
    const Case cases[] = {
        {left, top, right, top, right, bottom, left, bottom, 1.0f, 0, "the bar area"},
        {left, top, right, top, right, bottom, left, bottom, 2.0f, 0, "sampled twice as wide"},
        {left - 5, top, right + 5, top, right + 5, top + 29, left - 5, top + 29, 1.0f, 5004,
         "29 rows high"},
        {left, top, left + 12, top, left + 12, bottom, left, bottom, 1.0f, 5004,
         "12 columns: below 13"},
        {left, top, left + 12, top, left + 12, top + 30, left, top + 30, 2.0f, 5004,
         "24 columns at factor 2: below 26"},
        {left, top, right, top, right, bottom, left,
         static_cast<float>(pbm.height), 1.0f, 5004, "a corner below the image"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      cBarcode barcode;
      barcode.directions = 1;
      barcode.position = CBarcodePosition{c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4};
      // Old text is put in first so that the refused cases prove the call clears it rather than
      // leaving it untouched.
      barcode.result.SetText("old", 3);
      EXPECT_EQ(reader.DecodeUsingHistogram(image, scanner, barcode, c.factor), c.status);
      EXPECT_STREQ(barcode.result.GetText(), c.status == 0 ? "Fallback 42" : "");
      if (c.status == 0) {
        EXPECT_EQ(barcode.type, Code128);
        EXPECT_EQ(barcode.checked, 1);
      }
    }
    // Polarity 2 is read as 1 and given back.
    cBarcode light;
    light.directions = 1;
    light.polarity = 2;
    light.position = CBarcodePosition{left, top, right, top, right, bottom, left, bottom};
    EXPECT_EQ(reader.DecodeUsingHistogram(image, scanner, light, 1.0f), 0);
    EXPECT_EQ(light.polarity, 2);
  }
}

TEST(LinearNormalization, ShortUncheckedHistogramReadsCanBeRefused) {
  // Code 39 "AB" decodes with its check unverified ('B' is not the check of "A"); with
  // short-result rejection the histogram read is refused.
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol("-b CODE39 -d AB");
  ASSERT_TRUE(z.ok);
  // The height of 40 keeps the area above the size that is refused as too low, so a 5004 below
  // does not come from there.
  const int module = 3, height = 40, margin = 30;
  unsigned width = 0;
  for (unsigned m : lineartest::NarrowWide(z.modules)) width += m * module;
  CImage image(static_cast<int>(width) + 2 * margin, height, false);
  for (int y = 0; y < height; ++y) {
    // Everything is made white first; the drawing loop then covers only the columns between the
    // margins.
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, false);
  }
  int x = margin;
  bool black = true;
  for (unsigned m : lineartest::NarrowWide(z.modules)) {
    // x is not reset between elements, so each bar or space starts where the previous one ended.
    for (int k = 0; k < static_cast<int>(m) * module; ++k, ++x) {
      for (int y = 0; y < height; ++y) image.SetPixel(x, y, black);
    }
    black = !black;
  }
  c1DBarcodeScanner scanner;
  const CBarcodeReader reader;
  // The right edge is the last column of the final bar, margin + width - 1, and the bottom is the
  // last row, 39.
  const float l = margin, r = static_cast<float>(margin + width - 1), b = height - 1;
  // The same area is read twice with only this flag changed. It is set before each read because
  // the scanner object is shared by both passes.
  for (uint8_t reject : {0, 1}) {
    scanner.rejectShortUnchecked = reject;
    cBarcode barcode;
    barcode.directions = 1;
    barcode.position = CBarcodePosition{l, 0, r, 0, r, b, l, b};
    EXPECT_EQ(reader.DecodeUsingHistogram(image, scanner, barcode, 1.0f), reject ? 5004 : 0);
    EXPECT_STREQ(barcode.result.GetText(), reject ? "" : "AB");
  }
}

}  // namespace
