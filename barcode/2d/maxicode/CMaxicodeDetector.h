// CMaxicodeDetector: finds MaxiCode bull's-eyes (three dark rings around a light centre)
// among the dark blobs of an image and the light blobs of its inverted copy, estimates the
// module pitch and the upright outline of the symbol, and the angle of its hexagonal grid
// modulo 60 degrees from the directions between single dark modules.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CRectangle.h"
#include "barcode/common/Point.h"
#include "barcode/common/cBlobList.h"

class CMaxicodeBarcode;

namespace tnbc {

// The six boxes of a bull's-eye: three dark rings and the two light rings with the centre.
class CMaxicodeCandidate {
 public:
  CRectangle<int> m_xDark[3];
  CRectangle<int> m_xLight[3];
  float m_fCentreX = 0.0f;
  float m_fCentreY = 0.0f;
  float m_fColumnPitch = 0.0f;  // p = 57 w / 49
  float m_fRowPitch = 0.0f;     // w
  float m_fHalfMargin = 0.0f;   // 22 w / 49

  // The three boxes by area (right - left) x (bottom - top), largest first.
  static void SortRectangles(CRectangle<int>& a, CRectangle<int>& b, CRectangle<int>& c);
  // dark 1 > light 1 > dark 2 > light 2 > dark 3 > light 3, each strictly nested in the one before.
  bool IsValid() const;
  // Centre, pitches and the upright outline: corners 1 to 4 clockwise from the upper left.
  CBarcodePosition GetPosition();
};

class CMaxicodeDetector {
 public:
  // Copies and inverts the image; throws CBarcodeNgException 10 when it cannot.
  explicit CMaxicodeDetector(CImage& image);
  CMaxicodeDetector(const CMaxicodeDetector&) = delete;
  CMaxicodeDetector& operator=(const CMaxicodeDetector&) = delete;
  virtual ~CMaxicodeDetector() = default;

  // Fills list 1 (dark blobs of the image) and list 2 (dark blobs of the inverted copy).
  void DoImageSegmentation();
  // 0 with the record's corners and centre set, or 5003 when list 1 is used up.
  int Detect(CMaxicodeBarcode& record);
  float GetRotationAngleModulo60(CMaxicodeCandidate& candidate);
  static float GetMostCommonAngle(cBlobList& blobs);
  // True when pairs of blobs closer than neighbourDistance lie mostly at 30 degrees to
  // `angle` (modulo 60): the angle then belongs to the second neighbours of the grid.
  static bool IsHalfTurnOfGrid(const cBlobList& blobs, float angle, double neighbourDistance);

  // x' = cx + (x - cx) cos t + (y - cy) sin t, y' = cy - (x - cx) sin t + (y - cy) cos t
  // (t in degrees; 180 uses sin 0 and cos -1 exactly).
  static CPointF Rotate(const CPointF& p, float cx, float cy, double degrees);

  CImage& m_objImage;
  CImage m_objInverted;
  cBlobList m_objDarkBlobs;
  cBlobList m_objLightBlobs;
};

}  // namespace tnbc
