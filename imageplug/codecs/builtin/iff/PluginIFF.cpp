// IFF reader (format "iff,lbm"): interleaved bitmaps (ILBM, up to 8 planes plus a mask
// plane, or 24 planes) and chunky PBM images, raw or ByteRun1-compressed. Hold-and-modify
// and extra-half-brite pictures are refused.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"

namespace {

// Failures are silent: every one ends the load with a null result.
struct IffFailure {};

using tovanic::byte_order::Be16;
using tovanic::byte_order::Be32;

// Display-mode bits of the CAMG chunk.
constexpr uint32_t kCamgHoldAndModify = 0x800;
// Tested together with the hold-and-modify bit as the mask 0x880, so either bit alone ends the
// load.
constexpr uint32_t kCamgExtraHalfBrite = 0x80;

// Compares exactly four bytes with no terminator, so a text shorter than four characters must be
// padded, as in "PBM " with its trailing space.
bool IdIs(const uint8_t* id, const char* text) { return memcmp(id, text, 4) == 0; }

struct BitmapHeader {
  unsigned width;
  unsigned height;
  unsigned planes;
  unsigned masking;
  unsigned compression;
  // Decides both how many planes a stored row holds and the pixel format: up to 8 gives an 8-bit
  // bitmap, 24 gives a 24-bit one.
  unsigned depth;  // planes plus the mask plane
};

// Borrows the io table and the handle without closing either. A short read throws IffFailure, so
// the decoders need no checks of their own and ReadForm cleans up in one place.
class IffReader {
 public:
  IffReader(TovanicIO* io, void* handle) : io_(io), handle_(handle) {}

  void Read(void* buffer, unsigned n) {
    if (n != 0 && io_->read_proc(buffer, 1, n, handle_) != n) throw IffFailure();
  }

  uint8_t Byte() {
    uint8_t value = 0;
    Read(&value, 1);
    return value;
  }

  // ByteRun1 into out[0..n): runs that pass the end are cut; of a literal run that passes
  // it only the bytes that fit are read.
  void UnpackByteRun1(uint8_t* out, size_t n) {
    // A control byte of 0 to 127 copies that many plus one literal bytes; 129 to 255 repeats the
    // next byte 257 minus control times, so 255 gives 2 copies and 129 gives 128. A control of 128
    // produces nothing and the loop goes on. The loop can't spin at the end of the data, because
    // Byte() throws there.
    size_t at = 0;
    while (at < n) {
      const uint8_t control = Byte();
      if (control < 128) {
        size_t count = static_cast<size_t>(control) + 1;
        if (count > n - at) count = n - at;
        Read(out + at, static_cast<unsigned>(count));
        at += count;
      } else if (control > 128) {
        const uint8_t value = Byte();
        size_t count = 257u - control;
        if (count > n - at) count = n - at;
        memset(out + at, value, count);
        at += count;
      }
    }
  }

  TovanicIO* io() const { return io_; }
  void* handle() const { return handle_; }

 private:
  TovanicIO* io_;
  void* handle_;
};

void DecodePbmBody(IffReader& reader, TovanicBitmap* bitmap, const BitmapHeader& header) {
  const unsigned bpp = TOVANIC_GetBPP(bitmap);
  size_t row_bytes = (static_cast<size_t>(header.width) * bpp + 7) / 8;
  // An odd row gains one byte: 8-bit rows of 5 pixels take 6 bytes in the file, of which 5 are
  // copied to the bitmap.
  row_bytes += row_bytes & 1;
  // The file's rows are rounded up to an even size; the bitmap row keeps what fits.
  std::vector<uint8_t> row(row_bytes);
  const size_t keep = (static_cast<size_t>(header.width) * bpp + 7) / 8;
  for (unsigned y = 0; y < header.height; ++y) {
    if (header.compression == 1) {
      reader.UnpackByteRun1(row.data(), row_bytes);
    } else {
      reader.Read(row.data(), static_cast<unsigned>(row_bytes));
    }
    memcpy(TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y)), row.data(), keep);
  }
}

void DecodeIlbmBody(IffReader& reader, TovanicBitmap* bitmap, const BitmapHeader& header) {
  // Plane rows are padded to 16-bit words: a width of 20 gives 2 words, or 4 bytes.
  const size_t plane_bytes = 2 * ((static_cast<size_t>(header.width) + 15) / 16);
  // Holds one picture row with its planes one after the other. The mask plane has to be counted
  // here, or the next row would start at the wrong byte.
  std::vector<uint8_t> buffer(plane_bytes * header.depth);
  const unsigned pixel_bytes = header.depth > 8 ? 3 : 1;
  for (unsigned y = 0; y < header.height; ++y) {
    if (header.compression != 0) {
      reader.UnpackByteRun1(buffer.data(), buffer.size());
    } else {
      reader.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
    }
    uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y));
    // The plane loop below only sets bits, so the row must start at zero.
    memset(line, 0, static_cast<size_t>(header.width) * pixel_bytes);
    for (unsigned p = 0; p < header.depth; ++p) {
      const uint8_t* plane = buffer.data() + p * plane_bytes;
      // Plane p supplies bit p % 8 of byte p / 8 in the pixel. In a 24-plane picture, plane 10
      // therefore sets bit 2 of the second byte.
      const uint8_t bit = static_cast<uint8_t>(1u << (p % 8));
      uint8_t* out = line + p / 8;
      for (unsigned x = 0; x < header.width; ++x, out += pixel_bytes) {
        // The leftmost pixel is the highest bit: x = 10 tests 0x20 in the plane's second byte.
        if (plane[x / 8] & (0x80u >> (x % 8))) *out |= bit;
      }
    }
    // Planes 0 to 7 put red in the first byte, while the bitmap stores blue first, so the outer
    // two bytes change places.
    if (pixel_bytes == 3) {
      uint8_t* px = line;
      for (unsigned x = 0; x < header.width; ++x, px += 3) {
        const uint8_t red = px[0];
        px[0] = px[2];
        px[2] = red;
      }
    }
  }
}

// Walks the chunks after the form type and returns the bitmap as soon as a BODY is decoded; later
// chunks are not read. BMHD has to come before CMAP and BODY, since it creates the bitmap they
// fill. The caller guarantees form_size is above 4, which keeps the subtraction below from
// wrapping.
TovanicBitmap* ReadForm(IffReader& reader, bool pbm, uint32_t form_size) {
  TovanicBitmap* bitmap = nullptr;
  BitmapHeader header = {};
  try {
    uint64_t remaining = form_size - 4;
    while (remaining > 0) {
      uint8_t chunk[8];
      reader.Read(chunk, 8);
      const uint32_t size = Be32(chunk + 4);
      // Remembered so that the seek after the chunk lands at its end however many of its bytes
      // were read.
      const int64_t data_start = reader.io()->tell_proc(reader.handle());

      if (IdIs(chunk, "BMHD")) {
        // A repeated BMHD replaces the earlier bitmap, along with any palette already loaded into
        // it.
        TOVANIC_Unload(bitmap);
        bitmap = nullptr;
        uint8_t raw[20];
        reader.Read(raw, 20);
        header.width = Be16(raw);
        header.height = Be16(raw + 2);
        header.planes = raw[8];
        header.masking = raw[9];
        header.compression = raw[10];
        // The lowest masking bit adds one stored plane: 4 planes with masking 1 give depth 5. By
        // the next test, 24 planes plus a mask, depth 25, are refused.
        header.depth = header.planes + (header.masking & 1);
        if (header.depth > 8 && header.depth != 24) throw IffFailure();
        bitmap = TOVANIC_CreateBitmap(
            0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, static_cast<int>(header.width),
            static_cast<int>(header.height), header.depth <= 8 ? 8 : 24, 0, 0, 0, 0);
        if (bitmap == nullptr) throw IffFailure();
      } else if (IdIs(chunk, "CMAP")) {
        if (bitmap == nullptr) throw IffFailure();
        RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
        if (palette != nullptr) {
          unsigned n = size / 3;
          // Limits the entries to the bitmap's own palette, so a longer CMAP can't write past it.
          // A chunk of 48 bytes offers 16 colours.
          if (n > TOVANIC_GetColorsUsed(bitmap)) n = TOVANIC_GetColorsUsed(bitmap);
          for (unsigned i = 0; i < n; ++i) {
            uint8_t rgb[3];
            reader.Read(rgb, 3);
            palette[i].rgbRed = rgb[0];
            palette[i].rgbGreen = rgb[1];
            palette[i].rgbBlue = rgb[2];
          }
        }
      } else if (IdIs(chunk, "CAMG")) {
        // Hold-and-modify and extra-half-brite pictures are not palette indexes: their
        // colours cannot be shown by this reader.
        if (size >= 4) {
          uint8_t raw[4];
          reader.Read(raw, 4);
          if (Be32(raw) & (kCamgHoldAndModify | kCamgExtraHalfBrite)) throw IffFailure();
        }
      } else if (IdIs(chunk, "BODY")) {
        if (bitmap == nullptr) throw IffFailure();
        if (pbm) {
          DecodePbmBody(reader, bitmap, header);
        } else {
          DecodeIlbmBody(reader, bitmap, header);
        }
        return bitmap;
      }

      // Chunk data is padded to an even length that the size field leaves out: a size of 5 moves
      // on by 6.
      const uint64_t padded = static_cast<uint64_t>(size) + (size & 1);
      if (data_start < 0 ||
          reader.io()->seek_proc(reader.handle(), data_start + static_cast<int64_t>(padded),
                                 SEEK_SET) != 0)
        throw IffFailure();
      // Must precede the unsigned subtraction, which would wrap when a chunk claims more than is
      // left. With 96 bytes remaining, a 20-byte chunk uses 28 and leaves 68.
      if (padded + 8 >= remaining) break;
      remaining -= 8 + padded;
    }
  } catch (const IffFailure&) {
  } catch (...) {
  }
  // Reached after a failure and also when the form ends without a BODY. The bitmap is declared
  // outside the try block so that it can be released here.
  TOVANIC_Unload(bitmap);
  return nullptr;
}

const char* Extension() { return "iff,lbm"; }

// Leaves the stream after the bytes it read, whereas Load expects to start at "FORM".
bool Validate(TovanicIO* io, void* handle) {
  uint8_t head[12];
  if (io->read_proc(head, 1, 4, handle) != 4 || !IdIs(head, "FORM")) return false;
  if (io->read_proc(head + 4, 1, 4, handle) != 4) return false;
  if (io->read_proc(head + 8, 1, 4, handle) != 4) return false;
  return IdIs(head + 8, "ILBM") || IdIs(head + 8, "PBM ");
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  IffReader reader(io, handle);
  uint8_t head[12];
  if (io->read_proc(head, 1, sizeof(head), handle) != sizeof(head)) return nullptr;
  if (!IdIs(head, "FORM")) return nullptr;
  const bool ilbm = IdIs(head + 8, "ILBM");
  const bool pbm = IdIs(head + 8, "PBM ");
  if (!ilbm && !pbm) return nullptr;
  const uint32_t form_size = Be32(head + 4);
  // The size counts the four-byte form type, so 4 or less leaves no room for a chunk.
  if (form_size <= 4) return nullptr;
  return ReadForm(reader, pbm, form_size);
}

}  // namespace

void InitIFF(Plugin* plugin, int /*format_id*/) {
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
