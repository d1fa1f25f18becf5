/*
 * Erases the blobs of a 1-bit buffer that pass one selection test. RemoveShapes gives the buffer
 * to a blob detector together with a CShapeDetector, whose ProcessBlob drops a blob by size and
 * region, then fetches its mask and asks IsOfInterest. An accepted mask goes to MarkShape, which
 * writes into the same buffer the detector was given. The mode flags have an order: density wins
 * over circles, and circles over bars.
 */
#include "filters/cleanup/ShapeRemoval.h"

#include <memory>
#include <new>

#include "filters/common/TovanicStatus.h"

namespace tn::filters {

bool CShapeDetector::ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t) {
  // Without a detector there is no way to fetch the blob's mask, which the content tests need.
  throw TovanicStatus(kStatusNoLeptonicaImage);
}

bool CShapeDetector::ProcessBlob(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 IBlobDetector& detector) {
  const ShapeSettings& s = settings;
  if (w < s.minWidth || h < s.minHeight || (s.maxWidth != 0 && w > s.maxWidth) ||
      (s.maxHeight != 0 && h > s.maxHeight))
    return true;
  if (s.regionWidth != 0 && s.regionHeight != 0) {
    // The sums are 64-bit because x + w could wrap in 32 bits. The box must lie wholly inside the
    // region: x 90 with w 20 ends at 110, so a region spanning 0 to 100 leaves that blob alone.
    const unsigned long long right = static_cast<unsigned long long>(x) + w;
    const unsigned long long bottom = static_cast<unsigned long long>(y) + h;
    if (x < s.regionLeft || y < s.regionTop ||
        right > static_cast<unsigned long long>(s.regionLeft) + s.regionWidth ||
        bottom > static_cast<unsigned long long>(s.regionTop) + s.regionHeight)
      return true;
  }
  CImageBuffer mask;
  detector.GetBlobImage(mask);
  if (IsOfInterest(mask)) MarkShape(x, y, mask);
  return true;
}

bool CShapeDetector::IsPassThinnessFilter(CImageBuffer& blob) const {
  const ShapeSettings& s = settings;
  // A blob narrower than thickColumnCount cannot hold that many thick columns, so it passes
  // uncounted.
  if ((s.thickColumnBlack == 0 && s.thickColumnCount == 0) || blob.width < s.thickColumnCount) return true;
  uint32_t thick = 0;
  for (uint32_t x = 0; x < blob.width; ++x) {
    uint32_t black = 0;
    for (uint32_t y = 0; y < blob.height; ++y)
      black += !((blob.data[y * blob.stride + (x >> 3)] >> (7 - (x & 7))) & 1);
    if (black > s.thickColumnBlack) ++thick;
  }
  return thick < s.thickColumnCount;
}

bool CShapeDetector::IsOfInterest(CImageBuffer& blob) {
  const ShapeSettings& s = settings;
  if (density_) {
    if (!IsPassThinnessFilter(blob)) return false;
    unsigned long long black = 0;
    for (uint32_t y = 0; y < blob.height; ++y) black += CountBlackInRow(blob.data + y * blob.stride, 0, blob.width);
    if (black < s.minBlackCount || (s.maxBlackCount != 0 && black > s.maxBlackCount)) return false;
    if (s.minFill == 0 && s.maxFill == 0) return true;
    // Fill is a fraction of the box area, so the limits are fractions too: 30 black pixels in a 10
    // x 10 box give 0.3.
    const float fill = static_cast<float>(black) /
                       static_cast<float>(static_cast<unsigned long long>(blob.width) * blob.height);
    if (fill < s.minFill) return false;
    return s.maxFill == 0 || fill <= s.maxFill;
  }
  if (circles_)
    return CShapeComparison::PassesCircleSize(blob.width, blob.height) &&
           CShapeComparison::IsCircleByContent1Bpp(blob.data, blob.width, blob.height,
                                                   static_cast<int>(blob.stride)) >= 0.9f;
  // The integer form of width below 1.1 times height: 10 x 10 passes (100 < 110), 11 x 10 does not
  // (110 < 110).
  if (bars_)
    return 10ull * blob.width < 11ull * blob.height &&
           CShapeComparison::IsBarByContent1Bpp(blob.data, blob.width, blob.height,
                                                static_cast<int>(blob.stride), comparison_.Work()) >= 0.9f;
  return false;
}

void CShapeDetector::MarkShape(uint32_t x, uint32_t y, CImageBuffer& blob) {
  CImageBuffer::Mask0Image1(bits_, width_, height_, stride_, blob.data, static_cast<int>(blob.width),
                            static_cast<int>(blob.height), static_cast<int>(blob.stride),
                            static_cast<int>(x), static_cast<int>(y));
}

void CShapeRemoval::RemoveShapes(void* bits, int width, int height, int stride) {
  CShapeDetector detector(bits, width, height, stride, circles, bars, density);
  detector.settings = settings;
  // The nothrow form lets a failed allocation become a TovanicStatus, and the smart pointer frees
  // the detector if a blob callback throws.
  std::unique_ptr<IBlobDetector> blobs(new (std::nothrow) CBlobDetectorLeptonica(true));
  if (!blobs) throw TovanicStatus(kStatusOutOfMemory);
  blobs->ProcessBlackAndWhiteImage(bits, width, height, stride, detector);
}

}  // namespace tn::filters
