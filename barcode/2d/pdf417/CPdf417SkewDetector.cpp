/*
 * Finds a run sequence that repeats at nearly the same place a few scan lines apart, and fits a
 * line through its edges to get the symbol's angle. DetectSkewAngle holds the loop shared by both
 * orientations, and the virtual methods supply whatever depends on the axis. The search cursor
 * m_iSearchX, m_iSearchY drives the loop: it moves on as soon as a first trace is done, so a
 * candidate dropped later is not met again. An accepted candidate leaves its start, measures,
 * angle and cursor in the state.
 */
#include "barcode/2d/pdf417/CPdf417SkewDetector.h"

#include <cmath>
#include <cstdlib>

#include "barcode/2d/pdf417/CPdf417RunTracer.h"
#include "barcode/common/CAngle.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CLeastSquares.h"
#include "barcode/common/CTraceComputation.h"

namespace tnbc {

namespace {

constexpr double kPi = 3.141592653589793;

// The trace results of CTraceComputation::ComputeTrace, from the run-wise tracer.
int ComputeTrace(cTrace& trace, const CImage& image) {
  return CTraceComputation::ResultOf(
      CPdf417RunTracer::Trace(trace, image, CPdf417SkewDetector::c_uiTraceDistance));
}

// Stops at the trace's last run, so a count reaching past the end yields the sum of what is there.
uint32_t SumRuns(const cTrace& trace, uint32_t from, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = from; i < from + n && i < trace.m_uiRunCount; ++i) s += trace.m_pRuns[i];
  return s;
}

}  // namespace

// Slides the reference over the trace and keeps the closest fit. Reference runs 16 2 2 2 starting
// black, against 15 17 2 3 2 starting white, are compared from offset 1: the differences 1, 0, 1,
// 0 total 2, so the result is 1.
int CPdf417SkewDetector::MatchRuns(const cTrace& reference, const cTrace& trace) {
  const uint32_t n = reference.m_uiRunCount;
  if (n == 0 || trace.m_uiRunCount < n) return -1;
  // Colours alternate from run to run, so starting at 0 or 1 and stepping by two compares bars
  // only with bars.
  const uint32_t first = trace.m_ucFirstColour == reference.m_ucFirstColour ? 0 : 1;
  int best = -1;
  uint64_t bestSum = reference.m_uiTracedLength;
  for (uint32_t o = first; o + n <= trace.m_uiRunCount; o += 2) {
    uint64_t sum = 0;
    bool close = true;
    for (uint32_t k = 0; k < n && close; ++k) {
      const int d = std::abs(static_cast<int>(reference.m_pRuns[k]) - static_cast<int>(trace.m_pRuns[o + k]));
      if (d > 2) close = false;
      sum += static_cast<uint64_t>(d);
    }
    // The strict comparison lets the earliest of equally good offsets win.
    if (close && sum < bestSum) {
      best = static_cast<int>(o);
      bestSum = sum;
    }
  }
  return best;
}

// Every round tests one start pixel. Traces one and two must agree before further rows are spent
// on a candidate, and a rejection goes on with the next start pixel until the scan area is used
// up.
int CPdf417SkewDetector::DetectSkewAngle(CPDF417Barcode& state) {
  const unsigned char kind = IsHorizontal() ? cTrace::c_ucHorizontal : cTrace::c_ucVertical;
  cTrace first(kind, c_iMaxTraceLength, 8);
  cTrace second(kind, c_iMaxTraceLength, 1000);
  cTrace third(kind, c_iMaxTraceLength, 9);
  const CTraceValidationSettings settings(true);
  const CImage& image = *m_pImage;
  for (;;) {
    int32_t x = 0, y = 0;
    if (!GetNextBlackPixel(x, y)) return kStatusSkewFailed;
    // 1. A start-pattern-like run sequence from that pixel.
    CPdf417RunTracer::Restart(first, kind, c_iMaxTraceLength, 8);
    first.m_iStartX = x;
    first.m_iStartY = y;
    int result = ComputeTrace(first, image);
    // The result is changed instead of leaving the round here, so that the cursor update below
    // still runs for a rejected trace.
    if (result == kTraceComputed && !CTraceComputation::IsCandidateTrace(first, settings)) result = 4;
    if (!UpdateNextSearchStartPixelFromFirstTrace(first, result)) return kStatusSkewFailed;
    if (result != kTraceComputed) continue;
    // 2. The same runs a few rows further.
    if (!InitializeSecondTrace(second, x, y, first.m_uiTracedLength)) continue;
    const int secondResult = ComputeTrace(second, image);
    // A used-up region ends the whole search, while reaching the edge only drops this candidate.
    if (secondResult == kTraceRegionUsedUp) return kStatusSkewFailed;
    if (secondResult == kTraceRegionEdge) continue;
    const int offset = MatchRuns(first, second);
    if (offset < 0) continue;
    int32_t startX = 0, startY = 0;
    GetBarcodeStart(startX, startY, second, static_cast<uint32_t>(offset));
    state.m_iStartX = startX;
    state.m_iStartY = startY;
    // The shift of the edge between the two rows becomes the step for the rows that follow. With a
    // first start at (100, 50), a second trace from (85, 55) and 16 white pixels before the match,
    // the edge is at (101, 55) and the step is (1, 5).
    int32_t dx = startX - first.m_iStartX;
    int32_t dy = startY - first.m_iStartY;
    CSkewPoints points;
    points.AddPoint(startX, startY);
    points.AddPoint(first.m_iStartX, first.m_iStartY);
    // An earlier candidate of this loop may already have added its runs, so the sums must start
    // afresh.
    state.ClearMeasures();
    for (uint32_t k = 0; k < first.m_uiRunCount; ++k) {
      const uint32_t run = second.m_pRuns[static_cast<uint32_t>(offset) + k];
      // The first trace starts on a black pixel and the offset keeps its colour, so even runs are
      // bars and odd ones spaces.
      if (k % 2 == 0) {
        state.m_dBarSum += run;
        ++state.m_iBarCount;
      } else {
        state.m_dSpaceSum += run;
        ++state.m_iSpaceCount;
      }
    }
    // 3. Up to six further rows along the same step.
    uint32_t matches = 0;
    int32_t tx = startX + dx, ty = startY + dy;
    for (uint32_t attempt = 3; attempt <= 8 && ContinueSkewTraces(attempt, matches, dx, dy); ++attempt) {
      // The clamped position is kept, so later steps continue from the border and not from the
      // point outside it.
      ClampTraceStart(tx, ty);
      if (!InsideRoi(tx, ty)) break;
      CPdf417RunTracer::Restart(third, kind, c_iMaxTraceLength, 9);
      third.m_iStartX = tx;
      third.m_iStartY = ty;
      const int r = ComputeTrace(third, image);
      if (r == kTraceRegionUsedUp) break;
      if (r == kTraceComputed) {
        const bool startsWhite = third.m_ucFirstColour == 1;
        // The step is corrected after any computed trace, matching or not, to keep the next start
        // close to the edge.
        AdjustTraceStep(dx, dy, startsWhite);
        const int o = MatchRuns(first, third);
        // The pattern must begin with the first bar: at run 0 if the trace starts black, at run 1
        // after one white run. A match further along belongs to something else on the line and
        // does not count.
        if (o == (startsWhite ? 1 : 0)) {
          AddSkewPoints(points, first, third, static_cast<uint32_t>(o), startsWhite);
          ++matches;
        }
      }
      // A missed row still advances, so one damaged row costs an attempt but does not halt the
      // tracking.
      tx += dx;
      ty += dy;
    }
    // The first two traces count as similar, so four of the six further rows have to match.
    if (2 + matches < c_uiMinSimilarTraces) continue;
    state.m_objAngle = CAngle(ComputeSkewAngle(points));
    state.SetDirections(state.m_objAngle.GetValue());
    state.m_iSearchX = m_iSearchX;
    state.m_iSearchY = m_iSearchY;
    return kStatusOk;
  }
}

// ---- horizontal symbols: scan rows, traces along x ----

bool CPdf417HorizontalSkewDetector::GetNextBlackPixel(int32_t& x, int32_t& y) {
  int32_t cx = std::max(m_iSearchX, m_roi.left);
  int32_t cy = m_iSearchY;
  for (;;) {
    // Rows are stepped from the cursor, not from the region's top: with the cursor at 0 and the
    // top at 10, rows 0 and 7 are passed over and 14 is the first one scanned.
    if (cy > m_iScanLimit || cy > m_roi.bottom || cy >= m_pImage->m_iHeight) return false;
    if (cy >= 0 && cy >= m_roi.top) {
      const int32_t right = std::min(m_roi.right, m_pImage->m_iWidth - 1);
      if (cx <= right) {
        // The limit is one past the last column, so a row without black leaves cx at right + 1 and
        // fails the next test.
        cx += static_cast<int32_t>(CPdf417RunTracer::RowRun(*m_pImage, cy, cx, static_cast<int64_t>(right) + 1, true));
        if (cx <= right) {
          m_iSearchX = x = cx;
          m_iSearchY = y = cy;
          return true;
        }
      }
    }
    cx = m_roi.left;
    cy += c_uiTraceDistance;
    m_iSearchX = cx;
    m_iSearchY = cy;
  }
}

// A cursor at the right border wraps to the left end of the next scan row; false means that row
// would reach the scan limit.
bool CPdf417HorizontalSkewDetector::UpdateNextSearchStartPixel(int32_t x, int32_t y) {
  m_iSearchX = x;
  m_iSearchY = y;
  if (x >= m_roi.right) {
    m_iSearchX = m_roi.left;
    m_iSearchY = y + c_uiTraceDistance;
    if (y + c_uiTraceDistance >= m_iScanLimit) return false;
  }
  return true;
}

// An edge result abandons the rest of the row by placing the cursor on the right border. Otherwise
// one bar and one space are skipped: a start at 100 with runs 16 and 2 resumes at 118, where the
// next bar begins.
bool CPdf417HorizontalSkewDetector::UpdateNextSearchStartPixelFromFirstTrace(const cTrace& trace, int result) {
  if (result == kTraceRegionEdge) return UpdateNextSearchStartPixel(m_roi.right, trace.m_iStartY);
  if (result == kTraceRegionUsedUp) return false;
  const int32_t x = trace.m_uiRunCount >= 2 ? trace.m_iStartX + trace.m_pRuns[0] + trace.m_pRuns[1] : trace.m_iEndX;
  return UpdateNextSearchStartPixel(x, trace.m_iStartY);
}

// Starting 15 pixels to the left still catches an edge that slants that way. The extra 30 pixels
// cover this lead and leave 15 at the far end: a first trace of 34 allows 64.
bool CPdf417HorizontalSkewDetector::InitializeSecondTrace(cTrace& trace, int32_t x, int32_t y, uint32_t length) {
  if (y + c_iDeltaY >= m_roi.bottom) return false;
  CPdf417RunTracer::Restart(trace, cTrace::c_ucHorizontal, static_cast<int>(length + 30), 1000);
  trace.m_iStartX = std::max(x + c_iDeltaX, m_roi.left);
  trace.m_iStartY = y + c_iDeltaY;
  return true;
}

void CPdf417HorizontalSkewDetector::GetBarcodeStart(int32_t& x, int32_t& y, const cTrace& trace, uint32_t n) const {
  x = trace.m_iStartX + static_cast<int32_t>(SumRuns(trace, 0, n));
  y = trace.m_iStartY;
}

// Before each attempt the difference is 3 plus the rows missed so far, so the third miss stops the
// loop, when four matches can no longer be reached. The slope test limits the edge to 1.5 pixels
// per row: with dy at 5, a dx of 7 passes and 8 does not.
bool CPdf417HorizontalSkewDetector::ContinueSkewTraces(uint32_t attempt, uint32_t matches, int32_t dx,
                                                       int32_t dy) const {
  const uint32_t missed = attempt - matches;
  if (missed >= 6 && missed <= 11) return false;
  return 2 * std::abs(dx) <= 3 * std::abs(dy);
}

void CPdf417HorizontalSkewDetector::ClampTraceStart(int32_t& x, int32_t&) const { x = std::max(x, m_roi.left); }

// A white start lies before the edge and a black one on or past it, so the step is nudged towards
// the edge by one pixel.
void CPdf417HorizontalSkewDetector::AdjustTraceStep(int32_t& dx, int32_t&, bool startsWhite) const {
  dx += startsWhite ? 1 : -1;
}

// Adds the leading edge and, for later bars, the leading edge they imply. With the edge at 100,
// trace runs 17 2 and reference runs 16 2, the next bar gives 100 + 19 - 18 = 101. Eight reference
// runs yield four points, which evens out single-pixel errors.
void CPdf417HorizontalSkewDetector::AddSkewPoints(CSkewPoints& points, const cTrace& reference,
                                                  const cTrace& trace, uint32_t offset, bool startsWhite) const {
  const int32_t edge = trace.m_iStartX + (startsWhite ? trace.m_pRuns[0] : 0);
  points.AddPoint(edge, trace.m_iStartY);
  int64_t traceSum = 0, referenceSum = 0;
  for (uint32_t j = 0; j + 2 < reference.m_uiRunCount && offset + j + 1 < trace.m_uiRunCount; j += 2) {
    traceSum += trace.m_pRuns[offset + j] + trace.m_pRuns[offset + j + 1];
    referenceSum += reference.m_pRuns[j] + reference.m_pRuns[j + 1];
    points.AddPoint(static_cast<int32_t>(edge + traceSum - referenceSum), trace.m_iStartY);
  }
}

// Turns the fitted edge into the direction of the rows, which stand at right angles to it. Slope
// 0, an upright edge, gives -90 + 180 = 90 degrees, and 0 after the subtraction.
double CPdf417HorizontalSkewDetector::ComputeSkewAngle(const CSkewPoints& points) const {
  CAccessToPointDataFromArray access = points.GetAccess();
  double slope = 0, intercept = 0;
  CLeastSquares::ComputeLineEquation(access, CLeastSquares::c_ucVertical, slope, intercept);
  const double a = (std::atan2(-CAngle::c_dDistantPointCoordinate, slope * CAngle::c_dDistantPointCoordinate) + kPi) *
                   180.0 / kPi;
  return CAngle::Normalize(CAngle::Normalize(a) - 90.0);
}

// ---- vertical symbols: scan columns, traces along y ----

bool CPdf417VerticalSkewDetector::GetNextBlackPixel(int32_t& x, int32_t& y) {
  int32_t cy = std::max(m_iSearchY, m_roi.top);
  int32_t cx = m_iSearchX;
  for (;;) {
    // Here columns are stepped by 7 and the scan limit applies to x.
    if (cx > m_iScanLimit || cx > m_roi.right || cx >= m_pImage->m_iWidth) return false;
    if (cx >= 0 && cx >= m_roi.left) {
      const int32_t bottom = std::min(m_roi.bottom, m_pImage->m_iHeight - 1);
      if (cy <= bottom) {
        cy += static_cast<int32_t>(CPdf417RunTracer::ColumnRun(*m_pImage, cx, cy, static_cast<int64_t>(bottom) + 1, true));
        if (cy <= bottom) {
          m_iSearchX = x = cx;
          m_iSearchY = y = cy;
          return true;
        }
      }
    }
    cy = m_roi.top;
    cx += c_uiTraceDistance;
    m_iSearchX = cx;
    m_iSearchY = cy;
  }
}

bool CPdf417VerticalSkewDetector::UpdateNextSearchStartPixel(int32_t x, int32_t y) {
  m_iSearchX = x;
  m_iSearchY = y;
  if (y >= m_roi.bottom) {
    m_iSearchX = x + c_uiTraceDistance;
    m_iSearchY = m_roi.top;
    if (x + c_uiTraceDistance >= m_iScanLimit) return false;
  }
  return true;
}

bool CPdf417VerticalSkewDetector::UpdateNextSearchStartPixelFromFirstTrace(const cTrace& trace, int result) {
  if (result == kTraceRegionEdge) return UpdateNextSearchStartPixel(trace.m_iStartX, m_roi.bottom);
  if (result == kTraceRegionUsedUp) return false;
  const int32_t y = trace.m_uiRunCount >= 2 ? trace.m_iStartY + trace.m_pRuns[0] + trace.m_pRuns[1] : trace.m_iEndY;
  return UpdateNextSearchStartPixel(trace.m_iStartX, y);
}

// The deltas swap axes: c_iDeltaY moves 5 columns to the right and c_iDeltaX 15 rows up.
bool CPdf417VerticalSkewDetector::InitializeSecondTrace(cTrace& trace, int32_t x, int32_t y, uint32_t length) {
  if (x + c_iDeltaY >= m_roi.right) return false;
  CPdf417RunTracer::Restart(trace, cTrace::c_ucVertical, static_cast<int>(length + 30), 1000);
  trace.m_iStartX = x + c_iDeltaY;
  trace.m_iStartY = std::max(y + c_iDeltaX, m_roi.top);
  return true;
}

void CPdf417VerticalSkewDetector::GetBarcodeStart(int32_t& x, int32_t& y, const cTrace& trace, uint32_t n) const {
  x = trace.m_iStartX;
  y = trace.m_iStartY + static_cast<int32_t>(SumRuns(trace, 0, n));
}

// Same miss count as in the horizontal case, with the slope limit turned round: over 5 columns the
// edge may shift by 7 rows at most.
bool CPdf417VerticalSkewDetector::ContinueSkewTraces(uint32_t attempt, uint32_t matches, int32_t dx,
                                                     int32_t dy) const {
  const uint32_t missed = attempt - matches;
  if (missed >= 6 && missed <= 11) return false;
  return 2 * std::abs(dy) <= 3 * std::abs(dx);
}

void CPdf417VerticalSkewDetector::ClampTraceStart(int32_t&, int32_t& y) const { y = std::max(y, m_roi.top); }

void CPdf417VerticalSkewDetector::AdjustTraceStep(int32_t&, int32_t& dy, bool startsWhite) const {
  dy += startsWhite ? 1 : -1;
}

// The points share the trace's column, and the implied edges differ in y only.
void CPdf417VerticalSkewDetector::AddSkewPoints(CSkewPoints& points, const cTrace& reference, const cTrace& trace,
                                                uint32_t offset, bool startsWhite) const {
  const int32_t edge = trace.m_iStartY + (startsWhite ? trace.m_pRuns[0] : 0);
  points.AddPoint(trace.m_iStartX, edge);
  int64_t traceSum = 0, referenceSum = 0;
  for (uint32_t j = 0; j + 2 < reference.m_uiRunCount && offset + j + 1 < trace.m_uiRunCount; j += 2) {
    traceSum += trace.m_pRuns[offset + j] + trace.m_pRuns[offset + j + 1];
    referenceSum += reference.m_pRuns[j] + reference.m_pRuns[j + 1];
    points.AddPoint(trace.m_iStartX, static_cast<int32_t>(edge + traceSum - referenceSum));
  }
}

double CPdf417VerticalSkewDetector::ComputeSkewAngle(const CSkewPoints& points) const {
  CAccessToPointDataFromArray access = points.GetAccess();
  double slope = 0, intercept = 0;
  CLeastSquares::ComputeLineEquation(access, CLeastSquares::c_ucHorizontal, slope, intercept);
  double a = std::atan2(-slope * CAngle::c_dDistantPointCoordinate, CAngle::c_dDistantPointCoordinate);
  // atan2 returns negative angles for a positive slope, so these are lifted into the range from 0
  // to a full turn before conversion.
  if (a < 0) a += 2 * kPi;
  return CAngle::Normalize(CAngle::Normalize(a * 180.0 / kPi) - 90.0);
}

}  // namespace tnbc
