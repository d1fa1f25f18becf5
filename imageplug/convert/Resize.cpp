/*
 * Produces a bitmap of another size from an existing one. The exported function turns away
 * unusable input, clones when the size already matches, and otherwise takes one of two paths:
 * nearest neighbour samples into a new bitmap of the same type and depth, while the filters are
 * built on request and lent to the resize engine. Both paths then meet again, and the result takes
 * its metadata, resolution and thumbnail from the source. Failures, exceptions included, reach the
 * caller as null.
 */
#include "imageplug/convert/Resize.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imageplug/convert/CResizeEngine.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"

namespace {

// The caller owns the filter and deletes it. Null stands for an unknown value as well as for a
// failed allocation, since nothrow new does not throw.
tovanic::CGenericFilter* MakeFilter(int filter) {
  switch (filter) {
    case TOVANIC_FILTER_BOX: return new (std::nothrow) tovanic::CBoxFilter();
    case TOVANIC_FILTER_BICUBIC: return new (std::nothrow) tovanic::CBicubicFilter();
    case TOVANIC_FILTER_BILINEAR: return new (std::nothrow) tovanic::CBilinearFilter();
    case TOVANIC_FILTER_BSPLINE: return new (std::nothrow) tovanic::CBSplineFilter();
    case TOVANIC_FILTER_CATMULLROM: return new (std::nothrow) tovanic::CCatmullRomFilter();
    case TOVANIC_FILTER_LANCZOS3: return new (std::nothrow) tovanic::CLanczos3Filter();
    default: return nullptr;
  }
}

TovanicBitmap* ResizeNearest(TovanicBitmap* src, int width, int height) {
  const int bpp = static_cast<int16_t>(src->header.biBitCount);
  // The copy has the source's row orientation, so the samplers can map stored rows to stored rows
  // without flipping.
  TovanicBitmap* dst = TOVANIC_CreateBitmap(
      0, static_cast<TOVANIC_IMAGE_TYPE>(src->image_type), src->alpha_type, src->top_down, width,
      height, bpp, src->red_mask, src->green_mask, src->blue_mask, src->alpha_mask);
  if (dst == nullptr) return nullptr;
  const unsigned sw = static_cast<unsigned>(src->header.biWidth);
  const unsigned sh = static_cast<unsigned>(src->header.biHeight);
  const unsigned dw = static_cast<unsigned>(width), dh = static_cast<unsigned>(height);
  int status;
  // Pixels of 1 and 4 bits share bytes and need their own samplers; the rest move as whole bytes,
  // 24 / 8 = 3 for 24-bit pixels.
  if (bpp == 4)
    status = tovanic::ResizeNearest4Bpp(src->bits, sw, sh, src->stride, dst->bits, dw, dh,
                                        dst->stride);
  else if (bpp == 1)
    status = tovanic::ResizeNearest1Bpp(src->bits, sw, sh, src->stride, dst->bits, dw, dh,
                                        dst->stride);
  else
    status = tovanic::ResizeNearestBytes(static_cast<unsigned>(bpp) / 8, src->bits, sw, sh,
                                         src->stride, dst->bits, dw, dh, dst->stride);
  if (status != 0) {
    TOVANIC_Unload(dst);
    return nullptr;
  }
  if (bpp <= 8 && src->palette != nullptr && dst->palette != nullptr) {
    // The header's count is capped by what the depth can index, 1 << 4 = 16 entries at 4 bits, so
    // a larger biClrUsed cannot stretch the copy.
    const unsigned entries = std::min<unsigned>(src->header.biClrUsed, 1u << bpp);
    memcpy(dst->palette, src->palette, entries * sizeof(RGBQUAD));
  }
  return dst;
}

}  // namespace

TovanicBitmap* TOVANIC_Resize(TovanicBitmap* bitmap, int width, int height, int filter) {
  try {
    if (bitmap == nullptr || width <= 0 || height <= 0 || !bitmap->has_pixels ||
        bitmap->bits == nullptr || bitmap->header.biWidth <= 0 || bitmap->header.biHeight <= 0)
      return nullptr;
    if (width == bitmap->header.biWidth && height == bitmap->header.biHeight)
      return TOVANIC_Clone(bitmap);

    TovanicBitmap* dst = nullptr;
    if (filter == TOVANIC_FILTER_NEAREST) {
      dst = ResizeNearest(bitmap, width, height);
    } else {
      tovanic::CGenericFilter* f = MakeFilter(filter);
      if (f == nullptr) return nullptr;
      tovanic::CResizeEngine engine(f);
      dst = engine.scale(bitmap, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                         0, static_cast<unsigned>(bitmap->header.biWidth),
                         static_cast<unsigned>(bitmap->header.biHeight));
      delete f;
    }
    if (dst == nullptr) return nullptr;

    // The map that came with dst is released before its pointer is overwritten; a clone that comes
    // back null is replaced by a new map.
    TOVANIC_ReleaseMetadata(dst->metadata);
    dst->metadata = TOVANIC_CloneMetadata(bitmap->metadata);
    if (dst->metadata == nullptr) dst->metadata = TOVANIC_CreateMetadataMap();
    dst->header.biXPelsPerMeter = bitmap->header.biXPelsPerMeter;
    dst->header.biYPelsPerMeter = bitmap->header.biYPelsPerMeter;
    // The thumbnail keeps its own size, and one without pixels is dropped.
    if (bitmap->thumbnail != nullptr && bitmap->thumbnail->has_pixels)
      dst->thumbnail = TOVANIC_Clone(bitmap->thumbnail);
    return dst;
  } catch (...) {
    return nullptr;
  }
}
