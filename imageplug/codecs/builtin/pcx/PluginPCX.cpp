// ZSoft PCX reader: 1-bit, 4-bit (one plane or four 1-bit planes), 8-bit palette or grey and
// 24-bit images in three 8-bit planes, raw or run-length coded.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

// Checks the signature, reads the 128-byte header, creates the bitmap with its resolution and
// palette, then decodes line by line into a scratch buffer and rearranges the planes into bitmap
// rows. RleReader keeps its buffer position between lines, so one reader must serve the whole
// image. The 8-bit palette sits at the end of the file, so Load seeks there and back before
// decoding. Data that ends early gives a partly filled bitmap rather than a failure. InitPCX
// stores the format id used in error messages.
int s_format_id = -1;

constexpr size_t kHeaderSize = 128;
constexpr size_t kReadBufferSize = 2048;
// Used as a distance back from the end of the file.
constexpr int64_t kVgaPaletteSize = 769;  // marker byte and 256 RGB triples
constexpr uint8_t kVgaPaletteMarker = 0x0C;

const char kAllocationFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

using tovanic::byte_order::Le16;

// Moves the stream on by four bytes, so Load has to seek back before it reads the header. Accepted
// are a first byte of 10, a version up to 5, an encoding of 0 or 1, and 1, 4 or 8 bits per plane.
bool HasSignature(TovanicIO* io, void* handle) {
  uint8_t s[4];
  if (io->read_proc(s, 1, 4, handle) != 4) return false;
  return s[0] == 10 && s[1] <= 5 && s[2] <= 1 && (s[3] == 1 || s[3] == 4 || s[3] == 8);
}

// Run-length packets taken from a 2048-byte read buffer that carries over from row to row.
class RleReader {
 public:
  RleReader(TovanicIO* io, void* handle) : io_(io), handle_(handle), buffer_(kReadBufferSize) {}

  // Produces the line's bytes; a run reaching the end of the line is cut there. What the
  // stream no longer provides stays as it was.
  void DecodeLine(uint8_t* line, size_t length) {
    size_t written = 0;
    while (written < length && !ended_) {
      // A packet takes up to two bytes, so two are made available first where the stream still has
      // them. A lone last byte can still be used as a literal.
      if (available_ - position_ < 2) Refill();
      if (position_ >= available_) {
        ended_ = true;
        break;
      }
      const uint8_t byte = buffer_[position_++];
      // Bytes from 0xC0 up carry a count in their low six bits: 0xC5 repeats the next byte 5
      // times, and 0xC0, whose count is zero, 256 times. Lower bytes stand for themselves.
      if (byte >= 0xC0) {
        if (position_ >= available_) {
          ended_ = true;
          break;
        }
        size_t count = byte & 0x3F;
        if (count == 0) count = 256;
        const uint8_t value = buffer_[position_++];
        // The part of a run beyond the line is dropped, not carried into the next line.
        if (count > length - written) count = length - written;
        std::memset(line + written, value, count);
        written += count;
      } else {
        line[written++] = byte;
      }
    }
  }

  // Turns true when a byte was needed and missing. A line that finishes exactly on the last byte
  // leaves it false, and the following line then sets it.
  bool ended() const { return ended_; }

 private:
  void Refill() {
    size_t kept = 0;
    // Called with at most one unread byte, which moves to the front so that a count and its value
    // aren't separated at the buffer's edge.
    if (available_ - position_ == 1) {
      buffer_[0] = buffer_[position_];
      kept = 1;
    }
    const unsigned got = io_->read_proc(buffer_.data() + kept, 1,
                                        static_cast<unsigned>(kReadBufferSize - kept), handle_);
    position_ = 0;
    available_ = kept + got;
  }

  TovanicIO* io_;
  void* handle_;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  size_t available_ = 0;
  bool ended_ = false;
};

const char* Extension() { return "pcx"; }

bool Validate(TovanicIO* io, void* handle) { return HasSignature(io, handle); }

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (io == nullptr || handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    // The image may begin partway into the stream, so later seeks to the pixel data are relative
    // to this position.
    const int64_t start = io->tell_proc(handle);
    const bool signature = HasSignature(io, handle);
    if (io->seek_proc(handle, start, SEEK_SET) != 0 || !signature) throw "Invalid magic number";

    uint8_t header[kHeaderSize];
    if (io->read_proc(header, kHeaderSize, 1, handle) != 1) throw "Parsing error";
    const bool rle = header[2] == 1;
    const int bitsPerPlane = header[3];
    const int xMin = Le16(header + 4);
    const int yMin = Le16(header + 6);
    const int xMax = Le16(header + 8);
    const int yMax = Le16(header + 10);
    const int planes = header[65];
    const size_t bytesPerLine = Le16(header + 66);
    const int paletteInfo = Le16(header + 68);
    // A window whose maximum lies before its minimum holds no image.
    if (xMax < xMin || yMax < yMin) throw "Unsupported format";
    // Both window edges are inclusive: 0 to 639 is 640 pixels.
    const int width = xMax - xMin + 1;
    const int height = yMax - yMin + 1;
    // Three planes of 8 bits give 24, and four planes of 1 bit give 4.
    const int bpp = planes * bitsPerPlane;

    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP,
                                  bpp == 24 ? TOVANIC_ALPHA_NONE : TOVANIC_ALPHA_STRAIGHT, 0,
                                  width, height, bpp, 0, 0, 0, 0);
    if (bitmap == nullptr) throw kAllocationFailed;

    // Converts dots per inch to dots per metre; the added half makes the later truncation round.
    // 300 becomes 11811.5 and is stored as 11811.
    const double dpmX = Le16(header + 12) / 0.0254 + 0.5;
    const double dpmY = Le16(header + 14) / 0.0254 + 0.5;
    TOVANIC_SetDotsPerMeterX(bitmap, static_cast<int>(static_cast<uint32_t>(dpmX)));
    TOVANIC_SetDotsPerMeterY(bitmap, static_cast<int>(static_cast<uint32_t>(dpmY)));

    RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
    if (bpp == 1 && palette != nullptr) {
      palette[0].rgbRed = palette[0].rgbGreen = palette[0].rgbBlue = 0;
      palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 255;
    } else if (bpp == 4 && palette != nullptr) {
      // The 16 colours are the 48 header bytes from offset 16 to 63.
      for (int i = 0; i < 16; ++i) {
        palette[i].rgbRed = header[16 + 3 * i];
        palette[i].rgbGreen = header[16 + 3 * i + 1];
        palette[i].rgbBlue = header[16 + 3 * i + 2];
      }
    } else if (bpp == 8 && palette != nullptr) {
      uint8_t marker = 0;
      bool vga = false;
      uint8_t vgaPalette[768];
      // The steps run in order and stop at the first failure, so the trailing palette counts only
      // if its marker and all 768 bytes are there. Otherwise a palette type of 2 gives a grey
      // ramp, and other types keep the palette the bitmap was created with.
      if (io->seek_proc(handle, -kVgaPaletteSize, SEEK_END) == 0 &&
          io->read_proc(&marker, 1, 1, handle) == 1 && marker == kVgaPaletteMarker &&
          io->read_proc(vgaPalette, sizeof vgaPalette, 1, handle) == 1) {
        vga = true;
      }
      for (int i = 0; i < 256; ++i) {
        if (vga) {
          palette[i].rgbRed = vgaPalette[3 * i];
          palette[i].rgbGreen = vgaPalette[3 * i + 1];
          palette[i].rgbBlue = vgaPalette[3 * i + 2];
        } else if (paletteInfo == 2) {
          const uint8_t v = static_cast<uint8_t>(i);
          palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
        }
      }
      // The palette search moved the stream, so it returns to the first byte after the header.
      if (io->seek_proc(handle, start + static_cast<int64_t>(kHeaderSize), SEEK_SET) != 0) {
        throw "Parsing error";
      }
    }
    // Placed after the palette work, so a header-only bitmap carries its size, resolution and
    // colours.
    if (headerOnly) return bitmap;

    // The bit total alone doesn't settle the layout: 4 bits may be one plane of 4 or four planes
    // of 1, and these are unpacked differently.
    const bool onePlane = planes == 1 && (bitsPerPlane == 1 || bitsPerPlane == 4 ||
                                          bitsPerPlane == 8);
    const bool fourPlanes = planes == 4 && bitsPerPlane == 1;
    const bool threePlanes = planes == 3 && bitsPerPlane == 8;
    if (!onePlane && !fourPlanes && !threePlanes) throw "Unsupported format";

    // A stored line holds the planes back to back: three planes of 640 bytes make 1920.
    const size_t lineLength = static_cast<size_t>(planes) * bytesPerLine;
    const size_t stride = TOVANIC_GetStride(bitmap);
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> line;
    std::vector<uint8_t> pixels;
    try {
      // The extra byte keeps the buffer from being empty when the header gives zero bytes per
      // line.
      line.resize(lineLength + 1);
      if (fourPlanes) pixels.resize(w + 1);
    } catch (const std::bad_alloc&) {
      throw "Memory allocation failed";
    }
    RleReader reader(io, handle);
    for (int y = 0; y < height; ++y) {
      // Bytes the decoder can't supply keep their old value, so without this a cut-off line would
      // repeat data from the line before.
      std::memset(line.data(), 0, lineLength);
      // Once the data runs out, the remaining rows stay as they are.
      bool more = true;
      if (rle) {
        // The planes are decoded as one stretch of bytes, so a run may cross from one plane into
        // the next.
        reader.DecodeLine(line.data(), lineLength);
        more = !reader.ended();
      } else if (lineLength != 0) {
        more = io->read_proc(line.data(), 1, static_cast<unsigned>(lineLength), handle) ==
               lineLength;
      }
      uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, y);
      if (onePlane) {
        // Only the row's own bytes are written.
        std::memcpy(row, line.data(), lineLength < stride ? lineLength : stride);
      } else if (fourPlanes) {
        std::memset(pixels.data(), 0, w);
        for (size_t p = 0; p < 4; ++p) {
          const uint8_t* plane = line.data() + p * bytesPerLine;
          // The second test stops at the plane's own end when the width exceeds what it holds; the
          // remaining pixels stay zero.
          for (size_t x = 0; x < w && x / 8 < bytesPerLine; ++x) {
            // Plane p contributes bit p of the index, so a pixel set in planes 0 and 2 gets colour
            // 5.
            if (plane[x / 8] & (0x80 >> (x % 8))) pixels[x] |= static_cast<uint8_t>(1u << p);
          }
        }
        for (size_t x = 0; x < w; x += 2) {
          uint8_t packed = static_cast<uint8_t>(pixels[x] << 4);
          // The left pixel takes the high half. With an odd width the last byte's low half stays
          // zero: 5 pixels fill 3 bytes.
          if (x + 1 < w) packed |= pixels[x + 1];
          row[x / 2] = packed;
        }
      } else {
        const uint8_t* red = line.data();
        const uint8_t* green = red + bytesPerLine;
        const uint8_t* blue = green + bytesPerLine;
        // Copies no further than the shorter of picture width and plane length, so a short plane
        // isn't read into its neighbour.
        const size_t inside = w < bytesPerLine ? w : bytesPerLine;
        for (size_t x = 0; x < inside; ++x) {
          row[3 * x + 2] = red[x];
          row[3 * x + 1] = green[x];
          row[3 * x] = blue[x];
        }
      }
      // Tested after the row is stored, so the part of the last line that did arrive is kept.
      if (!more) break;
    }
    return bitmap;
  } catch (const char* text) {
    // Handles the texts thrown above, kAllocationFailed included, since a thrown array becomes a
    // pointer to its characters.
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "%s", text);
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, "Memory allocation failed");
  }
  return nullptr;
}

}  // namespace

void InitPCX(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
