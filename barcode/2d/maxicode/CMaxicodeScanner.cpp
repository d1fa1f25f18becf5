#include "barcode/2d/maxicode/CMaxicodeScanner.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "barcode/2d/maxicode/CMaxicodeDecoder.h"
#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CImageSegmentation.h"

namespace tnbc {

const double CMaxicodeScanner::c_xdOrientations[6] = {0.0, 300.0, 240.0, 180.0, 120.0, 60.0};

namespace {

CBarcodePosition PositionOf(const CMaxicodeBarcode& r) {
  CBarcodePosition p;
  p.x1 = r.x1;
  p.y1 = r.y1;
  p.x2 = r.x2;
  p.y2 = r.y2;
  p.x3 = r.x3;
  p.y3 = r.y3;
  p.x4 = r.x4;
  p.y4 = r.y4;
  return p;
}

}  // namespace

CMaxicodeScanner::~CMaxicodeScanner() { delete[] m_pResults; }

void CMaxicodeScanner::PrepareResults(uint32_t capacity) {
  if (m_pResults != nullptr && capacity <= m_uiAllocatedResults) {
    for (uint32_t i = 0; i < m_uiResultCount; ++i) m_pResults[i].Clear();
    m_uiResultCount = 0;
    return;
  }
  m_uiResultCount = 0;
  delete[] m_pResults;
  m_pResults = nullptr;
  m_uiAllocatedResults = 0;
  m_pResults = new CMaxicodeBarcode[capacity]();
  m_uiAllocatedResults = capacity;
}

bool CMaxicodeScanner::AddBarcode(const CMaxicodeBarcode& record, CImage& image) {
  if (m_pResults == nullptr || IsFull()) return false;
  CMaxicodeBarcode& r = m_pResults[m_uiResultCount];
  r = record;
  r.centreX = 0.0f;
  r.centreY = 0.0f;
  CCopyBarcode::RemoveBarcode(image, PositionOf(record));
  ++m_uiResultCount;
  return !IsFull();
}

CMaxicodeBarcode CMaxicodeScanner::Enlarged(const CMaxicodeBarcode& located, float factor) {
  CMaxicodeBarcode out = located;
  const float cx = located.centreX, cy = located.centreY;
  float* xs[4] = {&out.x1, &out.x2, &out.x3, &out.x4};
  float* ys[4] = {&out.y1, &out.y2, &out.y3, &out.y4};
  for (int i = 0; i < 4; ++i) {
    *xs[i] = cx + (*xs[i] - cx) * factor;
    *ys[i] = cy + (*ys[i] - cy) * factor;
  }
  return out;
}

bool CMaxicodeScanner::TryOrientation(const CMaxicodeBarcode& located, double theta, CImage& image,
                                      CMaxicodeBarcode& attempt) {
  attempt = located;
  const float cx = located.centreX, cy = located.centreY;
  const CPointF c1 = CMaxicodeDetector::Rotate(CPointF(located.x1, located.y1), cx, cy, theta);
  const CPointF c2 = CMaxicodeDetector::Rotate(CPointF(located.x2, located.y2), cx, cy, theta);
  const CPointF c3 = CMaxicodeDetector::Rotate(CPointF(located.x3, located.y3), cx, cy, theta);
  const CPointF c4 = CMaxicodeDetector::Rotate(CPointF(located.x4, located.y4), cx, cy, theta);
  attempt.x1 = c1.x;
  attempt.y1 = c1.y;
  attempt.x2 = c2.x;
  attempt.y2 = c2.y;
  attempt.x3 = c3.x;
  attempt.y3 = c3.y;
  attempt.x4 = c4.x;
  attempt.y4 = c4.y;
  // Mend: an outline that crosses the page edge by less than a module is kept on the page
  // (and fitted from there) instead of being dropped.
  attempt.ClampToImage(image);
  attempt.CorrectPosition(image);
  return CMaxicodeDecoder::Decode(attempt, image);
}

bool CMaxicodeScanner::TryOrientations(const CMaxicodeBarcode& located, double turn, CImage& image,
                                       CMaxicodeBarcode& attempt) {
  for (const double theta : c_xdOrientations)
    if (TryOrientation(located, std::fmod(theta + turn, 360.0), image, attempt)) return true;
  return false;
}

void CMaxicodeScanner::FindBarcodesInImage(CImage& image) {
  CMaxicodeDetector detector(image);
  detector.DoDarkSegmentation();
  FindBarcodesWith(detector, image);
}

void CMaxicodeScanner::FindBarcodesWith(CMaxicodeDetector& detector, CImage& image) {
  CMaxicodeBarcode located, attempt;
  for (;;) {
    located.Clear();
    if (detector.Detect(located) != kStatusOk) return;
    // The six orientations at the grid angle found, as the outline was located.
    bool decoded = TryOrientations(located, 0.0, image, attempt);
    // The further attempts below are spent only on symbols large enough to be read: smaller
    // ones fail them all the same, at twice the cost.
    const double pitch = std::hypot(static_cast<double>(located.x2) - located.x1,
                                    static_cast<double>(located.y2) - located.y1) / 30.0;
    if (!decoded && !(pitch >= CMaxicodeDetector::c_dMinMendPitch)) continue;
    // Mend: a symbol turned by a quarter turn has its grid 30 degrees off the upright one,
    // and its modules are then too wide for the first measurement of the grid angle. When
    // the angle measured with wider modules differs, its six orientations are tried too.
    double turn = 0.0;
    if (!decoded) {
      const double first = detector.GetLastRotationAngle();
      const double second = detector.GetRotationAngleOfWideModules();
      const double step = std::fmod(first - second + 360.0, 60.0);
      if (step >= 1.0 && step <= 59.0) {
        turn = std::fmod(first - second + 360.0, 360.0);
        decoded = TryOrientations(located, turn, image, attempt);
      }
    }
    // Mend: the outline estimated from the bull's-eye can be off by most of a row pitch at
    // some print scales; a side that then starts in an empty outer row is pulled in to the
    // next row that holds modules. Started a row pitch further out on every side, the sides
    // are pulled in from the quiet zone to the symbol's outer rows.
    if (!decoded) {
      const CMaxicodeBarcode enlarged = Enlarged(located, c_fEnlargement);
      decoded = TryOrientations(enlarged, 0.0, image, attempt) ||
                (turn != 0.0 && TryOrientations(enlarged, turn, image, attempt));
    }
    if (!decoded) continue;
    if (IsFull()) return;
    if (!AddBarcode(attempt, image)) return;
  }
}

bool CMaxicodeScanner::InvertedPassFindsNothing(const CImage& image) {
  const int w = image.m_iWidth, h = image.m_iHeight;
  if (w < 3 || h < 3 || image.m_pData == nullptr || !CImageSegmentation::CoversInterior(image, image.m_roi))
    return false;
  // Pixels 1 to w - 2 of rows 1 to h - 2: the first byte without its first pixel, whole bytes,
  // then the bits of the last byte up to pixel w - 2.
  const int last = w - 2, lastByte = last >> 3;
  const unsigned lastMask = (0xFF00u >> ((last & 7) + 1)) & 0xFFu;
  for (int y = 1; y <= h - 2; ++y) {
    const unsigned char* row = image.RowAddress(y);
    if (lastByte == 0) {
      if ((~static_cast<unsigned>(row[0]) & 0x7Fu & lastMask) != 0) return false;
      continue;
    }
    if ((~static_cast<unsigned>(row[0]) & 0x7Fu) != 0) return false;
    for (int b = 1; b < lastByte; ++b)
      if (row[b] != 0xFF) return false;
    if ((~static_cast<unsigned>(row[lastByte]) & lastMask) != 0) return false;
  }
  return true;
}

void CMaxicodeScanner::DetectionProc(CImage& image) {
  auto first = std::make_unique<CMaxicodeDetector>(image);
  first->DoDarkSegmentation();
  const uint32_t before = m_uiResultCount;
  FindBarcodesWith(*first, image);
  if (IsFull()) return;
  if (InvertedPassFindsNothing(image)) {
    // The inverted pass would find no candidate (see InvertedPassFindsNothing): what it
    // leaves on the image is the light frame its segmentation paints on the inverted copy.
    first.reset();
    CImageFilter::Negative(image);
    CImageFilter::OnePixelBorder(image);
    CImageFilter::Negative(image);
    return;
  }
  CImageFilter::Negative(image);
  {
    CMaxicodeDetector second(image);
    // With nothing blanked in the first pass the image is now the first detector's inverted
    // copy, whose light rings are then this pass's dark rings: they are not segmented again.
    // The segmentation's one mark on the image it reads, a light frame, is made all the same.
    if (m_uiResultCount == before && first->HandLightRingsTo(second)) {
      CImageFilter::OnePixelBorder(image);
    } else {
      second.DoDarkSegmentation();
    }
    first.reset();
    FindBarcodesWith(second, image);
  }
  CImageFilter::Negative(image);
}

int CMaxicodeScanner::ProcessImage(uint32_t maxResults, bool flag) {
  m_bFlag = flag;
  m_uiMaxResults = (maxResults >= 1 && maxResults <= 998) ? maxResults : c_uiDefaultMaxResults;
  PrepareResults(m_uiMaxResults);
  CImage image(m_pDibSource);
  image.ResetRoi();
  DetectionProc(image);
  return kStatusOk;
}

int CMaxicodeScanner::ReadSingleMaxicode(float left, float top, float right, float bottom) {
  m_bFlag = false;
  m_uiMaxResults = 1;
  try {
    PrepareResults(m_uiMaxResults);
  } catch (...) {
    return kStatusOutOfMemory;
  }
  CImage image(m_pDibSource);
  image.ResetRoi();
  CMaxicodeBarcode record;
  record.x1 = left;
  record.y1 = top;
  record.x2 = right;
  record.y2 = top;
  record.x3 = right;
  record.y3 = bottom;
  record.x4 = left;
  record.y4 = bottom;
  if (!CMaxicodeDecoder::Decode(record, image)) return 1;
  AddBarcode(record, image);
  return 0;
}

}  // namespace tnbc
