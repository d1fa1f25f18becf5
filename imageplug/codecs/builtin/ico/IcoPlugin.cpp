// ICO plug-in: Windows icon files (read and written) and cursor files (read). Each image of
// the icon directory is one page; bitmap-form images carry an AND mask that becomes the
// alpha channel, other images are PNG streams. Bitmap headers, masks and rows are read by the
// DIB reader that the BMP plug-in reads with.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/DibReader.h"
#include "imageplug/codecs/builtin/ico/IcoPng.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"

namespace {

int s_format_id = -1;

const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char kMemoryFailed[] = "Memory allocation failed";
// The file is written again from its start for every page: one that cannot be written whole
// leaves a stream whose earlier pages may be lost.
const char kWriteFailed[] = "Error writing ICO file";
// A page is added by writing every page again: the earlier ones must be read whole first.
const char kReadFailed[] = "The pages of the ICO file cannot be read whole";

constexpr size_t kFileHeaderSize = 6;
constexpr size_t kEntrySize = 16;
using tovanic::dib::kBitFields;
using tovanic::dib::kCoreHeaderSize;
using tovanic::dib::kInfoHeaderSize;
using tovanic::dib::kRgb;
using tovanic::dib::kV5HeaderSize;
// A compressed image whose AND mask is found at neither place it can be.
const char kMaskMissing[] = "The AND mask of a compressed icon image lies outside the file";

// The plug-in data: the file header.
struct IcoHeader {
  uint16_t reserved;
  uint16_t type;  // 1 icon, 2 cursor
  uint16_t count;
};

using tovanic::byte_order::Le16;
using tovanic::byte_order::Le32;
using tovanic::byte_order::PutLe16;
using tovanic::byte_order::PutLe32;

bool ReadAll(TovanicIO* io, void* handle, void* buffer, size_t n) {
  if (n == 0) return true;
  return io->read_proc(buffer, 1, static_cast<unsigned>(n), handle) == n;
}

bool WriteAll(TovanicIO* io, void* handle, const void* buffer, size_t n) {
  if (n == 0) return true;
  return io->write_proc(const_cast<void*>(buffer), 1, static_cast<unsigned>(n), handle) == n;
}

// A failed write while saving: the file is left unfinished and Save answers false.
struct WriteFailed {};

void MustWrite(TovanicIO* io, void* handle, const void* buffer, size_t n) {
  if (!WriteAll(io, handle, buffer, n)) throw WriteFailed{};
}

uint32_t XorPitch(uint32_t width, uint32_t bpp) {
  return static_cast<uint32_t>(tovanic::StrideFor(width, bpp));
}
uint32_t AndPitch(uint32_t width) { return (width + 31) / 32 * 4; }

// Where the parts of a bitmap-form image lie, counted from the image's start, as its own
// header gives them: the header (the 12-byte core header, or one of the BITMAPINFOHEADER
// family of 40 to 124 bytes), the bit-field masks that follow a header (the shared DIB reader
// tells which), the colour table, the XOR rows and the AND mask.
struct BitmapLayout {
  tovanic::dib::Header header;
  int width = 0, height = 0, bitCount = 0;
  bool packed = true;         // the rows as they are (no compression, or bit fields)
  uint64_t tableAt = 0;       // the colour table, after the header and masks
  uint64_t tableEntries = 0;  // its entries in the file
  uint64_t xorAt = 0, xorBytes = 0;
  uint64_t maskBytes = 0;  // the AND mask, right after the XOR rows when they are not compressed

  unsigned EntryBytes() const { return header.Core() ? 3 : 4; }
};

// Reads the header of the image at offset. False when it is not a plausible bitmap header (the
// image is PNG data): a size other than 12 or 40 to 124 bytes, a bit count outside 1 to 32, a
// width or height outside 1 to 256 (a width of 0 means 256 x 256).
bool ReadLayout(TovanicIO* io, void* handle, uint32_t offset, BitmapLayout* layout) {
  BitmapLayout& l = *layout;
  l = BitmapLayout{};
  uint8_t sizeBytes[4];
  if (io->seek_proc(handle, offset, SEEK_SET) != 0 || !ReadAll(io, handle, sizeBytes, 4) ||
      io->seek_proc(handle, offset, SEEK_SET) != 0)
    return false;
  const uint32_t size = Le32(sizeBytes);
  if (size != kCoreHeaderSize && (size < kInfoHeaderSize || size > kV5HeaderSize)) return false;
  tovanic::dib::Source source(io, handle, offset);
  try {
    l.header = tovanic::dib::ReadHeader(source, size);
  } catch (const char*) {
    return false;
  }
  const tovanic::dib::Header& h = l.header;
  l.width = h.width;
  l.height = h.height / 2;
  l.bitCount = h.bits;
  if (l.width == 0) l.width = l.height = 256;
  if (l.bitCount < 1 || l.bitCount > 32 || l.width < 1 || l.width > 256 || l.height < 1 ||
      l.height > 256)
    return false;
  // Masks a short image lacks stay 0: such a page is refused or reads no rows.
  try {
    tovanic::dib::ReadMasksAfter(source, &l.header);
  } catch (const char*) {
  }
  l.packed = h.Core() || h.compression == kRgb || h.compression == kBitFields;
  l.tableAt = uint64_t{size} + tovanic::dib::MaskBytesAfter(h);
  // A colour table of the colours used, or of every colour of 8 bits and less.
  l.tableEntries = h.coloursUsed != 0 ? h.coloursUsed
                   : l.bitCount <= 8  ? uint64_t{1} << l.bitCount
                                      : 0;
  l.xorAt = l.tableAt + l.tableEntries * l.EntryBytes();
  l.xorBytes = static_cast<uint64_t>(l.height) * XorPitch(static_cast<uint32_t>(l.width),
                                                           static_cast<uint32_t>(l.bitCount));
  l.maskBytes = static_cast<uint64_t>(l.height) * AndPitch(static_cast<uint32_t>(l.width));
  return true;
}

// ---- Procedures --------------------------------------------------------------------------

const char* Extension() { return "ico,cur"; }

bool Validate(TovanicIO* io, void* handle) {
  uint8_t b[kFileHeaderSize];
  if (!ReadAll(io, handle, b, sizeof(b))) return false;
  const uint16_t type = Le16(b + 2);
  return Le16(b) == 0 && (type == 1 || type == 2) && Le16(b + 4) != 0;
}

void* Open(TovanicIO* io, void* handle, bool read, bool /*append*/) {
  IcoHeader* header = static_cast<IcoHeader*>(std::malloc(sizeof(IcoHeader)));
  if (header == nullptr) return nullptr;
  if (read) {
    uint8_t b[kFileHeaderSize];
    if (handle == nullptr || !ReadAll(io, handle, b, sizeof(b))) {
      std::free(header);
      return nullptr;
    }
    header->reserved = Le16(b);
    header->type = Le16(b + 2);
    header->count = Le16(b + 4);
    if (header->reserved != 0 || (header->type != 1 && header->type != 2)) {
      std::free(header);
      return nullptr;
    }
  } else {
    *header = IcoHeader{0, 1, 0};
  }
  return header;
}

void Close(TovanicIO* /*io*/, void* /*handle*/, void* data) { std::free(data); }

int PageCount(TovanicIO* /*io*/, void* /*handle*/, void* data) {
  return data != nullptr ? static_cast<IcoHeader*>(data)->count : 1;
}

// Owns a bitmap until it is handed out.
struct Owned {
  TovanicBitmap* bitmap = nullptr;
  explicit Owned(TovanicBitmap* b = nullptr) : bitmap(b) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { TOVANIC_Unload(bitmap); }
  TovanicBitmap* Release() {
    TovanicBitmap* b = bitmap;
    bitmap = nullptr;
    return b;
  }
};

// Reads the AND mask at the image's offset at (counted from the image's start) into mask; false
// when the stream cannot give it whole (what was read stays, the rest is zero: opaque).
bool ReadMask(tovanic::dib::Source& source, uint64_t at, std::vector<uint8_t>* mask) {
  std::fill(mask->begin(), mask->end(), 0);
  if (at > static_cast<uint64_t>(INT64_MAX) || !source.SeekTo(static_cast<int64_t>(at)))
    return false;
  return source.ReadItems(mask->data(), 1, static_cast<unsigned>(mask->size())) == mask->size();
}

// Decodes RLE8 or RLE4 rows into the bitmap and reads the AND mask that follows them. The rows
// end where the mask starts: after the image size the header gives, or, where that finds no
// mask whole in the file or the rows do not end before it, as far before the end of the
// directory entry's bytes as the mask is long (where other readers look for it). The rows
// are read within that room only. False when neither place holds both; the text thrown by the
// last decoding is left in *error.
bool ReadCompressed(tovanic::dib::Source& source, TovanicBitmap* bitmap, const BitmapLayout& l,
                    const tovanic::dib::Shape& shape, tovanic::dib::Rows rows, uint32_t entrySize,
                    std::vector<uint8_t>* mask, const char** error) {
  uint64_t places[2];
  int count = 0;
  if (l.header.imageSize != 0) places[count++] = l.xorAt + l.header.imageSize;
  if (entrySize >= l.maskBytes && entrySize - l.maskBytes >= l.xorAt &&
      (count == 0 || entrySize - l.maskBytes != places[0]))
    places[count++] = entrySize - l.maskBytes;
  *error = kMaskMissing;
  const size_t bytes = static_cast<size_t>(bitmap->stride) * bitmap->header.biHeight;
  for (int k = 0; k < count; ++k) {
    if (!ReadMask(source, places[k], mask)) continue;
    memset(bitmap->bits, 0, bytes);
    if (!source.SeekTo(static_cast<int64_t>(l.xorAt))) continue;
    source.Bound(places[k] - l.xorAt);
    try {
      tovanic::dib::ReadRows(source, bitmap, shape, rows, false);
    } catch (const char* text) {
      source.Unbound();
      *error = text;
      continue;
    }
    source.Unbound();
    return true;
  }
  return false;
}

// whole: every byte of the page must be read (a load keeps what a short file lacks as zeros,
// a page to be written again does not). A page is read as the BMP plug-in reads the same
// header (its bit-field masks, its compression), or not at all: 4-4-4 bit fields widen to 24
// bits, masks no BMP reads and compressions other than RLE8 and RLE4 fail the page.
TovanicBitmap* LoadPage(TovanicIO* io, void* handle, int page, int flags, void* data,
                        bool whole = false) {
  if (page == -1) page = 0;
  if (handle == nullptr) return nullptr;
  if (data == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, "File is not an ICO file");
    return nullptr;
  }
  const IcoHeader* header = static_cast<const IcoHeader*>(data);
  std::vector<uint8_t> directory;
  try {
    directory.resize(static_cast<size_t>(header->count) * kEntrySize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (page < 0 || page >= header->count) {
    TOVANIC_OutputMessageProc(s_format_id, "Page doesn't exist");
    return nullptr;
  }
  const size_t entryEnd = (static_cast<size_t>(page) + 1) * kEntrySize;
  if (io->seek_proc(handle, static_cast<int64_t>(kFileHeaderSize), SEEK_SET) != 0) return nullptr;
  const unsigned got =
      io->read_proc(directory.data(), 1, static_cast<unsigned>(directory.size()), handle);
  if (got < entryEnd) {  // the directory ends before this page's entry
    TOVANIC_OutputMessageProc(s_format_id, "Page doesn't exist");
    return nullptr;
  }
  const uint32_t entrySize = Le32(directory.data() + page * kEntrySize + 8);
  const uint32_t offset = Le32(directory.data() + page * kEntrySize + 12);
  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;

  BitmapLayout layout;
  const bool plausible = ReadLayout(io, handle, offset, &layout);
  const int width = layout.width, height = layout.height;

  auto pngPage = [&](int pngFlags) -> TovanicBitmap* {
    if (io->seek_proc(handle, offset, SEEK_SET) != 0) return nullptr;
    // The PNG reader keeps the rows it decoded before a fault, and says so: a page to be
    // written again must have been read without one.
    const uint64_t messages = tovanic::MessagesSent();
    TovanicBitmap* png = tovanic::ico::LoadPngPage(io, handle, pngFlags);
    if (whole && png != nullptr && tovanic::MessagesSent() != messages) {
      TOVANIC_Unload(png);
      return nullptr;
    }
    return png;
  };
  if (!plausible) return pngPage(headerOnly ? TOVANIC_LOAD_HEADER_ONLY : 0);

  // A page that cannot be read says why, unless it is read to be written again (the add then
  // says the pages cannot be read whole).
  auto refuse = [&](const char* text) -> TovanicBitmap* {
    if (!whole) TOVANIC_OutputMessageProc(s_format_id, text);
    return nullptr;
  };
  tovanic::dib::Shape shape;
  tovanic::dib::Rows rows = tovanic::dib::Rows::kPlain;
  try {
    shape = tovanic::dib::ShapeOf(layout.header);
    rows = tovanic::dib::RowsOf(layout.header, shape);
  } catch (const char* text) {
    return refuse(text);
  } catch (const tovanic::dib::Refused&) {
    return refuse(tovanic::dib::kUnsupportedFormat);
  }
  // 32-bit icon pixels keep their alpha in the fourth byte, unless the header's alpha mask
  // says where it is or a colour mask takes that byte (the pixels are then opaque).
  bool opaque = false;
  if (shape.rows == tovanic::dib::Rows::kBitField32 && shape.fileAlpha == 0) {
    const tovanic::dib::Header& h = layout.header;
    if (((h.red | h.green | h.blue) & 0xFF000000u) == 0)
      shape.fileAlpha = 0xFF000000u;
    else
      opaque = true;
    shape.alpha = 0xFF000000u;
  }

  Owned bitmap(TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT,
                                    0, width, height, shape.bits, shape.red, shape.green,
                                    shape.blue, shape.alpha));
  if (bitmap.bitmap == nullptr) return pngPage(headerOnly ? TOVANIC_LOAD_HEADER_ONLY : 0);

  tovanic::dib::Source source(io, handle, offset);
  if (shape.paletteEntries > 0 && bitmap.bitmap->palette != nullptr) {
    // The file's entries, 3 or 4 bytes each; a short table keeps the remaining ones.
    const size_t read =
        source.SeekTo(static_cast<int64_t>(layout.tableAt))
            ? tovanic::dib::ReadPalette(source, bitmap.bitmap->palette, shape.paletteEntries,
                                        shape.entryBytes, true)
            : 0;
    if (whole && read != shape.paletteEntries) return nullptr;
  }
  if (headerOnly) return bitmap.Release();

  std::vector<uint8_t> mask;
  const bool compressed = rows == tovanic::dib::Rows::kRle8 || rows == tovanic::dib::Rows::kRle4;
  try {
    mask.resize(static_cast<size_t>(layout.maskBytes));
  } catch (const std::bad_alloc&) {
    return pngPage(0);
  }
  bool maskWhole = true;
  if (compressed) {
    const char* error = nullptr;
    if (!ReadCompressed(source, bitmap.bitmap, layout, shape, rows, entrySize, &mask, &error))
      return refuse(error);
  } else {
    // XOR rows as stored (bottom-up), after the whole colour table; a short image keeps zero
    // rows.
    bool rowsWhole = false;
    if (source.SeekTo(static_cast<int64_t>(layout.xorAt))) {
      try {
        rowsWhole = tovanic::dib::ReadRows(source, bitmap.bitmap, shape, rows, false);
      } catch (const char* text) {
        return refuse(text);
      }
    }
    if (whole && !rowsWhole) return nullptr;
    if (layout.bitCount != 32) maskWhole = ReadMask(source, layout.xorAt + layout.xorBytes, &mask);
  }
  if (layout.bitCount == 32) {
    if (opaque) tovanic::dib::FillOpaqueAlpha(bitmap.bitmap);
    return bitmap.Release();
  }
  // missing mask rows read as opaque
  if (whole && !maskWhole) return nullptr;

  Owned rgba(TOVANIC_ConvertTo32Bits(bitmap.bitmap, TOVANIC_ALPHA_STRAIGHT));
  if (rgba.bitmap == nullptr) return pngPage(0);
  const uint32_t pitch = AndPitch(static_cast<uint32_t>(width));
  for (int y = 0; y < height; ++y) {
    const uint8_t* m = mask.data() + static_cast<size_t>(y) * pitch;
    uint8_t* row = TOVANIC_GetScanLineDownTop(rgba.bitmap, y);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + 4 * x;
      if ((m[x >> 3] >> (7 - (x & 7))) & 1) {
        p[0] ^= 0xFF;
        p[1] ^= 0xFF;
        p[2] ^= 0xFF;
        p[3] = 0;
      } else {
        p[3] = 255;
      }
    }
  }
  return rgba.Release();
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data,
                    void* /*options*/) {
  return LoadPage(io, handle, page, flags, data);
}

// The AND mask of one page: 1 marks a transparent pixel.
void BuildMask(TovanicBitmap* page, std::vector<uint8_t>* mask) {
  const int w = page->header.biWidth, h = page->header.biHeight;
  const int bpp = page->header.biBitCount;
  const uint32_t pitch = AndPitch(static_cast<uint32_t>(w));
  std::fill(mask->begin(), mask->end(), 0);
  if (bpp == 32 && TOVANIC_GetColorType(page) == TOVANIC_CT_RGBALPHA) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = TOVANIC_GetScanLineDownTop(page, y);
      uint8_t* m = mask->data() + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < w; ++x)
        if (row[4 * x + 3] != 255) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return;
  }
  if ((bpp == 1 || bpp == 4 || bpp == 8) && page->palette != nullptr) {
    const unsigned used = std::min(page->header.biClrUsed, 1u << bpp);
    bool any = false;
    for (unsigned i = 0; i < used; ++i) any = any || page->palette[i].rgbReserved != 255;
    if (used == 0 || !any) return;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = TOVANIC_GetScanLineDownTop(page, y);
      uint8_t* m = mask->data() + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < w; ++x) {
        const unsigned idx = bpp == 8   ? row[x]
                             : bpp == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F
                                        : (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (idx < used && page->palette[idx].rgbReserved != 255)
          m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
}

// One page's image in bitmap form: header, palette, XOR rows and AND mask.
std::vector<uint8_t> BitmapImage(TovanicBitmap* page) {
  const uint32_t w = static_cast<uint32_t>(page->header.biWidth);
  const uint32_t h = static_cast<uint32_t>(page->header.biHeight);
  const uint32_t bpp = page->header.biBitCount;
  const uint32_t xorPitch = XorPitch(w, bpp);
  const uint32_t andPitch = AndPitch(w);
  // The colour table holds the colours used (every colour when the page gives none) and the
  // header says how many: a later append measures the page by it.
  const uint32_t all = bpp <= 8 ? 1u << bpp : 0;
  const uint32_t used = page->header.biClrUsed;
  const uint32_t entries = used >= 1 && used <= all ? used : all;
  std::vector<uint8_t> out(kInfoHeaderSize);
  uint8_t* info = out.data();
  PutLe32(info, kInfoHeaderSize);
  PutLe32(info + 4, w);
  PutLe32(info + 8, h * 2);
  PutLe16(info + 12, page->header.biPlanes);
  PutLe16(info + 14, bpp);
  PutLe32(info + 16, kRgb);
  PutLe32(info + 20, (xorPitch + andPitch) * h);
  PutLe32(info + 24, static_cast<uint32_t>(page->header.biXPelsPerMeter));
  PutLe32(info + 28, static_cast<uint32_t>(page->header.biYPelsPerMeter));
  PutLe32(info + 32, entries);
  PutLe32(info + 36, std::min(page->header.biClrImportant, entries));
  if (page->palette != nullptr) {
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(page->palette);
    out.insert(out.end(), palette, palette + entries * sizeof(RGBQUAD));
  } else {
    out.resize(out.size() + entries * sizeof(RGBQUAD), 0);
  }
  const size_t rowBytes = std::min(xorPitch, page->stride);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineDownTop(page, static_cast<int>(y));
    out.insert(out.end(), row, row + rowBytes);
  }
  std::vector<uint8_t> mask(static_cast<size_t>(andPitch) * h);
  BuildMask(page, &mask);
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

// One page's image as a PNG stream (256 x 256 pages).
std::vector<uint8_t> PngImage(TovanicBitmap* page) {
  TovanicMemory* memory = TOVANIC_OpenMemory(nullptr, 0);
  if (memory == nullptr) throw kMemoryFailed;
  TovanicIO io;
  SetMemoryIO(&io);
  std::vector<uint8_t> out;
  const bool saved = tovanic::ico::SavePngPage(&io, page, memory);
  try {
    if (saved) out.assign(memory->data, memory->data + memory->length);
  } catch (...) {
    TOVANIC_CloseMemory(memory);
    throw;
  }
  TOVANIC_CloseMemory(memory);
  if (!saved) throw WriteFailed{};
  return out;
}

// The image of an earlier page, as it is in the file. What a load of it reads must lie in the
// file and end before the next page's image starts (room bytes from its offset): a bitmap's
// header, bit-field masks, colour table, XOR rows and, below 32 bits, AND mask, each where its
// own header puts it; a PNG stream's chunks up to and including IEND. The directory entry's
// size is the image's length where it holds all that and stays within the room and the file
// (a 32-bit bitmap with or without its mask, bytes its writer put after the image); otherwise
// the length is what was measured, with a 32-bit bitmap's mask where the room and the file
// hold it. False when the image cannot be told, lies beyond the file or runs into the next one.
bool ImageBytes(TovanicIO* io, void* handle, uint32_t offset, uint32_t entrySize, uint64_t room,
                std::vector<uint8_t>* bytes) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint64_t needed = 0, optional = 0;
  BitmapLayout layout;
  if (ReadLayout(io, handle, offset, &layout)) {
    // Compressed rows are measured by nothing but fields a page need not keep right (the image
    // size, the entry's size): such a page is not written again.
    if (!layout.packed) return false;
    needed = layout.xorAt + layout.xorBytes;
    if (layout.bitCount == 32)
      optional = layout.maskBytes;
    else
      needed += layout.maskBytes;
  } else {
    uint8_t signature[sizeof(kPngSignature)];
    if (io->seek_proc(handle, offset, SEEK_SET) != 0 ||
        !ReadAll(io, handle, signature, sizeof(signature)) ||
        memcmp(signature, kPngSignature, sizeof(kPngSignature)) != 0)
      return false;
    // Chunk by chunk: length, type, data, CRC.
    needed = sizeof(kPngSignature);
    for (;;) {
      uint8_t chunk[8];
      if (needed > room ||
          io->seek_proc(handle, static_cast<int64_t>(offset + needed), SEEK_SET) != 0 ||
          !ReadAll(io, handle, chunk, sizeof(chunk)))
        return false;
      const uint32_t length = tovanic::byte_order::Be32(chunk);
      if (length > 0x7FFFFFFFu) return false;
      needed += 12 + static_cast<uint64_t>(length);
      if (memcmp(chunk + 4, "IEND", 4) == 0) break;
    }
  }
  if (needed > room || needed > 0xFFFFFFFFu) return false;
  // As much as the entry claims or the measure gives, within the room; read a piece at a time,
  // so that a length the file does not hold allocates no more than it does.
  constexpr uint64_t kPiece = uint64_t{1} << 20;
  const uint64_t want = std::min(std::max<uint64_t>(entrySize, needed + optional), room);
  bytes->clear();
  if (io->seek_proc(handle, offset, SEEK_SET) != 0) return false;
  while (bytes->size() < want) {
    const size_t at = bytes->size();
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(want - at, kPiece));
    bytes->resize(at + piece);
    const unsigned got = io->read_proc(bytes->data() + at, 1, static_cast<unsigned>(piece), handle);
    bytes->resize(at + got);
    if (got < piece) break;
  }
  const uint64_t held = bytes->size();
  if (held < needed) return false;
  if (entrySize >= needed && entrySize <= held)
    bytes->resize(entrySize);
  else
    bytes->resize(needed + optional <= held ? needed + optional : needed);
  return true;
}

// Adds a page after the existing ones. The file is written again from its start, the
// directory growing by one entry: the earlier pages' images are copied as they are (a PNG
// page stays PNG, a bitmap keeps its depth and mask), each after checking that it reads whole.
// Every byte is made in memory before the first is written, and the offsets follow from
// their lengths.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int /*flags*/,
          void* data, double /*quality*/) {
  if (bitmap == nullptr || handle == nullptr || data == nullptr) return false;
  IcoHeader* header = static_cast<IcoHeader*>(data);
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  if (width != height || width < 16 || width > 256) {
    TOVANIC_OutputMessageProc(s_format_id, "Unsupported icon size: width x height = %d x %d",
                              width, height);
    return false;
  }
  // Only standard bitmaps with pixels can be written in bitmap form.
  if (!bitmap->has_pixels || bitmap->bits == nullptr || bitmap->image_type != TOVANIC_IT_BITMAP)
    return false;
  // Cursor entries hold hotspots where icon entries hold planes and bit counts: rewriting a
  // cursor file as an icon would lose them.
  if (header->type == 2) {
    TOVANIC_OutputMessageProc(s_format_id, "Pages cannot be added to a cursor file");
    return false;
  }

  try {
    if (header->count == 0xFFFF) throw kMemoryFailed;
    const size_t count = static_cast<size_t>(header->count) + 1;
    std::vector<uint8_t> directory(count * kEntrySize, 0);
    std::vector<std::vector<uint8_t>> images(count);
    if (header->count > 0 &&
        (io->seek_proc(handle, static_cast<int64_t>(kFileHeaderSize), SEEK_SET) != 0 ||
         !ReadAll(io, handle, directory.data(), (count - 1) * kEntrySize)))
      throw kReadFailed;
    // The earlier pages, each read whole first (whatever the save flags say); their entries
    // keep the sizes, colour counts, planes and depths the file gives. Each image ends where
    // the next one in the file starts, at the latest.
    std::vector<uint32_t> starts(count - 1);
    for (size_t k = 0; k + 1 < count; ++k) starts[k] = Le32(directory.data() + k * kEntrySize + 12);
    std::sort(starts.begin(), starts.end());
    for (size_t k = 0; k + 1 < count; ++k) {
      TovanicBitmap* p = LoadPage(io, handle, static_cast<int>(k), 0, data, true);
      if (p == nullptr) throw kReadFailed;
      TOVANIC_Unload(p);
      const uint8_t* entry = directory.data() + k * kEntrySize;
      const uint32_t offset = Le32(entry + 12);
      const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
      const uint64_t room = next != starts.end() ? *next - offset : UINT64_MAX;
      if (!ImageBytes(io, handle, offset, Le32(entry + 8), room, &images[k])) throw kReadFailed;
    }
    // A 16-bit page is written with 24 bits: an icon page of 16 bits says nothing of its masks
    // unless its header carries bit fields, and few readers of icons read either kind (Pillow
    // does; ImageMagick and icotool do not), while all of them read 24 bits.
    Owned wide;
    TovanicBitmap* written = bitmap;
    if (bitmap->header.biBitCount == 16) {
      wide.bitmap = TOVANIC_ConvertTo24Bits(bitmap);
      if (wide.bitmap == nullptr) throw kMemoryFailed;
      written = wide.bitmap;
    }
    uint8_t* e = directory.data() + (count - 1) * kEntrySize;
    const uint32_t planesBits =
        static_cast<uint32_t>(written->header.biPlanes) * written->header.biBitCount;
    e[0] = static_cast<uint8_t>(width >= 256 ? 0 : width);
    e[1] = static_cast<uint8_t>(height >= 256 ? 0 : height);
    e[2] = static_cast<uint8_t>(planesBits < 8 ? 1u << planesBits : 0);
    e[3] = 0;
    PutLe16(e + 4, written->header.biPlanes);
    PutLe16(e + 6, written->header.biBitCount);
    images.back() = width >= 256 ? PngImage(written) : BitmapImage(written);

    uint64_t offset = kFileHeaderSize + kEntrySize * count;
    for (size_t k = 0; k < count; ++k) {
      uint8_t* entry = directory.data() + k * kEntrySize;
      if (offset + images[k].size() > 0xFFFFFFFFu) throw kMemoryFailed;
      PutLe32(entry + 8, static_cast<uint32_t>(images[k].size()));
      PutLe32(entry + 12, static_cast<uint32_t>(offset));
      offset += images[k].size();
    }

    uint8_t fileHeader[kFileHeaderSize];
    PutLe16(fileHeader, 0);
    PutLe16(fileHeader + 2, header->type == 0 ? 1 : header->type);
    PutLe16(fileHeader + 4, static_cast<uint32_t>(count));
    if (io->seek_proc(handle, 0, SEEK_SET) != 0) throw WriteFailed{};
    MustWrite(io, handle, fileHeader, sizeof(fileHeader));
    MustWrite(io, handle, directory.data(), directory.size());
    for (const std::vector<uint8_t>& image : images) MustWrite(io, handle, image.data(), image.size());
    header->count = static_cast<uint16_t>(count);
    return true;
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(s_format_id, text);
    return false;
  } catch (const WriteFailed&) {
    TOVANIC_OutputMessageProc(s_format_id, kWriteFailed);
    return false;
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
    return false;
  }
}

}  // namespace

void InitICO(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->pagecount_proc = PageCount;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
