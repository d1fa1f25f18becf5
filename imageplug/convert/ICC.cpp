/*
 * Converts pixels between colour profiles with Little CMS, in two ways. One call takes a whole
 * bitmap and raw profile bytes and returns a new bitmap in sRGB. The other way works in steps:
 * open or create profiles, build an engine from two of them, apply it to raw rows in place, then
 * close engine and profiles. Profiles and engines share one handle type, so the compiler cannot
 * catch a mix-up, and each must go to its own close function. Row transforms pass through a
 * temporary buffer.
 */
#include "imageplug/convert/ICC.h"

#include <lcms2.h>

#include <cstdlib>
#include <cstring>

#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"

namespace {

int Bpp(const TovanicBitmap* b) { return static_cast<int16_t>(b->header.biBitCount); }

// Bytes one pixel of a (chunky) Little CMS format takes.
uint64_t FormatPixelBytes(cmsUInt32Number format) {
  // The byte field of a format is too narrow for 8, so Little CMS stores 0 for doubles. Extra
  // channels count too: TYPE_BGRA_8 gives 1 * (3 + 1) = 4.
  const uint64_t bytes = T_BYTES(format) == 0 ? 8 : T_BYTES(format);
  return bytes * (T_CHANNELS(format) + T_EXTRA(format));
}

bool HasTransparentEntry(TovanicBitmap* b) {
  const int bpp = Bpp(b);
  if (b->image_type != TOVANIC_IT_BITMAP || bpp > 8 || b->palette == nullptr) return false;
  // Entries beyond what the depth can index are left out, whatever count the header gives.
  const unsigned used = b->header.biClrUsed < (1u << bpp) ? b->header.biClrUsed : (1u << bpp);
  for (unsigned i = 0; i < used; ++i)
    if (b->palette[i].rgbReserved != 255) return true;
  return false;
}

// The copy that is transformed: RGB layouts are cloned, the others converted.
TovanicBitmap* WorkingCopy(TovanicBitmap* bitmap) {
  const int ct = TOVANIC_GetColorType(bitmap);
  const int type = bitmap->image_type;
  const int bpp = Bpp(bitmap);
  // These four layouts have a matching Little CMS format, so a clone can be transformed as it is,
  // at full sample depth.
  if ((ct == TOVANIC_CT_RGB || ct == TOVANIC_CT_RGBALPHA) &&
      ((type == TOVANIC_IT_BITMAP && (bpp == 24 || bpp == 32)) || type == TOVANIC_IT_RGB16 ||
       type == TOVANIC_IT_RGBA16))
    return TOVANIC_Clone(bitmap);
  // Transparency held in the palette or in float samples needs a fourth channel to survive. RGBAF
  // must go this way in any case, because the 24-bit converter refuses it.
  if (HasTransparentEntry(bitmap) || type == TOVANIC_IT_RGBAF)
    return TOVANIC_ConvertTo32Bits(bitmap, TOVANIC_ALPHA_STRAIGHT);
  return TOVANIC_ConvertTo24Bits(bitmap);
}

}  // namespace

// The work is done on a copy, which the caller receives and has to unload. The profile is opened
// from the given bytes and closed again on every path.
TovanicBitmap* TOVANIC_ApplyICCProfileRGB(TovanicBitmap* bitmap, const void* profileData,
                                          uint32_t profileLength) {
  if (bitmap == nullptr || profileData == nullptr || profileLength == 0) return nullptr;
  if (!bitmap->has_pixels || bitmap->bits == nullptr) return nullptr;
  cmsHPROFILE profile = cmsOpenProfileFromMem(profileData, profileLength);
  if (profile == nullptr) return nullptr;

  TovanicBitmap* copy = WorkingCopy(bitmap);
  if (copy == nullptr || !copy->has_pixels || copy->bits == nullptr) {
    TOVANIC_Unload(copy);
    cmsCloseProfile(profile);
    return nullptr;
  }
  // Zero means no format was found. In that case no sRGB profile, transform or buffer is created,
  // and the shared failure exit below cleans up.
  cmsUInt32Number format = 0;
  int alphaBytes = 0;  // bytes of the alpha sample copied back after the transform
  if (copy->image_type == TOVANIC_IT_RGBA16) {
    format = TYPE_RGBA_16;
    alphaBytes = 2;
  } else if (copy->image_type == TOVANIC_IT_RGB16) {
    format = TYPE_RGB_16;
  } else if (copy->image_type == TOVANIC_IT_BITMAP && Bpp(copy) == 24) {
    format = TYPE_BGR_8;
  } else if (copy->image_type == TOVANIC_IT_BITMAP && Bpp(copy) == 32) {
    format = TYPE_BGRA_8;
    alphaBytes = 1;
  }
  cmsHPROFILE srgb = format != 0 ? cmsCreate_sRGBProfileTHR(nullptr) : nullptr;
  cmsHTRANSFORM transform =
      srgb != nullptr
          ? cmsCreateTransform(profile, format, srgb, format, INTENT_PERCEPTUAL, 0)
          : nullptr;
  const size_t stride = copy->stride;
  uint8_t* buffer = transform != nullptr ? static_cast<uint8_t*>(malloc(stride ? stride : 1))
                                         : nullptr;
  // A missing buffer stands for a failure at any of the steps above, so each object is tested
  // before it is released.
  if (buffer == nullptr) {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    TOVANIC_Unload(copy);
    return nullptr;
  }

  const unsigned width = static_cast<unsigned>(copy->header.biWidth);
  const unsigned height = static_cast<unsigned>(copy->header.biHeight);
  const unsigned pixelBytes = static_cast<unsigned>(Bpp(copy)) / 8;
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* row = copy->bits + static_cast<size_t>(y) * stride;
    memcpy(buffer, row, stride);  // the row's padding stays as it was
    cmsDoTransform(transform, row, buffer, width);
    if (alphaBytes != 0) {
      // Alpha is the last sample, at byte 8 - 2 = 6 for RGBA16 and 4 - 1 = 3 for 32 bits. It is
      // taken from the untouched row, so the transform has no effect on it.
      const unsigned at = pixelBytes - static_cast<unsigned>(alphaBytes);
      for (unsigned x = 0; x < width; ++x)
        memcpy(buffer + x * pixelBytes + at, row + x * pixelBytes + at, alphaBytes);
    }
    memcpy(row, buffer, stride);
  }
  cmsDeleteTransform(transform);
  free(buffer);
  cmsCloseProfile(srgb);
  cmsCloseProfile(profile);
  return copy;
}

TovanicICCHandle TOVANIC_OpenICCProfile(const void* data, uint32_t length) {
  if (data == nullptr || length == 0) return nullptr;
  return cmsOpenProfileFromMem(data, length);
}

TovanicICCHandle TOVANIC_CreatesRGBProfileTHR() { return cmsCreate_sRGBProfileTHR(nullptr); }

TovanicICCHandle TOVANIC_CreateGrayProfileTHR() {
  // The float literal widens to about 2.20000005, so writing 2.2 instead would build a slightly
  // different curve.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, static_cast<double>(2.2f));
  if (curve == nullptr) return nullptr;
  cmsHPROFILE profile = cmsCreateGrayProfileTHR(nullptr, cmsD50_xyY(), curve);
  // The profile keeps its own copy of the curve, so this one is freed whether or not the profile
  // was created.
  cmsFreeToneCurve(curve);
  return profile;
}

// Answers false for a null handle as well as for a close that failed.
bool TOVANIC_CloseICCProfile(TovanicICCHandle profile) {
  if (profile == nullptr) return false;
  return cmsCloseProfile(profile) != 0;
}

namespace {
// Both profiles are needed, and a missing one gives a null engine, which the apply functions
// answer with 2. The result is a transform and must be closed with TOVANIC_CloseICCEngine.
TovanicICCHandle MakeEngine(TovanicICCHandle input, cmsUInt32Number inFormat,
                            TovanicICCHandle output, cmsUInt32Number outFormat) {
  if (input == nullptr || output == nullptr) return nullptr;
  return cmsCreateTransform(input, inFormat, output, outFormat, INTENT_PERCEPTUAL, 0);
}
}  // namespace

TovanicICCHandle TOVANIC_CreateGraytoGrayEngine(TovanicICCHandle input, TovanicICCHandle output) {
  return MakeEngine(input, TYPE_GRAY_8, output, TYPE_GRAY_8);
}
TovanicICCHandle TOVANIC_CreateRGBtoBGREngine(TovanicICCHandle input, TovanicICCHandle output) {
  return MakeEngine(input, TYPE_RGB_8, output, TYPE_BGR_8);
}
TovanicICCHandle TOVANIC_CreateCMYKtoBGRAEngine(TovanicICCHandle input, TovanicICCHandle output) {
  // The alpha byte of the output is an extra channel that the transform does not fill; setOpaque
  // in TOVANIC_ApplyICCProfile sets it.
  return MakeEngine(input, TYPE_CMYK_8, output, TYPE_BGRA_8);
}

void TOVANIC_CloseICCEngine(TovanicICCHandle engine) {
  if (engine != nullptr) cmsDeleteTransform(engine);
}

int TOVANIC_ApplyICCProfile(uint8_t* bits, int width, int height, int stride,
                            TovanicICCHandle engine, int setOpaque) {
  // Tested first, so an empty image counts as done even with null bits. Otherwise 2 means unusable
  // arguments and 3 means no memory.
  if (height <= 0) return 0;
  if (bits == nullptr || engine == nullptr || width < 0) return 2;
  // A negative stride walks upwards through memory from bits. It is widened before the sign
  // changes, because the smallest int has no positive counterpart.
  const uint64_t rowBytes = static_cast<uint64_t>(stride < 0 ? -static_cast<int64_t>(stride)
                                                             : static_cast<int64_t>(stride));
  const uint64_t inBytes = FormatPixelBytes(cmsGetTransformInputFormat(engine)) * width;
  const uint64_t outBytes = FormatPixelBytes(cmsGetTransformOutputFormat(engine)) * width;
  // The result replaces the input in the same row, so both pixel sizes must fit. At width 100,
  // CMYK to BGRA needs 400 bytes for either side.
  if (inBytes > rowBytes || outBytes > rowBytes || (setOpaque && 4ull * width > rowBytes))
    return 2;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(rowBytes ? rowBytes : 1));
  if (buffer == nullptr) return 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + static_cast<int64_t>(y) * stride;
    memcpy(buffer, row, rowBytes);  // bytes past the pixels stay as they were
    cmsDoTransform(engine, row, buffer, static_cast<cmsUInt32Number>(width));
    memcpy(row, buffer, rowBytes);
    // The buffer began as a copy of the row, so a fourth byte the transform skips still holds
    // input data, such as the black of a CMYK pixel, until it is set here.
    if (setOpaque)
      for (int x = 0; x < width; ++x) row[4 * x + 3] = 255;
  }
  free(buffer);
  return 0;
}

// Runs an engine with 3-byte pixels over rows of 4-byte pixels, with the same return codes as
// TOVANIC_ApplyICCProfile. The fourth byte of each pixel is neither read nor written.
int TOVANIC_ApplyICCProfile32(uint8_t* bits, int width, int height, int stride,
                              TovanicICCHandle engine) {
  if (height <= 0) return 0;
  if (bits == nullptr || engine == nullptr || width < 0) return 2;
  const uint64_t rowBytes = static_cast<uint64_t>(stride < 0 ? -static_cast<int64_t>(stride)
                                                             : static_cast<int64_t>(stride));
  // Both sides must be 3 bytes per pixel, as in TYPE_RGB_8 or TYPE_BGR_8, because the packed
  // buffer is transformed in place.
  if (FormatPixelBytes(cmsGetTransformInputFormat(engine)) != 3 ||
      FormatPixelBytes(cmsGetTransformOutputFormat(engine)) != 3 || 4ull * width > rowBytes)
    return 2;
  // The extra byte keeps the request above zero when width is 0.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(3u * static_cast<size_t>(width) + 1));
  if (buffer == nullptr) return 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + static_cast<int64_t>(y) * stride;
    // Squeezes out every fourth byte: pixel 2 moves from byte 8 of the row to byte 6 of the
    // buffer, and the later loop puts it back.
    for (int x = 0; x < width; ++x) memcpy(buffer + 3 * x, row + 4 * x, 3);
    cmsDoTransform(engine, buffer, buffer, static_cast<cmsUInt32Number>(width));
    for (int x = 0; x < width; ++x) memcpy(row + 4 * x, buffer + 3 * x, 3);
  }
  free(buffer);
  return 0;
}
