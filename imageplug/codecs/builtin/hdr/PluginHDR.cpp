// Radiance HDR (RGBE) plug-in: reads into 96-bit float RGB bitmaps, writes run-length
// encoded RGBE scanlines behind a Radiance header.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/hdr/RgbeCodec.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

// Reads and writes Radiance HDR images through the host's I/O callbacks. InitHDR stores the format
// id that the messages use and hands the procedures to the plug-in table. Load parses the text
// header, creates a float RGB bitmap, then for each row has ReadScanline produce interleaved RGBE
// bytes and StoreRow turn them into floats. Save runs the other way: header first, then each row
// is converted to RGBE, split into four component planes and run-length coded. Both directions
// choose between flat and coded rows by the same width limits, so these must change together.
int s_format_id = -1;

constexpr size_t kLineSize = 512;
// Widths from 8 to 32767 may be run-length coded. The upper limit comes from the row marker, which
// stores the width in two bytes and needs the top bit of the first one clear.
constexpr int kMinRleWidth = 8;
constexpr int kMaxRleWidth = 0x7FFF;

const char kBadFormat[] = "RGBE bad file format: %s\n";
const char kReadError[] = "RGBE read error";
const char kWriteError[] = "RGBE write error";

// One header line, one byte at a time, up to and including the line feed. The buffer has
// one byte more than a line may fill so it always ends in a zero.
bool ReadLine(TovanicIO* io, void* handle, char (&line)[kLineSize + 1]) {
  std::memset(line, 0, sizeof line);
  for (size_t i = 0; i < kLineSize; ++i) {
    if (io->read_proc(&line[i], 1, 1, handle) != 1) return false;
    if (line[i] == '\n') return true;
  }
  // A line of 512 bytes without a line feed counts as a failure, just like the end of the stream.
  return false;
}

// The item size is 1, so read_proc returns a byte count and a short read shows as a mismatch.
bool ReadBytes(TovanicIO* io, void* handle, void* buffer, size_t count) {
  if (count == 0) return true;
  return io->read_proc(buffer, 1, static_cast<unsigned>(count), handle) == count;
}

void StoreRow(const uint8_t* rgbe, int width, float* row) {
  for (int x = 0; x < width; ++x) {
    tovanic::hdr::RgbeToFloat(rgbe + 4 * x, &row[3 * x], &row[3 * x + 1], &row[3 * x + 2]);
  }
}

// Reads one scanline of RGBE bytes into scan (4 x width bytes, pixel by pixel).
// Reports the failure and answers false when the scanline cannot be read.
bool ReadScanline(TovanicIO* io, void* handle, int width, std::vector<uint8_t>& scan,
                  std::vector<uint8_t>& planes) {
  const size_t w = static_cast<size_t>(width);
  // Rows of these widths carry no marker, so they are read directly as 4 bytes per pixel.
  if (width < kMinRleWidth || width > kMaxRleWidth) {
    if (!ReadBytes(io, handle, scan.data(), 4 * w)) {
      TOVANIC_OutputMessageProc(s_format_id, kReadError);
      return false;
    }
    return true;
  }
  uint8_t marker[4];
  if (!ReadBytes(io, handle, marker, 4)) {
    TOVANIC_OutputMessageProc(s_format_id, kReadError);
    return false;
  }
  if (marker[0] != 2 || marker[1] != 2 || (marker[2] & 0x80) != 0) {
    // Not run-length coded: the four bytes are the first flat pixel.
    std::memcpy(scan.data(), marker, 4);
    if (!ReadBytes(io, handle, scan.data() + 4, 4 * (w - 1))) {
      TOVANIC_OutputMessageProc(s_format_id, kReadError);
      return false;
    }
    return true;
  }
  // The width is stored high byte first: 3 and 232 give 3 * 256 + 232 = 1000. A mismatch is
  // refused before any plane is filled.
  if (((static_cast<int>(marker[2]) << 8) | marker[3]) != width) {
    TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "wrong scanline width");
    return false;
  }
  // The four planes follow one another, each w bytes long, and no run crosses from one plane into
  // the next. Throughout the loop filled stays at or below w, so w - filled cannot wrap around.
  for (size_t plane = 0; plane < 4; ++plane) {
    uint8_t* p = planes.data() + plane * w;
    size_t filled = 0;
    while (filled < w) {
      uint8_t pair[2];
      if (!ReadBytes(io, handle, pair, 2)) {
        TOVANIC_OutputMessageProc(s_format_id, kReadError);
        return false;
      }
      size_t count = pair[0];
      // Counts above 128 are runs: 131 followed by 7 stands for three bytes of 7. Counts 1 to 128
      // announce that many literal bytes.
      if (count > 128) {
        count -= 128;
        if (count > w - filled) {
          TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "bad scanline data");
          return false;
        }
        std::memset(p + filled, pair[1], count);
        filled += count;
      } else {
        // A zero count would add nothing to the plane, so it is refused along with counts that
        // overrun the row.
        if (count == 0 || count > w - filled) {
          TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "bad scanline data");
          return false;
        }
        // The second byte of the pair is already the first literal, so only count - 1 more are
        // read.
        p[filled++] = pair[1];
        if (!ReadBytes(io, handle, p + filled, count - 1)) {
          TOVANIC_OutputMessageProc(s_format_id, kReadError);
          return false;
        }
        filled += count - 1;
      }
    }
  }
  // Interleaves the planes into pixels. With w = 8, the green byte of pixel 2 moves from
  // planes[10] to scan[9].
  for (size_t i = 0; i < w; ++i) {
    for (size_t c = 0; c < 4; ++c) scan[4 * i + c] = planes[c * w + i];
  }
  return true;
}

const char* Extension() { return "hdr"; }

// Consumes two bytes and does not seek back, while Load expects the stream to stand at the
// signature.
bool Validate(TovanicIO* io, void* handle) {
  uint8_t signature[2];
  if (io->read_proc(signature, 1, 2, handle) != 2) return false;
  return signature[0] == '#' && signature[1] == '?';
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr || io == nullptr) return nullptr;
  char line[kLineSize + 1];
  if (!ReadLine(io, handle, line)) {
    TOVANIC_OutputMessageProc(s_format_id, kReadError);
    return nullptr;
  }
  if (line[0] != '#' || line[1] != '?') {
    TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "bad initial token");
    return nullptr;
  }
  bool formatSeen = false;
  // Header lines run up to the blank line. Only the exact format line matters, its line feed
  // included; other lines are skipped.
  for (;;) {
    if (!ReadLine(io, handle, line)) {
      TOVANIC_OutputMessageProc(s_format_id, kReadError);
      return nullptr;
    }
    if (line[0] == '\n' || line[0] == '\0') break;
    if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) formatSeen = true;
  }
  if (!formatSeen) {
    TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "invalid header");
    return nullptr;
  }
  if (!ReadLine(io, handle, line)) {
    TOVANIC_OutputMessageProc(s_format_id, kReadError);
    return nullptr;
  }
  int height = 0;
  int width = 0;
  // "-Y 480 +X 640" gives 480 rows of 640 pixels.
  if (std::sscanf(line, "-Y %d +X %d", &height, &width) != 2 &&
      std::sscanf(line, "+X %d +Y %d", &height, &width) != 2) {
    TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "missing image size specifier");
    return nullptr;
  }
  // Negative sizes describe no image.
  if (width < 0 || height < 0) {
    TOVANIC_OutputMessageProc(s_format_id, kBadFormat, "missing image size specifier");
    return nullptr;
  }

  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_RGBF,
                                               TOVANIC_ALPHA_NONE, 0, width, height, 96, 0, 0,
                                               0, 0);
  if (bitmap == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, "Memory allocation failed");
    return nullptr;
  }
  // A header-only load stops before any pixel data is read.
  if (headerOnly || height == 0) return bitmap;

  try {
    // The 4 extra bytes keep the buffers non-empty even when the width is 0.
    std::vector<uint8_t> scan(4 * static_cast<size_t>(width) + 4);
    std::vector<uint8_t> planes(4 * static_cast<size_t>(width) + 4);
    for (int y = 0; y < height; ++y) {
      if (!ReadScanline(io, handle, width, scan, planes)) {
        // One unreadable row discards the whole bitmap; no partial image is returned.
        TOVANIC_Unload(bitmap);
        return nullptr;
      }
      StoreRow(scan.data(), width,
               reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(bitmap, y)));
    }
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, "RGBE error: %s\n", "unable to allocate buffer space");
    TOVANIC_Unload(bitmap);
    return nullptr;
  }
  return bitmap;
}

bool WriteBytes(TovanicIO* io, void* handle, const void* data, size_t count) {
  if (count == 0) return true;
  // The whole block is passed as a single item, so success is a return of 1, not a byte count.
  // Empty blocks are answered earlier because they have no such item.
  if (io->write_proc(const_cast<void*>(data), static_cast<unsigned>(count), 1, handle) != 1) {
    TOVANIC_OutputMessageProc(s_format_id, kWriteError);
    return false;
  }
  return true;
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int /*flags*/,
          void* /*data*/, double /*quality*/) {
  if (io == nullptr || handle == nullptr || bitmap == nullptr || !TOVANIC_HasPixels(bitmap) ||
      TOVANIC_GetImageType(bitmap) != TOVANIC_IT_RGBF) {
    return false;
  }
  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);
  // An image without rows succeeds with nothing written, not even a header.
  if (height == 0) return true;

  // The Radiance header: signature, pixel format, blank line, resolution (top row first).
  char header[96];
  // Two ten-digit sizes make a header of 63 characters, so it fits the buffer.
  const int length = std::snprintf(header, sizeof header,
                                   "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height,
                                   width);
  if (length <= 0 || !WriteBytes(io, handle, header, static_cast<size_t>(length))) return false;

  const size_t w = static_cast<size_t>(width);
  try {
    std::vector<uint8_t> rgbe(4 * w + 4);
    std::vector<uint8_t> planes(4 * w + 4);
    std::vector<uint8_t> coded;
    for (int y = 0; y < height; ++y) {
      const float* row = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(bitmap, y));
      for (size_t x = 0; x < w; ++x) {
        tovanic::hdr::FloatToRgbe(row[3 * x], row[3 * x + 1], row[3 * x + 2], &rgbe[4 * x]);
      }
      // ReadScanline expects no marker at these widths, so the pixels go out flat.
      if (width < kMinRleWidth || width > kMaxRleWidth) {
        if (!WriteBytes(io, handle, rgbe.data(), 4 * w)) return false;
        continue;
      }
      // The marker is 2, 2 and the width, high byte first, as ReadScanline checks it. EncodePlane
      // appends, so the buffer must be emptied for each row.
      coded.clear();
      coded.push_back(2);
      coded.push_back(2);
      coded.push_back(static_cast<uint8_t>(width >> 8));
      coded.push_back(static_cast<uint8_t>(width & 0xFF));
      // Equal neighbours within one component make the runs, so the pixels are split into planes
      // before coding.
      for (size_t x = 0; x < w; ++x) {
        for (size_t c = 0; c < 4; ++c) planes[c * w + x] = rgbe[4 * x + c];
      }
      for (size_t c = 0; c < 4; ++c) tovanic::hdr::EncodePlane(&planes[c * w], w, &coded);
      if (!WriteBytes(io, handle, coded.data(), coded.size())) return false;
    }
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, kWriteError);
    return false;
  }
  return true;
}

}  // namespace

void InitHDR(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
