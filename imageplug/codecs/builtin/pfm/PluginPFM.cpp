// Portable float map plug-in: "PF" colour and "Pf" grey images of 32-bit floats, rows bottom
// first (as every other reader and writer of the format has them), byte order from the sign
// of the scale.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/pfm/PfmHeader.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace tovanic {
namespace pfm {

int ReadPfmInt(TovanicIO* io, void* handle) {
  uint8_t c = 0;
  if (io->read_proc(&c, 1, 1, handle) != 1) throw "Parsing error";
  for (;;) {
    if (c == '#') {
      do {
        if (io->read_proc(&c, 1, 1, handle) != 1) throw "Parsing error";
      } while (c != '\n');
    } else if (c >= '0' && c <= '9') {
      int value = 0;
      do {
        const int digit = c - '0';
        // Numbers too large for an int stay at the largest one.
        value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
        if (io->read_proc(&c, 1, 1, handle) != 1) throw "Parsing error";
      } while (c >= '0' && c <= '9');
      return value;
    }
    if (io->read_proc(&c, 1, 1, handle) != 1) throw "Parsing error";
  }
}

}  // namespace pfm
}  // namespace tovanic

namespace {

int s_format_id = -1;

constexpr size_t kLineSize = 256;

// One line into a cleared buffer, up to the line feed (not stored); false on a failed read
// or a line that does not fit.
bool ReadLine(TovanicIO* io, void* handle, char (&line)[kLineSize + 1]) {
  std::memset(line, 0, sizeof line);
  for (size_t i = 0; i < kLineSize; ++i) {
    char c = 0;
    if (io->read_proc(&c, 1, 1, handle) != 1) return false;
    if (c == '\n') return true;
    line[i] = c;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Width and height of the header, each at most a line's length of digits, separated by blanks
// that may span lines, the height ended by a line feed.
bool ReadDimensions(TovanicIO* io, void* handle) {
  char c = 0;
  auto next = [&]() { return io->read_proc(&c, 1, 1, handle) == 1; };
  size_t digits = 0;
  while (next() && IsDigit(c)) ++digits;
  if (digits == 0 || digits > kLineSize || !IsBlank(c)) return false;
  for (size_t blanks = 1; IsBlank(c); ++blanks) {
    if (blanks > kLineSize || !next()) return false;
  }
  for (digits = 0; IsDigit(c); ++digits) {
    if (digits >= kLineSize || !next()) return false;
  }
  return digits > 0 && c == '\n';
}

const char* Extension() { return "pfm"; }

bool Validate(TovanicIO* io, void* handle) {
  char magic[2];
  if (io->read_proc(magic, 1, 2, handle) != 2) return false;
  if (magic[0] != 'P' || (magic[1] != 'F' && magic[1] != 'f')) return false;
  char line[kLineSize + 1];
  if (!ReadLine(io, handle, line) || line[0] != '\0') return false;

  // Width, a run of blanks (spaces, tabs, line feeds), height, line feed.
  if (!ReadDimensions(io, handle)) return false;

  // Scale: optional minus, digits with at most one point.
  if (!ReadLine(io, handle, line)) return false;
  size_t i = line[0] == '-' ? 1 : 0;
  int digits = 0;
  int points = 0;
  for (; line[i] != '\0'; ++i) {
    if (IsDigit(line[i])) {
      ++digits;
    } else if (line[i] == '.' && points == 0) {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    char magic[2];
    if (io->read_proc(&magic[0], 1, 1, handle) != 1 || magic[0] != 'P' ||
        io->read_proc(&magic[1], 1, 1, handle) != 1 || (magic[1] != 'F' && magic[1] != 'f')) {
      throw "Invalid magic number";
    }
    const bool colour = magic[1] == 'F';
    const int width = tovanic::pfm::ReadPfmInt(io, handle);
    const int height = tovanic::pfm::ReadPfmInt(io, handle);

    char line[kLineSize + 1];
    float scale = 0.0f;
    if (!ReadLine(io, handle, line) || std::sscanf(line, "%f", &scale) != 1) {
      throw "Read error: invalid PFM header";
    }

    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, colour ? TOVANIC_IT_RGBF : TOVANIC_IT_FLOAT,
                                  TOVANIC_ALPHA_NONE, 0, width, height, colour ? 96 : 32, 0, 0,
                                  0, 0);
    if (bitmap == nullptr) {
      throw "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
    }
    if (headerOnly) return bitmap;

    const size_t floats = static_cast<size_t>(width) * (colour ? 3 : 1);
    std::vector<uint8_t> buffer;
    try {
      buffer.resize(floats * 4 + 4);
    } catch (const std::bad_alloc&) {
      throw "Memory allocation failed";
    }
    const bool bigEndian = scale > 0.0f;
    for (int y = 0; y < height; ++y) {
      if (floats != 0 &&
          io->read_proc(buffer.data(), 4, static_cast<unsigned>(floats), handle) != floats) {
        throw "Read error";
      }
      uint8_t* row = TOVANIC_GetScanLineDownTop(bitmap, y);
      if (bigEndian) {
        for (size_t i = 0; i < floats; ++i) {
          const uint8_t* s = &buffer[4 * i];
          uint8_t* d = row + 4 * i;
          d[0] = s[3];
          d[1] = s[2];
          d[2] = s[1];
          d[3] = s[0];
        }
      } else {
        std::memcpy(row, buffer.data(), floats * 4);
      }
    }
    return bitmap;
  } catch (const char* text) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "%s", text);
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "Memory allocation failed");
  }
  return nullptr;
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int /*flags*/,
          void* /*data*/, double /*quality*/) {
  if (io == nullptr || handle == nullptr || bitmap == nullptr || !TOVANIC_HasPixels(bitmap)) {
    return false;
  }
  const int type = TOVANIC_GetImageType(bitmap);
  if (type != TOVANIC_IT_RGBF && type != TOVANIC_IT_FLOAT) return false;
  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);

  char header[64];
  const int length = std::snprintf(header, sizeof header, "P%c\n%d %d\n%f\n",
                                   type == TOVANIC_IT_RGBF ? 'F' : 'f', width, height, -1.0);
  if (length <= 0 || io->write_proc(header, static_cast<unsigned>(length), 1, handle) != 1) {
    return false;
  }
  const uint64_t rowBytes =
      (static_cast<uint64_t>(TOVANIC_GetBPP(bitmap)) * static_cast<uint64_t>(width) + 7) / 8;
  if (rowBytes == 0) return true;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(bitmap, y);
    if (io->write_proc(row, static_cast<unsigned>(rowBytes), 1, handle) != 1) return false;
  }
  return true;
}

}  // namespace

void InitPFM(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
