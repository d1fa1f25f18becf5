/*
 * Turns the tags of a TIFF page into a bitmap type and a reading method. ReadPageLayout comes
 * first and fills the layout, filling gaps in the tags on the way. DecideImageType then maps that
 * layout to a type and an extra-channel count, which the caller stores back into it. ChooseMethod
 * comes last because it relies on both of those stored values.
 */
#include "imageplug/codecs/library/tiff/TiffLayout.h"

namespace tovanic::tiffcodec {

namespace {

bool IsJpeg(uint16_t compression) {
  return compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG;
}

bool IsGrey(uint16_t photometric) {
  return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
}

// One-sample grey of 32-bit integers or floats, 64-bit floats or 128-bit complex floats: the
// page is read as stored into a record of that type (libtiff's RGBA reader takes none of them).
bool IsWideGrey(TOVANIC_IMAGE_TYPE type, int bitsPerSample) {
  switch (type) {
    case TOVANIC_IT_UINT32:
    case TOVANIC_IT_INT32:
    case TOVANIC_IT_FLOAT: return bitsPerSample == 32;
    case TOVANIC_IT_DOUBLE: return bitsPerSample == 64;
    case TOVANIC_IT_COMPLEX: return bitsPerSample == 128;
    default: return false;
  }
}

// Four samples are plain CMYK whatever the alpha mode says. From five on, the fifth is alpha if
// the mode names one, and the rest are counted in extra: six 8-bit samples give CMYKA with 1
// extra, or CMYK with 2 when there is no alpha. Fewer than four samples, or a depth other than 8
// or 16, cannot be loaded.
TOVANIC_IMAGE_TYPE CmykType(int bitsPerSample, int samples, int alphaMode, int* extra) {
  const int bits = bitsPerSample * samples;
  const bool wide = bitsPerSample == 16;
  if (bitsPerSample != 8 && !wide) return TOVANIC_IT_UNKNOWN;
  if (samples == 4 && bits == (wide ? 64 : 32)) return wide ? TOVANIC_IT_CMYK16 : TOVANIC_IT_CMYK;
  if (samples >= 5 && bits >= (wide ? 80 : 40)) {
    if (alphaMode == kAlphaNone) {
      *extra = samples - 4;
      return wide ? TOVANIC_IT_CMYK16 : TOVANIC_IT_CMYK;
    }
    *extra = samples - 5;
    return wide ? TOVANIC_IT_CMYKA16 : TOVANIC_IT_CMYKA;
  }
  return TOVANIC_IT_UNKNOWN;
}

// Works from the total bits of a pixel and uses the sample count to separate layouts of equal
// size: 16 unsigned bits are UINT16 as one sample but BITMAP as two 8-bit ones. Combinations
// without a type of their own fall back to BITMAP.
TOVANIC_IMAGE_TYPE TypeFromSampleFormat(const TiffPageLayout& l) {
  const int bps = l.bitsPerSample;
  const int samples = l.samplesPerPixel;
  const int bits = bps * samples;
  switch (l.sampleFormat) {
    case SAMPLEFORMAT_UINT:
      switch (bits) {
        case 16:
          return samples == 2 ? TOVANIC_IT_BITMAP : TOVANIC_IT_UINT16;
        case 32:
          return samples == 4 ? TOVANIC_IT_BITMAP : TOVANIC_IT_UINT32;
        case 48:
          return samples == 3 ? TOVANIC_IT_RGB16 : TOVANIC_IT_BITMAP;
        case 64:
          return samples == 4 ? TOVANIC_IT_RGBA16 : TOVANIC_IT_BITMAP;
        default:
          return TOVANIC_IT_BITMAP;
      }
    case SAMPLEFORMAT_INT:
      switch (bits) {
        case 16:
          // single-sample signed grey loads as unsigned
          return samples == 1 && IsGrey(l.photometric) ? TOVANIC_IT_UINT16 : TOVANIC_IT_INT16;
        case 32:
          return TOVANIC_IT_INT32;
        default:
          return TOVANIC_IT_BITMAP;
      }
    case SAMPLEFORMAT_IEEEFP:
      switch (bits) {
        case 32:
          return TOVANIC_IT_FLOAT;
        case 48:
          // Three half floats load as RGBF; for RGB pages ChooseMethod then picks kHalfFloat.
          return bps == 16 && samples == 3 ? TOVANIC_IT_RGBF : TOVANIC_IT_BITMAP;
        case 64:
          return samples == 2 ? TOVANIC_IT_FLOAT : TOVANIC_IT_DOUBLE;
        case 96:
          return TOVANIC_IT_RGBF;
        default:
          // Four 32-bit floats make 128 bits and give RGBAF.
          return bits > 127 ? TOVANIC_IT_RGBAF : TOVANIC_IT_BITMAP;
      }
    case SAMPLEFORMAT_COMPLEXIEEEFP:
      return bits == 128 ? TOVANIC_IT_COMPLEX : TOVANIC_IT_BITMAP;
    default:
      return TOVANIC_IT_BITMAP;
  }
}

}  // namespace

// Fields whose tag is absent keep their defaults or get a value that suits the compression.
// Compression is read first because the fallbacks for photometric, samples and bits depend on it.
void ReadPageLayout(TIFF* tif, TiffPageLayout* l) {
  uint16_t u16 = 0;
  if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &u16)) l->compression = u16;
  const bool jpeg = IsJpeg(l->compression);
  l->photometricPresent = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &u16) != 0;
  // Without the tag a JPEG page counts as YCbCr, and other pages as 0, which is
  // PHOTOMETRIC_MINISWHITE.
  l->photometric = l->photometricPresent ? u16 : jpeg ? PHOTOMETRIC_YCBCR : 0;
  if (l->photometric == PHOTOMETRIC_LOGLUV) {
    if (l->compression != COMPRESSION_SGILOG && l->compression != COMPRESSION_SGILOG24)
      throw "Only support SGILOG compressed LogLuv data";
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  }

  uint32_t u32 = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &u32)) l->width = u32;
  if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &u32)) l->height = u32;
  l->samplesPresent = TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16) != 0;
  l->samplesPerPixel = l->samplesPresent ? u16 : jpeg ? 3 : 1;
  const bool bitsPresent = TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16) != 0;
  l->bitsPerSample = bitsPresent ? u16 : jpeg ? 8 : 1;
  // TIFF's default of 1 bit is not believed for RGB with several samples. The directory is changed
  // too, because libtiff sizes its scanlines from it: a contiguous row of 100 RGB pixels takes 300
  // bytes at 8 bits but only 38 at 1 bit.
  if (!bitsPresent && l->samplesPerPixel > 1 && l->photometric == PHOTOMETRIC_RGB) {
    uint16_t directoryBits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &directoryBits);
    if (directoryBits == 1) {
      l->bitsPerSample = 8;
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    }
  }

  if (TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &u32)) l->rowsPerStrip = u32;
  void* icc = nullptr;
  // The profile is borrowed, not copied, so it must be used before libtiff moves to another
  // directory.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &u32, &icc) && icc != nullptr) {
    l->iccLength = u32;
    l->iccData = icc;
  }
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &u16)) l->planar = u16;

  if (jpeg) {
    uint16_t directorySamples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &directorySamples);
    if (directorySamples != l->samplesPerPixel) {
      // A JPEG page without a samples tag was assumed to have 3 samples while libtiff's default is
      // 1. If its photometric tag says grey, the default is right and the layout follows it;
      // otherwise the directory is raised to the layout's count.
      if (directorySamples == 1 && !l->samplesPresent && l->photometricPresent &&
          IsGrey(l->photometric)) {
        l->samplesPerPixel = 1;
      } else {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l->samplesPerPixel);
        if (IsGrey(l->photometric) && l->samplesPerPixel >= 2) {
          l->photometric = PHOTOMETRIC_YCBCR;
          TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        }
      }
    }
  }

  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  l->alphaMode = kAlphaNone;
  // Only the first extra sample can set the alpha mode; one of unspecified meaning leaves it at
  // none.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
      extra != nullptr) {
    if (extra[0] == EXTRASAMPLE_ASSOCALPHA)
      l->alphaMode = kAlphaPremultiplied;
    else if (extra[0] == EXTRASAMPLE_UNASSALPHA)
      l->alphaMode = kAlphaStraight;
  }

  // Read without libtiff's default, so that an absent tag stays recognisable: DecideImageType uses
  // other rules for such pages.
  l->sampleFormatPresent = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &u16) != 0;
  if (l->sampleFormatPresent) l->sampleFormat = u16;
}

// The order of the tests matters: CMYK pages are settled before the sample format is looked at,
// and the plain bit counts at the end serve only pages without that tag.
TOVANIC_IMAGE_TYPE DecideImageType(const TiffPageLayout& l, int* extraChannels) {
  *extraChannels = 0;
  const int bps = l.bitsPerSample;
  const int samples = l.samplesPerPixel;
  if (l.photometric == PHOTOMETRIC_PALETTE && bps > 8) return TOVANIC_IT_UNKNOWN;
  if (l.photometric == PHOTOMETRIC_SEPARATED)
    return CmykType(bps, samples, l.alphaMode, extraChannels);
  if (l.sampleFormatPresent) return TypeFromSampleFormat(l);
  const int bits = bps * samples;
  // With no sample format, three 32-bit samples are taken as floats (RGBF), but a single 32-bit
  // sample as UINT32.
  if (samples == 3) {
    return bits == 48 ? TOVANIC_IT_RGB16 : bits == 96 ? TOVANIC_IT_RGBF : TOVANIC_IT_BITMAP;
  }
  if (samples == 1) {
    return bits == 16 ? TOVANIC_IT_UINT16 : bits == 32 ? TOVANIC_IT_UINT32 : TOVANIC_IT_BITMAP;
  }
  // Four or more 16-bit samples give RGBA16, while two of them, or four 8-bit ones, give BITMAP.
  return bps == 16 && samples >= 4 ? TOVANIC_IT_RGBA16 : TOVANIC_IT_BITMAP;
}

bool IsSupportedDepth(int bitsPerSample, int samples) {
  if (samples < 1 || samples > 5) return false;
  switch (bitsPerSample) {
    case 0:
    case 1:
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
    case 96:
    case 128:
      return true;
    case 4:
      return samples == 1;
    default:
      return false;
  }
}

// Starts from the page's own storage, strips or tiles, lets the photometric value replace that,
// and checks the depth last, which can override either. Seven 8-bit CMYK samples with 3 extra
// count as 4 and keep their method; uncorrected, 7 would exceed the limit of 5 and force kRgba.
// RGB pages at depths other than 8 and 16 are exempt from that last step.
TiffLoadMethod ChooseMethod(const TiffPageLayout& l, bool tiled) {
  const TiffLoadMethod stored = tiled ? TiffLoadMethod::kTiles : TiffLoadMethod::kStrips;
  const int bps = l.bitsPerSample;
  const int samples = l.samplesPerPixel;
  TiffLoadMethod method = stored;
  switch (l.photometric) {
    // These colour spaces need converting to RGB, which is left to libtiff's RGBA reader.
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      method = TiffLoadMethod::kRgba;
      break;
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
      // One 16-bit sample is read as stored, two go to kRgba, and 8-bit pages with a second sample
      // to kTransparent8. Single samples of 8 bits or fewer match no branch and also stay as
      // stored.
      if (samples == 1 && (bps == 16 || IsWideGrey(l.type, bps)))
        method = stored;
      else if (bps > 8)
        method = TiffLoadMethod::kRgba;
      else if (bps == 8 && samples >= 2)
        method = TiffLoadMethod::kTransparent8;
      break;
    case PHOTOMETRIC_RGB:
      if (l.type == TOVANIC_IT_RGBF && bps == 16 && samples == 3)
        method = TiffLoadMethod::kHalfFloat;
      break;
    case PHOTOMETRIC_LOGLUV:
      method = TiffLoadMethod::kLogLuv;
      break;
    default:
      break;
  }
  // The dropped extra channels of CMYK pages do not count against the depth.
  if (!IsSupportedDepth(bps, samples - l.extraChannels) &&
      !(l.photometric == PHOTOMETRIC_RGB && bps != 8 && bps != 16))
    method = TiffLoadMethod::kRgba;
  return method;
}

}  // namespace tovanic::tiffcodec
