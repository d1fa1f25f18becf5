// Wireless bitmap codec (format "wap,wbmp,wbm"): type 0 images, 1 bit per pixel, read and
// written with their multi-byte integer header.
#include <cstdint>
#include <cstring>

#include "imageplug/codecs/builtin/LoadFailure.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* const kDibAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

// The header holds 16-bit sizes.
constexpr uint32_t kMaxSide = 65535;
// Extension headers are few in practice; a longer chain is not a wireless bitmap.
constexpr unsigned kMaxExtensionHeaders = 256;

bool ReadByte(TovanicIO* io, void* handle, uint8_t* value) {
  return io->read_proc(value, 1, 1, handle) == 1;
}

// A multi-byte integer: 7 bits per byte, most significant group first, bit 7 telling that
// another byte follows. A failed read ends the number with the value so far. The value is
// kept to 16 bits, as the fields it fills.
uint16_t ReadMultiByte(TovanicIO* io, void* handle) {
  uint8_t byte = 0;
  if (!ReadByte(io, handle, &byte)) return 0;
  uint32_t value = byte & 0x7Fu;
  while (byte & 0x80) {
    if (!ReadByte(io, handle, &byte)) break;
    value = ((value << 7) | (byte & 0x7Fu)) & 0xFFFFu;
  }
  return static_cast<uint16_t>(value);
}

// Every 7-bit group from the highest non-zero one down, bit 7 set on all but the last.
bool WriteMultiByte(TovanicIO* io, void* handle, uint32_t value) {
  uint8_t bytes[5];
  unsigned n = 0;
  int shift = 28;
  while (shift > 0 && ((value >> shift) & 0x7Fu) == 0) shift -= 7;
  for (; shift > 0; shift -= 7)
    bytes[n++] = static_cast<uint8_t>(0x80u | ((value >> shift) & 0x7Fu));
  bytes[n++] = static_cast<uint8_t>(value & 0x7Fu);
  return io->write_proc(bytes, 1, n, handle) == n;
}

// Passes over the extension headers that follow a fixed header with bit 7 set. The chain
// ends at a header without bit 7, at the end of the stream, or after kMaxExtensionHeaders.
void SkipExtensionHeaders(TovanicIO* io, void* handle) {
  uint8_t header = 0x80;
  for (unsigned i = 0; i < kMaxExtensionHeaders && (header & 0x80); ++i) {
    if (!ReadByte(io, handle, &header)) return;
    switch ((header >> 5) & 0x03) {
      case 0: {  // a multi-byte bit field
        uint8_t byte = 0x80;
        while (byte & 0x80) {
          if (!ReadByte(io, handle, &byte)) return;
        }
        break;
      }
      case 3: {  // a parameter of (bits 4-6) bytes and a value of (bits 0-3) bytes
        const unsigned length = ((header >> 4) & 0x07u) + (header & 0x0Fu);
        uint8_t scrap[32];
        if (io->read_proc(scrap, 1, length, handle) != length) return;
        break;
      }
      default:  // types 01 and 10 carry nothing
        break;
    }
  }
}

const char* Extension() { return "wap,wbmp,wbm"; }

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    if (ReadMultiByte(io, handle) != 0) throw "Unsupported format";
    uint8_t fixed = 0;
    if (ReadByte(io, handle, &fixed) && (fixed & 0x80)) SkipExtensionHeaders(io, handle);
    const uint16_t width = ReadMultiByte(io, handle);
    const uint16_t height = ReadMultiByte(io, handle);

    bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, width, height, 1,
                                  0, 0, 0, 0);
    if (bitmap == nullptr) throw kDibAllocationFailed;
    RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
    palette[0].rgbRed = palette[0].rgbGreen = palette[0].rgbBlue = 0;
    palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 255;

    // Rows that a short file does not hold stay 0 (black).
    const unsigned row_bytes = (static_cast<unsigned>(width) + 7) / 8;
    for (unsigned y = 0; y < height; ++y) {
      uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y));
      if (io->read_proc(line, 1, row_bytes, handle) != row_bytes) break;
    }
    return bitmap;
  } catch (...) {
    tovanic::ReportLoadFailure(s_format_id, bitmap, nullptr);
  }
  return nullptr;
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int /*flags*/,
          void* /*data*/, double /*quality*/) {
  if (bitmap == nullptr || handle == nullptr) return false;
  try {
    if (TOVANIC_GetBPP(bitmap) != 1) throw "Only 1-bit depth bitmaps can be saved as WBMP";
    const int width = TOVANIC_GetWidth(bitmap);
    const int height = TOVANIC_GetHeight(bitmap);
    // Sizes the 16-bit header cannot hold, and records without pixels, are refused.
    if (width < 0 || height < 0 || static_cast<uint32_t>(width) > kMaxSide ||
        static_cast<uint32_t>(height) > kMaxSide)
      return false;
    if (height > 0 && TOVANIC_GetScanLineTopDown(bitmap, 0) == nullptr) return false;

    uint8_t head[2] = {0, 0};  // type 0, fixed header 0
    if (io->write_proc(head, 1, 2, handle) != 2) return false;
    if (!WriteMultiByte(io, handle, static_cast<uint32_t>(width))) return false;
    if (!WriteMultiByte(io, handle, static_cast<uint32_t>(height))) return false;
    const unsigned row_bytes = (static_cast<unsigned>(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
      uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, y);
      if (io->write_proc(line, 1, row_bytes, handle) != row_bytes) return false;
    }
    return true;
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(s_format_id, text);
  } catch (...) {
  }
  return false;
}

}  // namespace

void InitWBMP(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
}
