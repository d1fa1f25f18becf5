/*
 * Searches one image for DataMatrix symbols by running the detector over progressively filtered
 * versions of it, each in both polarities. ProcessImage prepares a fixed-capacity result array and
 * drives the stages through RunPass, which hands this scanner to the detector and tags the records
 * that the pass appended. Later stages run only while there is room and the earlier ones met a
 * candidate blob. Regions worth another look are kept in a separate list, which is merged and
 * cleared of areas covered by results once the stages end.
 */
#include "barcode/2d/datamatrix/CDataMatrixScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "barcode/2d/datamatrix/CDataMatrixDetector.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageFilter.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

// Adds a half and truncates toward zero, so 2.6 gives 3 and -2.6 gives -2. The negated range test
// also catches NaN; such values become 0 because converting them to int32_t would be undefined.
int32_t RoundCoordinate(float v) {
  const float r = v + 0.5f;
  if (!(r > -2147483520.0f && r < 2147483520.0f)) return 0;
  return static_cast<int32_t>(r);
}

// Flips whole rows including stride padding, so a second call restores the buffer exactly. Stride
// and height must not be negative, as both are cast to size_t.
void InvertImage(CImage& image) {
  const size_t bytes = static_cast<size_t>(image.m_iStride) * static_cast<size_t>(image.m_iHeight);
  for (size_t i = 0; i < bytes; ++i) image.m_pData[i] = static_cast<unsigned char>(~image.m_pData[i]);
}

// MedianOfMedians over the whole image: 0, or the scan's status for its failure.
int MedianFilter(CImage& image) {
  const int status = MedianOfMedians(image.m_pData, image.m_iWidth, image.m_iHeight, 1, image.m_iStride, 0, 0,
                                     image.m_iWidth, image.m_iHeight);
  if (status == 0) return kStatusOk;
  return status == 3 ? kStatusOutOfMemory : kStatusUnexpected;
}

}  // namespace

CDataMatrixScanner::~CDataMatrixScanner() { std::free(m_pResults); }

// Appends one record, or returns false when there is no array or no room. The record's passTag
// stays 0 until RunPass stamps it after the detector returns.
bool CDataMatrixScanner::AddDecodedBarcode(const CBarcodePosition& p, const CRawBytes& value,
                                           unsigned char confidence, unsigned rows, unsigned columns) {
  if (m_pResults == nullptr || IsFull()) return false;
  tagSC_DM_BARCODE& r = m_pResults[m_uiResultCount];
  std::memset(&r, 0, sizeof r);
  r.x1 = RoundCoordinate(p.x1);
  r.y1 = RoundCoordinate(p.y1);
  r.x2 = RoundCoordinate(p.x2);
  r.y2 = RoundCoordinate(p.y2);
  r.x3 = RoundCoordinate(p.x3);
  r.y3 = RoundCoordinate(p.y3);
  r.x4 = RoundCoordinate(p.x4);
  r.y4 = RoundCoordinate(p.y4);
  r.rows = static_cast<int32_t>(rows);
  r.columns = static_cast<int32_t>(columns);
  r.confidence = static_cast<float>(confidence);
  // Longer values are cut to c_uiMaxValueBytes, and the same clamped length bounds the copy below.
  r.length = std::min<uint32_t>(value.m_uiLength, c_uiMaxValueBytes);
  std::memcpy(r.value, value.m_pucData, r.length);
  ++m_uiResultCount;
  return true;
}

// Maps a record found in a scaled crop back to full-image coordinates: divide by the scale, add
// the offset, round. With x 100, scale 2 and offset 30 the result is 80.
bool CDataMatrixScanner::AddBarcode(const tagSC_DM_BARCODE& record, int32_t offsetX, int32_t offsetY, float scaleX,
                                    float scaleY) {
  if (m_pResults == nullptr || IsFull()) return false;
  // A scale that is not a positive finite number would make every corner undefined.
  if (!(scaleX > 0.0f) || !(scaleY > 0.0f) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
  const int32_t xs[4] = {record.x1, record.x2, record.x3, record.x4};
  const int32_t ys[4] = {record.y1, record.y2, record.y3, record.y4};
  int32_t outX[4], outY[4];
  for (int i = 0; i < 4; ++i) {
    const float fx = static_cast<float>(xs[i]) / scaleX + static_cast<float>(offsetX) + 0.5f;
    const float fy = static_cast<float>(ys[i]) / scaleY + static_cast<float>(offsetY) + 0.5f;
    // Unlike RoundCoordinate, an unrepresentable corner rejects the whole record. All four corners
    // are checked before the slot is touched, so a refusal leaves the array and count unchanged.
    if (!(fx > -2147483520.0f && fx < 2147483520.0f && fy > -2147483520.0f && fy < 2147483520.0f)) return false;
    outX[i] = static_cast<int32_t>(fx);
    outY[i] = static_cast<int32_t>(fy);
  }
  tagSC_DM_BARCODE& r = m_pResults[m_uiResultCount];
  std::memset(&r, 0, sizeof r);
  r.x1 = outX[0];
  r.x2 = outX[1];
  r.x3 = outX[2];
  r.x4 = outX[3];
  r.y1 = outY[0];
  r.y2 = outY[1];
  r.y3 = outY[2];
  r.y4 = outY[3];
  r.rows = record.rows;
  r.columns = record.columns;
  r.passTag = record.passTag;
  r.confidence = record.confidence;
  // The stored length never claims more bytes than were copied.
  r.length = std::min<uint32_t>(record.length, c_uiMaxValueBytes);
  std::memcpy(r.value, record.value, r.length);
  ++m_uiResultCount;
  return true;
}

// Drops the location silently when the list is full or the same four bounds are already present.
// Kind is not compared, so the first kind stored for a box wins.
void CDataMatrixScanner::AddPossibleLocation(int left, int top, int right, int bottom, int kind) {
  auto& list = m_objPossibleLocations;
  if (list.m_uiCount >= list.c_uiMaxLocations) return;
  for (uint32_t i = 0; i < list.m_uiCount; ++i) {
    const CDmPossibleLocation& l = list.m_xLocations[i];
    if (l.left == left && l.top == top && l.right == right && l.bottom == bottom) return;
  }
  CDmPossibleLocation location;
  location.left = left;
  location.top = top;
  location.right = right;
  location.bottom = bottom;
  location.kind = kind;
  list.Add(location);
}

void CDataMatrixScanner::GetPossibleLocationRoi(int index, int& left, int& top, int& width, int& height,
                                                int& kind) const {
  if (index < 0 || static_cast<uint32_t>(index) >= m_objPossibleLocations.m_uiCount) {
    left = top = width = height = kind = 0;
    return;
  }
  const CDmPossibleLocation& l = m_objPossibleLocations.m_xLocations[index];
  // Wrapping arithmetic: the host reads 32-bit values whatever the stored bounds are.
  left = static_cast<int>(static_cast<uint32_t>(l.left) - 8u);
  top = static_cast<int>(static_cast<uint32_t>(l.top) - 1u);
  width = static_cast<int>(static_cast<uint32_t>(l.right) - static_cast<uint32_t>(l.left));
  height = static_cast<int>(static_cast<uint32_t>(l.bottom) - static_cast<uint32_t>(l.top));
  kind = l.kind;
}

void CDataMatrixScanner::RemoveUsedLocations() {
  auto& list = m_objPossibleLocations;
  if (list.m_uiCount == 0 || m_uiResultCount == 0 || m_pResults == nullptr) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.m_uiCount; ++i) {
    const CDmPossibleLocation& l = list.m_xLocations[i];
    bool used = false;
    for (uint32_t k = 0; k < m_uiResultCount && !used; ++k) {
      const tagSC_DM_BARCODE& r = m_pResults[k];
      const int32_t minX = std::min(std::min(r.x1, r.x2), std::min(r.x3, r.x4));
      const int32_t maxX = std::max(std::max(r.x1, r.x2), std::max(r.x3, r.x4));
      const int32_t minY = std::min(std::min(r.y1, r.y2), std::min(r.y3, r.y4));
      const int32_t maxY = std::max(std::max(r.y1, r.y2), std::max(r.y3, r.y4));
      // Strict comparisons mean that boxes which merely touch do not overlap: a location starting
      // at x 50 survives a result whose corners end at x 50.
      used = l.bottom > minY && l.right > minX && l.left < maxX && l.top < maxY;
    }
    // Compacts in place and keeps the order; kept never exceeds i, so no unread entry is
    // overwritten.
    if (!used) list.m_xLocations[kept++] = l;
  }
  list.m_uiCount = kept;
}

int CDataMatrixScanner::RunPass(CImage& image, uint8_t passTag) {
  const uint32_t before = m_uiResultCount;
  const int status = CDataMatrixDetector::ProcessROI(this, image);
  if (status != kStatusOk && status != kStatusNoCandidateBlob) return status;
  // Starts at the count taken before the pass, so records from earlier passes keep their own tag.
  for (uint32_t i = before; i < m_uiResultCount; ++i) m_pResults[i].passTag = passTag;
  return status;
}

// Runs both polarities and reports no candidate blob only if neither had one. The image is left
// inverted on return.
int CDataMatrixScanner::DetectionProc(CImage& image) {
  const int first = RunPass(image, 1);
  if (first != kStatusOk && first != kStatusNoCandidateBlob) return first;
  InvertImage(image);
  const int second = RunPass(image, 2);
  if (second != kStatusOk && second != kStatusNoCandidateBlob) return second;
  return (first == kStatusNoCandidateBlob && second == kStatusNoCandidateBlob) ? kStatusNoCandidateBlob : kStatusOk;
}

int CDataMatrixScanner::ProcessImage(int32_t maxResults, bool finalPass) {
  CImage image(m_pDibSource);
  image.ResetRoi();
  m_bFinalPass = finalPass;
  // Requests outside 1 to 998, such as 0 or 999, fall back to the default capacity.
  const uint32_t capacity =
      (maxResults >= 1 && maxResults <= 998) ? static_cast<uint32_t>(maxResults) : c_uiDefaultMaxResults;
  if (m_pResults != nullptr && capacity == m_uiMaxResults) {
    // A fresh zero-filled array of the same size: only the records written since it was
    // made (the first count of them) hold anything.
    std::memset(m_pResults, 0, static_cast<size_t>(m_uiResultCount) * sizeof(tagSC_DM_BARCODE));
  } else {
    std::free(m_pResults);
    // If this fails, the pointer stays null, so the next call allocates again even when the
    // capacity matches.
    m_pResults = static_cast<tagSC_DM_BARCODE*>(std::calloc(capacity, sizeof(tagSC_DM_BARCODE)));
  }
  // Capacity and count are updated only now because the reuse test and the partial clearing above
  // need the previous values.
  m_uiMaxResults = capacity;
  m_uiResultCount = 0;
  int status = kStatusOk;
  if (m_pResults == nullptr) {
    status = kStatusOutOfMemory;
  } else {
    // The lambda lets any stage stop the sequence while the location handling below still runs,
    // even after a failure.
    status = [&]() -> int {
      const auto failed = [](int s) { return s != kStatusOk && s != kStatusNoCandidateBlob; };
      int first = RunPass(image, 1);
      if (failed(first)) return first;
      InvertImage(image);
      int second = RunPass(image, 2);
      if (failed(second)) return second;
      if (first == kStatusNoCandidateBlob && second == kStatusNoCandidateBlob) return kStatusNoCandidateBlob;
      if (IsFull()) return kStatusOk;
      // Undoes the inversion so that the median filter works on the original polarity.
      InvertImage(image);
      int s = MedianFilter(image);
      if (s != kStatusOk) return s;
      first = RunPass(image, 1);
      if (failed(first)) return first;
      CImageFilter::Negative(image);
      second = RunPass(image, 2);
      if (failed(second)) return second;
      if (first == kStatusNoCandidateBlob && second == kStatusNoCandidateBlob) return kStatusNoCandidateBlob;
      if (IsFull() || !m_bFinalPass) return kStatusOk;
      CImageFilter::Negative(image);
      CImageFilter::RemoveHorizontalWhiteGaps(image, 4);
      s = MedianFilter(image);
      if (s != kStatusOk) return s;
      // The source is not reloaded between stages, so these last two passes see the effects of
      // both median filters and the gap removal combined.
      return DetectionProc(image);
    }();
  }
  // With no result, a small enough image is offered whole as a location. The product is taken in
  // 64 bits because 50000 by 50000 pixels would overflow an int.
  if (m_uiResultCount == 0 && static_cast<int64_t>(image.m_iWidth) * image.m_iHeight <= c_iMaxPixelsForWholeImageLocation &&
      m_objPossibleLocations.m_uiCount < m_objPossibleLocations.c_uiMaxLocations) {
    AddPossibleLocation(0, 0, image.m_iWidth, image.m_iHeight, 0);
  }
  // Merging comes first, so the overlap test judges merged boxes and one result can remove a whole
  // merged box.
  m_objPossibleLocations.MergeLocations();
  RemoveUsedLocations();
  // Finding no candidate blob only ends the stages early; the caller sees it as success with no
  // new results.
  return status == kStatusNoCandidateBlob ? kStatusOk : status;
}

}  // namespace tnbc
