/*
 * Runs Leptonica's connected-component labelling over a 1-bit page and feeds the resulting boxes
 * one by one to a processor, which can stop the run by returning false. While such a call is in
 * progress, a processor that asked for images can call back into the detector for the current
 * blob's mask, delivered in a packed buffer. Two processors are supplied: one gathers boxes in a
 * growing array, the other counts blob widths and heights. The packed buffers also copy regions
 * and whiten pixels in raw images, and failed allocations mostly surface as a thrown status.
 */
#include "filters/cleanup/BlobFramework.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_internal.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

CImageBuffer::~CImageBuffer() { std::free(data); }

// Any depth not listed is measured as 1-bit data, rounded up to whole bytes: a width of 17 gives 3
// bytes, against 51 at 24 bits.
uint32_t CImageBuffer::PackedStride(uint32_t width, int bpp) {
  switch (bpp) {
    case 8: return width;
    case 16: return 2 * width;
    case 24: return 3 * width;
    case 32: return 4 * width;
    case 48: return 6 * width;
    case 64: return 8 * width;
    default: return (width + 7) / 8;
  }
}

void CImageBuffer::Reserve(size_t bytes) {
  // The old block stays owned and intact if realloc fails, because data is replaced only after the
  // check. Asking for at least 1 byte keeps a null result meaning failure even for an empty image.
  void* grown = std::realloc(data, bytes ? bytes : 1);
  if (!grown) throw TovanicStatus(kStatusOutOfMemory);
  data = static_cast<unsigned char*>(grown);
}

unsigned char* CImageBuffer::CopyRegionOfInterest(const void* src, unsigned bpp, int srcStride,
                                                  unsigned left, unsigned top, unsigned width,
                                                  unsigned height) {
  const size_t stride = PackedStride(width, static_cast<int>(bpp));
  unsigned char* out = static_cast<unsigned char*>(std::malloc(stride * height != 0 ? stride * height : 1));
  if (!out) return nullptr;
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (unsigned r = 0; r < height; ++r) {
    const unsigned char* row = tn::raster::RowAt(s, static_cast<long long>(top) + r, srcStride);
    unsigned char* dst = out + r * stride;
    if (!(bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64)) {
      if (width) tn::raster::ExtractBits(row, left, static_cast<int>(width), dst);
    } else {
      std::memcpy(dst, row + static_cast<size_t>(left) * (bpp / 8), stride);
    }
  }
  return out;
}

void CImageBuffer::CopyFromRegionOfInterest(const void* src, unsigned depth, int srcStride,
                                            unsigned left, unsigned top, unsigned w, unsigned h) {
  // The copy is complete before the old block is freed, so a failure leaves the record unchanged
  // and src may point into the current data.
  unsigned char* copy = CopyRegionOfInterest(src, depth, srcStride, left, top, w, h);
  if (!copy) throw TovanicStatus(kStatusOutOfMemory);
  std::free(data);
  data = copy;
  width = w;
  height = h;
  bpp = static_cast<int>(depth);
  stride = PackedStride(w, bpp);
}

void CImageBuffer::PaintRectangle(void* bits, int imageWidth, int imageHeight, int bpp,
                                  int stride, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  unsigned char* b = static_cast<unsigned char*>(bits);
  for (long long y = top; y < static_cast<long long>(top) + height; ++y) {
    unsigned char* row = tn::raster::RowAt(b, y, stride);
    if (bpp == 1) {
      const long long x0 = left, x1 = static_cast<long long>(left) + width - 1;
      const long long b0 = x0 >> 3, b1 = x1 >> 3;
      // head covers the first byte from x0 rightwards, tail the last byte up to and including x1.
      // With left 3 and width 10, x1 is 12, head is 0x1F (pixels 3 to 7) and tail is 0xF8 (pixels
      // 8 to 12). When both ends share a byte, only the overlap of the two masks is set.
      const unsigned char head = static_cast<unsigned char>(0xFFu >> (x0 & 7));
      const unsigned char tail = static_cast<unsigned char>(0xFF00u >> ((x1 & 7) + 1));
      if (b0 == b1) {
        row[b0] |= head & tail;
      } else {
        row[b0] |= head;
        if (b1 > b0 + 1) std::memset(row + b0 + 1, 0xFF, static_cast<size_t>(b1 - b0 - 1));
        row[b1] |= tail;
      }
    } else {
      const int p = bpp / 8;
      std::memset(row + static_cast<long long>(left) * p, 0xFF, static_cast<size_t>(width) * p);
    }
  }
}

void CImageBuffer::Mask0Image1(void* dst, int dstWidth, int dstHeight, int dstStride,
                               const void* mask, int width, int height, int maskStride, int left,
                               int top) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* m = static_cast<const unsigned char*>(mask);
  for (int i = 0; i < height; ++i) {
    const unsigned char* mr = tn::raster::RowAt(m, i, maskStride);
    unsigned char* dr = tn::raster::RowAt(d, static_cast<long long>(top) + i, dstStride);
    for (int j = 0; j < width; ++j) {
      // A 1 in the mask leaves the destination pixel as it was, so pixels are only ever turned
      // white.
      if ((mr[j >> 3] >> (7 - (j & 7))) & 1) continue;
      const long long x = static_cast<long long>(left) + j;
      dr[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
    }
  }
}

CWorkBuffer::~CWorkBuffer() { std::free(data); }

void* CWorkBuffer::Grow(size_t bytes) {
  // The block never shrinks. Growing keeps the contents but may move them, so pointers from
  // earlier calls must not be used afterwards.
  if (bytes <= size && data) return data;
  void* grown = std::realloc(data, bytes ? bytes : 1);
  if (!grown) throw TovanicStatus(kStatusOutOfMemory);
  data = grown;
  size = bytes;
  return data;
}

void CBlobDetectorLeptonica::ProcessBlackAndWhiteImage(void* bits, int width, int height,
                                                       int stride, IBlobProcessor& processor) {
  const bool wantImages = processor.IsBlobImageRequired();
  Pix* pix = PIX1FromRAW(static_cast<const unsigned char*>(bits), width, height, stride, 0, 0);
  if (!pix) throw TovanicStatus(kStatusOutOfMemory);
  Pixa* images = nullptr;
  Boxa* boxes = pixConnComp(pix, wantImages ? &images : nullptr, fourConnected_ ? 4 : 8);
  pixDestroy(&pix);
  if (!boxes) {
    pixaDestroy(&images);
    throw TovanicStatus(kStatusOutOfMemory);
  }
  // GetBlobImage reads images_ and index_, so both are members and are valid only during this
  // loop; release() sets images_ back to null, after which GetBlobImage throws. One detector
  // therefore handles one page at a time.
  images_ = images;
  auto release = [&] {
    pixaDestroy(&images_);
    boxaDestroy(&boxes);
  };
  try {
    for (index_ = 0; static_cast<int>(index_) < boxaGetCount(boxes); ++index_) {
      l_int32 x, y, w, h;
      if (boxaGetBoxGeometry(boxes, static_cast<l_int32>(index_), &x, &y, &w, &h) != 0)
        throw TovanicStatus(kStatusOutOfMemory);
      const bool go = wantImages ? processor.ProcessBlob(x, y, w, h, *this) : processor.ProcessBlob(x, y, w, h);
      if (!go) break;
    }
  } catch (...) {
    release();
    throw;
  }
  release();
}

void CBlobDetectorLeptonica::GetBlobImage(CImageBuffer& image) {
  Pix* blob = images_ ? pixaGetPix(images_, static_cast<l_int32>(index_), L_CLONE) : nullptr;
  if (!blob) throw TovanicStatus(kStatusOutOfMemory);
  // L_CLONE shares the stored image instead of copying it. The swap puts the bytes of each 32-bit
  // word in left-to-right pixel order, in place, so it has to be undone on every way out,
  // including a failed Reserve, or a second request for the same blob would read scrambled rows.
  pixEndianByteSwap(blob);
  const uint32_t w = pixGetWidth(blob), h = pixGetHeight(blob);
  const uint32_t stride = (w + 7) / 8;
  try {
    image.Reserve(static_cast<size_t>(stride) * h);
  } catch (...) {
    pixEndianByteSwap(blob);
    pixDestroy(&blob);
    throw;
  }
  image.width = w;
  image.height = h;
  image.bpp = 1;
  image.stride = stride;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(pixGetData(blob));
  const size_t line = static_cast<size_t>(pixGetWpl(blob)) * 4;
  const size_t n = std::min<size_t>(stride, line);
  // Leptonica marks black with 1 and pads rows to 4 bytes, so bytes are inverted and the padding
  // is dropped: a 33-pixel row takes 5 of its 8 bytes.
  for (uint32_t r = 0; r < h; ++r)
    for (size_t i = 0; i < n; ++i)
      image.data[r * stride + i] = static_cast<unsigned char>(~src[r * line + i]);
  pixEndianByteSwap(blob);
  pixDestroy(&blob);
}

IBlobDetector* CBlobDetectorFactory::Create(bool fourConnected) {
  IBlobDetector* detector = new (std::nothrow) CBlobDetectorLeptonica(fourConnected);
  if (!detector) throw TovanicStatus(kStatusOutOfMemory);
  return detector;
}

CBlobCollector::~CBlobCollector() { std::free(boxes_); }

bool CBlobCollector::ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // Since count_ rises by one per blob, this is true at 0, 500, 1000 and so on, exactly when the
  // array is full. Growing may move the array, so pointers taken from Boxes() earlier go stale.
  if (count_ % c_uiCollectionGrowBy == 0) {
    void* grown = std::realloc(boxes_, (static_cast<size_t>(count_) + c_uiCollectionGrowBy) * sizeof(BLOB_BOX));
    if (!grown) throw TovanicStatus(kStatusOutOfMemory);
    boxes_ = view_ = static_cast<BLOB_BOX*>(grown);
  }
  // The right and bottom edges are exclusive: x 10 with width 5 is stored as 10 and 15.
  view_[count_++] = {x, y, x + width, y + height};
  return true;
}

void CBlobMetricsRecorder::CollectMetrics() {
  // A blob can be as wide or as high as the page and sizes index the histograms directly, so the
  // caller must supply width + 1 and height + 1 entries. Clearing them first keeps repeated runs
  // from adding up.
  std::memset(widths_, 0, (static_cast<size_t>(width_) + 1) * sizeof(unsigned));
  std::memset(heights_, 0, (static_cast<size_t>(height_) + 1) * sizeof(unsigned));
  std::unique_ptr<IBlobDetector> detector(new (std::nothrow) CBlobDetectorLeptonica(true));
  if (!detector) throw TovanicStatus(kStatusOutOfMemory);
  detector->ProcessBlackAndWhiteImage(bits_, width_, height_, stride_, *this);
}

bool CBlobMetricsRecorder::ProcessBlob(uint32_t, uint32_t, uint32_t width, uint32_t height) {
  ++heights_[height];
  ++widths_[width];
  return true;
}

// The detector picks this overload only when IsBlobImageRequired() is true, which it never is for
// this class.
bool CBlobMetricsRecorder::ProcessBlob(uint32_t, uint32_t, uint32_t, uint32_t, IBlobDetector&) {
  throw TovanicStatus(kStatusNoLeptonicaImage);
}

}  // namespace tn::filters
