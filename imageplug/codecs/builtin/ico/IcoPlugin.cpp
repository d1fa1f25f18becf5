// ICO plug-in: Windows icon files (read and written) and cursor files (read). Each image of
// the icon directory is one page; bitmap-form images carry an AND mask that becomes the
// alpha channel, other images are PNG streams.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/ico/IcoPng.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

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
constexpr size_t kInfoHeaderSize = 40;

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

// whole: every byte of the page must be read (a load keeps what a short file lacks as zeros,
// a page to be written again does not).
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
  const uint32_t offset = Le32(directory.data() + page * kEntrySize + 12);
  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;

  uint8_t info[kInfoHeaderSize];
  bool plausible = false;
  int width = 0, height = 0, bitCount = 0;
  if (io->seek_proc(handle, offset, SEEK_SET) == 0 && ReadAll(io, handle, info, sizeof(info))) {
    width = static_cast<int32_t>(Le32(info + 4));
    height = static_cast<int32_t>(Le32(info + 8)) / 2;
    bitCount = Le16(info + 14);
    if (width == 0) width = height = 256;
    plausible = bitCount >= 1 && bitCount <= 32 && width >= 1 && width <= 256 && height >= 1 &&
                height <= 256;
  }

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

  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP,
                                               TOVANIC_ALPHA_STRAIGHT, 0, width, height, bitCount,
                                               0, 0, 0, 0);
  if (bitmap == nullptr) return pngPage(headerOnly ? TOVANIC_LOAD_HEADER_ONLY : 0);

  if (bitCount <= 8 && bitmap->palette != nullptr) {
    const size_t n = (static_cast<size_t>(1) << bitCount) * sizeof(RGBQUAD);
    const unsigned read = io->read_proc(bitmap->palette, 1, static_cast<unsigned>(n), handle);
    // a short palette keeps its remaining entries
    if (whole && read != n) {
      TOVANIC_Unload(bitmap);
      return nullptr;
    }
  }
  if (headerOnly) return bitmap;

  // XOR rows as stored (bottom-up, in the bitmap's own pitch).
  const uint64_t xorBytes = static_cast<uint64_t>(height) * bitmap->stride;
  const unsigned read = io->read_proc(bitmap->bits, 1, static_cast<unsigned>(xorBytes), handle);
  // a short image keeps zero rows
  if (whole && read != xorBytes) {
    TOVANIC_Unload(bitmap);
    return nullptr;
  }
  if (bitCount == 32) return bitmap;

  TovanicBitmap* rgba = TOVANIC_ConvertTo32Bits(bitmap, TOVANIC_ALPHA_STRAIGHT);
  std::vector<uint8_t> mask;
  if (rgba != nullptr) {
    try {
      mask.resize(AndPitch(static_cast<uint32_t>(width)));
    } catch (const std::bad_alloc&) {
      TOVANIC_Unload(rgba);
      rgba = nullptr;
    }
  }
  TOVANIC_Unload(bitmap);
  if (rgba == nullptr) return pngPage(0);

  for (int y = 0; y < height; ++y) {
    std::fill(mask.begin(), mask.end(), 0);
    const unsigned n = io->read_proc(mask.data(), 1, static_cast<unsigned>(mask.size()), handle);
    // missing mask rows read as opaque
    if (whole && n != mask.size()) {
      TOVANIC_Unload(rgba);
      return nullptr;
    }
    uint8_t* row = TOVANIC_GetScanLineDownTop(rgba, y);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + 4 * x;
      if ((mask[x >> 3] >> (7 - (x & 7))) & 1) {
        p[0] ^= 0xFF;
        p[1] ^= 0xFF;
        p[2] ^= 0xFF;
        p[3] = 0;
      } else {
        p[3] = 255;
      }
    }
  }
  return rgba;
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

// Bytes of one page in bitmap form: header, palette, XOR rows and AND mask.
uint32_t PageBytes(TovanicBitmap* page) {
  const uint32_t w = static_cast<uint32_t>(page->header.biWidth);
  const uint32_t h = static_cast<uint32_t>(page->header.biHeight);
  const uint32_t bpp = page->header.biBitCount;
  const uint32_t palette = bpp <= 8 ? page->header.biClrUsed * 4 : 0;
  return static_cast<uint32_t>(kInfoHeaderSize) + palette + h * (AndPitch(w) + page->stride);
}

void WriteBitmapPage(TovanicIO* io, void* handle, TovanicBitmap* page) {
  const uint32_t w = static_cast<uint32_t>(page->header.biWidth);
  const uint32_t h = static_cast<uint32_t>(page->header.biHeight);
  const uint32_t bpp = page->header.biBitCount;
  const uint32_t xorPitch = XorPitch(w, bpp);
  const uint32_t andPitch = AndPitch(w);

  uint8_t info[kInfoHeaderSize] = {};
  PutLe32(info, page->header.biSize);
  PutLe32(info + 4, w);
  PutLe32(info + 8, h * 2);
  PutLe16(info + 12, page->header.biPlanes);
  PutLe16(info + 14, bpp);
  PutLe32(info + 16, 0);
  PutLe32(info + 20, (xorPitch + andPitch) * h);
  PutLe32(info + 24, static_cast<uint32_t>(page->header.biXPelsPerMeter));
  PutLe32(info + 28, static_cast<uint32_t>(page->header.biYPelsPerMeter));
  PutLe32(info + 32, page->header.biClrUsed);
  PutLe32(info + 36, page->header.biClrImportant);
  MustWrite(io, handle, info, sizeof(info));
  if (bpp <= 8 && page->palette != nullptr) {
    const uint32_t used = std::min(page->header.biClrUsed, 1u << bpp);
    MustWrite(io, handle, page->palette, used * sizeof(RGBQUAD));
  }
  const size_t rowBytes = std::min(xorPitch, page->stride);
  for (uint32_t y = 0; y < h; ++y)
    MustWrite(io, handle, TOVANIC_GetScanLineDownTop(page, static_cast<int>(y)), rowBytes);

  std::vector<uint8_t> mask;
  try {
    mask.resize(static_cast<size_t>(andPitch) * h);
  } catch (const std::bad_alloc&) {
    return;  // the page stays without its mask
  }
  BuildMask(page, &mask);
  MustWrite(io, handle, mask.data(), mask.size());
}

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

  std::vector<TovanicBitmap*> pages;
  auto release = [&pages] {
    for (TovanicBitmap* p : pages) TOVANIC_Unload(p);
    pages.clear();
  };
  try {
    // The pages already written are read back whole, whatever the save flags say.
    for (int k = 0; k < header->count; ++k) {
      TovanicBitmap* p = LoadPage(io, handle, k, 0, data, true);
      if (p == nullptr) throw kReadFailed;
      pages.push_back(p);
    }
    TovanicBitmap* clone = TOVANIC_Clone(bitmap);
    if (clone == nullptr) throw kDibFailed;
    pages.push_back(clone);
    const uint16_t count = static_cast<uint16_t>(pages.size());
    if (pages.size() > 0xFFFF) throw kMemoryFailed;

    if (io->seek_proc(handle, 0, SEEK_SET) != 0) throw WriteFailed{};
    uint8_t fileHeader[kFileHeaderSize];
    PutLe16(fileHeader, 0);
    PutLe16(fileHeader + 2, header->type == 0 ? 1 : header->type);
    PutLe16(fileHeader + 4, count);
    MustWrite(io, handle, fileHeader, sizeof(fileHeader));

    std::vector<uint8_t> directory;
    try {
      directory.assign(static_cast<size_t>(count) * kEntrySize, 0);
    } catch (const std::bad_alloc&) {
      throw kMemoryFailed;
    }
    uint32_t offset = static_cast<uint32_t>(kFileHeaderSize + kEntrySize * count);
    for (size_t k = 0; k < pages.size(); ++k) {
      TovanicBitmap* p = pages[k];
      uint8_t* e = directory.data() + k * kEntrySize;
      const uint32_t w = static_cast<uint32_t>(p->header.biWidth);
      const uint32_t h = static_cast<uint32_t>(p->header.biHeight);
      const uint32_t planesBits = static_cast<uint32_t>(p->header.biPlanes) * p->header.biBitCount;
      e[0] = static_cast<uint8_t>(w >= 256 ? 0 : w);
      e[1] = static_cast<uint8_t>(h >= 256 ? 0 : h);
      e[2] = static_cast<uint8_t>(planesBits < 8 ? 1u << planesBits : 0);
      e[3] = 0;
      PutLe16(e + 4, p->header.biPlanes);
      PutLe16(e + 6, p->header.biBitCount);
      const uint32_t bytes = PageBytes(p);
      PutLe32(e + 8, bytes);
      PutLe32(e + 12, offset);
      offset += bytes;
    }
    // Every position stored in the directory is one the stream answered.
    auto position = [io, handle] {
      const int64_t at = io->tell_proc(handle);
      if (at < 0 || at > 0xFFFFFFFFll) throw WriteFailed{};
      return at;
    };
    const int64_t directoryStart = position();
    MustWrite(io, handle, directory.data(), directory.size());

    int64_t running = position();
    for (size_t k = 0; k < pages.size(); ++k) {
      uint8_t* e = directory.data() + k * kEntrySize;
      if (e[0] == 0 && e[1] == 0) {
        if (!tovanic::ico::SavePngPage(io, pages[k], handle)) throw WriteFailed{};
      } else {
        WriteBitmapPage(io, handle, pages[k]);
      }
      const int64_t now = position();
      if (now < running) throw WriteFailed{};
      PutLe32(e + 12, static_cast<uint32_t>(running));
      PutLe32(e + 8, static_cast<uint32_t>(now - running));
      running = now;
    }

    const int64_t end = position();
    if (io->seek_proc(handle, directoryStart, SEEK_SET) != 0) throw WriteFailed{};
    MustWrite(io, handle, directory.data(), directory.size());
    if (io->seek_proc(handle, end, SEEK_SET) != 0) throw WriteFailed{};
    release();
    header->count = count;
    return true;
  } catch (const char* text) {
    release();
    TOVANIC_OutputMessageProc(s_format_id, text);
    return false;
  } catch (const WriteFailed&) {
    release();
    TOVANIC_OutputMessageProc(s_format_id, kWriteFailed);
    return false;
  } catch (const std::bad_alloc&) {
    release();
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
