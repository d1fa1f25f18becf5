// Blob framework of the filter library: a detector enumerates the 8- or 4-connected black
// blobs of a 1-bit buffer through Leptonica's labelling and hands each, as its box and on
// request as its own mask, to a processor. Errors are thrown as TovanicStatus (3 out of
// memory).
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>

#include "filters/TovanicFilters.h"

namespace tn::filters {

// A packed image of a region or of one blob (1-bit data: 0 black, 1 white, most significant
// bit first). Rows are packed without padding; the block is owned by the record.
class CImageBuffer {
 public:
  CImageBuffer() = default;
  ~CImageBuffer();
  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  int bpp = 0;
  unsigned char* data = nullptr;

  // Packed row length of a depth.
  static uint32_t PackedStride(uint32_t width, int bpp);
  // Grows the block to `bytes` (throws 3).
  void Reserve(size_t bytes);
  // Sets the size and depth and fills the block with a packed copy of the region (throws 3).
  void CopyFromRegionOfInterest(const void* src, unsigned bpp, int srcStride, unsigned left,
                                unsigned top, unsigned width, unsigned height);
  // A new malloc'd packed copy of the region, or null when memory runs out.
  static unsigned char* CopyRegionOfInterest(const void* src, unsigned bpp, int srcStride,
                                             unsigned left, unsigned top, unsigned width,
                                             unsigned height);
  // Paints a rectangle of a raw buffer white.
  static void PaintRectangle(void* bits, int imageWidth, int imageHeight, int bpp, int stride,
                             int left, int top, int width, int height);
  // Every 0 pixel (j, i) of the mask makes destination pixel (left + j, top + i) white.
  static void Mask0Image1(void* dst, int dstWidth, int dstHeight, int dstStride, const void* mask,
                          int width, int height, int maskStride, int left, int top);
};

// A reusable scratch block grown with realloc; freed by its owner (the destructor).
struct CWorkBuffer {
  void* data = nullptr;
  size_t size = 0;
  CWorkBuffer() = default;
  ~CWorkBuffer();
  CWorkBuffer(const CWorkBuffer&) = delete;
  CWorkBuffer& operator=(const CWorkBuffer&) = delete;
  // At least `bytes` bytes (throws 3).
  void* Grow(size_t bytes);
};

class IBlobDetector;

class IBlobProcessor {
 public:
  virtual bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
  virtual bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                           IBlobDetector& detector) = 0;
  virtual bool IsBlobImageRequired() = 0;
  virtual ~IBlobProcessor() {}
};

class IBlobDetector {
 public:
  virtual void ProcessBlackAndWhiteImage(void* bits, int width, int height, int stride,
                                         IBlobProcessor& processor) = 0;
  virtual void GetBlobImage(CImageBuffer& image) = 0;
  virtual ~IBlobDetector() {}
};

class CBlobDetectorLeptonica : public IBlobDetector {
 public:
  explicit CBlobDetectorLeptonica(bool fourConnected) : fourConnected_(fourConnected) {}
  void ProcessBlackAndWhiteImage(void* bits, int width, int height, int stride,
                                 IBlobProcessor& processor) override;
  void GetBlobImage(CImageBuffer& image) override;

 private:
  Pixa* images_ = nullptr;
  uint32_t index_ = 0;
  bool fourConnected_;
};

class CBlobDetectorFactory {
 public:
  // A new detector owned by the caller (throws 3).
  static IBlobDetector* Create(bool fourConnected);
};

class CBlobCollector : public IBlobProcessor {
 public:
  static constexpr uint32_t c_uiCollectionGrowBy = 500;
  CBlobCollector() = default;
  ~CBlobCollector() override;
  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  bool ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t, IBlobDetector&) override { return false; }
  bool IsBlobImageRequired() override { return false; }
  const BLOB_BOX* Boxes() const { return boxes_; }
  uint32_t Count() const { return count_; }

 private:
  BLOB_BOX* boxes_ = nullptr;
  BLOB_BOX* view_ = nullptr;  // the same array, as the callers read it
  uint32_t count_ = 0;
};

// Histograms of blob widths and heights (4-connected blobs) of a 1-bit page.
class CBlobMetricsRecorder : public IBlobProcessor {
 public:
  CBlobMetricsRecorder(void* bits, int width, int height, int stride, unsigned* widthHistogram,
                       unsigned* heightHistogram)
      : bits_(bits), width_(width), height_(height), stride_(stride),
        widths_(widthHistogram), heights_(heightHistogram) {}
  void CollectMetrics();
  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  bool ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t, IBlobDetector&) override;
  bool IsBlobImageRequired() override { return false; }

 private:
  void* bits_;
  int width_, height_, stride_;
  unsigned* widths_;
  unsigned* heights_;
};

}  // namespace tn::filters
