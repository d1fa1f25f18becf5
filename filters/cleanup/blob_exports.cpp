// Export shells of the blob collector, blob removal and staple removal.
#include <cstdlib>
#include <memory>
#include <new>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/BlobFramework.h"
#include "filters/cleanup/StapleRemoval.h"
#include "filters/cleanup/tracer/BlobTracer.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

// Finds blobs on a page and hands their boxes to the caller, and erases blobs or staples in place.
// Each entry point that works on pixels runs under RunGuarded, tests its arguments and then calls
// the routine that does the work. The boxes come back in an array owned by the caller, who must
// give it to the Release export when done. Error returns leave the box pointer unwritten, so the
// status has to be read first.
int32_t TOVANICFILTERS_BlobCollector_Collect(BLOB_BOX** boxes, int32_t* count, void* bits,
                                             int32_t width, int32_t height, int32_t stride,
                                             int32_t connectivity) {
  return RunGuarded([&]() -> int32_t {
    if (boxes == nullptr || count == nullptr) return kStatusInvalidArgument;
    if (width <= 0 || height <= 0) {
      *count = 0;
      *boxes = nullptr;
      return kStatusOk;
    }
    if (bits == nullptr) return kStatusInvalidArgument;
    // Declared outside the inner block so that the boxes outlive the detector, which is destroyed
    // at the closing brace.
    CBlobCollector collector;
    {
      // connectivity 8 gives 4-connected blobs: the value is kept as callers pass it.
      std::unique_ptr<IBlobDetector> detector(CBlobDetectorFactory::Create(connectivity == 8));
      detector->ProcessBlackAndWhiteImage(bits, width, height, stride, collector);
    }
    const uint32_t n = collector.Count();
    *count = static_cast<int32_t>(n);
    if (n == 0) {
      *boxes = nullptr;
      return kStatusOk;
    }
    // The collector dies with this lambda, so its boxes are copied to a heap array. The nothrow
    // form gives null on failure, which becomes a status below.
    BLOB_BOX* out = new (std::nothrow) BLOB_BOX[n];
    if (!out) return kStatusOutOfMemory;
    for (uint32_t i = 0; i < n; ++i) out[i] = collector.Boxes()[i];
    *boxes = out;
    return kStatusOk;
  });
}

// Must stay delete[] to match the new[] in Collect; the null handed out for zero blobs is accepted
// too.
void TOVANICFILTERS_BlobCollector_Release(BLOB_BOX* boxes) { delete[] boxes; }

int32_t TOVANICFILTERS_RemoveBlob(unsigned char* bits, int32_t width, int32_t height, int32_t bpp,
                                  int32_t stride, int32_t minWidth, int32_t minHeight,
                                  int32_t maxWidth, int32_t maxHeight, int32_t minFillPercent,
                                  int32_t maxFillPercent) {
  return RunGuarded([&]() -> int32_t {
    if (bpp != 1 || bits == nullptr) return kStatusInvalidArgument;
    if (!(0 < minHeight && minHeight < maxHeight && maxHeight < height)) return kStatusInvalidArgument;
    if (!(0 < minWidth && minWidth < maxWidth && minWidth < width)) return kStatusInvalidArgument;
    // Percentages are integers with min strictly below max: 1 and 100 pass, 50 and 50 are refused.
    if (!(0 < minFillPercent && minFillPercent < maxFillPercent && minFillPercent < 100 &&
          2 <= maxFillPercent && maxFillPercent <= 100))
      return kStatusInvalidArgument;
    int count = 0;
    tagTVC_RECT* rects = nullptr;
    const int status = IdentifyBlobsWithSpecificRange(bits, 1, stride, 0, 0, width, height, &count, &rects,
                                                      true, minWidth, maxWidth, minHeight, maxHeight,
                                                      minFillPercent, maxFillPercent);
    // The list is released on failure as well; rects starts as null, which free accepts.
    if (status != 0) {
      std::free(rects);
      return status;
    }
    // right and bottom are inclusive: left 10 and right 14 paint 14 - 10 + 1 = 5 columns.
    for (int i = 0; i < count; ++i) {
      const tagTVC_RECT& r = rects[i];
      CImageBuffer::PaintRectangle(bits, width, height, 1, stride, static_cast<int>(r.left),
                                   static_cast<int>(r.top), static_cast<int>(r.right - r.left + 1),
                                   static_cast<int>(r.bottom - r.top + 1));
    }
    std::free(rects);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_RemoveStaple(unsigned char* bits, int32_t dpi, int32_t width, int32_t height,
                                    int32_t bpp, int32_t stride) {
  return RunGuarded([&]() -> int32_t {
    // A null buffer is refused only when the page has pixels; an empty page goes on to the removal
    // routine.
    if (bpp != 1 || (bits == nullptr && width > 0 && height > 0)) return kStatusInvalidArgument;
    return RemoveStaplesFromPage(bits, dpi, width, height, bpp, stride);
  });
}
