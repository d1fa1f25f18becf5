// Robustness of everything that reads run data measured from a page: random and damaged
// runs through the dispatch (with the Code 128 rebuild), the error-tolerant route and its
// export, the run normalization with every strategy pair, the cluster ranges with odd
// widths, and the histogram fallback with corners anywhere. Nothing may crash, hang or read
// outside its buffers (run under the sanitizers); statuses stay within their sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/CCornerDetector1D.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/1d/reader/CNormalizedRunsComputation.h"
#include "barcode/common/CImagePixel.h"
#include "decoder_dispatch_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using Runs = std::vector<unsigned short>;

// The results accepted from the dispatch and from DecodeWithErrorCheck. The single error-tolerant
// entries are held to another set below, with 5013 in place of 5008.
bool DecodeStatus(int s) { return s == 0 || s == 5014 || s == 5008; }

TEST(LinearReadingRobustness, DamagedCode128ReadsThroughTheDispatch) {
  // A zint symbol with random merges, splits and width changes: every shape the rebuild
  // looks at comes by.
  const lineartest::ZintSymbol z = lineartest::MakeZintSymbol("-b 20 -d 'Robust 128 read'");
  ASSERT_TRUE(z.ok);
  const CBarcodeDecoders decoders;
  tntest::Rng rng(11);
  int decoded = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<unsigned> w = z.modules;
    const int edits = 1 + static_cast<int>(rng.below(3));
    // The size test guards the subtraction in the next line: with more than 4 runs, at is at most
    // size - 4, so at + 2 still names a run. With 5 runs, at is 0 or 1.
    for (int e = 0; e < edits && w.size() > 4; ++e) {
      const size_t at = rng.below(static_cast<uint32_t>(w.size() - 3));
      switch (rng.below(4)) {
        case 0:  // two runs lost: three merged
          // The sum is taken before the erase, while both neighbours still exist: 2, 1, 3 becomes
          // 6. Dropping exactly two entries keeps bars and spaces alternating in what follows.
          w[at] += w[at + 1] + w[at + 2];
          w.erase(w.begin() + static_cast<long>(at) + 1, w.begin() + static_cast<long>(at) + 3);
          break;
        case 1:  // the first or last two runs lost
          if (rng.below(2)) {
            // Runs go in pairs, so the sequence still starts with a bar.
            w.erase(w.begin(), w.begin() + 2);
          } else {
            w.resize(w.size() - 2);
          }
          break;
        case 2:
          // Widths 1 to 9, although a Code 128 element is 1 to 4 modules wide, so impossible
          // widths come by too.
          w[at] = 1 + rng.below(9);
          break;
        default:
          // Exchanges a bar with a neighbouring space; the symbol's total width stays the same.
          std::swap(w[at], w[at + 1]);
      }
    }
    const lineartest::Outcome o = lineartest::Dispatch(decoders, w, 1 + rng.below(15));
    EXPECT_TRUE(DecodeStatus(o.status)) << o.status;
    decoded += o.status == 0 ? 1 : 0;
  }
  // The status check alone would also pass if all 1500 rounds were refused; this floor demands
  // that a share of the damaged symbols is still read.
  EXPECT_GT(decoded, 100);  // the rebuild and the repair do their part
}

TEST(LinearReadingRobustness, RandomDigitsAndRunsEverywhere) {
  const CBarcodeDecoders decoders;
  tntest::Rng rng(5);
  for (int round = 0; round < 1200; ++round) {
    // Mostly 0 to 89 runs, and up to 699 in each tenth round. Zero is included, so the calls below
    // must also accept an empty sequence.
    const unsigned count = rng.below(round % 10 == 0 ? 700 : 90);
    cBarcode b;
    b.directions = static_cast<uint8_t>(rng.below(16));
    b.runs.Resize(count);
    const unsigned span = 1 + rng.below(round % 13 == 0 ? 250 : 5);
    for (unsigned i = 0; i < count; ++i) {
      // Small spans give ordinary digits from '0' up. Above 10 the offset of 60 moves the start
      // below '0': 48 + 0 - 60 is -12, and the top of span 250 is 48 + 249 - 60 = 237, which a
      // signed char holds as a negative value. Code that indexes by digit meets both ends.
      b.runs.digits[i] = static_cast<char>('0' + static_cast<int>(rng.below(span)) -
                                           (span > 10 ? 60 : 0));
    }
    EXPECT_TRUE(DecodeStatus(decoders.DecodeBarcode(b, true)));
    CNormalizedRuns rebuilt;
    (void)CBarcodeDecoders::TryReconstructCode128(b.runs, rebuilt);

    Runs pixels(count);
    // Each seventh round draws only widths 0 to 2, so that many runs are empty or tie; the others
    // reach 39.
    for (auto& p : pixels) p = static_cast<unsigned short>(rng.below(round % 7 == 0 ? 3 : 40));
    cTrace trace;
    lineartest::FillTrace(trace, pixels);
    // Assigned after FillTrace so that these values stand. They reach 29 while a run may be 39
    // wide, so the stated maximum can be too small as well as too large. The normalization below
    // is given the same two numbers.
    trace.m_usMaxWhite = static_cast<uint16_t>(rng.below(30));  // not always the true maxima
    trace.m_usMaxBlack = static_cast<uint16_t>(rng.below(30));
    // The digits of b and the pixel runs of trace were drawn separately with the same count, so
    // they need not describe the same symbol.
    const int status = DecodeWithErrorCheck(&b, nullptr, &trace);
    EXPECT_TRUE(DecodeStatus(status)) << status;
    for (const ErrorTolerantEntry& e : c_xErrorTolerantEntries) {
      CResult r;
      unsigned short flags = static_cast<unsigned short>(rng.below(2) ? 0x4000 : 0);
      (void)e.test(pixels.data(), count);
      // Called whatever the entry's test answered, so a decoder cannot count on its input having
      // been screened. The result and flags are made anew for each entry and carry nothing over to
      // the next.
      const int s = e.decode(pixels.data(), count, r, &flags);
      EXPECT_TRUE(s == 0 || s == 5014 || s == 5013) << s;
    }

    // Normalization with every pair of strategies.
    const CNormalizedRunsComputation computation(pixels.data(), count, rng.below(2) == 0,
                                                 trace.m_usMaxWhite, trace.m_usMaxBlack);
    const CHistogramThresholder1 t1;
    const CHistogramThresholder2 t2;
    const CHistogramThresholder3 t3;
    const CHistogramThresholder4 t4;
    const CClusterRange1 r1;
    const CClusterRange2 r2;
    const CClusterRange3 r3;
    const CHistogramThresholder* ts[] = {&t1, &t2, &t3, &t4};
    const CClusterRange* rs[] = {&r1, &r2, &r3};
    for (const CHistogramThresholder* t : ts) {
      for (const CClusterRange* r : rs) {
        // Each of the twelve pairs writes into the same b.runs, so its digits are checked before
        // the next pair replaces them.
        computation.ComputeNormalizedRuns(b.runs, *t, *r);
        for (unsigned i = 0; i < count; ++i) {
          EXPECT_TRUE(b.runs.digits[i] >= '0' && b.runs.digits[i] <= '3');
        }
      }
    }
    computation.ComputeBinaryNormalizedRuns(b.runs);
  }
}

TEST(LinearReadingRobustness, ClusterRangesWithOddWidthsAndStarts) {
  const CClusterRange1 r1;
  const CClusterRange2 r2;
  const CClusterRange3 r3;
  const CClusterRange* rs[] = {&r1, &r2, &r3};
  const double widths[] = {0.0, 0.5, 1.0, 2.0, 7.5, 1e12, -3.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  tntest::Rng rng(3);
  for (int round = 0; round < 400; ++round) {
    const uint32_t bins = 1 + rng.below(round % 5 == 0 ? 3 : 40);
    CHistogram h(bins);
    // Two bins in three are forced to 0 and the rest hold 0 to 8, which leaves long gaps and, with
    // few bins, sometimes a wholly empty histogram.
    for (uint32_t i = 0; i < bins; ++i) h.GetBins()[i] = rng.below(3) ? 0 : rng.below(9);
    for (const CClusterRange* r : rs) {
      for (double w : widths) {
        // Runs from 0 to bins + 2, so the last three possible starts lie past the end.
        const unsigned start = rng.below(bins + 3);
        // The answer must be a valid bin index for every start and width, NaN included. With a
        // single bin only 0 passes.
        EXPECT_LT(r->GetClusterRange(h, start, w), bins);
      }
    }
  }
}

TEST(LinearReadingRobustness, HistogramFallbackWithCornersAnywhere) {
  CImage image(120, 60, false);
  tntest::Rng rng(9);
  for (int y = 0; y < 60; ++y) {
    // Bars 3 pixels wide repeat every 9 columns (0 to 2, 9 to 11 and so on), with about one pixel
    // in fifty blackened as noise.
    for (int x = 0; x < 120; ++x) image.SetPixel(x, y, (x / 3) % 3 == 0 || rng.below(50) == 0);
  }
  c1DBarcodeScanner scanner;
  const CBarcodeReader reader;
  // 119 and 59 are the last column and row, 120 and 60 the first ones outside. A value is drawn
  // for either axis, so 119 can also land in a y, where it is outside.
  const float specials[] = {0.0f, -1.0f, 119.0f, 120.0f, 59.0f, 60.0f, 1e9f, -1e9f,
                            std::numeric_limits<float>::quiet_NaN()};
  for (int round = 0; round < 300; ++round) {
    float c[8];
    for (int k = 0; k < 8; ++k) {
      const uint32_t extent = k % 2 == 0 ? 120 : 60;
      // Each coordinate has one chance in eight of being special, so about a third of the rounds
      // keep all four corners inside the image.
      c[k] = rng.below(8) == 0 ? specials[rng.below(9)] : static_cast<float>(rng.below(extent));
    }
    cBarcode b;
    b.directions = 1;
    b.position = CBarcodePosition{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    const float factor = rng.below(2) ? 1.0f : 2.0f;
    const int status = reader.DecodeUsingHistogram(image, scanner, b, factor);
    EXPECT_TRUE(status == 0 || status == 5004);
  }
  // Profiles into traces too small for them.
  for (int round = 0; round < 200; ++round) {
    const uint32_t columns = 1 + rng.below(200);
    CHistogram profile(columns);
    for (uint32_t i = 0; i < columns; ++i) profile.GetBins()[i] = rng.below(6);
    cTrace trace(3, 1000, static_cast<int>(rng.below(40)));
    (void)CBarcodeReader::ComputeTraceFromHisto(trace, profile, 1 + rng.below(5));
    // A profile of up to 200 columns can change colour more often than the trace has room for; the
    // run count must stop at the capacity.
    EXPECT_LE(trace.m_uiRunCount, trace.m_uiCapacity);
  }
}

// The corner walk as the algorithm states it, pixel by pixel with the image's cursor: the
// oracle of the walker's word-at-a-time counting.
unsigned NaiveTransitions(const CImage& image, uint32_t x, uint32_t y, unsigned moves,
                          const CBresenhamVector& v, int32_t& ex, int32_t& ey) {
  CImagePixel c(image, x, y);
  unsigned changes = 0;
  bool black = c.IsBlack();
  for (unsigned k = 0; k < moves; ++k) {
    // A refused move ends the walk early, so the end point handed back may be fewer than the
    // requested moves from the start.
    if (!c.Move(v.GetMove(k))) break;
    if (c.IsBlack() != black) {
      black = !black;
      ++changes;
    }
  }
  ex = static_cast<int32_t>(c.X());
  ey = static_cast<int32_t>(c.Y());
  return changes;
}

// Steps A sideways along v[1] or v[3] and from each new point walks a parallel line along v[0],
// comparing its colour changes with those of the starting line. The corners are left on the last
// line that counted, even if the walk went further.
void NaiveTwoCorners(int32_t& xA, int32_t& yA, int32_t& xB, int32_t& yB, const CImage& image,
                     const CBresenhamFourVectors& v, bool up, bool strict) {
  // A Bresenham line makes one move per pixel of its longer axis: from (10, 5) to (40, 12) that is
  // 30. Only the length comes from B; the direction is that of v[0].
  const unsigned L = static_cast<unsigned>(std::max(std::abs(xB - xA), std::abs(yB - yA)));
  int32_t ex, ey;
  const unsigned t0 = NaiveTransitions(image, xA, yA, L, v[0], ex, ey);
  CImagePixel a(image, static_cast<uint32_t>(xA), static_cast<uint32_t>(yA));
  unsigned failures = 0;
  // Three failing lines in a row end the walk. A counting line resets the tally, so a gap of one
  // or two bad lines is bridged.
  for (unsigned step = 0; failures < 3; ++step) {
    if (!a.Move((up ? v[1] : v[3]).GetMove(step))) break;
    const unsigned t = L == 0 ? 0 : NaiveTransitions(image, a.X(), a.Y(), L, v[0], ex, ey);
    if (L == 0) {
      ex = static_cast<int32_t>(a.X());
      ey = static_cast<int32_t>(a.Y());
    }
    // With t0 = 30, 15 changes are enough. In strict mode 15 to 21 also need a longest white run
    // of at most L / 4, and 22 or more pass outright. When t0 is 0 or 1 the limit is 0, so every
    // line counts up to the border.
    bool counts = t >= t0 / 2;
    if (strict && counts && t < 3 * t0 / 4) {
      counts = cTrace::GetWhiteRunMaxLength(a.X(), a.Y(), L, image, v[0]) <= L / 4;
    }
    if (counts) {
      failures = 0;
      xA = static_cast<int32_t>(a.X());
      yA = static_cast<int32_t>(a.Y());
      // B is where this line's own walk ended, not the old B shifted, so a line cut short by the
      // border brings B closer to A.
      xB = ex;
      yB = ey;
    } else {
      ++failures;
    }
  }
}

TEST(LinearReadingRobustness, CornerWalkEqualsThePixelWalk) {
  tntest::Rng rng(8);
  for (int round = 0; round < 40; ++round) {
    const int w = 20 + static_cast<int>(rng.below(300));
    const int h = 20 + static_cast<int>(rng.below(120));
    CImage image(w, h, false);
    const int period = 1 + static_cast<int>(rng.below(5));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool bars = y > h / 5 && y < 4 * h / 5;
        // Inside the band one pixel in forty is inverted; above and below it there is only sparse
        // noise. The colour changes therefore drop at the band's edges, which gives the walk a
        // place to stop.
        image.SetPixel(x, y, bars ? ((x / period) % 2 == 0) != (rng.below(40) == 0)
                                  : rng.below(9) == 0);
      }
    }
    for (int k = 0; k < 12; ++k) {
      cBarcode b;
      b.directions = rng.below(2) ? 3 : 12;
      // A quarter of the angles are exact multiples of 90 degrees, the rest any tenth of a degree.
      b.angle = rng.below(4) == 0 ? 90.0 * rng.below(4) : rng.below(3600) / 10.0;
      CBresenhamFourVectors v;
      // Both walkers get the same vectors, so the comparison covers the walk and not how the
      // vectors are made.
      MakeDirectionVectors(b, v);
      const int32_t x0 = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w)));
      const int32_t y0 = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h)));
      const int32_t x1 = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w)));
      const int32_t y1 = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h)));
      for (bool up : {true, false}) {
        for (bool strict : {false, true}) {
          // Both functions overwrite the coordinates passed to them, so each combination of up and
          // strict starts from fresh copies.
          int32_t a[4] = {x0, y0, x1, y1};
          int32_t e[4] = {x0, y0, x1, y1};
          CCornerDetector1D::DetectTwoCorners(a[0], a[1], a[2], a[3], image, v, up, strict);
          NaiveTwoCorners(e[0], e[1], e[2], e[3], image, v, up, strict);
          EXPECT_EQ(std::vector<int32_t>(a, a + 4), std::vector<int32_t>(e, e + 4))
              << "angle " << b.angle << " up " << up << " strict " << strict;
        }
      }
    }
  }
}

TEST(LinearReadingRobustness, CornersAndAreasOnRandomPages) {
  // Random bar-like pages, detections and trace ends anywhere (borders included): corners
  // and areas stay inside the image, and every status is one the operations answer.
  tntest::Rng rng(21);
  for (int round = 0; round < 60; ++round) {
    const int w = 8 + static_cast<int>(rng.below(160));
    const int h = 8 + static_cast<int>(rng.below(90));
    CImage image(w, h, false);
    image.m_uiHorizontalDpi = image.m_uiVerticalDpi = rng.below(2) ? 80 : 0;
    const int period = 2 + static_cast<int>(rng.below(6));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        image.SetPixel(x, y, (x / period) % 2 == 0 ? rng.below(8) != 0 : rng.below(30) == 0);
      }
    }
    for (int k = 0; k < 10; ++k) {
      cBarcode b;
      b.directions = static_cast<uint8_t>(1 + rng.below(15));
      b.polarity = static_cast<uint8_t>(1 + rng.below(3));
      b.angle = rng.below(360);
      b.meanBlack = rng.below(12);
      b.meanWhite = rng.below(12);
      // Reaches from -2 to w + 1, up to two pixels outside on either side, while the end point
      // below stays inside.
      b.startX = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w + 4))) - 2;
      b.startY = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h + 4))) - 2;
      b.endX = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w)));
      b.endY = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h)));
      CBresenhamFourVectors vectors;
      MakeDirectionVectors(b, vectors);
      const int32_t s = CBarcodeDetector::BAR_DetectCorners(image, b, vectors);
      EXPECT_TRUE(s == 0 || s == 5007);
      const CCornerDetectionParameters1D ends(
          static_cast<int32_t>(rng.below(static_cast<uint32_t>(w))),
          static_cast<int32_t>(rng.below(static_cast<uint32_t>(h))),
          static_cast<int32_t>(rng.below(static_cast<uint32_t>(w))),
          static_cast<int32_t>(rng.below(static_cast<uint32_t>(h))));
      // Runs whatever the first call answered, on the same b with anything that call left in it.
      const int32_t r = CCornerDetector1D::DetectCorners(image, b, ends, vectors, rng.below(2) == 0);
      EXPECT_TRUE(r == 0 || r == 5007);
    }
    c1DBarcodeScanner scanner;
    scanner.InitBarcodeScanner(w, h, 1.0f, 1.0f, 0, 0, false, 10, true);
    // Both searches share one scanner, so the loop below checks the areas recorded by either.
    const int32_t likely = CBarcodeDetector::FindMostLikelyBarcodeAreas(scanner, image);
    const int32_t glued = CBarcodeDetector::FindGluedBarcodeAreas(scanner, image);
    EXPECT_EQ(likely, 0);
    EXPECT_EQ(glued, 0);
    for (int i = 0; i < scanner.corruptedCount; ++i) {
      const BARCODE& a = scanner.corrupted[i];
      // The limit is w - 2, one less than the last column: on a page 8 pixels wide the corners lie
      // in 0 to 6. Rows follow the same rule.
      for (int v : {a.x1, a.x2, a.x3, a.x4}) EXPECT_TRUE(v >= 0 && v <= w - 2);
      for (int v : {a.y1, a.y2, a.y3, a.y4}) EXPECT_TRUE(v >= 0 && v <= h - 2);
    }
  }
}

}  // namespace
