// Detection handling of CBarcodeReader: the held detection, storing valid and corrupted
// results, and the clean-barcode tests that let an undecoded detection be stored at once.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/common/CBarcodeUtils.h"
#include "barcode/1d/decoders/CFormatDecoder.h"
#include "barcode/1d/detector/CBarcodeMerger.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/1d/reader/CFalsePositiveClassification.h"
#include "barcode/1d/reader/CTraceRecordsAnalyzer.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CHistogram.h"
#include "barcode/common/CHistogramBuilder.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CQuadrilateralToRectangle.h"

namespace tnbc {

namespace {

// Every detection is read, compared with the detection currently held, and then stored, held for
// further sightings or dropped. OnBarcodeDetected drives this: it takes a remembered reading or
// makes a new one, may try a second decoding, and then uses IsSameArea to decide whether the held
// area grows or gives way. SaveBarcodeCandidate sends a barcode to the valid or the corrupted
// records, and stored areas are blanked on the page, which also makes the remembered readings
// stale. The members held, nothingHeld, sameCount and maxTries carry the sequence from one
// detection to the next, while traceRecords belongs to a single reading. OnEndDetection stores
// what is left once detections stop.
struct IntCorners {
  int32_t x[4];
  int32_t y[4];
  explicit IntCorners(const CBarcodePosition& p)
      : x{TruncateToInt32(p.x1), TruncateToInt32(p.x2), TruncateToInt32(p.x3), TruncateToInt32(p.x4)},
        y{TruncateToInt32(p.y1), TruncateToInt32(p.y2), TruncateToInt32(p.y3), TruncateToInt32(p.y4)} {}
};

// Axis-aligned box of the four corners (integers), optionally clamped to the image.
struct Box {
  // Held in 64 bits so that differences and unions of extreme 32-bit corners cannot overflow.
  int64_t left, top, right, bottom;
  // Distance between corner coordinates, not a pixel count: corners at 10 and 19 give 9 although
  // ten columns are covered. Callers that need pixels add 1.
  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
};

Box BoxOf(const IntCorners& c) {
  Box b{c.x[0], c.y[0], c.x[0], c.y[0]};
  for (int k = 1; k < 4; ++k) {
    b.left = std::min<int64_t>(b.left, c.x[k]);
    b.right = std::max<int64_t>(b.right, c.x[k]);
    b.top = std::min<int64_t>(b.top, c.y[k]);
    b.bottom = std::max<int64_t>(b.bottom, c.y[k]);
  }
  return b;
}

// A box wholly off the page collapses onto the nearest edge: 120..150 on a page 100 wide becomes
// 99..99. The limits never go below 0, so an empty image gives a box at 0.
Box Clamped(Box b, const CImage& image) {
  const auto clamp = [](int64_t v, int64_t high) { return std::max<int64_t>(0, std::min(v, high)); };
  const int64_t w = std::max(image.m_iWidth - 1, 0), h = std::max(image.m_iHeight - 1, 0);
  return Box{clamp(b.left, w), clamp(b.top, h), clamp(b.right, w), clamp(b.bottom, h)};
}

// Two empty run lists count as equal, so detections without runs match each other here. A non-zero
// count without digits never matches.
bool SameRuns(const CNormalizedRuns& a, const CNormalizedRuns& b) {
  if (a.count != b.count) return false;
  if (a.count == 0) return true;
  if (a.digits == nullptr || b.digits == nullptr) return false;
  return std::memcmp(a.digits, b.digits, a.count) == 0;
}

void CopyRuns(const CNormalizedRuns& from, CNormalizedRuns& to) {
  to.Resize(from.count);
  if (from.count != 0 && from.digits != nullptr) std::memcpy(to.digits, from.digits, from.count);
}

// All four edges of the region are inclusive.
bool InsideRoi(const CRoi& roi, int64_t x, int64_t y) {
  return x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
}

// Angle in degrees modulo 360 within 5 degrees of `target` (either side).
bool Near(double angle, double target) {
  // fmod keeps the sign, so negative angles are lifted into 0..360 first. Differences above 180
  // are then taken the short way round: 358 against target 0 gives 358, then 2, and passes.
  double a = std::fmod(angle, 360.0);
  if (a < 0.0) a += 360.0;
  double d = std::fabs(a - target);
  if (d > 180.0) d = 360.0 - d;
  return d <= 5.0;
}

// Black pixels per column (perColumn) or per row of a rectified copy of the inclusive page
// box; false when the profile has a partial line for every tenth line or more.
bool HasCleanProfile(const CImage& image, int64_t left, int64_t top, int64_t right,
                     int64_t bottom, bool perColumn) {
  // The last column and row are left out of the size, so a box one pixel wide or high has no
  // extent and is refused.
  const int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return false;
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float r = static_cast<float>(right), b = static_cast<float>(bottom);
  CImage rectified(static_cast<int>(w), static_cast<int>(h), false);
  CQuadrilateralToRectangle::GetRectangleImage(rectified, image,
                                               CBarcodePosition{l, t, r, t, r, b, l, b});
  const uint32_t lines = static_cast<uint32_t>(perColumn ? w : h);
  const int64_t across = perColumn ? h : w;
  CHistogram profile(lines);
  CHistogramBuilder::ComputeHisto(rectified, profile, perColumn);
  // A line is clean when it is nearly all white or nearly all black. With 50 pixels across, the
  // tolerance is 5, and counts from 5 to 45 are partial. Below 10 pixels across the tolerance is
  // 0, which makes every line partial and the profile fail.
  const int64_t tolerance = across / 10;
  int64_t partial = 0;
  for (uint32_t i = 0; i < lines; ++i) {
    const int64_t count = profile.GetBins()[i];
    if (tolerance <= count && count + tolerance <= across) ++partial;
  }
  // Multiplying avoids a rounded quotient: of 200 lines, 19 partial ones pass (190 < 200) and 20
  // do not.
  return partial * 10 < static_cast<int64_t>(lines);
}

// A quiet-zone box clamped to the page: more than one pixel and under 10 % black.
bool IsQuietBox(const CImage& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // The box must be given in ascending order; a reversed one is refused below. A box beyond the
  // page edge is clamped onto the edge line, so the pixels on that line are what gets counted.
  const Box b = Clamped(Box{left, top, right, bottom}, image);
  const int64_t area = (b.right - b.left + 1) * (b.bottom - b.top + 1);
  if (b.right < b.left || b.bottom < b.top || area <= 1) return false;
  const int64_t black = image.CountBlackPixels(static_cast<int>(b.left), static_cast<int>(b.top),
                                               static_cast<int>(b.right), static_cast<int>(b.bottom));
  // Strictly under a tenth: an area of 100 pixels passes with 9 black ones and fails with 10.
  return black * 10 < area;
}

// Mean black 4 and mean white 3 give 3*4 + 2*3 = 18 pixels. The negated comparison also catches a
// value that is not a number, and the cap keeps the conversion to an integer in range.
int64_t QuietZoneWidth(const cBarcode& barcode) {
  const double q = 3.0 * barcode.meanBlack + 2.0 * barcode.meanWhite;
  if (!(q > 0.0)) return 0;
  return q >= 1.0e9 ? INT64_C(1000000000) : static_cast<int64_t>(q);
}

// Corners of a record in the order of its reading direction, and the reading angle.
void WriteCorners(const cBarcode& b, BARCODE& record) {
  const IntCorners c(b.position);
  // Record corner k takes source corner order[k]. A reversed reading shifts the order by two
  // places, a half turn of the rectangle, in both the horizontal and the vertical case.
  int order[4] = {0, 1, 2, 3};
  const bool vertical = b.IsVertical();
  if (!vertical && b.reversed) {
    const int o[4] = {2, 3, 0, 1};
    std::copy(o, o + 4, order);
  } else if (vertical && !b.reversed) {
    const int o[4] = {3, 2, 1, 0};
    std::copy(o, o + 4, order);
  } else if (vertical && b.reversed) {
    const int o[4] = {1, 0, 3, 2};
    std::copy(o, o + 4, order);
  }
  int32_t* xs[4] = {&record.x1, &record.x2, &record.x3, &record.x4};
  int32_t* ys[4] = {&record.y1, &record.y2, &record.y3, &record.y4};
  for (int k = 0; k < 4; ++k) {
    *xs[k] = c.x[order[k]];
    *ys[k] = c.y[order[k]];
  }
  double angle = b.angle;
  // The reading runs the other way, so the angle turns by half a circle: 200 becomes 380 and is
  // brought back to 20.
  if (b.reversed) {
    angle += 180.0;
    if (angle >= 360.0) angle -= 360.0;
  }
  record.skewAngle = angle;
}

// After a store (or a refusal): the barcode's reading is forgotten.
void ResetAfterSave(cBarcode& b) {
  // The position is zeroed as well, so blanking and writing the record must be finished before
  // this is called.
  b.result.EmptyText();
  b.flags = 0;
  b.checked = 0;
  b.type = 0;
  b.angle = 0.0;
  b.ResetRunStatistics();
  b.position = CBarcodePosition{};
}

}  // namespace

// The runs are copied into the target's own storage, so a later reading into the source leaves the
// held detection as it is. The angle is normalized on the way, and the text is copied up to its
// first zero byte.
void CBarcodeReader::CopyDetection(const cBarcode& from, cBarcode& to) {
  to.polarity = from.polarity;
  to.angle = NormalizeAngle(from.angle);
  to.sumBlack = from.sumBlack;
  to.countBlack = from.countBlack;
  to.meanBlack = from.meanBlack;
  to.sumWhite = from.sumWhite;
  to.countWhite = from.countWhite;
  to.meanWhite = from.meanWhite;
  to.reversed = from.reversed;
  to.checked = from.checked;
  to.directions = from.directions;
  to.scanX = from.scanX;
  to.scanY = from.scanY;
  to.type = from.type;
  to.flags = from.flags;
  to.startX = from.startX;
  to.startY = from.startY;
  to.endX = from.endX;
  to.endY = from.endY;
  CopyRuns(from.runs, to.runs);
  to.position = from.position;
  const char* text = from.result.GetText();
  to.result.SetText(text, std::strlen(text));
}

// Sets how many sightings an undecoded area may collect before OnBarcodeDetected stores it. A
// maxTries of 0 means not yet computed, which is how a new sequence asks for a fresh limit.
void CBarcodeReader::ComputeMaxTriesCountForTheSameBarcode(int y0, int y1, int y2, int y3,
                                                            unsigned char performance,
                                                            int verticalDpi) {
  const int64_t h = static_cast<int64_t>(std::max({y0, y1, y2, y3})) - std::min({y0, y1, y2, y3});
  const auto formula = [&]() -> int32_t {
    if ((performance & 1) == 0) return 3;
    // The smallest of a quarter of the height, 0.7 of the resolution (at least 5) and 50. Height
    // 120 at 200 dpi gives min(30, 140, 50) = 30. A height under 4 truncates to 0, and then the
    // first sighting already reaches the limit.
    const double limit = std::min({0.25 * static_cast<double>(h),
                                   std::max(0.7 * verticalDpi, 5.0), 50.0});
    return static_cast<int32_t>(limit);
  };
  const int32_t height = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
  if (maxTries == 0) {
    heldHeight = height;
    // Recomputed only for a taller detection, so the limit follows the tallest one seen and lower
    // ones cannot shorten it. At 50 the ceiling is reached and no height can raise it further.
    maxTries = formula();
  } else if (maxTries != 50 && (performance & 1) != 0 && height > heldHeight) {
    heldHeight = height;
    maxTries = formula();
  }
}

// Decides whether two detections show the same symbol, by overlap of their clamped boxes and by
// their runs. Boxes that merely touch do not overlap.
bool CBarcodeReader::IsSameArea(const CImage& image, const cBarcode& heldDetection,
                                const cBarcode& current) {
  const Box h = Clamped(BoxOf(IntCorners(heldDetection.position)), image);
  const Box n = Clamped(BoxOf(IntCorners(current.position)), image);
  if (!(n.right > h.left && h.right > n.left && n.bottom > h.top && h.bottom > n.top)) {
    return false;
  }
  const int64_t iw = std::min(n.right, h.right) - std::max(n.left, h.left);
  const int64_t ih = std::min(n.bottom, h.bottom) - std::max(n.top, h.top);
  if (iw <= 0 && ih <= 0) return false;  // a single point
  // Equal runs settle the question for any overlap, however small. This is also the only way a box
  // without width or height can match, since its shared area is 0.
  if (SameRuns(heldDetection.runs, current.runs)) return true;
  const float aI = static_cast<float>(iw) * static_cast<float>(ih);
  const float aH = static_cast<float>(h.Width()) * static_cast<float>(h.Height());
  const float aN = static_cast<float>(n.Width()) * static_cast<float>(n.Height());
  // The held box lies wholly inside one more than twice as large, for example 1000 inside 2500.
  // Without this line the 0.7 test below would accept it, because the held box is fully covered.
  if (aI == aH && aN > 2.0f * aH) return false;
  // The part of the union that is not shared. Boxes of 300000 and 600000 sharing 290000 leave
  // 10000 + 310000 = 320000, which lies between 290000 and 580000, so the next line separates them
  // although 290000 exceeds 0.7 * 300000.
  const float rest = (aH - aI) + (aN - aI);
  if (aI > 200000.0f && aI < 800000.0f && aI < rest && rest < 2.0f * aI) return false;
  // Covering either box is enough: a detection of area 100 with 80 inside a much larger held box
  // still counts as the same.
  return aI > 0.7f * aH || aI > 0.7f * aN;
}

// Handles one detection from reading to storing. Three decisions follow each other: is it decoded,
// does it continue the held sequence, and which of the two, current or held, is stored now. The
// order matters because the current barcode is reset once stored and held is overwritten last.
int32_t CBarcodeReader::OnBarcodeDetected(c1DBarcodeScanner& scanner, CImage& image,
                                          const CBresenhamFourVectors& vectors,
                                          cBarcode& barcode, CProcessMonitor& monitor) {
  // The perfect-barcode and PDF417 tests further down judge these records, so they must come from
  // this detection alone.
  traceRecords.Clear();
  standing_.clear();
  {
    const IntCorners c(barcode.position);
    ComputeMaxTriesCountForTheSameBarcode(c.y[0], c.y[1], c.y[2], c.y[3], scanner.performance,
                                          static_cast<int>(image.m_uiVerticalDpi));
  }
  // Kept before the reading, because verifying a second attempt starts from the detection's own
  // point whatever the reading leaves in the barcode.
  const int32_t startX = barcode.startX, startY = barcode.startY;
  // A detection that brings exactly the inputs of an earlier reading of this pass is read
  // as that one was.
  CReadingMemo::Entry* reading = nullptr;
  bool decoded;
  int32_t readStatus;
  if (readings.Active()) {
    CReadingMemo::Key key;
    CReadingMemo::MakeKey(key, image, scanner, barcode, vectors, RunLimit(barcode.meanBlack),
                          RunLimit(barcode.meanWhite), LeftEdgeStepKey(barcode));
    reading = readings.Find(key);
    if (reading != nullptr) {
      // The replay fills both the barcode and the trace records, so the later tests that look at
      // the records behave as after a real reading.
      readings.CountReplay();
      CReadingMemo::ReplayRead(*reading, barcode, traceRecords);
      readStatus = reading->readStatus;
      decoded = readStatus == kStatusOk;
    } else {
      readStatus = BAR_ReadBarcode(image, scanner, barcode, vectors);
      decoded = readStatus == kStatusOk;
      reading = readings.Add(std::move(key), readStatus, barcode, traceRecords);
    }
  } else {
    readStatus = BAR_ReadBarcode(image, scanner, barcode, vectors);
    decoded = readStatus == kStatusOk;
  }
  // A symbol read whole whose value the page's layout alone refuses has been read: the
  // attempts for undecodable areas (and the passes that retry them) would only read it
  // again, and a value of theirs would be another reading of the same bars.
  const bool settled = readStatus == c_iReadRefused;
  // What is held is normally a detection that failed to decode, so one with identical runs skips
  // the second attempt. The nothingHeld check keeps leftover contents of held from being compared.
  const bool sameRuns = !nothingHeld && SameRuns(barcode.runs, held.runs);
  if (monitor.HasElapsed()) return kStatusTimeLimit;
  if (!decoded && !sameRuns && !settled) {
    if (reading == nullptr) {
      decoded = TryHarderToDecodeBarcode(barcode, startX, startY, scanner, image, vectors);
    } else {
      // The second attempt depends on nothing but what the reading left; its verifying
      // trace starts from this detection's own start point.
      unsigned typical = 0;
      bool again;
      if (reading->hasSecondAttempt) {
        reading->afterSecondAttempt.Give(barcode);
        typical = reading->typicalRunCount;
        again = reading->secondAttemptDecoded;
      } else {
        again = DecodeOnceMore(barcode, scanner, image, vectors, typical);
        // Taken before the verification, so the entry keeps just what DecodeOnceMore left.
        // Verification is repeated for every detection, even when the attempt itself is replayed.
        reading->afterSecondAttempt.Take(barcode);
        reading->typicalRunCount = typical;
        reading->secondAttemptDecoded = again;
        reading->hasSecondAttempt = true;
      }
      decoded = again && VerifyDecodedValue(barcode, startX, startY, image, vectors, typical);
    }
  }

  // The count without this detection. It is needed when held is saved below, because sameCount may
  // already have been set to 0 by storing the current one.
  previousSameCount = sameCount;
  unsigned n = sameCount;
  bool holdNew = false;
  bool saveHeld = false;
  if (nothingHeld) {
    CopyDetection(barcode, held);
    sameCount = 1;
    n = 1;
    nothingHeld = false;
  } else if (IsSameArea(image, held, barcode)) {
    // The held area grows to the union of both boxes (taken before clamping).
    const Box a = BoxOf(IntCorners(held.position));
    const Box b = BoxOf(IntCorners(barcode.position));
    const float left = static_cast<float>(std::min(a.left, b.left));
    const float top = static_cast<float>(std::min(a.top, b.top));
    const float right = static_cast<float>(std::max(a.right, b.right));
    const float bottom = static_cast<float>(std::max(a.bottom, b.bottom));
    held.position = CBarcodePosition{left, top, right, top, right, bottom, left, bottom};
    // The held runs follow the newest sighting while the area keeps growing, so the next
    // comparison of runs is against the latest detection.
    CopyRuns(barcode.runs, held.runs);
    ++sameCount;
    n = sameCount;
  } else {
    // Another area begins. The held detection is saved only if it was seen often enough, with a
    // threshold that depends on whether the current one was read; otherwise it is overwritten at
    // the end and leaves no record.
    holdNew = true;
    saveHeld = decoded || settled
                   ? n >= c_uiMinSameDetectionToSavePreviousBarcodeWhenCurrentIsDecoded
                   : n >= c_uiMinSameDetectionToSavePreviousBarcode;
  }

  bool storedCurrent = false;
  if (decoded) {
    // A full buffer is also reported right after the last free slot was used, so this status does
    // not mean that the current barcode was lost. The held detection is not saved in that case.
    if (!SaveBarcodeCandidate(barcode, scanner, image, n)) return kStatusBufferFull;
    storedCurrent = true;
  } else if (settled) {
    // As a stored value: blanked (the page changed), the held sequence ended.
    Blank(image, barcode.position);
    readings.Forget();
    ResetAfterSave(barcode);
    ++settledCount;
    storedCurrent = true;
  } else if (ShouldSaveCurrentDetectedBarcode(false, barcode, image, !scanner.slowPass)) {
    if (!SaveBarcodeCandidate(barcode, scanner, image, 0)) return kStatusBufferFull;
    storedCurrent = true;
  } else if (CTraceRecordsAnalyzer::IsPdf417Barcode(traceRecords)) {
    // A symbol taken for PDF417 leaves no record. It is only blanked, and it does not trigger the
    // limit on sightings.
    Blank(image, barcode.position);
    readings.Forget();
  } else {
    // For a new area, sameCount still counts the previous held detection here, which is the one
    // saveHeld stores.
    saveHeld = saveHeld || static_cast<int64_t>(sameCount) >= maxTries;
  }
  if (storedCurrent) {
    sameCount = 0;
    // Makes the next detection compute its own limit.
    maxTries = 0;
    nothingHeld = true;
  }

  if (saveHeld) {
    const bool stored = SaveBarcodeCandidate(held, scanner, image, previousSameCount);
    sameCount = 0;
    nothingHeld = true;
    if (!stored) return kStatusBufferFull;
  }
  // Must come after held was saved above, since the copy replaces it. A current barcode that was
  // stored has been reset and must not be held.
  if (!storedCurrent && holdNew) {
    CopyDetection(barcode, held);
    sameCount = 1;
    nothingHeld = false;
  }
  return kStatusOk;
}

void CBarcodeReader::Blank(CImage& image, const CBarcodePosition& position) {
  CCopyBarcode::RemoveBarcode(image, position);
  // The separate page for quiet zones is optional. When present it is blanked along with the
  // image, so both keep showing the same remaining symbols.
  if (quietZonePage != nullptr) CCopyBarcode::RemoveBarcode(*quietZonePage, position);
}

double CBarcodeReader::LeftEdgeStepKey(const cBarcode& barcode) {
  // FindLeftEdgePixel compares whole step counts (from 1 on) with the limit: limits with
  // the same whole part act alike, and one that is not a number (or below 0) stops at once.
  const double limit = LeftEdgeStepLimit(barcode);
  // Limits 3.2 and 3.9 both give key 3 and can share one remembered reading.
  return limit >= 0.0 ? std::floor(limit) : -1.0;
}

bool CBarcodeReader::ShouldSaveCurrentDetectedBarcode(bool decoded, const cBarcode& barcode,
                                                      const CImage& image, bool allowAreaTest) {
  if (decoded) return true;
  if (CTraceRecordsAnalyzer::SeemsLikeAPerfectBarcode(traceRecords) ||
      IsHorizontalBarcode(image, barcode, allowAreaTest) ||
      IsVerticalBarcode(image, barcode, allowAreaTest)) {
    // The count is cleared only after the tests, because the area tests compare it with their own
    // minimum.
    sameCount = 0;
    return true;
  }
  return false;
}

// Returns whether there is still room afterwards, not whether something was stored. With room for
// five results, storing the fifth returns false, and a missing buffer counts as full.
bool CBarcodeReader::SaveBarcodeCandidate(cBarcode& barcode, c1DBarcodeScanner& scanner,
                                          CImage& image, unsigned sightings) {
  traceRecords.Clear();
  const float lastX = static_cast<float>(image.m_iWidth - 1);
  const float lastY = static_cast<float>(image.m_iHeight - 1);
  CBarcodePosition& p = barcode.position;
  // Moves corners that lie exactly on the last column one pixel inward: on a width of 100, 99
  // becomes 98. The barcode itself is changed, so the record and the blanking both use the moved
  // corners.
  for (float* x : {&p.x1, &p.x2, &p.x3, &p.x4}) {
    if (*x == lastX) *x = lastX - 1.0f;
  }
  for (float* y : {&p.y1, &p.y2, &p.y3, &p.y4}) {
    if (*y == lastY) *y = lastY - 1.0f;
  }
  // Type and text are both required for a valid record; a barcode lacking either goes to the
  // corrupted ones.
  if (barcode.type != 0 && barcode.result.GetText()[0] != '\0') {
    if (scanner.results == nullptr || scanner.validCount >= scanner.maxResults) return false;
    SaveValidBarcode(barcode, scanner, image, sightings);
    return scanner.validCount < scanner.maxResults;
  }
  if (scanner.corrupted == nullptr || scanner.corruptedCount >= scanner.maxCorrupted) {
    return false;
  }
  SaveCorruptedBarcode(barcode, scanner, image, sightings);
  return scanner.corruptedCount < scanner.maxCorrupted;
}

void CBarcodeReader::SaveValidBarcode(cBarcode& barcode, c1DBarcodeScanner& scanner,
                                      CImage& image, unsigned sightings) {
  // A false positive is neither recorded nor blanked, only reset, so its area stays on the page.
  if (!CFalsePositiveClassification::IsFalsePositiveBarcode(barcode, image, sightings,
                                                            scanner.slowPass)) {
    // A type that was not asked for gets no record, but its area is still blanked below.
    if ((scanner.typeMask & static_cast<uint32_t>(barcode.type)) != 0) {
      const char* text = barcode.result.GetText();
      const size_t length = std::strlen(text);
      barcode.checked = CFormatDecoder::HasCorrectChecksum(barcode.checked != 0, barcode.type,
                                                           text, static_cast<unsigned>(length))
                            ? 1
                            : 0;
      // The slot after the last valid record serves as working space. It counts as a result only
      // once validCount grows, so a record that was merged is simply overwritten by the next.
      BARCODE& record = scanner.results[scanner.validCount];
      record = BARCODE{};
      WriteCorners(barcode, record);
      record.polarity = barcode.polarity;
      record.hasChecksum = barcode.checked;
      record.type = barcode.type;
      record.scaleX = scanner.scaleX;
      record.scaleY = scanner.scaleY;
      record.offsetX = scanner.offsetX;
      record.offsetY = scanner.offsetY;
      record.flags = barcode.flags;
      // Longer texts are cut at 100 bytes. The record was zeroed before, so shorter texts end in a
      // zero byte.
      std::memcpy(record.value, text, std::min<size_t>(length, 100));
      if (!CBarcodeMerger::Merge(scanner.results, static_cast<uint32_t>(scanner.validCount),
                                 record)) {
        ++scanner.validCount;
      }
    }
    Blank(image, barcode.position);
    // The blanking changed pixels that remembered readings were made from, so they must not be
    // replayed.
    readings.Forget();
  }
  ResetAfterSave(barcode);
}

void CBarcodeReader::SaveCorruptedBarcode(cBarcode& barcode, c1DBarcodeScanner& scanner,
                                          CImage& image, unsigned sightings) {
  if (!CFalsePositiveClassification::IsFalsePositiveBarcode(barcode, image, sightings,
                                                            scanner.slowPass)) {
    // An area narrower or lower than one pixel of the host's image is not worth a record.
    const Box box = BoxOf(IntCorners(barcode.position));
    const float scale = UsableScale(scanner.scaleX);
    const auto spans = [scale](int64_t low, int64_t high) {
      // With scale 4, an extent from 10 to 13 gives 10.75, which truncates to 10 and is too small;
      // 10 to 14 gives 11 and counts.
      const float scaled = static_cast<float>(low) + static_cast<float>(high - low) / scale;
      return TruncateToInt32(scaled) != low;
    };
    // Both directions must span a host pixel. An area that fails gets no record but is blanked all
    // the same.
    if (spans(box.left, box.right) && spans(box.top, box.bottom)) {
      BARCODE& record = scanner.corrupted[scanner.corruptedCount];
      record = BARCODE{};
      WriteCorners(barcode, record);
      record.polarity = barcode.polarity;
      record.hasChecksum = barcode.checked;
      record.type = barcode.type;
      record.scaleX = scanner.scaleX;
      record.scaleY = scanner.scaleY;
      record.offsetX = scanner.offsetX;
      record.offsetY = scanner.offsetY;
      ++scanner.corruptedCount;
    }
    Blank(image, barcode.position);
    readings.Forget();
  }
  ResetAfterSave(barcode);
}

int32_t CBarcodeReader::OnEndDetection(c1DBarcodeScanner& scanner, CImage& image,
                                       cBarcode& barcode) {
  traceRecords.Clear();
  // A count of 0 means that no sequence is open and nothing is stored. The barcode to store is the
  // one passed in; the members supply only its number of sightings.
  if (sameCount != 0 && !SaveBarcodeCandidate(barcode, scanner, image, sameCount)) {
    return kStatusBufferFull;
  }
  return kStatusOk;
}

// Two independent ways to accept: an exact upright rectangle with clean columns and quiet zones on
// both sides, or, where allowed, an area seen often enough that consists of bars. The corners must
// lie in the region of interest and the angle near 0 or 180 for either.
bool CBarcodeReader::IsHorizontalBarcode(const CImage& image, const cBarcode& barcode,
                                         bool allowAreaTest) const {
  const IntCorners c(barcode.position);
  for (int k = 0; k < 4; ++k) {
    if (!InsideRoi(image.m_roi, c.x[k], c.y[k])) return false;
  }
  if (!Near(barcode.angle, 0.0) && !Near(barcode.angle, 180.0)) return false;
  const int64_t x0 = c.x[0], y0 = c.y[0], x1 = c.x[1], y2 = c.y[2];
  const int64_t W = std::llabs(x1 - x0), H = std::llabs(y2 - y0);
  // The truncated corners must form an exact rectangle more than three times as wide as high: a
  // height of 40 needs a width of at least 121.
  if (c.y[0] == c.y[1] && c.y[2] == c.y[3] && c.x[1] == c.x[2] && c.x[0] == c.x[3] && W > 3 * H) {
    const int64_t left = std::min(x0, x1), right = std::max(x0, x1);
    const int64_t top = std::min(y0, y2), bottom = std::max(y0, y2);
    if (HasCleanProfile(image, left, top, right, bottom, true)) {
      const int64_t q = QuietZoneWidth(barcode);
      // The boxes lie left of corner 0 and right of corner 1, from the row of corner 0 down to
      // that of corner 2. Corner 0 must therefore be the upper left one for this to succeed,
      // although the profile above accepts any order.
      if (IsQuietBox(image, x0 - q, y0, x0 - 1, y2) && IsQuietBox(image, x1 + 1, y0, x1 + q, y2)) {
        return true;
      }
    }
  }
  if (!allowAreaTest) return false;
  const int64_t area = std::llabs(x1 - x0) * std::llabs(static_cast<int64_t>(c.y[3]) - y0);
  // An area above 200000 needs at least 6 sightings, a smaller one at least 21, because the
  // comparison below refuses an equal count.
  const uint32_t needed = area > 200000 ? 5 : 20;
  if (sameCount <= needed) return false;
  return AreaContainsSingleBarcode(image, barcode.position, true);
}

bool CBarcodeReader::IsVerticalBarcode(const CImage& image, const cBarcode& barcode,
                                       bool allowAreaTest) const {
  const IntCorners c(barcode.position);
  for (int k = 0; k < 4; ++k) {
    if (!InsideRoi(image.m_roi, c.x[k], c.y[k])) return false;
  }
  if (!Near(barcode.angle, 90.0) && !Near(barcode.angle, 270.0)) return false;
  const int64_t x0 = c.x[0], y0 = c.y[0], y1 = c.y[1], x2 = c.x[2], y2 = c.y[2], x3 = c.x[3];
  const int64_t longSide = std::llabs(y1 - y0), shortSide = std::llabs(x0 - x2);
  // Here corners 0 and 1 span the long side, so the pairs that must agree differ from the
  // horizontal case.
  if (c.x[0] == c.x[1] && c.x[2] == c.x[3] && c.y[1] == c.y[2] && c.y[0] == c.y[3] &&
      longSide > 3 * shortSide) {
    const int64_t left = std::min(x0, x2), right = std::max(x0, x2);
    const int64_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    // Rows of the page cross the bars of a vertical barcode.
    if (HasCleanProfile(image, left, top, right, bottom, false)) {
      const int64_t q = QuietZoneWidth(barcode);
      if (IsQuietBox(image, x0, y0 - q, x3, y0 - 1)) {
        // Once the box above is quiet, the box below decides alone and no area test follows. If
        // the box above is not quiet, the area test can still accept the barcode.
        return IsQuietBox(image, x0, y2 + 1, x3, y2 + q);
      }
    }
  }
  if (!allowAreaTest) return false;
  const int64_t area = std::llabs(x2 - x3) * std::llabs(y0 - static_cast<int64_t>(c.y[3]));
  const uint32_t needed = area > 200000 ? 5 : 20;
  if (sameCount <= needed) return false;
  return AreaContainsSingleBarcode(image, barcode.position, false);
}

// Cuts the area out, splits it into segments and accepts it when enough long bars fill most of it.
bool CBarcodeReader::AreaContainsSingleBarcode(const CImage& image,
                                               const CBarcodePosition& position,
                                               bool horizontal) {
  const Box box = BoxOf(IntCorners(position));
  const int64_t W = box.Width() + 1, H = box.Height() + 1;
  // Small areas are refused, including one of exactly 200 by 200 pixels.
  if (W * H <= 40000) return false;
  // Areas larger than the page are no single barcode either (and would ask for an absurd
  // rectified image).
  if (W * H > static_cast<int64_t>(image.m_iWidth) * image.m_iHeight + 1) return false;
  const float l = static_cast<float>(box.left), t = static_cast<float>(box.top);
  const float r = static_cast<float>(box.right), b = static_cast<float>(box.bottom);
  CImage rectified(static_cast<int>(W), static_cast<int>(H), false);
  CQuadrilateralToRectangle::GetRectangleImage(rectified, image,
                                               CBarcodePosition{l, t, r, t, r, b, l, b});
  SegmentationParameters params;
  params.minFillRatio = 0.5;
  params.maxFillRatio = 1.0;
  // Only segments running along at least 80 % of the bar direction count: a horizontal barcode 250
  // high needs bars at least 200 high and 2 wide. For a vertical one the two limits change places.
  params.minWidth = horizontal ? 2u : static_cast<uint32_t>(0.8 * static_cast<double>(W));
  params.minHeight = horizontal ? static_cast<uint32_t>(0.8 * static_cast<double>(H)) : 2u;
  CRoi whole;
  whole.left = 0;
  whole.right = rectified.m_iWidth - 1;
  whole.top = 0;
  whole.bottom = rectified.m_iHeight - 1;
  cBlobList blobs;
  if (CImageSegmentation::GetImageSegments(blobs, rectified, params, whole) != kStatusOk) {
    return false;
  }
  // This also keeps an empty list away from GetBoundingBox, whose result would then be an inverted
  // box.
  if (blobs.m_uiCount < 14) return false;
  CRectangle<int> around;
  GetBoundingBox(blobs, rectified, around);
  const int64_t covered = (static_cast<int64_t>(around.right) - around.left + 1) *
                          (static_cast<int64_t>(around.bottom) - around.top + 1);
  // The bars together must span the area: of 60000 pixels, their common box has to cover more than
  // 48000.
  return static_cast<double>(covered) > 0.8 * static_cast<double>(W * H);
}

void CBarcodeReader::GetBoundingBox(const cBlobList& blobs, const CImage& image,
                                    CRectangle<int>& box) {
  // Starts inverted, with the low edges at the image size and the high edges at 0, so that the
  // first blob replaces them.
  box = CRectangle<int>(image.m_iWidth, image.m_iHeight, 0, 0);
  for (const cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext) {
    box.left = std::min(box.left, b->m_iLeft);
    box.top = std::min(box.top, b->m_iTop);
    box.right = std::max(box.right, b->m_iRight);
    box.bottom = std::max(box.bottom, b->m_iBottom);
  }
}

}  // namespace tnbc
