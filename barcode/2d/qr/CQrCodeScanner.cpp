/*
 * Scans one 1-bit page for symbols and collects the decoded records in a single heap array.
 * ProcessImage prepares the array, limit and count, then runs the passes; in each, ProcessROI
 * segments the page into blobs and a decoder works through them, calling back into
 * AddDecodedBarcode and AddPossibleLocation on this object. The image changes in place between
 * passes, and the two filtered ones run only if the first two left no record. IsFull reads the
 * shared count and limit, so both must be set before a pass starts. At the end, locations that
 * overlap a record are dropped and the rest merged.
 */
#include "barcode/2d/qr/CQrCodeScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "barcode/2d/qr/CQrDecoder.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlobList.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

// Adds 0.5 and cuts toward zero, so 2.5 gives 3 while -2.5 gives -2. The negated range test also
// catches NaN, and whatever does not fit an int32_t becomes 0, since such a conversion would be
// undefined.
int32_t RoundCoordinate(float v) {
  const float r = v + 0.5f;
  if (!(r > -2147483520.0f && r < 2147483520.0f)) return 0;
  return static_cast<int32_t>(r);
}

// Flips each byte of the buffer, row padding included. A second call restores the picture, which
// ProcessImage relies on before it filters.
void InvertImage(CImage& image) {
  const size_t bytes = static_cast<size_t>(image.m_iStride) * static_cast<size_t>(image.m_iHeight);
  for (size_t i = 0; i < bytes; ++i) image.m_pData[i] = static_cast<unsigned char>(~image.m_pData[i]);
}

}  // namespace

CQrCodeScanner::~CQrCodeScanner() { std::free(m_pResults); }

bool CQrCodeScanner::AddDecodedBarcode(const CBarcodePosition& p, const CRawBytes& value, unsigned confidence,
                                       unsigned version) {
  if (m_pResults == nullptr || IsFull()) return false;
  tagSC_QR_BARCODE& r = m_pResults[m_uiResultCount];
  // Clearing first leaves the value bytes past the payload zero, and passTag 0 until the pass that
  // found the record ends and sets it.
  std::memset(&r, 0, sizeof r);
  r.x1 = RoundCoordinate(p.x1);
  r.y1 = RoundCoordinate(p.y1);
  r.x2 = RoundCoordinate(p.x2);
  r.y2 = RoundCoordinate(p.y2);
  r.x3 = RoundCoordinate(p.x3);
  r.y3 = RoundCoordinate(p.y3);
  r.x4 = RoundCoordinate(p.x4);
  r.y4 = RoundCoordinate(p.y4);
  r.version = static_cast<uint8_t>(version);
  r.confidence = static_cast<uint16_t>(confidence & 0xFFFFu);
  r.length = value.m_uiLength;
  std::memcpy(r.value, value.m_pucData, std::min<uint32_t>(value.m_uiLength, c_uiMaxValueBytes));
  ++m_uiResultCount;
  return true;
}

// Maps the corners back through scale and offset and rounds them: x1 = 100 with scaleX 2 and
// offsetX 30 gives 50 + 30 + 0.5, stored as 80.
bool CQrCodeScanner::AddBarcode(const tagSC_QR_BARCODE& record, int32_t offsetX, int32_t offsetY, float scaleX,
                                float scaleY) {
  if (m_pResults == nullptr || IsFull()) return false;
  // A scale that is not a positive finite number would make every corner undefined.
  if (!(scaleX > 0.0f) || !(scaleY > 0.0f) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
  const int32_t xs[4] = {record.x1, record.x2, record.x3, record.x4};
  const int32_t ys[4] = {record.y1, record.y2, record.y3, record.y4};
  // The corners go to local arrays first, so a corner out of range refuses the record before the
  // result array is touched.
  int32_t outX[4], outY[4];
  for (int i = 0; i < 4; ++i) {
    const float fx = static_cast<float>(xs[i]) / scaleX + static_cast<float>(offsetX) + 0.5f;
    const float fy = static_cast<float>(ys[i]) / scaleY + static_cast<float>(offsetY) + 0.5f;
    if (!(fx > -2147483520.0f && fx < 2147483520.0f && fy > -2147483520.0f && fy < 2147483520.0f)) return false;
    outX[i] = static_cast<int32_t>(fx);
    outY[i] = static_cast<int32_t>(fy);
  }
  tagSC_QR_BARCODE& r = m_pResults[m_uiResultCount];
  std::memset(&r, 0, sizeof r);
  r.x1 = outX[0];
  r.x2 = outX[1];
  r.x3 = outX[2];
  r.x4 = outX[3];
  r.y1 = outY[0];
  r.y2 = outY[1];
  r.y3 = outY[2];
  r.y4 = outY[3];
  r.version = record.version;
  // The pass tag comes with the record here, as no pass loop will set it.
  r.passTag = record.passTag;
  r.confidence = record.confidence;
  // The stored length never claims more bytes than the value field holds.
  r.length = std::min<uint32_t>(record.length, sizeof r.value);
  std::memcpy(r.value, record.value, r.length);
  ++m_uiResultCount;
  return true;
}

// Drops the location silently when the list is full or the bounds are already there. Kind is not
// compared, so the first kind stored for given bounds stays.
void CQrCodeScanner::AddPossibleLocation(int left, int top, int right, int bottom, int kind) {
  auto& list = m_objPossibleLocations;
  if (list.m_uiCount >= list.c_uiMaxLocations) return;
  for (uint32_t i = 0; i < list.m_uiCount; ++i) {
    const CQrPossibleLocation& l = list.m_xLocations[i];
    if (l.left == left && l.top == top && l.right == right && l.bottom == bottom) return;
  }
  CQrPossibleLocation location;
  location.left = left;
  location.top = top;
  location.right = right;
  location.bottom = bottom;
  location.kind = kind;
  list.Add(location);
}

void CQrCodeScanner::GetPossibleLocationRoi(unsigned index, int& left, int& top, int& width, int& height,
                                            int& kind) const {
  // A bad index zeroes the rectangle but leaves kind as the caller had it.
  if (index >= m_objPossibleLocations.m_uiCount) {
    left = top = width = height = 0;
    return;
  }
  const CQrPossibleLocation& l = m_objPossibleLocations.m_xLocations[index];
  left = l.left;
  top = l.top;
  // Both bounds are inclusive, so left 10 and right 19 give width 10. The unsigned arithmetic
  // makes extreme bounds wrap instead of overflowing a signed int.
  width = static_cast<int>(static_cast<uint32_t>(l.right) - static_cast<uint32_t>(l.left) + 1u);
  height = static_cast<int>(static_cast<uint32_t>(l.bottom) - static_cast<uint32_t>(l.top) + 1u);
  kind = l.kind;
}

int CQrCodeScanner::ProcessROI(CImage& image) {
  // A finder pattern is 7 modules wide and the smallest symbol has 21, so a pattern cannot exceed
  // a third of the shorter side: a 300 x 240 page gives 80. The lower limit of 7 means one pixel
  // per module.
  const int m = (image.m_iWidth / 3 < image.m_iHeight / 3) ? image.m_iWidth / 3 : image.m_iHeight / 3;
  SegmentationParameters params;
  params.minFillRatio = 0.2;
  params.maxFillRatio = 0.9;
  params.minWidth = 7;
  params.maxWidth = static_cast<uint32_t>(m);
  params.minHeight = 7;
  params.maxHeight = static_cast<uint32_t>(m);
  // CQrDecoder::GetBestFitProfilePoints reads the edge profiles of the blobs, so they have to be
  // there.
  params.computeProfiles = true;
  cBlobList blobs;
  const int status = CImageSegmentation::GetImageSegments(blobs, image, params, image.m_roi);
  if (status != 0) return status;
  CQrDecoder decoder(image, *this);
  return decoder.ProcessSegments(blobs);
}

// Repeats the plain and the inverted pass on the filtered image. Records from `before` on belong
// to the pass just run and get its tag. After two successful passes the image stays inverted.
int CQrCodeScanner::DetectionProc(CImage& image) {
  uint32_t before = m_uiResultCount;
  int status = ProcessROI(image);
  if (status != 0) return status;
  for (uint32_t i = before; i < m_uiResultCount; ++i) m_pResults[i].passTag = 1;
  InvertImage(image);
  before = m_uiResultCount;
  status = ProcessROI(image);
  if (status != 0) return status;
  for (uint32_t i = before; i < m_uiResultCount; ++i) m_pResults[i].passTag = 2;
  return 0;
}

void CQrCodeScanner::RemoveUsedLocations() {
  auto& list = m_objPossibleLocations;
  if (list.m_uiCount == 0 || m_uiResultCount == 0 || m_pResults == nullptr) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.m_uiCount; ++i) {
    const CQrPossibleLocation& l = list.m_xLocations[i];
    bool used = false;
    for (uint32_t k = 0; k < m_uiResultCount && !used; ++k) {
      const tagSC_QR_BARCODE& r = m_pResults[k];
      // The corners of a rotated or mirrored symbol come in no fixed order, so the box is taken
      // over all four. The strict comparisons below mean that boxes that merely touch do not
      // overlap.
      const int32_t minX = std::min(std::min(r.x1, r.x2), std::min(r.x3, r.x4));
      const int32_t maxX = std::max(std::max(r.x1, r.x2), std::max(r.x3, r.x4));
      const int32_t minY = std::min(std::min(r.y1, r.y2), std::min(r.y3, r.y4));
      const int32_t maxY = std::max(std::max(r.y1, r.y2), std::max(r.y3, r.y4));
      used = l.bottom > minY && l.right > minX && l.left < maxX && l.top < maxY;
    }
    // Compacts in place: kept never passes i, so no unread entry is overwritten.
    if (!used) list.m_xLocations[kept++] = l;
  }
  list.m_uiCount = kept;
}

int CQrCodeScanner::ProcessImage(uint32_t maxResults, bool locationFlag) {
  CImage image(m_pDibSource);
  image.ResetRoi();
  // A request of 0 or above 998 falls back to the default of 999.
  m_uiMaxResults = (maxResults >= 1 && maxResults <= 998) ? maxResults : c_uiDefaultMaxResults;
  // The record array stays from scan to scan while it is large enough: only the records
  // the previous scan filled are cleared, so every record past the count is zero. A new
  // array is zero-filled by the allocator: pages of a large array are only touched when used.
  if (m_pResults != nullptr && m_uiResultCapacity >= m_uiMaxResults) {
    // Needs the count of the previous scan, so it must run before the count is reset below.
    std::memset(m_pResults, 0, static_cast<size_t>(m_uiResultCount) * sizeof(tagSC_QR_BARCODE));
  } else {
    std::free(m_pResults);
    m_pResults = static_cast<tagSC_QR_BARCODE*>(std::calloc(m_uiMaxResults, sizeof(tagSC_QR_BARCODE)));
    // Capacity 0 after a failed allocation makes the next scan allocate again.
    m_uiResultCapacity = m_pResults != nullptr ? m_uiMaxResults : 0;
  }
  m_uiResultCount = 0;
  int status = 0;
  if (m_pResults == nullptr) {
    status = kStatusOutOfMemory;
  } else {
    // Wrapped in a lambda so that a pass that fails early still reaches the clean-up of the
    // locations below.
    status = [&]() -> int {
      uint32_t before = m_uiResultCount;
      int s = ProcessROI(image);
      if (s != 0) return s;
      for (uint32_t i = before; i < m_uiResultCount; ++i) m_pResults[i].passTag = 1;
      InvertImage(image);
      before = m_uiResultCount;
      s = ProcessROI(image);
      if (s != 0) return s;
      for (uint32_t i = before; i < m_uiResultCount; ++i) m_pResults[i].passTag = 2;
      if (m_uiResultCount > 0) return 0;
      // Undoes the inversion, so the filter works on the picture as given.
      InvertImage(image);
      const int median = MedianOfMedians(image.m_pData, image.m_iWidth, image.m_iHeight, 1, image.m_iStride, 0, 0,
                                         image.m_iWidth, image.m_iHeight);
      if (median == 3) return kStatusOutOfMemory;
      if (median != 0) return kStatusUnexpected;
      return DetectionProc(image);
    }();
  }
  // With nothing found at all, the whole page is offered as one location of kind 0. Its bounds are
  // inclusive, hence the minus one.
  if (m_uiResultCount == 0 && locationFlag && m_objPossibleLocations.m_uiCount == 0) {
    AddPossibleLocation(0, 0, std::max(image.m_iWidth - 1, 0), std::max(image.m_iHeight - 1, 0), 0);
  }
  // Runs before the merge, so each location is tested with the bounds it was stored with.
  RemoveUsedLocations();
  m_objPossibleLocations.MergeLocations();
  return status;
}

}  // namespace tnbc
