/*
 * Converts between decoded OpenJPEG images and bitmaps, in both directions. On load, the colour
 * space is normalised in place first, since turning sub-sampled chroma into full-size RGB planes
 * is what lets the components pass the later equal-geometry test. Depth and channel count are then
 * chosen from the components, and one of two fillers copies the samples, 8-bit or 16-bit. A
 * header-only load takes the same route but stops before the samples are touched. On save, the
 * bitmap's type, depth and colour type select a layout, and its rows are split into one integer
 * plane per component.
 */
#include "imageplug/codecs/library/j2k/J2KConvert.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/raster/raster_helpers.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::j2k {

namespace {

const char kUnsupported[] = "Unsupported format";
const char kNotEnoughData[] = "Not enough data";
const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
// The argument is the image's component count, not the number of components loaded.
const char kFirstComponentOnly[] =
    "Warning: image contains %d greyscale components. Only the first will be loaded.\n";

// Chroma planes relative to luma: k422 halves the width, k420 halves width and height. kNone
// covers every other sampling, including Cb and Cr planes that differ from each other.
enum class Chroma { kNone, k444, k422, k420 };

// Reads components 1 and 2 without checking the count, so callers must have at least three. Only
// the chroma steps are examined; callers check themselves that component 0 has a horizontal step
// of 1.
Chroma ChromaSampling(const opj_image_t* image) {
  const opj_image_comp_t& cb = image->comps[1];
  const opj_image_comp_t& cr = image->comps[2];
  if (cb.dx != cr.dx || cb.dy != cr.dy) return Chroma::kNone;
  if (cb.dx == 1 && cb.dy == 1) return Chroma::k444;
  if (cb.dx == 2 && cb.dy == 1) return Chroma::k422;
  if (cb.dx == 2 && cb.dy == 2) return Chroma::k420;
  return Chroma::kNone;
}

// Whether the planes of the chosen sampling have the sizes and precision the conversion
// needs (the component data aside).
bool SyccFits(const opj_image_t* image, Chroma chroma) {
  const opj_image_comp_t* c = image->comps;
  const OPJ_UINT32 p = c[0].prec;
  // Precision 0 has no offset, and OpenJPEG gives at most 31 bits.
  if (p < 1 || p > 31) return false;
  // Halves are rounded up so that an odd last column still has a chroma sample: a luma width of 5
  // needs 3 chroma columns, and column 4 reads chroma column 2.
  const OPJ_UINT32 cw = (c[0].w + 1) / 2;
  switch (chroma) {
    case Chroma::k444:
      return p <= 30;
    case Chroma::k422:
      return c[1].w == cw && c[2].w == cw && c[1].h == c[0].h && c[2].h == c[0].h;
    case Chroma::k420: {
      const OPJ_UINT32 ch = (c[0].h + 1) / 2;
      return c[1].w == cw && c[2].w == cw && c[1].h == ch && c[2].h == ch;
    }
    default:
      return false;
  }
}

// Samples of one plane, or 0 when the size does not fit in memory arithmetic.
size_t PlaneSamples(size_t width, size_t height) {
  size_t n = 0;
  // The second test keeps the later multiplication by the sample size from wrapping, which would
  // allocate a plane smaller than the loops write.
  if (__builtin_mul_overflow(width, height, &n) || n > SIZE_MAX / sizeof(OPJ_INT32)) return 0;
  return n;
}

// Replaces the three planes with RGB ones in place; a fourth component, if present, is left as it
// is. When it returns early for lack of data or memory, the old planes and their geometry stay.
void ConvertSycc(opj_image_t* image, Chroma chroma, bool headerOnly) {
  opj_image_comp_t* c = image->comps;
  const bool fits = SyccFits(image, chroma);
  // Set even when the planes do not fit. Sub-sampled planes then keep a step that differs from
  // component 0, so the caller falls back to loading the first component alone.
  image->color_space = OPJ_CLRSPC_SRGB;
  if (!fits) return;
  if (headerOnly) {
    // No samples yet: the planes take the luma geometry a full load gives them.
    if (chroma != Chroma::k444) {
      for (int i = 1; i < 3; ++i) {
        c[i].w = c[0].w;
        c[i].h = c[0].h;
        c[i].dx = c[0].dx;
        c[i].dy = c[0].dy;
      }
    }
    return;
  }
  if (c[0].data == nullptr || c[1].data == nullptr || c[2].data == nullptr) return;

  const int p = static_cast<int>(c[0].prec);
  // For 8-bit samples the offset is 128 and the upper bound 255. The bound is computed unsigned
  // because at 31 bits the shift gives 2^31, which an int cannot hold, while 2^31 - 1 can.
  const int offset = 1 << (p - 1);
  const int upb = static_cast<int>((1u << p) - 1u);
  size_t width = c[0].w;
  size_t height = c[0].h;
  if (chroma == Chroma::k444) {
    width = std::min({c[0].w, c[1].w, c[2].w});
    height = std::min({c[0].h, c[1].h, c[2].h});
  }
  const size_t count = PlaneSamples(width, height);
  if (count == 0) return;
  OPJ_INT32* planes[3];
  for (int i = 0; i < 3; ++i) {
    planes[i] = static_cast<OPJ_INT32*>(opj_image_data_alloc(count * sizeof(OPJ_INT32)));
  }
  // All three planes or none: whichever allocations succeeded are released, and the image keeps
  // its original samples.
  if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) {
    for (OPJ_INT32* plane : planes) opj_image_data_free(plane);
    return;
  }

  const OPJ_INT32* y = c[0].data;
  const OPJ_INT32* cb = c[1].data;
  const OPJ_INT32* cr = c[2].data;
  OPJ_INT32* r = planes[0];
  OPJ_INT32* g = planes[1];
  OPJ_INT32* b = planes[2];
  if (chroma == Chroma::k444) {
    for (size_t i = 0; i < count; ++i) J2KSyccSampleToRgb(offset, upb, y[i], cb[i], cr[i], &r[i], &g[i], &b[i]);
  } else {
    const size_t cw = (width + 1) / 2;
    for (size_t row = 0; row < height; ++row) {
      // Two luma rows share a chroma row in 4:2:0, and two columns share a chroma sample in both
      // samplings. With 4:2:0 and a width of 5, row 3 and column 4 use luma index 19 and chroma
      // index 1 * 3 + 2 = 5.
      const size_t chromaRow = (chroma == Chroma::k420 ? row / 2 : row) * cw;
      const size_t at = row * width;
      for (size_t x = 0; x < width; ++x) {
        const size_t ci = chromaRow + x / 2;
        J2KSyccSampleToRgb(offset, upb, y[at + x], cb[ci], cr[ci], &r[at + x], &g[at + x],
                           &b[at + x]);
      }
    }
  }
  // The old planes can go only now, as the loops above read from them. The image owns the new ones
  // from here on, which is why they came from OpenJPEG's own allocator.
  for (int i = 0; i < 3; ++i) {
    opj_image_data_free(c[i].data);
    c[i].data = planes[i];
  }
  // The chroma planes now have luma size, and their fields must say so, or the caller's geometry
  // comparison would reject them and load one component only.
  if (chroma != Chroma::k444) {
    for (int i = 1; i < 3; ++i) {
      c[i].w = c[0].w;
      c[i].h = c[0].h;
      c[i].dx = c[0].dx;
      c[i].dy = c[0].dy;
    }
  }
}

// Colour-space normalisation: sYCC (declared, or guessed from sub-sampled chroma) becomes
// RGB; images of one or two components are grey.
void NormaliseColourSpace(opj_image_t* image, bool headerOnly) {
  const OPJ_UINT32 n = image->numcomps;
  const opj_image_comp_t* c = image->comps;
  if (image->color_space == OPJ_CLRSPC_SYCC) {
    if (n < 3) {
      image->color_space = OPJ_CLRSPC_GRAY;
      return;
    }
    // The conversion indexes chroma from luma positions at step 1, so other luma steps are left
    // unconverted.
    if (c[0].dx != 1 || c[0].dy != 1) return;
    const Chroma chroma = ChromaSampling(image);
    if (chroma != Chroma::kNone) ConvertSycc(image, chroma, headerOnly);
    return;
  }
  // An undeclared image counts as sYCC when it has exactly three components, component 0 has equal
  // steps and component 1 is horizontally sub-sampled. Steps of 1x1, 2x2, 2x2 therefore convert as
  // 4:2:0.
  if (n == 3 && c[0].dx == c[0].dy && c[1].dx != 1) {
    image->color_space = OPJ_CLRSPC_SYCC;
    if (c[0].dx != 1) return;
    const Chroma chroma = ChromaSampling(image);
    if (chroma != Chroma::kNone) ConvertSycc(image, chroma, headerOnly);
    return;
  }
  if (n < 3) image->color_space = OPJ_CLRSPC_GRAY;
}

// What a component adds to its samples: half its range when it is signed.
uint32_t SignOffset(const opj_image_comp_t& c) {
  // A signed 8-bit component gets 128, which maps -128..127 to 0..255. The precision limits keep
  // the shift within 32 bits.
  return c.sgnd && c.prec >= 1 && c.prec <= 32 ? 1u << (c.prec - 1) : 0u;
}

// The sum is unsigned so that negative samples wrap to the right value: -128 plus 128 gives 0.
// Callers then narrow the result to the low 8 or 16 bits.
uint32_t Sample(const opj_image_comp_t& c, size_t at, uint32_t offset) {
  return static_cast<uint32_t>(c.data[at]) + offset;
}

// Samples are stored without scaling, so a 4-bit component yields 0..15. The caller guarantees
// that used is 1, 3 or 4; the mode matters only for 3 and 4.
void Fill8(TovanicBitmap* bitmap, const opj_image_t* image, int used, int mode, size_t w0) {
  const opj_image_comp_t* c = image->comps;
  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);
  uint32_t off[4] = {0, 0, 0, 0};
  for (int i = 0; i < used; ++i) off[i] = SignOffset(c[i]);

  for (int row = 0; row < height; ++row) {
    uint8_t* dst = TOVANIC_GetScanLineTopDown(bitmap, row);
    // Rows are stepped by component 0's own width, because a resolution factor can make the bitmap
    // narrower than the plane.
    const size_t at = static_cast<size_t>(row) * w0;
    if (used == 1) {
      const OPJ_INT32* s = c[0].data + at;
      for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(static_cast<uint32_t>(s[x]) + off[0]);
      continue;
    }
    if (used == 3) {
      // Coded order keeps the components as bytes 0, 1, 2; otherwise blue, green, red.
      const int first = mode == kModeCodedOrder ? 0 : 2;
      const int step = mode == kModeCodedOrder ? 1 : -1;
      for (int x = 0; x < width; ++x, dst += 3) {
        // Outside coded order, first is 2 and step is -1, so component 0 lands in byte 2,
        // component 1 in byte 1 and component 2 in byte 0.
        for (int k = 0; k < 3; ++k)
          dst[first + step * k] = static_cast<uint8_t>(Sample(c[k], at + x, off[k]));
      }
      continue;
    }
    for (int x = 0; x < width; ++x, dst += 4) {
      const uint8_t v0 = static_cast<uint8_t>(Sample(c[0], at + x, off[0]));
      const uint8_t v1 = static_cast<uint8_t>(Sample(c[1], at + x, off[1]));
      const uint8_t v2 = static_cast<uint8_t>(Sample(c[2], at + x, off[2]));
      const uint8_t v3 = static_cast<uint8_t>(Sample(c[3], at + x, off[3]));
      switch (mode) {
        case kModeCodedOrder:
          dst[0] = v0, dst[1] = v1, dst[2] = v2, dst[3] = v3;
          break;
        case kModeRgba:
          dst[0] = v2, dst[1] = v1, dst[2] = v0, dst[3] = v3;
          break;
        case kModeCmyk:
          // The results go to bytes 2, 1 and 0, matching the order of the RGBA case. The fourth
          // component is used up as ink, so byte 3 is set to opaque.
          CMYKToRGB8(v0, v1, v2, v3, dst[2], dst[1], dst[0]);
          dst[3] = 255;
          break;
        case kModeInvertedCmyk:
          CMYKToRGB8(static_cast<uint8_t>(255 - v0), static_cast<uint8_t>(255 - v1),
                     static_cast<uint8_t>(255 - v2), static_cast<uint8_t>(255 - v3), dst[2],
                     dst[1], dst[0]);
          dst[3] = 255;
          break;
        default:
          break;  // unknown mode: the pixels stay zero
      }
    }
  }
}

// Components are written as consecutive words in their own order, without the blue-first swap of
// the 8-bit filler. Apart from 12-bit grey, values are not scaled: 10-bit samples stay in 0..1023.
void Fill16(TovanicBitmap* bitmap, const opj_image_t* image, int used, size_t w0) {
  const opj_image_comp_t* c = image->comps;
  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);
  // Twelve-bit grey is spread over the 16-bit range.
  const bool twelveBit = used == 1 && c[0].prec == 12;
  uint32_t off[4] = {0, 0, 0, 0};
  for (int i = 0; i < used; ++i) off[i] = SignOffset(c[i]);

  for (int row = 0; row < height; ++row) {
    uint16_t* dst = reinterpret_cast<uint16_t*>(TOVANIC_GetScanLineTopDown(bitmap, row));
    const size_t at = static_cast<size_t>(row) * w0;
    if (twelveBit) {
      const OPJ_INT32* s = c[0].data + at;
      // Multiplying by 16 takes 4095 to 65520. For signed input, flipping the top bit replaces the
      // sign offset: -2048 becomes 0x8000 and then 0, while 2047 becomes 0x7FF0 and then 0xFFF0.
      const uint32_t flip = c[0].sgnd ? 0x8000u : 0u;
      for (int x = 0; x < width; ++x)
        dst[x] = static_cast<uint16_t>((static_cast<uint32_t>(s[x]) * 16u) ^ flip);
      continue;
    }
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < used; ++k)
        *dst++ = static_cast<uint16_t>(Sample(c[k], at + x, off[k]));
  }
}

// Component 0's size reduced by its resolution factor, rounded up.
uint64_t Reduced(OPJ_UINT32 size, OPJ_UINT32 factor) {
  // Any 32-bit size shrinks to 1 at such factors, and the early return also avoids shifting by 64
  // or more. Below that, size 1001 with factor 2 gives (1001 + 3) / 4 = 251.
  if (factor >= 32) return size != 0 ? 1 : 0;
  const uint64_t scale = uint64_t{1} << factor;
  return (static_cast<uint64_t>(size) + scale - 1) / scale;
}

}  // namespace

void J2KSyccSampleToRgb(int offset, int upb, int y, int cb, int cr, int* r, int* g, int* b) {
  // Widened to 64 bits before subtracting, since a 32-bit difference could overflow for extreme
  // sample values.
  const double cbd = static_cast<double>(static_cast<int64_t>(cb) - offset);
  const double crd = static_cast<double>(static_cast<int64_t>(cr) - offset);
  // Each product (and the green sum) is truncated toward zero before the addition.
  const int64_t red = y + static_cast<int64_t>(1.402 * crd);
  const int64_t green = y - static_cast<int64_t>(0.344136 * cbd + 0.714136 * crd);
  const int64_t blue = y + static_cast<int64_t>(1.772 * cbd);
  auto limit = [upb](int64_t v) {
    return static_cast<int>(v < 0 ? 0 : (v > upb ? upb : v));
  };
  *r = limit(red);
  *g = limit(green);
  *b = limit(blue);
}

// Returns null after sending a message under formatId. The image is modified by the normalisation
// but not freed on any path, so it stays with the caller.
TovanicBitmap* J2KImageToTovanicBitmap(int formatId, opj_image_t* image, bool headerOnly,
                                       int mode) {
  if (image == nullptr || image->comps == nullptr || image->numcomps == 0) {
    TOVANIC_OutputMessageProc(formatId, kUnsupported);
    return nullptr;
  }
  NormaliseColourSpace(image, headerOnly);

  const opj_image_comp_t* c = image->comps;
  const OPJ_UINT32 n = image->numcomps;
  const uint64_t width = Reduced(c[0].w, c[0].factor);
  const uint64_t height = Reduced(c[0].h, c[0].factor);

  // Every component must share component 0's grid and precision.
  bool same = true;
  for (OPJ_UINT32 i = 1; i < n; ++i) {
    same = same && c[i].dx == c[0].dx && c[i].dy == c[0].dy && c[i].prec == c[0].prec &&
           c[i].w == c[0].w && c[i].h == c[0].h;
  }
  int used = static_cast<int>(n);
  // There is no bitmap layout here for two components or for five and more, so these are loaded as
  // grey from component 0, as are images with mismatched components.
  if (!same || n == 2 || n >= 5) {
    TOVANIC_OutputMessageProc(formatId, kFirstComponentOnly, static_cast<int>(n));
    used = 1;
  }
  if (!headerOnly) {
    // Only the components that will be copied need data, so a missing plane among the ignored ones
    // does not fail the load.
    for (int i = 0; i < used; ++i) {
      if (c[i].data == nullptr) {
        TOVANIC_OutputMessageProc(formatId, kNotEnoughData);
        return nullptr;
      }
    }
  }

  const OPJ_UINT32 p = c[0].prec;
  if (p > 16) {
    TOVANIC_OutputMessageProc(formatId, kUnsupported);
    return nullptr;
  }
  const bool wide = p > 8;
  TOVANIC_IMAGE_TYPE type = TOVANIC_IT_BITMAP;
  int bpp = 8;
  switch (used) {
    case 1:
      type = wide ? TOVANIC_IT_UINT16 : TOVANIC_IT_BITMAP;
      bpp = wide ? 16 : 8;
      break;
    case 3:
      type = wide ? TOVANIC_IT_RGB16 : TOVANIC_IT_BITMAP;
      bpp = wide ? 48 : 24;
      break;
    default:
      type = wide ? TOVANIC_IT_RGBA16 : TOVANIC_IT_BITMAP;
      bpp = wide ? 64 : 32;
      break;
  }
  const int alphaType = wide ? TOVANIC_ALPHA_NONE : TOVANIC_ALPHA_STRAIGHT;
  TovanicBitmap* bitmap = nullptr;
  // The sizes were computed in 64 bits and must fit an int before the casts. An empty or oversized
  // image leaves the bitmap null and shares the allocation failure message.
  if (width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX) {
    bitmap = TOVANIC_CreateBitmap(headerOnly, type, alphaType, 0, static_cast<int>(width),
                                  static_cast<int>(height), bpp, 0, 0, 0, 0);
  }
  if (bitmap == nullptr) {
    TOVANIC_OutputMessageProc(formatId, kDibFailed);
    return nullptr;
  }
  // A grey ramp makes each index its own brightness. One-bit samples only reach indices 0 and 1,
  // so entry 1 is raised to white. This comes before the header-only return, so such bitmaps carry
  // the palette too.
  if (!wide && used == 1 && bitmap->palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      bitmap->palette[i].rgbRed = bitmap->palette[i].rgbGreen = bitmap->palette[i].rgbBlue = v;
    }
    if (p == 1) bitmap->palette[1].rgbRed = bitmap->palette[1].rgbGreen =
        bitmap->palette[1].rgbBlue = 255;
  }
  if (headerOnly) return bitmap;

  if (wide)
    Fill16(bitmap, image, used, c[0].w);
  else
    Fill8(bitmap, image, used, mode, c[0].w);
  return bitmap;
}

// Returns null for unsupported layouts or failed allocations, without sending a message. The
// caller owns the returned image; the bitmap is only read.
opj_image_t* TovanicBitmapToJ2KImage(TovanicBitmap* bitmap, const opj_cparameters_t* params) {
  // A header-only bitmap has nothing to encode.
  if (bitmap == nullptr || params == nullptr || !TOVANIC_HasPixels(bitmap)) return nullptr;
  enum class Layout { kGrey8, kRgb8, kRgba8, kGrey16, kRgb16, kRgba16 };
  const int type = bitmap->image_type;
  const int bpp = TOVANIC_GetBPP(bitmap);
  const int colourType = TOVANIC_GetColorType(bitmap);
  Layout layout;
  if (type == TOVANIC_IT_BITMAP && bpp == 8 &&
      (colourType == TOVANIC_CT_MINISWHITE || colourType == TOVANIC_CT_MINISBLACK)) {
    // Other 8-bit colour types, such as colour palettes, match no branch and end in null, because
    // their bytes are indices rather than grey levels.
    layout = Layout::kGrey8;
  } else if (type == TOVANIC_IT_BITMAP && (bpp == 24 || bpp == 32) &&
             colourType == TOVANIC_CT_RGB) {
    // A 32-bit bitmap without alpha is saved with three components; the copy loop advances by 4
    // bytes and skips the unused one.
    layout = Layout::kRgb8;
  } else if (type == TOVANIC_IT_BITMAP && bpp == 32 && colourType == TOVANIC_CT_RGBALPHA) {
    layout = Layout::kRgba8;
  } else if (type == TOVANIC_IT_UINT16 && bpp == 16) {
    layout = Layout::kGrey16;
  } else if (type == TOVANIC_IT_RGB16 && bpp == 48) {
    layout = Layout::kRgb16;
  } else if (type == TOVANIC_IT_RGBA16 && bpp == 64) {
    layout = Layout::kRgba16;
  } else {
    return nullptr;
  }
  const bool wide = layout == Layout::kGrey16 || layout == Layout::kRgb16 ||
                    layout == Layout::kRgba16;
  int n = 1;
  if (layout == Layout::kRgb8 || layout == Layout::kRgb16) n = 3;
  if (layout == Layout::kRgba8 || layout == Layout::kRgba16) n = 4;
  const OPJ_COLOR_SPACE space = n == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB;

  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);
  const OPJ_UINT32 dx = static_cast<OPJ_UINT32>(params->subsampling_dx);
  const OPJ_UINT32 dy = static_cast<OPJ_UINT32>(params->subsampling_dy);
  opj_image_cmptparm_t parameters[4];
  memset(parameters, 0, sizeof parameters);
  for (int i = 0; i < n; ++i) {
    parameters[i].dx = dx;
    parameters[i].dy = dy;
    parameters[i].w = static_cast<OPJ_UINT32>(width);
    parameters[i].h = static_cast<OPJ_UINT32>(height);
    parameters[i].prec = wide ? 16 : 8;
    parameters[i].sgnd = 0;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(n), parameters, space);
  if (image == nullptr) return nullptr;
  image->x0 = static_cast<OPJ_UINT32>(params->image_offset_x0);
  image->y0 = static_cast<OPJ_UINT32>(params->image_offset_y0);
  // The far edge lies one past the last sample's grid position. With offset 0, width 5 and a step
  // of 2 it is 4 * 2 + 1 = 9, which OpenJPEG divides by the step, rounding up, to get 5 columns
  // again.
  image->x1 = image->x0 + static_cast<OPJ_UINT32>(width - 1) * dx + 1;
  image->y1 = image->y0 + static_cast<OPJ_UINT32>(height - 1) * dy + 1;
  if (width < 1 || height < 1) return image;

  // A premultiplied row is un-premultiplied into a scratch row first.
  uint8_t* scratch = nullptr;
  // One row is enough, as it is refilled for each line, and the bitmap's own pixels stay
  // premultiplied.
  if (layout == Layout::kRgba8 && bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED) {
    scratch = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * 4));
    if (scratch == nullptr) {
      opj_image_destroy(image);
      return nullptr;
    }
  }
  OPJ_INT32* plane[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < n; ++i) plane[i] = image->comps[i].data;
  const int pixelBytes = bpp / 8;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = TOVANIC_GetScanLineTopDown(bitmap, row);
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(width);
    switch (layout) {
      case Layout::kGrey8: {
        const bool invert = colourType == TOVANIC_CT_MINISWHITE;
        // The image is declared as grey with 0 as black, so min-is-white bytes are inverted: 0
        // becomes 255.
        for (int x = 0; x < width; ++x) plane[0][at + x] = invert ? 255 - src[x] : src[x];
        break;
      }
      case Layout::kRgb8:
      case Layout::kRgba8: {
        if (scratch != nullptr) {
          ConvertLine32PremultTo32StdAlpha(scratch, src, width);
          src = scratch;
        }
        for (int x = 0; x < width; ++x, src += pixelBytes) {
          // Bitmap bytes run blue, green, red, while the planes must run red, green, blue.
          plane[0][at + x] = src[2];
          plane[1][at + x] = src[1];
          plane[2][at + x] = src[0];
          if (n == 4) plane[3][at + x] = src[3];
        }
        break;
      }
      default: {
        // 16-bit pixels already hold their words in component order, so they are dealt out to the
        // planes without a swap.
        const uint16_t* words = reinterpret_cast<const uint16_t*>(src);
        for (int x = 0; x < width; ++x)
          for (int k = 0; k < n; ++k) plane[k][at + x] = *words++;
        break;
      }
    }
  }
  free(scratch);
  return image;
}

}  // namespace tovanic::j2k
