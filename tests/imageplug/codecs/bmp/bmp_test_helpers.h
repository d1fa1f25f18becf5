// Helpers shared by the BMP, routing and geometry tests: pixels of a bitmap as RGBA, the
// same pixels as ImageMagick and Pillow decode a file, and a message recorder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "support/tn_test_support.h"

namespace bmptest {

// Brings the library's bitmaps and outside decodings of a file to one form, packed RGBA with the
// top row first, so that tests can compare them channel by channel. Rgba converts a bitmap in
// memory, ImDecode and PilDecode run a command and read back the samples it wrote, and
// MaxDifference compares two results. MessageRecorder keeps callback messages in static lists that
// its instances share. The remaining functions access little-endian fields and assemble BMP files
// in memory.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // top row first
};

// Adding max / 2 rounds to the nearest value instead of down: 16 of 31 gives (4080 + 15) / 31 =
// 132, where plain division gives 131.
inline uint8_t Expand(uint32_t v, uint32_t max) {
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// The picture of a standard bitmap as RGBA, top row first.
inline Image Rgba(TovanicBitmap* b) {
  Image out;
  out.width = TOVANIC_GetWidth(b);
  out.height = TOVANIC_GetHeight(b);
  const int bpp = TOVANIC_GetBPP(b);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < out.width; ++x) {
      uint8_t* q = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
      if (bpp <= 8) {
        // The leftmost pixel sits in a byte's highest bits. At 1 bpp, x = 10 reads byte 1 with
        // shift 8 - 1 - 2 = 5; at 8 bpp the shift is 0.
        const int shift = 8 - bpp - (x * bpp) % 8;
        const int index = (row[x * bpp / 8] >> shift) & ((1 << bpp) - 1);
        const RGBQUAD& e = TOVANIC_GetPalette(b)[index];
        q[0] = e.rgbRed, q[1] = e.rgbGreen, q[2] = e.rgbBlue, q[3] = 255;
      } else if (bpp == 16) {
        const uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
        // A green mask of 0x7E0 means six green bits (5-6-5). Other masks are read as 5-5-5, with
        // the top bit ignored.
        if (TOVANIC_GetGreenMask(b) == 0x7E0) {
          q[0] = Expand(v >> 11, 31), q[1] = Expand((v >> 5) & 63, 63), q[2] = Expand(v & 31, 31);
        } else {
          q[0] = Expand((v >> 10) & 31, 31), q[1] = Expand((v >> 5) & 31, 31);
          q[2] = Expand(v & 31, 31);
        }
        q[3] = 255;
      } else {
        const uint8_t* p = row + x * (bpp / 8);
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
        // Without declared alpha the fourth byte is ignored and the pixel counts as opaque.
        q[3] = bpp == 32 && TOVANIC_GetAlphaType(b) != TOVANIC_ALPHA_NONE ? p[3] : 255;
      }
    }
  }
  return out;
}

// Expects a text line "width height", then the samples. The first newline ends the header, so
// later bytes of value 10 are harmless. On failure, out may be partly filled.
inline bool ReadRaw(const std::string& path, Image* out) {
  const std::vector<uint8_t> data = tntest::ReadFile(path);
  const size_t nl = std::string(data.begin(), data.end()).find('\n');
  if (nl == std::string::npos) return false;
  if (sscanf(std::string(data.begin(), data.begin() + nl).c_str(), "%d %d", &out->width,
             &out->height) != 2)
    return false;
  out->rgba.assign(data.begin() + nl + 1, data.end());
  return out->rgba.size() == static_cast<size_t>(out->width) * out->height * 4;
}

// A fresh name in the test folder for a decoded copy.
inline std::string ScratchName(const char* kind) {
  // One counter serves all kinds, so names never repeat within a process: decoded_im_1, then
  // decoded_pil_2.
  static int counter = 0;
  return tntest::TempPath(std::string("decoded_") + kind + "_" + std::to_string(++counter) +
                          ".rgba");
}

// ImageMagick's decoding of a file as RGBA.
inline bool ImDecode(const std::string& path, Image* out) {
  int status = 0;
  // Raw rgba: output has no header, so the dimensions are asked for separately.
  const std::string size = tntest::RunOutput(std::string(tntest::kIdentify) +
                                                 " -format '%w %h' " + tntest::Quote(path),
                                             &status);
  if (status != 0 || sscanf(size.c_str(), "%d %d", &out->width, &out->height) != 2) return false;
  const std::string raw = ScratchName("im");
  if (tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(path) +
                  " -depth 8 rgba:" + tntest::Quote(raw)) != 0)
    return false;
  out->rgba = tntest::ReadFile(raw);
  return out->rgba.size() == static_cast<size_t>(out->width) * out->height * 4;
}

// Pillow's decoding of a file as RGBA.
inline bool PilDecode(const std::string& path, Image* out) {
  const std::string raw = ScratchName("pil");
  // The script writes its own size line, which ReadRaw parses. It stands in double quotes for the
  // shell, so its Python strings use single ones.
  const std::string cmd = std::string(tntest::kPython) +
                          " -c \"import sys;from PIL import Image;i=Image.open(sys.argv[1]);"
                          "i=i.convert('RGBA');o=open(sys.argv[2],'wb');"
                          "o.write(b'%d %d\\n'%i.size);o.write(i.tobytes())\" " +
                          tntest::Quote(path) + " " + tntest::Quote(raw);
  if (tntest::Run(cmd) != 0) return false;
  return ReadRaw(raw, out);
}

// Largest channel difference; alpha compared only when withAlpha.
inline int MaxDifference(const Image& a, const Image& b, bool withAlpha = true) {
  // 999 lies above the largest possible channel difference, 255, so pictures of different size
  // fail any sensible tolerance.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 999;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    if (!withAlpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
  }
  return worst;
}

// Messages sent through the library's callback while a recorder lives.
struct MessageRecorder {
  // The callback is a plain function without a context argument, so what it records has to be
  // static.
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  static std::vector<int>& Formats() {
    static std::vector<int> formats;
    return formats;
  }
  // Both lists grow together: entry i of each belongs to the same message.
  static void Record(int format, const char* message) {
    Formats().push_back(format);
    Messages().push_back(message != nullptr ? message : "");
  }
  // Use one recorder at a time: a second one clears the first's messages, and whichever ends first
  // removes the callback for both.
  MessageRecorder() {
    Messages().clear();
    Formats().clear();
    TOVANIC_SetOutputMessage(Record);
  }
  ~MessageRecorder() { TOVANIC_SetOutputMessage(nullptr); }
  bool Saw(const std::string& text) const {
    for (const std::string& m : Messages())
      if (m == text) return true;
    return false;
  }
};

inline uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  // The top byte is cast before shifting, since 0x80 or more shifted by 24 would not fit an int.
  // The caller ensures that at + 3 is inside the data.
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
inline void PutLe32(std::vector<uint8_t>* d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*d)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Le16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

// A BMP file from its parts: BITMAPINFOHEADER (or another header), palette and pixel data.
inline std::vector<uint8_t> MakeBmp(int width, int height, int bits, uint32_t compression,
                                    const std::vector<uint8_t>& palette,
                                    const std::vector<uint8_t>& pixels,
                                    const std::vector<uint8_t>& extra = {}) {
  // The bytes start as zero, so header fields not set below stay 0.
  std::vector<uint8_t> f(14 + 40);
  f[0] = 'B', f[1] = 'M';
  // The extra bytes, such as colour masks, go between header and palette. A two-colour palette
  // without extra gives 54 + 8 = 62.
  const uint32_t offset = static_cast<uint32_t>(14 + 40 + extra.size() + palette.size());
  PutLe32(&f, 2, offset + static_cast<uint32_t>(pixels.size()));
  PutLe32(&f, 10, offset);
  PutLe32(&f, 14, 40);
  PutLe32(&f, 18, static_cast<uint32_t>(width));
  // A negative height, which marks a top-down BMP, keeps its two's complement bits: -2 is stored
  // as 0xFFFFFFFE.
  PutLe32(&f, 22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  PutLe32(&f, 30, compression);
  // The pixels are taken as given, so the caller supplies any row padding.
  PutLe32(&f, 34, static_cast<uint32_t>(pixels.size()));
  PutLe32(&f, 38, 2835);
  PutLe32(&f, 42, 2835);
  // Palette entries take four bytes each: 1024 bytes count as 256 colours.
  PutLe32(&f, 46, bits <= 8 ? static_cast<uint32_t>(palette.size() / 4) : 0);
  f.insert(f.end(), extra.begin(), extra.end());
  f.insert(f.end(), palette.begin(), palette.end());
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

}  // namespace bmptest
