// Colour dropout: paints every pixel of one ink colour white. Pixels are classified in the
// HSV model against presets of two colour ranges (a bright range for very light pixels and a
// main range); types 0-11 drop one hue family, types 12-14 keep some colours (black, grey
// and one ink) through a 1-bit keep mask and remove others through a remove mask.
//
// Sample layout: 24 and 32 bpp hold 8-bit blue, green, red (alpha); 48 and 64 bpp hold
// 16-bit red, green, blue (alpha).
#pragma once

#include <cstdint>

namespace tn::filters::pixel {

// Two colour ranges; a pixel matches when it falls into either. Hues in degrees, the rest
// in 0..1. A bright minimum of 1.1 switches the bright range off.
struct ColorDropoutPreset {
  float brightMinValue;
  float brightHueFrom;
  float brightHueTo;
  float brightSaturationMin;
  float brightSaturationMax;
  float hueFrom;
  float hueTo;
  float saturationMin;
  float saturationMax;
  float valueMin;
  float valueMax;
};

// The single preset of types 0..11 (nullptr for any other type).
const ColorDropoutPreset* ColorDropoutPresetOf(int type);

// Called once for each matching pixel with its address and its row and column in image
// coordinates.
class IColorDropoutCallback {
 public:
  virtual void ProcessPixel24(unsigned char* pixel, int y, int x) = 0;
  virtual void ProcessPixel32(unsigned char* pixel, int y, int x) = 0;
  virtual void ProcessPixel48(unsigned char* pixel, int y, int x) = 0;
  virtual void ProcessPixel64(unsigned char* pixel, int y, int x) = 0;
  virtual ~IColorDropoutCallback() = default;
};

// Paints the matching pixel white, alpha included.
class CColorDropoutCallback final : public IColorDropoutCallback {
 public:
  void ProcessPixel24(unsigned char* pixel, int y, int x) override;
  void ProcessPixel32(unsigned char* pixel, int y, int x) override;
  void ProcessPixel48(unsigned char* pixel, int y, int x) override;
  void ProcessPixel64(unsigned char* pixel, int y, int x) override;

 private:
  uint32_t fill32_ = 0xFFFFFFFFu;
  uint64_t fill64_ = 0xFFFFFFFFFFFFFFFFull;
};

// Marks the matching pixel in a 1-bit mask of the image (rows of `stride` bytes, most
// significant bit first): MarkPixel1 sets its bit, MarkPixel0 clears it.
class CColorDropoutMask final : public IColorDropoutCallback {
 public:
  using MarkFunction = void (*)(unsigned char* bits, int stride, int row, int column);
  CColorDropoutMask(int imageWidth, int imageHeight, int stride, unsigned char* bits,
                    MarkFunction mark);

  static void MarkPixel0(unsigned char* bits, int stride, int row, int column);
  static void MarkPixel1(unsigned char* bits, int stride, int row, int column);

  void ProcessPixel24(unsigned char* pixel, int y, int x) override;
  void ProcessPixel32(unsigned char* pixel, int y, int x) override;
  void ProcessPixel48(unsigned char* pixel, int y, int x) override;
  void ProcessPixel64(unsigned char* pixel, int y, int x) override;

 private:
  int imageWidth_;
  int imageHeight_;
  int stride_;
  unsigned char* bits_;
  int markValue_;  // 0 for MarkPixel0, 255 for MarkPixel1
  MarkFunction mark_;
};

// Clean-up of the keep mask. A failing operation throws TovanicStatus with its status.
class IColorDropoutMaskCleanup {
 public:
  virtual void DespeckleMask(unsigned char* mask, int imageWidth, int imageHeight, int stride,
                             int left, int top, int width, int height) = 0;
  virtual void DilateMask(unsigned char* mask, int imageWidth, int imageHeight, int stride,
                          int left, int top, int width, int height) = 0;

 protected:
  ~IColorDropoutMaskCleanup() = default;
};

// The 1-bit despeckle (one median pass) and a one-pass 8-neighbour dilation of black.
class CColorDropoutMaskCleanup final : public IColorDropoutMaskCleanup {
 public:
  void DespeckleMask(unsigned char* mask, int imageWidth, int imageHeight, int stride, int left,
                     int top, int width, int height) override;
  void DilateMask(unsigned char* mask, int imageWidth, int imageHeight, int stride, int left,
                  int top, int width, int height) override;
};

// Builds the keep and remove masks of the masked types 12, 13 and 14 in a caller's mask of
// ((image width + 31) / 32) * 4 bytes a row and image height rows.
class CColorDropoutFilter {
 public:
  explicit CColorDropoutFilter(IColorDropoutMaskCleanup* cleanup) : cleanup_(cleanup) {}

  // Keep colours become 0 bits in a mask of 1 bits, then the clean-up runs. Throws
  // TovanicStatus 2 for another type (mask untouched), 3 when memory runs out and the
  // clean-up's own status when it fails.
  void CreateMaskKeep(unsigned char* mask, const unsigned char* bits, int imageWidth,
                      int imageHeight, int bpp, int stride, int left, int top, int width,
                      int height, int type);
  // Remove colours become 1 bits in a mask of 0 bits. Throws TovanicStatus 2 for another type.
  void CreateMaskRemove(unsigned char* mask, const unsigned char* bits, int imageWidth,
                        int imageHeight, int bpp, int stride, int left, int top, int width,
                        int height, int type);

 private:
  IColorDropoutMaskCleanup* cleanup_;
};

// Walks the region row by row and calls the callback for each pixel matching the preset.
// Depths 24, 32, 48 and 64; any other depth walks nothing.
void ClassifyColorDropoutPixels(IColorDropoutCallback* callback, const unsigned char* bits,
                                const ColorDropoutPreset& preset, int bpp, int stride, int left,
                                int top, int width, int height);

// The whole operation with the given clean-up (the export passes CColorDropoutMaskCleanup).
// Returns the status: 0, 2 bad type or region, 3 out of memory, or the clean-up's status.
int32_t ColorDropout(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                     int left, int top, int width, int height, int type,
                     IColorDropoutMaskCleanup& cleanup);

}  // namespace tn::filters::pixel
