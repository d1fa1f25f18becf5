// X BitMap reader: #define'd width and height, then a C array of 8-bit ("static char")
// or 16-bit ("static short") values, least significant bit leftmost, set bits black.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

constexpr size_t kLineSize = 512;
// Longest line accepted, in characters before its newline.
constexpr size_t kMaxLineCharacters = 509;
constexpr int kNotHex = 256;

const char kSyntaxError[] = "Syntax error";
const char kNoDeclaration[] =
    "Unable to find a line in the file containing the start of C array declaration "
    "(\"static char\" or whatever)";

enum class LineResult { kLine, kEnd, kTooLong };

// One line, one byte at a time, into a cleared buffer (newline kept). kEnd when the stream
// ends before the newline.
LineResult ReadLine(TovanicIO* io, void* handle, char (&line)[kLineSize]) {
  std::memset(line, 0, sizeof line);
  for (size_t i = 0;; ++i) {
    char c = 0;
    if (io->read_proc(&c, 1, 1, handle) != 1) return LineResult::kEnd;
    if (c == '\n') {
      line[i] = c;
      return LineResult::kLine;
    }
    if (i >= kMaxLineCharacters) return LineResult::kTooLong;
    line[i] = c;
  }
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kNotHex;
}

// A "#define name value" line: the part of the name after its last underscore.
bool ParseDefine(const char* line, char (&name)[kLineSize], int* value) {
  char full[kLineSize];
  if (std::sscanf(line, "#define %511s %d", full, value) != 2) return false;
  const char* last = std::strrchr(full, '_');
  std::snprintf(name, sizeof name, "%s", last != nullptr ? last + 1 : full);
  return true;
}

bool ReadByte(TovanicIO* io, void* handle, int* c) {
  uint8_t b = 0;
  if (io->read_proc(&b, 1, 1, handle) != 1) return false;
  *c = b;
  return true;
}

// The next 8-bit number: hex digits with an optional x after leading zeros; an x must be
// followed by a digit.
uint8_t ReadCharValue(TovanicIO* io, void* handle) {
  int c = 0;
  do {
    if (!ReadByte(io, handle, &c)) throw kSyntaxError;
  } while (HexValue(c) == kNotHex);
  int value = 0;
  bool digitAfterX = true;
  for (;;) {
    if (c == 'x' || c == 'X') {
      if (value != 0 || !digitAfterX) throw kSyntaxError;
      digitAfterX = false;
    } else if (HexValue(c) != kNotHex) {
      value = value * 16 + HexValue(c);
      if (value >= 256) throw kSyntaxError;
      digitAfterX = true;
    } else {
      break;
    }
    if (!ReadByte(io, handle, &c)) break;  // the stream ends with the number
  }
  if (!digitAfterX) throw kSyntaxError;
  return static_cast<uint8_t>(value);
}

// The next 16-bit value: everything up to a lower-case x, then four hex digits.
uint16_t ReadShortValue(TovanicIO* io, void* handle) {
  int c = 0;
  do {
    if (!ReadByte(io, handle, &c)) throw kSyntaxError;
  } while (c != 'x');
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    if (!ReadByte(io, handle, &c) || HexValue(c) == kNotHex) throw kSyntaxError;
    value = value * 16 + HexValue(c);
  }
  return static_cast<uint16_t>(value);
}

const char* Extension() { return "xbm"; }

bool Validate(TovanicIO* io, void* handle) {
  bool width = false;
  bool height = false;
  char line[kLineSize];
  while (ReadLine(io, handle, line) == LineResult::kLine) {
    char name[kLineSize];
    int value = 0;
    if (!ParseDefine(line, name, &value)) return false;
    if (std::strcmp(name, "width") == 0) {
      width = true;
    } else if (std::strcmp(name, "height") == 0) {
      height = true;
    } else {
      return false;
    }
    if (width && height) return true;
  }
  return false;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    int width = -1;
    int height = -1;
    bool shorts = false;
    char line[kLineSize];
    for (;;) {
      const LineResult result = ReadLine(io, handle, line);
      if (result == LineResult::kTooLong) throw "Line too long";
      if (result == LineResult::kEnd) throw kNoDeclaration;
      char name[kLineSize];
      int value = 0;
      if (ParseDefine(line, name, &value)) {
        if (std::strcmp(name, "width") == 0) width = value;
        if (std::strcmp(name, "height") == 0) height = value;
        continue;
      }
      if (std::sscanf(line, "static short %511s = {", name) == 1) {
        shorts = true;
        break;
      }
      if (std::sscanf(line, "static char %511s = {", name) == 1 ||
          std::sscanf(line, "static unsigned char %511s = {", name) == 1) {
        break;
      }
    }
    if (width <= 0) throw "Invalid width";
    if (height <= 0) throw "Invalid height";

    // The bitmap bounds every size that follows.
    bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, width, height, 1,
                                  0, 0, 0, 0);
    if (bitmap == nullptr) throw "Out of memory";
    const size_t bytesPerRow = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> data;
    try {
      data.resize(bytesPerRow);
    } catch (const std::bad_alloc&) {
      throw "Out of memory";
    }
    RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
    palette[0].rgbRed = palette[0].rgbGreen = palette[0].rgbBlue = 0;
    palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 255;

    // Row by row: each row starts on its own byte (16-bit value in the older layout).
    const size_t valuesPerRow = (static_cast<size_t>(width) + 15) / 16;
    const bool padded = width % 16 >= 1 && width % 16 <= 8;
    for (int y = 0; y < height; ++y) {
      if (shorts) {
        size_t at = 0;
        for (size_t v = 0; v < valuesPerRow; ++v) {
          const uint16_t value = ReadShortValue(io, handle);
          data[at++] = static_cast<uint8_t>(value & 0xFF);
          // The high byte of a row's last value is padding when the row ends in its low byte.
          if (!(padded && v + 1 == valuesPerRow)) data[at++] = static_cast<uint8_t>(value >> 8);
        }
      } else {
        for (size_t i = 0; i < bytesPerRow; ++i) data[i] = ReadCharValue(io, handle);
      }
      uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, y);
      for (int x = 0; x < width; ++x) {
        const bool black = (data[static_cast<size_t>(x) / 8] >> (x % 8)) & 1;
        if (!black) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    return bitmap;
  } catch (const char* text) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "%s", text);
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "Out of memory");
  }
  return nullptr;
}

}  // namespace

void InitXBM(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
