// PNM plug-in: loads P1 to P6 (plain text and raw binary, samples up to 65535) and saves
// 1-, 8- and 24-bit standard bitmaps and 16-bit grey and RGB bitmaps, binary or plain.
#include "imageplug/codecs/builtin/pnm/PluginPNM.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::pnm {

namespace {

// Reads and writes the six PNM variants through the caller's I/O callbacks. InitPNM stores the
// format id and hands out the functions here. Load parses the header with ReadPnmInt, checks that
// the stream can hold the pixels, creates the bitmap and fills it in file order, row by row. Parse
// failures travel as thrown C strings, which Load turns into a message and a null result. Save
// picks its form from image type and bit depth and sends its output through Writer, which
// remembers the first failure.
int s_format_id = -1;

// Thrown as const char* and caught by that type in Load, so a new error text must be thrown as the
// same type to reach that handler.
const char* const kParsingError = "Parsing error";
const char* const kInvalidMagic = "Invalid magic number";
const char* const kDibAllocation =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

const char* Extension() { return "pbm,pgm,ppm"; }

// Measures the stream from its absolute start and looks for the signature there, not at the
// position on entry. After a match the stream stands two bytes in.
bool Validate(TovanicIO* io, void* handle) {
  if (io->seek_proc(handle, 0, SEEK_END) != 0) return false;
  const int64_t size = io->tell_proc(handle);
  if (io->seek_proc(handle, 0, SEEK_SET) != 0) return false;
  if (size < 3) return false;
  uint8_t magic[2] = {0, 0};
  if (io->read_proc(magic, 1, 2, handle) != 2) return false;
  return magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
}

// Reads exactly size bytes or throws.
void ReadExactly(TovanicIO* io, void* handle, uint8_t* buffer, size_t size) {
  if (size == 0) return;
  // With an item size of 1 the callback's result is a byte count, so a short read shows up as a
  // mismatch.
  if (io->read_proc(buffer, 1, static_cast<unsigned>(size), handle) != size) throw kParsingError;
}

// sample × 255 / maximum in integers, kept to 8 bits.
inline uint8_t Scale8(uint64_t sample, uint64_t maximum) {
  // The division truncates: sample 7 of maximum 15 gives 1785 / 15 = 119. The maximum cannot be
  // zero, because Load refuses values below 1.
  return static_cast<uint8_t>((sample * 255u / maximum) & 0xFFu);
}

// The integer part of sample × 65535.0 / maximum, kept to 16 bits.
inline uint16_t Scale16(uint64_t sample, uint64_t maximum) {
  // With a maximum of 65535 the sample comes back unchanged; sample 1 of maximum 1023 gives 64.06,
  // stored as 64.
  const double v = static_cast<double>(sample) * 65535.0 / static_cast<double>(maximum);
  return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu);
}

// One pixel of plain PBM data: a single digit, whitespace and comments skipped before it
// (netpbm writes the digits of a row without separators).
int ReadPbmDigit(TovanicIO* io, void* handle) {
  // Each call takes one digit, so "1011" yields four pixels where ReadPnmInt would yield one
  // number.
  uint8_t c = 0;
  for (;;) {
    if (io->read_proc(&c, 1, 1, handle) != 1) throw kParsingError;
    if (c == '#') {
      do {
        // The end of the stream inside a comment throws too, which keeps this loop from running on
        // without input.
        if (io->read_proc(&c, 1, 1, handle) != 1) throw kParsingError;
      } while (c != '\n');
    } else if (c >= '0' && c <= '9') {
      return c - '0';
    }
  }
}

// Whether the stream holds at least need more bytes (true when it cannot tell).
bool HasBytes(TovanicIO* io, void* handle, uint64_t need) {
  const int64_t here = io->tell_proc(handle);
  // When the size cannot be found the answer is true, and the later reads are left to discover a
  // short stream.
  if (here < 0 || io->seek_proc(handle, 0, SEEK_END) != 0) return true;
  const int64_t end = io->tell_proc(handle);
  // The pixel data is read from this position next, so a failed return to it ends the load.
  if (io->seek_proc(handle, here, SEEK_SET) != 0) throw kParsingError;
  return end >= here && static_cast<uint64_t>(end - here) >= need;
}

// ReadPnmInt builds its result from digits alone and saturates, so it is not negative and the cast
// keeps its value.
inline uint64_t Sample(TovanicIO* io, void* handle) {
  return static_cast<uint64_t>(ReadPnmInt(io, handle));
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  // Declared outside the try block, like bitmap, because the handler needs both: the signature to
  // decide on a message, the bitmap to release it.
  uint8_t id[2] = {0, 0};
  TovanicBitmap* bitmap = nullptr;
  try {
    if (io->read_proc(&id[0], 1, 1, handle) != 1) throw kInvalidMagic;
    if (io->read_proc(&id[1], 1, 1, handle) != 1) throw kInvalidMagic;
    if (id[0] != 'P' || id[1] < '1' || id[1] > '6') throw kInvalidMagic;
    const int kind = id[1] - '0';

    const int width = ReadPnmInt(io, handle);
    const int height = ReadPnmInt(io, handle);
    // Plain and binary bitmaps (P1, P4) have no maximum in their header; 1 also keeps them out of
    // the 16-bit paths.
    int maximum = 1;
    if (kind != 1 && kind != 4) {
      maximum = ReadPnmInt(io, handle);
      if (maximum < 1 || maximum > 65535) {
        TOVANIC_OutputMessageProc(s_format_id, "Invalid max value : %d", maximum);
        // The message with the value is already out; a null text tells the handler to clean up
        // without a second one.
        throw static_cast<const char*>(nullptr);
      }
    }
    const bool wide = maximum > 255;
    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;

    TOVANIC_IMAGE_TYPE type = TOVANIC_IT_BITMAP;
    int bpp = 1;
    switch (kind) {
      case 2: case 5:
        // Any maximum above 255 selects 16-bit samples, and the samples are then scaled to the
        // full range, so a maximum of 1023 also ends up spanning 0 to 65535.
        type = wide ? TOVANIC_IT_UINT16 : TOVANIC_IT_BITMAP;
        bpp = wide ? 16 : 8;
        break;
      case 3: case 6:
        type = wide ? TOVANIC_IT_RGB16 : TOVANIC_IT_BITMAP;
        bpp = wide ? 48 : 24;
        break;
      default:
        break;
    }
    // Pixel data the stream cannot hold is refused before the bitmap is allocated: every
    // binary row takes its bytes, every plain value at least one character.
    if (!headerOnly && width > 0 && height > 0) {
      const uint64_t w64 = static_cast<uint64_t>(width);
      // A P4 row of width 10 takes 2 bytes. A P6 row of width 10 with maximum 65535 takes 10 × 3 ×
      // 2 = 60 bytes, while the plain P3 row counts 30, one character a value whatever the
      // maximum.
      const uint64_t perRow = kind == 4 ? (w64 + 7) / 8
                              : kind == 1 ? w64
                                          : w64 * ((kind == 3 || kind == 6) ? 3 : 1) *
                                                ((kind >= 5 && maximum > 255) ? 2 : 1);
      // The product may pass 64 bits (width and height come from the file): saturated.
      const unsigned __int128 need =
          static_cast<unsigned __int128>(perRow) * static_cast<uint64_t>(height);
      // The saturated value is larger than any distance between two int64_t positions, so such a
      // size is refused whenever the stream's length is known.
      if (!HasBytes(io, handle, need > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(need)))
        throw kParsingError;
    }
    bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, type, TOVANIC_ALPHA_NONE, 0, width, height,
                                  bpp, 0, 0, 0, 0);
    if (bitmap == nullptr) throw kDibAllocation;
    if (bpp == 1) {
      // Entry 0 is black and entry 1 white, the reverse of the file, where 1 is black. The pixel
      // loops for P1 and P4 therefore invert what they read.
      RGBQUAD* pal = bitmap->palette;
      pal[0].rgbRed = pal[0].rgbGreen = pal[0].rgbBlue = 0;
      pal[1].rgbRed = pal[1].rgbGreen = pal[1].rgbBlue = 255;
    } else if (bpp == 8) {
      // A grey ramp, so that each scaled sample used as an index shows its own value.
      for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        bitmap->palette[i].rgbRed = bitmap->palette[i].rgbGreen = bitmap->palette[i].rgbBlue = v;
      }
    }
    // The palette is filled before this return, so a header-only bitmap has it as well.
    if (headerOnly) return bitmap;

    const uint64_t m = static_cast<uint64_t>(maximum);
    const size_t w = static_cast<size_t>(bitmap->header.biWidth);
    const int h = bitmap->header.biHeight;
    const size_t samplesPerPixel = (kind == 3 || kind == 6) ? 3 : 1;
    const size_t sampleBytes = wide ? 2 : 1;
    std::vector<uint8_t> row;
    // The binary grey and colour kinds need a row buffer for scaling and reordering. P4 is read
    // straight into the bitmap row, and the plain kinds are parsed value by value.
    if (kind == 5 || kind == 6) row.resize(w * samplesPerPixel * sampleBytes);

    for (int y = 0; y < h; ++y) {
      // The file starts with the top row, while the index here counts from the bottom: with h 4,
      // file row 0 goes to index 3 and file row 3 to index 0.
      uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, h - 1 - y);
      switch (kind) {
        case 1:
          for (size_t x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x 10 falls in byte 1 with mask 0x20.
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
            if (ReadPbmDigit(io, handle) == 0) {
              // Digit 0 is white, which is palette entry 1, so it sets the bit; any other digit
              // clears it.
              line[x >> 3] |= mask;
            } else {
              line[x >> 3] &= static_cast<uint8_t>(~mask);
            }
          }
          break;
        case 4: {
          // Rows are padded to whole bytes in the file, so width 10 reads 2 bytes and the next row
          // starts on a fresh byte.
          const size_t bytes = (w + 7) / 8;
          ReadExactly(io, handle, line, bytes);
          for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
          break;
        }
        case 2:
          if (wide) {
            uint16_t* out = reinterpret_cast<uint16_t*>(line);
            for (size_t x = 0; x < w; ++x) out[x] = Scale16(Sample(io, handle), m);
          } else {
            for (size_t x = 0; x < w; ++x) line[x] = Scale8(Sample(io, handle), m);
          }
          break;
        case 3:
          if (wide) {
            uint16_t* out = reinterpret_cast<uint16_t*>(line);
            // 16-bit colour keeps the file's order of red, green, blue; the 8-bit branch below
            // stores blue first.
            for (size_t i = 0; i < w * 3; ++i) out[i] = Scale16(Sample(io, handle), m);
          } else {
            for (size_t x = 0; x < w; ++x) {
              // Three separate statements fix the order of the reads, since each call advances the
              // stream.
              const uint8_t r = Scale8(Sample(io, handle), m);
              const uint8_t g = Scale8(Sample(io, handle), m);
              const uint8_t b = Scale8(Sample(io, handle), m);
              line[x * 3 + 0] = b;
              line[x * 3 + 1] = g;
              line[x * 3 + 2] = r;
            }
          }
          break;
        case 5:
        case 6: {
          ReadExactly(io, handle, row.data(), row.size());
          const size_t count = w * samplesPerPixel;
          if (wide) {
            uint16_t* out = reinterpret_cast<uint16_t*>(line);
            // File samples have the high byte first: 0x12, 0x34 becomes 0x1234 = 4660 before
            // scaling, whatever the byte order of the machine.
            for (size_t i = 0; i < count; ++i)
              out[i] = Scale16((static_cast<uint64_t>(row[2 * i]) << 8) | row[2 * i + 1], m);
          } else if (kind == 5) {
            for (size_t i = 0; i < count; ++i) line[i] = Scale8(row[i], m);
          } else {
            for (size_t x = 0; x < w; ++x) {
              line[x * 3 + 0] = Scale8(row[x * 3 + 2], m);
              line[x * 3 + 1] = Scale8(row[x * 3 + 1], m);
              line[x * 3 + 2] = Scale8(row[x * 3 + 0], m);
            }
          }
          break;
        }
        default:
          break;
      }
    }
    return bitmap;
  } catch (const char* text) {
    // A failure in the middle of the pixels gives up the whole bitmap, so the caller gets null and
    // not a partly filled picture.
    TOVANIC_Unload(bitmap);
    // Data whose second byte is not a PNM digit is turned down without a message.
    if (text != nullptr && id[1] >= '1' && id[1] <= '6') TOVANIC_OutputMessageProc(s_format_id, text);
    return nullptr;
  }
}

// Writes everything or reports false.
class Writer {
 public:
  Writer(TovanicIO* io, void* handle) : io_(io), handle_(handle) {}
  // After the first failed write ok_ stays false and nothing more is sent, so callers may issue
  // several writes and test ok() once at the end.
  bool Put(const void* data, size_t size) {
    if (!ok_ || size == 0) return ok_;
    // The cast is needed because the write callback takes a non-const pointer.
    ok_ = io_->write_proc(const_cast<void*>(data), 1, static_cast<unsigned>(size), handle_) ==
          size;
    return ok_;
  }
  bool Text(const char* text) { return Put(text, strlen(text)); }
  bool ok() const { return ok_; }

 private:
  TovanicIO* io_;
  void* handle_;
  bool ok_ = true;
};

// Plain-text values separated by spaces, a line feed once a line passes its limit.
class TextRows {
 public:
  // width is the number of characters in one Value text, and limit the length a line may reach
  // before the next line feed.
  TextRows(Writer& out, int width, int limit) : out_(out), width_(width), limit_(limit) {}
  bool Value(const char* text) {
    if (!out_.Text(text)) return false;
    // The fixed width is added without measuring the text, so the formats in Save must produce
    // exactly that many characters.
    length_ += width_;
    if (length_ > limit_) {
      length_ = 0;
      return out_.Text("\n");
    }
    return true;
  }

 private:
  Writer& out_;
  int width_;
  int limit_;
  int length_ = 0;
};

// Set bits of a 1-bit bitmap are written as they are when they stand for black (palette
// entry 1 darker than entry 0), else inverted: the file's 1 is black.
bool SetBitIsBlack(const TovanicBitmap* bitmap) {
  const RGBQUAD* pal = bitmap->palette;
  // Without a palette a set bit counts as white, and Save inverts the data.
  if (pal == nullptr) return false;
  // The weights favour green and add up to 255. Two entries of equal brightness also give false.
  auto luma = [](const RGBQUAD& c) { return 54u * c.rgbRed + 182u * c.rgbGreen + 19u * c.rgbBlue; };
  return luma(pal[1]) < luma(pal[0]);
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
          void* /*data*/, double /*quality*/) {
  // Checked before any output, so a bitmap without pixels leaves the stream untouched.
  if (bitmap == nullptr || handle == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr)
    return false;
  const int type = bitmap->image_type;
  const int bpp = bitmap->header.biBitCount;
  // The order of these values indexes kBinaryMagic, kWidth and kLimit; a new form needs an entry
  // at the same place in each.
  enum Form { kBit, kGrey8, kRgb8, kGrey16, kRgb16 } form;
  if (type == TOVANIC_IT_BITMAP && bpp == 1) {
    form = kBit;
  } else if (type == TOVANIC_IT_BITMAP && bpp == 8) {
    form = kGrey8;
  } else if (type == TOVANIC_IT_BITMAP && bpp == 24) {
    form = kRgb8;
  } else if (type == TOVANIC_IT_UINT16 && bpp == 16) {
    form = kGrey16;
  } else if (type == TOVANIC_IT_RGB16 && bpp == 48) {
    form = kRgb16;
  } else {
    return false;
  }
  const bool binary = flags == 0;
  static const int kBinaryMagic[] = {4, 5, 6, 5, 6};
  // Each plain format number is three below its binary one: kRgb8 gives 6 or 3.
  const int magic = binary ? kBinaryMagic[form] : kBinaryMagic[form] - 3;
  const int width = bitmap->header.biWidth;
  const int height = bitmap->header.biHeight;

  Writer out(io, handle);
  char text[64];
  snprintf(text, sizeof text, "P%d\n%d %d\n", magic, width, height);
  out.Text(text);
  // Bitmap files have no maximum line; writing one would shift the pixel data for a reader.
  if (form != kBit) {
    snprintf(text, sizeof text, "%d\n", (form == kGrey16 || form == kRgb16) ? 65535 : 255);
    out.Text(text);
  }
  const size_t w = static_cast<size_t>(width);
  const uint8_t invert = (form == kBit && !SetBitIsBlack(bitmap)) ? 0xFF : 0x00;

  if (binary) {
    const size_t rowBytes = form == kBit     ? (w + 7) / 8
                            : form == kGrey8 ? w
                            : form == kRgb8  ? w * 3
                            : form == kGrey16 ? w * 2
                                              : w * 6;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < height && out.ok(); ++y) {
      const uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, height - 1 - y);
      switch (form) {
        case kBit:
          for (size_t i = 0; i < rowBytes; ++i) row[i] = line[i] ^ invert;
          // Clears the padding bits after the last pixel. For w 10, 0xFF00 >> 2 ends in 0xC0,
          // which keeps the two used bits.
          if (w % 8 != 0) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (w % 8));
          break;
        case kGrey8:
          memcpy(row.data(), line, rowBytes);
          break;
        case kRgb8:
          for (size_t x = 0; x < w; ++x) {
            row[x * 3 + 0] = line[x * 3 + 2];
            row[x * 3 + 1] = line[x * 3 + 1];
            row[x * 3 + 2] = line[x * 3 + 0];
          }
          break;
        case kGrey16:
        case kRgb16: {
          const uint16_t* in = reinterpret_cast<const uint16_t*>(line);
          for (size_t i = 0; i < rowBytes / 2; ++i) {
            // High byte first, as Load expects for a maximum of 65535.
            row[2 * i] = static_cast<uint8_t>(in[i] >> 8);
            row[2 * i + 1] = static_cast<uint8_t>(in[i] & 0xFF);
          }
          break;
        }
      }
      out.Put(row.data(), rowBytes);
    }
    return out.ok();
  }

  // Characters per value and the limit per form. With kGrey8, 16 values make 64, and the 17th
  // makes 68, over 66, so the line ends there. The longest line of the five forms is 70
  // characters. Line lengths run on across bitmap rows, since nothing resets them at a row's end.
  static const int kWidth[] = {2, 4, 12, 6, 18};
  static const int kLimit[] = {68, 66, 58, 64, 52};
  TextRows rows(out, kWidth[form], kLimit[form]);
  for (int y = 0; y < height && out.ok(); ++y) {
    const uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, height - 1 - y);
    const uint16_t* in16 = reinterpret_cast<const uint16_t*>(line);
    for (size_t x = 0; x < w && out.ok(); ++x) {
      switch (form) {
        case kBit: {
          // For x 10 this takes byte 1 and shifts by 5. After the inversion a set bit means black,
          // the file's 1.
          const bool set = (((line[x >> 3] ^ invert) >> (7 - (x & 7))) & 1) != 0;
          snprintf(text, sizeof text, "%c ", set ? '1' : '0');
          break;
        }
        case kGrey8:
          snprintf(text, sizeof text, "%3d ", line[x]);
          break;
        case kRgb8:
          snprintf(text, sizeof text, "%3d %3d %3d ", line[x * 3 + 2], line[x * 3 + 1],
                   line[x * 3]);
          break;
        case kGrey16:
          snprintf(text, sizeof text, "%5d ", in16[x]);
          break;
        case kRgb16:
          snprintf(text, sizeof text, "%5d %5d %5d ", in16[x * 3], in16[x * 3 + 1],
                   in16[x * 3 + 2]);
          break;
      }
      // The result can be ignored because both loops test out.ok().
      rows.Value(text);
    }
  }
  return out.ok();
}

}  // namespace

// Also used for plain pixel values. Consuming just one character after the number matters for
// binary files: the raw data begins right after the single separator that ends the header.
int ReadPnmInt(TovanicIO* io, void* handle) {
  uint8_t c = 0;
  for (;;) {
    if (io->read_proc(&c, 1, 1, handle) != 1) throw kParsingError;
    if (c == '#') {
      do {
        if (io->read_proc(&c, 1, 1, handle) != 1) throw kParsingError;
      } while (c != '\n');
      continue;
    }
    if (c >= '0' && c <= '9') break;
  }
  int value = 0;
  for (;;) {
    const int digit = c - '0';
    // Tests before multiplying, so the int cannot overflow. 214748364 followed by 7 gives INT_MAX
    // exactly; followed by 8 the bound drops to 214748363 and the value saturates, where it then
    // stays for further digits.
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    if (io->read_proc(&c, 1, 1, handle) != 1) throw kParsingError;
    if (c < '0' || c > '9') return value;
  }
}

}  // namespace tovanic::pnm

void InitPNM(Plugin* plugin, int format_id) {
  using namespace tovanic::pnm;
  // Messages from Load carry this id, so it is set before the functions are handed out.
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
