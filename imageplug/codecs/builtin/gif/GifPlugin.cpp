// GIF plug-in: GIF87a/GIF89a files, one page per image, animation data as tags, playback of
// animations with the disposal methods, and the writer of GIF89a files page by page.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/gif/GifTags.h"
#include "imageplug/codecs/builtin/gif/StringTable.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/Plugin.h"

using tovanic::gif::GetTypedTag;
using tovanic::gif::SetMetadataValue;
using tovanic::gif::StringTable;

namespace {

// Stays -1 until InitGIF stores the id; the messages of Open, Load and Save are reported under it.
int s_format_id = -1;

// These texts are thrown as const char* and caught by that type in Open, Load and Save, which
// report them. A throw of another type would slip past those handlers, apart from std::bad_alloc.
const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char kMemoryFailed[] = "Memory allocation failed";
const char kBadDepth[] = "Only 1, 4, or 8 bpp images supported";
const char kNoTrailer[] = "Frames cannot be added to a GIF file without a trailer";
const char kWriteFailed[] = "Error writing GIF file";
const char kOffScreen[] = "The frame reaches beyond the largest logical screen a GIF file holds";

enum {
  // The first two values are tested as bits, but Load compares the whole flags word with
  // kLoadDelays, so that request cannot be combined with another flag.
  kLoadAs8Bits = 1,
  kLoadPlayback = TOVANIC_LOAD_FORMAT_OPTION,
  kLoadDelays = 4,
};

// First row and row distance of the four interlace passes, shared by RowWriter and WriteImageData
// so that reading and writing agree. Ten rows are stored in the order 0, 8, 4, 2, 6, 1, 3, 5, 7,
// 9.
constexpr int kInterlaceStart[4] = {0, 4, 2, 1};
constexpr int kInterlaceStep[4] = {8, 8, 4, 2};

// Index of a GIF file made by Open.
struct GifInfo {
  // True for a file opened for reading. Frames saved to it must join the offset lists, and Close
  // leaves its trailer alone.
  bool read = false;
  int64_t start = 0;  // stream position of the signature
  // The logical screen: frames written later that reach beyond it enlarge it.
  unsigned screenWidth = 0, screenHeight = 0;
  // Where the next frame goes: after the signature until a frame is written, then the
  // trailer's position (each frame is written with the trailer, so the stream holds a
  // complete file after every frame). For a file read, its trailer's position, or -1.
  int64_t next = -1;
  // Set once a frame and its trailer are both in the stream; Close then has nothing left to write.
  bool framesWritten = false;
  // Stream position of the first global colour, or 0 when the file has no global table. A real
  // table cannot start at 0, because 13 header bytes come before it.
  int64_t globalOffset = 0;
  // Number of colours, a power of two from 2 to 256, not a byte count.
  int globalSize = 0;
  uint8_t background = 0;
  // Application and comment offsets point just past the extension's label, at the size byte of the
  // first sub-block.
  std::vector<int64_t> applicationOffsets;
  std::vector<int64_t> commentOffsets;
  // Runs parallel to imageOffsets: entry i belongs to frame i and is 0 when that frame has no
  // graphic control extension. Otherwise it points at the extension's size byte.
  std::vector<int64_t> controlOffsets;
  // Points just past the 0x2C separator, at the left field of the image descriptor. Its length is
  // the page count.
  std::vector<int64_t> imageOffsets;
};

// Playback record of one frame.
struct GifFrameInfo {
  // 1 leaves the frame in place; LoadFrame assumes the same for a frame without a control
  // extension.
  int disposal = 1;
  bool transparent = false;
  uint16_t left = 0, top = 0, width = 0, height = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The item size is 1, so read_proc's result is a byte count and a short read gives false. The
// stream may have moved by then.
bool ReadAll(TovanicIO* io, void* handle, void* buffer, size_t n) {
  if (n == 0) return true;
  return io->read_proc(buffer, 1, static_cast<unsigned>(n), handle) == n;
}

bool ReadByte(TovanicIO* io, void* handle, uint8_t* b) { return ReadAll(io, handle, b, 1); }

bool WriteAll(TovanicIO* io, void* handle, const void* buffer, size_t n) {
  if (n == 0) return true;
  return io->write_proc(const_cast<void*>(buffer), 1, static_cast<unsigned>(n), handle) == n;
}

// Low byte first, as GIF stores its numbers. Bits above 16 are dropped, so callers must limit the
// value beforehand.
bool Write16(TovanicIO* io, void* handle, unsigned v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return WriteAll(io, handle, b, 2);
}

// Accepts two digits and a lower-case letter after GIF, so versions other than 87a and 89a pass
// too.
bool SignatureOk(const uint8_t* s) {
  return s[0] == 'G' && s[1] == 'I' && s[2] == 'F' && s[3] >= '0' && s[3] <= '9' &&
         s[4] >= '0' && s[4] <= '9' && s[5] >= 'a' && s[5] <= 'z';
}

// Skips data sub-blocks up to and including the zero size byte.
bool SkipSubBlocks(TovanicIO* io, void* handle) {
  for (;;) {
    uint8_t size;
    if (!ReadByte(io, handle, &size)) return false;
    if (size == 0) return true;
    // Seeks over the data instead of reading it. A seek past the end may succeed, in which case
    // the missing data shows at the next ReadByte.
    if (io->seek_proc(handle, size, SEEK_CUR) != 0) return false;
  }
}

// ---- Validate, Open, Close, PageCount ------------------------------------------------------

bool Validate(TovanicIO* io, void* handle) {
  uint8_t s[6];
  if (!ReadAll(io, handle, s, sizeof(s))) return false;
  // Steps back before the check, so that the stream stands at the signature again whichever way
  // the check goes.
  io->seek_proc(handle, -6, SEEK_CUR);
  return SignatureOk(s);
}

// The index places the frames appended later: every move and position it takes must succeed.
void Skip(TovanicIO* io, void* handle, int64_t bytes) {
  if (io->seek_proc(handle, bytes, SEEK_CUR) != 0) throw "EOF reading blocks";
}

int64_t Position(TovanicIO* io, void* handle) {
  const int64_t at = io->tell_proc(handle);
  if (at < 0) throw "EOF reading blocks";
  return at;
}

// Walks the blocks once from the signature to the trailer, noting positions without decoding
// pixels. It throws at the first fault but keeps what it has noted in info, and next is set only
// when the trailer is reached.
void IndexFile(TovanicIO* io, void* handle, GifInfo* info) {
  uint8_t s[6];
  if (!ReadAll(io, handle, s, sizeof(s)) || !SignatureOk(s)) throw "Invalid magic number";
  uint8_t screen[4];
  if (!ReadAll(io, handle, screen, sizeof(screen))) throw "EOF reading Logical Screen Descriptor";
  info->screenWidth = Le16(screen);
  info->screenHeight = Le16(screen + 2);
  uint8_t lsd[2];
  if (!ReadAll(io, handle, lsd, 2)) throw "EOF reading Logical Screen Descriptor";
  info->background = lsd[1];
  // Passes over the pixel aspect ratio byte, which ends the screen descriptor.
  Skip(io, handle, 1);
  if (lsd[0] & 0x80) {
    info->globalOffset = Position(io, handle);
    // The low three bits hold a size code n for 2^(n+1) colours: code 7 gives 2 << 7 = 256
    // colours, or 768 bytes to skip.
    info->globalSize = 2 << (lsd[0] & 7);
    Skip(io, handle, 3 * info->globalSize);
  }
  // A graphic control extension applies to the image after it, so its position waits here until
  // that image arrives. If several come in a row, the last one counts.
  int64_t pendingControl = 0;
  for (;;) {
    uint8_t block;
    if (!ReadByte(io, handle, &block)) throw "EOF reading blocks";
    if (block == 0x21) {
      uint8_t label;
      if (!ReadByte(io, handle, &label)) throw "EOF reading extension";
      const int64_t pos = Position(io, handle);
      if (label == 0xF9) pendingControl = pos;
      else if (label == 0xFE) info->commentOffsets.push_back(pos);
      else if (label == 0xFF) info->applicationOffsets.push_back(pos);
    } else if (block == 0x2C) {
      const int64_t pos = Position(io, handle);
      info->imageOffsets.push_back(pos);
      // LoadFrame and FrameRecord use one page number for both lists. If the second push fails,
      // the first is undone so that the lengths stay equal.
      try {
        info->controlOffsets.push_back(pendingControl);
      } catch (...) {
        info->imageOffsets.pop_back();
        throw;
      }
      pendingControl = 0;
      // Moves over left, top, width and height, two bytes each, to the packed byte.
      Skip(io, handle, 8);
      uint8_t packed;
      if (!ReadByte(io, handle, &packed)) throw "EOF reading Image Descriptor";
      if (packed & 0x80) Skip(io, handle, 3 * (2 << (packed & 7)));
      // Passes over the minimum code size. What follows is a chain of sub-blocks, just as in an
      // extension, so both branches share the skip at the end of the loop.
      Skip(io, handle, 1);
    } else if (block == 0x3B) {
      // The stream is one byte past the trailer by now. SaveAtEnd needs the trailer's own
      // position, because the next frame overwrites it.
      info->next = Position(io, handle) - 1;
      return;
    } else {
      throw "Invalid GIF block found";
    }
    if (!SkipSubBlocks(io, handle)) throw "EOF reading sub-block";
  }
}

// For writing, only the signature goes out now, as the screen descriptor depends on the first
// frame and is left to WriteScreen. For reading, the whole file is indexed, and info is returned
// even when indexing fails.
void* Open(TovanicIO* io, void* handle, bool read, bool /*append*/) {
  GifInfo* info = new (std::nothrow) GifInfo;
  if (info == nullptr) return nullptr;
  if (!read) {
    if (!WriteAll(io, handle, "GIF89a", 6)) {
      delete info;
      return nullptr;
    }
    info->next = io->tell_proc(handle);
    // The signature lies six bytes back. WriteScreenSize later adds 6 to start to find the screen
    // size, so files that do not begin at position 0 work too.
    info->start = info->next >= 6 ? info->next - 6 : 0;
    return info;
  }
  info->read = true;
  info->start = io->tell_proc(handle);
  try {
    IndexFile(io, handle, info);
  } catch (const char* text) {
    // Frames found before the fault can still be loaded. next is still -1 here, so SaveAtEnd
    // refuses to append to such a file.
    TOVANIC_OutputMessageProc(s_format_id, text);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
  }
  return info;
}

void Close(TovanicIO* io, void* handle, void* data) {
  if (data == nullptr) return;
  GifInfo* info = static_cast<GifInfo*>(data);
  // Frames are written with the trailer; a file without frames gets it here.
  if (!info->read && !info->framesWritten) {
    const uint8_t trailer = 0x3B;
    // A failed frame may have left the stream further on, so the trailer goes to the recorded
    // position. If that position is unknown, it goes where the stream stands.
    if (info->next < 0 || io->seek_proc(handle, info->next, SEEK_SET) == 0)
      WriteAll(io, handle, &trailer, 1);
  }
  delete info;
}

int PageCount(TovanicIO*, void*, void* data) {
  if (data == nullptr) return 0;
  return static_cast<int>(static_cast<GifInfo*>(data)->imageOffsets.size());
}

// ---- Load ----------------------------------------------------------------------------------

struct BitmapDeleter {
  // Frees a partly built bitmap when a throw leaves LoadFrame or Playback; on success they hand it
  // over with release().
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

void Seek(TovanicIO* io, void* handle, int64_t pos) {
  if (io->seek_proc(handle, pos, SEEK_SET) != 0) throw "EOF reading blocks";
}

// Moves the stream and leaves it behind the bytes read. A caller that still needs its old position
// must save it first.
bool ReadAt(TovanicIO* io, void* handle, int64_t pos, void* buffer, size_t n) {
  return io->seek_proc(handle, pos, SEEK_SET) == 0 && ReadAll(io, handle, buffer, n);
}

// The last arguments of the store helpers are the value count and the length in bytes: one value
// of two bytes here.
void StoreShort(TovanicBitmap* b, const char* key, uint16_t id, unsigned v) {
  const uint16_t value = static_cast<uint16_t>(v);
  SetMetadataValue(TOVANIC_MD_ANIMATION, b, key, id, TOVANIC_MDT_SHORT, 1, 2, &value);
}
void StoreByte(TovanicBitmap* b, const char* key, uint16_t id, unsigned v) {
  const uint8_t value = static_cast<uint8_t>(v);
  SetMetadataValue(TOVANIC_MD_ANIMATION, b, key, id, TOVANIC_MDT_BYTE, 1, 1, &value);
}
void StoreLong(TovanicBitmap* b, const char* key, uint16_t id, uint32_t v) {
  SetMetadataValue(TOVANIC_MD_ANIMATION, b, key, id, TOVANIC_MDT_LONG, 1, 4, &v);
}

// Reads the palette entries of a colour table at the current position.
void ReadPalette(TovanicIO* io, void* handle, RGBQUAD* palette, int fileEntries, int room) {
  const int n = std::min(fileEntries, room);
  // Sized by the table in the file, so that the read ends exactly behind it. After a local table
  // the image data starts there, and DecodeRows reads on from that point.
  std::vector<uint8_t> rgb(static_cast<size_t>(fileEntries) * 3);
  const unsigned got = io->read_proc(rgb.data(), 1, static_cast<unsigned>(rgb.size()), handle);
  // Stops at the last complete colour when the file is cut short: 10 bytes fill three entries and
  // the fourth keeps its value.
  for (int i = 0; i < n && static_cast<unsigned>(i * 3 + 3) <= got; ++i) {
    palette[i].rgbRed = rgb[i * 3];
    palette[i].rgbGreen = rgb[i * 3 + 1];
    palette[i].rgbBlue = rgb[i * 3 + 2];
  }
}

// Places decoded indices into the rows of the frame, top row first, following the
// interlace passes.
class RowWriter {
 public:
  // Pixels are packed from the high bits down. At 4 bits per pixel the mask is 15 and the first
  // shift is 4, so the first index lands in the upper half of the byte.
  RowWriter(TovanicBitmap* b, int bpp, bool interlaced)
      : bitmap_(b), width_(TOVANIC_GetWidth(b)), height_(TOVANIC_GetHeight(b)), bpp_(bpp),
        interlaced_(interlaced), mask_((1 << bpp) - 1), shift_(8 - bpp) {
    row_ = RowPointer();
  }
  bool Finished() const { return y_ >= height_; }
  // Places the indices; false once the last row is full.
  bool Put(const uint8_t* indices, int n) {
    for (int i = 0; i < n; ++i) {
      if (y_ >= height_) return false;
      // ORs into the row, which relies on the pixels starting at zero. An index too large for the
      // depth loses its high bits: at 4 bits, 18 is stored as 2.
      row_[byte_] |= static_cast<uint8_t>((indices[i] & mask_) << shift_);
      if (shift_ == 0) {
        ++byte_;
        shift_ = 8 - bpp_;
      } else {
        shift_ -= bpp_;
      }
      // Rows end by pixel count, so a decoded chunk may stop in the middle of a row and the next
      // Put carries on there.
      if (++x_ == width_) NextRow();
    }
    return y_ < height_;
  }

 private:
  uint8_t* RowPointer() {
    return y_ < height_ ? TOVANIC_GetScanLineDownTop(bitmap_, height_ - 1 - y_) : nullptr;
  }
  void NextRow() {
    if (!interlaced_) {
      ++y_;
    } else {
      y_ += kInterlaceStep[pass_];
      // Passes without a row in a low image are stepped over. With 3 rows, y_ goes from 0 to 8,
      // tries 4, then takes 2; from 6 it moves to 1, and from 3 no pass is left, which ends the
      // frame.
      while (y_ >= height_ && pass_ < 3) {
        ++pass_;
        y_ = kInterlaceStart[pass_];
      }
    }
    x_ = 0;
    byte_ = 0;
    shift_ = 8 - bpp_;
    row_ = RowPointer();
  }

  TovanicBitmap* bitmap_;
  int width_, height_, bpp_;
  bool interlaced_;
  int mask_, shift_;
  int x_ = 0, y_ = 0, pass_ = 0, byte_ = 0;
  uint8_t* row_ = nullptr;
};

// Feeds the table one sub-block at a time and drains it into RowWriter before reading the next.
// Missing or truncated data is not an error: the remaining pixels keep index 0.
void DecodeRows(TovanicIO* io, void* handle, TovanicBitmap* bitmap, int bpp, bool interlaced) {
  uint8_t minimumCodeSize;
  if (!ReadByte(io, handle, &minimumCodeSize)) return;
  // Sizes above 11 cannot be decoded within the 4096 codes: the rows stay at index 0.
  if (minimumCodeSize > StringTable::kMaxMinimumCodeSize) return;
  std::unique_ptr<StringTable> table(new (std::nothrow) StringTable);
  if (!table) throw kMemoryFailed;
  table->Initialize(minimumCodeSize);
  RowWriter rows(bitmap, bpp, interlaced);
  std::vector<uint8_t> out(StringTable::kMaxCodes);
  while (!table->IsDone()) {
    uint8_t size;
    if (!ReadByte(io, handle, &size) || size == 0) break;
    uint8_t* input = table->FillInputBuffer(size);
    if (input == nullptr) throw kMemoryFailed;
    const unsigned got = io->read_proc(input, 1, size, handle);
    // A short sub-block: the bytes that exist are decoded (the buffer keeps them), then the
    // data ends.
    if (got < size) table->FillInputBuffer(static_cast<int>(got));
    for (;;) {
      // length goes in as the room in out and comes back as the number of indices produced. The
      // inner loop runs until the table gives no more for this sub-block.
      int length = static_cast<int>(out.size());
      if (!table->Decompress(out.data(), &length)) break;
      // Once the last row is full the rest of the data is of no use, and the sub-blocks behind it
      // are left unread. That does no harm, because LoadFrame reads what it needs next by absolute
      // position.
      if (!rows.Put(out.data(), length)) {
        table->Done();
        break;
      }
    }
    if (got < size) break;
  }
}

// Stores what belongs to the whole file: screen size, global palette, background, loop count and
// comments. LoadFrame calls it for page 0 only. An item that cannot be read is left out and the
// others are still stored.
void StorePageZeroTags(TovanicIO* io, void* handle, GifInfo* info, TovanicBitmap* bitmap) {
  uint8_t screen[4];
  if (ReadAt(io, handle, info->start + 6, screen, 4)) {
    StoreShort(bitmap, "LogicalWidth", 1, Le16(screen));
    StoreShort(bitmap, "LogicalHeight", 2, Le16(screen + 2));
  }
  if (info->globalOffset != 0) {
    std::vector<RGBQUAD> table(static_cast<size_t>(info->globalSize), RGBQUAD{0, 0, 0, 0});
    std::vector<uint8_t> rgb(table.size() * 3);
    if (ReadAt(io, handle, info->globalOffset, rgb.data(), rgb.size())) {
      // The file holds red, green, blue, while RGBQUAD starts with blue, hence the reversed
      // indices.
      for (size_t i = 0; i < table.size(); ++i)
        table[i] = RGBQUAD{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3], 0};
      const uint32_t n = static_cast<uint32_t>(table.size());
      SetMetadataValue(TOVANIC_MD_ANIMATION, bitmap, "GlobalPalette", 3, TOVANIC_MDT_PALETTE, n,
                       4 * n, table.data());
      // The index comes from the file and may lie beyond a small table; in that case no background
      // colour is set.
      if (info->background < table.size()) {
        RGBQUAD bg = table[info->background];
        TOVANIC_SetBackgroundColor(bitmap, &bg);
      }
    }
  }
  // Without a looping extension the animation plays once.
  uint32_t loop = 1;
  for (const int64_t offset : info->applicationOffsets) {
    // Holds the size byte 11, the 11-byte identifier, the sub-block size 3 at index 12, one id
    // byte, the 16-bit count at index 14 and the closing zero.
    uint8_t ext[17];
    if (!ReadAt(io, handle, offset, ext, sizeof(ext))) continue;
    if (ext[0] != 11 || ext[12] != 3) continue;
    if (memcmp(ext + 1, "NETSCAPE2.0", 11) != 0 && memcmp(ext + 1, "ANIMEXTS1.0", 11) != 0)
      continue;
    const uint32_t w = Le16(ext + 14);
    // The file counts the repeats after the first showing while the tag counts all showings: 3
    // becomes 4. Zero means endless in both. WriteScreen does the reverse.
    loop = w == 0 ? 0 : w + 1;
    break;
  }
  StoreLong(bitmap, "Loop", 4, loop);
  for (size_t k = 0; k < info->commentOffsets.size(); ++k) {
    if (io->seek_proc(handle, info->commentOffsets[k], SEEK_SET) != 0) continue;
    // Joins the sub-blocks into one text, so a comment longer than 255 bytes stays whole. A
    // truncated comment keeps the bytes that were read.
    std::string text;
    for (;;) {
      uint8_t size;
      if (!ReadByte(io, handle, &size) || size == 0) break;
      char chunk[255];
      const unsigned got = io->read_proc(chunk, 1, size, handle);
      text.append(chunk, got);
      if (got < size) break;
    }
    // The stored length includes this terminator; WriteScreen takes it off again when it writes
    // the comment.
    text.push_back('\0');
    char key[32];
    snprintf(key, sizeof(key), "Comment%zu", k);
    const uint32_t n = static_cast<uint32_t>(text.size());
    SetMetadataValue(TOVANIC_MD_COMMENTS, bitmap, key, 1, TOVANIC_MDT_ASCII, n, n, text.data());
  }
}

// Reads descriptor, local palette and pixels in stream order, then fetches the page tags and the
// control extension by position. page must already be in range. Faults in the descriptor or the
// allocations are thrown as text, and the bitmap is freed on the way out.
TovanicBitmap* LoadFrame(TovanicIO* io, void* handle, GifInfo* info, int page, int flags,
                         bool withPageZeroTags) {
  Seek(io, handle, info->imageOffsets[static_cast<size_t>(page)]);
  uint8_t d[9];
  if (!ReadAll(io, handle, d, sizeof(d))) throw "EOF reading Image Descriptor";
  const unsigned left = Le16(d), top = Le16(d + 2), width = Le16(d + 4), height = Le16(d + 6);
  const uint8_t packed = d[8];
  const bool local = (packed & 0x80) != 0;
  const bool interlaced = (packed & 0x40) != 0;
  const int localSize = 2 << (packed & 7);

  // Picks the smallest depth that holds the colour table: 2 colours take 1 bit, 4 to 16 take 4
  // bits, larger tables 8. A frame with no table at all stays at 8 bits for the grey ramp below.
  int bpp = 8;
  if (!(flags & kLoadAs8Bits)) {
    const int entries = local ? localSize : info->globalOffset != 0 ? info->globalSize : 0;
    if (entries == 2) bpp = 1;
    else if (entries > 2 && entries <= 16) bpp = 4;
  }
  BitmapPtr bitmap(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, static_cast<int>(width),
                                        static_cast<int>(height), bpp, 0, 0, 0, 0));
  if (!bitmap) throw kDibFailed;
  TovanicBitmap* b = bitmap.get();
  StoreShort(b, "FrameLeft", 0x1001, left);
  StoreShort(b, "FrameTop", 0x1002, top);
  StoreByte(b, "NoLocalPalette", 0x1003, local ? 0 : 1);
  StoreByte(b, "Interlaced", 0x1004, interlaced ? 1 : 0);

  RGBQUAD* palette = TOVANIC_GetPalette(b);
  const int paletteSize = 1 << bpp;
  if (local) {
    ReadPalette(io, handle, palette, localSize, paletteSize);
  } else if (info->globalOffset != 0) {
    // The global table lies far from the frame's data, so the current position is saved and
    // restored. DecodeRows must start at the minimum code size that follows the descriptor.
    const int64_t here = io->tell_proc(handle);
    if (io->seek_proc(handle, info->globalOffset, SEEK_SET) == 0)
      ReadPalette(io, handle, palette, info->globalSize, paletteSize);
    io->seek_proc(handle, here, SEEK_SET);
  } else {
    // With neither a local nor a global table the depth is 8, and index i is shown as grey level
    // i.
    for (int i = 0; i < 256 && i < paletteSize; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
    }
  }

  DecodeRows(io, handle, b, bpp, interlaced);

  if (page == 0 && withPageZeroTags) StorePageZeroTags(io, handle, info, b);

  // These values stand for a frame without a control extension: no delay, and left in place.
  uint32_t frameTime = 0;
  int disposal = 1;
  const int64_t control = info->controlOffsets[static_cast<size_t>(page)];
  uint8_t g[4];
  // The offset points at the extension's size byte; one byte on are the packed flags, the 16-bit
  // delay and the transparent index.
  if (control != 0 && ReadAt(io, handle, control + 1, g, sizeof(g))) {
    // Bits 2 to 4 hold the disposal method and bit 0 the transparency flag: 0x09 means method 2
    // with a transparent colour.
    disposal = (g[0] >> 2) & 7;
    // The file counts hundredths of a second and the tag milliseconds: 10 becomes 100.
    frameTime = static_cast<uint32_t>(Le16(g + 1)) * 10;
    // An index outside the palette is ignored. Otherwise the palette is made opaque apart from
    // this entry, which is how DrawFrame and SaveFrame recognise it.
    if ((g[0] & 1) && g[3] < paletteSize) {
      for (int i = 0; i < paletteSize; ++i) palette[i].rgbReserved = 255;
      palette[g[3]].rgbReserved = 0;
    }
  }
  StoreLong(b, "FrameTime", 0x1005, frameTime);
  StoreByte(b, "DisposalMethod", 0x1006, static_cast<unsigned>(disposal));
  return bitmap.release();
}

// ---- Playback ------------------------------------------------------------------------------

GifFrameInfo FrameRecord(TovanicIO* io, void* handle, GifInfo* info, int f) {
  // Reads just the frame's rectangle and disposal flags, without decoding, so that Playback can
  // look back over many frames cheaply. If the descriptor cannot be read, the rectangle stays
  // empty and ClearRect clears nothing for it.
  GifFrameInfo r;
  uint8_t d[8];
  if (ReadAt(io, handle, info->imageOffsets[static_cast<size_t>(f)], d, sizeof(d))) {
    r.left = Le16(d);
    r.top = Le16(d + 2);
    r.width = Le16(d + 4);
    r.height = Le16(d + 6);
  }
  const int64_t control = info->controlOffsets[static_cast<size_t>(f)];
  uint8_t packed;
  if (control != 0 && ReadAt(io, handle, control + 1, &packed, 1)) {
    r.disposal = (packed >> 2) & 7;
    r.transparent = (packed & 1) != 0;
  }
  return r;
}

TovanicBitmap* NewCanvas(int w, int h, RGBQUAD background) {
  TovanicBitmap* canvas = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, w, h, 32, 0xFF0000,
                                               0xFF00, 0xFF, 0xFF000000u);
  if (canvas == nullptr) throw kDibFailed;
  // The buffer starts zeroed: a black, fully transparent background needs no fill.
  uint32_t pattern;
  // Compares the four bytes at once; a background with colour but zero alpha still has to be
  // filled in.
  memcpy(&pattern, &background, 4);
  if (pattern == 0) return canvas;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(canvas, y);
    for (int x = 0; x < w; ++x) memcpy(row + 4 * x, &background, 4);
  }
  return canvas;
}

// Draws frame f on the canvas; returns its frame time through delay when asked.
void DrawFrame(TovanicIO* io, void* handle, GifInfo* info, int f, TovanicBitmap* canvas,
               uint32_t* delay) {
  TovanicBitmap* frame = nullptr;
  try {
    // Asks for 8 bits so that a pixel is one byte and the palette has 256 entries; the loops below
    // rely on both.
    frame = LoadFrame(io, handle, info, f, kLoadAs8Bits, false);
  } catch (const char*) {
    // A frame that cannot be loaded leaves the canvas and delay as they were, and playback goes on
    // with the next. Running out of memory in std::bad_alloc form is not caught here and ends the
    // playback in Load.
    return;
  }
  BitmapPtr owned(frame);
  if (delay != nullptr) {
    const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, frame, "FrameTime", TOVANIC_MDT_LONG);
    if (v != nullptr) memcpy(delay, v, 4);
  }
  const RGBQUAD* palette = TOVANIC_GetPalette(frame);
  int transparent = -1;
  bool anyAlpha = false;
  for (int i = 0; i < 256; ++i)
    if (palette[i].rgbReserved != 255) anyAlpha = true;
  // Takes the first palette entry with zero alpha; -1 matches no index, so all pixels are drawn.
  if (anyAlpha)
    for (int i = 0; i < 256 && transparent < 0; ++i)
      if (palette[i].rgbReserved == 0) transparent = i;
  uint16_t left = 0, top = 0;
  if (const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, frame, "FrameLeft", TOVANIC_MDT_SHORT))
    memcpy(&left, v, 2);
  if (const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, frame, "FrameTop", TOVANIC_MDT_SHORT))
    memcpy(&top, v, 2);
  const int cw = TOVANIC_GetWidth(canvas), ch = TOVANIC_GetHeight(canvas);
  const int fw = TOVANIC_GetWidth(frame), fh = TOVANIC_GetHeight(frame);
  // Cuts the frame at the right edge: on a canvas 100 wide, a 20-wide frame at 90 draws 10
  // columns. A frame starting beyond the edge gives zero or less and draws nothing.
  const int columns = std::min(fw, cw - static_cast<int>(left));
  for (int y = 0; y < fh && columns > 0; ++y) {
    const int cy = static_cast<int>(top) + y;
    if (cy >= ch) break;
    const uint8_t* src = TOVANIC_GetScanLineDownTop(frame, fh - 1 - y);
    uint8_t* dst = TOVANIC_GetScanLineDownTop(canvas, ch - 1 - cy) + 4 * static_cast<int>(left);
    for (int x = 0; x < columns; ++x) {
      const uint8_t index = src[x];
      // A transparent pixel keeps what earlier frames left on the canvas.
      if (index == transparent) continue;
      dst[4 * x] = palette[index].rgbBlue;
      dst[4 * x + 1] = palette[index].rgbGreen;
      dst[4 * x + 2] = palette[index].rgbRed;
      // The canvas background has zero alpha, so drawn pixels must be made opaque here.
      dst[4 * x + 3] = 255;
    }
  }
}

// Resets the frame's rectangle to the background, which is the effect of disposal method 2. The
// rectangle is clipped as in DrawFrame; a size of zero or less clears nothing.
void ClearRect(TovanicBitmap* canvas, const GifFrameInfo& r, RGBQUAD background) {
  const int cw = TOVANIC_GetWidth(canvas), ch = TOVANIC_GetHeight(canvas);
  const int w = std::min(static_cast<int>(r.width), cw - static_cast<int>(r.left));
  const int h = std::min(static_cast<int>(r.height), ch - static_cast<int>(r.top));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(canvas, ch - 1 - (r.top + y));
    for (int x = 0; x < w; ++x) memcpy(row + 4 * (r.left + x), &background, 4);
  }
}

// Composes the screen as it looks while frame p is shown. It looks back for the earliest frame
// that still matters, then replays from there, or continues from the caller's previous result. p
// must be at least 1, because the record of frame p - 1 is used.
TovanicBitmap* Playback(TovanicIO* io, void* handle, GifInfo* info, int p,
                        TovanicBitmap* previous) {
  uint8_t screen[4];
  if (!ReadAt(io, handle, info->start + 6, screen, 4)) throw "EOF reading Logical Screen Descriptor";
  const int W = Le16(screen), H = Le16(screen + 2);
  // Alpha is 0, so parts of the screen that no frame covers stay transparent even when the file
  // names a background colour.
  RGBQUAD background{0, 0, 0, 0};
  if (info->globalOffset != 0 && info->background < info->globalSize) {
    uint8_t rgb[3];
    if (ReadAt(io, handle, info->globalOffset + 3 * info->background, rgb, 3))
      background = RGBQUAD{rgb[2], rgb[1], rgb[0], 0};
  }
  std::vector<GifFrameInfo> records(static_cast<size_t>(p) + 1);
  records[static_cast<size_t>(p)] = FrameRecord(io, handle, info, p);
  int start = 0;
  // Searches backwards for a frame that fills the screen and so hides everything before it. If
  // there is none, start stays 0 and the replay begins with the first frame.
  for (int j = p - 1; j >= 0; --j) {
    const GifFrameInfo r = FrameRecord(io, handle, info, j);
    records[static_cast<size_t>(j)] = r;
    // Method 3 brings back what was there before the frame, so such a frame hides nothing from
    // later ones and cannot be a starting point.
    if (r.left == 0 && r.top == 0 && r.width == W && r.height == H && r.disposal != 3) {
      // A full-screen frame that is cleared afterwards leaves the same picture as a fresh canvas.
      // If frame 3 is such a frame and p is 5, the replay starts at 4.
      if (r.disposal == 2) {
        start = j + 1;
        break;
      }
      // A full-screen frame without transparency overwrites the whole canvas, so it is the first
      // one to draw.
      if (!r.transparent) {
        start = j;
        break;
      }
    }
  }
  // The composed previous frame stands in for frames start to p - 1 when it is a canvas of
  // the screen whose pixels frame p - 1 leaves in place.
  const GifFrameInfo& last = records[static_cast<size_t>(p - 1)];
  // After method 2 or 3 the picture shown with frame p - 1 is not the one frame p is drawn on, so
  // it cannot be reused. Only type, depth and size of previous are checked; that it really shows
  // frame p - 1 is up to the caller.
  const bool usePrevious =
      previous != nullptr && start < p && (last.disposal == 0 || last.disposal == 1) &&
      previous->image_type == TOVANIC_IT_BITMAP && TOVANIC_GetBPP(previous) == 32 &&
      TOVANIC_GetWidth(previous) == W && TOVANIC_GetHeight(previous) == H &&
      TOVANIC_HasPixels(previous);
  BitmapPtr canvas;
  int first = start;
  if (usePrevious) {
    // Draws on a copy, so the caller's bitmap is not changed.
    canvas.reset(TOVANIC_ConvertTo32Bits(previous, TOVANIC_ALPHA_STRAIGHT));
    if (!canvas) throw kDibFailed;
    // The copy carries none of the previous frame's tags.
    TOVANIC_ReleaseMetadata(canvas->metadata);
    // Cleared so that the canvas does not keep a pointer to the released tags; StoreLong attaches
    // a new one below.
    canvas->metadata = nullptr;
    first = p;
  } else {
    canvas.reset(NewCanvas(W, H, background));
  }
  uint32_t delay = 0;
  // Earlier frames count by what they leave behind. Method 3 leaves nothing, method 2 a cleared
  // rectangle, and neither needs decoding; the others are drawn. Frame p is drawn whatever its
  // method, since disposal takes effect after it is shown.
  for (int f = first; f <= p; ++f) {
    const GifFrameInfo& r = records[static_cast<size_t>(f)];
    if (f < p && r.disposal == 3) continue;
    if (f < p && r.disposal == 2) {
      ClearRect(canvas.get(), r, background);
      continue;
    }
    DrawFrame(io, handle, info, f, canvas.get(), f == p ? &delay : nullptr);
  }
  // The composed bitmap gets the delay of frame p, or 0 when that frame could not be loaded.
  StoreLong(canvas.get(), "FrameTime", 0x1005, delay);
  return canvas.release();
}

// Here page is the number of entries in the caller's int32_t array, not a page index, and it is
// cut to the frame count. Entries are in hundredths of a second, unlike the FrameTime tag.
void ReadDelays(TovanicIO* io, void* handle, GifInfo* info, int page, void* options) {
  if (options == nullptr) return;
  int32_t* delays = static_cast<int32_t*>(options);
  const int n = std::min(page, static_cast<int>(info->imageOffsets.size()));
  for (int i = 0; i < n; ++i) {
    const int64_t control = info->controlOffsets[static_cast<size_t>(i)];
    uint8_t d[2];
    // A frame without a control extension, or with an unreadable one, keeps the caller's value.
    if (control == 0 || !ReadAt(io, handle, control + 2, d, 2)) continue;
    uint32_t v = static_cast<uint32_t>(delays[i]);
    // Replaces the low 16 bits and keeps the caller's upper half: 0x00010000 with a delay of 10
    // becomes 0x0001000A.
    v = (v & 0xFFFF0000u) | Le16(d);
    delays[i] = static_cast<int32_t>(v);
  }
}

// What options points to depends on flags: the delay array for kLoadDelays, the previous composed
// frame (or null) for playback. Thrown texts and memory failures are reported here and become a
// null result.
TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data,
                    void* options) {
  if (data == nullptr) return nullptr;
  GifInfo* info = static_cast<GifInfo*>(data);
  try {
    if (flags == kLoadDelays) {
      // The answer goes into the array, so null is returned on success as well.
      ReadDelays(io, handle, info, page, options);
      return nullptr;
    }
    if (page == -1) page = 0;
    if (page < 0 || page >= static_cast<int>(info->imageOffsets.size())) return nullptr;
    // Page 0 has no earlier frames to build on, so even in playback it is loaded as a plain frame
    // with its own depth and tags.
    if ((flags & kLoadPlayback) && page > 0)
      return Playback(io, handle, info, page, static_cast<TovanicBitmap*>(options));
    return LoadFrame(io, handle, info, page, flags, true);
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(s_format_id, text);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
  }
  return nullptr;
}

// ---- Save ----------------------------------------------------------------------------------

// Writes data as sub-blocks of at most 255 bytes (no terminator).
bool WriteSubBlocks(TovanicIO* io, void* handle, const uint8_t* data, size_t n) {
  while (n > 0) {
    // 600 bytes go out as 255, 255 and 90. With no data nothing is written, since a size byte of
    // zero would end the chain.
    const uint8_t size = static_cast<uint8_t>(std::min<size_t>(n, 255));
    if (!WriteAll(io, handle, &size, 1) || !WriteAll(io, handle, data, size)) return false;
    data += size;
    n -= size;
  }
  return true;
}

// The frame's place on the logical screen: its right and bottom edges.
struct FrameExtent {
  // Both are exclusive: a frame 20 wide at left 10 has right 30.
  unsigned right = 0, bottom = 0;
};

// The screen is at least as large as the first frame reaches (a screen that cut the frame
// would not show it whole); frame holds its extent. Its size is stored in the screen arguments.
bool WriteScreen(TovanicIO* io, void* handle, TovanicBitmap* bitmap, int bpp,
                 const FrameExtent& frame, unsigned* width, unsigned* height) {
  // The bitmap's own size is the fallback when the logical size tags are missing.
  unsigned screenW = static_cast<unsigned>(TOVANIC_GetWidth(bitmap));
  unsigned screenH = static_cast<unsigned>(TOVANIC_GetHeight(bitmap));
  if (const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, "LogicalWidth", TOVANIC_MDT_SHORT)) {
    uint16_t s;
    memcpy(&s, v, 2);
    screenW = s;
  }
  if (const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, "LogicalHeight", TOVANIC_MDT_SHORT)) {
    uint16_t s;
    memcpy(&s, v, 2);
    screenH = s;
  }
  // With a tagged width of 100 and a frame reaching to 110, the screen becomes 110 wide.
  screenW = std::max(screenW, frame.right);
  screenH = std::max(screenH, frame.bottom);
  *width = screenW;
  *height = screenH;
  uint32_t count = 0;
  const RGBQUAD* global = static_cast<const RGBQUAD*>(
      GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, "GlobalPalette", TOVANIC_MDT_PALETTE, &count));
  // The format allows only powers of two, so the largest one that fits into the palette is used:
  // 100 colours give 64 entries with size code 5. Fewer than 2 colours mean no global table.
  int entries = 0, sizeCode = 0;
  if (global != nullptr && count >= 2) {
    entries = 2;
    while (entries * 2 <= static_cast<int>(std::min<uint32_t>(count, 256))) {
      entries *= 2;
      ++sizeCode;
    }
  }
  // GIF stores the background as an index, so the colour is looked up in the entries that are
  // written. Index 0 is used when it is not among them.
  uint8_t backgroundIndex = 0;
  RGBQUAD bg;
  if (entries > 0 && TOVANIC_GetBackgroundColor(bitmap, &bg)) {
    for (int i = 0; i < entries; ++i)
      if (global[i].rgbRed == bg.rgbRed && global[i].rgbGreen == bg.rgbGreen &&
          global[i].rgbBlue == bg.rgbBlue) {
        backgroundIndex = static_cast<uint8_t>(i);
        break;
      }
  }
  // Bit 0x80 announces the table and the low three bits its size, as IndexFile reads them: 256
  // entries give 0xF7.
  const uint8_t lsd[3] = {
      static_cast<uint8_t>(entries > 0 ? 0xF0 | sizeCode : 0x70 | (bpp - 1)), backgroundIndex, 0};
  if (!Write16(io, handle, screenW) || !Write16(io, handle, screenH) ||
      !WriteAll(io, handle, lsd, 3))
    return false;
  for (int i = 0; i < entries; ++i) {
    const uint8_t rgb[3] = {global[i].rgbRed, global[i].rgbGreen, global[i].rgbBlue};
    if (!WriteAll(io, handle, rgb, 3)) return false;
  }

  uint32_t loopValue = 0;
  const void* loopTag = GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, "Loop", TOVANIC_MDT_LONG);
  if (loopTag != nullptr) memcpy(&loopValue, loopTag, 4);
  // A missing tag is written as 0, an endless loop. A value of 1 writes no extension, because a
  // file without one plays once.
  if (loopTag == nullptr || loopValue != 1) {
    const int64_t loop = static_cast<int32_t>(loopValue);
    // Turns the number of showings back into repeats: 4 is stored as 3. The field has 16 bits,
    // hence the limit.
    int64_t n = loop > 1 ? loop - 1 : loop;
    if (n > 65535) n = 65535;
    static const uint8_t head[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A',
                                   'P',  'E',  '2',  '.', '0', 0x03, 0x01};
    const uint8_t tail = 0;
    if (!WriteAll(io, handle, head, sizeof(head)) ||
        !Write16(io, handle, static_cast<unsigned>(static_cast<uint64_t>(n) & 0xFFFF)) ||
        !WriteAll(io, handle, &tail, 1))
      return false;
  }

  TovanicMetadata* tag = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_COMMENTS, bitmap, &tag);
  if (search != nullptr) {
    bool ok = true;
    do {
      // In a do-while loop, continue jumps to the condition, so the search still moves on to the
      // next tag.
      if (TOVANIC_GetTagType(tag) != TOVANIC_MDT_ASCII) continue;
      const uint8_t* text = static_cast<const uint8_t*>(TOVANIC_GetTagValue(tag));
      size_t n = text == nullptr ? 0 : TOVANIC_GetTagLength(tag);
      // Drops the terminating zero that StorePageZeroTags counts in the length; it is not part of
      // the comment in the file.
      if (n > 0 && text[n - 1] == 0) --n;
      static const uint8_t head[2] = {0x21, 0xFE};
      const uint8_t tail = 0;
      ok = WriteAll(io, handle, head, 2) && WriteSubBlocks(io, handle, text, n) &&
           WriteAll(io, handle, &tail, 1);
    } while (ok && TOVANIC_FindNextMetadata(search, &tag));
    // Closed before the result is looked at, so the search handle is released after a failed write
    // too.
    TOVANIC_FindCloseMetadata(search);
    if (!ok) return false;
  }
  return true;
}

bool WriteImageData(TovanicIO* io, void* handle, TovanicBitmap* bitmap, int bpp,
                    bool interlaced) {
  const int width = TOVANIC_GetWidth(bitmap), height = TOVANIC_GetHeight(bitmap);
  // The format's smallest code size is 2, which 1-bit images must use as well.
  const uint8_t minimumCodeSize = static_cast<uint8_t>(bpp == 1 ? 2 : bpp);
  if (!WriteAll(io, handle, &minimumCodeSize, 1)) return false;
  std::unique_ptr<StringTable> table(new (std::nothrow) StringTable);
  if (!table) throw kMemoryFailed;
  table->Initialize(minimumCodeSize);
  if (!table->CompressStart(bpp, width)) throw kMemoryFailed;
  // Computed in 64 bits so that the product cannot overflow; 10 pixels at 4 bits give 47 / 8 = 5
  // bytes.
  const int rowBytes = static_cast<int>((static_cast<int64_t>(width) * bpp + 7) / 8);
  // The size byte sits in front of up to 255 data bytes, so a full sub-block goes out in one
  // write.
  uint8_t block[256];
  // Carried over from row to row: sub-blocks are filled regardless of where rows end.
  int filled = 0;
  // Hands one row, counted from the top, to the table and collects the codes it yields. It returns
  // true when the table wants the next row and false when a write fails.
  auto codeRow = [&](int y) -> bool {
    uint8_t* input = table->FillInputBuffer(rowBytes);
    if (input == nullptr) throw kMemoryFailed;
    memcpy(input, TOVANIC_GetScanLineDownTop(bitmap, height - 1 - y), static_cast<size_t>(rowBytes));
    for (;;) {
      int room = 255 - filled;
      if (!table->Compress(block + 1 + filled, &room)) return true;
      filled += room;
      if (filled == 255) {
        block[0] = 255;
        if (!WriteAll(io, handle, block, 256)) return false;
        filled = 0;
      }
    }
  };
  // The compressor sees the rows in the order RowWriter places them on loading. A pass that starts
  // below the last row is simply empty.
  if (interlaced) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kInterlaceStart[pass]; y < height; y += kInterlaceStep[pass])
        if (!codeRow(y)) return false;
  } else {
    for (int y = 0; y < height; ++y)
      if (!codeRow(y)) return false;
  }
  uint8_t end[8];
  const int extra = table->CompressEnd(end);
  // Full blocks are flushed above, so filled is at most 254 and first at least 1. With 254 filled
  // and 3 bytes to add, one completes the block and two follow in a sub-block of their own; with
  // 250 and 5, nothing is left over.
  if (filled + extra >= 255) {
    const int first = 255 - filled;
    memcpy(block + 1 + filled, end, static_cast<size_t>(first));
    block[0] = 255;
    if (!WriteAll(io, handle, block, 256)) return false;
    if (extra > first && !WriteSubBlocks(io, handle, end + first, static_cast<size_t>(extra - first)))
      return false;
  } else {
    memcpy(block + 1 + filled, end, static_cast<size_t>(extra));
    block[0] = static_cast<uint8_t>(filled + extra);
    if (!WriteAll(io, handle, block, static_cast<size_t>(filled + extra) + 1)) return false;
  }
  // A sub-block of size zero ends the image data.
  const uint8_t terminator = 0;
  return WriteAll(io, handle, &terminator, 1);
}

// Writes one frame (after the screen descriptor when screen is set, which info then holds);
// extent receives where the frame reaches on the screen.
bool SaveFrame(TovanicIO* io, TovanicBitmap* bitmap, void* handle, bool screen, GifInfo* info,
               FrameExtent* extent) {
  // Depth, size, palette and position are checked before the first write. SaveAtEnd depends on
  // this: it takes an unmoved stream as proof that the frame was refused and the file is intact.
  const int bpp = TOVANIC_GetBPP(bitmap);
  if (bitmap->image_type != TOVANIC_IT_BITMAP || (bpp != 1 && bpp != 4 && bpp != 8))
    throw kBadDepth;
  const int width = TOVANIC_GetWidth(bitmap), height = TOVANIC_GetHeight(bitmap);
  // The header holds 16-bit sizes: larger images cannot be written.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
      !TOVANIC_HasPixels(bitmap) || TOVANIC_GetPalette(bitmap) == nullptr)
    return false;

  auto shortTag = [&](const char* key, unsigned fallback) {
    const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, key, TOVANIC_MDT_SHORT);
    if (v == nullptr) return fallback;
    uint16_t s;
    // Copied bytewise, so the tag's value needs no particular alignment.
    memcpy(&s, v, 2);
    return static_cast<unsigned>(s);
  };
  auto byteTag = [&](const char* key, unsigned fallback) {
    const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, key, TOVANIC_MDT_BYTE);
    return v == nullptr ? fallback : static_cast<unsigned>(*static_cast<const uint8_t*>(v));
  };
  const unsigned left = shortTag("FrameLeft", 0), top = shortTag("FrameTop", 0);
  // A frame reaching beyond the 16-bit screen sizes cannot be shown whole.
  extent->right = left + static_cast<unsigned>(width);
  extent->bottom = top + static_cast<unsigned>(height);
  if (extent->right > 65535 || extent->bottom > 65535) throw kOffScreen;
  const bool noLocal = byteTag("NoLocalPalette", 0) != 0;
  const bool interlaced = byteTag("Interlaced", 0) != 0;
  // Moves the method into bits 2 to 4, so the default 2 becomes 0x08. The mask keeps larger tag
  // values out of the neighbouring bits.
  const unsigned disposalBits = (byteTag("DisposalMethod", 2) << 2) & 0x1C;
  // In hundredths of a second, so a frame without the tag is shown for 100 ms. Tag values are
  // rounded down: 125 ms becomes 12.
  unsigned delay = 10;
  if (const void* v = GetTypedTag(TOVANIC_MD_ANIMATION, bitmap, "FrameTime", TOVANIC_MDT_LONG)) {
    uint32_t ms;
    memcpy(&ms, v, 4);
    delay = std::min<uint32_t>(ms / 10, 65535);
  }

  // Must come before the control extension, since the screen descriptor directly follows the
  // signature.
  if (screen &&
      !WriteScreen(io, handle, bitmap, bpp, *extent, &info->screenWidth, &info->screenHeight))
    return false;

  const RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
  const int entries = 1 << bpp;
  const int used = static_cast<int>(std::min<unsigned>(TOVANIC_GetColorsUsed(bitmap), entries));
  // A GIF frame can hold one transparent index, so the first used entry with zero alpha is chosen;
  // other alpha values are lost.
  int transparent = -1;
  bool anyAlpha = false;
  for (int i = 0; i < used; ++i)
    if (palette[i].rgbReserved != 255) anyAlpha = true;
  if (anyAlpha)
    for (int i = 0; i < used && transparent < 0; ++i)
      if (palette[i].rgbReserved == 0) transparent = i;

  // Written even when the frame has no transparency or delay. SaveAtEnd counts on these 8 bytes
  // when it works out the offsets of an appended frame.
  const uint8_t control[8] = {0x21, 0xF9, 0x04,
                              static_cast<uint8_t>(disposalBits | (transparent >= 0 ? 1 : 0)),
                              static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
                              static_cast<uint8_t>(transparent >= 0 ? transparent : 0), 0};
  if (!WriteAll(io, handle, control, sizeof(control))) return false;

  const uint8_t separator = 0x2C;
  // Bit 0x80 announces a local table whose size code is bpp - 1, so 8 bits give 0x87 and 256
  // entries.
  const uint8_t packed = static_cast<uint8_t>((noLocal ? 0 : 0x80 | (bpp - 1)) |
                                              (interlaced ? 0x40 : 0));
  if (!WriteAll(io, handle, &separator, 1) || !Write16(io, handle, left) ||
      !Write16(io, handle, top) || !Write16(io, handle, static_cast<unsigned>(width)) ||
      !Write16(io, handle, static_cast<unsigned>(height)) || !WriteAll(io, handle, &packed, 1))
    return false;
  if (!noLocal) {
    // The size code promises 1 << bpp colours, so entries the bitmap does not use are filled with
    // black.
    for (int i = 0; i < entries; ++i) {
      uint8_t rgb[3] = {0, 0, 0};
      if (i < used) {
        rgb[0] = palette[i].rgbRed;
        rgb[1] = palette[i].rgbGreen;
        rgb[2] = palette[i].rgbBlue;
      }
      if (!WriteAll(io, handle, rgb, 3)) return false;
    }
  }
  return WriteImageData(io, handle, bitmap, bpp, interlaced);
}

// Sets the logical screen's size in the header, the stream then standing at resume; false
// when it cannot be written.
bool WriteScreenSize(TovanicIO* io, void* handle, GifInfo* info, unsigned width,
                     unsigned height, int64_t resume) {
  // Overwrites the four size bytes behind the signature; the flags and global table after them
  // stay as they are.
  return io->seek_proc(handle, info->start + 6, SEEK_SET) == 0 && Write16(io, handle, width) &&
         Write16(io, handle, height) && io->seek_proc(handle, resume, SEEK_SET) == 0;
}

// Writes the frame and the trailer after it at the end of the frames written or read so far;
// for a file read, the new frame joins the index. A frame that reaches beyond the logical
// screen enlarges it (the earlier frames keep their places), so that it is shown whole. A
// frame refused before anything was written leaves the stream as it was; one whose bytes
// cannot all be written puts the trailer back where it was.
bool SaveAtEnd(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, GifInfo* info) {
  if (info->next < 0) throw kNoTrailer;
  if (info->read) {
    // Makes room in both lists before anything is written, so that the push_back calls after the
    // write cannot fail and leave a frame in the file but not in the index.
    info->controlOffsets.reserve(info->controlOffsets.size() + 1);
    info->imageOffsets.reserve(info->imageOffsets.size() + 1);
  }
  const int64_t start = info->next;
  if (io->seek_proc(handle, start, SEEK_SET) != 0) throw kWriteFailed;
  // Only the first frame of a new file brings the screen descriptor; a file that was read already
  // has one.
  const bool screen = !info->read && (page == 0 || page == -1);
  const char* failure = kWriteFailed;
  bool written = false;
  FrameExtent extent;
  try {
    written = SaveFrame(io, bitmap, handle, screen, info, &extent);
  } catch (const char* text) {
    // An unmoved stream means nothing was written, so the error can go straight on to Save.
    // Otherwise the old trailer has been overwritten and must be put back first.
    if (io->tell_proc(handle) == start) throw;
    failure = text;
  } catch (const std::bad_alloc&) {
    if (io->tell_proc(handle) == start) throw;
    failure = kMemoryFailed;
  }
  if (!written && io->tell_proc(handle) == start) return false;
  const uint8_t trailer = 0x3B;
  bool enlarge = false;
  if (written) {
    // The next frame is written where the trailer is: its position must be known.
    const int64_t trailerAt = io->tell_proc(handle);
    // For the first frame of a new file WriteScreen has already stored a large enough size in
    // info, so enlarge stays false.
    const unsigned width = std::max(info->screenWidth, extent.right);
    const unsigned height = std::max(info->screenHeight, extent.bottom);
    enlarge = width != info->screenWidth || height != info->screenHeight;
    // The trailer goes out before the screen size is changed, and info is updated only after both
    // succeed. The comparison also rejects a position of -1 from a failed tell_proc.
    if (trailerAt > start && WriteAll(io, handle, &trailer, 1) &&
        (!enlarge || WriteScreenSize(io, handle, info, width, height, trailerAt + 1))) {
      info->screenWidth = width;
      info->screenHeight = height;
      if (info->read) {
        // The frame's graphic control extension comes first (its offset is 2 bytes in, after
        // the label), then its image descriptor (9 bytes in, after the 0x2C).
        info->controlOffsets.push_back(start + 2);
        info->imageOffsets.push_back(start + 9);
      }
      // The next frame will overwrite this trailer, so there is one trailer at the end of the
      // frames at a time.
      info->next = trailerAt;
      info->framesWritten = true;
      return true;
    }
  }
  // Puts the trailer over the first byte of the failed frame; IndexFile stops there and does not
  // see what follows. A new file without frames is left to Close, which writes the trailer at
  // next.
  if ((info->read || info->framesWritten) && io->seek_proc(handle, start, SEEK_SET) == 0)
    WriteAll(io, handle, &trailer, 1);
  // The screen as it was.
  if (enlarge)
    WriteScreenSize(io, handle, info, info->screenWidth, info->screenHeight, start + 1);
  // Reached with bytes already written: the text tells whether memory, the frame or the stream was
  // the cause.
  throw failure;
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int /*flags*/,
          void* data, double /*quality*/) {
  // SaveAtEnd reports trouble by throwing or by returning false; both reach the caller as false,
  // and thrown texts are also sent to the message handler.
  if (data == nullptr || bitmap == nullptr) return false;
  try {
    return SaveAtEnd(io, bitmap, handle, page, static_cast<GifInfo*>(data));
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(s_format_id, text);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
  }
  return false;
}

const char* Extension() { return "gif"; }

}  // namespace

// Stores the id for messages and fills in the procedures this format supports. The plug-in state
// of an open file lives in the GifInfo that Open returns and the other procedures receive as data;
// Close deletes it.
void InitGIF(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->pagecount_proc = PageCount;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
