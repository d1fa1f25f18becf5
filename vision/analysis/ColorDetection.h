// The colour detection pass: one sampled sweep over a region of a 24-bit image that classifies
// every sample by brightness, chroma and neighbourhood and fills the counts, histograms and
// per-column and per-row tallies of a ColorDetectionMetrics record.
//
// For one pixel (blue, green, red): channel sum S, gray level Y = S / 3, chroma distance
// D = |blue - Y| + |green - Y| + |red - Y| (capped at 255 where it indexes a histogram), luma
// (0.299f red + 0.587f green) + 0.114f blue truncated. Regions wider (taller) than 200 pixels
// are sampled every second column (row), each sample weighted by the columns and rows it
// stands for, so counts stay comparable with the region's area. Every sample lands in exactly
// one of five classes: strong colour, dark, flat mid-gray, other light, white.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/WorkAllocator.h"

namespace tn::analysis {

class ColorDetection {
 public:
  // bits: first byte of the top row of the whole image, rows `stride` bytes apart; the region
  // is given in image coordinates; options are the low 32 bits of the record's optionFlags.
  // The row table comes from `allocator`.
  ColorDetection(const uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                 int32_t stride, int32_t left, int32_t top, int32_t regionWidth,
                 int32_t regionHeight, int32_t options,
                 WorkAllocator& allocator = HeapWorkAllocator());
  ~ColorDetection();
  ColorDetection(const ColorDetection&) = delete;
  ColorDetection& operator=(const ColorDetection&) = delete;

  // False when the row table could not be allocated; the pass then cannot run.
  bool HasRows() const { return rows_ != nullptr || height_ <= 0; }
  bool FullAnalysis() const { return fullAnalysis_; }

  // Where the mask's pixel (0, 0) lies in this image: the mask bit of pixel (x, y) is bit
  // x + maskLeft of mask row y + maskTop. (0, 0) unless the image is a copy of a region of the
  // image the mask describes.
  void SetMaskOrigin(int32_t maskLeft, int32_t maskTop) {
    maskLeft_ = maskLeft;
    maskTop_ = maskTop;
  }

  // Zeroes and fills the record's pass fields and buffers. Returns 0, or 3 (record untouched)
  // when the row table is missing.
  int32_t PerformAnalysis(ColorDetectionMetrics* metrics) const;

 private:
  const uint8_t* bits_;
  int32_t width_;
  int32_t height_;
  int32_t stride_;
  int32_t bitsPerPixel_;
  const uint8_t** rows_;
  int32_t left_;
  int32_t top_;
  int32_t regionWidth_;
  int32_t regionHeight_;
  int32_t options_;
  bool fullAnalysis_;
  int32_t maskLeft_ = 0;
  int32_t maskTop_ = 0;
  WorkAllocator& allocator_;
};

}  // namespace tn::analysis
