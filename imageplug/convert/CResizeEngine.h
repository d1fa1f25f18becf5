// Resampling engine: two one-dimensional passes (along rows, then along columns, or the
// other way round when the width grows), each driven by a table of precomputed weights;
// and the nearest-neighbour index-map copies for 1-bit, 4-bit and whole-byte pixels.
#pragma once

#include "imageplug/convert/ResizeFilters.h"
#include "imageplug/core/TovanicTypes.h"

namespace tovanic {

// Weights of one pass: for every destination pixel, the contributing source indices
// [first, last] and their weights (weight k belongs to source index first + k).
class CWeightsTable {
 public:
  CWeightsTable(CGenericFilter* filter, unsigned destinationSize, unsigned sourceSize);
  ~CWeightsTable();
  CWeightsTable(const CWeightsTable&) = delete;
  CWeightsTable& operator=(const CWeightsTable&) = delete;

  bool IsValid() const { return m_entries != nullptr; }
  const double* Weights(unsigned u) const { return m_entries[u].weights; }
  int First(unsigned u) const { return m_entries[u].first; }
  int Last(unsigned u) const { return m_entries[u].last; }
  unsigned WindowSize() const { return m_windowSize; }

 private:
  struct Contribution {
    double* weights;
    int first;
    int last;
  };
  Contribution* m_entries = nullptr;
  unsigned m_windowSize = 0;
  unsigned m_lineLength = 0;
};

class CResizeEngine {
 public:
  explicit CResizeEngine(CGenericFilter* filter) : m_filter(filter) {}
  virtual ~CResizeEngine() {}

  TovanicBitmap* scale(TovanicBitmap* source, unsigned dstWidth, unsigned dstHeight,
                       unsigned srcLeft, unsigned srcTop, unsigned srcWidth, unsigned srcHeight);

  void horizontalFilter(TovanicBitmap* source, unsigned height, unsigned srcWidth,
                        unsigned srcOffsetX, unsigned srcOffsetY, const RGBQUAD* palette,
                        TovanicBitmap* destination, unsigned dstWidth);
  void verticalFilter(TovanicBitmap* source, unsigned width, unsigned srcHeight,
                      unsigned srcOffsetX, unsigned srcOffsetY, const RGBQUAD* palette,
                      TovanicBitmap* destination, unsigned dstHeight);

 private:
  CGenericFilter* m_filter;  // not owned
  bool m_failed = false;     // a pass could not allocate its table or line buffers
};

// Nearest-neighbour copies; 0 on success, 3 when an index map cannot be allocated.
int ResizeNearest1Bpp(const uint8_t* srcBits, unsigned srcWidth, unsigned srcHeight,
                      unsigned srcStride, uint8_t* dstBits, unsigned dstWidth,
                      unsigned dstHeight, unsigned dstStride);
int ResizeNearest4Bpp(const uint8_t* srcBits, unsigned srcWidth, unsigned srcHeight,
                      unsigned srcStride, uint8_t* dstBits, unsigned dstWidth,
                      unsigned dstHeight, unsigned dstStride);
int ResizeNearestBytes(unsigned bytesPerPixel, const uint8_t* srcBits, unsigned srcWidth,
                       unsigned srcHeight, unsigned srcStride, uint8_t* dstBits,
                       unsigned dstWidth, unsigned dstHeight, unsigned dstStride);

}  // namespace tovanic
