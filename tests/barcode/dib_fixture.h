// Test fixture kit of the barcode readers: DibSource images in memory, made blank, drawn
// by hand, or converted from the 1-bit BMP files that zint (--filetype=BMP) and ImageMagick
// (-monochrome BMP3:) write. Header-only.
//
// A DibSource is a 40-byte BITMAPINFOHEADER, a 2-entry palette (index 0 black, index 1
// white) and the rows bottom-up from byte 48, each padded to 4 bytes; a 0 bit is black.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/tn_test_support.h"

namespace tntest {

class Dib {
 public:
  static constexpr size_t kPixelOffset = 48;

  Dib() = default;
  // A blank bitmap (white unless `white` is false) at `dpi` dots per inch.
  Dib(int width, int height, bool white = true, uint32_t dpi = 300) {
    Reset(width, height, white, dpi);
  }

  void Reset(int width, int height, bool white = true, uint32_t dpi = 300) {
    const int stride = ((width + 31) / 32) * 4;
    bytes.assign(kPixelOffset + static_cast<size_t>(stride) * height, white ? 0xFF : 0x00);
    std::memset(bytes.data(), 0, kPixelOffset);
    SetUInt32(0, 40);
    SetInt32(4, width);
    SetInt32(8, height);
    SetUInt16(12, 1);
    SetUInt16(14, 1);
    SetInt32(20, stride * height);
    SetDpi(dpi);
    SetUInt32(32, 2);
    // Palette: black, then white (blue, green, red, reserved).
    const uint8_t palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(bytes.data() + 40, palette, sizeof palette);
  }

  void* data() { return bytes.data(); }
  const void* data() const { return bytes.data(); }
  size_t size() const { return bytes.size(); }
  int width() const { return GetInt32(4); }
  int height() const { return GetInt32(8); }
  int stride() const { return height() > 0 ? GetInt32(20) / height() : 0; }

  uint8_t* Row(int y) { return bytes.data() + kPixelOffset + static_cast<size_t>(height() - 1 - y) * stride(); }
  const uint8_t* Row(int y) const {
    return bytes.data() + kPixelOffset + static_cast<size_t>(height() - 1 - y) * stride();
  }
  bool IsBlack(int x, int y) const { return (Row(y)[x >> 3] & (0x80 >> (x & 7))) == 0; }
  void Set(int x, int y, bool black) {
    uint8_t& b = Row(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    b = static_cast<uint8_t>(black ? (b & ~mask) : (b | mask));
  }
  // Paints the rectangle [x, x + w) x [y, y + h).
  void Fill(int x, int y, int w, int h, bool black) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, black);
  }
  // Paints a row of bars and spaces: runs alternate from `firstBlack`, starting at x.
  void Runs(int x, int y, const std::vector<int>& runs, bool firstBlack = true, int h = 1) {
    bool black = firstBlack;
    for (int r : runs) {
      Fill(x, y, r, h, black);
      x += r;
      black = !black;
    }
  }
  // Pixels per metre for the given dots per inch (300 -> 11811).
  void SetDpi(uint32_t dpi) {
    const uint32_t ppm = static_cast<uint32_t>(dpi / 0.0254 + 0.5);
    SetUInt32(24, ppm);
    SetUInt32(28, ppm);
  }
  // The pixels as text rows ('#' black, '.' white), for failure messages.
  std::string Text() const {
    std::string s;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) s += IsBlack(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }

  void SetInt32(size_t offset, int32_t v) { SetUInt32(offset, static_cast<uint32_t>(v)); }
  void SetUInt32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void SetUInt16(size_t offset, uint16_t v) {
    bytes[offset] = static_cast<uint8_t>(v);
    bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
  int32_t GetInt32(size_t offset) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
  }

  std::vector<uint8_t> bytes;
};

namespace dib_detail {

inline uint32_t U32(const std::vector<uint8_t>& f, size_t o) {
  return static_cast<uint32_t>(f[o]) | (static_cast<uint32_t>(f[o + 1]) << 8) |
         (static_cast<uint32_t>(f[o + 2]) << 16) | (static_cast<uint32_t>(f[o + 3]) << 24);
}
inline uint16_t U16(const std::vector<uint8_t>& f, size_t o) {
  return static_cast<uint16_t>(f[o] | (f[o + 1] << 8));
}
inline bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}
inline std::string NextTempBmp() {
  static int counter = 0;
  return TempPath("dib_fixture_" + std::to_string(++counter) + ".bmp");
}

}  // namespace dib_detail

// Converts a 1-bit BMP file (14-byte file header, BITMAPINFOHEADER or larger, 2-entry
// palette, uncompressed, bottom-up or top-down) into a DibSource. A palette whose entry 0
// is the lighter one (zint writes white first) is swapped and the bits inverted; an image
// size of 0 (zint) is filled in. Bits after the last pixel of each row become white.
inline bool DibFromBmp(const std::vector<uint8_t>& file, Dib* out, std::string* error = nullptr) {
  using namespace dib_detail;
  if (file.size() < 14 + 40) return Fail(error, "file too short");
  if (file[0] != 'B' || file[1] != 'M') return Fail(error, "not a BMP file");
  const uint32_t pixelOffset = U32(file, 10);
  const uint32_t headerSize = U32(file, 14);
  const int32_t width = static_cast<int32_t>(U32(file, 18));
  const int32_t rawHeight = static_cast<int32_t>(U32(file, 22));
  if (headerSize < 40 || U16(file, 26) != 1 || U16(file, 28) != 1 || U32(file, 30) != 0)
    return Fail(error, "not an uncompressed 1-bit bitmap");
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > (1 << 20) ||
      rawHeight > (1 << 20) || rawHeight < -(1 << 20))
    return Fail(error, "bad size");
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  const size_t paletteOffset = 14 + static_cast<size_t>(headerSize);
  if (file.size() < paletteOffset + 8) return Fail(error, "palette missing");
  auto luma = [&](size_t o) { return file[o] + file[o + 1] + file[o + 2]; };
  const bool invert = luma(paletteOffset) > luma(paletteOffset + 4);
  const size_t stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  if (pixelOffset > file.size() || file.size() - pixelOffset < stride * height)
    return Fail(error, "pixel rows truncated");
  out->Reset(width, height, true, 0);
  out->SetUInt32(24, U32(file, 38));
  out->SetUInt32(28, U32(file, 42));
  const int fullBytes = width / 8;
  const int tailBits = width % 8;
  for (int y = 0; y < height; ++y) {
    // Stored row index (bottom-up) of image row y in the file.
    const size_t fileRow = topDown ? static_cast<size_t>(y) : static_cast<size_t>(height - 1 - y);
    const uint8_t* src = file.data() + pixelOffset + fileRow * stride;
    uint8_t* dst = out->Row(y);
    for (size_t b = 0; b < stride; ++b) dst[b] = invert ? static_cast<uint8_t>(~src[b]) : src[b];
    if (tailBits != 0) dst[fullBytes] = static_cast<uint8_t>(dst[fullBytes] | (0xFF >> tailBits));
    for (size_t b = static_cast<size_t>(fullBytes) + (tailBits != 0 ? 1 : 0); b < stride; ++b) dst[b] = 0xFF;
  }
  return true;
}

inline bool LoadDibFromBmpFile(const std::string& path, Dib* out, std::string* error = nullptr) {
  return DibFromBmp(ReadFile(path), out, error);
}

// Runs zint with the given arguments (e.g. "-b 58 -d 'text' --scale=2") into a BMP and
// loads it. `dpi`, when not 0, is written into the header (zint leaves it 0).
inline bool DibFromZint(const std::string& zintArguments, Dib* out, uint32_t dpi = 300,
                        std::string* error = nullptr) {
  const std::string path = dib_detail::NextTempBmp();
  const int status = Run("zint --filetype=BMP -o " + Quote(path) + " " + zintArguments +
                         " >/dev/null 2>&1");
  if (status != 0) return dib_detail::Fail(error, "zint failed");
  if (!LoadDibFromBmpFile(path, out, error)) return false;
  if (dpi != 0) out->SetDpi(dpi);
  return true;
}

// Runs ImageMagick with the given input arguments (e.g. "-size 64x32 xc:white -draw ...",
// or an image path) and writes a 1-bit BMP at 300 dpi, then loads it.
inline bool DibFromConvert(const std::string& convertArguments, Dib* out,
                           std::string* error = nullptr) {
  const std::string path = dib_detail::NextTempBmp();
  const int status = Run(std::string(kConvert) + " " + convertArguments +
                         " -monochrome -units PixelsPerInch -density 300 BMP3:" + Quote(path) +
                         " >/dev/null 2>&1");
  if (status != 0) return dib_detail::Fail(error, "convert failed");
  return LoadDibFromBmpFile(path, out, error);
}

}  // namespace tntest
