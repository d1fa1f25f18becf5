#include "imageplug/jbig2/jbig2_encoder_exports.h"

#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "imageplug/jbig2/jbig2enc_layer.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusNoMemory = 3;

// Status of an error that reached an export: 3 for a failed allocation, else 1.
int Escaped() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (...) {
    return kStatusFailed;
  }
}

// Resolutions are truncated to integers (NaN as 0, saturated at the int range).
int Truncated(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// The Leptonica image of a raw page (ink as 1), released on every path.
struct PageImage {
  Pix* pix = nullptr;
  PageImage(const uint8_t* bits, int width, int height, int stride, double xResolution, double yResolution) {
    if (bits == nullptr || width <= 0 || height <= 0) return;
    pix = PIX1FromRAW(bits, width, height, stride, Truncated(xResolution), Truncated(yResolution));
  }
  ~PageImage() {
    if (pix != nullptr) pixDestroy(&pix);
  }
  PageImage(const PageImage&) = delete;
  PageImage& operator=(const PageImage&) = delete;
};

// Writes the bytes to a new file; false when it cannot be created, written or closed.
bool WriteWholeFile(const char* path, const uint8_t* bytes, size_t size) {
  if (path == nullptr) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_GetVersion() { return 109; }

TN_EXTERN_C TN_EXPORT void JBIG2ENCODER_Free(void* buffer) { std::free(buffer); }

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_EncodeSinglePagePDF(const uint8_t* bits, int width, int height, int stride,
                                                           uint8_t** pageData, int* pageLength, double xResolution,
                                                           double yResolution, float threshold, uint8_t** globalData,
                                                           int* globalLength) {
  try {
    if (pageData != nullptr) *pageData = nullptr;
    if (pageLength != nullptr) *pageLength = 0;
    PageImage page(bits, width, height, stride, xResolution, yResolution);
    if (page.pix == nullptr) return kStatusNoMemory;
    if (pageData == nullptr || pageLength == nullptr) return kStatusFailed;
    if (threshold >= 1.0f) {
      *pageData = tn::jbig2::enc::jbig2_encode_generic(page.pix, false, 0, 0, true, pageLength);
      return *pageData != nullptr && *pageLength > 0 ? kStatusOk : kStatusFailed;
    }
    // Symbol mode is not available: no data, both outputs null.
    if (globalData != nullptr) *globalData = nullptr;
    if (globalLength != nullptr) *globalLength = 0;
    return kStatusFailed;
  } catch (...) {
    return Escaped();
  }
}

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_RAW2JBG2(const uint8_t* bits, int width, int height, int stride,
                                                const char* path, double xResolution, double yResolution,
                                                int pdfMode, int symbolMode, int removeDuplicateLines) {
  try {
    PageImage page(bits, width, height, stride, xResolution, yResolution);
    if (page.pix == nullptr) return kStatusNoMemory;
    if (symbolMode != 0) return kStatusFailed;  // symbol mode is not available
    int length = 0;
    uint8_t* data = tn::jbig2::enc::jbig2_encode_generic(page.pix, pdfMode == 0, 0, 0, removeDuplicateLines != 0,
                                                         &length);
    if (data == nullptr) return kStatusFailed;
    const bool written = WriteWholeFile(path, data, static_cast<size_t>(length));
    std::free(data);
    return written ? kStatusOk : kStatusFailed;
  } catch (...) {
    return Escaped();
  }
}
