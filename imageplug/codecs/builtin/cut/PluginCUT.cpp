// Dr. Halo CUT reader (format "cut"): 8-bit grey images in run-length packets, row by row.
#include <cstdint>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/LoadFailure.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* const kDibAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char* const kParsingError = "Parsing error";

using tovanic::byte_order::Le16;

uint8_t ReadByte(TovanicIO* io, void* handle) {
  uint8_t value = 0;
  if (io->read_proc(&value, 1, 1, handle) != 1) throw kParsingError;
  return value;
}

// Decodes the packets into the rows, top row first. A row end moves to the next row; a row
// end after the last row, or the pixel total reached, ends the image.
void DecodePackets(TovanicIO* io, void* handle, TovanicBitmap* bitmap, unsigned width,
                   unsigned height) {
  const uint64_t total = static_cast<uint64_t>(width) * height;
  uint64_t done = 0;
  unsigned row = 0;
  unsigned k = 0;
  uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, 0);
  while (done < total) {
    const uint8_t count = ReadByte(io, handle);
    if (count == 0) {
      uint8_t skipped[2];
      if (io->read_proc(skipped, 1, 2, handle) != 2) throw kParsingError;
      if (++row >= height) return;
      line = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(row));
      k = 0;
      continue;
    }
    unsigned n = count & 0x7Fu;
    if (count & 0x80) {
      const uint8_t value = ReadByte(io, handle);
      if (k + n > width) throw kParsingError;
      for (unsigned i = 0; i < n; ++i) line[k + i] = value;
    } else {
      n = count;
      if (k + n > width) throw kParsingError;
      if (io->read_proc(line + k, 1, n, handle) != n) throw kParsingError;
    }
    k += n;
    done += n;
  }
}

const char* Extension() { return "cut"; }

// CUT files carry no signature: they are known by their extension only.
bool Validate(TovanicIO* /*io*/, void* /*handle*/) { return false; }

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    uint8_t head[8];
    if (io->read_proc(head, 1, sizeof(head), handle) != sizeof(head)) throw kParsingError;
    const unsigned width = Le16(head);
    const unsigned height = Le16(head + 2);
    if (width == 0 || height == 0) return nullptr;

    const bool header_only = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    bitmap = TOVANIC_CreateBitmap(header_only ? 1 : 0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                  static_cast<int>(width), static_cast<int>(height), 8, 0, 0, 0, 0);
    if (bitmap == nullptr) throw kDibAllocationFailed;
    RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
    for (unsigned i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
    }
    if (header_only) return bitmap;

    DecodePackets(io, handle, bitmap, width, height);
    return bitmap;
  } catch (...) {
    tovanic::ReportLoadFailure(s_format_id, bitmap, nullptr);
  }
  return nullptr;
}

}  // namespace

void InitCUT(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
