/*
 * Creates, copies and releases bitmap records, and gives access to their pixels, rows, palette,
 * masks, thumbnail and ICC block. The typed, raw-memory and cloning constructors go through
 * TOVANIC_CreateBitmap, which checks the type and depth and fills the header before the others
 * adjust the record. Pixel ownership rests on three fields read together: bits, owned_buffer and
 * external_bits decide whether TOVANIC_Unload and TOVANIC_FreeBits free the memory. Rows are
 * stored in either order, so row access goes through RowFromTop, which turns a row counted from
 * the top into a stored one. The accessors accept a null bitmap and answer with a neutral value.
 */
#include "imageplug/core/Bitmap.h"

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/WriteJournal.h"

namespace {

// 72 dots per inch over 0.0254 metres per inch is 2834.6, rounded up to a whole number.
constexpr int32_t kDefaultDotsPerMeter = 2835;  // 72 dpi

// Large pixel buffers are asked to be backed by huge pages where the system offers them on
// request: filling a fresh buffer of many megabytes then takes a few hundred page faults
// instead of tens of thousands. The buffer stays an ordinary heap block (freed with free).
void AdviseLargeBuffer(void* block, uint64_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uint64_t kHugePage = uint64_t{2} << 20;
  // A block of at least two huge pages contains at least one whole aligned one wherever it starts;
  // a smaller block might contain none.
  if (size < 2 * kHugePage) return;
  // The start is rounded up and the end down, so the advice covers only whole pages inside the
  // block and leaves neighbouring heap memory alone. A 4 MiB block at 0x10 gives start 0x200000
  // and end 0x400000: one page of 2 MiB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  // The result is ignored because this is only a hint: the buffer works the same if the system
  // declines it.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}
// Pixel buffers larger than the machine's memory (or 512 GiB) cannot be allocated: such
// sizes, usually read from a damaged or hostile header, are refused before asking.
uint64_t MaxPixelBufferBytes() {
  // The lambda runs on the first call only, and C++ makes that initialisation thread-safe, so
  // later calls just read the stored limit.
  static const uint64_t limit = [] {
    uint64_t max = uint64_t{1} << 39;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell; the limit then stays at 512 GiB.
    if (pages > 0 && pageSize > 0) {
      const uint64_t physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
      if (physical < max) max = physical;
    }
    return max;
  }();
  return limit;
}

// Installed once by the multi-page code and read by every Unload, on any thread.
std::atomic<tovanic::PageRecordUnloadHook> g_pageRecordUnloadHook{nullptr};

// The whole range 1 to 8 passes, not just 1, 4 and 8, so a palette may have any power of two from
// 2 to 256 entries.
bool IsPaletteDepth(int bpp) { return bpp >= 1 && bpp <= 8; }

// The depths a record of each image type is made with. Every reader of pixels trusts the
// pair, so a record of another pair is never made. Signed integer grey comes at 64 bits from
// the creation table and at the 32 bits of a TIFF file's own samples.
bool IsKnownDepth(TOVANIC_IMAGE_TYPE type, int bpp) {
  switch (type) {
    case TOVANIC_IT_BITMAP: return IsPaletteDepth(bpp) || bpp == 16 || bpp == 24 || bpp == 32;
    case TOVANIC_IT_UINT16:
    case TOVANIC_IT_INT16: return bpp == 16;
    case TOVANIC_IT_UINT32:
    case TOVANIC_IT_FLOAT:
    case TOVANIC_IT_CMYK: return bpp == 32;
    case TOVANIC_IT_INT32: return bpp == 32 || bpp == 64;
    case TOVANIC_IT_DOUBLE:
    case TOVANIC_IT_RGBA16:
    case TOVANIC_IT_CMYK16: return bpp == 64;
    case TOVANIC_IT_COMPLEX:
    case TOVANIC_IT_RGBAF: return bpp == 128;
    case TOVANIC_IT_RGB16: return bpp == 48;
    case TOVANIC_IT_RGBF: return bpp == 96;
    case TOVANIC_IT_CMYKA: return bpp == 40;
    case TOVANIC_IT_CMYKA16: return bpp == 80;
    default: return false;
  }
}

// Palette entries that may be read: colours used, bounded by the palette's own size.
unsigned PaletteEntries(const TovanicBitmap* bitmap) {
  // The depth field is read as a signed 16-bit number here and throughout the code below, so a
  // value above 32767 turns negative and fails the palette test.
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  if (bitmap->palette == nullptr || !IsPaletteDepth(bpp)) return 0;
  // biClrUsed can be changed apart from the palette, whose allocation is 1 << bpp entries. With 4
  // bpp and biClrUsed 300 the answer is 16, which keeps loops inside the array.
  return std::min<unsigned>(bitmap->header.biClrUsed, 1u << bpp);
}

// The arguments come in blue, green, red order, as in RGBQUAD, and rgbReserved is left out of the
// comparison.
bool SameColour(const RGBQUAD& a, uint8_t b, uint8_t g, uint8_t r) {
  return a.rgbBlue == b && a.rgbGreen == g && a.rgbRed == r;
}

// Row y counted from the top is found by its place in storage: with height 10, row 0 is stored row
// 0 when top-down and stored row 9 when bottom-up. The arithmetic is 64-bit so that large buffers
// do not overflow an int. y is not checked against the height.
uint8_t* RowFromTop(TovanicBitmap* bitmap, int64_t y, bool topDown) {
  const int64_t stored = topDown ? y : static_cast<int64_t>(bitmap->header.biHeight) - 1 - y;
  return bitmap->bits + stored * static_cast<int64_t>(bitmap->stride);
}

// Reverses the stored row order in place through one spare row. It fails before moving anything,
// when there are no pixels or no memory for the spare row, so callers can change top_down on
// success alone.
bool SwapRows(TovanicBitmap* bitmap) {
  if (!bitmap->has_pixels || bitmap->bits == nullptr) return false;
  const size_t stride = bitmap->stride;
  uint8_t* row = static_cast<uint8_t*>(malloc(stride == 0 ? 1 : stride));
  if (row == nullptr) return false;
  const int64_t height = bitmap->header.biHeight;
  // Each pass swaps a row with its mirror, so going past the middle would undo the work. With
  // height 5 the pairs are 0 and 4, then 1 and 3; row 2 stays put.
  for (int64_t i = 0; i < height / 2; ++i) {
    uint8_t* a = bitmap->bits + i * static_cast<int64_t>(stride);
    uint8_t* b = bitmap->bits + (height - 1 - i) * static_cast<int64_t>(stride);
    memcpy(row, a, stride);
    memcpy(a, b, stride);
    memcpy(b, row, stride);
  }
  free(row);
  return true;
}

void ReleasePageMembers(TovanicBitmap* bitmap) {
  // The acquire load pairs with the release store in SetPageRecordUnloadHook, so a thread that
  // sees the hook also sees what was written before it was installed.
  const tovanic::PageRecordUnloadHook hook = g_pageRecordUnloadHook.load(std::memory_order_acquire);
  // The hook must run before the releases below: it still finds the page members in place, and
  // IsPageRecord would no longer recognise the record by members already cleared.
  if (hook != nullptr && tovanic::IsPageRecord(bitmap)) hook(bitmap);
  TOVANIC_Unload(bitmap->current_page_bitmap);
  bitmap->current_page_bitmap = nullptr;
  TOVANIC_ReleaseMetadata(bitmap->kept_metadata);
  bitmap->kept_metadata = nullptr;
  free(bitmap->page_io);
  bitmap->page_io = nullptr;
  free(bitmap->page_path);
  bitmap->page_path = nullptr;
  // The journal is a C++ object and needs delete, while the I/O block and the path above are plain
  // heap blocks released with free.
  delete bitmap->page_journal;
  bitmap->page_journal = nullptr;
}

}  // namespace

namespace tovanic {

// Bits are rounded up to whole bytes, then to a multiple of four. Width 5 at 24 bpp is 120 bits,
// 15 bytes, stride 16; width 10 at 1 bpp is 2 bytes, stride 4.
uint64_t StrideFor(uint64_t width, uint64_t bpp) {
  return ((width * bpp + 7) / 8 + 3) & ~uint64_t{3};
}

void SetPageRecordUnloadHook(PageRecordUnloadHook hook) {
  g_pageRecordUnloadHook.store(hook, std::memory_order_release);
}

// One page member being set is enough. An ordinary bitmap from TOVANIC_CreateBitmap has them all
// zero, so the unload hook is not called for it.
bool IsPageRecord(const TovanicBitmap* bitmap) {
  return bitmap != nullptr &&
         (bitmap->write_mode || bitmap->page_io != nullptr || bitmap->page_handle != nullptr ||
          bitmap->plugin_data != nullptr || bitmap->current_page_bitmap != nullptr ||
          bitmap->kept_metadata != nullptr || bitmap->page_journal != nullptr);
}

}  // namespace tovanic

// ---- Creation and release ---------------------------------------------------------------

TovanicBitmap* TOVANIC_CreateBitmap(int headerOnly, TOVANIC_IMAGE_TYPE type, int alphaType,
                                    int topDown, int width, int height, int bpp,
                                    unsigned redMask, unsigned greenMask, unsigned blueMask,
                                    unsigned alphaMask) {
  // Sizes that cannot be represented are refused before anything is allocated.
  if (!IsKnownDepth(type, bpp) || width == INT32_MIN || height == INT32_MIN) return nullptr;
  // The negation cannot overflow because INT32_MIN was refused above. A negative height only loses
  // its sign here; the row order comes from topDown alone.
  const uint32_t absWidth = static_cast<uint32_t>(width < 0 ? -width : width);
  const uint32_t absHeight = static_cast<uint32_t>(height < 0 ? -height : height);
  const uint64_t stride = tovanic::StrideFor(absWidth, static_cast<uint64_t>(bpp));
  // The record keeps the stride in 32 bits, so a longer row could not be stored without being cut.
  if (stride > UINT32_MAX) return nullptr;
  const uint64_t bufferSize = stride * absHeight;  // < 2^64: both factors below 2^32
  // The memory limit applies only when a buffer will be allocated; a header-only record may
  // describe a larger picture.
  if (!headerOnly && bufferSize > MaxPixelBufferBytes()) return nullptr;

  // Zeroed memory matters: pointers not set below, such as bits, thumbnail, parent, the ICC data
  // and the page members, must be null for TOVANIC_Unload to work on the record.
  TovanicBitmap* bitmap = static_cast<TovanicBitmap*>(calloc(1, sizeof(TovanicBitmap)));
  if (bitmap == nullptr) return nullptr;

  // Masks are kept only at 16 or 32 bpp and only if a colour mask is nonzero; an alpha mask on its
  // own is dropped.
  const bool masks = (bpp == 16 || bpp == 32) && (redMask | greenMask | blueMask) != 0;
  bitmap->has_masks = masks ? 1 : 0;
  // In the Windows bitmap header, compression 3 is BI_BITFIELDS (channel masks present) and 0 is
  // BI_RGB.
  bitmap->header.biCompression = masks ? 3 : 0;
  bitmap->red_mask = masks ? redMask : 0;
  bitmap->green_mask = masks ? greenMask : 0;
  bitmap->blue_mask = masks ? blueMask : 0;
  bitmap->alpha_mask = masks ? alphaMask : 0;

  bitmap->image_type = type;
  // Below 25 bits the requested alpha type is replaced by none, whatever the caller passed.
  bitmap->alpha_type = bpp < 25 ? TOVANIC_ALPHA_NONE : alphaType;
  // A nonzero rgbReserved marks the background as set, so a new bitmap reports a white background
  // until TOVANIC_SetBackgroundColor changes or clears it.
  bitmap->background = RGBQUAD{0xFF, 0xFF, 0xFF, 0xFF};
  bitmap->has_pixels = headerOnly ? 0 : 1;
  bitmap->ref_count = 0;
  bitmap->metadata = TOVANIC_CreateMetadataMap();
  if (bitmap->metadata == nullptr) {
    free(bitmap);
    return nullptr;
  }

  BITMAPINFOHEADER& h = bitmap->header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = static_cast<int32_t>(absWidth);
  h.biHeight = static_cast<int32_t>(absHeight);
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bpp);
  h.biSizeImage = 0;
  h.biXPelsPerMeter = kDefaultDotsPerMeter;
  h.biYPelsPerMeter = kDefaultDotsPerMeter;

  if (IsPaletteDepth(bpp)) {
    const unsigned entries = 1u << bpp;
    h.biClrUsed = entries;
    h.biClrImportant = masks ? 0 : entries;
    bitmap->palette = static_cast<RGBQUAD*>(calloc(entries, sizeof(RGBQUAD)));
    if (bitmap->palette == nullptr) {
      TOVANIC_ReleaseMetadata(bitmap->metadata);
      free(bitmap);
      return nullptr;
    }
    // 1 bpp starts as black then white and 8 bpp as a grey ramp where entry i has value i. At
    // other depths the entries stay black from calloc, and only the opaque alpha is filled in.
    for (unsigned i = 0; i < entries; ++i) {
      RGBQUAD& e = bitmap->palette[i];
      if (bpp == 1) {
        const uint8_t v = i == 0 ? 0 : 255;
        e = RGBQUAD{v, v, v, 255};
      } else if (bpp == 8) {
        const uint8_t v = static_cast<uint8_t>(i);
        e = RGBQUAD{v, v, v, 255};
      } else {
        e.rgbReserved = 255;
      }
    }
  }

  bitmap->top_down = topDown ? 1 : 0;
  bitmap->stride = static_cast<uint32_t>(stride);

  // A picture with a zero side still gets one byte, so bits is not null and the record counts as
  // having pixels.
  if (!headerOnly) {
    bitmap->owned_buffer =
        static_cast<uint8_t*>(calloc(bufferSize == 0 ? 1 : static_cast<size_t>(bufferSize), 1));
    if (bitmap->owned_buffer == nullptr) {
      free(bitmap->palette);
      TOVANIC_ReleaseMetadata(bitmap->metadata);
      free(bitmap);
      return nullptr;
    }
    AdviseLargeBuffer(bitmap->owned_buffer, bufferSize);
    // bits equal to owned_buffer, with external_bits zero, is the state in which the record owns
    // its pixels and frees them.
    bitmap->bits = bitmap->owned_buffer;
    bitmap->buffer_size = bufferSize;
  }
  return bitmap;
}

// Chooses the depth from the type. Types missing from the switch, such as TOVANIC_IT_BITMAP and
// the CMYK ones, give null. Signed 32-bit integers get 64 bits here, though TOVANIC_CreateBitmap
// also takes them at 32.
TovanicBitmap* TOVANIC_CreateBitmapType(TOVANIC_IMAGE_TYPE type, int width, int height) {
  int bpp = 0;
  switch (type) {
    case TOVANIC_IT_UINT16: case TOVANIC_IT_INT16: bpp = 16; break;
    case TOVANIC_IT_UINT32: case TOVANIC_IT_FLOAT: bpp = 32; break;
    case TOVANIC_IT_INT32: case TOVANIC_IT_DOUBLE: bpp = 64; break;
    case TOVANIC_IT_COMPLEX: bpp = 128; break;
    case TOVANIC_IT_RGB16: bpp = 48; break;
    case TOVANIC_IT_RGBA16: bpp = 64; break;
    case TOVANIC_IT_RGBF: bpp = 96; break;
    case TOVANIC_IT_RGBAF: bpp = 128; break;
    default: return nullptr;
  }
  // Straight alpha is asked for every type, but TOVANIC_CreateBitmap turns it into none for the
  // 16-bit ones.
  return TOVANIC_CreateBitmap(0, type, TOVANIC_ALPHA_STRAIGHT, 0, width, height, bpp, 0, 0, 0, 0);
}

// Wraps pixels the caller keeps: the memory must outlive the record's use of it, and nothing here
// frees it. stride is taken as given, so it must match the real row distance in bits.
TovanicBitmap* TOVANIC_CreateFromRawBits(uint8_t* bits, TOVANIC_IMAGE_TYPE type, int alphaType,
                                         int topDown, int width, int height, unsigned stride,
                                         int bpp, unsigned redMask, unsigned greenMask,
                                         unsigned blueMask) {
  // Creating it header-only avoids allocating a buffer that would be replaced at once.
  // owned_buffer stays null and buffer_size 0. The alpha mask is kept only when the depth and
  // colour masks qualify.
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(1, type, alphaType, topDown, width, height, bpp,
                                               redMask, greenMask, blueMask, 0xFF000000u);
  if (bitmap == nullptr) return nullptr;
  bitmap->stride = stride;
  bitmap->bits = bits;
  bitmap->has_pixels = 1;
  bitmap->external_bits = 1;
  return bitmap;
}

// Makes an independent copy with its own pixels, palette, ICC block, metadata and thumbnail. Page
// members and the parent link are not carried over, and a source without pixels gives a
// header-only copy.
TovanicBitmap* TOVANIC_Clone(TovanicBitmap* source) {
  if (source == nullptr) return nullptr;
  const bool pixels = source->has_pixels && source->bits != nullptr;
  TovanicBitmap* clone = TOVANIC_CreateBitmap(
      pixels ? 0 : 1, static_cast<TOVANIC_IMAGE_TYPE>(source->image_type), source->alpha_type,
      source->top_down, source->header.biWidth, source->header.biHeight,
      static_cast<int16_t>(source->header.biBitCount), source->red_mask, source->green_mask,
      source->blue_mask, source->alpha_mask);
  if (clone == nullptr) return nullptr;

  if (pixels) {
    const int64_t height = clone->header.biHeight;
    if (source->stride == clone->stride && (source->top_down != 0) == (clone->top_down != 0)) {
      // The size comes from the clone, because a source over caller memory may have a buffer_size
      // of 0.
      memcpy(clone->bits, source->bits, static_cast<size_t>(clone->buffer_size));
    } else {
      // The strides can differ when the source wraps outside memory. Copying the shorter one stays
      // inside both rows, and the rest of a longer clone row keeps its zeros.
      const size_t n = std::min(source->stride, clone->stride);
      for (int64_t y = 0; y < height; ++y)
        memcpy(RowFromTop(clone, y, clone->top_down != 0),
               RowFromTop(source, y, source->top_down != 0), n);
    }
  }

  // Creation may have dropped or normalised the masks, so the source's exact values are put back.
  clone->has_masks = source->has_masks;
  clone->red_mask = source->red_mask;
  clone->green_mask = source->green_mask;
  clone->blue_mask = source->blue_mask;
  clone->alpha_mask = source->alpha_mask;
  // Copying the whole header also brings over the resolution, biClrUsed and the other fields that
  // creation filled with defaults.
  clone->header = source->header;
  clone->background = source->background;
  if (clone->palette != nullptr && source->palette != nullptr) {
    // The clone's palette was allocated with 1 << bpp entries, so a larger biClrUsed must not set
    // the copy length.
    const unsigned entries =
        std::min<unsigned>(source->header.biClrUsed,
                           1u << static_cast<int16_t>(clone->header.biBitCount));
    memcpy(clone->palette, source->palette, entries * sizeof(RGBQUAD));
  }
  clone->image_type = source->image_type;

  // TOVANIC_CreateICCProfile takes the length as an int, hence the upper bound before the cast.
  if (source->icc.data != nullptr && source->icc.length != 0 && source->icc.length <= INT32_MAX)
    TOVANIC_CreateICCProfile(clone, source->icc.description, source->icc.data,
                             static_cast<int>(source->icc.length));

  TovanicMetadataMap* metadata = tovanic::CloneMetadataMapAll(source->metadata);
  // The map made at creation is released only once its replacement exists, so the clone is not
  // left without metadata.
  if (metadata != nullptr) {
    TOVANIC_ReleaseMetadata(clone->metadata);
    clone->metadata = metadata;
  }

  // The recursion also copies a thumbnail's own thumbnail. Header-only thumbnails are left out.
  if (source->thumbnail != nullptr && source->thumbnail->has_pixels)
    clone->thumbnail = TOVANIC_Clone(source->thumbnail);
  return clone;
}

// Releases the record and what it owns; null is accepted, which lets the thumbnail and page
// members be passed here without a test.
void TOVANIC_Unload(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return;
  // This goes first so that the hook sees a record whose palette, metadata and pixels are still
  // there.
  ReleasePageMembers(bitmap);
  free(bitmap->icc.data);
  free(bitmap->icc.description);
  TOVANIC_ReleaseMetadata(bitmap->metadata);
  TOVANIC_Unload(bitmap->thumbnail);
  if (bitmap->parent != nullptr) {
    TovanicBitmap* parent = bitmap->parent;
    // ref_count on the parent counts the records that point to it. When it falls from 1 to 0, the
    // last of them unloads the parent too.
    if (--parent->ref_count == 0) TOVANIC_Unload(parent);
  }
  free(bitmap->palette);
  // Pixels are freed only if bits still points at the record's own buffer. After
  // TOVANIC_DetachData bits is null, so the memory handed to the caller survives.
  if (bitmap->bits != nullptr && bitmap->bits == bitmap->owned_buffer && !bitmap->external_bits)
    free(bitmap->owned_buffer);
  free(bitmap);
}

// ---- Pixel buffer -----------------------------------------------------------------------

void* TOVANIC_Allocate(size_t size, void** out, int zero) {
  // A size of 0 becomes one byte, since malloc(0) may return null and would look like a failure.
  void* block = zero ? calloc(size == 0 ? 1 : size, 1) : malloc(size == 0 ? 1 : size);
  if (out != nullptr) *out = block;
  return block;
}

// Both arguments must hold the same address, as the return value and out of TOVANIC_Allocate do;
// if they differ, nothing is freed.
void TOVANIC_Free(void* block, void* sameBlock) {
  if (block != nullptr && block == sameBlock) free(block);
}

// Hands buffer to the record. It must come from malloc or calloc, because it is later released
// with free, and only while bits equals buffer. A buffer the record already held is not released
// here, and the stride and row order stay as they were.
void TOVANIC_AttachData(TovanicBitmap* bitmap, void* buffer, uint8_t* bits, uint64_t size) {
  if (bitmap == nullptr) return;
  bitmap->owned_buffer = static_cast<uint8_t*>(buffer);
  bitmap->bits = bits;
  bitmap->buffer_size = size;
  bitmap->external_bits = 0;
  bitmap->has_pixels = 1;
}

bool TOVANIC_DetachData(TovanicBitmap* bitmap, void** buffer, uint8_t** bits, uint64_t* size) {
  if (bitmap == nullptr || !bitmap->has_pixels) return false;
  // All three outputs are required before anything changes, so the buffer cannot leave the record
  // without the caller receiving it.
  if (buffer == nullptr || bits == nullptr || size == nullptr) return false;
  *buffer = bitmap->owned_buffer;
  *bits = bitmap->bits;
  *size = bitmap->buffer_size;
  bitmap->has_pixels = 0;
  // Clearing bits is what passes ownership on: TOVANIC_Unload and TOVANIC_FreeBits both skip the
  // buffer when bits is null.
  bitmap->bits = nullptr;
  return true;
}

// Turns the record into a header-only one. Outside memory is merely forgotten, and a second call
// finds bits null and frees nothing.
void TOVANIC_FreeBits(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->bits != nullptr && bitmap->bits == bitmap->owned_buffer && !bitmap->external_bits) {
    free(bitmap->owned_buffer);
    bitmap->owned_buffer = nullptr;
    bitmap->buffer_size = 0;
  }
  bitmap->has_pixels = 0;
  bitmap->bits = nullptr;
}

// Points the record at memory the caller keeps. The stored stride, height and row order must
// already describe that memory, because they are not changed here.
void TOVANIC_SetBits(TovanicBitmap* bitmap, uint8_t* bits) {
  if (bitmap == nullptr) return;
  bitmap->bits = bits;
  bitmap->has_pixels = 1;
  bitmap->external_bits = 1;
}

void TOVANIC_SetExternalData(TovanicBitmap* bitmap, int external) {
  // Setting the flag stops even the record's own buffer from being freed; clearing it allows
  // freeing only if bits equals owned_buffer.
  if (bitmap != nullptr) bitmap->external_bits = external ? 1 : 0;
}

uint8_t* TOVANIC_GetBits(TovanicBitmap* bitmap) { return bitmap ? bitmap->bits : nullptr; }
void* TOVANIC_GetMemorySection(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->owned_buffer : nullptr;
}
uint32_t TOVANIC_GetSize(TovanicBitmap* bitmap) {
  // Only the low 32 bits fit the return type: a buffer of 5 GiB is reported as 1 GiB.
  return bitmap ? static_cast<uint32_t>(bitmap->buffer_size & 0xFFFFFFFFu) : 0;
}
bool TOVANIC_HasPixels(TovanicBitmap* bitmap) { return bitmap && bitmap->has_pixels; }
bool TOVANIC_IsTopDown(TovanicBitmap* bitmap) { return bitmap && bitmap->top_down; }

// ---- Geometry and rows ------------------------------------------------------------------

int TOVANIC_GetWidth(TovanicBitmap* bitmap) { return bitmap ? bitmap->header.biWidth : 0; }
int TOVANIC_GetHeight(TovanicBitmap* bitmap) { return bitmap ? bitmap->header.biHeight : 0; }
int TOVANIC_GetBPP(TovanicBitmap* bitmap) {
  return bitmap ? static_cast<int16_t>(bitmap->header.biBitCount) : 0;
}
unsigned TOVANIC_GetStride(TovanicBitmap* bitmap) { return bitmap ? bitmap->stride : 0; }
int TOVANIC_GetImageType(TovanicBitmap* bitmap) { return bitmap ? bitmap->image_type : 0; }
int TOVANIC_GetAlphaType(TovanicBitmap* bitmap) { return bitmap ? bitmap->alpha_type : -1; }

// Counts the bytes a row uses, without the padding that the stride includes: 5 pixels at 24 bpp
// give 15, where the stride is 16.
int64_t TOVANIC_GetLine(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return 0;
  return (static_cast<int64_t>(bitmap->header.biWidth) *
              static_cast<int16_t>(bitmap->header.biBitCount) + 7) / 8;
}

// Works out the four-byte aligned stride from width and depth. It can differ from
// TOVANIC_GetStride, which returns the stored value, when the record wraps memory laid out another
// way.
unsigned TOVANIC_CalculateStride(TovanicBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->header.biWidth < 0) return 0;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  if (bpp <= 0) return 0;
  const uint64_t stride = tovanic::StrideFor(static_cast<uint64_t>(bitmap->header.biWidth),
                                             static_cast<uint64_t>(bpp));
  return static_cast<unsigned>(stride & 0xFFFFFFFFu);
}

// y must lie between 0 and height - 1; only missing pixels are caught here.
uint8_t* TOVANIC_GetScanLineTopDown(TovanicBitmap* bitmap, int y) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return nullptr;
  return RowFromTop(bitmap, y, bitmap->top_down == 1);
}

// With height 10, row 0 from the bottom becomes row 9 from the top, which a bottom-up bitmap
// stores as row 0.
uint8_t* TOVANIC_GetScanLineDownTop(TovanicBitmap* bitmap, int y) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return nullptr;
  // Row y from the bottom is row height - 1 - y from the top.
  return RowFromTop(bitmap, static_cast<int64_t>(bitmap->header.biHeight) - 1 - y,
                    bitmap->top_down != 0);
}

// Moves the rows as well as the flag, so the picture looks the same afterwards. The rows are
// swapped in place, in outside memory too, and row pointers fetched earlier then point at
// different rows.
bool TOVANIC_ForceTopDown(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return false;
  if (bitmap->top_down) return true;
  if (!SwapRows(bitmap)) return false;
  bitmap->top_down = 1;
  return true;
}

bool TOVANIC_ForceDownTop(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return false;
  if (!bitmap->top_down) return true;
  // The flag changes only after the swap succeeds; otherwise the rows would be read upside down.
  if (!SwapRows(bitmap)) return false;
  bitmap->top_down = 0;
  return true;
}

int TOVANIC_GetDotsPerMeterX(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->header.biXPelsPerMeter : 0;
}
int TOVANIC_GetDotsPerMeterY(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->header.biYPelsPerMeter : 0;
}
void TOVANIC_SetDotsPerMeterX(TovanicBitmap* bitmap, int value) {
  if (bitmap) bitmap->header.biXPelsPerMeter = value;
}
void TOVANIC_SetDotsPerMeterY(TovanicBitmap* bitmap, int value) {
  if (bitmap) bitmap->header.biYPelsPerMeter = value;
}

// ---- Palette, masks, background, transparency -------------------------------------------

RGBQUAD* TOVANIC_GetPalette(TovanicBitmap* bitmap) {
  if (bitmap == nullptr || !IsPaletteDepth(static_cast<int16_t>(bitmap->header.biBitCount)))
    return nullptr;
  return bitmap->palette;
}

unsigned TOVANIC_GetColorsUsed(TovanicBitmap* bitmap) {
  if (bitmap == nullptr || static_cast<int16_t>(bitmap->header.biBitCount) > 8) return 0;
  return bitmap->header.biClrUsed;
}

bool TOVANIC_HasMasks(TovanicBitmap* bitmap) { return bitmap && bitmap->has_masks; }
unsigned TOVANIC_GetRedMask(TovanicBitmap* bitmap) { return bitmap ? bitmap->red_mask : 0; }
unsigned TOVANIC_GetGreenMask(TovanicBitmap* bitmap) { return bitmap ? bitmap->green_mask : 0; }
unsigned TOVANIC_GetBlueMask(TovanicBitmap* bitmap) { return bitmap ? bitmap->blue_mask : 0; }
unsigned TOVANIC_GetAlphaMask(TovanicBitmap* bitmap) { return bitmap ? bitmap->alpha_mask : 0; }

// Each output may be null if the caller does not want it. True means only that the bitmap exists:
// a record without masks gives zeros.
bool TOVANIC_GetMasks(TovanicBitmap* bitmap, unsigned* red, unsigned* green, unsigned* blue) {
  if (bitmap == nullptr) return false;
  if (red) *red = bitmap->red_mask;
  if (green) *green = bitmap->green_mask;
  if (blue) *blue = bitmap->blue_mask;
  return true;
}

bool TOVANIC_HasBackgroundColor(TovanicBitmap* bitmap) {
  return bitmap && bitmap->background.rgbReserved != 0;
}

bool TOVANIC_GetBackgroundColor(TovanicBitmap* bitmap, RGBQUAD* colour) {
  if (bitmap == nullptr || colour == nullptr || bitmap->background.rgbReserved == 0) return false;
  const RGBQUAD& bg = bitmap->background;
  *colour = RGBQUAD{bg.rgbBlue, bg.rgbGreen, bg.rgbRed, 0};
  // At 8 bpp rgbReserved returns the index of the first palette entry with the background colour.
  // It stays 0 when none matches, so 0 does not prove that entry 0 is the background.
  if (static_cast<int16_t>(bitmap->header.biBitCount) == 8) {
    const unsigned entries = PaletteEntries(bitmap);
    for (unsigned i = 0; i < entries; ++i) {
      if (SameColour(bitmap->palette[i], bg.rgbBlue, bg.rgbGreen, bg.rgbRed)) {
        colour->rgbReserved = static_cast<uint8_t>(i);
        break;
      }
    }
  }
  return true;
}

bool TOVANIC_SetBackgroundColor(TovanicBitmap* bitmap, const RGBQUAD* colour) {
  if (bitmap == nullptr) return false;
  if (colour == nullptr) {
    bitmap->background = RGBQUAD{0, 0, 0, 0};
  } else {
    bitmap->background = *colour;
    // The caller's rgbReserved is replaced by 1, the mark for a set background. A colour from
    // TOVANIC_GetBackgroundColor, where that byte is 0 or an index, can therefore be passed back
    // in.
    bitmap->background.rgbReserved = 1;
  }
  return true;
}

void TOVANIC_SetTransparencyTable(TovanicBitmap* bitmap, const uint8_t* alphas, int count) {
  if (bitmap == nullptr || count <= 0 || bitmap->palette == nullptr) return;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  if (!IsPaletteDepth(bpp)) return;
  // alphas must hold at least n values. A count of 300 at 4 bpp writes 16 entries; with a smaller
  // count the entries after it keep their alpha. A null table makes the first n opaque.
  const int n = std::min({count, 256, 1 << bpp});
  for (int i = 0; i < n; ++i) bitmap->palette[i].rgbReserved = alphas ? alphas[i] : 255;
}

// Judges by type, alpha type and palette, without looking at pixels, so an opaque picture in an
// RGBA type still counts as transparent. The CMYK types with alpha answer false.
bool TOVANIC_IsTransparent(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return false;
  switch (bitmap->image_type) {
    case TOVANIC_IT_RGBA16:
    case TOVANIC_IT_RGBAF:
      return true;
    case TOVANIC_IT_BITMAP: {
      const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
      if (bpp == 32) return TOVANIC_GetColorType(bitmap) == TOVANIC_CT_RGBALPHA;
      if (!IsPaletteDepth(bpp)) return false;
      const unsigned entries = PaletteEntries(bitmap);
      for (unsigned i = 0; i < entries; ++i)
        if (bitmap->palette[i].rgbReserved != 255) return true;
      return false;
    }
    default:
      return false;
  }
}

// Asks only that each used entry has equal red, green and blue, in whatever order the greys come.
// The black palette of a new 4 bpp bitmap passes.
bool TOVANIC_HasGrayPalette(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return false;
  const unsigned entries = PaletteEntries(bitmap);
  if (entries == 0) return false;
  for (unsigned i = 0; i < entries; ++i) {
    const RGBQUAD& e = bitmap->palette[i];
    if (e.rgbBlue != e.rgbGreen || e.rgbGreen != e.rgbRed) return false;
  }
  return true;
}

// The answers match TIFF's PhotometricInterpretation values: 0 when white comes first, 1 when
// black comes first, 3 for a palette.
int TOVANIC_GetPhotoMetric(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return 0;
  // Only palette records (1 to 8 bpp, at least two entries) have the two entries to read.
  if (bitmap->palette == nullptr) return 3;
  const RGBQUAD* p = bitmap->palette;
  if (SameColour(p[0], 0, 0, 0) && SameColour(p[1], 255, 255, 255)) return 1;
  if (SameColour(p[0], 255, 255, 255) && SameColour(p[1], 0, 0, 0)) return 0;
  return 3;
}

// Finds the colour type from the image type and, for standard bitmaps, from depth, palette and
// alpha type. Integer, float and complex types without a case of their own count as min-is-black.
int TOVANIC_GetColorType(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return TOVANIC_CT_MINISBLACK;
  switch (bitmap->image_type) {
    case TOVANIC_IT_BITMAP: {
      const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
      switch (bpp) {
        case 1: {
          if (bitmap->palette == nullptr) return TOVANIC_CT_MINISBLACK;
          const RGBQUAD* p = bitmap->palette;
          if (SameColour(p[0], 0, 0, 0) && SameColour(p[1], 255, 255, 255))
            return TOVANIC_CT_MINISBLACK;
          if (SameColour(p[0], 255, 255, 255) && SameColour(p[1], 0, 0, 0))
            return TOVANIC_CT_MINISWHITE;
          return TOVANIC_CT_PALETTE;
        }
        case 4:
        case 8: {
          // Each entry's grey is compared with its index itself, not with a scaled value. A 4 bpp
          // ramp of 0, 17, 34 and so on is thus a plain palette, since entry 1 is neither 1 nor
          // 14.
          const unsigned entries = PaletteEntries(bitmap);
          if (entries == 0) return TOVANIC_CT_MINISBLACK;
          const unsigned used = bitmap->header.biClrUsed;
          bool reversed = false;
          for (unsigned i = 0; i < entries; ++i) {
            const RGBQUAD& e = bitmap->palette[i];
            if (e.rgbBlue != e.rgbGreen || e.rgbGreen != e.rgbRed) return TOVANIC_CT_PALETTE;
            const unsigned v = e.rgbRed;
            if (v == i) continue;
            // This is the mirrored ramp: with 256 colours, entry 0 has to be 255 and entry 255 has
            // to be 0.
            if (v == used - 1 - i) {
              reversed = true;
              continue;
            }
            return TOVANIC_CT_PALETTE;
          }
          return reversed ? TOVANIC_CT_MINISWHITE : TOVANIC_CT_MINISBLACK;
        }
        case 16:
        case 24:
          return TOVANIC_CT_RGB;
        case 32:
          return (bitmap->alpha_type == TOVANIC_ALPHA_STRAIGHT ||
                  bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED)
                     ? TOVANIC_CT_RGBALPHA
                     : TOVANIC_CT_RGB;
        default:
          return TOVANIC_CT_UNKNOWN;
      }
    }
    case TOVANIC_IT_UINT16: {
      TovanicMetadata* tag = nullptr;
      // 16-bit grey has no palette to show its direction, so the EXIF tag decides: 0 means white
      // is the minimum. A missing or too short tag falls back to min-is-black.
      if (TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, bitmap, "PhotometricInterpretation", &tag) &&
          tag->data->length >= 2) {
        uint16_t value;
        // memcpy reads the value without assuming that the tag's bytes are aligned for a 16-bit
        // load.
        memcpy(&value, tag->data->value, sizeof value);
        return value == 0 ? TOVANIC_CT_MINISWHITE : TOVANIC_CT_MINISBLACK;
      }
      return TOVANIC_CT_MINISBLACK;
    }
    case TOVANIC_IT_RGB16:
    case TOVANIC_IT_RGBF:
      return TOVANIC_CT_RGB;
    case TOVANIC_IT_RGBA16:
    case TOVANIC_IT_RGBAF:
      return TOVANIC_CT_RGBALPHA;
    case TOVANIC_IT_CMYK:
    case TOVANIC_IT_CMYK16:
      return TOVANIC_CT_CMYK;
    case TOVANIC_IT_CMYKA:
    case TOVANIC_IT_CMYKA16:
      return TOVANIC_CT_CMYKALPHA;
    default:
      return TOVANIC_CT_MINISBLACK;
  }
}

// ---- Thumbnail --------------------------------------------------------------------------

bool TOVANIC_SetThumbnail(TovanicBitmap* bitmap, TovanicBitmap* thumbnail) {
  if (bitmap == nullptr) return false;
  // Passing back the pointer from TOVANIC_GetThumbnail changes nothing. Otherwise the bitmap keeps
  // its own copy and the caller still owns the argument; null or a header-only thumbnail removes
  // the present one.
  if (thumbnail != bitmap->thumbnail) {
    // The new thumbnail may be the bitmap itself or hold the old thumbnail: it is copied
    // before the old one is released.
    TovanicBitmap* copy =
        (thumbnail != nullptr && thumbnail->has_pixels) ? TOVANIC_Clone(thumbnail) : nullptr;
    TOVANIC_Unload(bitmap->thumbnail);
    bitmap->thumbnail = copy;
  }
  return true;
}

// The thumbnail still belongs to the bitmap: the caller must not unload it, and the pointer ends
// with the next replacement or with the bitmap.
TovanicBitmap* TOVANIC_GetThumbnail(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->thumbnail : nullptr;
}

// ---- ICC block --------------------------------------------------------------------------

TovanicICCProfile* TOVANIC_GetICCProfile(TovanicBitmap* bitmap) {
  // The block is part of the record, so the pointer is not null even when there is no profile;
  // TOVANIC_HasICCProfile tells the two apart.
  return bitmap ? &bitmap->icc : nullptr;
}

TovanicICCProfile* TOVANIC_CreateICCProfile(TovanicBitmap* bitmap, const char* description,
                                            const void* data, int length) {
  // Unusable input leaves the present profile in place; removing it is the job of
  // TOVANIC_DestroyICCProfile.
  if (bitmap == nullptr || length <= 0 || data == nullptr) return nullptr;
  // The source may be this block's own data (a clone of itself): copy before freeing.
  void* copy = malloc(static_cast<size_t>(length));
  char* text = nullptr;
  if (copy != nullptr) memcpy(copy, data, static_cast<size_t>(length));
  // An empty description is stored as null, the same as none.
  if (description != nullptr && description[0] != 0) {
    const size_t n = strlen(description) + 1;
    text = static_cast<char*>(malloc(n));
    if (text != nullptr) memcpy(text, description, n);
  }
  TOVANIC_DestroyICCProfile(bitmap);
  if (copy != nullptr) {
    bitmap->icc.data = copy;
    bitmap->icc.length = static_cast<uint32_t>(length);
  }
  bitmap->icc.description = text;
  return &bitmap->icc;
}

bool TOVANIC_CreateICCProfileFromFile(TovanicBitmap* bitmap, const char* path) {
  if (bitmap == nullptr || path == nullptr) return false;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  bool done = false;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t length = ftello(file);
    // Empty files and those over INT32_MAX bytes are refused, and the position must return to the
    // start before reading.
    if (length > 0 && length <= INT32_MAX && fseeko(file, 0, SEEK_SET) == 0) {
      void* block = malloc(static_cast<size_t>(length));
      // The old profile is dropped only after the whole file has been read, so a short read leaves
      // the bitmap as it was. Success also clears the old description.
      if (block != nullptr && fread(block, 1, static_cast<size_t>(length), file) ==
                                  static_cast<size_t>(length)) {
        TOVANIC_DestroyICCProfile(bitmap);
        bitmap->icc.data = block;
        bitmap->icc.length = static_cast<uint32_t>(length);
        // The record owns the block now; with the local pointer null, the free below does nothing
        // on this path.
        block = nullptr;
        done = true;
      }
      free(block);
    }
  }
  fclose(file);
  return done;
}

void TOVANIC_DestroyICCProfile(TovanicBitmap* bitmap) {
  if (bitmap == nullptr) return;
  free(bitmap->icc.data);
  free(bitmap->icc.description);
  // Clearing the fields keeps a later TOVANIC_Unload or a second call from freeing the same memory
  // again.
  bitmap->icc.data = nullptr;
  bitmap->icc.description = nullptr;
  bitmap->icc.length = 0;
}

bool TOVANIC_HasICCProfile(TovanicBitmap* bitmap) {
  return bitmap && bitmap->icc.data != nullptr && bitmap->icc.length != 0;
}
uint32_t TOVANIC_GetICCProfileLength(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->icc.length : 0;
}
void* TOVANIC_GetICCProfileData(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->icc.data : nullptr;
}
const char* TOVANIC_GetICCProfileDescription(TovanicBitmap* bitmap) {
  return bitmap ? bitmap->icc.description : nullptr;
}
