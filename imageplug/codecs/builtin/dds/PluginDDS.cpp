// DirectDraw Surface reader (format "dds"): the first surface, uncompressed RGB data with
// its masks or DXT1, DXT3 and DXT5 blocks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"

namespace {

// Load reads the 128-byte header, rounds width and height down to multiples of 4 and then takes
// one of two paths. Uncompressed rows are read straight into the bitmap, with the surplus bytes of
// each file row skipped. DXT data is read one block row at a time, each block decoded into a 4 x 4
// tile and the tile copied to four scan lines. The stream is read forwards from the header, so
// each path must consume exactly what the file stores per row. Failures return null without a
// message.
constexpr size_t kHeaderSize = 128;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kPixelFormatRgb = 0x40;

using tovanic::byte_order::Le16;
using tovanic::byte_order::Le32;

// Fields stand in the byte order of a 32-bit bitmap pixel, as LoadCompressed writes them.
struct Colour {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;
};

// Widens the channels by repeating their top bits below, so that full intensity stays full: 31
// gives 248 + 7 = 255, green 63 gives 252 + 3 = 255, and 0 stays 0.
Colour Expand565(uint16_t value) {
  const unsigned r = (value >> 11) & 0x1F;
  const unsigned g = (value >> 5) & 0x3F;
  const unsigned b = value & 0x1F;
  return Colour{static_cast<uint8_t>(b * 8 + b / 4), static_cast<uint8_t>(g * 4 + g / 16),
                static_cast<uint8_t>(r * 8 + r / 4), 255};
}

// Writes the colour part of a block (8 bytes) into a 4 x 4 pixel tile, rows from the top.
void DecodeColourBlock(const uint8_t* block, Colour tile[4][4]) {
  const uint16_t c0 = Le16(block);
  const uint16_t c1 = Le16(block + 2);
  Colour colours[4];
  colours[0] = Expand565(c0);
  colours[1] = Expand565(c1);
  const Colour& a = colours[0];
  const Colour& b = colours[1];
  // The order of the two stored 16-bit values selects the mode, so the raw values are compared,
  // not the expanded colours. Reds of 255 and 0 give 170 and 85 in between here, or the single
  // mean 127 in the other mode.
  if (c0 > c1) {
    colours[2] = Colour{static_cast<uint8_t>((2 * a.blue + b.blue) / 3),
                        static_cast<uint8_t>((2 * a.green + b.green) / 3),
                        static_cast<uint8_t>((2 * a.red + b.red) / 3), 255};
    colours[3] = Colour{static_cast<uint8_t>((a.blue + 2 * b.blue) / 3),
                        static_cast<uint8_t>((a.green + 2 * b.green) / 3),
                        static_cast<uint8_t>((a.red + 2 * b.red) / 3), 255};
  } else {
    colours[2] = Colour{static_cast<uint8_t>((a.blue + b.blue) / 2),
                        static_cast<uint8_t>((a.green + b.green) / 2),
                        static_cast<uint8_t>((a.red + b.red) / 2), 255};
    // In this mode index 3 means a transparent black pixel.
    colours[3] = Colour{0, 0, 0, 0};
  }
  for (int y = 0; y < 4; ++y) {
    const uint8_t indices = block[4 + y];
    // Two bits per pixel, the lowest for the leftmost: 0xE4 selects colours 0, 1, 2, 3 from left
    // to right.
    for (int x = 0; x < 4; ++x) tile[y][x] = colours[(indices >> (2 * x)) & 3];
  }
}

// Four bits of alpha per pixel, one 16-bit word per row with the leftmost pixel lowest.
// Multiplying by 17 spreads 0 to 15 over 0 to 255: 8 becomes 136.
void DecodeExplicitAlpha(const uint8_t* block, Colour tile[4][4]) {
  for (int y = 0; y < 4; ++y) {
    const uint16_t row = Le16(block + 2 * y);
    for (int x = 0; x < 4; ++x)
      tile[y][x].alpha = static_cast<uint8_t>(((row >> (4 * x)) & 0xF) * 17);
  }
}

// Builds a table of eight alphas from two end values, then picks one per pixel with a 3-bit index.
// As with the colours, the order of the end values selects how the table is filled.
void DecodeInterpolatedAlpha(const uint8_t* block, Colour tile[4][4]) {
  unsigned alphas[8];
  alphas[0] = block[0];
  alphas[1] = block[1];
  if (alphas[0] > alphas[1]) {
    // Six steps between the ends, with 3 added to round to nearest: ends 255 and 0 give 219 for
    // index 2 and 36 for index 7.
    for (unsigned k = 1; k <= 6; ++k) alphas[1 + k] = ((7 - k) * alphas[0] + k * alphas[1] + 3) / 7;
  } else {
    // Four steps, leaving indices 6 and 7 for exactly 0 and 255. Ends 0 and 255 give (255 + 2) / 5
    // = 51 for index 2.
    for (unsigned k = 1; k <= 4; ++k) alphas[1 + k] = ((5 - k) * alphas[0] + k * alphas[1] + 2) / 5;
    alphas[6] = 0;
    alphas[7] = 255;
  }
  uint64_t bits = 0;
  // The 48 index bits are joined first because an index can straddle two bytes: that of pixel 5
  // takes bits 15 to 17.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    tile[i / 4][i % 4].alpha = static_cast<uint8_t>(alphas[(bits >> (3 * i)) & 7]);
  }
}

enum class BlockCode { kDxt1, kDxt3, kDxt5 };

// A file whose width is not a multiple of 4 stores one more block per row than the bitmap
// takes; that block is passed over so that the next block row starts in its place.
TovanicBitmap* LoadCompressed(TovanicIO* io, void* handle, BlockCode code, unsigned width,
                              unsigned height, bool extra_block) {
  TovanicBitmap* bitmap =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, static_cast<int>(width),
                           static_cast<int>(height), 32, 0, 0, 0, 0);
  // The height is already a multiple of 4, so below 4 means 0 and there are no blocks to read.
  if (bitmap == nullptr || height < 4) return bitmap;
  const size_t block_bytes = code == BlockCode::kDxt1 ? 8 : 16;
  const size_t blocks = width / 4;
  std::vector<uint8_t> row;
  try {
    row.resize(blocks * block_bytes);
  } catch (const std::bad_alloc&) {
    return bitmap;  // pixels stay zero
  }
  Colour tile[4][4];
  // Holds the larger of the two block sizes.
  uint8_t scrap[16];
  for (unsigned by = 0; by < height / 4; ++by) {
    // The surplus block is read after the row's own blocks, in file order. At a file width of 10,
    // two blocks are decoded and the third goes to scrap. A short read discards the whole bitmap,
    // including the rows already decoded.
    if (io->read_proc(row.data(), 1, static_cast<unsigned>(row.size()), handle) != row.size() ||
        (extra_block &&
         io->read_proc(scrap, 1, static_cast<unsigned>(block_bytes), handle) != block_bytes)) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
    for (size_t bx = 0; bx < blocks; ++bx) {
      const uint8_t* block = row.data() + bx * block_bytes;
      switch (code) {
        case BlockCode::kDxt1:
          DecodeColourBlock(block, tile);
          break;
        case BlockCode::kDxt3:
          // The alpha half comes first in the block but is decoded last, because DecodeColourBlock
          // also writes the tile's alpha and would overwrite it.
          DecodeColourBlock(block + 8, tile);
          DecodeExplicitAlpha(block, tile);
          break;
        case BlockCode::kDxt5:
          DecodeColourBlock(block + 8, tile);
          DecodeInterpolatedAlpha(block, tile);
          break;
      }
      for (int y = 0; y < 4; ++y) {
        // A block is 4 pixels of 4 bytes wide, hence 16 bytes per block along the line.
        uint8_t* out = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(by * 4 + y)) + bx * 16;
        for (int x = 0; x < 4; ++x, out += 4) {
          out[0] = tile[y][x].blue;
          out[1] = tile[y][x].green;
          out[2] = tile[y][x].red;
          out[3] = tile[y][x].alpha;
        }
      }
    }
  }
  return bitmap;
}

// Rows are read from the rounded width. Without a pitch the bytes of the pixels beyond it
// are passed over, so each row starts where the file has it.
TovanicBitmap* LoadUncompressed(TovanicIO* io, void* handle, const uint8_t* header, unsigned width,
                                unsigned height, unsigned raw_width) {
  const uint32_t bit_count = Le32(header + 88);
  // Only the depths a standard bitmap has.
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
      bit_count != 32)
    return nullptr;
  TovanicBitmap* bitmap =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, static_cast<int>(width),
                           static_cast<int>(height), static_cast<int>(bit_count), Le32(header + 92),
                           Le32(header + 96), Le32(header + 100), 0);
  if (bitmap == nullptr) return nullptr;
  const uint64_t row_bytes = (static_cast<uint64_t>(bit_count) * width + 7) / 8;
  const bool pitched = (Le32(header + 8) & kFlagPitch) != 0;
  const uint32_t pitch = Le32(header + 20);
  const uint64_t file_row_bytes = (static_cast<uint64_t>(bit_count) * raw_width + 7) / 8;
  // The stream stands after row_bytes, so just the remainder is skipped. At 24 bits and a file
  // width of 10, 24 of 30 bytes are read and 6 skipped; a pitch of 32 makes that 8. The
  // subtraction without a pitch cannot wrap, as raw_width is at least width.
  const uint64_t skip =
      pitched ? (pitch > row_bytes ? pitch - row_bytes : 0) : file_row_bytes - row_bytes;
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y));
    if (row_bytes != 0 &&
        io->read_proc(line, 1, static_cast<unsigned>(row_bytes), handle) != row_bytes) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
    // Also done after the last row, where a failing seek discards the bitmap as well.
    if (skip != 0 && io->seek_proc(handle, static_cast<int64_t>(skip), SEEK_CUR) != 0) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
  }
  return bitmap;
}

const char* Extension() { return "dds"; }

bool Validate(TovanicIO* io, void* handle) {
  uint8_t header[kHeaderSize];
  // Fewer than 128 bytes are enough here, but the four compared below must have been filled.
  if (io->read_proc(header, 1, kHeaderSize, handle) < 4) return false;
  return memcmp(header, "DDS ", 4) == 0;
}

// No state is kept between calls: Load ignores its data argument and Close has nothing to free.
void* Open(TovanicIO* /*io*/, void* /*handle*/, bool /*read*/, bool /*append*/) { return nullptr; }

void Close(TovanicIO* /*io*/, void* /*handle*/, void* /*data*/) {}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  try {
    uint8_t header[kHeaderSize];
    // Leaves the stream at the first byte of the first surface, where both loaders start reading.
    if (io->read_proc(header, 1, kHeaderSize, handle) != kHeaderSize) return nullptr;
    const uint32_t raw_height = Le32(header + 12);
    const uint32_t raw_width = Le32(header + 16);
    // Sizes the bitmap record cannot hold are refused.
    if (raw_width > INT32_MAX || raw_height > INT32_MAX) return nullptr;
    // Rounded down, so 10 becomes 8 and 3 becomes 0. Right and bottom pixels beyond the last full
    // block are left out, for uncompressed data too.
    const unsigned width = raw_width & ~3u;
    const unsigned height = raw_height & ~3u;

    // The RGB flag is tested first, so the four-letter code counts only when it is clear.
    if (Le32(header + 80) & kPixelFormatRgb)
      return LoadUncompressed(io, handle, header, width, height, raw_width);
    const uint8_t* code = header + 84;
    // The height needs no such flag: a partial block row lies after everything that is read.
    const bool extra_block = (raw_width & 3) != 0;
    if (memcmp(code, "DXT1", 4) == 0)
      return LoadCompressed(io, handle, BlockCode::kDxt1, width, height, extra_block);
    if (memcmp(code, "DXT3", 4) == 0)
      return LoadCompressed(io, handle, BlockCode::kDxt3, width, height, extra_block);
    if (memcmp(code, "DXT5", 4) == 0)
      return LoadCompressed(io, handle, BlockCode::kDxt5, width, height, extra_block);
  } catch (...) {
  }
  // Reached for an unknown code and after an exception.
  return nullptr;
}

}  // namespace

// The format id goes unused because this plug-in sends no messages.
void InitDDS(Plugin* plugin, int /*format_id*/) {
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
