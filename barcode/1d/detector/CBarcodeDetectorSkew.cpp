// Skew detection of CBarcodeDetector: the scan-line search for the next barcode candidate,
// its confirmation by a parallel trace, the follow along the bars and the angle fit. The
// horizontal detector walks rows (upright bars), the vertical one columns (lying bars);
// they differ where noted.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "barcode/1d/detector/CBarcodeDetector.h"
#include "barcode/1d/reader/FreshTrace.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CLeastSquares.h"
#include "barcode/common/CSkewPoints.h"
#include "barcode/common/CTraceComputation.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

namespace {

// Nine runs take in five bars and four spaces, as the probe starts on a black pixel.
constexpr int kProbeRuns = 9;
constexpr int kConfirmRuns = 1000;
// A follow trace holds one run more than the probe, which leaves room for a white lead run before
// the first bar.
constexpr int kFollowRuns = 10;
constexpr int kTracePixels = 4000;

// Coordinates along the scan line (x for rows, y for columns) and across it.
struct Frame {
  bool horizontal;
  CRoi roi;

  // Near and far bounds are both inclusive. Positions are kept in 64 bits so that adding offsets,
  // spacing or drift cannot overflow; X and Y narrow them back to image coordinates.
  int64_t AlongNear() const { return horizontal ? roi.left : roi.top; }
  int64_t AlongFar() const { return horizontal ? roi.right : roi.bottom; }
  int64_t AcrossFar() const { return horizontal ? roi.bottom : roi.right; }
  int32_t X(int64_t along, int64_t across) const {
    return static_cast<int32_t>(horizontal ? along : across);
  }
  int32_t Y(int64_t along, int64_t across) const {
    return static_cast<int32_t>(horizontal ? across : along);
  }
  int64_t Along(int64_t x, int64_t y) const { return horizontal ? x : y; }
  int64_t Across(int64_t x, int64_t y) const { return horizontal ? y : x; }
};

// First black pixel of the scan line at `across` from `along` up to the far edge
// (inclusive), read a byte at a time over white (a column passing over the bands where it
// is white); -1 when there is none.
int64_t FindBlack(const CImage& image, const Frame& f, int64_t along, int64_t across,
                  const CWhiteBands* bands) {
  // The region's far edge is cut to the image's last pixel, so a region larger than the image
  // cannot lead to reads outside it.
  const int64_t far = std::min<int64_t>(f.AlongFar(), (f.horizontal ? image.m_iWidth : image.m_iHeight) - 1);
  if (across < 0 || across >= (f.horizontal ? image.m_iHeight : image.m_iWidth)) return -1;
  if (along < 0) along = 0;
  if (f.horizontal) {
    const unsigned char* row = image.RowAddress(static_cast<int>(across));
    int64_t x = along;
    while (x <= far) {
      // A set bit is white. The byte is skipped only when all its eight pixels lie within the
      // bound: with x = 8 and far = 14 pixel 15 is outside, so the pixels are tested one by one.
      if ((x & 7) == 0 && x + 7 <= far && row[x >> 3] == 0xFF) {
        x += 8;
        continue;
      }
      if ((row[x >> 3] & (0x80u >> (x & 7))) == 0) return x;
      ++x;
    }
    return -1;
  }
  const unsigned char mask = static_cast<unsigned char>(0x80u >> (across & 7));
  for (int64_t y = along; y <= far;) {
    // The last line of the band holding y, cut to the far edge. The inner loop stops there so that
    // the next band gets its own test for white.
    const int64_t bandEnd = std::min<int64_t>(far, CWhiteBands::BandLast(y));
    if (bands != nullptr && bands->White(across, y)) {
      y = bandEnd + 1;
      continue;
    }
    const unsigned char* byte = image.RowAddress(static_cast<int>(y)) + (across >> 3);
    // The row below lies m_iStride bytes earlier in memory, so going down the column subtracts the
    // stride.
    for (; y <= bandEnd; ++y, byte -= image.m_iStride) {
      if ((*byte & mask) == 0) return y;
    }
  }
  return -1;
}



// Walks the scan lines from (along, across) to the next black pixel; false when the next
// line would reach the region's far bound across.
bool Search(const CImage& image, const Frame& f, int64_t& along, int64_t& across, int step,
            const CWhiteBands* bands) {
  for (;;) {
    // A caller may enter on the far line itself and have it searched, whereas the stepping below
    // stops before that line.
    if (across > f.AcrossFar()) return false;
    const int64_t found = FindBlack(image, f, along, across, bands);
    if (found >= 0) {
      along = found;
      return true;
    }
    across += step;
    // Only the line on which the search resumes starts midway; each further line is read from the
    // region's near edge.
    along = f.AlongNear();
    if (across >= f.AcrossFar()) return false;
  }
}

void StartAt(cTrace& trace, const Frame& f, int64_t along, int64_t across) {
  trace.m_iStartX = f.X(along, across);
  trace.m_iStartY = f.Y(along, across);
}

void AddPoint(CSkewPoints& points, const Frame& f, int64_t along, int64_t across) {
  // A point computed before the page's first pixel counts as lying on it.
  points.AddPoint(f.X(along < 0 ? 0 : along, across), f.Y(along < 0 ? 0 : along, across));
}

int64_t Diff(uint16_t a, uint16_t b) { return a > b ? a - b : b - a; }

double WrapDegrees(double a) {
  a = std::fmod(a, 360.0);
  // fmod keeps the sign of its dividend, so -90 becomes 270 here. A tiny negative value plus 360
  // can round to exactly 360.0, which the next line turns into 0 to keep the result below 360.
  if (a < 0.0) a += 360.0;
  if (a >= 360.0) a = 0.0;
  return a;
}

// Each pass of the loop takes one candidate through probe, confirmation and follow. A rejected
// candidate goes back to Search with along and across already moved on. On failure scanX and scanY
// keep their old values, but startX, startY and the run statistics may come from a rejected
// candidate.
int32_t DetectSkew(const CImage& image, const c1DBarcodeScanner& scanner, cBarcode& barcode,
                   bool horizontal, const CWhiteBands* bands) {
  const Frame f{horizontal, image.m_roi};
  // A step of zero or less would keep the search on one line, so it falls back to 1.
  const int step = scanner.scanStep > 0 ? scanner.scanStep : 1;
  const int64_t offset = scanner.traceStartOffset;
  const int64_t spacing = scanner.traceSpacing;
  const unsigned char kind = barcode.directions;
  const CTraceValidationSettings settings(false);
  // Run buffers kept by the thread, made new for each estimate.
  thread_local cTrace probeRuns(kind, kTracePixels, kProbeRuns);
  // The constructor arguments of a thread_local count only on the thread's first call. FreshTrace
  // therefore gets them again below, since kind may differ in later calls.
  thread_local cTrace confirmRuns(kind, kTracePixels, kConfirmRuns);
  thread_local cTrace followRuns(kind, kTracePixels, kFollowRuns);
  cTrace& probe = FreshTrace(probeRuns, kind, kTracePixels, kProbeRuns);
  cTrace& confirm = FreshTrace(confirmRuns, kind, kTracePixels, kConfirmRuns);
  cTrace& follow = FreshTrace(followRuns, kind, kTracePixels, kFollowRuns);

  int64_t along = f.Along(barcode.scanX, barcode.scanY);
  int64_t across = f.Across(barcode.scanX, barcode.scanY);
  for (;;) {
    if (!Search(image, f, along, across, step, bands)) return kStatusSkewFailed;

    // Probe: nine runs that must look like bars.
    const int64_t probeAlong = along, probeAcross = across;
    StartAt(probe, f, probeAlong, probeAcross);
    const TraceComputationResult probed =
        CTraceComputation::ResultOf(probe.DoTrace(image, step, bands));
    // A probe that meets the region's edge ends the work on this line, and the search restarts at
    // the near edge of the next one.
    if (probed == kTraceRegionEdge) {
      across += step;
      along = f.AlongNear();
      if (across >= f.AcrossFar()) return kStatusSkewFailed;
      continue;
    }
    if (probed == kTraceRegionUsedUp) return kStatusSkewFailed;
    const int64_t probeEnd = f.Along(probe.m_iEndX, probe.m_iEndY);
    if (probed == kTraceFailed || !CTraceComputation::IsCandidateTrace(probe, settings)) {
      // Going on at the probe's end, or at least one pixel further, makes sure that the same black
      // pixel is not found again.
      along = probeEnd > probeAlong ? probeEnd : probeAlong + 1;
      continue;
    }
    // Where the search goes on after this candidate.
    if (horizontal) {
      // This matches the confirming window. With an offset of -5 and a probe end of 160 the search
      // goes on at 165, where that window ends as well.
      along = probeEnd - offset;
      if (along > f.roi.right) {
        along = f.roi.left;
        // Past the right edge the search drops by the trace spacing rather than by the scan step.
        across = f.Across(probe.m_iEndX, probe.m_iEndY) + spacing;
        if (across > f.roi.bottom) return kStatusSkewFailed;
      }
    } else {
      along = probeEnd > probeAlong ? probeEnd : probeAlong + 1;
    }

    // Confirmation: a parallel trace a few pixels away must hold the same runs.
    const int64_t confirmAlong = std::max(probeAlong + offset, f.AlongNear());
    const int64_t confirmAcross = probeAcross + spacing;
    if (confirmAcross > f.AcrossFar()) continue;
    const int64_t limit = static_cast<int64_t>(probe.m_uiTracedLength) - 2 * offset;
    // The limit is held between 1 and UINT32_MAX before the cast, as a negative value would turn
    // into a huge length.
    confirm.m_uiMaximumLength = static_cast<uint32_t>(std::max<int64_t>(1, std::min<int64_t>(limit, UINT32_MAX)));
    StartAt(confirm, f, confirmAlong, confirmAcross);
    const TraceComputationResult confirmed =
        CTraceComputation::ResultOf(confirm.DoTrace(image, step, bands));
    if (confirmed == kTraceRegionEdge) continue;
    if (confirmed == kTraceRegionUsedUp) return kStatusSkewFailed;

    const int64_t p = probe.m_uiRunCount;
    const int64_t n = confirm.m_uiRunCount;
    int64_t aligned = -1;
    int64_t bestCost = probe.m_uiTracedLength;
    // Alignment tries each black run of the confirming trace as the first bar; steps of two keep
    // bars against bars. The bound leaves at least one run after the sequence. With p = 9, n = 12
    // and a white first run, only i = 1 is tried.
    for (int64_t i = confirm.m_ucFirstColour == 1 ? 1 : 0; i < n - p; i += 2) {
      int64_t cost = 0;
      bool fits = true;
      for (int64_t k = 0; k < p && fits; ++k) {
        const int64_t d = Diff(probe.m_pRuns[k], confirm.m_pRuns[i + k]);
        if (d > 2) fits = false;
        cost += d;
      }
      // The smallest total difference wins, and on a tie the earlier position stays because the
      // test is strict.
      if (fits && cost < bestCost) {
        bestCost = cost;
        aligned = i;
      }
    }
    if (aligned < 0) continue;
    const uint16_t* runs = confirm.m_pRuns + aligned;  // the aligned sequence

    // Start of the barcode on the confirming trace, and its run statistics.
    int64_t alignedAlong = confirmAlong;
    // The runs before the aligned sequence are added up to find where its first bar begins.
    for (int64_t k = 0; k < aligned; ++k) alignedAlong += confirm.m_pRuns[k];
    barcode.startX = f.X(alignedAlong, confirmAcross);
    barcode.startY = f.Y(alignedAlong, confirmAcross);
    barcode.ResetRunStatistics();
    for (int64_t k = 0; k < p; ++k) {
      if (k % 2 == 0) {
        barcode.sumBlack += runs[k];
        ++barcode.countBlack;
      } else {
        barcode.sumWhite += runs[k];
        ++barcode.countWhite;
      }
    }
    if (barcode.countBlack != 0) barcode.meanBlack = barcode.sumBlack / barcode.countBlack;
    if (barcode.countWhite != 0) barcode.meanWhite = barcode.sumWhite / barcode.countWhite;

    CSkewPoints points;
    AddPoint(points, f, alignedAlong, confirmAcross);
    AddPoint(points, f, probeAlong, probeAcross);
    if (horizontal) {
      // Each bar and space pair gives one more estimate of the edge's place on the probe line. A
      // pair of 4 + 6 there against 4 + 5 on the confirming trace puts a point one pixel after
      // probeAlong. The shift is taken from the edge and not from the bar's own position, so the
      // points stay around one line.
      for (int64_t g = 0; g + 2 < p; g += 2) {
        const int64_t shift = static_cast<int64_t>(probe.m_pRuns[g]) + probe.m_pRuns[g + 1] -
                              runs[g] - runs[g + 1];
        AddPoint(points, f, probeAlong + shift, probeAcross);
      }
    }

    // Follow the bars line by line, tracking the drift of their starting edge.
    int64_t drift = alignedAlong - probeAlong;
    int64_t followAlong = alignedAlong, followAcross = confirmAcross;
    // Probe and confirmation already count as two traces.
    int successes = 2;
    for (int t = 3; t <= 9; ++t) {
      // Gives up early when too few lines remain. At t = 5 with two successes the value is 8, so a
      // minTraces of 9 ends the follow. The test after the loop decides.
      if (successes - t + 11 < scanner.minTraces) break;
      // Drift beyond one and a half times the spacing is too steep to follow: with a spacing of 4,
      // a drift of 6 goes on and 7 stops.
      if (std::llabs(2 * drift) > std::llabs(3 * spacing)) break;
      followAcross += spacing;
      followAlong += drift;
      if (followAlong < f.AlongNear()) followAlong = f.AlongNear();
      if (followAlong > f.AlongFar()) break;
      if (followAcross > f.AcrossFar()) {
        if (horizontal) break;
        continue;
      }
      StartAt(follow, f, followAlong, followAcross);
      const TraceComputationResult followed =
          CTraceComputation::ResultOf(follow.DoTrace(image, step, bands));
      if (followed == kTraceRegionUsedUp) break;
      if (followed != kTraceComputed) continue;
      // The first colour tells on which side of the edge the prediction fell. Black means it is at
      // the edge or already inside the bar, so drift shrinks; white means it came too early, so
      // drift grows. The correction stays even when the line is rejected further down.
      const bool startsWhite = follow.m_ucFirstColour == 1;
      if (!startsWhite) {
        --drift;
      } else {
        ++drift;
        if (follow.m_pRuns[0] >= 3) continue;
      }
      const int64_t first = startsWhite ? 1 : 0;
      const int64_t m = follow.m_uiRunCount;
      // Rows leave the last run out of the comparison. With ten runs, a row starting black
      // compares nine and one starting white eight.
      const int64_t compared = m - first - (horizontal ? 1 : 0);
      // Keeps runs[k] inside the runs that the confirming trace really holds.
      if (compared <= 0 || aligned + compared > n) continue;
      int64_t sum = 0;
      bool fits = true;
      for (int64_t k = 0; k < compared && fits; ++k) {
        const int64_t d = Diff(follow.m_pRuns[first + k], runs[k]);
        if (d > 2) fits = false;
        sum += d;
      }
      // Besides the limit of 2 for each run, the mean difference may be at most one pixel: over
      // nine runs a sum of 9 passes and 10 fails.
      if (!fits || sum > compared) continue;
      // A white lead run is added to reach the bar; a black start leaves the predicted position as
      // the edge.
      const int64_t edge = followAlong + (startsWhite ? follow.m_pRuns[0] : 0);
      AddPoint(points, f, edge, followAcross);
      for (int64_t g = 0; g + 2 < m; g += 2) {
        if (first + g + 1 >= m || aligned + g + 1 >= n) break;
        const int64_t shift = static_cast<int64_t>(follow.m_pRuns[first + g]) +
                              follow.m_pRuns[first + g + 1] - runs[g] - runs[g + 1];
        AddPoint(points, f, edge + shift, followAcross);
      }
      ++successes;
    }
    if (successes < scanner.minTraces) continue;

    // The starting edge's line gives the angle of the bars; the reading direction is
    // across them.
    CAccessToPointDataFromArray access = points.GetAccess();
    double slope = 0.0, intercept = 0.0;
    // For rows the fit is asked for as a vertical line and for columns as a horizontal one, so
    // that the slope stays finite for bars near their expected direction.
    CLeastSquares::ComputeLineEquation(access, horizontal ? CLeastSquares::c_ucVertical
                                                          : CLeastSquares::c_ucHorizontal,
                                       slope, intercept);
    const double pi = std::acos(-1.0);
    double radians;
    if (horizontal) {
      radians = std::atan2(-10000.0, 10000.0 * slope) + pi;
    } else {
      radians = std::atan2(-10000.0 * slope, 10000.0);
      if (radians < 0.0) radians += 2.0 * pi;
    }
    // Slope 0 gives 90 degrees for rows and 0 for columns before the quarter turn, so upright bars
    // end as 0 and lying bars as 270.
    barcode.angle = WrapDegrees(WrapDegrees(radians * 180.0 / pi) - 90.0);
    // The next call resumes from here, behind the probe that led to this barcode.
    barcode.scanX = f.X(along, across);
    barcode.scanY = f.Y(along, across);
    return kStatusOk;
  }
}

}  // namespace

// Rows get no white bands, as FindBlack already skips white bytes there and reads the bands for
// columns alone.
int32_t CBarcodeDetector::BAR_DetectHorizontalSkew(const CImage& image,
                                                   const c1DBarcodeScanner& scanner,
                                                   cBarcode& barcode) {
  return DetectSkew(image, scanner, barcode, true, nullptr);
}

// A null bands pointer is allowed: FindBlack then reads the column pixel by pixel.
int32_t CBarcodeDetector::BAR_DetectVerticalSkew(const CImage& image,
                                                 const c1DBarcodeScanner& scanner,
                                                 cBarcode& barcode, const CWhiteBands* bands) {
  return DetectSkew(image, scanner, barcode, false, bands);
}

}  // namespace tnbc
