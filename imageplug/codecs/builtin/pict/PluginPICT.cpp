// PICT plug-in: reads the first raster image of a QuickDraw picture (bitmap, indexed or
// direct pixel map, packed or not, or a QuickTime JPEG); drawing opcodes are passed over.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imageplug/codecs/builtin/pict/PictOpcodes.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/Plugin.h"

namespace tovanic::pict {

namespace {

// Load walks the picture opcode by opcode until one announces a raster, reads what remains of that
// raster's header, allocates the bitmap and passes it to the row reader that suits the pixel size.
// JPEG data goes to the JPEG loader instead. Reader and the skip functions share one stream
// position, so each must consume exactly the bytes of its record or the next opcode is read from
// the wrong place. Errors travel as thrown text up to Load, which frees the bitmap and reports
// them under the id set by InitPICT.
int s_format_id = -1;

const char* const kInvalidFile = "Invalid PICT file";

const char* Extension() { return "pct,pict,pic"; }

// Offset 522 is the 512 bytes that Load also skips plus the 10 that it reads and ignores. The seek
// is absolute, so the picture has to start at the beginning of the stream. The signature is that
// of version 2, while Load also takes version 1.
bool Validate(TovanicIO* io, void* handle) {
  static const uint8_t kSignature[6] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
  if (io->seek_proc(handle, 522, SEEK_SET) != 0) return false;
  uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
  if (io->read_proc(bytes, 1, 6, handle) == 0) return false;
  return memcmp(bytes, kSignature, 6) == 0;
}

// Coordinates in stream order. Differences are taken as int, and ReadRect has refused inverted
// rectangles, so sizes read through it lie between 0 and 65535.
struct Rect {
  uint16_t top, left, bottom, right;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The 36 bytes that follow the bounds of a pixel map, in stream order. Decoding depends on
// pixelSize, cmpCount and the two resolutions; the other fields are read to keep the position
// right.
struct PixMap {
  uint16_t version, packType;
  uint32_t packSize, hRes, vRes;
  uint16_t pixelType, pixelSize, cmpCount, cmpSize;
  uint32_t planeBytes, table, reserved;
};

// kNone keeps the opcode loop in Load running. For kDirectBits the loop has already read bounds
// and pixel map; for kPixMap and kBitmap it has read just the row word, and the rest of the header
// is still to come.
enum class Raster { kNone, kDirectBits, kJpeg, kPixMap, kBitmap };

// Reads of the picture; every short read throws "Invalid PICT file".
class Reader {
 public:
  Reader(TovanicIO* io, void* handle) : io_(io), handle_(handle) {}

  // All or nothing: a partial read throws. Size 0 returns without touching the stream, which lets
  // PackedRow ask for an empty row.
  void Bytes(void* buffer, size_t size) {
    if (size != 0 && io_->read_proc(buffer, 1, static_cast<unsigned>(size), handle_) != size)
      throw kInvalidFile;
  }
  uint8_t U8() {
    uint8_t v;
    Bytes(&v, 1);
    return v;
  }
  uint16_t U16() {
    uint8_t b[2];
    Bytes(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
  }
  uint32_t U32() {
    uint8_t b[4];
    Bytes(b, 4);
    // The bytes are widened before the shift, since a first byte of 0x80 or more would not fit a
    // signed int when moved up by 24.
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
  }
  // Zero and negative counts do nothing, so a size word smaller than itself cannot move the stream
  // backwards.
  void Skip(int64_t count) {
    if (count <= 0) return;
    if (io_->seek_proc(handle_, count, SEEK_CUR) != 0) throw kInvalidFile;
  }
  int64_t Tell() { return io_->tell_proc(handle_); }

  // Top, left, bottom, right; an inverted rectangle is refused.
  Rect ReadRect() {
    Rect r;
    r.top = U16();
    r.left = U16();
    r.bottom = U16();
    r.right = U16();
    if (r.bottom < r.top || r.right < r.left) throw kInvalidFile;
    return r;
  }

  PixMap ReadPixMap() {
    PixMap p;
    p.version = U16();
    p.packType = U16();
    p.packSize = U32();
    p.hRes = U32();
    p.vRes = U32();
    p.pixelType = U16();
    p.pixelSize = U16();
    p.cmpCount = U16();
    p.cmpSize = U16();
    p.planeBytes = U32();
    p.table = U32();
    p.reserved = U32();
    return p;
  }

  // A colour table into table (256 entries); entries beyond index 255 are read and dropped.
  void ReadColorTable(RGBQUAD* table) {
    U32();  // seed
    const uint16_t flags = U16();
    // The stored word is the last index, so 255 means 256 entries; the widening lets 65535 mean
    // 65536 rather than wrap to 0.
    const uint32_t entries = static_cast<uint32_t>(U16()) + 1;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint16_t value = U16();
      // Components have 16 bits and the high byte is kept: 0xFFFF becomes 255.
      const uint8_t r = static_cast<uint8_t>(U16() >> 8);
      const uint8_t g = static_cast<uint8_t>(U16() >> 8);
      const uint8_t b = static_cast<uint8_t>(U16() >> 8);
      // With the top flag bit set, entries are numbered by position and their value word is
      // ignored; otherwise the value word names the slot, and one not below the entry count is an
      // error.
      const uint32_t index = (flags & 0x8000) ? i : value;
      if (index >= entries) throw "pixel value greater than color table size.";
      // SkipPattern passes a null table because it needs only the movement of the stream.
      if (index < 256 && table != nullptr) table[index] = RGBQUAD{b, g, r, 0};
    }
  }

  // One packed row: its byte count (one byte up to 250 row bytes, else two), then PackBits
  // packets of unit-byte units, unpacked into out up to capacity bytes. Returns bytes made.
  size_t PackedRow(size_t rowBytes, size_t unit, uint8_t* out, size_t capacity) {
    // 250 row bytes still use a one-byte count, 251 a 16-bit one. The whole packed row is taken at
    // once, so the stream stands at the next row however the packets turn out.
    const size_t count = rowBytes > 250 ? U16() : U8();
    packed_.resize(count);
    Bytes(packed_.data(), count);
    size_t i = 0;
    size_t o = 0;
    while (i < count) {
      const unsigned flag = packed_[i++];
      // A literal packet: flag 2 with unit 2 copies 6 bytes. The copy is cut to the packed bytes
      // left and to the room in out, but i moves past all the available input, so surplus output
      // is dropped without losing step.
      if (flag < 0x80) {
        const size_t n = (flag + 1u) * unit;
        const size_t available = n < count - i ? n : count - i;
        const size_t room = capacity - o;
        const size_t copy = available < room ? available : room;
        memcpy(out + o, packed_.data() + i, copy);
        o += copy;
        i += available;
      } else if (flag > 0x80) {
        // A repeat whose value is cut off by the end of the row ends the unpacking; what was made
        // so far stands.
        if (count - i < unit) break;
        const uint8_t* value = packed_.data() + i;
        i += unit;
        for (unsigned r = 0; r < 257u - flag; ++r) {
          const size_t room = capacity - o;
          const size_t copy = unit < room ? unit : room;
          memcpy(out + o, value, copy);
          o += copy;
        }
      }
    }
    return o;
  }

 private:
  TovanicIO* io_;
  void* handle_;
  // Holds the current packed row; as a member it lets its storage be used again for the next row.
  std::vector<uint8_t> packed_;
};

// The 16-bit pixels of a pattern or region skipped by their own size word.
void SkipRegion(Reader& in) {
  const uint16_t size = in.U16();
  // The size counts its own two bytes: 10 leaves 8 to skip.
  in.Skip(static_cast<int64_t>(size) - 2);
}

// Type 1 carries a whole pixel map with colour table and rows, which has to be parsed just to find
// its end; type 2 has a fixed length. Any other type throws, as its length is unknown.
void SkipPattern(Reader& in) {
  const uint16_t type = in.U16();
  if (type == 1) {
    in.Skip(8);
    const uint16_t word = in.U16();
    const Rect bounds = in.ReadRect();
    const PixMap pm = in.ReadPixMap();
    in.ReadColorTable(nullptr);
    int64_t rowBytes = pm.pixelSize <= 8 ? (word & 0x7FFF) : word;
    // A zero row word falls back on the width in pixels, doubled for 16-bit pixels.
    if (rowBytes == 0) rowBytes = pm.pixelSize == 16 ? 2 * bounds.Width() : bounds.Width();
    const int height = bounds.Height();
    // Rows under 8 bytes are stored unpacked and can be skipped in one step; longer ones each
    // start with their own count, chosen by the same 250 limit as in PackedRow.
    if (rowBytes < 8) {
      in.Skip(static_cast<int64_t>(height) * rowBytes);
    } else {
      for (int y = 0; y < height; ++y) in.Skip(rowBytes > 250 ? in.U16() : in.U8());
    }
  } else if (type == 2) {
    in.Skip(8);
    in.Skip(5);
  } else {
    throw "Unknown pattern type.";
  }
}

// Moves to the bytes 0xFF 0xD8 within length bytes.
void FindJpegStart(Reader& in, TovanicIO* io, void* handle) {
  const uint32_t length = in.U32();
  const char* const kQuickTime = "PICT file contains unrecognized quicktime data.";
  if (length == 0) throw kQuickTime;
  uint8_t previous = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c;
    if (io->read_proc(&c, 1, 1, handle) != 1) throw kQuickTime;
    // Keeping only the previous byte is enough even for 0xFF 0xFF 0xD8: the second 0xFF becomes
    // previous and the match follows.
    if (i > 0 && previous == 0xFF && c == 0xD8) {
      // Steps back over both marker bytes, because the JPEG loader has to see them.
      if (io->seek_proc(handle, -2, SEEK_CUR) != 0) throw kQuickTime;
      return;
    }
    previous = c;
  }
  throw kQuickTime;
}

// Bytes between the current position and the end of the stream; -1 when it cannot tell.
int64_t BytesLeft(TovanicIO* io, void* handle) {
  const int64_t here = io->tell_proc(handle);
  if (here < 0 || io->seek_proc(handle, 0, SEEK_END) != 0) return -1;
  const int64_t end = io->tell_proc(handle);
  // The rows are read from this position next, so failing to return to it is an error, whereas an
  // unknown length is not.
  if (io->seek_proc(handle, here, SEEK_SET) != 0) throw kInvalidFile;
  return end >= here ? end - here : 0;
}

// The fraction is cut off: the default 0x480000 (4718592) gives 2836.8 and so 2836.
int DotsPerMeter(uint32_t resolution) {
  const float v = static_cast<float>(resolution) * 0.0006011963f;
  return static_cast<int>(v);
}

inline uint8_t* RowFromTop(TovanicBitmap* bitmap, int y) {
  return TOVANIC_GetScanLineDownTop(bitmap, bitmap->header.biHeight - 1 - y);
}

// One byte per pixel, stored as a palette index. The top bit of word is a marker and is masked
// off; a word of 0 means rows as long as the width. Packed rows unpack straight into the bitmap
// line with the width as capacity, so padding beyond it is dropped.
void Read8BitRows(Reader& in, TovanicBitmap* bitmap, uint16_t word) {
  const size_t width = static_cast<size_t>(bitmap->header.biWidth);
  size_t rowBytes = word & 0x7FFF;
  if (rowBytes == 0) rowBytes = width;
  std::vector<uint8_t> buffer(rowBytes);
  for (int y = 0; y < bitmap->header.biHeight; ++y) {
    uint8_t* line = RowFromTop(bitmap, y);
    if (rowBytes < 8) {
      in.U8();
      in.Bytes(buffer.data(), rowBytes);
      memcpy(line, buffer.data(), rowBytes < width ? rowBytes : width);
    } else {
      in.PackedRow(rowBytes, 1, line, width);
    }
  }
}

// Each row holds whole colour planes one after another, not interleaved pixels. Four components
// mean alpha, red, green, blue; any other count is read as red, green, blue with alpha set to 255.
void Read32BitRows(Reader& in, TovanicBitmap* bitmap, uint16_t word, int components) {
  const size_t width = static_cast<size_t>(bitmap->header.biWidth);
  size_t rowBytes = word;
  if (rowBytes == 0) rowBytes = width * 4;
  const size_t planes = components == 4 ? 4 : 3;
  // The pixel loop indexes the buffer up to planes * width, so a shorter row has to be refused
  // here.
  if (planes * width > rowBytes) throw kInvalidFile;
  std::vector<uint8_t> buffer(rowBytes);
  for (int y = 0; y < bitmap->header.biHeight; ++y) {
    // Packets may make fewer bytes than the row has; clearing keeps the previous row from showing
    // through.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (rowBytes < 8) {
      in.U8();
      in.Bytes(buffer.data(), rowBytes);
    } else {
      in.PackedRow(rowBytes, 1, buffer.data(), rowBytes);
    }
    uint8_t* line = RowFromTop(bitmap, y);
    const uint8_t* plane = buffer.data();
    for (size_t x = 0; x < width; ++x) {
      uint8_t* p = line + 4 * x;
      if (planes == 4) {
        // With width 100, pixel 5 takes its bytes from offsets 5, 105, 205 and 305; the bitmap
        // stores them blue first.
        p[3] = plane[x];
        p[2] = plane[width + x];
        p[1] = plane[2 * width + x];
        p[0] = plane[3 * width + x];
      } else {
        p[2] = plane[x];
        p[1] = plane[width + x];
        p[0] = plane[2 * width + x];
        p[3] = 255;
      }
    }
  }
}

// Handles 1, 2 and 4-bit indices, spread to one byte per pixel, and 16-bit pixels, widened to four
// bytes. The bitmap must have been created with the matching depth, 8 or 32.
void ReadGeneralRows(Reader& in, TovanicBitmap* bitmap, uint16_t word, int pixelSize) {
  if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 16) {
    TOVANIC_OutputMessageProc(s_format_id, "Illegal bpp value in unpackbits: %d\n", pixelSize);
    // The message with the size is already out; a null text makes Load free the bitmap without
    // reporting again.
    throw static_cast<const char*>(nullptr);
  }
  const size_t width = static_cast<size_t>(bitmap->header.biWidth);
  size_t rowBytes = pixelSize <= 8 ? (word & 0x7FFFu) : word;
  if (rowBytes == 0) rowBytes = pixelSize == 16 ? 2 * width : width;
  // Bytes that hold the row's pixels, rounded up: 10 pixels of 1 bit need 2.
  const size_t bytes = pixelSize == 16 ? 2 * width : (width * pixelSize + 7) / 8;
  std::vector<uint8_t> buffer(bytes);
  for (int y = 0; y < bitmap->header.biHeight; ++y) {
    std::fill(buffer.begin(), buffer.end(), 0);
    if (rowBytes < 8) {
      in.Bytes(buffer.data(), bytes);
    } else {
      // Unit 2 makes packets count and repeat whole 16-bit pixels instead of single bytes.
      in.PackedRow(rowBytes, pixelSize == 16 ? 2 : 1, buffer.data(), bytes);
    }
    uint8_t* line = RowFromTop(bitmap, y);
    if (pixelSize == 16) {
      for (size_t x = 0; x < width; ++x) {
        const unsigned w = (static_cast<unsigned>(buffer[2 * x]) << 8) | buffer[2 * x + 1];
        uint8_t* p = line + 4 * x;
        // Five bits per colour, blue lowest, moved to the top of each byte: 31 becomes 248. The
        // highest bit of the word is ignored.
        p[0] = static_cast<uint8_t>((w & 0x1F) << 3);
        p[1] = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3);
        p[2] = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3);
        p[3] = 255;
      }
    } else {
      const unsigned perByte = 8u / static_cast<unsigned>(pixelSize);
      const unsigned mask = (1u << pixelSize) - 1;
      for (size_t x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits: with 2-bit pixels, x 1 gives a shift of 8 -
        // 2 * 2 = 4.
        const unsigned shift = 8u - static_cast<unsigned>(pixelSize) * (1u + x % perByte);
        line[x] = static_cast<uint8_t>((buffer[x / perByte] >> shift) & mask);
      }
    }
  }
}

// Returns a bitmap that the caller owns, or null. Null without a message from here follows a null
// handle, a failed first seek, a failed allocation or a JPEG that did not load.
TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  if (io->seek_proc(handle, 512, SEEK_CUR) != 0) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  Reader in(io, handle);
  try {
    uint8_t skipped[10];
    uint8_t c = 0;
    if (io->read_proc(skipped, 1, 10, handle) != 10) throw "invalid header: version number missing.";
    // Passing over zeros accepts the version opcode both as the single byte 0x11 and as the word
    // 0x0011.
    do {
      if (io->read_proc(&c, 1, 1, handle) != 1) throw "invalid header: version number missing.";
    } while (c == 0);
    if (c != 0x11) throw "invalid header: version number missing.";
    const uint8_t version = in.U8();
    if (version == 2 && in.U8() != 0xFF) throw "invalid header: illegal version number.";

    // Used unless opcode 0x0C00 or, for pixel maps, the pixel map itself supplies a resolution.
    uint32_t hRes = 0x480000;
    uint32_t vRes = 0x480000;
    Raster raster = Raster::kNone;
    uint16_t rowWord = 0;
    bool region = false;
    Rect bounds{0, 0, 0, 0};
    PixMap pm{};

    while (raster == Raster::kNone) {
      const int64_t start = in.Tell();
      unsigned opcode = 0;
      if (version == 1) {
        opcode = in.U8();
      } else if (version == 2) {
        // Version 2 opcodes start at even stream positions, so data of odd length is followed by a
        // filler byte.
        if (start & 1) in.U8();
        opcode = in.U16();
      } else if (start & 1) {
        opcode = in.U8();
      }

      if (opcode == 0x0001) {
        SkipRegion(in);
      } else if (opcode >= 0x0012 && opcode <= 0x0014) {
        SkipPattern(in);
      } else if (opcode >= 0x0070 && opcode <= 0x0077) {
        SkipRegion(in);
      } else if (opcode == 0x0090 || opcode == 0x0098 || opcode == 0x0091 || opcode == 0x0099) {
        rowWord = in.U16();
        // The top bit of the row word, not the opcode, tells a pixel map from a plain bitmap.
        raster = (rowWord & 0x8000) ? Raster::kPixMap : Raster::kBitmap;
        region = opcode == 0x0091 || opcode == 0x0099;
      } else if (opcode == 0x009A) {
        in.Skip(6);
        bounds = in.ReadRect();
        pm = in.ReadPixMap();
        in.Skip(18);
        raster = Raster::kDirectBits;
      } else if (opcode == 0x00A1) {
        in.Skip(2);
        in.Skip(in.U16());
      } else if (opcode <= 0x00A0) {
        // This branch is reached with opcodes up to 0xA0, which stay inside the table; -1 there
        // stands for a length word in the stream.
        const int length = kOpcodeLengths[opcode];
        in.Skip(length < 0 ? in.U16() : length);
      } else if (opcode <= 0x00AF) {
        in.Skip(in.U16());
      } else if (opcode <= 0x00CF) {
        // no data
      } else if (opcode <= 0x00FE) {
        in.Skip(in.U32());
      } else if (opcode == 0x00FF) {
        // end of picture, below
      } else if (opcode == 0x0C00) {
        in.Skip(4);
        hRes = in.U32();
        vRes = in.U32();
        in.Skip(12);
      } else if (opcode <= 0x7FFF) {
        // The length follows from the opcode: 0x0200 skips 4 bytes. 0x0C00 must be tested earlier,
        // since its data holds the resolutions.
        in.Skip(opcode >> 7);
      } else if (opcode <= 0x80FF) {
        // no data
      } else if (opcode == 0x8200) {
        FindJpegStart(in, io, handle);
        raster = Raster::kJpeg;
      } else if (opcode != 0xFFFF) {
        in.Skip(in.U32());
      }
      // A pass that leaves the position unchanged would repeat for ever.
      if (in.Tell() == start) throw kInvalidFile;
      if (opcode == 0x00FF || opcode == 0xFFFF) throw "PICT contained only vector data!";
    }

    if (raster == Raster::kJpeg) {
      bitmap = TOVANIC_LoadFromHandle_Internal(TOVANIC_FORMAT_JPEG, io, handle,
                                               TOVANIC_LOAD_FORMAT_OPTION, false, nullptr, 1.0f,
                                               false);
      if (bitmap == nullptr) return nullptr;
      // The picture's own resolution replaces whatever the JPEG loader set.
      bitmap->header.biXPelsPerMeter = DotsPerMeter(hRes);
      bitmap->header.biYPelsPerMeter = DotsPerMeter(vRes);
      return bitmap;
    }
    if (raster == Raster::kPixMap) {
      bounds = in.ReadRect();
      pm = in.ReadPixMap();
    } else if (raster == Raster::kBitmap) {
      bounds = in.ReadRect();
      in.Skip(16);
    }
    if (raster == Raster::kDirectBits || raster == Raster::kPixMap) {
      // Keeps the whole part of the resolution: 0x00488000 becomes 0x00480000.
      hRes = pm.hRes & 0xFFFF0000u;
      vRes = pm.vRes & 0xFFFF0000u;
    }
    // Indices of 8 bits or fewer take a byte each and use the palette; deeper pixels take four
    // bytes.
    const int bpp = (raster != Raster::kBitmap && pm.pixelSize > 8) ? 32 : 8;
    // Rows the stream cannot hold are refused before the bitmap is allocated: every row
    // takes at least a byte, and PackBits makes less than 128 bytes of each byte it reads.
    const uint64_t rows = static_cast<uint64_t>(bounds.Height());
    const uint64_t rowPixels = static_cast<uint64_t>(bounds.Width());
    if (rows > 0 && rowPixels > 0) {
      // For example, 100 by 100 pixels at 32 bits make 40000 bytes and need at least 313 bytes
      // left. A result of -1 skips the test.
      const int64_t left = BytesLeft(io, handle);
      if (left >= 0 && (rows > static_cast<uint64_t>(left) ||
                        rows * rowPixels * (bpp / 8) > 128 * static_cast<uint64_t>(left)))
        throw kInvalidFile;
    }
    bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                  bounds.Width(), bounds.Height(), bpp, 0, 0, 0, 0);
    if (bitmap == nullptr) return nullptr;
    bitmap->header.biXPelsPerMeter = DotsPerMeter(hRes);
    bitmap->header.biYPelsPerMeter = DotsPerMeter(vRes);

    switch (raster) {
      case Raster::kDirectBits:
        if (pm.pixelSize == 8) {
          // No row word was kept for this opcode; 0 makes the row readers work out the length from
          // the width.
          Read8BitRows(in, bitmap, 0);
        } else if (pm.pixelSize == 32) {
          Read32BitRows(in, bitmap, 0, pm.cmpCount);
        } else {
          ReadGeneralRows(in, bitmap, 0, pm.pixelSize);
        }
        break;
      case Raster::kPixMap: {
        RGBQUAD table[256];
        // A grey ramp fills the slots that the colour table does not set: after a table of 16
        // entries numbered 0 to 15, indices 16 to 255 stay grey.
        for (int i = 0; i < 256; ++i) {
          const uint8_t v = static_cast<uint8_t>(i);
          table[i] = RGBQUAD{v, v, v, 0};
        }
        // Read for deep pixels too, although only 8-bit bitmaps use it, because the rows lie
        // behind it.
        in.ReadColorTable(table);
        if (bpp == 8) {
          for (int i = 0; i < 256; ++i) {
            bitmap->palette[i].rgbBlue = table[i].rgbBlue;
            bitmap->palette[i].rgbGreen = table[i].rgbGreen;
            bitmap->palette[i].rgbRed = table[i].rgbRed;
          }
        }
        in.Skip(18);
        if (region) SkipRegion(in);
        if (pm.pixelSize == 8) {
          Read8BitRows(in, bitmap, rowWord);
        } else if (pm.pixelSize == 32) {
          Read32BitRows(in, bitmap, rowWord, pm.cmpCount);
        } else {
          ReadGeneralRows(in, bitmap, rowWord, pm.pixelSize);
        }
        break;
      }
      default:  // bitmap
        in.Skip(2);
        if (region) SkipRegion(in);
        // A clear bit is white and a set bit black.
        bitmap->palette[0] = RGBQUAD{255, 255, 255, 255};
        bitmap->palette[1] = RGBQUAD{0, 0, 0, 255};
        ReadGeneralRows(in, bitmap, rowWord, 1);
        break;
    }
    return bitmap;
  } catch (const char* text) {
    // bitmap is declared outside the try block so that it can be released here; it is still null
    // if the error came before the allocation.
    TOVANIC_Unload(bitmap);
    if (text != nullptr) TOVANIC_OutputMessageProc(s_format_id, text);
    return nullptr;
  }
}

}  // namespace

}  // namespace tovanic::pict

// Sets no save_proc, as there is no writer here. The id is stored for the messages that Load and
// ReadGeneralRows send.
void InitPICT(Plugin* plugin, int format_id) {
  using namespace tovanic::pict;
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
