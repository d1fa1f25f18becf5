// Pictures every format with a Save takes, and the table of saves (format, flags, picture)
// that the save and page-by-page tests run: one case per distinct way a format writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TovanicTypes.h"
#include "imageplug/metadata/metadata_fixtures.h"

namespace savefix {

struct Deleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using Ptr = std::unique_ptr<TovanicBitmap, Deleter>;

// Pixel value of (x, y, channel) in the pattern every picture is filled with.
inline uint8_t Pattern(int x, int y, int c, int seed) {
  return static_cast<uint8_t>(x * 37 + y * 11 + c * 85 + seed * 53 + ((x ^ y) & 3) * 9);
}

inline Ptr Make(int bpp, int width, int height, int seed, TOVANIC_IMAGE_TYPE type = TOVANIC_IT_BITMAP) {
  Ptr b(TOVANIC_CreateBitmap(0, type, 0, 0, width, height, bpp, 0, 0, 0, 0));
  if (!b) return b;
  const int bytes = (width * bpp + 7) / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(b.get(), y);
    if (type == TOVANIC_IT_RGBF) {
      float* f = reinterpret_cast<float*>(row);
      for (int i = 0; i < width * 3; ++i) f[i] = Pattern(i / 3, y, i % 3, seed) / 255.0f;
      continue;
    }
    for (int i = 0; i < bytes; ++i) row[i] = Pattern(i, y, 0, seed);
  }
  if (bpp <= 8 && type == TOVANIC_IT_BITMAP) {
    RGBQUAD* pal = TOVANIC_GetPalette(b.get());
    for (int i = 0; i < (1 << bpp); ++i)
      pal[i] = RGBQUAD{Pattern(i, 0, 0, seed), Pattern(i, 1, 1, seed), Pattern(i, 2, 2, seed), 255};
    if (bpp == 1) {
      pal[0] = RGBQUAD{0, 0, 0, 255};
      pal[1] = RGBQUAD{255, 255, 255, 255};
    }
  }
  if (bpp == 32)  // some transparent pixels
    for (int y = 0; y < height; y += 3) TOVANIC_GetScanLineDownTop(b.get(), y)[3] = 0;
  return b;
}

// A 24-bit picture with an EXIF and a GPS tag: TIFF writes their directories last.
inline Ptr WithExif(int width, int height, int seed) {
  Ptr b = Make(24, width, height, seed);
  const char date[] = "2021:03:04 05:06:07";
  mdtest::PutTag(b.get(), TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal", 0x9003,
                 TOVANIC_MDT_ASCII, sizeof date, date, sizeof date);
  const char north[] = "N";
  mdtest::PutTag(b.get(), TOVANIC_MD_EXIF_GPS, "GPSLatitudeRef", 1, TOVANIC_MDT_ASCII,
                 sizeof north, north, sizeof north);
  return b;
}

// A 24-bit picture with a thumbnail (TIFF writes it as a sub-directory after the page).
inline Ptr WithThumbnail(int width, int height, int seed) {
  Ptr b = Make(24, width, height, seed);
  Ptr thumbnail = Make(24, 5, 4, seed + 1);
  TOVANIC_SetThumbnail(b.get(), thumbnail.get());
  return b;
}

struct Case {
  const char* name;
  TOVANIC_FORMAT format;
  int flags;
  double quality;
  Ptr (*make)(int seed);
};

// Every format with a Save except the JPEG 2000 family, with the variants whose writing
// differs (run-length coding, text output, a PNG page inside an icon, an alpha stream inside
// JNG, EXIF directories written after the TIFF page).
inline const std::vector<Case>& SaveCases() {
  static const std::vector<Case> cases = {
      {"bmp", TOVANIC_FORMAT_BMP, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"bmp-rle8", TOVANIC_FORMAT_BMP, 1, 0, [](int s) { return Make(8, 19, 13, s); }},
      {"ico", TOVANIC_FORMAT_ICO, 0, 0, [](int s) { return Make(32, 16, 16, s); }},
      {"ico-png", TOVANIC_FORMAT_ICO, 0, 0, [](int s) { return Make(32, 256, 256, s); }},
      {"jpeg", TOVANIC_FORMAT_JPEG, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"jng", TOVANIC_FORMAT_JNG, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"jng-alpha", TOVANIC_FORMAT_JNG, 0, 0, [](int s) { return Make(32, 19, 13, s); }},
      {"pnm", TOVANIC_FORMAT_PNM, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"pnm-text", TOVANIC_FORMAT_PNM, 1, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"png", TOVANIC_FORMAT_PNG, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"png-palette", TOVANIC_FORMAT_PNG, 0x200, 0, [](int s) { return Make(8, 19, 13, s); }},
      {"targa", TOVANIC_FORMAT_TARGA, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"targa-rle", TOVANIC_FORMAT_TARGA, 2, 0, [](int s) { return Make(8, 19, 13, s); }},
      {"tiff", TOVANIC_FORMAT_TIFF, 0, 0, [](int s) { return Make(24, 19, 13, s); }},
      {"tiff-exif", TOVANIC_FORMAT_TIFF, 0x0800, 0, [](int s) { return WithExif(19, 13, s); }},
      {"tiff-thumbnail", TOVANIC_FORMAT_TIFF, 0, 0, [](int s) { return WithThumbnail(19, 13, s); }},
      {"wbmp", TOVANIC_FORMAT_WBMP, 0, 0, [](int s) { return Make(1, 19, 13, s); }},
      {"xpm", TOVANIC_FORMAT_XPM, 0, 0, [](int s) { return Make(8, 19, 13, s); }},
      {"gif", TOVANIC_FORMAT_GIF, 0, 0, [](int s) { return Make(8, 19, 13, s); }},
      {"hdr", TOVANIC_FORMAT_HDR, 0, 0, [](int s) { return Make(96, 19, 13, s, TOVANIC_IT_RGBF); }},
      {"exr", TOVANIC_FORMAT_EXR, 0, 0, [](int s) { return Make(96, 19, 13, s, TOVANIC_IT_RGBF); }},
      {"pfm", TOVANIC_FORMAT_PFM, 0, 0, [](int s) { return Make(96, 19, 13, s, TOVANIC_IT_RGBF); }},
      {"webp", TOVANIC_FORMAT_WEBP, 0, 75, [](int s) { return Make(24, 19, 13, s); }},
      {"webp-lossless", TOVANIC_FORMAT_WEBP, 0, 100, [](int s) { return Make(32, 19, 13, s); }},
  };
  return cases;
}

}  // namespace savefix
