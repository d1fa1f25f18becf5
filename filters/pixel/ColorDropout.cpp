/*
 * Finds pixels by hue, saturation and brightness and paints them over in place. Types 0 to 11 take
 * one step: Walk classifies each pixel against a preset and a painting callback overwrites the
 * matches. Types 12 to 14 use the same walk with a callback that marks bits in 1-bit masks, one
 * for pixels to protect and one for pixels to remove, and paint only where both allow it. The
 * masks are finished before the first image pixel is written, because classification has to see
 * the original colours. Failures inside the mask steps travel as thrown TovanicStatus values,
 * while ColorDropout's own checks return a status.
 */
#include "filters/pixel/ColorDropout.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalMorphology.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters::pixel {
namespace {

// Channel values are scaled to 0..1, so a brightness can never reach 1.1 and the bright test in
// Matches fails for every pixel.
constexpr float kOff = 1.1f;  // bright minimum that switches the bright range off

// Types 0..5 drop one hue family; 6..11 the same with a bright range one degree wider.
const ColorDropoutPreset kSinglePresets[12] = {
    {kOff, 0, 0, 0, 0, 330.0f, 30.0f, 0.15f, 1.0f, 0.28f, 1.0f},
    {kOff, 0, 0, 0, 0, 270.0f, 330.0f, 0.15f, 1.0f, 0.28f, 1.0f},
    {kOff, 0, 0, 0, 0, 210.0f, 270.0f, 0.15f, 1.0f, 0.28f, 1.0f},
    {kOff, 0, 0, 0, 0, 150.0f, 210.0f, 0.15f, 1.0f, 0.28f, 1.0f},
    {kOff, 0, 0, 0, 0, 90.0f, 150.0f, 0.15f, 1.0f, 0.28f, 1.0f},
    {kOff, 0, 0, 0, 0, 30.0f, 90.0f, 0.15f, 1.0f, 0.28f, 1.0f},
    {0.9f, 324.5f, 35.5f, 0.15f, 1.0f, 325.5f, 34.5f, 0.15f, 1.0f, 0.28f, 1.0f},
    {0.9f, 264.5f, 335.5f, 0.15f, 1.0f, 265.5f, 334.5f, 0.15f, 1.0f, 0.28f, 1.0f},
    {0.9f, 204.5f, 275.5f, 0.15f, 1.0f, 205.5f, 274.5f, 0.15f, 1.0f, 0.28f, 1.0f},
    {0.9f, 144.5f, 215.5f, 0.15f, 1.0f, 145.5f, 214.5f, 0.15f, 1.0f, 0.28f, 1.0f},
    {0.9f, 84.5f, 155.5f, 0.15f, 1.0f, 85.5f, 154.5f, 0.15f, 1.0f, 0.28f, 1.0f},
    {0.9f, 24.5f, 95.5f, 0.15f, 1.0f, 25.5f, 94.5f, 0.15f, 1.0f, 0.28f, 1.0f},
};

// Presets of the masked types.
const ColorDropoutPreset kRed = {kOff, 0, 0, 0, 0, 330.0f, 30.0f, 0.15f, 1.0f, 0.28f, 1.0f};
const ColorDropoutPreset kBlue = {kOff, 0, 0, 0, 0, 210.0f, 270.0f, 0.15f, 1.0f, 0.28f, 1.0f};
const ColorDropoutPreset kDark = {kOff, 0, 0, 0, 0, 0.0f, 360.0f, 0.0f, 1.0f, 0.0f, 0.27f};
const ColorDropoutPreset kKeepGrey = {kOff, 0, 0, 0, 0, 0.0f, 360.0f, 0.0f, 0.25f, 0.0f, 0.78f};
const ColorDropoutPreset kRemoveGrey = {0.7f, 0.0f, 0.0f, 0.0f, 0.12f,
                                        0.0f, 360.0f, 0.0f, 0.25f, 0.0f, 1.0f};
const ColorDropoutPreset kRemoveDarkBlue = {kOff, 0, 0, 0, 0, 208.0f, 270.0f,
                                            0.0f, 0.6f, 0.0f, 0.4f};
const ColorDropoutPreset kRemoveRed = {0.9f, 250.0f, 50.0f, 0.12f, 1.0f,
                                       310.0f, 21.0f, 0.15f, 1.0f, 0.3f, 1.0f};
const ColorDropoutPreset kRemoveBlue = {0.9f, 130.0f, 290.0f, 0.12f, 1.0f,
                                        190.0f, 261.0f, 0.15f, 1.0f, 0.3f, 1.0f};

// Borrows one of the static arrays below and owns nothing. The count is written by hand in
// KeepList and RemoveList, so it must change together with the array.
struct PresetList {
  const ColorDropoutPreset* const* presets;
  int count;
};

// The number in each name is the dropout type. A pixel belongs to a list when it matches at least
// one of its presets, so the order within a list does not affect the result.
const ColorDropoutPreset* const kKeep12[] = {&kRed, &kBlue};
const ColorDropoutPreset* const kRemove12[] = {&kDark, &kRemoveGrey, &kRemoveDarkBlue};
const ColorDropoutPreset* const kKeep13[] = {&kDark, &kKeepGrey, &kBlue};
const ColorDropoutPreset* const kRemove13[] = {&kRemoveRed};
const ColorDropoutPreset* const kKeep14[] = {&kDark, &kKeepGrey, &kRed};
const ColorDropoutPreset* const kRemove14[] = {&kRemoveBlue};

// Only the masked types have lists. ColorDropout has already handled 0 to 11 and refused
// everything outside 0 to 14, so the throw guards direct calls of the mask builders.
PresetList KeepList(int type) {
  switch (type) {
    case 12: return {kKeep12, 2};
    case 13: return {kKeep13, 3};
    case 14: return {kKeep14, 3};
    default: throw TovanicStatus(kStatusInvalidArgument);
  }
}

PresetList RemoveList(int type) {
  switch (type) {
    case 12: return {kRemove12, 3};
    case 13: return {kRemove13, 1};
    case 14: return {kRemove14, 1};
    default: throw TovanicStatus(kStatusInvalidArgument);
  }
}

// Both ends are included. When from is not below to, the range runs through 0 degrees: 330 to 30
// accepts 350 and 10 but not 180. Equal ends accept every hue.
bool HueIn(float hue, float from, float to) {
  if (from < to) return from <= hue && hue <= to;
  return hue >= from || hue <= to;
}

// HSV classification of one pixel from its channels in 0..1 (single precision).
bool Matches(const ColorDropoutPreset& p, float r, float g, float b) {
  const float v = std::fmax(r, std::fmax(g, b));
  const float delta = v - std::fmin(r, std::fmin(g, b));
  // A pixel with three equal channels has no hue; it keeps hue 0 and saturation 0 and so can match
  // only ranges that include both. This also avoids dividing by a zero delta.
  float h = 0.0f;
  float s = 0.0f;
  if (delta != 0.0f) {
    if (r == v) {
      const float q = (g - b) / delta;
      // fmod keeps the sign of its argument, so hues just below red come out negative and are
      // lifted by 360 further down. Red 1, green 0, blue 0.5 gives q = -0.5, then -30, then 330
      // degrees.
      h = static_cast<float>(60.0 * std::fmod(static_cast<double>(q), 6.0));
    } else if (g == v) {
      h = ((b - r) / delta + 2.0f) * 60.0f;
    } else {
      h = ((r - g) / delta + 4.0f) * 60.0f;
    }
    if (h < 0.0f) h += 360.0f;
    s = v > 0.0f ? delta / v : 0.0f;
  }
  // Either range is enough for a match: the bright one is tried first and has no upper brightness
  // limit, then the normal one with its own limits.
  if (v >= p.brightMinValue && HueIn(h, p.brightHueFrom, p.brightHueTo) &&
      p.brightSaturationMin <= s && s <= p.brightSaturationMax)
    return true;
  return HueIn(h, p.hueFrom, p.hueTo) && p.valueMin <= v && v <= p.valueMax &&
         p.saturationMin <= s && s <= p.saturationMax;
}

// Copying the two bytes avoids a misaligned read, as nothing here requires the pixel address to be
// even.
uint16_t Word(const unsigned char* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

float Unit8(unsigned c) { return static_cast<float>(c) / 255.0f; }
float Unit16(unsigned c) { return static_cast<float>(static_cast<double>(c) / 65535.0); }

// Drops const because the same walk serves callbacks that paint the pixel and callbacks that only
// note its position. The offset is computed in pointer width, so a negative stride works too.
unsigned char* RowAt(const unsigned char* bits, int stride, long long y) {
  return const_cast<unsigned char*>(bits) + static_cast<std::ptrdiff_t>(y) * stride;
}

// A page holds long runs of one colour (paper, ink): the last pixel's answer is reused
// while the colour does not change.
template <int kBytes, bool kWords>
void Walk(IColorDropoutCallback* callback, const unsigned char* bits,
          const ColorDropoutPreset& preset, int stride, int left, int top, int width,
          int height) {
  // Keys fill at most 48 bits, so this start value equals no real key and the first pixel is
  // always classified.
  uint64_t lastKey = ~0ull;
  bool lastMatch = false;
  for (int y = top; y < top + height; ++y) {
    unsigned char* row = RowAt(bits, stride, y);
    for (int x = left; x < left + width; ++x) {
      unsigned char* p = row + static_cast<std::ptrdiff_t>(x) * kBytes;
      // The key holds the three colour samples only. A fourth sample does not take part, so pixels
      // differing only there share one answer. The key is read before the callback may overwrite
      // the pixel.
      uint64_t key;
      if (kWords)
        key = static_cast<uint64_t>(Word(p)) | static_cast<uint64_t>(Word(p + 2)) << 16 |
              static_cast<uint64_t>(Word(p + 4)) << 32;
      else
        key = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
              static_cast<uint64_t>(p[2]) << 16;
      if (key != lastKey) {
        lastKey = key;
        // The channel order differs by depth: with words the first sample is passed as red, with
        // bytes the third one is, so the arguments are reversed between the two calls.
        if (kWords)
          lastMatch = Matches(preset, Unit16(Word(p)), Unit16(Word(p + 2)), Unit16(Word(p + 4)));
        else
          lastMatch = Matches(preset, Unit8(p[2]), Unit8(p[1]), Unit8(p[0]));
      }
      // Only matching pixels reach the callback, in row order, and it receives the row before the
      // column.
      if (!lastMatch) continue;
      switch (kBytes) {
        case 3: callback->ProcessPixel24(p, y, x); break;
        case 4: callback->ProcessPixel32(p, y, x); break;
        case 6: callback->ProcessPixel48(p, y, x); break;
        default: callback->ProcessPixel64(p, y, x); break;
      }
    }
  }
}

// The blocks come from malloc, so they must go back through free and not through delete. Ownership
// by unique_ptr also releases them when a cleanup step throws.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

// Mask rows are padded to whole 32-bit units: 33 pixels give 64 / 32 * 4 = 8 bytes. Mask sizes are
// therefore multiples of 4, which lets the loops that combine masks four bytes at a time finish
// without a remainder. The sum is 64-bit so that adding 31 cannot overflow.
int MaskStride(int imageWidth) {
  return static_cast<int>((static_cast<long long>(imageWidth) + 31) / 32 * 4);
}

size_t MaskSize(int imageWidth, int imageHeight) {
  return static_cast<size_t>(MaskStride(imageWidth)) * static_cast<size_t>(imageHeight);
}

// The presets are applied one after another to the same mask. Marking a bit twice leaves it as it
// is, so overlapping presets simply form a union.
void ClassifyList(const PresetList& list, CColorDropoutMask* mask, const unsigned char* bits,
                  int bpp, int stride, int left, int top, int width, int height) {
  for (int i = 0; i < list.count; ++i)
    ClassifyColorDropoutPixels(mask, bits, *list.presets[i], bpp, stride, left, top, width,
                               height);
}

}  // namespace

// Null means that the type has no single preset; ColorDropout takes that as the sign to go the
// mask way.
const ColorDropoutPreset* ColorDropoutPresetOf(int type) {
  return type >= 0 && type < 12 ? &kSinglePresets[type] : nullptr;
}

// Copies the first three bytes of the fill, so the neighbouring pixel stays untouched; the 32-bit
// variant writes all four bytes, the last sample included.
void CColorDropoutCallback::ProcessPixel24(unsigned char* pixel, int, int) {
  std::memcpy(pixel, &fill32_, 3);
}
void CColorDropoutCallback::ProcessPixel32(unsigned char* pixel, int, int) {
  std::memcpy(pixel, &fill32_, 4);
}
void CColorDropoutCallback::ProcessPixel48(unsigned char* pixel, int, int) {
  std::memcpy(pixel, &fill64_, 6);
}
void CColorDropoutCallback::ProcessPixel64(unsigned char* pixel, int, int) {
  std::memcpy(pixel, &fill64_, 8);
}

// The mask memory is borrowed and must outlive this object. The mark function decides the
// polarity, and markValue_ records it as the byte of eight marked pixels: 255 for MarkPixel1, 0
// otherwise.
CColorDropoutMask::CColorDropoutMask(int imageWidth, int imageHeight, int stride,
                                     unsigned char* bits, MarkFunction mark)
    : imageWidth_(imageWidth), imageHeight_(imageHeight), stride_(stride), bits_(bits),
      markValue_(mark == &CColorDropoutMask::MarkPixel1 ? 255 : 0), mark_(mark) {}

// Clears one bit, the leftmost pixel being the highest bit of its byte: column 10 is byte 1, mask
// 0x20. The arithmetic is unsigned, so row, column and stride must not be negative.
void CColorDropoutMask::MarkPixel0(unsigned char* bits, int stride, int row, int column) {
  const uint32_t c = static_cast<uint32_t>(column);
  bits[static_cast<uint32_t>(row) * static_cast<uint32_t>(stride) + c / 8] &=
      static_cast<unsigned char>(~(0x80u >> (c % 8)));
}

void CColorDropoutMask::MarkPixel1(unsigned char* bits, int stride, int row, int column) {
  const uint32_t c = static_cast<uint32_t>(column);
  bits[static_cast<uint32_t>(row) * static_cast<uint32_t>(stride) + c / 8] |=
      static_cast<unsigned char>(0x80u >> (c % 8));
}

// All four depths mark the same way, because only the position matters; the image pixel itself is
// neither read nor changed.
void CColorDropoutMask::ProcessPixel24(unsigned char*, int y, int x) { mark_(bits_, stride_, y, x); }
void CColorDropoutMask::ProcessPixel32(unsigned char*, int y, int x) { mark_(bits_, stride_, y, x); }
void CColorDropoutMask::ProcessPixel48(unsigned char*, int y, int x) { mark_(bits_, stride_, y, x); }
void CColorDropoutMask::ProcessPixel64(unsigned char*, int y, int x) { mark_(bits_, stride_, y, x); }

void CColorDropoutMaskCleanup::DespeckleMask(unsigned char* mask, int imageWidth,
                                             int imageHeight, int stride, int left, int top,
                                             int width, int height) {
  // The cleanup steps return nothing, so a failed status is thrown; otherwise the caller would go
  // on with a mask that was not cleaned.
  const int32_t status = TOVANICFILTERS_BitonalDespeckle(mask, 0, imageWidth, imageHeight, stride,
                                                         left, top, width, height);
  if (status != kStatusOk) throw TovanicStatus(status);
}

void CColorDropoutMaskCleanup::DilateMask(unsigned char* mask, int imageWidth, int imageHeight,
                                          int stride, int left, int top, int width, int height) {
  const int status =
      BitonalDilate8(mask, imageWidth, imageHeight, stride, left, top, width, height, 1);
  if (status != kStatusOk) throw TovanicStatus(status);
}

// Builds the protecting mask, in which a 0 bit means keep and a 1 bit means the pixel may be
// painted. An unsupported type throws before the mask is touched.
void CColorDropoutFilter::CreateMaskKeep(unsigned char* mask, const unsigned char* bits,
                                         int imageWidth, int imageHeight, int bpp, int stride,
                                         int left, int top, int width, int height, int type) {
  const PresetList keep = KeepList(type);
  const int maskStride = MaskStride(imageWidth);
  const size_t size = MaskSize(imageWidth, imageHeight);
  // Everything starts as removable, row padding and the area outside the region included; matching
  // pixels are then cleared to 0.
  if (size) std::memset(mask, 0xFF, size);
  CColorDropoutMask marker(imageWidth, imageHeight, maskStride, mask, &CColorDropoutMask::MarkPixel0);
  ClassifyList(keep, &marker, bits, bpp, stride, left, top, width, height);

  // Keep pixels survive where they outlive one despeckle and lie within two pixels of a
  // pixel that outlives a second one.
  cleanup_->DespeckleMask(mask, imageWidth, imageHeight, maskStride, left, top, width, height);
  // The second despeckle and the dilations need a copy, because the mask after the first despeckle
  // is still required for the final combination. At least one byte is requested, since malloc(0)
  // may return null and would look like a lack of memory.
  Block copy(static_cast<unsigned char*>(std::malloc(size ? size : 1)));
  if (!copy) throw TovanicStatus(kStatusOutOfMemory);
  if (size) std::memcpy(copy.get(), mask, size);
  cleanup_->DespeckleMask(copy.get(), imageWidth, imageHeight, maskStride, left, top, width,
                          height);
  cleanup_->DilateMask(copy.get(), imageWidth, imageHeight, maskStride, left, top, width, height);
  cleanup_->DilateMask(copy.get(), imageWidth, imageHeight, maskStride, left, top, width, height);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t k, t;
    std::memcpy(&k, mask + i, 4);
    std::memcpy(&t, copy.get() + i, 4);
    // With 0 meaning keep, OR retains protection only where both masks hold 0. Growing the copy
    // therefore cannot protect a pixel that the first mask had already given up.
    k |= t;
    std::memcpy(mask + i, &k, 4);
  }
}

// Uses the opposite polarity: the mask starts at 0 and matches are set to 1, so a 1 bit asks for
// removal. Nothing outside the region is ever set. No cleanup follows, so single matching pixels
// count too.
void CColorDropoutFilter::CreateMaskRemove(unsigned char* mask, const unsigned char* bits,
                                           int imageWidth, int imageHeight, int bpp, int stride,
                                           int left, int top, int width, int height, int type) {
  const PresetList remove = RemoveList(type);
  const size_t size = MaskSize(imageWidth, imageHeight);
  if (size) std::memset(mask, 0, size);
  CColorDropoutMask marker(imageWidth, imageHeight, MaskStride(imageWidth), mask,
                           &CColorDropoutMask::MarkPixel1);
  ClassifyList(remove, &marker, bits, bpp, stride, left, top, width, height);
}

void ClassifyColorDropoutPixels(IColorDropoutCallback* callback, const unsigned char* bits,
                                const ColorDropoutPreset& preset, int bpp, int stride, int left,
                                int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // The template arguments are the bytes per pixel and whether samples are 16-bit, and they must
  // fit the depth. Any other depth calls nothing and reports nothing.
  switch (bpp) {
    case 24: Walk<3, false>(callback, bits, preset, stride, left, top, width, height); break;
    case 32: Walk<4, false>(callback, bits, preset, stride, left, top, width, height); break;
    case 48: Walk<6, true>(callback, bits, preset, stride, left, top, width, height); break;
    case 64: Walk<8, true>(callback, bits, preset, stride, left, top, width, height); break;
    default: break;
  }
}

int32_t ColorDropout(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                     int left, int top, int width, int height, int type,
                     IColorDropoutMaskCleanup& cleanup) {
  // The order of the checks shows in the result: a type outside 0 to 14 is refused even for an
  // empty region, while an empty region succeeds even without an image buffer.
  if (type < 0 || type > 14) return kStatusInvalidArgument;
  if (width <= 0 || height <= 0) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;

  if (const ColorDropoutPreset* preset = ColorDropoutPresetOf(type)) {
    // The painter changes pixels while the walk is still running. That does no harm, since each
    // pixel is judged from its own samples and visited once.
    CColorDropoutCallback paint;
    ClassifyColorDropoutPixels(&paint, bits, *preset, bpp, stride, left, top, width, height);
    return kStatusOk;
  }

  // The masks cover the image: a region reaching outside it would be marked past them.
  if (left < 0 || top < 0 || static_cast<long long>(left) + width > imageWidth ||
      static_cast<long long>(top) + height > imageHeight)
    return kStatusInvalidArgument;
  const size_t size = MaskSize(imageWidth, imageHeight);
  // One allocation holds both masks, the protecting one first. The size cannot be 0 here, because
  // a non-empty region has just been found to fit inside the image.
  Block masks(static_cast<unsigned char*>(std::malloc(2 * size)));
  if (!masks) return kStatusOutOfMemory;
  unsigned char* keep = masks.get();
  unsigned char* remove = masks.get() + size;

  CColorDropoutFilter filter(&cleanup);
  // A thrown status is not caught here and passes to the caller, with the image still unchanged
  // because both masks are built before painting.
  filter.CreateMaskKeep(keep, bits, imageWidth, imageHeight, bpp, stride, left, top, width,
                        height, type);
  filter.CreateMaskRemove(remove, bits, imageWidth, imageHeight, bpp, stride, left, top, width,
                          height, type);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t r, k;
    std::memcpy(&r, remove + i, 4);
    std::memcpy(&k, keep + i, 4);
    // A pixel is painted only if it was marked for removal and is not protected: remove 1 with
    // keep mask 1 stays 1, while a keep mask of 0 clears it.
    r &= k;
    std::memcpy(remove + i, &r, 4);
  }

  const int bytes = bpp / 8;
  // Depths below 8 have no whole byte per pixel, so the call ends here successfully and leaves the
  // image as it was.
  if (bytes <= 0) return kStatusOk;
  const int maskStride = MaskStride(imageWidth);
  // The whole image can be scanned because the combined mask is 0 outside the region. Every byte
  // of a marked pixel becomes 0xFF, which makes it white and also fills the fourth sample at 32
  // and 64 bits.
  for (int y = 0; y < imageHeight; ++y) {
    const unsigned char* maskRow = remove + static_cast<size_t>(y) * maskStride;
    unsigned char* row = RowAt(bits, stride, y);
    for (int x = 0; x < imageWidth; ++x) {
      if (maskRow[x >> 3] & (0x80u >> (x & 7)))
        std::memset(row + static_cast<std::ptrdiff_t>(x) * bytes, 0xFF, bytes);
    }
  }
  return kStatusOk;
}

}  // namespace tn::filters::pixel
