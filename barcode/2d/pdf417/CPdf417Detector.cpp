/*
 * Locates one PDF417 symbol from a search point and leaves its geometry in the shared state. A
 * skew detector first supplies the start point, the pattern sums and the row direction. The row
 * through that point is then bounded, traced and validated, and its start and stop patterns give
 * columns, polarity and orientation. From the edges of both patterns the outer corners are
 * followed up and down the symbol, and the final angle comes from them. Each stage relies on what
 * the one before wrote into the state, so their order matters.
 */
#include "barcode/2d/pdf417/CPdf417Detector.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "barcode/2d/pdf417/CPdf417ColumnComputation.h"
#include "barcode/2d/pdf417/CPdf417LineHandlers.h"
#include "barcode/2d/pdf417/CPdf417LineWalker.h"
#include "barcode/2d/pdf417/CPdf417SkewDetector.h"
#include "barcode/common/CBresenhamParser.h"
#include "barcode/common/CPdf417PatternReader.h"
#include "barcode/common/CTraceComputation.h"

namespace tnbc {

namespace {

constexpr double kPi = 3.141592653589793;

// Image rows count downwards, so y is subtracted the other way round to make upward angles
// positive: from (0, 10) to (10, 0) is 45 degrees.
double Direction(double x1, double y1, double x2, double y2) {
  return CAngle::Normalize(std::atan2(y1 - y2, x2 - x1) * 180.0 / kPi);
}

// The pixel `index` steps from (x, y) along the walker (moves that would leave the image
// are not taken).
void PointAt(const CImage& image, const CBresenhamVector& vector, int32_t x, int32_t y, uint64_t index, int32_t& px,
             int32_t& py) {
  unsigned move = 0;
  for (uint64_t i = 0; i < index; ++i) Pdf417Step(image, vector, move, x, y);
  px = x;
  py = y;
}

}  // namespace

// Runs the skew detector for the current orientation (bits 3 horizontal, otherwise vertical) and
// continues with the full detection when it succeeds. When the horizontal search fails and the
// mask allows the vertical one, the state is switched to it and the search point returns to the
// corner of the region. That case reports a failed detection rather than no candidate, since the
// vertical search is still to be done.
int CPdf417Detector::DetectBarcode(CPDF417Barcode& state) {
  const bool horizontal = (state.m_ucOrientationMode & 3) != 0;
  std::unique_ptr<CPdf417SkewDetector> skew;
  if (horizontal) {
    skew.reset(new CPdf417HorizontalSkewDetector(*m_pImage, *m_pRoi, state.m_iSearchX, state.m_iSearchY,
                                                 m_pRoi->bottom - 30));
  } else {
    skew.reset(new CPdf417VerticalSkewDetector(*m_pImage, *m_pRoi, state.m_iSearchX, state.m_iSearchY,
                                               m_pRoi->right - 30));
  }
  const int status = skew->DetectSkewAngle(state);
  skew.reset();
  if (status == kStatusOk) return DetectBarcodeUsingSkewAngle(state) ? kStatusOk : kStatusDetectionFailed;
  if (status == kStatusSkewFailed) {
    if (horizontal && (m_ucMask & 12) != 0) {
      state.m_ucOrientationMode = static_cast<uint8_t>(m_ucMask & 12);
      state.m_iSearchX = m_pRoi->left;
      state.m_iSearchY = m_pRoi->top;
      return kStatusDetectionFailed;
    }
    return kStatusNoCandidate;
  }
  return kStatusDetectionFailed;
}

// Follows the row from (x, y) along walker 0 or back along walker 2 until the handler ends the
// walk, and returns the handler with its last symbol position and its runs. The region's sides are
// raised to 0 first, because a negative one would become a huge value when cast to unsigned.
CLookForQuietZoneOnPDF417 CPdf417Detector::WalkToQuietZone(const CPDF417Barcode& state, bool blackSymbol,
                                                           uint32_t quietLength, int32_t x, int32_t y,
                                                           uint32_t direction) const {
  CLookForQuietZoneOnPDF417 walk(blackSymbol, quietLength, Pdf417RunCapacity(*m_pRoi));
  CPdf417LineWalker::Walk(walk, *m_pImage, state.Vector(direction), static_cast<unsigned>(x),
                          static_cast<unsigned>(y), static_cast<unsigned>(std::max(m_pRoi->top, 0)),
                          static_cast<unsigned>(std::max(m_pRoi->left, 0)),
                          static_cast<unsigned>(std::max(m_pRoi->bottom, 0)),
                          static_cast<unsigned>(std::max(m_pRoi->right, 0)));
  return walk;
}

// Pools the runs of both walks. Even runs count as bars and odd ones as spaces, as both walks set
// out from a symbol pixel: runs 4, 2, 6 and 2, 2 give an average bar of 12 / 3 = 4 and an average
// space of 4 / 2 = 2. Without a run of a kind its average is 0. The end point stays as it was when
// the forward walk found no symbol.
void CPdf417Detector::SetEndAndAverages(CPDF417Barcode& state, const CLookForQuietZoneOnPDF417& forward,
                                        const CLookForQuietZoneOnPDF417& backward) {
  if (forward.FoundSymbol()) {
    state.m_iEndX = forward.m_iLastX;
    state.m_iEndY = forward.m_iLastY;
  }
  double bars = 0, spaces = 0;
  uint32_t barCount = 0, spaceCount = 0;
  for (const CLookForQuietZoneOnPDF417* walk : {&forward, &backward}) {
    const uint32_t n = walk->GetRunCount();
    for (uint32_t i = 0; i < n; ++i) {
      if (i % 2 == 0) {
        bars += walk->GetRun(i);
        ++barCount;
      } else {
        spaces += walk->GetRun(i);
        ++spaceCount;
      }
    }
  }
  state.m_dAverageBar = barCount > 0 ? bars / barCount : 0;
  state.m_dAverageSpace = spaceCount > 0 ? spaces / spaceCount : 0;
}

// Both walks set out from the same point; only then is the start moved back to where the backward
// walk last saw the symbol.
void CPdf417Detector::ComputeEdgesQuietZone(CPDF417Barcode& state, bool blackSymbol, uint32_t quietLength) {
  const int32_t sx = state.m_iStartX, sy = state.m_iStartY;
  const CLookForQuietZoneOnPDF417 forward = WalkToQuietZone(state, blackSymbol, quietLength, sx, sy, 0);
  const CLookForQuietZoneOnPDF417 backward = WalkToQuietZone(state, blackSymbol, quietLength, sx, sy, 2);
  if (backward.FoundSymbol()) {
    state.m_iStartX = backward.m_iLastX;
    state.m_iStartY = backward.m_iLastY;
  }
  SetEndAndAverages(state, forward, backward);
}

// Reads the row and reduces it to the smallest and largest run of each kind, the number of runs
// and the length, which decide whether it can be a PDF417 row. A trace that was cut short is
// refused, but its ends stay available to the caller for choosing a retry.
bool CPdf417Detector::ReadAndValidateTrace(CPdf417Trace& trace, CPDF417Barcode& state) {
  CPdf417TraceReader reader;
  // Only the verdict and, when it fails, whether the line was a straight row or column
  // matter here: the walk may stop once neither can change.
  reader.StopWhenNoRow(true);
  if (reader.ReadTrace(trace, *m_pImage, state) != kStatusOk || trace.cutShort) return false;
  cTrace statistics;
  statistics.ResetStatistics();
  for (uint32_t i = 0; i < trace.Count(); ++i) {
    const uint16_t r = trace.runs[i];
    if (i % 2 == 0) {
      statistics.m_usMinBlack = std::min(statistics.m_usMinBlack, r);
      statistics.m_usMaxBlack = std::max(statistics.m_usMaxBlack, r);
    } else {
      statistics.m_usMinWhite = std::min(statistics.m_usMinWhite, r);
      statistics.m_usMaxWhite = std::max(statistics.m_usMaxWhite, r);
    }
  }
  statistics.m_uiRunCount = trace.Count();
  // A longer sum is capped at the 32-bit maximum instead of wrapping to a small length.
  statistics.m_uiTracedLength = static_cast<uint32_t>(std::min<uint64_t>(trace.sum, 0xFFFFFFFFu));
  return CTraceComputation::IsValidPdf417Trace(statistics);
}

// Finds both patterns in the trace and fills points with four (x, y) pairs: start pattern outer
// and inner edge, then stop pattern inner and outer edge. If they are found only in reverse order,
// the row direction is turned by 180 degrees, so that walker 0 runs from start to stop afterwards.
// The column count, stop type, flip and polarity go into the state. False means that no pattern
// pair or no valid column count was found.
bool CPdf417Detector::ComputeEdgesStartStopPatterns(int32_t points[8], CPdf417Trace& trace, CPDF417Barcode& state) {
  const int count = static_cast<int>(trace.Count());
  int start = -1, stop = -1;
  bool isShort = false;
  bool turned = false;
  if (!CPdf417PatternReader::FindStartStopPattern(start, stop, isShort, trace.runs.data(), count)) {
    if (!CPdf417PatternReader::FindInvertedStartStopPattern(start, stop, isShort, trace.runs.data(), count))
      return false;
    turned = true;
  }
  state.m_ucShortStop = isShort ? 1 : 0;
  uint32_t columns = 0;
  uint64_t length = trace.sum;
  if (!CPdf417ColumnComputation::FindPDF417Columns(columns, length, trace.runs.data(), trace.Count(),
                                                  static_cast<uint32_t>(start), static_cast<uint32_t>(stop), isShort,
                                                  turned))
    return false;
  state.m_uiColumns = columns;
  // From here on the sum covers only the symbol, without whatever the trace met outside the
  // patterns; the caller derives the codeword width from it.
  trace.sum = length;
  // Pixel index of the first pixel of every run along the trace.
  std::vector<uint64_t> begin(trace.Count() + 1, 0);
  // Runs of 8, 1 and 1 give 0, 8, 9, 10. The last pixel of a run is the one before the next begin,
  // so run 1 ends at 8.
  for (uint32_t i = 0; i < trace.Count(); ++i) begin[i + 1] = begin[i] + trace.runs[i];
  const uint32_t stopRuns = isShort ? 7 : 9;
  const CBresenhamVector& along = state.Vector(0);
  auto firstPixel = [&](uint32_t run, int32_t* p) { PointAt(*m_pImage, along, trace.firstX, trace.firstY, begin[run], p[0], p[1]); };
  auto lastPixel = [&](uint32_t run, int32_t* p) {
    const uint64_t end = begin[run + 1];
    PointAt(*m_pImage, along, trace.firstX, trace.firstY, end > 0 ? end - 1 : 0, p[0], p[1]);
  };
  const uint32_t s = static_cast<uint32_t>(start), t = static_cast<uint32_t>(stop);
  if (!turned) {
    firstPixel(s, points + 0);                 // start pattern, outer
    lastPixel(s + 6, points + 2);              // start pattern, inner (its last bar)
    firstPixel(t, points + 4);                 // stop pattern, inner
    lastPixel(t + stopRuns - 1, points + 6);   // stop pattern, outer
  } else {
    // Read backwards, the start pattern's eighth run is its outer bar and its second run the
    // innermost bar. For the stop pattern the last run met is the inner edge.
    lastPixel(s + 7, points + 0);
    firstPixel(s + 1, points + 2);
    lastPixel(t + stopRuns - 1, points + 4);
    firstPixel(t, points + 6);
    // Only after the four points are found: they are counted along the old direction, and the
    // walker used for that is a reference into the state.
    state.SetDirections(state.m_objDirections.GetAngle().GetValue() + 180.0);
    state.m_ucFlip = 1;
  }
  // The pattern met first along the trace starts with the symbol's colour unless it is white.
  const uint32_t firstPatternRun = turned ? t : s;
  const bool firstRunIsSymbol = firstPatternRun % 2 == 0;
  const bool symbolBlack = state.m_ucPolarity != 2;
  // Even runs have the colour assumed for the symbol. A pattern that begins on an odd run shows
  // that the assumption was wrong, so black becomes white and the reverse.
  state.m_ucPolarity = (firstRunIsSymbol == symbolBlack) ? 1 : 2;
  return true;
}

// Moves a point onto the nearby edge of the symbol. From a symbol pixel it goes backward to the
// last one before the background, from the background forward to the first symbol pixel. The point
// is left unchanged when it lies outside the region or when no edge appears within the allowed
// moves.
void CPdf417Detector::UpdateEdgePixelCoordinates(int32_t& x, int32_t& y, bool dark, const CBresenhamVector& forward,
                                                 const CBresenhamVector& backward) {
  if (!InsideRoi(x, y)) return;
  const bool onSymbol = m_pImage->IsBlackPixel(x, y) == dark;
  const CBresenhamVector& vector = onSymbol ? backward : forward;
  int32_t px = x, py = y;
  unsigned move = 0;
  for (uint32_t i = 1; i < c_uiMaxMovesForEdgePixel; ++i) {
    int32_t nx = px, ny = py;
    if (!Pdf417Step(*m_pImage, vector, move, nx, ny) || !InsideRoi(nx, ny)) return;
    const bool symbol = m_pImage->IsBlackPixel(nx, ny) == dark;
    if (onSymbol && !symbol) {
      x = px;
      y = py;
      return;
    }
    if (!onSymbol && symbol) {
      x = nx;
      y = ny;
      return;
    }
    px = nx;
    py = ny;
  }
}

// Steps across the rows, up or down, and at each step looks along the row to see whether the
// symbol is still there. x and y keep the last position whose line crossed it, and the search ends
// after four misses in a row or at the image border. A few damaged lines therefore do not end the
// edge early.
void CPdf417Detector::FindOneCornerCoordinates(int32_t& x, int32_t& y, const CPDF417Barcode& state, bool dark,
                                               bool upwards, uint32_t module, uint32_t limit) {
  const CBresenhamVector& across = state.Vector(upwards ? 1 : 3);
  const CBresenhamVector& along = state.Vector(0);
  int32_t cx = x, cy = y;
  unsigned acrossMove = 0;
  uint32_t misses = 0;
  for (;;) {
    // Does this line cross the symbol?
    uint32_t symbol = 0, background = 0;
    bool crossing = false;
    int32_t px = cx, py = cy;
    unsigned move = 0;
    for (;;) {
      if (!InsideRoi(px, py)) {
        // Running into the region's border before a decision counts as crossing, since the symbol
        // has not been ruled out.
        crossing = true;
        break;
      }
      if (m_pImage->IsBlackPixel(px, py) == dark) {
        ++symbol;
      } else {
        ++background;
      }
      // Both colours must exceed one module for a crossing. With module 4 and limit 12, five
      // pixels of each suffice, while 13 background pixels with at most 4 of the symbol are a
      // miss.
      if (symbol > module && background > module) {
        crossing = true;
        break;
      }
      if (background > limit && symbol <= module) break;
      if (!Pdf417Step(*m_pImage, along, move, px, py)) {
        crossing = true;
        break;
      }
    }
    if (crossing) {
      misses = 0;
      x = cx;
      y = cy;
    } else if (++misses >= 4) {
      return;
    }
    if (!Pdf417Step(*m_pImage, across, acrossMove, cx, cy)) return;
    // Brings the next line back to the pattern edge, so that a slightly wrong row angle does not
    // add up to a drift away from it.
    UpdateEdgePixelCoordinates(cx, cy, dark, along, state.Vector(2));
  }
}

// Only the edge through (x1, y1) is followed, up to corner 0 and down to corner 3. Corners 1 and 2
// are those two shifted by the offset to (x2, y2), which takes the two edges as parallel. The
// shift can leave the image, hence the clamping to its last column and row.
void CPdf417Detector::DetectCorners(const CPDF417Barcode& state, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                    CPointF corners[4]) {
  // The larger average, cut to whole pixels, serves as the width that symbol and background must
  // exceed on a line.
  const uint32_t module = static_cast<uint32_t>(std::max(state.m_dAverageBar, state.m_dAverageSpace));
  const bool dark = state.m_ucPolarity != 2;
  const int32_t w = m_pImage->m_iWidth, h = m_pImage->m_iHeight;
  auto clampX = [&](int64_t v) { return static_cast<float>(std::min<int64_t>(std::max<int64_t>(v, 0), w - 1)); };
  auto clampY = [&](int64_t v) { return static_cast<float>(std::min<int64_t>(std::max<int64_t>(v, 0), h - 1)); };
  int32_t ux = x1, uy = y1;
  FindOneCornerCoordinates(ux, uy, state, dark, true, module, 3 * module);
  int32_t dx = x1, dy = y1;
  FindOneCornerCoordinates(dx, dy, state, dark, false, module, 3 * module);
  const int64_t ox = static_cast<int64_t>(x2) - x1, oy = static_cast<int64_t>(y2) - y1;
  corners[0] = CPointF(static_cast<float>(ux), static_cast<float>(uy));
  corners[1] = CPointF(clampX(ux + ox), clampY(uy + oy));
  corners[3] = CPointF(static_cast<float>(dx), static_cast<float>(dy));
  corners[2] = CPointF(clampX(dx + ox), clampY(dy + oy));
}

// The difference is taken both ways round and one small result is enough, so two angles on either
// side of the full turn still agree.
bool CPdf417Detector::AnglesAgree(double angle1, double angle2) {
  const double d1 = CAngle::Normalize(angle1 - angle2);
  const double d2 = CAngle::Normalize(angle2 - angle1);
  return !(d1 > c_dMaxAngleDifference && d2 > c_dMaxAngleDifference);
}

// Takes the start point, pattern sums and directions left by the skew detector to the finished
// corners and angle. A false result can leave the state partly updated: polarity, start point and
// codeword width are written before the row is validated, and a rejected row may also advance the
// search point.
bool CPdf417Detector::DetectBarcodeUsingSkewAngle(CPDF417Barcode& state) {
  if (!InsideRoi(state.m_iStartX, state.m_iStartY)) return false;
  state.m_ucPolarity = m_pImage->IsBlackPixel(state.m_iStartX, state.m_iStartY) ? 1 : 2;
  // The start pattern is 17 modules wide: sums of 34 px give a module of 2, a quiet zone of 14 and
  // a codeword width of 34.
  const double module = (state.m_dBarSum + state.m_dSpaceSum) / 17.0;
  const uint32_t quiet = static_cast<uint32_t>(7.0 * module + 0.5);
  // The row through the start point between its quiet zones. The walk against the rows
  // places the start of the trace read next (only its end is needed now); the walks' runs
  // give the end point and the average bar and space, which nothing reads unless that trace
  // is a valid row (a rejected candidate's measures are cleared), so they wait until then.
  const bool blackSymbol = state.m_ucPolarity == 1;
  // The start point is about to move to the edge, while the later walks for the averages must set
  // out from the original one.
  const int32_t sx = state.m_iStartX, sy = state.m_iStartY;
  CQuietZoneEdge edge(blackSymbol, quiet);
  CPdf417LineWalker::Walk(edge, *m_pImage, state.Vector(2), static_cast<unsigned>(sx), static_cast<unsigned>(sy),
                          static_cast<unsigned>(std::max(m_pRoi->top, 0)),
                          static_cast<unsigned>(std::max(m_pRoi->left, 0)),
                          static_cast<unsigned>(std::max(m_pRoi->bottom, 0)),
                          static_cast<unsigned>(std::max(m_pRoi->right, 0)));
  if (edge.FoundSymbol()) {
    state.m_iStartX = edge.m_iLastX;
    state.m_iStartY = edge.m_iLastY;
  }
  state.m_uiCodewordWidth = static_cast<uint32_t>(module * 17.0 + 0.5);

  CPdf417Trace trace;
  trace.startX = state.m_iStartX;
  trace.startY = state.m_iStartY;
  if (!ReadAndValidateTrace(trace, state)) {
    CPdf417Trace retry;
    bool retried = false;
    // The rejected trace ran exactly along a pixel row, so it is repeated from the same x on the
    // search row; the other branch does the same for a pixel column.
    if (trace.firstY == trace.lastY && trace.Count() > 0) {
      retry.startX = trace.firstX;
      retry.startY = state.m_iSearchY;
      retried = true;
    } else if (trace.firstX == trace.lastX && trace.Count() > 0) {
      retry.startX = state.m_iSearchX;
      retry.startY = trace.firstY;
      retried = true;
    }
    if (retried) {
      CPdf417TraceReader reader;
      reader.ReadTrace(retry, *m_pImage, state);
      // The same number of runs on the search line suggests the same pattern, so the search
      // continues near its end instead of meeting it again. The maximum keeps the search from
      // moving back.
      if (retry.Count() == trace.Count()) state.m_iSearchX = std::max(state.m_iSearchX, retry.lastX - 1);
    }
    return false;
  }
  // The runs of both walks (the one against the rows walked again, now with its runs).
  SetEndAndAverages(state, WalkToQuietZone(state, blackSymbol, quiet, sx, sy, 0),
                    WalkToQuietZone(state, blackSymbol, quiet, sx, sy, 2));
  int32_t p[8];
  if (!ComputeEdgesStartStopPatterns(p, trace, state)) return false;
  // The patterns count as one codeword width each: 240 px with 5 columns give 240 / 7, so 34. This
  // replaces the estimate made from the start pattern alone.
  state.m_uiCodewordWidth = static_cast<uint32_t>(trace.sum / (state.m_uiColumns + 2));

  CPointF a[4], b[4];
  // The box a surrounds the start pattern from its outer to its inner edge, and b the stop pattern
  // from its inner to its outer edge.
  DetectCorners(state, p[0], p[1], p[2], p[3], a);
  DetectCorners(state, p[4], p[5], p[6], p[7], b);
  double ax = 0, ay = 0, bx = 0, by = 0;
  for (int k = 0; k < 4; ++k) {
    ax += a[k].x;
    ay += a[k].y;
    bx += b[k].x;
    by += b[k].y;
  }
  const double angle1 = Direction(ax / 4, ay / 4, bx / 4, by / 4);
  const double angle2 = Direction(p[0], p[1], p[6], p[7]);
  // One angle joins the centres of the two boxes, the other the outer ends of the traced row. If a
  // corner search strayed, the centres shift and the two disagree, so the candidate is dropped.
  if (!AnglesAgree(angle1, angle2)) return false;
  state.m_objAngle = CAngle(angle1);
  // The walkers are set again because this angle spans the whole symbol; the call also clears any
  // exchange of the walkers across the rows.
  state.SetDirections(angle1);
  // Only the outer edge of each box bounds the symbol: corners 0 and 3 come from the start
  // pattern, 1 and 2 from the stop pattern.
  state.m_xCorners[0] = a[0];
  state.m_xCorners[3] = a[3];
  state.m_xCorners[1] = b[1];
  state.m_xCorners[2] = b[2];
  return true;
}

}  // namespace tnbc
