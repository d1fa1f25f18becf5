// The reader's fast paths against plain pixel-by-pixel and pair-by-pair readings of the same
// data: traces (stepped and along a precomputed path), left-edge searches and the corner
// search's slides along the bars on random pages with random angles, regions of interest
// and limits (walked here with CImagePixel, one call per pixel), traces and slide walks
// replayed from the reader's memo against fresh ones, the trace of a column profile, the
// agreeing common trace over random record sets with repeated, proportional and empty records
// (computed here with every pairwise distance added up as the rule says), and the column
// profile of a rectified area counted without the rectified image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "barcode/1d/cBarcode.h"
#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/1d/reader/FreshTrace.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CHistogramBuilder.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "barcode/common/cTrace.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;

bool InWalk(const CRoi& r, int64_t x, int64_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

struct Reading {
  int status = 0;
  std::vector<uint16_t> runs;
  int32_t endX = 0, endY = 0;
  uint32_t traced = 0;
  uint16_t minWhite = 0, maxWhite = 0, minBlack = 0, maxBlack = 0;
  bool operator==(const Reading& o) const {
    return status == o.status && runs == o.runs && endX == o.endX && endY == o.endY && traced == o.traced &&
           minWhite == o.minWhite && maxWhite == o.maxWhite && minBlack == o.minBlack && maxBlack == o.maxBlack;
  }
};

// The trace rule walked one CImagePixel step at a time.
Reading ReferenceTrace(const CImage& image, int32_t x, int32_t y, const CBresenhamVector& v, int32_t blackLimit,
                       int32_t whiteLimit, bool lightBars, uint32_t capacity) {
  Reading r;
  r.minWhite = r.minBlack = 0xFFFF;
  const bool barBlack = !lightBars;
  auto append = [&](uint32_t length, bool black) {
    const uint16_t run = static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
    r.runs.push_back(run);
    uint16_t& lo = black ? r.minBlack : r.minWhite;
    uint16_t& hi = black ? r.maxBlack : r.maxWhite;
    lo = std::min(lo, run);
    hi = std::max(hi, run);
  };
  CImagePixel c(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  int32_t px = x, py = y;
  bool black = barBlack;
  uint32_t length = 0;
  for (unsigned k = 0;; ++k) {
    if (c.IsBlack() == black) {
      ++length;
    } else {
      append(length, black);
      black = !black;
      r.endX = px;
      r.endY = py;
      length = 1;
    }
    if (static_cast<int64_t>(length) > (black ? blackLimit : whiteLimit)) {
      if (black != barBlack) break;
      if (r.runs.size() < 2) {
        r.status = 5006;
        return r;
      }
      r.runs.pop_back();
      break;
    }
    if (r.runs.size() >= capacity) {
      r.status = 5011;
      return r;
    }
    px = static_cast<int32_t>(c.X());
    py = static_cast<int32_t>(c.Y());
    if (!c.Move(v.GetMove(k)) || !InWalk(image.m_roi, c.X(), c.Y())) {
      r.endX = px;
      r.endY = py;
      if (black != barBlack) {
        if (r.runs.empty()) r.status = 5011;
      } else if (r.runs.size() < 3) {
        r.status = 5011;
      } else {
        append(length, black);
      }
      if (r.status != 0) return r;
      break;
    }
    ++r.traced;
  }
  r.status = r.runs.size() > 9 ? 0 : 5006;
  return r;
}

// What a trace read, with the reading's status.
Reading ReadingOf(int status, const cTrace& t) {
  Reading r;
  r.status = status;
  r.runs.assign(t.m_pRuns, t.m_pRuns + t.m_uiRunCount);
  r.endX = t.m_iEndX;
  r.endY = t.m_iEndY;
  r.traced = t.m_uiTracedLength;
  r.minWhite = t.m_usMinWhite;
  r.maxWhite = t.m_usMaxWhite;
  r.minBlack = t.m_usMinBlack;
  r.maxBlack = t.m_usMaxBlack;
  return r;
}

// ReadTraceUntilQuietZone, or (alongPath) ReadTraceAlongPath on a path made for the page.
Reading Ours(const CImage& image, int32_t x, int32_t y, const CBresenhamVector& v, int32_t blackLimit,
             int32_t whiteLimit, bool lightBars, uint32_t capacity, bool alongPath = false) {
  cTrace t(1, 4000, static_cast<int>(capacity));
  t.m_iStartX = x;
  t.m_iStartY = y;
  const int status = alongPath ? CBarcodeReader::ReadTraceAlongPath(t, image, CBarcodeReader::TracePath(image, v), v,
                                                                    blackLimit, whiteLimit, lightBars)
                                : CBarcodeReader::ReadTraceUntilQuietZone(t, image, v, blackLimit, whiteLimit, lightBars);
  return ReadingOf(status, t);
}

// Vertical bars of random widths with speckles, on a page whose width is no multiple of 8.
void FillBars(CImage& image, tntest::Rng& rng) {
  std::vector<bool> column(static_cast<size_t>(image.m_iWidth));
  bool black = rng.below(2) == 0;
  for (int x = 0; x < image.m_iWidth;) {
    const int w = 1 + static_cast<int>(rng.below(rng.below(20) == 0 ? 20 : 5));
    for (int i = 0; i < w && x < image.m_iWidth; ++i) column[static_cast<size_t>(x++)] = black;
    black = !black;
  }
  for (int y = 0; y < image.m_iHeight; ++y) {
    for (int x = 0; x < image.m_iWidth; ++x) {
      const bool speck = rng.below(40) == 0;
      image.SetPixel(x, y, column[static_cast<size_t>(x)] != speck);
    }
  }
}

// Bars on the page and a region inside, on or beyond its edges.
void FillBarsInRegion(CImage& image, tntest::Rng& rng) {
  FillBars(image, rng);
  image.m_roi.left = static_cast<int32_t>(rng.below(6)) - 2;
  image.m_roi.top = static_cast<int32_t>(rng.below(6)) - 2;
  image.m_roi.right = image.m_iWidth - 4 + static_cast<int32_t>(rng.below(9));
  image.m_roi.bottom = image.m_iHeight - 4 + static_cast<int32_t>(rng.below(9));
}

TEST(LinearWalks, TracesAndLeftEdgesMatchAPixelByPixelWalk) {
  tntest::Rng rng(97);
  int long_traces = 0;
  for (int round = 0; round < 600; ++round) {
    const int w = 9 + static_cast<int>(rng.below(240)), h = 9 + static_cast<int>(rng.below(60));
    CImage image(w, h, false);
    FillBarsInRegion(image, rng);
    // Mostly across the bars (within 15 degrees of either way), sometimes anywhere.
    const double angle = rng.below(4) == 0 ? rng.below(3600) / 10.0
                                           : std::fmod(360.0 + (rng.below(2) ? 180.0 : 0.0) +
                                                           (static_cast<double>(rng.below(300)) - 150.0) / 10.0,
                                                       360.0);
    const CBresenhamVector forward(angle);
    const CBresenhamVector backward(std::fmod(forward.GetAngle() + 180.0, 360.0));
    const int32_t x = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w)));
    const int32_t y = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h)));
    // Limits of 0 or below stop at a run's first pixel; small capacities fill up.
    const auto limit = [&rng]() {
      return rng.below(20) == 0 ? static_cast<int32_t>(rng.below(3)) - 2
                                : 1 + static_cast<int32_t>(rng.below(rng.below(3) == 0 ? 8 : 30));
    };
    const int32_t blackLimit = limit();
    const int32_t whiteLimit = limit();
    const bool light = rng.below(3) == 0;
    const uint32_t capacities[] = {12, 1000, 1000, 1000, 1000, 1000, 1000, 1, 3};
    const uint32_t capacity = capacities[rng.below(9)];
    const Reading expected = ReferenceTrace(image, x, y, forward, blackLimit, whiteLimit, light, capacity);
    for (const bool alongPath : {false, true}) {
      EXPECT_TRUE(Ours(image, x, y, forward, blackLimit, whiteLimit, light, capacity, alongPath) == expected)
          << "round " << round << " status " << expected.status << (alongPath ? " along the path" : "");
    }
    long_traces += expected.runs.size() > 20 ? 1 : 0;

    // The left edge: forward to the first bar pixel (at most 3 x the widest mean), then back
    // over the bar.
    cBarcode barcode;
    barcode.polarity = light ? 2 : 1;
    barcode.meanBlack = rng.below(8);
    barcode.meanWhite = rng.below(8);
    const bool barBlack = !light;
    int32_t ex = x, ey = y;
    const CRoi& roi = image.m_roi;
    int expectedStatus =
        x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom ? 0 : 5011;
    if (expectedStatus == 0) {
      CImagePixel c(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      const double limit = 3.0 * std::max(barcode.meanBlack, barcode.meanWhite);
      unsigned steps = 0;
      while (expectedStatus == 0 && c.IsBlack() != barBlack) {
        if (!c.Move(forward.GetMove(steps))) {
          expectedStatus = 5006;
          break;
        }
        ++steps;
        if (!InWalk(image.m_roi, c.X(), c.Y()) || !(steps <= limit)) expectedStatus = 5006;
      }
      if (expectedStatus == 0) {
        for (unsigned k = 0;; ++k) {
          CImagePixel next = c;
          if (!next.Move(backward.GetMove(k)) || !InWalk(image.m_roi, next.X(), next.Y()) ||
              next.IsBlack() != barBlack) {
            break;
          }
          c = next;
        }
        ex = static_cast<int32_t>(c.X());
        ey = static_cast<int32_t>(c.Y());
      }
    }
    cTrace t(1, 4000, 1000);
    t.m_iStartX = x;
    t.m_iStartY = y;
    const int status = CBarcodeReader::FindLeftEdgePixel(image, barcode, t, forward, backward);
    EXPECT_EQ(status, expectedStatus) << "round " << round;
    if (status == 0 && expectedStatus == 0) {
      EXPECT_EQ(t.m_iStartX, ex) << "round " << round;
      EXPECT_EQ(t.m_iStartY, ey) << "round " << round;
    }
  }
  EXPECT_GT(long_traces, 30);  // the rounds do read across many bars
}

// The reader's kept traces: on one page, traces from a set of starts along vectors a tenth of
// a degree or so apart (whose move tables share their first moves, then part) read as fresh
// walks do, whether a trace is read or replayed from a trace with the same start along
// another table.
TEST(LinearWalks, KeptTracesMatchFreshWalks) {
  tntest::Rng rng(211);
  uint64_t replays = 0;
  for (int page = 0; page < 12; ++page) {
    const int w = 60 + static_cast<int>(rng.below(200)), h = 20 + static_cast<int>(rng.below(60));
    CImage image(w, h, false);
    FillBarsInRegion(image, rng);
    CBarcodeReader reader;
    reader.readings.Start(image);
    const bool light = rng.below(3) == 0;
    const int32_t blackLimit = 2 + static_cast<int32_t>(rng.below(20));
    const int32_t whiteLimit = 2 + static_cast<int32_t>(rng.below(20));
    std::vector<std::pair<int32_t, int32_t>> starts;
    for (int k = 0; k < 6; ++k) {
      starts.emplace_back(static_cast<int32_t>(rng.below(static_cast<uint32_t>(w / 3))),
                          static_cast<int32_t>(rng.below(static_cast<uint32_t>(h))));
    }
    const double base = (rng.below(2) ? 180.0 : 0.0) + (static_cast<double>(rng.below(200)) - 100.0) / 10.0;
    for (int turn = 0; turn < 16; ++turn) {
      const CBresenhamVector v(std::fmod(360.0 + base + static_cast<double>(rng.below(5)) / 10.0, 360.0));
      const CBarcodeReader::TracePath& path = reader.PathFor(image, v);
      reader.readings.SetTraceDirection(v.GetMoves(), image.m_roi);
      for (const auto& [x, y] : starts) {
        const Reading expected = Ours(image, x, y, v, blackLimit, whiteLimit, light, 1000, true);
        cTrace t(1, 4000, 1000);
        t.m_iStartX = x;
        t.m_iStartY = y;
        const int status = reader.ReadTraceKept(t, image, path, v, blackLimit, whiteLimit, light);
        const Reading r = ReadingOf(status, t);
        EXPECT_TRUE(r == expected) << "page " << page << " turn " << turn << " start " << x << "," << y;
      }
    }
    replays += reader.readings.Replays();
  }
  EXPECT_GT(replays, 100u);  // traces were replayed, not only read
}

// One side of the corner search slid one CImagePixel step at a time: from the start, a
// window walk across the bars counts black and white pixels; once both pass the window the
// cursor moves one step along the side, once the quiet colour passes three windows (or the
// cursor would leave the walk bounds) it stops. A window step out of the bounds makes both
// counts pass.
void ReferenceSlide(const CImage& image, bool quietWhite, const CBresenhamVector& side,
                    const CBresenhamVector& across, int64_t window, int32_t& x, int32_t& y) {
  const uint16_t reset = static_cast<uint16_t>(window + 1);
  CImagePixel c(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  CImagePixel w = c;
  unsigned sideStep = 0, windowStep = 0;
  uint16_t black = 0, white = 0;
  for (;;) {
    if (w.IsBlack()) {
      ++black;
    } else {
      ++white;
    }
    if (black > window && white > window) {
      if (!c.Move(side.GetMove(sideStep++)) || !InWalk(image.m_roi, c.X(), c.Y())) break;
      w = c;
      black = white = 0;
      windowStep = 0;
      continue;
    }
    if ((quietWhite ? white : black) > 3 * window) break;
    CImagePixel next = w;
    if (next.Move(across.GetMove(windowStep++)) && InWalk(image.m_roi, next.X(), next.Y())) {
      w = next;
    } else {
      black = white = reset;
    }
  }
  x = static_cast<int32_t>(c.X());
  y = static_cast<int32_t>(c.Y());
}

TEST(LinearWalks, CornerSlidesMatchAOneStepSlide) {
  tntest::Rng rng(131);
  int slid = 0;
  for (int round = 0; round < 300; ++round) {
    const int w = 9 + static_cast<int>(rng.below(240)), h = 9 + static_cast<int>(rng.below(90));
    CImage image(w, h, false);
    FillBarsInRegion(image, rng);
    cBarcode barcode;
    barcode.directions = rng.below(5) == 0 ? 4 : 1;
    barcode.angle = rng.below(4) == 0 ? rng.below(3600) / 10.0
                                      : std::fmod(360.0 + (static_cast<double>(rng.below(300)) - 150.0) / 10.0, 360.0);
    barcode.polarity = rng.below(3) == 0 ? 2 : 1;
    barcode.meanBlack = rng.below(9) + rng.below(4) / 4.0;
    barcode.meanWhite = rng.below(9);
    barcode.startX = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w)));
    barcode.startY = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h)));
    barcode.endX = barcode.startX + static_cast<int32_t>(rng.below(40));
    barcode.endY = barcode.startY;
    CBresenhamFourVectors vectors;
    MakeDirectionVectors(barcode, vectors);
    CBarcodeDetector::BAR_DetectCorners(image, barcode, vectors);
    const int64_t window = static_cast<int64_t>(5.0 * std::max(barcode.meanBlack, barcode.meanWhite)) & 0xFFFF;
    int32_t x1 = barcode.startX, y1 = barcode.startY, x4 = barcode.startX, y4 = barcode.startY;
    ReferenceSlide(image, barcode.polarity != 2, vectors[1], vectors[0], window, x1, y1);
    ReferenceSlide(image, barcode.polarity != 2, vectors[3], vectors[0], window, x4, y4);
    const CBarcodePosition& p = barcode.position;
    EXPECT_TRUE(p.x1 == x1 && p.y1 == y1 && p.x4 == x4 && p.y4 == y4)
        << "round " << round << ": " << p.x1 << "," << p.y1 << " " << p.x4 << "," << p.y4 << " expected " << x1
        << "," << y1 << " " << x4 << "," << y4;
    slid += (std::abs(y1 - barcode.startY) > 20 && std::abs(y4 - barcode.startY) > 20) ? 1 : 0;
  }
  EXPECT_GT(slid, 30);  // the rounds do slide far along the bars
}

// The corner slides with kept window walks: many detections of the same bars at nearby
// angles, starting at different points, find the corners fresh slides find.
TEST(LinearWalks, KeptSlideWalksMatchFreshSlides) {
  tntest::Rng rng(307);
  uint64_t replays = 0;
  for (int page = 0; page < 10; ++page) {
    const int w = 40 + static_cast<int>(rng.below(200)), h = 30 + static_cast<int>(rng.below(90));
    CImage image(w, h, false);
    FillBarsInRegion(image, rng);
    const uint8_t polarity = rng.below(3) == 0 ? 2 : 1;
    if (page % 2 == 1) {
      // Scattered pixels, a quarter of the bars' colour: whether a window walk passes depends
      // on the very pixels it meets.
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, (rng.below(4) == 0) == (polarity != 2));
      }
    }
    CBarcodeReader reader;
    reader.readings.Start(image);
    const bool lying = rng.below(5) == 0;
    const double base = (lying ? 90.0 : 0.0) + static_cast<double>(rng.below(31)) - 15.0;
    const double meanBlack = 1 + rng.below(5), meanWhite = 1 + rng.below(5);
    for (int detection = 0; detection < 40; ++detection) {
      cBarcode fresh;
      fresh.directions = lying ? 4 : 1;
      fresh.angle = std::fmod(360.0 + base + (static_cast<double>(rng.below(7)) - 3.0) / 4.0, 360.0);
      fresh.polarity = polarity;
      fresh.meanBlack = meanBlack;
      fresh.meanWhite = meanWhite;
      fresh.startX = static_cast<int32_t>(rng.below(static_cast<uint32_t>(w)));
      fresh.startY = static_cast<int32_t>(rng.below(static_cast<uint32_t>(h)));
      fresh.endX = fresh.startX + static_cast<int32_t>(rng.below(40));
      fresh.endY = fresh.startY;
      cBarcode kept;
      kept.directions = fresh.directions;
      kept.angle = fresh.angle;
      kept.polarity = fresh.polarity;
      kept.meanBlack = fresh.meanBlack;
      kept.meanWhite = fresh.meanWhite;
      kept.startX = fresh.startX;
      kept.startY = fresh.startY;
      kept.endX = fresh.endX;
      kept.endY = fresh.endY;
      CBresenhamFourVectors vectors;
      MakeDirectionVectors(fresh, vectors);
      const int32_t expected = CBarcodeDetector::BAR_DetectCorners(image, fresh, vectors);
      EXPECT_EQ(CBarcodeDetector::BAR_DetectCorners(image, kept, vectors, &reader.readings), expected);
      const CBarcodePosition& a = fresh.position;
      const CBarcodePosition& b = kept.position;
      EXPECT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.x3 == b.x3 &&
                  a.y3 == b.y3 && a.x4 == b.x4 && a.y4 == b.y4)
          << "page " << page << " detection " << detection;
    }
    replays += reader.readings.Replays();
  }
  EXPECT_GT(replays, 100u);  // walks were replayed, not only walked
}

// The trace of a column profile at a level, column by column: the runs of columns holding at
// least minBlack black pixels and of the others, from the first such column to the last,
// when the bars span more than 13 columns and half the profile; true with 13 runs or more.
bool ReferenceTraceFromHisto(std::vector<uint16_t>& runs, const std::vector<uint32_t>& counts,
                             unsigned minBlack, size_t capacity) {
  runs.clear();
  const size_t columns = counts.size();
  size_t first = 0;
  while (first < columns && counts[first] < minBlack) ++first;
  if (first == columns) return false;
  size_t last = columns - 1;
  while (last >= 1 && counts[last] < minBlack) --last;
  if (!(last > first + 13) || !(2 * (last - first) > columns)) return false;
  bool black = true;
  uint32_t length = 0;
  for (size_t x = first; x <= last; ++x) {
    const bool bar = counts[x] >= minBlack;
    if (bar != black) {
      if (runs.size() >= capacity) return false;
      runs.push_back(static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF)));
      black = bar;
      length = 0;
    }
    ++length;
  }
  if (runs.size() >= capacity) return false;
  runs.push_back(static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF)));
  return runs.size() >= 13;
}

TEST(LinearWalks, HistogramTraceMatchesAColumnByColumnWalk) {
  tntest::Rng rng(401);
  int traced = 0;
  for (int round = 0; round < 400; ++round) {
    // Bars and spaces of a few columns each, counts around the levels tried, now and then a
    // count beyond 2^31; profiles from a few columns to several words of 64.
    const size_t columns = 1 + rng.below(rng.below(4) == 0 ? 400 : 120);
    std::vector<uint32_t> counts(columns);
    bool bar = rng.below(2) == 0;
    for (size_t x = 0; x < columns;) {
      const size_t w = 1 + rng.below(6);
      for (size_t i = 0; i < w && x < columns; ++i, ++x) {
        counts[x] = bar ? 6 + rng.below(30) : rng.below(8);
        if (rng.below(300) == 0) counts[x] = 0x80000000u + rng.below(1000);
      }
      bar = !bar;
    }
    const unsigned levels[] = {0, 1, 2, 5, 7, 9, 20, 0x7FFFFFFFu, 0x80000010u};
    const unsigned minBlack = levels[rng.below(9)];
    const size_t capacity = rng.below(6) == 0 ? 1 + rng.below(20) : 1000;
    std::vector<uint16_t> expected;
    const bool ok = ReferenceTraceFromHisto(expected, counts, minBlack, capacity);
    CHistogram profile(static_cast<uint32_t>(columns));
    std::copy(counts.begin(), counts.end(), profile.GetBins());
    cTrace trace(1, 4000, static_cast<int>(capacity));
    ASSERT_EQ(CBarcodeReader::ComputeTraceFromHisto(trace, profile, minBlack), ok) << "round " << round;
    if (!ok) continue;
    ++traced;
    EXPECT_EQ(std::vector<uint16_t>(trace.m_pRuns, trace.m_pRuns + trace.m_uiRunCount), expected)
        << "round " << round;
    uint16_t maxBlack = 0, maxWhite = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
      uint16_t& m = k % 2 == 0 ? maxBlack : maxWhite;
      m = std::max(m, expected[k]);
    }
    EXPECT_EQ(trace.m_usMaxBlack, maxBlack) << "round " << round;
    EXPECT_EQ(trace.m_usMaxWhite, maxWhite) << "round " << round;
  }
  EXPECT_GT(traced, 50);  // most profiles do give a trace
}

// The agreeing common trace as the rule reads: every ordered pair's distance, summed in
// record order, the most central record, and the mean of the records near it.
std::vector<uint16_t> ReferenceAgreeing(const CTraceRecordSet& set, unsigned runCount) {
  std::vector<const CTraceRecord*> recs;
  for (uint32_t r = 0; r < set.count; ++r) {
    if (set.records[r].runCount == runCount) recs.push_back(&set.records[r]);
  }
  auto distance = [&](const CTraceRecord& a, const CTraceRecord& b) {
    uint64_t sa = 0, sb = 0;
    for (unsigned k = 0; k < runCount; ++k) {
      sa += a.runs[k];
      sb += b.runs[k];
    }
    if (sa == 0 || sb == 0) return sa == sb ? 0.0 : 1.0;
    const double scale = static_cast<double>(sa) / static_cast<double>(sb);
    double cost = 0.0;
    for (unsigned k = 0; k < runCount; ++k) cost += std::fabs(a.runs[k] - b.runs[k] * scale);
    return cost / static_cast<double>(sa);
  };
  const size_t n = recs.size();
  size_t centre = 0;
  double best = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (size_t j = 0; j < n; ++j) {
      if (j != i) sum += distance(*recs[i], *recs[j]);
    }
    if (i == 0 || sum < best) {
      best = sum;
      centre = i;
    }
  }
  std::vector<bool> agrees(n);
  unsigned kept = 0;
  for (size_t i = 0; i < n; ++i) {
    agrees[i] = distance(*recs[i], *recs[centre]) < CBarcodeReader::c_dMaxRecordDistance;
    kept += agrees[i] ? 1 : 0;
  }
  std::vector<uint16_t> out(runCount);
  for (unsigned k = 0; k < runCount; ++k) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      if (agrees[i]) sum += recs[i]->runs[k];
    }
    out[k] = static_cast<uint16_t>(std::min(std::trunc(4.0 * static_cast<double>(sum) / kept + 0.5), 65535.0));
  }
  return out;
}

TEST(LinearWalks, AgreeingCommonTraceMatchesEveryPairwiseDistance) {
  tntest::Rng rng(41);
  CBarcodeReader reader;
  for (int round = 0; round < 300; ++round) {
    reader.traceRecords.Clear();
    const unsigned runCount = 1 + rng.below(round % 7 == 0 ? 300 : 40);
    const unsigned records = 1 + rng.below(50);
    std::vector<uint16_t> base(runCount);
    for (uint16_t& r : base) r = static_cast<uint16_t>(1 + rng.below(round % 11 == 0 ? 60000 : 12));
    for (unsigned i = 0; i < records; ++i) {
      std::vector<uint16_t> runs = base;
      switch (rng.below(6)) {
        case 0:  // a repeat of the first record's runs
          break;
        case 1:  // proportional: distance 0, other sums
          for (uint16_t& r : runs) r = static_cast<uint16_t>(std::min(r * 2, 65535));
          break;
        case 2:  // empty runs: a zero sum
          std::fill(runs.begin(), runs.end(), 0);
          break;
        case 3:  // another run count, not averaged
          runs.push_back(3);
          break;
        default:  // a pixel off here and there, or shifted by a run
          for (uint16_t& r : runs) {
            if (rng.below(3) == 0) r = static_cast<uint16_t>(r + rng.below(5));
          }
          if (rng.below(4) == 0) std::rotate(runs.begin(), runs.begin() + 1, runs.end());
      }
      reader.traceRecords.Append(runs.data(), static_cast<unsigned>(runs.size()));
    }
    bool any = false;
    for (uint32_t r = 0; r < reader.traceRecords.count; ++r) any |= reader.traceRecords.records[r].runCount == runCount;
    if (!any) continue;
    cTrace common(1, 4000, 1000);
    common.m_uiRunCount = 0;
    reader.ComputeAgreeingCommonTrace(common, runCount, round % 2 == 0);
    const std::vector<uint16_t> expected = ReferenceAgreeing(reader.traceRecords, runCount);
    ASSERT_EQ(common.m_uiRunCount, runCount) << "round " << round;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), common.m_pRuns)) << "round " << round;
  }
}

TEST(LinearWalks, ColumnProfileIsThatOfTheRectifiedImage) {
  tntest::Rng rng(59);
  for (int round = 0; round < 200; ++round) {
    const int w = 5 + static_cast<int>(rng.below(150)), h = 5 + static_cast<int>(rng.below(90));
    CImage page(w, h, false);
    FillBars(page, rng);
    auto coordinate = [&](int size) {
      return static_cast<float>(rng.below(static_cast<uint32_t>(size + 20))) - 10.0f + rng.below(100) / 100.0f;
    };
    const CBarcodePosition p{coordinate(w), coordinate(h), coordinate(w), coordinate(h),
                             coordinate(w), coordinate(h), coordinate(w), coordinate(h)};
    const int W = 1 + static_cast<int>(rng.below(120)), H = 1 + static_cast<int>(rng.below(80));
    CImage rectified(W, H, false);
    CQuadrilateralToRectangle::GetRectangleImage(rectified, page, p);
    CHistogram expected(static_cast<uint32_t>(W)), ours(static_cast<uint32_t>(W));
    CHistogramBuilder::ComputeHisto(rectified, expected, true);
    CBarcodeReader::ComputeRectifiedColumnProfile(page, p, W, H, ours.GetBins());
    EXPECT_TRUE(std::equal(expected.GetBins(), expected.GetBins() + W, ours.GetBins())) << "round " << round;
  }
}

// A reused run buffer made new again is a newly constructed trace in every field and run,
// whatever the trace it held before (longer, shorter, other kind, statistics, ends set).
TEST(LinearWalks, FreshTraceIsANewTrace) {
  struct Case { unsigned char kind; int pixels, capacity; };
  const Case cases[] = {{cTrace::c_ucHorizontal, 4000, 1000}, {cTrace::c_ucVertical, 4000, 9},
                        {3, 17, 10}, {cTrace::c_ucHorizontal, 0, 1}};
  cTrace reused(cTrace::c_ucVertical, 50, 1000);
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < reused.m_uiCapacity; ++i) reused.m_pRuns[i] = static_cast<uint16_t>(7 + i);
    reused.m_uiRunCount = reused.m_uiCapacity;
    reused.m_iStartX = 5, reused.m_iStartY = -6, reused.m_iEndX = 7, reused.m_iEndY = 8;
    reused.m_uiTracedLength = 99;
    reused.m_usMinWhite = 3, reused.m_usMaxWhite = 4, reused.m_usMinBlack = 5, reused.m_usMaxBlack = 6;
    reused.m_ucFirstColour = 1;
    const cTrace made(c.kind, c.pixels, c.capacity);
    cTrace& t = FreshTrace(reused, c.kind, c.pixels, c.capacity);
    ASSERT_EQ(&t, &reused);
    EXPECT_EQ(t.m_ucKind, made.m_ucKind);
    EXPECT_EQ(t.m_uiMaximumLength, made.m_uiMaximumLength);
    EXPECT_EQ(t.m_uiCapacity, made.m_uiCapacity);
    EXPECT_EQ(t.m_uiRunCount, made.m_uiRunCount);
    EXPECT_EQ(t.m_uiTracedLength, made.m_uiTracedLength);
    EXPECT_EQ(t.m_iStartX, made.m_iStartX);
    EXPECT_EQ(t.m_iStartY, made.m_iStartY);
    EXPECT_EQ(t.m_iEndX, made.m_iEndX);
    EXPECT_EQ(t.m_iEndY, made.m_iEndY);
    EXPECT_EQ(t.m_usMinWhite, made.m_usMinWhite);
    EXPECT_EQ(t.m_usMaxWhite, made.m_usMaxWhite);
    EXPECT_EQ(t.m_usMinBlack, made.m_usMinBlack);
    EXPECT_EQ(t.m_usMaxBlack, made.m_usMaxBlack);
    EXPECT_EQ(t.m_ucFirstColour, made.m_ucFirstColour);
    ASSERT_EQ(t.m_pRuns, t.m_pOwnedRuns);
    EXPECT_TRUE(std::equal(made.m_pRuns, made.m_pRuns + made.m_uiCapacity, t.m_pRuns)) << c.capacity;
  }
}

// The kept traces of one direction: each of several thousand (more than one storage block,
// the bucket table grown several times) is found with its own outcome and runs, and an input
// that differs in any one field (start, either run limit, capacity, bar colour) finds none.
TEST(LinearWalks, KeptTracesAreFoundByEveryInput) {
  CImage image(64, 64, false);
  CReadingMemo memo;
  memo.Start(image);
  const CBresenhamVector v(3.0);
  memo.SetTraceDirection(v.GetMoves(), image.m_roi);
  const auto inputsOf = [](uint32_t i) {
    CReadingMemo::TraceInputs in;
    in.x = static_cast<int32_t>(i % 61);
    in.y = static_cast<int32_t>(i / 61 % 7);
    in.blackLimit = static_cast<int32_t>(i / 427 % 3) + 5;
    in.whiteLimit = static_cast<int32_t>(i / 1281 % 2) + 5;
    in.capacity = 1000;
    in.lightBars = false;
    return in;
  };
  constexpr uint32_t kTraces = 2562;  // every combination of the fields above once
  for (uint32_t i = 0; i < kTraces; ++i) {
    const uint16_t runs[3] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i >> 8), 7};
    CReadingMemo::TraceOutcome out;
    out.moves = 5;
    out.status = static_cast<int32_t>(i);
    out.runCount = 1 + i % 3;
    out.runs = runs;
    memo.AddTrace(inputsOf(i), out);
  }
  for (uint32_t i = 0; i < kTraces; ++i) {
    const CReadingMemo::TraceInputs in = inputsOf(i);
    const CReadingMemo::TraceOutcome* found = memo.FindTrace(in);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->status, static_cast<int32_t>(i));
    ASSERT_EQ(found->runCount, 1 + i % 3);
    EXPECT_EQ(found->runs[0], static_cast<uint16_t>(i));
    for (int field = 0; field < 5; ++field) {
      CReadingMemo::TraceInputs other = in;
      switch (field) {
        case 0: other.x += 61; break;
        case 1: other.y += 7; break;
        case 2: other.blackLimit += 3; break;
        case 3: other.whiteLimit += 2; break;
        default: other.capacity = 999; break;
      }
      EXPECT_EQ(memo.FindTrace(other), nullptr) << i << " field " << field;
    }
    CReadingMemo::TraceInputs light = in;
    light.lightBars = true;
    EXPECT_EQ(memo.FindTrace(light), nullptr) << i;
  }
  memo.Stop();
}

}  // namespace
