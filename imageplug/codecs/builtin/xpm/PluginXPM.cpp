// X PixMap plug-in: reads the quoted strings of an XPM array (values, colours, pixel rows)
// into 8-bit palette bitmaps (up to 256 colours) or 24-bit bitmaps; writes 8-bit palette and
// 24-bit bitmaps with base-92 pixel codes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "imageplug/codecs/builtin/xpm/X11Colors.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

constexpr size_t kValidateBytes = 256;
constexpr size_t kMaxMessage = 255;
// Natural logarithm of the 92 code digits.
constexpr double kLogCodeBase = 4.5217885770490405;
// The space is digit 0, so padding a code with spaces on the left does not change its value.
// Neither a double quote nor a backslash is among the digits, so codes can stand inside a quoted
// string unescaped.
const char kCodeDigits[] =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";
// The 93rd byte is the terminating null; Code divides by 92 and relies on this length.
static_assert(sizeof(kCodeDigits) == 93, "92 code digits");

// A colour met in the file: red, green, blue and its number (up to 256 colours).
struct ColorRecord {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  // Set only while loading a palette bitmap, where it is the palette index; it stays 0 in 24-bit
  // loads and in the records made for saving.
  uint8_t number = 0;
  bool none = false;  // the transparent colour "None"
};

}  // namespace

namespace tovanic {
namespace xpm {

// The next double-quoted string; false when the stream ends before its closing quote.
bool ReadXpmString(TovanicIO* io, void* handle, std::string* out) {
  // Cleared first, so callers can reuse one string for the whole file. After a false return it may
  // hold the start of an unfinished string.
  out->clear();
  char c = 0;
  do {
    if (io->read_proc(&c, 1, 1, handle) != 1) return false;
  } while (c != '"');
  // Bytes are taken as they are: a backslash is not an escape, and a newline inside the quotes
  // becomes part of the string.
  for (;;) {
    if (io->read_proc(&c, 1, 1, handle) != 1) return false;
    if (c == '"') return true;
    out->push_back(c);
  }
}

}  // namespace xpm
}  // namespace tovanic

namespace {

using tovanic::xpm::ReadXpmString;

// "#" values of 3, 6, 9 or 12 hex digits.
void ParseHexColor(const std::string& digits, ColorRecord* color) {
  unsigned r = 0, g = 0, b = 0;
  int scanned = 0;
  switch (digits.size()) {
    case 3:
      scanned = std::sscanf(digits.c_str(), "%01x%01x%01x", &r, &g, &b);
      // Multiplying by 17 repeats the hex digit, which spreads 0..15 evenly over 0..255: 8 becomes
      // 136 (0x88) and f becomes 255.
      r *= 17;
      g *= 17;
      b *= 17;
      break;
    case 6:
      scanned = std::sscanf(digits.c_str(), "%02x%02x%02x", &r, &g, &b);
      break;
    case 9:
      scanned = std::sscanf(digits.c_str(), "%03x%03x%03x", &r, &g, &b);
      // Keeps the top 8 of 12 bits: 0xABC becomes 0xAB. The 12-digit form below does the same with
      // 16 bits.
      r >>= 4;
      g >>= 4;
      b >>= 4;
      break;
    case 12:
      scanned = std::sscanf(digits.c_str(), "%04x%04x%04x", &r, &g, &b);
      r >>= 8;
      g >>= 8;
      b >>= 8;
      break;
    default:
      break;
  }
  // Also reached with scanned still 0 when the number of digits is not one of the four handled
  // above.
  if (scanned != 3) throw std::string("Improperly formed hex color value");
  color->red = static_cast<uint8_t>(r);
  color->green = static_cast<uint8_t>(g);
  color->blue = static_cast<uint8_t>(b);
}

// The colour of the "c" key of a colour string's rest (after the pixel key).
ColorRecord ParseColor(std::string rest) {
  // Tabs become spaces in this private copy, so the searches below need to look for one separator
  // only.
  for (char& c : rest) {
    if (c == '\t') c = ' ';
  }
  // The space before the c is the one that follows the pixel key. For the string "a c #ff0000"
  // with one character per pixel, rest is " c #ff0000" and key is 0; start then begins at the
  // space after the c, and the loop skips it.
  const size_t key = rest.find(" c ");
  if (key == std::string::npos) throw std::string("Only color visuals are supported");
  size_t start = key + 2;
  while (start < rest.size() && rest[start] == ' ') ++start;
  const std::string value = rest.substr(start);

  ColorRecord color;
  if (!value.empty() && value[0] == '#') {
    // Cuts the value at the first space, so that further keys are ignored: "#ff0000 m white" has
    // end = 7 and passes the six digits "ff0000".
    const size_t end = value.find(' ', 1);
    ParseHexColor(value.substr(1, end == std::string::npos ? std::string::npos : end - 1),
                  &color);
    return color;
  }
  // Only the first four characters are compared, so other keys may follow the word.
  if (value.compare(0, 4, "None") == 0 || value.compare(0, 4, "none") == 0) {
    color.red = color.green = color.blue = 255;
    color.none = true;
    return color;
  }
  // The name ends where the next one- or two-letter key begins.
  size_t end = value.size();
  // Colour names may contain spaces, so a space alone does not end one. In "navy blue m white" the
  // space at 4 is followed by a longer word and is passed over; the one at 9 is followed by the
  // single letter m, which leaves "navy blue".
  for (size_t i = 0; i + 2 < value.size(); ++i) {
    if (value[i] == ' ' && value[i + 1] != ' ' &&
        (value[i + 2] == ' ' || (i + 3 < value.size() && value[i + 3] == ' '))) {
      end = i;
      break;
    }
  }
  while (end > 0 && value[end - 1] == ' ') --end;
  const std::string name = value.substr(0, end);
  if (!TOVANIC_LookupX11Color(name.c_str(), &color.red, &color.green, &color.blue)) {
    // "Unknown color name '" and the closing quote leave this much of the name.
    const size_t room = kMaxMessage - (sizeof("Unknown color name ''") - 1);
    // The fixed text takes 21 characters, which leaves 234 for the name and keeps the whole
    // message within kMaxMessage.
    throw "Unknown color name '" + name.substr(0, room) + "'";
  }
  return color;
}

const char* Extension() { return "xpm"; }

// Accepts the signature at any offset from 0 to 246 of a full 256-byte read, so text may precede
// it; a shorter read just shortens the scan.
bool Validate(TovanicIO* io, void* handle) {
  char buffer[kValidateBytes];
  const unsigned n = io->read_proc(buffer, 1, kValidateBytes, handle);
  if (n < 10) return false;
  for (unsigned i = 0; i + 10 <= n; ++i) {
    if (std::memcmp(buffer + i, "/* XPM */", 9) == 0) return true;
  }
  return false;
}

// Consumes the stream strictly in file order: the opening brace, the info string, one string per
// colour, then one string per row. Every format error is thrown as a std::string and ends in the
// handler below, which reports it and makes the result null.
TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  // Declared outside the try block so that the handlers can unload a partly filled bitmap.
  TovanicBitmap* bitmap = nullptr;
  try {
    char c = 0;
    do {
      if (io->read_proc(&c, 1, 1, handle) != 1) throw std::string("Could not find starting brace");
    } while (c != '{');

    std::string text;
    if (!ReadXpmString(io, handle, &text)) throw std::string("Error reading info string");
    int width = 0, height = 0, colors = 0, cpp = 0;
    // Fields after the first four numbers are ignored. For example, "16 16 2 1" is a 16 x 16 image
    // with two colours and one character per pixel.
    if (std::sscanf(text.c_str(), "%d %d %d %d", &width, &height, &colors, &cpp) != 4 ||
        width <= 0 || height <= 0 || colors <= 0 || cpp <= 0) {
      throw std::string("Improperly formed info string");
    }
    // Up to 256 colours, each number 0..255 fits the single byte of an 8-bit pixel, so the cast of
    // i below loses nothing.
    const bool palette = colors <= 256;
    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0,
                                  width, height, palette ? 8 : 24, 0, 0, 0, 0);
    if (bitmap == nullptr) {
      throw std::string(
          "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory");
    }

    const size_t keyLength = static_cast<size_t>(cpp);
    // Keyed by exactly cpp characters, spaces included, since a space is a valid pixel character.
    std::map<std::string, ColorRecord> table;
    RGBQUAD* entries = TOVANIC_GetPalette(bitmap);
    for (int i = 0; i < colors; ++i) {
      if (!ReadXpmString(io, handle, &text) || text.size() < keyLength) {
        throw std::string("Error reading color strings");
      }
      ColorRecord color = ParseColor(text.substr(keyLength));
      if (palette) {
        color.number = static_cast<uint8_t>(i);
        entries[i].rgbBlue = color.blue;
        entries[i].rgbGreen = color.green;
        entries[i].rgbRed = color.red;
        // "None" stays white for callers that ignore alpha, and is transparent for those
        // that read the palette's alpha.
        if (color.none) entries[i].rgbReserved = 0;
      }
      // When a key is defined twice the later colour wins; in a palette bitmap the earlier entry
      // stays but no pixel refers to it through that key.
      table[text.substr(0, keyLength)] = color;
    }
    // Returning only after the colour strings gives header-only callers the filled palette too.
    if (headerOnly) return bitmap;

    std::string key;
    for (int y = 0; y < height; ++y) {
      if (!ReadXpmString(io, handle, &text)) throw std::string("Error reading pixel strings");
      uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, y);
      for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
        // Pixels beyond a short string keep colour 0.
        ColorRecord color;
        // With two characters per pixel and a string of five, pixels 0 and 1 are read, while pixel
        // 2 would need six characters and keeps the default record.
        if ((x + 1) * keyLength <= text.size()) {
          key.assign(text, x * keyLength, keyLength);
          // A key that was never defined gets a default record from the map: palette index 0, or
          // black in a 24-bit bitmap.
          color = table[key];
        }
        if (palette) {
          row[x] = color.number;
        } else {
          // 24-bit pixels are stored blue, green, red; SaveStandard reads them back in the same
          // order.
          row[3 * x] = color.blue;
          row[3 * x + 1] = color.green;
          row[3 * x + 2] = color.red;
        }
      }
    }
    return bitmap;
  } catch (const std::string& message) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "%s", message.c_str());
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "Memory allocation failed");
  }
  return nullptr;
}

// The code of colour n: base-92 digits, most significant first, right-aligned in cpp
// characters.
std::string Code(size_t n, size_t cpp) {
  char digits[16];
  size_t count = 0;
  // Runs at least once, so colour 0 still gets one digit. The limit of 15 keeps count inside
  // digits.
  do {
    digits[count++] = kCodeDigits[n % 92];
    n /= 92;
  } while (n != 0 && count < 15);
  // A cpp of 0 asks for the bare digits, which SaveStandard uses to measure a code. Code(93, 3)
  // yields the digits 1 and 1, and so " ..".
  std::string code(cpp > count ? cpp - count : 0, ' ');
  while (count > 0) code.push_back(digits[--count]);
  return code;
}

// The text goes out as a single item, so success is a returned count of 1. Empty text succeeds
// without calling write_proc.
bool Write(TovanicIO* io, void* handle, const std::string& text) {
  if (text.empty()) return true;
  return io->write_proc(const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 1,
                        handle) == 1;
}

// Works in two passes, because the width of the codes depends on how many colours there are: the
// first numbers the colours and remembers each pixel's number, the second writes. Expects 8-bit or
// 24-bit pixels, which Save ensures.
bool SaveStandard(TovanicIO* io, TovanicBitmap* bitmap, void* handle) {
  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);
  const bool palette = TOVANIC_GetBPP(bitmap) == 8;
  const RGBQUAD* entries = TOVANIC_GetPalette(bitmap);
  const size_t w = static_cast<size_t>(width);

  // This piece ends with an open quote that a later one closes. The header, colour and pixel parts
  // all join this way, so their order and separators must change together.
  if (!Write(io, handle,
             "/* XPM */\nstatic char *tovanic[] = {\n"
             "/* width height num_colors chars_per_pixel */\n\"")) {
    return false;
  }

  // Colour numbers in order of first appearance, rows from the top.
  std::vector<ColorRecord> colors;
  // -1 marks a palette index not met yet. Numbers follow indexes, not colours, so two used entries
  // of equal colour are written as two colours.
  std::vector<int> paletteNumbers(palette ? 256 : 0, -1);
  std::unordered_map<uint32_t, size_t> rgbNumbers;
  std::vector<size_t> pixels(w * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, y);
    for (size_t x = 0; x < w; ++x) {
      size_t number = 0;
      if (palette) {
        int& known = paletteNumbers[row[x]];
        if (known < 0) {
          known = static_cast<int>(colors.size());
          const RGBQUAD e = entries != nullptr ? entries[row[x]] : RGBQUAD{0, 0, 0, 0};
          colors.push_back(ColorRecord{e.rgbRed, e.rgbGreen, e.rgbBlue, 0});
        }
        number = static_cast<size_t>(known);
      } else {
        const uint8_t* p = row + 3 * x;
        const uint32_t key = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16);
        // emplace inserts only a new key, with the current list size as its number; pushing the
        // record right afterwards keeps number and position equal. A known key returns its earlier
        // number.
        auto found = rgbNumbers.emplace(key, colors.size());
        if (found.second) colors.push_back(ColorRecord{p[2], p[1], p[0], 0});
        number = found.first->second;
      }
      pixels[static_cast<size_t>(y) * w + x] = number;
    }
  }

  size_t cpp = 1;
  if (!colors.empty()) {
    // 93 colours give a quotient just above 1 and so two characters, which the last code, 92,
    // needs.
    cpp = static_cast<size_t>(std::log(static_cast<double>(colors.size())) / kLogCodeBase) + 1;
    // Every code must fit its field.
    const size_t longest = Code(colors.size() - 1, 0).size();
    if (cpp < longest) cpp = longest;
  }

  char values[64];
  std::snprintf(values, sizeof values, "%d %d %d %d", width, height,
                static_cast<int>(colors.size()), static_cast<int>(cpp));
  if (!Write(io, handle, values) || !Write(io, handle, "\",\n/* colors */\n\"")) return false;
  for (size_t i = 0; i < colors.size(); ++i) {
    char hex[16];
    // The leading space separates the code from the c key; ParseColor depends on it when the file
    // is loaded again.
    std::snprintf(hex, sizeof hex, " c #%02x%02x%02x", colors[i].red, colors[i].green,
                  colors[i].blue);
    if (i > 0 && !Write(io, handle, "\",\n\"")) return false;
    if (!Write(io, handle, Code(i, cpp) + hex)) return false;
  }
  if (!Write(io, handle, "\",\n/* pixels */\n\"")) return false;
  std::vector<std::string> codes(colors.size());
  // Built once per colour, so the pixel loop only appends ready strings.
  for (size_t i = 0; i < colors.size(); ++i) codes[i] = Code(i, cpp);
  std::string line;
  for (int y = 0; y < height; ++y) {
    line.clear();
    if (y > 0) line = "\",\n\"";
    for (size_t x = 0; x < w; ++x) line += codes[pixels[static_cast<size_t>(y) * w + x]];
    if (!Write(io, handle, line)) return false;
  }
  return Write(io, handle, "\"\n};\n");
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int /*flags*/,
          void* /*data*/, double /*quality*/) {
  if (io == nullptr || handle == nullptr || bitmap == nullptr || !TOVANIC_HasPixels(bitmap)) {
    return false;
  }
  try {
    const int bpp = TOVANIC_GetBPP(bitmap);
    const bool standard = TOVANIC_GetImageType(bitmap) == TOVANIC_IT_BITMAP;
    // These two layouts are written straight from the caller's bitmap, without a copy.
    if (standard && (bpp == 8 || bpp == 24)) return SaveStandard(io, bitmap, handle);
    // Other depths are written from a copy at 8 bits (palette depths) or 24 bits.
    std::unique_ptr<TovanicBitmap, void (*)(TovanicBitmap*)> converted(
        standard && bpp <= 8 ? TOVANIC_ConvertTo8Bits(bitmap) : TOVANIC_ConvertTo24Bits(bitmap),
        TOVANIC_Unload);
    // A failed conversion, or one that did not give a standard bitmap, ends the save before
    // anything is written.
    if (converted == nullptr || TOVANIC_GetImageType(converted.get()) != TOVANIC_IT_BITMAP) {
      return false;
    }
    const int depth = TOVANIC_GetBPP(converted.get());
    if (depth != 8 && depth != 24) return false;
    return SaveStandard(io, converted.get(), handle);
  } catch (const std::bad_alloc&) {
    // The stream may already hold the beginning of the file, because SaveStandard allocates after
    // its first write.
    return false;
  }
}

}  // namespace

// Stores the format id that Load passes along with its error messages, and hooks the four
// callbacks into the plug-in record.
void InitXPM(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
