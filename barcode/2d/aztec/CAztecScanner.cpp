/*
 * Finds and decodes Aztec symbols in a bitmap and keeps the results in a reusable array of
 * records. ProcessImage scans the whole image, ProcessImageArea looks for one symbol of a known
 * size; both prepare the array first, then search the image as it is and, if there is still room,
 * its negative. A symbol that is located but not decoded in the whole-image scan is kept as a
 * possible location, with the size and data count that ProcessImageArea takes. Failures such as
 * lack of memory leave as exceptions, not as status codes.
 */
#include "barcode/2d/aztec/CAztecScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/2d/aztec/CAztecDecoder.h"
#include "barcode/2d/aztec/CAztecDetector.h"
#include "barcode/2d/aztec/CAztecInternalBarcode.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CContourAnalyzer.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlobList.h"

void CAztecBarcode::Clear() {
  x1 = y1 = x2 = y2 = x3 = y3 = x4 = y4 = 0.0f;
  // The whole buffer is cleared, so a shorter value stored later is not followed by bytes of an
  // older one.
  std::memset(value, 0, sizeof value);
  length = 0;
  version = 0;
  confidence = 0;
}

namespace tnbc {

namespace {

constexpr float kCoordinateLimit = 1073741824.0f;  // 2^30

// A coordinate truncated toward zero, limited to ±2^30 (0 for not a number).
int32_t Truncate(float v) {
  // Not a number is the one value that differs from itself.
  if (!(v == v)) return 0;
  // The limits come before the cast because converting a float outside the range of int32_t is
  // undefined.
  if (v > kCoordinateLimit) return 1 << 30;
  if (v < -kCoordinateLimit) return -(1 << 30);
  return static_cast<int32_t>(v);
}

// Decodes one located symbol; a value too long for the record is a failed read of it.
bool DecodeCandidate(CAztecInternalBarcode& symbol, const CImage& image, bool area) {
  try {
    return CAztecDecoder::Decode(symbol, image, area);
  } catch (const CBarcodeNgException& e) {
    // Other errors, such as a failed allocation, go on to the caller and end the scan. In the
    // whole-image scan, false turns the symbol into a possible location.
    if (e.GetCode() == kStatusBufferFull) return false;
    throw;
  }
}

}  // namespace

CAztecScanner::~CAztecScanner() { ReleaseResults(); }

void CAztecScanner::ReleaseResults() {
  // The array is raw calloc memory, so destructors run just for the records that NextRecord has
  // constructed, and the block goes back through free. Resetting the pointer and counts makes a
  // second call harmless.
  for (uint32_t i = 0; i < m_uiConstructedResults; ++i) m_pResults[i].~CAztecBarcode();
  std::free(m_pResults);
  m_pResults = nullptr;
  m_uiAllocatedResults = 0;
  m_uiConstructedResults = 0;
  m_uiResultCount = 0;
}

void CAztecScanner::PrepareResults(uint32_t capacity) {
  // An array that is large enough is kept. Clearing the records in use is sufficient, because
  // NextRecord clears a record again before handing it out.
  if (m_pResults != nullptr && capacity <= m_uiAllocatedResults) {
    for (uint32_t i = 0; i < m_uiResultCount; ++i) m_pResults[i].Clear();
    m_uiResultCount = 0;
    return;
  }
  ReleaseResults();
  // Zero-filled by the allocator: pages of a large array are only touched when used.
  m_pResults = static_cast<CAztecBarcode*>(std::calloc(capacity, sizeof(CAztecBarcode)));
  if (m_pResults == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  // Set after the allocation check: if calloc fails, the counts are still the zeros left by
  // ReleaseResults.
  m_uiAllocatedResults = capacity;
}

// Hands out the record after the last counted one, constructing it on first use. The caller must
// have checked that there is room, and must raise m_uiResultCount itself once the record is
// filled.
CAztecBarcode& CAztecScanner::NextRecord() {
  while (m_uiConstructedResults <= m_uiResultCount) new (&m_pResults[m_uiConstructedResults++]) CAztecBarcode();
  CAztecBarcode& r = m_pResults[m_uiResultCount];
  r.Clear();
  return r;
}

// Returns whether there is room for another result, not whether this one was stored: filling the
// last place also gives false. The overload below returns true whenever it stored the record.
bool CAztecScanner::AddBarcode(const CAztecInternalBarcode& symbol, CImage& image) {
  if (m_pResults == nullptr || IsFull()) return false;
  CAztecBarcode& r = NextRecord();
  const CBarcodePosition& p = symbol.m_objPosition;
  r.x1 = p.x1;
  r.y1 = p.y1;
  r.x2 = p.x2;
  r.y2 = p.y2;
  r.x3 = p.x3;
  r.y3 = p.y3;
  r.x4 = p.x4;
  r.y4 = p.y4;
  r.length = std::min<uint32_t>(symbol.m_objValue.m_uiLength, CAztecBarcode::c_uiValueBytes);
  std::memcpy(r.value, symbol.m_objValue.m_pucData, r.length);
  r.version = static_cast<int32_t>(symbol.m_uiSizeIndex);
  r.confidence = symbol.m_ucConfidence;
  // Done before the count goes up, so the record is not counted if this call throws.
  CCopyBarcode::RemoveBarcode(image, p);
  ++m_uiResultCount;
  return !IsFull();
}

bool CAztecScanner::AddBarcode(const CAztecBarcode& record, int32_t offsetX, int32_t offsetY, float scaleX,
                               float scaleY) {
  if (m_pResults == nullptr || IsFull()) return false;
  // A scale that is not a positive finite number would make every corner meaningless.
  if (!(scaleX > 0.0f) || !(scaleY > 0.0f) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
  const float ox = static_cast<float>(offsetX);
  const float oy = static_cast<float>(offsetY);
  CAztecBarcode& r = NextRecord();
  // Dividing undoes the scaling and the offset moves the corner back into the larger image. With
  // x1 = 100, scale 2 and offset 30 the result is 50 + 30 + 0.5 = 80.5.
  r.x1 = record.x1 / scaleX + ox + 0.5f;
  r.y1 = record.y1 / scaleY + oy + 0.5f;
  r.x2 = record.x2 / scaleX + ox + 0.5f;
  r.y2 = record.y2 / scaleY + oy + 0.5f;
  r.x3 = record.x3 / scaleX + ox + 0.5f;
  r.y3 = record.y3 / scaleY + oy + 0.5f;
  r.x4 = record.x4 / scaleX + ox + 0.5f;
  r.y4 = record.y4 / scaleY + oy + 0.5f;
  // The stored length never claims more bytes than were copied.
  r.length = std::min<uint32_t>(record.length, CAztecBarcode::c_uiValueBytes);
  std::memcpy(r.value, record.value, r.length);
  r.version = record.version;
  r.confidence = record.confidence;
  ++m_uiResultCount;
  return true;
}

void CAztecScanner::AddPossibleLocation(const CBarcodePosition& p, uint32_t sizeIndex, uint32_t dataCodewords) {
  auto& list = m_objPossibleLocations;
  // Once the list is full, further locations are dropped.
  if (list.m_uiCount >= list.c_uiMaxLocations) return;
  const float xs[4] = {p.x1, p.x2, p.x3, p.x4};
  const float ys[4] = {p.y1, p.y2, p.y3, p.y4};
  float minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, xs[i]);
    maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
  }
  CAztecPossibleLocation location;
  // The box is upright whatever the rotation of the corners. Left and top are cut off and right
  // and bottom rounded: x from 10.7 to 50.6 gives 10 and 51.
  location.left = Truncate(minX);
  location.top = Truncate(minY);
  location.right = Truncate(maxX + 0.5f);
  location.bottom = Truncate(maxY + 0.5f);
  for (uint32_t i = 0; i < list.m_uiCount; ++i) {
    const CAztecPossibleLocation& l = list.m_xLocations[i];
    // Two locations count as the same when their boxes agree. Size and data count are not
    // compared, so the first entry's values stay.
    if (l.left == location.left && l.top == location.top && l.right == location.right &&
        l.bottom == location.bottom)
      return;
  }
  location.flag = 0;
  location.kind = 1;
  location.reserved = 0;
  location.sizeIndex = static_cast<int32_t>(sizeIndex);
  location.dataCodewords = static_cast<int32_t>(dataCodewords);
  list.Add(location);
}

void CAztecScanner::GetPossibleLocationRoi(uint32_t index, int& left, int& top, int& width, int& height,
                                           int& sizeIndex, int& dataCodewords) const {
  // An index past the end gives zeros in every output, so a width of 0 tells the caller there is
  // no such location.
  if (index >= m_objPossibleLocations.m_uiCount) {
    left = top = width = height = sizeIndex = dataCodewords = 0;
    return;
  }
  const CAztecPossibleLocation& l = m_objPossibleLocations.m_xLocations[index];
  left = l.left;
  top = l.top;
  // Subtracting as unsigned avoids signed overflow when the edges lie far apart.
  width = static_cast<int>(static_cast<uint32_t>(l.right) - static_cast<uint32_t>(l.left));
  height = static_cast<int>(static_cast<uint32_t>(l.bottom) - static_cast<uint32_t>(l.top));
  sizeIndex = l.sizeIndex;
  dataCodewords = l.dataCodewords;
}

void CAztecScanner::FindBarcodesInImage(CImage& image) {
  CAztecDetector detector(image);
  detector.GetFinderPatternCandidates();
  // Its value buffer is allocated once and shared by the candidates, so a symbol must be stored
  // before the next Detect call.
  CAztecInternalBarcode symbol;
  for (;;) {
    if (detector.Detect(symbol) != kStatusOk) return;
    if (DecodeCandidate(symbol, image, false)) {
      if (IsFull()) return;
      // False here means the last free place has just been filled, so the search ends.
      if (!AddBarcode(symbol, image)) return;
      continue;
    }
    // A copy is widened, which leaves the symbol's own position as the detector set it.
    CBarcodePosition widened = symbol.m_objPosition;
    CAztecDetector::ExtendPosition(widened, 100, 125);
    AddPossibleLocation(widened, symbol.m_uiSizeIndex, symbol.m_uiDataCodewords);
  }
}

// Treats the blob with the largest bounding box as the symbol. sizeIndex must already be valid,
// since it indexes the tables below; ProcessImageArea checks it.
void CAztecScanner::FindBarcodesInArea(CImage& image, uint32_t sizeIndex, uint32_t dataCodewords) {
  SegmentationParameters params;
  params.minFillRatio = 0.15;
  params.maxFillRatio = 0.7;
  params.minWidth = 10;
  params.minHeight = 10;
  params.computeProfiles = true;
  cBlobList blobs;
  const int status = CImageSegmentation::GetImageSegments(blobs, image, params, image.m_roi);
  if (status != 0) throw CBarcodeNgException(status);
  const cBlob* largest = nullptr;
  float largestArea = 0.0f;
  for (const cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext) {
    // Computed in float, so large boxes cannot overflow an int. On a tie the earlier blob stays.
    const float area = static_cast<float>(b->m_iRight - b->m_iLeft) * static_cast<float>(b->m_iBottom - b->m_iTop);
    if (largest == nullptr || area > largestArea) {
      largest = b;
      largestArea = area;
    }
  }
  if (largest == nullptr) return;
  CAztecInternalBarcode symbol;
  symbol.m_uiSizeIndex = sizeIndex;
  symbol.m_bCompact = CAztecBarcodeSpecs::IsCompact(sizeIndex);
  const uint32_t total = CAztecBarcodeSpecs::c_xuiCodewordsCount[sizeIndex - 1];
  // The test keeps the unsigned subtraction from wrapping: 17 codewords with 5 of data leave 12
  // check codewords. Otherwise both counts stay 0.
  if (dataCodewords < total) {
    symbol.m_uiDataCodewords = dataCodewords;
    symbol.m_uiCheckCodewords = total - dataCodewords;
  }
  CBarcodePosition position;
  if (!CContourAnalyzer::GetQuadrilateral2(*largest, position)) return;
  const int matrixSize = static_cast<int>(CAztecBarcodeSpecs::c_xuiMatrixSizes[sizeIndex - 1]);
  // The corner order decides where module (0, 0) lies, so it is settled before the mode message
  // and the data are read.
  CAztecDetector::CorrectOrientation2(image, position, matrixSize, symbol.m_bCompact);
  // Mend: the symbol's own mode message must give the size and data count the host passed.
  // Without it, any area whose codewords happen to form a valid block (a blank or noisy
  // crop reads as all zeros) decodes as a value, e.g. hundreds of GS bytes.
  if (!CAztecDetector::ModeMessageMatches(image, position, matrixSize, symbol.m_bCompact, sizeIndex, dataCodewords))
    return;
  symbol.m_objPosition = position;
  // The return value of AddBarcode is not needed, as the area scan looks for a single symbol per
  // pass.
  if (DecodeCandidate(symbol, image, true) && !IsFull()) AddBarcode(symbol, image);
}

void CAztecScanner::DetectionProc(CImage& image) {
  FindBarcodesInImage(image);
  if (IsFull()) return;
  // The second pass finds light symbols on a dark ground. Negating again afterwards restores the
  // polarity; the early return above leaves before the image is inverted.
  CImageFilter::Negative(image);
  FindBarcodesInImage(image);
  CImageFilter::Negative(image);
}

void CAztecScanner::AreaDetectionProc(CImage& image, uint32_t sizeIndex, uint32_t dataCodewords) {
  FindBarcodesInArea(image, sizeIndex, dataCodewords);
  if (IsFull()) return;
  CImageFilter::Negative(image);
  FindBarcodesInArea(image, sizeIndex, dataCodewords);
  CImageFilter::Negative(image);
}

int CAztecScanner::ProcessImage(uint32_t maxResults, bool flag) {
  m_bFlag = flag;
  // A request outside 1 to 998, such as 0 or 999, gets the default instead of being cut to the
  // nearest limit.
  m_uiMaxResults = (maxResults >= 1 && maxResults <= 998) ? maxResults : c_uiDefaultMaxResults;
  PrepareResults(m_uiMaxResults);
  CImage image(m_pDibSource);
  image.ResetRoi();
  DetectionProc(image);
  return kStatusOk;
}

int CAztecScanner::ProcessImageArea(uint32_t sizeIndex, uint32_t dataCodewords) {
  m_bFlag = true;
  m_uiMaxResults = 1;
  // Runs before the size check, so a refused size also clears the results of an earlier call.
  PrepareResults(m_uiMaxResults);
  // A size the tables do not hold is refused: no result, the bitmap untouched.
  if (!CAztecBarcodeSpecs::IsValidSizeIndex(sizeIndex)) return kStatusOk;
  CImage image(m_pDibSource);
  image.ResetRoi();
  AreaDetectionProc(image, sizeIndex, dataCodewords);
  return kStatusOk;
}

}  // namespace tnbc
