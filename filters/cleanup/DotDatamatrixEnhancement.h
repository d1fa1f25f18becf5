// Turns a 1-bit image of a dot-printed DataMatrix symbol (round dots of one size) into square
// modules that a square-module reader can sample: checks that round dots of a consistent
// size dominate, removes what is not such a dot, replaces each dot by a square and closes
// the small gaps between neighbouring squares. No export reaches it; callers inside the
// library (and the tests) use the class.
#pragma once

#include "filters/cleanup/BlobFramework.h"

namespace tn::filters {

class CDotDatamatrixEnhancement {
 public:
  static constexpr unsigned c_uiDotDiameterMin = 6;
  static constexpr float c_fWidthHeightDifferenceTolerance = 0.2f;
  static constexpr float c_fMinRatioDotsCircle = 0.75f;
  static constexpr float c_fMinRatioDotsDiameter = 0.7f;
  static constexpr float c_fMaxDotsDiameterThinColumnBlackPixelsMax = 0.33f;
  static constexpr float c_fMaxDotsDiameterThinColumnCountMax = 0.5f;
  static constexpr float c_fRatioDiameterToSquares = 0.5f;
  static constexpr float c_fRatioDotsDiameterRemoveWhiteGaps = 0.5f;

  CDotDatamatrixEnhancement() {}
  virtual ~CDotDatamatrixEnhancement() {}

  // Changes the image in place; throws TovanicStatus 3 when memory runs out.
  void Enhance(void* bits, int width, int height, int stride);

  // An image (rows of (width + 7) / 8 bytes) black exactly at the round blobs of at least
  // 6 x 6 pixels.
  void GetCandidates(CImageBuffer& out, const void* bits, int width, int height, int stride);
  // Score 1 when round dots of one size dominate (else 0); the larger and smaller of the peak
  // width and peak height.
  float GetDiameter(unsigned& maxDiameter, unsigned& minDiameter, const void* bits, int width,
                    int height, int stride, CWorkBuffer& work);
  void GetDiameterMetrics(unsigned& total, unsigned& clustered, unsigned& widthPeaks,
                          unsigned& heightPeaks, unsigned& peakWidth, unsigned& peakHeight,
                          const void* bits, int width, int height, int stride,
                          CWorkBuffer& work);
  void TransformDotsInSquares(void* bits, int width, int height, int stride, unsigned radius);
  void GetDotsCentersHrz(CImageBuffer& out, const void* bits, int width, int height, int stride,
                         unsigned a);
  void GetDotsCentersVert(CImageBuffer& out, const void* bits, int width, int height,
                          int stride, unsigned a);
  void GetSurroundingSquares(void* bits, int width, int height, int stride,
                             const unsigned char* centres, int centresStride, unsigned a);
};

}  // namespace tn::filters
