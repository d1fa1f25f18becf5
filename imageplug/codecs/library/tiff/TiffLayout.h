// What a TIFF page's directory says about its pixels, the bitmap type it loads as and the
// method that reads it.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::tiffcodec {

// Alpha mode from ExtraSamples: the bitmap's alpha type (straight, premultiplied, none).
constexpr int kAlphaStraight = 0;
constexpr int kAlphaPremultiplied = 1;
constexpr int kAlphaNone = 2;

struct TiffPageLayout {
  uint16_t compression = 0xFFFF;
  uint16_t photometric = 0;
  bool photometricPresent = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samplesPerPixel = 1;
  bool samplesPresent = false;
  uint16_t bitsPerSample = 1;
  uint32_t rowsPerStrip = UINT32_MAX;
  uint32_t iccLength = 0;
  const void* iccData = nullptr;  // owned by libtiff's directory
  uint16_t planar = PLANARCONFIG_CONTIG;
  int alphaMode = kAlphaNone;
  bool sampleFormatPresent = false;
  uint16_t sampleFormat = 0;
  int extraChannels = 0;  // trailing samples the strip and tile methods drop
  TOVANIC_IMAGE_TYPE type = TOVANIC_IT_UNKNOWN;
};

enum class TiffLoadMethod { kRgba, kTransparent8, kStrips, kTiles, kLogLuv, kHalfFloat };

// Reads the layout tags of libtiff's current directory, repairing in the directory what
// later reads must see (bits per sample of RGB files that lack the tag, samples per pixel and
// photometric of JPEG pages). Throws a message text for LogLuv data that is not SGILOG
// compressed; for LogLuv pages libtiff is switched to float output first.
void ReadPageLayout(TIFF* tif, TiffPageLayout* layout);

// The bitmap type and extra-channel count of the layout; TOVANIC_IT_UNKNOWN when the layout
// cannot be loaded (the caller reports it).
TOVANIC_IMAGE_TYPE DecideImageType(const TiffPageLayout& layout, int* extraChannels);

// Bits per sample 1, 8, 16, 24, 32, 48, 64, 96, 128 (4 only with one sample, 0 passes) and
// 1 to 5 samples.
bool IsSupportedDepth(int bitsPerSample, int samples);

TiffLoadMethod ChooseMethod(const TiffPageLayout& layout, bool tiled);

}  // namespace tovanic::tiffcodec
