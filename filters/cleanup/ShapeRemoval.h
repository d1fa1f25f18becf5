// Removal of selected blobs from a 1-bit buffer: round holes, bars, or blobs of a given
// size, black count, fill and thickness. Only each selected blob's own pixels are erased.
#pragma once

#include <cstdint>

#include "filters/cleanup/BlobFramework.h"
#include "filters/cleanup/ShapeComparison.h"

namespace tn::filters {

// The filter settings shared by the remover and its detector (all 0 = no restriction where
// the comment says so).
struct ShapeSettings {
  uint32_t minWidth = 0;
  uint32_t maxWidth = 0;        // 0: no limit
  uint32_t minHeight = 0;
  uint32_t maxHeight = 0;       // 0: no limit
  float minFill = 0;            // density mode
  float maxFill = 0;            // density mode; 0: no limit
  uint32_t minBlackCount = 0;   // density mode
  uint32_t maxBlackCount = 0;   // density mode; 0: no limit
  uint32_t thickColumnBlack = 0;  // a column with more black pixels is thick
  uint32_t thickColumnCount = 0;  // this many thick columns refuse the blob (both 0: no check)
  uint32_t regionLeft = 0;
  uint32_t regionTop = 0;
  uint32_t regionWidth = 0;     // width or height 0: the whole buffer
  uint32_t regionHeight = 0;
};

class CShapeDetector : public IBlobProcessor {
 public:
  CShapeDetector(void* bits, int width, int height, int stride, bool circles, bool bars,
                 bool density)
      : bits_(bits), width_(width), height_(height), stride_(stride), circles_(circles),
        bars_(bars), density_(density) {}

  ShapeSettings settings;

  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   IBlobDetector& detector) override;
  bool IsBlobImageRequired() override { return true; }

  bool IsOfInterest(CImageBuffer& blob);
  void MarkShape(uint32_t x, uint32_t y, CImageBuffer& blob);
  bool IsPassThinnessFilter(CImageBuffer& blob) const;

 private:
  void* bits_;
  int width_, height_, stride_;
  bool circles_, bars_, density_;
  CShapeComparison comparison_;
};

class CShapeRemoval {
 public:
  CShapeRemoval(bool circles, bool bars, bool density)
      : circles(circles), bars(bars), density(density) {}
  virtual ~CShapeRemoval() {}

  bool circles, bars, density;
  ShapeSettings settings;

  // Erases the selected 4-connected blobs of the whole buffer; throws TovanicStatus.
  void RemoveShapes(void* bits, int width, int height, int stride);
};

}  // namespace tn::filters
