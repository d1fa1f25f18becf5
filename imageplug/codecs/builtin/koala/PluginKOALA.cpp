// Commodore 64 Koala Painter reader (format "koa"): 160 x 200 multicolour pictures of 2-bit
// pixels over per-cell colours, delivered as 320 x 200 4-bit bitmaps with the C64 palette.
#include <cstdint>
#include <cstring>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"

namespace {

// Reads the whole picture into one zero-filled block, then looks up each pixel's colour and writes
// it twice as a pair of 4-bit palette indexes. The block holds the 8000-byte bitmap, two 1000-byte
// colour areas and a background byte, in that order, and PixelColour depends on that layout. These
// two bytes may precede the data; Validate insists on them, while Load also takes files that lack
// them.
constexpr uint8_t kLoadAddress[2] = {0x00, 0x60};

constexpr size_t kBitmapBytes = 8000;
constexpr size_t kColourMemoryBytes = 1000;
constexpr size_t kDataBytes = kBitmapBytes + 2 * kColourMemoryBytes + 1;  // 10001

constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 200;

struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

const PaletteEntry kPalette[16] = {
    {0, 0, 0},       {255, 255, 255}, {170, 17, 17},   {12, 204, 204},
    {221, 51, 221},  {0, 187, 0},     {0, 0, 204},     {255, 255, 140},
    {204, 119, 34},  {136, 68, 0},    {255, 153, 136}, {92, 92, 92},
    {170, 170, 170}, {140, 255, 178}, {39, 148, 255},  {196, 196, 196},
};

// Colour of picture pixel (x, y).
uint8_t PixelColour(const uint8_t* data, int x, int y) {
  static const uint8_t kMasks[4] = {0xC0, 0x30, 0x0C, 0x03};
  static const uint8_t kShifts[4] = {6, 4, 2, 0};
  const uint8_t* bitmap = data;
  const uint8_t* colour1 = data + kBitmapBytes;
  const uint8_t* colour2 = colour1 + kColourMemoryBytes;
  const uint8_t background = colour2[kColourMemoryBytes];

  // The bitmap is stored cell by cell, 8 bytes per cell and 40 cells per row of cells. For x = 5,
  // y = 10 the byte is 8 + 2 + 320 = 330, the cell is 1 + 40 = 41, and m = 1 selects the mask
  // 0x30.
  const int byte_index = (x / 4) * 8 + (y % 8) + (y / 8) * 320;
  const int cell = x / 4 + (y / 8) * 40;
  const int m = x % 4;
  // The 2-bit value picks the colour's source: the shared background, the high or low half of the
  // cell's first colour byte, or the low half of its second.
  switch ((bitmap[byte_index] & kMasks[m]) >> kShifts[m]) {
    case 0:
      return background;
    case 1:
      return colour1[cell] >> 4;
    case 2:
      return colour1[cell] & 0x0F;
    default:
      return colour2[cell] & 0x0F;
  }
}

const char* Extension() { return "koa"; }

bool Validate(TovanicIO* io, void* handle) {
  uint8_t address[2] = {0xFF, 0xFF};
  if (io->read_proc(address, 1, 2, handle) != 2) return false;
  return memcmp(address, kLoadAddress, 2) == 0;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  // Data a short file does not hold reads as zero.
  uint8_t data[kDataBytes] = {};
  // Preset to a value that differs from the load address.
  uint8_t first[2] = {0xFF, 0xFF};
  const unsigned got = io->read_proc(first, 1, 2, handle);
  if (got == 2 && memcmp(first, kLoadAddress, 2) == 0) {
    io->read_proc(data, 1, static_cast<unsigned>(kDataBytes), handle);
  } else {
    // No load address: the two bytes are the start of the data.
    memcpy(data, first, got);
    // Reading goes on only if both bytes arrived; the two already copied are deducted so that the
    // block is not overrun.
    if (got == 2) io->read_proc(data + 2, 1, static_cast<unsigned>(kDataBytes - 2), handle);
  }

  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                               2 * kPictureWidth, kPictureHeight, 4, 0, 0, 0, 0);
  if (bitmap == nullptr) return nullptr;
  RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
  for (int i = 0; i < 16; ++i) {
    palette[i].rgbRed = kPalette[i].red;
    palette[i].rgbGreen = kPalette[i].green;
    palette[i].rgbBlue = kPalette[i].blue;
  }

  for (int y = 0; y < kPictureHeight; ++y) {
    uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, y);
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint8_t c = PixelColour(data, x, y);
      // One byte holds two 4-bit pixels, so the colour in both halves doubles the width: colour 6
      // becomes 0x66, and 160 bytes fill the 320-pixel row.
      line[x] = static_cast<uint8_t>((c << 4) | c);
    }
  }
  return bitmap;
}

}  // namespace

void InitKOALA(Plugin* plugin, int /*format_id*/) {
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
