/*
 * Turns a line across a symbol into a list of run lengths. ReadTrace follows the directions held
 * in the barcode state: it first settles on the beginning of a bar, then walks forward and
 * collects the runs. FindRealStartOfBarcode repeats ReadTrace from points stepped along another of
 * those directions until a trace is long enough. ReadHorizontalTrace needs no state and reads one
 * full image row.
 */
#include "barcode/2d/pdf417/CPdf417TraceReader.h"

#include <algorithm>

#include "barcode/2d/pdf417/CPdf417LineHandlers.h"
#include "barcode/2d/pdf417/CPdf417LineWalker.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBresenhamParser.h"

namespace tnbc {

namespace {

bool InsideRoi(const CImage& image, int32_t x, int32_t y) {
  const CRoi& r = image.m_roi;
  return image.Contains(x, y) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// The walk of CBresenhamParser::ParseLine inside the image's region, stretch by stretch.
template <class Sink>
void Parse(Sink& sink, const CImage& image, const CBresenhamVector& vector, int32_t x, int32_t y) {
  // Negative borders are raised to 0 first, because the cast to unsigned would turn them into huge
  // values.
  const CRoi& r = image.m_roi;
  CPdf417LineWalker::Walk(sink, image, vector, static_cast<unsigned>(x), static_cast<unsigned>(y),
                          static_cast<unsigned>(std::max(r.top, 0)), static_cast<unsigned>(std::max(r.left, 0)),
                          static_cast<unsigned>(std::max(r.bottom, 0)), static_cast<unsigned>(std::max(r.right, 0)));
}

// The first pixel of the barcode colour (CLookForBarcodeColorPixel over the stretches).
struct FirstSymbolPixel {
  bool black;
  bool found = false;
  int32_t x = 0, y = 0;
  bool operator()(bool isBlack, uint32_t, int32_t px, int32_t py, int32_t, int32_t) {
    if (isBlack != black) return false;
    found = true;
    x = px;
    y = py;
    return true;
  }
};

// Saturates instead of wrapping: a run of 70000 is stored as 65535, not as 4464.
uint16_t Clamp16(uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

// Moves one pixel along the vector's repeating move pattern. The index advances even if the step
// would leave the image, but x and y then stay as they were.
bool Pdf417Step(const CImage& image, const CBresenhamVector& vector, unsigned& index, int32_t& x, int32_t& y) {
  const int m = static_cast<int>(vector.GetMove(index)) & 7;
  index = (index + 1) % CBresenhamVector::c_uiMovesCount;
  const int32_t nx = x + CBresenhamParser::c_iDeltaX[m];
  const int32_t ny = y + CBresenhamParser::c_iDeltaY[m];
  if (!image.Contains(nx, ny)) return false;
  x = nx;
  y = ny;
  return true;
}

// The runs and the sum are cleared before anything can fail, so a trace that could not be placed
// has a sum of 0.
int CPdf417TraceReader::ReadTrace(CPdf417Trace& trace, const CImage& image, const CPDF417Barcode& state) {
  trace.runs.clear();
  trace.sum = 0;
  trace.cutShort = false;
  if (!InsideRoi(image, trace.startX, trace.startY)) return kStatusTraceNotPlaced;
  // With polarity 2 the white pixels act as the bars.
  const bool black = state.m_ucPolarity != 2;
  int32_t x = trace.startX, y = trace.startY;
  // A start inside a bar is moved back to the bar's beginning, since the first run would otherwise
  // be too short. If no beginning is reported, the walk starts where it is.
  if (image.IsBlackPixel(x, y) == black) {
    CFirstBlackPixelBackwardEventHandler back(black);
    Parse(back, image, state.Vector(2), x, y);
    unsigned ux = 0, uy = 0;
    if (back.GetStartCoordinates(ux, uy)) {
      x = static_cast<int32_t>(ux);
      y = static_cast<int32_t>(uy);
    }
  } else {
    FirstSymbolPixel look{black};
    Parse(look, image, state.Vector(0), x, y);
    if (!look.found) return kStatusTraceNotPlaced;
    x = look.x;
    y = look.y;
  }
  // Twelve seventeenths of the codeword width, rounded to the nearest pixel: a width of 34 gives
  // 24.
  const uint32_t quiet =
      static_cast<uint32_t>(static_cast<double>(state.m_uiCodewordWidth) / 17.0 * 12.0 + 0.5);
  CLookForQuietZoneOnPDF417 walk(black, quiet, Pdf417RunCapacity(image.m_roi));
  // Only a walk that never turns back can promise that a line seen off its first row and
  // column stays off them.
  if (m_bStopWhenNoRow && CPdf417LineWalker::Plan(state.Vector(0)).monotone) walk.StopWhenNoRow();
  Parse(walk, image, state.Vector(0), x, y);
  trace.cutShort = walk.IsCutShort();
  trace.firstX = walk.m_iFirstX;
  trace.firstY = walk.m_iFirstY;
  trace.lastX = walk.m_iLastX;
  trace.lastY = walk.m_iLastY;
  const uint32_t n = walk.GetRunCount();
  trace.runs.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = walk.GetRun(i);
    trace.runs[i] = Clamp16(r);
    // The sum takes the unclamped run, so it can exceed the total of the stored values.
    trace.sum += r;
  }
  // Too few runs is only a status: the runs and the sum stay filled in for the caller.
  return n < 17 ? kStatusTooFewRuns : kStatusOk;
}

// The stored runs cover the full width, barring clamping, because the white margins are added to
// the outer bars: in a row 100 wide with black from 10 to 89, a first bar of 5 is stored as 15. An
// all-white row gives one run of the full width and leaves the first and last coordinates
// untouched.
void CPdf417TraceReader::ReadHorizontalTrace(CPdf417Trace& trace, const CImage& image, int y) {
  trace.runs.clear();
  trace.sum = 0;
  trace.startX = 0;
  trace.startY = y;
  if (y < 0 || y >= image.m_iHeight || image.m_iWidth <= 0) return;
  const int w = image.m_iWidth;
  trace.sum = static_cast<uint64_t>(w);
  int first = 0;
  while (first < w && !image.IsBlackPixel(first, y)) ++first;
  if (first == w) {
    trace.runs.push_back(Clamp16(static_cast<uint32_t>(w)));
    return;
  }
  // The search from the right needs no bound, as a black pixel is known to exist.
  int last = w - 1;
  while (!image.IsBlackPixel(last, y)) --last;
  uint32_t run = static_cast<uint32_t>(first);  // leading white counts into the first bar
  bool black = true;
  for (int x = first; x <= last; ++x) {
    if (image.IsBlackPixel(x, y) == black) {
      ++run;
    } else {
      trace.runs.push_back(Clamp16(run));
      run = 1;
      black = !black;
    }
  }
  run += static_cast<uint32_t>(w - 1 - last);  // trailing white into the last bar
  trace.runs.push_back(Clamp16(run));
  trace.firstX = first;
  trace.lastX = last;
  trace.firstY = trace.lastY = y;
}

// On success x and y hold the start point whose trace was longer than the minimum, not the bar
// pixel that ReadTrace settled on.
bool CPdf417TraceReader::FindRealStartOfBarcode(const CImage& image, CPDF417Barcode& state, uint32_t minimumLength,
                                                int32_t& x, int32_t& y) {
  const float cx = state.m_xCorners[0].x, cy = state.m_xCorners[0].y;
  // Written as a negated test so that NaN is refused too. The upper bound is the largest float
  // below 2^31, which keeps the casts defined.
  if (!(cx > -1.0f && cy > -1.0f && cx < 2147483520.0f && cy < 2147483520.0f)) return false;
  x = static_cast<int32_t>(cx);
  y = static_cast<int32_t>(cy);
  if (!InsideRoi(image, x, y)) return false;
  unsigned index = 0;
  CPdf417Trace trace;
  for (uint32_t i = 0; i < c_uiMaximumTracesToPerform; ++i) {
    trace.startX = x;
    trace.startY = y;
    // The status can be ignored: a trace that was not placed has sum 0 and fails the length test.
    ReadTrace(trace, image, state);
    if (trace.sum > minimumLength) return true;
    // The index carries over between rounds, so the steps follow the slanted line instead of
    // repeating its first move.
    if (!Pdf417Step(image, state.Vector(3), index, x, y)) return false;
  }
  return false;
}

}  // namespace tnbc
