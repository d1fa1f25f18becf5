/*
 * Scans a page for PDF417 symbols and fills an array of result records, plus a list of places
 * where a symbol may be but was not read. ProcessImage prepares the array and lets RunPasses
 * search the page in both polarities, before and after a median step. In each pass a loop
 * alternates detection and reading; a decoded symbol is stored and removed from the shared image,
 * while repeated failures at one place become a possible location. Locations are then merged and
 * those overlapping a result dropped. GetPossibleLocationRoi hands out a location's window, and
 * AddBarcode and AddRotatedBarcode map records found in a scaled or turned part back to page
 * coordinates and append them.
 */
#include "barcode/2d/pdf417/CPdf417Scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "barcode/2d/pdf417/CPDF417Reader.h"
#include "barcode/2d/pdf417/CPdf417Detector.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImageFilter.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

// Flips every stored byte, row padding included, so a second call restores the image exactly.
void InvertImage(CImage& image) {
  const size_t bytes = static_cast<size_t>(image.m_iStride) * static_cast<size_t>(image.m_iHeight);
  for (size_t i = 0; i < bytes; ++i) image.m_pData[i] = static_cast<unsigned char>(~image.m_pData[i]);
}

// trunc(v) for a coordinate; false when v is no number or beyond 32 bits.
bool ToCoordinate(float v, int32_t& out) {
  // The bound is the largest float below 2^31, so the cast cannot overflow. The negated form also
  // rejects NaN, for which both comparisons are false.
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A corner without a usable coordinate becomes 0, so the decoded text is kept even when a corner
// is not.
int32_t TruncateCorner(float v) {
  int32_t out = 0;
  return ToCoordinate(v, out) ? out : 0;
}

bool ValidScale(float s) { return s > 0.0f && std::isfinite(s); }

// Quarter turns for the location: a mode with bit 1 or 2 gives 0 or 2 for flip 0 or 1, the other
// modes give 3 or 1.
uint8_t RotationCode(const CPDF417Barcode& state) {
  if ((state.m_ucOrientationMode & 3) != 0) return static_cast<uint8_t>(2 * state.m_ucFlip);
  return static_cast<uint8_t>(2 * (1 - state.m_ucFlip) + 1);
}

// Axis-aligned box of the state's corners: min x, min y, max x, max y.
void CornerBox(const CPDF417Barcode& state, float box[4]) {
  box[0] = box[2] = state.m_xCorners[0].x;
  box[1] = box[3] = state.m_xCorners[0].y;
  for (int k = 1; k < 4; ++k) {
    box[0] = std::min(box[0], state.m_xCorners[k].x);
    box[1] = std::min(box[1], state.m_xCorners[k].y);
    box[2] = std::max(box[2], state.m_xCorners[k].x);
    box[3] = std::max(box[3], state.m_xCorners[k].y);
  }
}

// Leaves the corners to the caller, since both callers compute them in page coordinates.
void CopyCommonFields(tagSC_PDF417_BARCODE& out, const tagSC_PDF417_BARCODE& in) {
  out.angle = in.angle;
  out.passTag = in.passTag;
  out.errorCorrectionLevel = in.errorCorrectionLevel;
  out.confidence = in.confidence;
  out.rows = in.rows;
  out.columns = in.columns;
  // The stored length never claims more bytes than the value field holds.
  out.length = std::min<uint32_t>(in.length, sizeof out.value);
  std::memcpy(out.value, in.value, out.length);
}

}  // namespace

// The array comes from malloc in ProcessImage, hence free.
CPdf417Scanner::~CPdf417Scanner() { std::free(m_pResults); }

int CPdf417Scanner::AddDecodedBarcode(CPDF417Barcode& state, CImage& image) {
  if (m_pResults == nullptr || IsFull()) return kStatusBufferFull;
  tagSC_PDF417_BARCODE& r = m_pResults[m_uiResultCount];
  // The array is allocated without clearing, so each record is zeroed here before its fields are
  // set.
  std::memset(&r, 0, sizeof r);
  r.x1 = TruncateCorner(state.m_xCorners[0].x);
  r.y1 = TruncateCorner(state.m_xCorners[0].y);
  r.x2 = TruncateCorner(state.m_xCorners[1].x);
  r.y2 = TruncateCorner(state.m_xCorners[1].y);
  r.x3 = TruncateCorner(state.m_xCorners[2].x);
  r.y3 = TruncateCorner(state.m_xCorners[2].y);
  r.x4 = TruncateCorner(state.m_xCorners[3].x);
  r.y4 = TruncateCorner(state.m_xCorners[3].y);
  r.angle = CAngle::Normalize(state.m_objAngle.GetValue());
  r.passTag = state.m_ucPassTag;
  r.errorCorrectionLevel = state.m_ucErrorCorrectionLevel;
  r.confidence = static_cast<float>(state.m_ucConfidence);
  r.rows = state.m_uiRows;
  r.columns = state.m_uiColumns;
  r.length = state.m_objOutput.m_uiLength;
  std::memcpy(r.value, state.m_objOutput.m_pucData, std::min<uint32_t>(r.length, c_uiMaxValueBytes));
  // The removal uses the unrounded corners, not the truncated ones of the record. It keeps later
  // detections and passes, which work on the same image, from meeting this symbol again.
  CBarcodePosition position;
  position.x1 = state.m_xCorners[0].x;
  position.y1 = state.m_xCorners[0].y;
  position.x2 = state.m_xCorners[1].x;
  position.y2 = state.m_xCorners[1].y;
  position.x3 = state.m_xCorners[2].x;
  position.y3 = state.m_xCorners[2].y;
  position.x4 = state.m_xCorners[3].x;
  position.y4 = state.m_xCorners[3].y;
  CCopyBarcode::RemoveBarcode(image, position);
  ++m_uiResultCount;
  // Comes last, because the record and the removal above still read the corners and output from
  // the state.
  state.ClearForNextCandidate();
  return kStatusOk;
}

void CPdf417Scanner::RecordFailure(const float box[4], uint8_t rotation, const CPDF417Barcode& state,
                                   bool orientationTest, uint8_t mode) {
  const float w = box[2] - box[0], h = box[3] - box[1];
  // With the test on, a box counts only if its longer side fits the search direction: wider than
  // high in mode 3, higher than wide in mode 12. Squares and other modes record nothing.
  if (orientationTest && !((mode == 3 && w > h) || (mode == 12 && h > w))) return;
  CPdf417PossibleLocation l;
  // Left and top are truncated, right and bottom rounded: 10.7 to 99.6 becomes 10 to 100. A box
  // with a coordinate that does not fit is dropped whole.
  if (!ToCoordinate(box[0], l.left) || !ToCoordinate(box[1], l.top) || !ToCoordinate(box[2] + 0.5f, l.right) ||
      !ToCoordinate(box[3] + 0.5f, l.bottom))
    return;
  l.rotation = rotation;
  l.kind = 1;
  l.firstHint = static_cast<int32_t>(state.m_uiRows);
  // Counts the two indicator columns along with the data columns.
  l.secondHint = static_cast<int32_t>(state.m_uiColumns + 2);
  l.reserved = 0;
  AddPdf417Location(m_objPossibleLocations, l);
}

// Tries the direct reader first and the quad image reader second. From the third attempt at the
// same place on, only the direct reader runs, which limits the work spent on a spot that keeps
// failing. The column retry changes the state, and the changed values stay there if it fails too.
int CPdf417Scanner::ReadCandidate(CImage& image, CPDF417Barcode& state, uint32_t failures) {
  int status = CPDF417Reader::ReadBarcode(image, state);
  if (status == kStatusOk || failures >= 2) return status;
  status = CPDF417Reader::ReadBarcodeUsingQuadimage(image, state);
  if (status == kStatusOk || state.m_uiColumns < 11 || state.m_uiCodewordWidth >= 51) return status;
  // Perhaps one column too many was counted: the same width over one column fewer.
  const float columns = static_cast<float>(state.m_uiColumns);
  // Keeps the total width: 12 columns of 40 are 480 pixels, which over 11 columns is 43.6, rounded
  // to 44.
  const float width = columns * static_cast<float>(state.m_uiCodewordWidth) / (columns - 1.0f);
  state.m_uiCodewordWidth = static_cast<uint32_t>(width + 0.5f);
  state.m_uiColumns -= 1;
  return CPDF417Reader::ReadBarcodeUsingQuadimage(image, state);
}

// Runs until the detector has no candidate left or the array is full. The search position lives in
// the state, so a new detector goes on where the last one stopped. Between rounds, failures counts
// the misses at one place (0 when none is pending), last is the union of their boxes, and rotation
// comes from the first of them.
int CPdf417Scanner::FindPdf417BarcodesInRoi(CImage& image) {
  CPDF417Barcode state;
  const uint8_t mask = m_ucOrientationMask;
  // Bits 1 and 2 take precedence: mask 15 starts with mode 3, and mode 12 is taken only when both
  // are clear.
  state.m_ucOrientationMode = static_cast<uint8_t>((mask & 3) != 0 ? (mask & 3) : (mask & 12));
  state.m_iSearchX = image.m_roi.left;
  state.m_iSearchY = image.m_roi.top;
  uint32_t failures = 0;
  float last[4] = {0, 0, 0, 0};
  uint8_t rotation = 0;
  for (;;) {
    CPdf417Detector detector(image, image.m_roi, mask);
    const int detected = detector.DetectBarcode(state);
    if (detected == kStatusDetectionFailed) {
      state.ClearMeasures();
      continue;
    }
    if (detected == kStatusNoCandidate) {
      // The pending failure has no later candidate to be compared with, so it is recorded now,
      // without the orientation test.
      if (failures > 0) RecordFailure(last, rotation, state, false, state.m_ucOrientationMode);
      return kStatusOk;
    }
    const int status = ReadCandidate(image, state, failures);
    if (status == kStatusOk) {
      // A success drops the pending failure without recording it.
      failures = 0;
      // The array is found full only when one more symbol has been decoded, and that symbol is not
      // stored.
      if (AddDecodedBarcode(state, image) == kStatusBufferFull) return kStatusBufferFull;
      continue;
    }
    float box[4];
    CornerBox(state, box);
    if (failures == 0) {
      rotation = RotationCode(state);
      failures = 1;
      std::copy(box, box + 4, last);
      continue;
    }
    const bool overlaps = last[2] > box[0] && last[3] > box[1] && box[2] > last[0] && box[3] > last[1];
    bool same = false;
    if (overlaps) {
      const float ix = std::min(last[2], box[2]) - std::max(last[0], box[0]);
      const float iy = std::min(last[3], box[3]) - std::max(last[1], box[1]);
      const float intersection = ix * iy;
      const float areaLast = (last[2] - last[0]) * (last[3] - last[1]);
      const float areaBox = (box[2] - box[0]) * (box[3] - box[1]);
      // The overlap must exceed 90 % of both areas, so a small box inside a large one is another
      // place. For two boxes of 100 by 100, a shift of 4 leaves 9600 of 10000 and is the same
      // place; a shift of 11 leaves 8900 and is not.
      same = static_cast<double>(intersection) > 0.9 * static_cast<double>(areaLast) &&
             static_cast<double>(intersection) > 0.9 * static_cast<double>(areaBox);
    }
    if (same) {
      ++failures;
      last[0] = std::min(last[0], box[0]);
      last[1] = std::min(last[1], box[1]);
      last[2] = std::max(last[2], box[2]);
      last[3] = std::max(last[3], box[3]);
      if (failures >= c_uiFailuresBeforeBlanking) {
        RecordFailure(last, rotation, state, true, state.m_ucOrientationMode);
        // The place has failed often enough: its whole union box is removed so that the search can
        // move on. The corners run round the box from the top left.
        CBarcodePosition p;
        p.x1 = p.x4 = last[0];
        p.y1 = p.y2 = last[1];
        p.x2 = p.x3 = last[2];
        p.y3 = p.y4 = last[3];
        CCopyBarcode::RemoveBarcode(image, p);
        failures = 0;
      }
      continue;
    }
    // The candidate lies elsewhere, so the old place is closed and recorded and the new one starts
    // with one failure.
    RecordFailure(last, rotation, state, true, state.m_ucOrientationMode);
    rotation = RotationCode(state);
    failures = 1;
    std::copy(box, box + 4, last);
  }
}

// Moves each side inwards while its whole line is black, one line per round and side. A side that
// meets a white pixel stops for good, even if the other sides later cut that pixel off. After four
// completed passes the image is a negative, so the black margin taken off here is the page's white
// one.
void CPdf417Scanner::ExcludeQuietZone(const CImage& image, int32_t& left, int32_t& top, int32_t& right,
                                      int32_t& bottom) {
  bool activeLeft = true, activeTop = true, activeRight = true, activeBottom = true;
  auto allBlack = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t length = (static_cast<int64_t>(x2) - x1 + 1) * (static_cast<int64_t>(y2) - y1 + 1);
    return static_cast<int64_t>(image.CountBlackPixels(x1, y1, x2, y2)) == length;
  };
  while ((activeLeft || activeTop || activeRight || activeBottom) && left < right && top < bottom) {
    if (activeLeft) {
      if (allBlack(left, top, left, bottom)) {
        ++left;
      } else {
        activeLeft = false;
      }
    }
    if (activeTop) {
      if (allBlack(left, top, right, top)) {
        ++top;
      } else {
        activeTop = false;
      }
    }
    if (activeRight) {
      if (allBlack(right, top, right, bottom)) {
        --right;
      } else {
        activeRight = false;
      }
    }
    if (activeBottom) {
      if (allBlack(left, bottom, right, bottom)) {
        --bottom;
      } else {
        activeBottom = false;
      }
    }
  }
  // Gives back a margin of 10 pixels, held within the image: a left side stopped at 25 becomes 15,
  // one stopped at 6 becomes 0.
  left = std::max(left - 10, 0);
  top = std::max(top - 10, 0);
  right = std::min(right + 10, image.m_iWidth - 1);
  bottom = std::min(bottom + 10, image.m_iHeight - 1);
}

// A place that failed in one pass may have been decoded in another, so each location is tested
// against the upright box around every result. The list is compacted in place and keeps its order.
void CPdf417Scanner::RemoveUsedLocations() {
  auto& list = m_objPossibleLocations;
  if (list.m_uiCount == 0 || m_uiResultCount == 0 || m_pResults == nullptr) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.m_uiCount; ++i) {
    const CPdf417PossibleLocation& l = list.m_xLocations[i];
    bool used = false;
    for (uint32_t k = 0; k < m_uiResultCount && !used; ++k) {
      const tagSC_PDF417_BARCODE& r = m_pResults[k];
      const int32_t minX = std::min(std::min(r.x1, r.x2), std::min(r.x3, r.x4));
      const int32_t maxX = std::max(std::max(r.x1, r.x2), std::max(r.x3, r.x4));
      const int32_t minY = std::min(std::min(r.y1, r.y2), std::min(r.y3, r.y4));
      const int32_t maxY = std::max(std::max(r.y1, r.y2), std::max(r.y3, r.y4));
      // Strict comparisons: boxes that merely share an edge do not overlap, and the location
      // stays.
      used = minY < l.bottom && minX < l.right && l.left < maxX && l.top < maxY;
    }
    if (!used) list.m_xLocations[kept++] = l;
  }
  list.m_uiCount = kept;
}

// Moves the window 8 pixels left and 1 up but keeps its size: a location from 100 to 300 gives
// left 92 and width 200. Left and top can become negative near the page edge. An unknown index
// gives an empty window with both hints 1.
void CPdf417Scanner::GetPossibleLocationRoi(uint32_t index, int32_t& left, int32_t& top, int32_t& width,
                                            int32_t& height, uint8_t& rotation, int32_t& kind, int32_t& firstHint,
                                            int32_t& secondHint) const {
  if (index >= m_objPossibleLocations.m_uiCount) {
    left = top = width = height = kind = 0;
    rotation = 0;
    firstHint = secondHint = 1;
    return;
  }
  const CPdf417PossibleLocation& l = m_objPossibleLocations.m_xLocations[index];
  // Unsigned arithmetic wraps for extreme values, where signed subtraction would be undefined.
  left = static_cast<int32_t>(static_cast<uint32_t>(l.left) - 8u);
  top = static_cast<int32_t>(static_cast<uint32_t>(l.top) - 1u);
  width = static_cast<int32_t>(static_cast<uint32_t>(l.right) - static_cast<uint32_t>(l.left));
  height = static_cast<int32_t>(static_cast<uint32_t>(l.bottom) - static_cast<uint32_t>(l.top));
  rotation = l.rotation;
  kind = l.kind;
  firstHint = l.firstHint;
  secondHint = l.secondHint;
}

// Takes a record from a scaled part of the page: each corner is divided by the scale, moved by the
// part's offset and rounded. With scale 2 and offset 10, corner 101 becomes 50.5 + 10 + 0.5 = 61.
bool CPdf417Scanner::AddBarcode(const tagSC_PDF417_BARCODE& record, int32_t offsetX, int32_t offsetY, float scaleX,
                                float scaleY) {
  if (m_pResults == nullptr || IsFull()) return false;
  // A scale that is not a positive finite number would make every corner undefined.
  if (!ValidScale(scaleX) || !ValidScale(scaleY)) return false;
  const int32_t xs[4] = {record.x1, record.x2, record.x3, record.x4};
  const int32_t ys[4] = {record.y1, record.y2, record.y3, record.y4};
  int32_t outX[4], outY[4];
  for (int i = 0; i < 4; ++i) {
    const float fx = static_cast<float>(xs[i]) / scaleX + static_cast<float>(offsetX);
    const float fy = static_cast<float>(ys[i]) / scaleY + static_cast<float>(offsetY);
    // All corners are converted before the array is touched, so a failure leaves results and count
    // unchanged.
    if (!ToCoordinate(fx + 0.5f, outX[i]) || !ToCoordinate(fy + 0.5f, outY[i])) return false;
  }
  tagSC_PDF417_BARCODE& r = m_pResults[m_uiResultCount];
  std::memset(&r, 0, sizeof r);
  r.x1 = outX[0];
  r.x2 = outX[1];
  r.x3 = outX[2];
  r.x4 = outX[3];
  r.y1 = outY[0];
  r.y2 = outY[1];
  r.y3 = outY[2];
  r.y4 = outY[3];
  CopyCommonFields(r, record);
  ++m_uiResultCount;
  return true;
}

// Width and height are those of the turned part, before scaling back. With rotation 1 and width
// 200, corner (58, 21) becomes (50, 20) without margins and (20, 150) turned back; scale and
// offset follow. An unknown rotation turns nothing.
bool CPdf417Scanner::AddRotatedBarcode(const tagSC_PDF417_BARCODE& record, int32_t offsetX, int32_t offsetY,
                                       int32_t width, int32_t height, float scale, uint8_t rotation) {
  if (m_pResults == nullptr || IsFull()) return false;
  if (!ValidScale(scale)) return false;
  const int32_t xs[4] = {record.x1, record.x2, record.x3, record.x4};
  const int32_t ys[4] = {record.y1, record.y2, record.y3, record.y4};
  double angle = record.angle;
  int32_t outX[4], outY[4];
  for (int i = 0; i < 4; ++i) {
    // The margins that GetPossibleLocationRoi added, then the turn undone (64-bit: no
    // overflow for any 32-bit input).
    const int64_t x = static_cast<int64_t>(xs[i]) - 8;
    const int64_t y = static_cast<int64_t>(ys[i]) - 1;
    int64_t px = x, py = y;
    switch (rotation) {
      case 1:
        px = y;
        py = width - x;
        break;
      case 2:
        px = width - x;
        py = height - y;
        break;
      case 3:
        px = height - y;
        py = x;
        break;
      default:
        break;
    }
    const float fx = static_cast<float>(px) / scale + static_cast<float>(offsetX) + 0.5f;
    const float fy = static_cast<float>(py) / scale + static_cast<float>(offsetY) + 0.5f;
    if (!ToCoordinate(fx, outX[i]) || !ToCoordinate(fy, outY[i])) return false;
  }
  if (rotation >= 1 && rotation <= 3) angle += 90.0 * rotation;
  tagSC_PDF417_BARCODE& r = m_pResults[m_uiResultCount];
  std::memset(&r, 0, sizeof r);
  r.x1 = outX[0];
  r.x2 = outX[1];
  r.x3 = outX[2];
  r.x4 = outX[3];
  r.y1 = outY[0];
  r.y2 = outY[1];
  r.y3 = outY[2];
  r.y4 = outY[3];
  CopyCommonFields(r, record);
  // Must follow CopyCommonFields, which has just written the angle of the turned part. The sum is
  // not reduced to one full turn.
  r.angle = angle;
  ++m_uiResultCount;
  return true;
}

int CPdf417Scanner::RunPasses(CImage& image) {
  // The tag is set after the search, over the one the decoded state brought along: 1 for the
  // page's own polarity, 2 for the negative. Only records added by this pass are touched.
  auto pass = [&](uint8_t tag) {
    image.ResetRoi();
    const uint32_t before = m_uiResultCount;
    // Records of a pass that an exception ends keep tag 0.
    const int status = FindPdf417BarcodesInRoi(image);
    for (uint32_t i = before; i < m_uiResultCount; ++i) m_pResults[i].passTag = tag;
    return status;
  };
  // A nonzero status, a full array included, ends the sequence at once.
  int status = pass(1);
  if (status != 0) return status;
  InvertImage(image);
  status = pass(2);
  if (status != 0) return status;
  // Covers an array filled exactly by the last symbol, which the search reports as success; more
  // passes could store nothing.
  if (m_uiResultCount >= m_uiMaxResults) return 0;
  // Back to the page's own polarity, so that the median step and the third pass start from it.
  InvertImage(image);
  const int median = MedianOfMedians(image.m_pData, image.m_iWidth, image.m_iHeight, 1, image.m_iStride, 0, 0,
                                     image.m_iWidth, image.m_iHeight);
  if (median == 3) return kStatusOutOfMemory;
  if (median != 0) return kStatusUnexpected;
  status = pass(1);
  if (status != 0) return status;
  CImageFilter::Negative(image);
  return pass(2);
}

int CPdf417Scanner::ProcessImage(uint32_t maxResults, bool locationFlag) {
  CImage image(m_pDibSource);
  image.ResetRoi();
  // A limit of 0 or above the default means the default.
  const uint32_t capacity =
      (maxResults == 0 || maxResults >= c_uiDefaultMaxResults) ? c_uiDefaultMaxResults : maxResults;
  // The array reads as zero-filled: every record is cleared when it is filled, and no record
  // past the count is ever handed out. Clearing all 999 records of 2776 bytes up front would
  // cost more than many a scan; the same array serves the next scan of the same size.
  if (m_pResults == nullptr || capacity != m_uiMaxResults) {
    std::free(m_pResults);
    m_pResults = static_cast<tagSC_PDF417_BARCODE*>(std::malloc(capacity * sizeof(tagSC_PDF417_BARCODE)));
  }
  // Set even when the allocation failed; the null pointer then makes the next scan try again.
  m_uiMaxResults = capacity;
  m_uiResultCount = 0;
  m_objPossibleLocations.m_uiCount = 0;
  int status = 0;
  if (m_pResults == nullptr) {
    status = kStatusOutOfMemory;
  } else {
    // Without any direction bit nothing could be searched, so all four are taken. The change stays
    // in the member for later scans.
    if ((m_ucOrientationMask & 15) == 0) m_ucOrientationMask = 15;
    try {
      status = RunPasses(image);
    } catch (const CBarcodeNgException& e) {
      // Only lack of memory becomes a status; other codes go on to the caller. Records stored
      // before the exception stay counted.
      if (e.GetCode() != kStatusOutOfMemory) throw;
      status = kStatusOutOfMemory;
    } catch (const std::bad_alloc&) {
      status = kStatusOutOfMemory;
    }
    // A full array is a normal end of the scan for the caller.
    if (status == kStatusBufferFull) status = kStatusOk;
  }
  if (m_uiResultCount == 0) {
    const int32_t pixels =
        static_cast<int32_t>(static_cast<uint32_t>(image.m_iWidth) * static_cast<uint32_t>(image.m_iHeight));
    // Large pages are searched for locations only on request. The inversion undoes the negative
    // left by the fourth pass.
    if (pixels >= c_iSmallPagePixels && locationFlag) {
      InvertImage(image);
      image.ResetRoi();
      CPdf417LocationsDetector::FindPossibleHorizontalLocations(image, m_objPossibleLocations);
      CPdf417LocationsDetector::FindPossibleVerticalLocations(image, m_objPossibleLocations);
    }
    if (pixels < c_iSmallPagePixels) {
      int32_t left = 0, top = 0, right = image.m_iWidth - 1, bottom = image.m_iHeight - 1;
      ExcludeQuietZone(image, left, top, right, bottom);
      CPdf417PossibleLocation l;
      l.left = left;
      l.top = top;
      l.right = right;
      l.bottom = bottom;
      l.rotation = 0;
      l.kind = 0;
      // Rough hints from the size alone: a window 640 pixels across gives 12.
      l.firstHint = (right - left) / 50;
      l.secondHint = (bottom - top) / 50;
      AddPdf417Location(m_objPossibleLocations, l);
    }
  }
  // Merging comes first, so the overlap test sees the final boxes, and a merged box that touches a
  // result's area is dropped as a whole.
  m_objPossibleLocations.MergeLocations();
  RemoveUsedLocations();
  return status;
}

}  // namespace tnbc
