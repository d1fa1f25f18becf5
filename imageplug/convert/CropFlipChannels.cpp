/*
 * Cuts rectangles out of bitmaps, mirrors bitmaps in place and moves single channels between
 * colour and grey bitmaps. Cropping and the channel calls reach rows through the scan-line
 * accessors, asking for the same order on both bitmaps, so rows correspond even when the two are
 * stored differently; the flips work directly on the stored rows. For channels, LayoutOf turns
 * type and depth into sample sizes and SampleIndex turns the channel into a position within the
 * pixel. Extraction and insertion then use the same offsets in opposite directions.
 */
#include "imageplug/convert/CropFlipChannels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imageplug/core/Bitmap.h"

namespace {

// The cast makes counts from 0x8000 up negative, so they match none of the depths tested below.
int Bpp(const TovanicBitmap* bitmap) { return static_cast<int16_t>(bitmap->header.biBitCount); }

bool HasPixels(const TovanicBitmap* bitmap) {
  return bitmap != nullptr && bitmap->has_pixels && bitmap->bits != nullptr;
}

// Bytes of one row without padding.
size_t LineBytes(const TovanicBitmap* bitmap) {
  // Rounds up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2. The product is formed in 64 bits
  // so that a wide row at a high depth does not overflow an int.
  return static_cast<size_t>((static_cast<uint64_t>(bitmap->header.biWidth) *
                                  static_cast<uint64_t>(Bpp(bitmap)) + 7) / 8);
}

// The leftmost pixel is the highest bit of its byte, so x = 10 reads byte 1 shifted right by 5.
int GetBit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void PutBit(uint8_t* row, int64_t x, int v) {
  // Only the masked bit changes; the seven neighbours, which may be pixels already written or
  // padding, keep their values.
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  row[x >> 3] = static_cast<uint8_t>(v ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
}
int GetNibble(const uint8_t* row, int64_t x) {
  // Even pixels sit in the high half of the byte and odd ones in the low half; PutNibble follows
  // the same order.
  return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
}
void PutNibble(uint8_t* row, int64_t x, int v) {
  uint8_t& b = row[x >> 1];
  b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F))
              : static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
}

// How the channels of a colour family are laid out.
struct ChannelLayout {
  TOVANIC_IMAGE_TYPE greyType;
  int greyBpp;
  size_t sampleBytes;  // bytes of one sample (and of one grey value)
  size_t pixelSamples;  // samples per colour pixel
  // True for the 16-bit and float families; 8-bit pixels start with blue.
  bool redFirst;
};

// The layout of a colour bitmap, or false when it is not one of the families.
bool LayoutOf(const TovanicBitmap* bitmap, ChannelLayout* layout) {
  const int bpp = Bpp(bitmap);
  switch (bitmap->image_type) {
    case TOVANIC_IT_BITMAP:
      if (bpp != 24 && bpp != 32) return false;
      *layout = {TOVANIC_IT_BITMAP, 8, 1, static_cast<size_t>(bpp / 8), false};
      return true;
    case TOVANIC_IT_RGB16:
    case TOVANIC_IT_RGBA16: {
      // The depth must agree with the image type, because the sample count is derived from it: 64
      // / 16 gives four samples for RGBA16. A record where the two disagree is refused.
      const int want = bitmap->image_type == TOVANIC_IT_RGB16 ? 48 : 64;
      if (bpp != want) return false;
      *layout = {TOVANIC_IT_UINT16, 16, 2, static_cast<size_t>(bpp / 16), true};
      return true;
    }
    case TOVANIC_IT_RGBF:
    case TOVANIC_IT_RGBAF: {
      const int want = bitmap->image_type == TOVANIC_IT_RGBF ? 96 : 128;
      if (bpp != want) return false;
      *layout = {TOVANIC_IT_FLOAT, 32, 4, static_cast<size_t>(bpp / 32), true};
      return true;
    }
    default:
      return false;
  }
}

// Sample index of the channel in a pixel, or -1 when the channel is refused.
int SampleIndex(const ChannelLayout& layout, TOVANIC_COLOR_CHANNEL channel) {
  switch (channel) {
    case TOVANIC_CC_RED:
      // Red and blue swap places between the families, at samples 0 and 2, while green is sample 1
      // in both.
      return layout.redFirst ? 0 : 2;
    case TOVANIC_CC_GREEN:
      return 1;
    case TOVANIC_CC_BLUE:
      return layout.redFirst ? 2 : 0;
    case TOVANIC_CC_ALPHA:
      // Three-sample pixels have no alpha to address, so asking for it makes the calling function
      // fail.
      return layout.pixelSamples == 4 ? 3 : -1;
    default:
      return -1;
  }
}

}  // namespace

TovanicBitmap* TOVANIC_Crop(TovanicBitmap* bitmap, int left, int top, int right, int bottom) {
  if (!HasPixels(bitmap)) return nullptr;
  // Sorting the corners first means the range check needs just the low ends against 0 and the high
  // ends against the size. Left 30 and right 10 become l = 10, r = 30 and a width of 20.
  const int l = std::min(left, right), r = std::max(left, right);
  const int t = std::min(top, bottom), b = std::max(top, bottom);
  if (l < 0 || t < 0 || r > bitmap->header.biWidth || b > bitmap->header.biHeight) return nullptr;
  const int bpp = Bpp(bitmap);
  const int width = r - l, height = b - t;
  TovanicBitmap* result = TOVANIC_CreateBitmap(
      0, static_cast<TOVANIC_IMAGE_TYPE>(bitmap->image_type), bitmap->alpha_type,
      bitmap->top_down, width, height, bpp, bitmap->red_mask, bitmap->green_mask,
      bitmap->blue_mask, bitmap->alpha_mask);
  if (result == nullptr) return nullptr;

  if (bpp >= 1 && bpp <= 8 && bitmap->palette != nullptr && result->palette != nullptr) {
    // The count is capped by what the depth can index, 2 entries for 1 bit and 16 for 4 bits. A
    // biClrUsed of 0 copies nothing.
    const unsigned entries = std::min<unsigned>(bitmap->header.biClrUsed, 1u << bpp);
    memcpy(result->palette, bitmap->palette, entries * sizeof(RGBQUAD));
  }
  // An empty rectangle is not an error; it yields the new bitmap without any row being touched.
  if (width == 0 || height == 0) return result;

  for (int i = 0; i < height; ++i) {
    const uint8_t* src = TOVANIC_GetScanLineTopDown(bitmap, t + i);
    uint8_t* dst = TOVANIC_GetScanLineTopDown(result, i);
    if (bpp == 1) {
      // The left edge may fall inside a byte, so pixels are repacked one by one instead of copied
      // as bytes.
      for (int x = 0; x < width; ++x) PutBit(dst, x, GetBit(src, static_cast<int64_t>(l) + x));
    } else if (bpp == 4) {
      for (int x = 0; x < width; ++x)
        PutNibble(dst, x, GetNibble(src, static_cast<int64_t>(l) + x));
    } else if (bpp >= 8) {
      // From 8 bits up this counts in bytes: at 24 bits a left edge of 10 starts at byte 30.
      const size_t offset = static_cast<size_t>(l) * static_cast<size_t>(bpp) / 8;
      const size_t count = static_cast<size_t>(width) * static_cast<size_t>(bpp) / 8;
      memcpy(dst, src + offset, count);
    }
  }
  return result;
}

int TOVANIC_FlipX(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return 0;
  const size_t line = LineBytes(bitmap);
  // At least one byte is requested, because malloc(0) may return null and would then look like a
  // failure.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(line == 0 ? 1 : line));
  if (buffer == nullptr) return 0;
  const int bpp = Bpp(bitmap);
  const int64_t width = bitmap->header.biWidth;
  const int64_t height = bitmap->header.biHeight;
  for (int64_t y = 0; y < height && width > 0; ++y) {
    uint8_t* row = bitmap->bits + y * static_cast<int64_t>(bitmap->stride);
    // Mirrored pixels are written over the row while its old ones are still needed, so they are
    // read from this copy.
    memcpy(buffer, row, line);
    switch (bpp) {
      case 1:
        for (int64_t x = 0; x < width; ++x) PutBit(row, x, GetBit(buffer, width - 1 - x));
        break;
      case 4:
        for (int64_t x = 0; x < width; ++x) PutNibble(row, x, GetNibble(buffer, width - 1 - x));
        break;
      case 8:
        for (int64_t x = 0; x < width; ++x) row[x] = buffer[width - 1 - x];
        break;
      case 16:
      case 24:
      case 32:
      case 48:
      case 64:
      case 96:
      case 128: {
        // The division is exact for these depths, for example 15 bytes / 5 pixels = 3 at 24 bits.
        // The loop condition has already ruled out a width of 0.
        const size_t pixel = line / static_cast<size_t>(width);
        for (int64_t x = 0; x < width; ++x)
          memcpy(row + x * pixel, buffer + (width - 1 - x) * pixel, pixel);
        break;
      }
      default:
        break;  // depths without a pixel layout keep their rows
    }
  }
  free(buffer);
  return 1;
}

int TOVANIC_FlipY(TovanicBitmap* bitmap) {
  if (!HasPixels(bitmap)) return 0;
  const size_t stride = bitmap->stride;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(stride == 0 ? 1 : stride));
  if (buffer == nullptr) return 0;
  const int64_t height = bitmap->header.biHeight;
  // Rows are swapped in pairs from the outside in, padding included. With 5 rows, i takes 0 and 1,
  // and row 2 stays in the middle.
  for (int64_t i = 0; i < height / 2; ++i) {
    uint8_t* a = bitmap->bits + i * static_cast<int64_t>(stride);
    uint8_t* b = bitmap->bits + (height - 1 - i) * static_cast<int64_t>(stride);
    memcpy(buffer, a, stride);
    memcpy(a, b, stride);
    memcpy(b, buffer, stride);
  }
  free(buffer);
  return 1;
}

TovanicBitmap* TOVANIC_GetChannel(TovanicBitmap* bitmap, TOVANIC_COLOR_CHANNEL channel) {
  if (!HasPixels(bitmap)) return nullptr;
  ChannelLayout layout;
  if (!LayoutOf(bitmap, &layout)) return nullptr;
  const int index = SampleIndex(layout, channel);
  if (index < 0) return nullptr;
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  // The grey bitmap takes the sample type of the colour family, so samples are copied bit for bit
  // without scaling.
  TovanicBitmap* grey = TOVANIC_CreateBitmap(0, layout.greyType, TOVANIC_ALPHA_STRAIGHT, 0, width,
                                             height, layout.greyBpp, 0, 0, 0, 0);
  if (grey == nullptr) return nullptr;
  if (grey->palette != nullptr)
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      grey->palette[i] = RGBQUAD{v, v, v, 255};
    }
  // For the green channel of RGBA16 a pixel is 2 * 4 = 8 bytes and the sample lies 2 * 1 = 2 bytes
  // in. SetChannel derives the same two numbers.
  const size_t pixelBytes = layout.sampleBytes * layout.pixelSamples;
  const size_t offset = layout.sampleBytes * static_cast<size_t>(index);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = TOVANIC_GetScanLineDownTop(bitmap, y);
    uint8_t* dst = TOVANIC_GetScanLineDownTop(grey, y);
    for (int x = 0; x < width; ++x)
      memcpy(dst + static_cast<size_t>(x) * layout.sampleBytes,
             src + static_cast<size_t>(x) * pixelBytes + offset, layout.sampleBytes);
  }
  return grey;
}

bool TOVANIC_SetChannel(TovanicBitmap* destination, TovanicBitmap* source,
                        TOVANIC_COLOR_CHANNEL channel) {
  // All checks come before the first write, so an answer of false leaves the destination's pixels
  // unchanged.
  if (!HasPixels(destination) || !HasPixels(source)) return false;
  if (destination->header.biWidth != source->header.biWidth ||
      destination->header.biHeight != source->header.biHeight)
    return false;
  if (TOVANIC_GetColorType(source) != TOVANIC_CT_MINISBLACK) return false;
  const int destinationType = TOVANIC_GetColorType(destination);
  if (destinationType != TOVANIC_CT_RGB && destinationType != TOVANIC_CT_RGBALPHA) return false;
  ChannelLayout layout;
  if (!LayoutOf(destination, &layout)) return false;
  // Samples are not converted on the way in, so the grey type and depth must match the family
  // exactly; an 8-bit grey cannot go into an RGB16 bitmap.
  if (source->image_type != layout.greyType || Bpp(source) != layout.greyBpp) return false;
  const int index = SampleIndex(layout, channel);
  if (index < 0) return false;
  const int width = destination->header.biWidth, height = destination->header.biHeight;
  const size_t pixelBytes = layout.sampleBytes * layout.pixelSamples;
  const size_t offset = layout.sampleBytes * static_cast<size_t>(index);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = TOVANIC_GetScanLineDownTop(source, y);
    uint8_t* dst = TOVANIC_GetScanLineDownTop(destination, y);
    for (int x = 0; x < width; ++x)
      memcpy(dst + static_cast<size_t>(x) * pixelBytes + offset,
             src + static_cast<size_t>(x) * layout.sampleBytes, layout.sampleBytes);
  }
  return true;
}

bool TOVANIC_JPEGTransformU() { return false; }
bool TOVANIC_JPEGCropU() { return false; }
