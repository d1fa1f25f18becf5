#include "barcode/2d/maxicode/CMaxicodeScanner.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "barcode/2d/maxicode/CMaxicodeDecoder.h"
#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImageFilter.h"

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

void CMaxicodeScanner::FindBarcodesInImage(CImage& image) {
  CMaxicodeDetector detector(image);
  detector.DoImageSegmentation();
  CMaxicodeBarcode located, attempt;
  for (;;) {
    located.Clear();
    if (detector.Detect(located) != kStatusOk) return;
    bool decoded = false;
    for (const double theta : c_xdOrientations)
      if ((decoded = TryOrientation(located, theta, image, attempt))) break;
    // Mend: a symbol turned by a quarter turn has its grid 30 degrees off the upright one,
    // and its modules are then too wide for the first measurement of the grid angle. When
    // the angle measured with wider modules differs, its six orientations are tried too.
    if (!decoded) {
      const double first = detector.GetLastRotationAngle();
      const double second = detector.GetRotationAngleOfWideModules();
      const double step = std::fmod(first - second + 360.0, 60.0);
      if (step >= 1.0 && step <= 59.0)
        for (const double theta : c_xdOrientations)
          if ((decoded = TryOrientation(located, std::fmod(theta + first - second + 360.0, 360.0), image, attempt)))
            break;
    }
    if (!decoded) continue;
    if (IsFull()) return;
    if (!AddBarcode(attempt, image)) return;
  }
}

void CMaxicodeScanner::DetectionProc(CImage& image) {
  FindBarcodesInImage(image);
  if (IsFull()) return;
  CImageFilter::Negative(image);
  FindBarcodesInImage(image);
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
