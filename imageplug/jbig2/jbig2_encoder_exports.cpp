#include "imageplug/jbig2/jbig2_encoder_exports.h"

#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "imageplug/core/FileDestination.h"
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

// Owns a malloc'd buffer.
struct Buffer {
  uint8_t* data = nullptr;
  int length = 0;
  Buffer() = default;
  Buffer(Buffer&& other) noexcept : data(other.data), length(other.length) { other.data = nullptr; }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data); }
};

// Writes the buffers, one after the other, as the whole file at path, the way
// TOVANIC_SaveToFile writes a picture: an earlier file there stays as it was unless the new
// one is complete. False when it cannot be written.
bool WriteWholeFile(const char* path, const std::vector<const Buffer*>& parts) {
  std::string reason;
  return tovanic::files::WriteFile(
             path,
             [&](TovanicIO* io, void* handle) {
               for (const Buffer* part : parts)
                 if (part->length > 0 &&
                     io->write_proc(part->data, static_cast<unsigned>(part->length), 1, handle) != 1)
                   return false;
               return true;
             },
             &reason) == 0;
}

using tn::jbig2::enc::jbig2ctx;

// Thresholds are clamped to 0.4 .. 0.98. The classifier refuses a float above the double
// 0.98, which the float nearest 0.98 is: the top is the float just below it.
float ClampedThreshold(float t) {
  static const float kTop = std::nextafter(0.98f, 0.0f);
  if (!(t >= 0.4f)) return 0.4f;
  return t > kTop ? kTop : t;
}

struct Context {
  jbig2ctx* ctx = nullptr;
  explicit Context(jbig2ctx* c) : ctx(c) {}
  ~Context() { tn::jbig2::enc::jbig2_destroy(ctx); }
};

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
    // Symbol mode: one context whose classifier takes components up to the page's size.
    if (globalData != nullptr) *globalData = nullptr;
    if (globalLength != nullptr) *globalLength = 0;
    if (globalData == nullptr || globalLength == nullptr) return kStatusFailed;
    Context context(tn::jbig2::enc::jbig2_init(ClampedThreshold(threshold), 1.0f, width, height, false, -1));
    if (context.ctx == nullptr || !tn::jbig2::enc::jbig2_add_page(context.ctx, page.pix)) return kStatusFailed;
    Buffer global, data;
    global.data = tn::jbig2::enc::jbig2_pages_complete(context.ctx, &global.length);
    if (global.data != nullptr)
      data.data = tn::jbig2::enc::jbig2_produce_page(context.ctx, 0, Truncated(xResolution), Truncated(yResolution),
                                                     &data.length);
    if (global.data == nullptr || global.length == 0 || data.data == nullptr || data.length == 0) return kStatusFailed;
    *globalData = global.data, *globalLength = global.length;
    *pageData = data.data, *pageLength = data.length;
    global.data = data.data = nullptr;
    return kStatusOk;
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
    if (symbolMode != 0) {
      Context context(tn::jbig2::enc::jbig2_init(0.85f, 0.5f, width, height, pdfMode == 0, -1));
      if (context.ctx == nullptr || !tn::jbig2::enc::jbig2_add_page(context.ctx, page.pix)) return kStatusFailed;
      Buffer global, data;
      global.data = tn::jbig2::enc::jbig2_pages_complete(context.ctx, &global.length);
      if (global.data == nullptr) return kStatusFailed;
      data.data = tn::jbig2::enc::jbig2_produce_page(context.ctx, 0, -1, -1, &data.length);
      if (data.data == nullptr) return kStatusFailed;
      // One file: the file header and dictionary, then the page.
      if (pdfMode == 0) return WriteWholeFile(path, {&global, &data}) ? kStatusOk : kStatusFailed;
      // The dictionary as "<path>.sym", the page as "<path>.0000".
      if (path == nullptr) return kStatusFailed;
      const std::string base(path);
      const bool sym = WriteWholeFile((base + ".sym").c_str(), {&global});
      const bool pg = WriteWholeFile((base + ".0000").c_str(), {&data});
      return sym && pg ? kStatusOk : kStatusFailed;
    }
    Buffer data;
    data.data = tn::jbig2::enc::jbig2_encode_generic(page.pix, pdfMode == 0, 0, 0, removeDuplicateLines != 0,
                                                     &data.length);
    if (data.data == nullptr) return kStatusFailed;
    return WriteWholeFile(path, {&data}) ? kStatusOk : kStatusFailed;
  } catch (...) {
    return Escaped();
  }
}

TN_EXTERN_C TN_EXPORT jbig2ctx* JBIG2ENCODER_NewCtx(float threshold) {
  try {
    return tn::jbig2::enc::jbig2_init(ClampedThreshold(threshold), 1.0f, 0x7FFFFFFF, 0x7FFFFFFF, false, -1);
  } catch (...) {
    return nullptr;
  }
}

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_AddPage(jbig2ctx* context, const uint8_t* bits, int width, int height,
                                               int stride, double xResolution, double yResolution) {
  try {
    PageImage page(bits, width, height, stride, xResolution, yResolution);
    if (page.pix == nullptr) return kStatusNoMemory;
    return tn::jbig2::enc::jbig2_add_page(context, page.pix) ? kStatusOk : kStatusFailed;
  } catch (...) {
    return Escaped();
  }
}

TN_EXTERN_C TN_EXPORT uint8_t* JBIG2ENCODER_GetGlobal(jbig2ctx* context, int* length) {
  try {
    return tn::jbig2::enc::jbig2_pages_complete(context, length);
  } catch (...) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
}

TN_EXTERN_C TN_EXPORT uint8_t* JBIG2ENCODER_ProducePage(jbig2ctx* context, int page, int* length, float xResolution,
                                                        float yResolution) {
  try {
    return tn::jbig2::enc::jbig2_produce_page(context, page, Truncated(xResolution), Truncated(yResolution), length);
  } catch (...) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
}

TN_EXTERN_C TN_EXPORT void JBIG2ENCODER_FreeCtx(jbig2ctx* context) { tn::jbig2::enc::jbig2_destroy(context); }

TN_EXTERN_C TN_EXPORT JBIG2EncoderImage* JBIG2ENCODER_NewImage(const char* path, int refineLevel) {
  try {
    if (path == nullptr) return nullptr;
    auto* image = new JBIG2EncoderImage();
    image->path = path;
    // The file is written whole by EndImage; an existing one stays as it is until then. A file
    // made here is kept by its own name (a link that led to it stays when it is removed).
    std::string reason, file;
    if (!tovanic::files::Writable(path, &image->created, &reason, &file)) {
      delete image;
      return nullptr;
    }
    if (image->created) image->path = file;
    image->context = tn::jbig2::enc::jbig2_init(0.85f, 0.5f, 99999, 99999, true, refineLevel);
    if (image->context == nullptr) {
      if (image->created) std::remove(image->path.c_str());
      delete image;
      return nullptr;
    }
    return image;
  } catch (...) {
    return nullptr;
  }
}

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_AppendPage(JBIG2EncoderImage* image, const uint8_t* bits, int width,
                                                  int height, int stride, double xResolution, double yResolution) {
  if (image == nullptr) return kStatusFailed;
  const int status = JBIG2ENCODER_AddPage(image->context, bits, width, height, stride, xResolution, yResolution);
  if (status == kStatusOk) ++image->pages;
  return status;
}

TN_EXTERN_C TN_EXPORT int JBIG2ENCODER_EndImage(JBIG2EncoderImage* image) {
  if (image == nullptr) return kStatusFailed;
  bool written = false;
  try {
    // The dictionary, then every page, gathered before the file is written.
    std::vector<Buffer> parts;
    parts.reserve(static_cast<size_t>(image->pages) + 1);
    parts.emplace_back();
    parts[0].data = tn::jbig2::enc::jbig2_pages_complete(image->context, &parts[0].length);
    written = parts[0].data != nullptr;
    for (int i = 0; i < image->pages && written; ++i) {
      parts.emplace_back();
      parts.back().data = tn::jbig2::enc::jbig2_produce_page(image->context, i, -1, -1, &parts.back().length);
      written = parts.back().data != nullptr;
    }
    std::vector<const Buffer*> order;
    for (const Buffer& part : parts) order.push_back(&part);
    written = written && WriteWholeFile(image->path.c_str(), order);
  } catch (...) {
    written = false;
  }
  tn::jbig2::enc::jbig2_destroy(image->context);
  // A file NewImage made for the writer is not left behind empty.
  if (!written && image->created) std::remove(image->path.c_str());
  delete image;
  return written ? kStatusOk : kStatusFailed;
}
