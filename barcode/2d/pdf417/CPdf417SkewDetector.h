// CPdf417SkewDetector: scans a region every 7th row (or column) for a run sequence like the
// PDF417 start pattern, follows it over further rows and fits the symbol's leading edge,
// which gives the direction of its rows. The horizontal and vertical detectors are mirror
// images (x and y exchanged).
#pragma once

#include <cstdint>

#include "barcode/2d/pdf417/CPDF417Barcode.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CSkewPoints.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class CPdf417SkewDetector {
 public:
  static constexpr int c_uiTraceDistance = 7;
  static constexpr int c_iDeltaX = -15;
  static constexpr int c_iDeltaY = 5;
  static constexpr uint32_t c_uiMinSimilarTraces = 6;
  static constexpr int c_iMaxTraceLength = 4000;

  CPdf417SkewDetector(const CImage& image, const CRoi& roi, int32_t searchX, int32_t searchY, int32_t scanLimit)
      : m_pImage(&image), m_roi(roi), m_iSearchX(searchX), m_iSearchY(searchY), m_iScanLimit(scanLimit) {}
  virtual ~CPdf417SkewDetector() = default;

  // 0 (angle found; state's start point, measures, angle, directions and search point
  // set) or 5005 (no further start pattern in the region).
  int DetectSkewAngle(CPDF417Barcode& state);

  virtual bool IsHorizontal() const = 0;
  // From the search cursor to the next black pixel (moving on by 7 rows / columns).
  virtual bool GetNextBlackPixel(int32_t& x, int32_t& y) = 0;
  virtual bool UpdateNextSearchStartPixel(int32_t x, int32_t y) = 0;
  virtual bool UpdateNextSearchStartPixelFromFirstTrace(const cTrace& trace, int result) = 0;
  virtual bool InitializeSecondTrace(cTrace& trace, int32_t x, int32_t y, uint32_t length) = 0;
  virtual void GetBarcodeStart(int32_t& x, int32_t& y, const cTrace& trace, uint32_t n) const = 0;
  virtual bool ContinueSkewTraces(uint32_t attempt, uint32_t matches, int32_t dx, int32_t dy) const = 0;
  virtual void ClampTraceStart(int32_t& x, int32_t& y) const = 0;
  virtual void AdjustTraceStep(int32_t& dx, int32_t& dy, bool startsWhite) const = 0;
  virtual void AddSkewPoints(CSkewPoints& points, const cTrace& reference, const cTrace& trace, uint32_t offset,
                             bool startsWhite) const = 0;
  virtual double ComputeSkewAngle(const CSkewPoints& points) const = 0;

  // The offset (of the first run's colour) where the reference runs lie in the trace, each
  // within 2 pixels, with the smallest total difference below the reference's length; −1.
  static int MatchRuns(const cTrace& reference, const cTrace& trace);

  int32_t GetSearchX() const { return m_iSearchX; }
  int32_t GetSearchY() const { return m_iSearchY; }

 protected:
  bool InsideRoi(int32_t x, int32_t y) const {
    return x >= m_roi.left && x <= m_roi.right && y >= m_roi.top && y <= m_roi.bottom &&
           m_pImage->Contains(x, y);
  }

  const CImage* m_pImage;
  CRoi m_roi;
  int32_t m_iSearchX;
  int32_t m_iSearchY;
  int32_t m_iScanLimit;
};

class CPdf417HorizontalSkewDetector : public CPdf417SkewDetector {
 public:
  using CPdf417SkewDetector::CPdf417SkewDetector;
  bool IsHorizontal() const override { return true; }
  bool GetNextBlackPixel(int32_t& x, int32_t& y) override;
  bool UpdateNextSearchStartPixel(int32_t x, int32_t y) override;
  bool UpdateNextSearchStartPixelFromFirstTrace(const cTrace& trace, int result) override;
  bool InitializeSecondTrace(cTrace& trace, int32_t x, int32_t y, uint32_t length) override;
  void GetBarcodeStart(int32_t& x, int32_t& y, const cTrace& trace, uint32_t n) const override;
  bool ContinueSkewTraces(uint32_t attempt, uint32_t matches, int32_t dx, int32_t dy) const override;
  void ClampTraceStart(int32_t& x, int32_t& y) const override;
  void AdjustTraceStep(int32_t& dx, int32_t& dy, bool startsWhite) const override;
  void AddSkewPoints(CSkewPoints& points, const cTrace& reference, const cTrace& trace, uint32_t offset,
                     bool startsWhite) const override;
  double ComputeSkewAngle(const CSkewPoints& points) const override;
};

class CPdf417VerticalSkewDetector : public CPdf417SkewDetector {
 public:
  using CPdf417SkewDetector::CPdf417SkewDetector;
  bool IsHorizontal() const override { return false; }
  bool GetNextBlackPixel(int32_t& x, int32_t& y) override;
  bool UpdateNextSearchStartPixel(int32_t x, int32_t y) override;
  bool UpdateNextSearchStartPixelFromFirstTrace(const cTrace& trace, int result) override;
  bool InitializeSecondTrace(cTrace& trace, int32_t x, int32_t y, uint32_t length) override;
  void GetBarcodeStart(int32_t& x, int32_t& y, const cTrace& trace, uint32_t n) const override;
  bool ContinueSkewTraces(uint32_t attempt, uint32_t matches, int32_t dx, int32_t dy) const override;
  void ClampTraceStart(int32_t& x, int32_t& y) const override;
  void AdjustTraceStep(int32_t& dx, int32_t& dy, bool startsWhite) const override;
  void AddSkewPoints(CSkewPoints& points, const cTrace& reference, const cTrace& trace, uint32_t offset,
                     bool startsWhite) const override;
  double ComputeSkewAngle(const CSkewPoints& points) const override;
};

}  // namespace tnbc
