// PNG save: the bitmap written through libpng with its palette and transparency, background
// colour, resolution, ICC profile, text and XMP; quality 666 and 667 select the
// size-optimised mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/codecs/library/png/PngCodec.h"
#include "imageplug/codecs/library/png/PngOptimise.h"
#include "imageplug/convert/ConversionHighDepth.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"

namespace {

using namespace tovanic::png;

// No PNG colour type: libpng refuses it in its header check ("Invalid IHDR data").
constexpr int kNoColorType = 1;
// zlib strategies.
constexpr int kStrategyDefault = 0;
constexpr int kStrategyFiltered = 1;
// Z_FIXED makes zlib use its fixed Huffman codes only. Ordinary saves of 16 or more bits per pixel
// take it.
constexpr int kStrategyFixed = 4;
// Row filters left to the library.
constexpr int kLibraryFilters = -1;

// How the rows are written, decided before the library runs.
struct Layout {
  int colorType;  // PNG colour type, or kNoColorType
  int bitDepth;
  bool invert;    // min-is-white grey: libpng inverts the samples
  bool bgr;       // standard RGB bitmaps are stored B, G, R
  bool swap;      // 16-bit samples are stored in host order
  bool palette;   // PLTE from the bitmap's palette
  bool transparentPalette;
  // Never more than the bit depth can index: a 4-bit bitmap with biClrUsed 256 writes 16.
  unsigned entries;  // palette entries written
};

// Everything a save keeps across the jump back from an error exit. It lives in the frame of
// Save, outside the function that calls setjmp.
struct SaveState {
  png_structp png;
  png_infop info;
  // libpng keeps the address of this member as its I/O pointer, so the state must stay in place
  // until the write structure is destroyed.
  IoContext io;
  ErrorContext error;
  TovanicBitmap* bitmap;
  Layout layout;
  int level;
  int strategy;
  int filters;  // PNG_FILTER_* bits, or kLibraryFilters
  bool interlace;
  // Points into the ByteMap local of Save, which therefore has to outlive WritePng.
  const uint8_t* map;  // byte map applied to every byte written, or null
  // Borrowed from the vectors in Save. Their strings must not move or change while the library
  // runs.
  png_textp texts;
  int textCount;
  png_color plte[256];
  png_byte alphas[256];
  // Null when rows can go to the library straight from the bitmap. WritePng allocates and frees
  // it.
  uint8_t* work;  // one converted row (malloc)
};

// Starts from the refused colour type and replaces it only for combinations PNG can hold, so an
// unexpected depth or type fails in the library instead of being written wrongly.
Layout ChooseLayout(TovanicBitmap* bitmap) {
  Layout l{};
  l.colorType = kNoColorType;
  const int type = bitmap->image_type;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  const int colorType = TOVANIC_GetColorType(bitmap);
  // PNG counts bits per sample, not per pixel: 1, 4 and 8 stay as they are, while 24 and 32 become
  // 8.
  l.bitDepth = type == TOVANIC_IT_BITMAP ? std::min(bpp, 8) : 16;
  l.swap = type != TOVANIC_IT_BITMAP;

  const bool paletteDepth = bpp == 1 || bpp == 4 || bpp == 8;
  switch (type) {
    case TOVANIC_IT_BITMAP:
      l.transparentPalette = paletteDepth && TOVANIC_IsTransparent(bitmap);
      switch (colorType) {
        case TOVANIC_CT_MINISWHITE:
        case TOVANIC_CT_MINISBLACK:
          if (!paletteDepth) break;
          // A grey PNG can mark just one grey value as transparent. Alpha per entry needs a
          // palette, so a transparent grey bitmap is written as a palette image.
          if (l.transparentPalette) {
            l.colorType = PNG_COLOR_TYPE_PALETTE;
          } else {
            l.colorType = PNG_COLOR_TYPE_GRAY;
            l.invert = colorType == TOVANIC_CT_MINISWHITE;
          }
          break;
        case TOVANIC_CT_PALETTE:
          if (paletteDepth) l.colorType = PNG_COLOR_TYPE_PALETTE;
          break;
        case TOVANIC_CT_RGB:
          if (bpp == 24) l.colorType = PNG_COLOR_TYPE_RGB;
          // A 32-bit bitmap without alpha still gets an alpha channel. ConvertRow fills it with
          // 255 when the alpha type is TOVANIC_ALPHA_NONE.
          if (bpp == 32) l.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
          l.bgr = true;
          break;
        case TOVANIC_CT_RGBALPHA:
          if (bpp == 32) l.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
          l.bgr = true;
          break;
        default:
          break;
      }
      break;
    case TOVANIC_IT_UINT16:
      if (bpp == 16 &&
          (colorType == TOVANIC_CT_MINISWHITE || colorType == TOVANIC_CT_MINISBLACK)) {
        l.colorType = PNG_COLOR_TYPE_GRAY;
        l.invert = colorType == TOVANIC_CT_MINISWHITE;
      }
      break;
    case TOVANIC_IT_RGB16:
      if (bpp == 48) l.colorType = PNG_COLOR_TYPE_RGB;
      break;
    case TOVANIC_IT_RGBA16:
      if (bpp == 64) l.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    default:
      break;  // CMYK, float and 32-bit integer types have no PNG layout
  }
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    l.palette = true;
    l.entries = std::min<unsigned>(bitmap->header.biClrUsed, 1u << bpp);
  }
  if (!l.palette) l.transparentPalette = false;
  return l;
}

// Zlib level of the ordinary mode: the quality truncated and clamped to 0..9; exactly -1 is
// the library's default.
int OrdinaryLevel(double quality) {
  if (quality == -1.0) return -1;
  // The negated test also catches NaN, which would pass a plain "quality <= 0" check and make the
  // cast below undefined.
  if (!(quality > 0.0)) return 0;
  // Tested before the cast, so a huge quality cannot overflow int. A quality of 6.7 falls through
  // and becomes 6.
  if (quality >= 9.0) return 9;
  return static_cast<int>(quality);
}

// A text chunk to write: keyword, text and the chunk kind (libpng's compression field).
struct TextChunk {
  std::string key;
  std::string text;
  int compression;
};

// The tag's value as text (at most its length, up to a zero).
std::string TagText(TovanicMetadata* tag) {
  const char* value = static_cast<const char*>(TOVANIC_GetTagValue(tag));
  if (value == nullptr) return std::string();
  const uint32_t length = TOVANIC_GetTagLength(tag);
  // strnlen stops at the tag's length, so a value without a closing zero is not read past its end.
  return std::string(value, strnlen(value, length));
}

// Comments take precedence: the EXIF models are searched only when the bitmap has no comment at
// all. XMP is added in either case, as the last chunk.
void CollectTexts(TovanicBitmap* bitmap, std::vector<TextChunk>* chunks) {
  TovanicMetadata* tag = nullptr;
  if (TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, bitmap->metadata) > 0) {
    TovanicMetadataSearch* search =
        TOVANIC_FindFirstMetadata(TOVANIC_MD_COMMENTS, bitmap->metadata, &tag);
    if (search != nullptr) {
      do {
        const char* key = TOVANIC_GetTagKey(tag);
        // This compression value selects an uncompressed iTXt chunk, whose text is UTF-8. The EXIF
        // and XMP texts below become plain tEXt chunks.
        if (key != nullptr) chunks->push_back({key, TagText(tag), PNG_ITXT_COMPRESSION_NONE});
      } while (TOVANIC_FindNextMetadata(search, &tag));
      TOVANIC_FindCloseMetadata(search);
    }
  } else {
    for (TOVANIC_MDMODEL model : {TOVANIC_MD_EXIF_MAIN, TOVANIC_MD_EXIF_EXIF}) {
      TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(model, bitmap->metadata, &tag);
      if (search == nullptr) continue;
      do {
        const char* key = TOVANIC_GetTagKey(tag);
        // EXIF tags of other types hold binary values that cannot be written as text, so they are
        // passed over.
        if (key != nullptr && TOVANIC_GetTagType(tag) == TOVANIC_MDT_ASCII)
          chunks->push_back({key, TagText(tag), PNG_TEXT_COMPRESSION_NONE});
      } while (TOVANIC_FindNextMetadata(search, &tag));
      TOVANIC_FindCloseMetadata(search);
    }
  }
  if (TOVANIC_GetMetadata(TOVANIC_MD_XMP, bitmap, kXmpKey, &tag) && tag != nullptr &&
      TOVANIC_GetTagLength(tag) != 0)
    chunks->push_back({kXmpKeyword, TagText(tag), PNG_TEXT_COMPRESSION_NONE});
}

// ---- Writing -------------------------------------------------------------------------------
// The functions below call the library: their locals all have trivial destructors.

// The row as written: un-premultiplied, with alpha for alpha-less 32-bit pixels, mapped.
const uint8_t* ConvertRow(const SaveState* s, const uint8_t* row) {
  TovanicBitmap* bitmap = s->bitmap;
  const int width = bitmap->header.biWidth;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  // Whole row without the stride's padding: 100 pixels at 32 bits give 400 bytes.
  const size_t bytes = static_cast<size_t>(width) * bpp / 8;
  uint8_t* work = s->work;
  if (bpp == 64 && bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED) {
    ConvertLine64PremultTo64StdAlpha(reinterpret_cast<uint16_t*>(work),
                                              reinterpret_cast<const uint16_t*>(row), width);
  } else if (bpp == 32 && bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED) {
    ConvertLine32PremultTo32StdAlpha(work, row, width);
  } else {
    // The work is done on a copy because the caller's bitmap must not change.
    memcpy(work, row, bytes);
    if (bpp == 32 && bitmap->alpha_type == TOVANIC_ALPHA_NONE)
      for (size_t i = 3; i < bytes; i += 4) work[i] = 255;
  }
  // The map comes last, so it acts on the bytes as they would otherwise be written, including an
  // alpha of 255 filled in above.
  if (s->map != nullptr)
    for (size_t i = 0; i < bytes; ++i) work[i] = s->map[work[i]];
  return work;
}

// Any library call here may jump straight back to RunGuarded. Settings and chunks are first
// recorded in png and info, then png_write_info emits them, then the rows follow, and
// png_write_end closes the file.
void Write(SaveState* s) {
  png_structp png = s->png;
  png_infop info = s->info;
  TovanicBitmap* bitmap = s->bitmap;
  const Layout& l = s->layout;
  png_set_write_fn(png, &s->io, WriteCallback, FlushCallback);

  const int32_t xRes = bitmap->header.biXPelsPerMeter;
  const int32_t yRes = bitmap->header.biYPelsPerMeter;
  // The resolution is written only when both axes have one.
  if (xRes != 0 && yRes != 0)
    png_set_pHYs(png, info, static_cast<png_uint_32>(xRes), static_cast<png_uint_32>(yRes),
                 PNG_RESOLUTION_METER);

  png_set_compression_level(png, s->level);
  png_set_compression_strategy(png, s->strategy);
  if (s->filters != kLibraryFilters) png_set_filter(png, PNG_FILTER_TYPE_BASE, s->filters);

  const png_uint_32 width = static_cast<png_uint_32>(bitmap->header.biWidth);
  const png_uint_32 height = static_cast<png_uint_32>(bitmap->header.biHeight);
  // A bitmap without a PNG layout ends here: colour type 1 raises a library error before the first
  // byte of the file is written.
  png_set_IHDR(png, info, width, height, l.bitDepth, l.colorType,
               s->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (l.palette) {
    for (unsigned i = 0; i < l.entries; ++i) {
      const RGBQUAD& e = bitmap->palette[i];
      s->plte[i] = png_color{e.rgbRed, e.rgbGreen, e.rgbBlue};
    }
    png_set_PLTE(png, info, s->plte, static_cast<int>(l.entries));
  }
  // The channel order and the grey inversion are left to libpng, which applies them to its own
  // copy of each row.
  if (l.bgr) png_set_bgr(png);
  if (l.invert) png_set_invert_mono(png);

  if (bitmap->icc.length > 0 && bitmap->icc.data != nullptr) {
    const char* name = bitmap->icc.description != nullptr && bitmap->icc.description[0] != '\0'
                           ? bitmap->icc.description
                           : kDefaultProfileName;
    // A profile libpng refuses is reported through the warning callback and left out.
    png_set_benign_errors(png, 1);
    // Switched on around this one call, so that a refused profile is reported.
    s->error.reportWarnings = true;
    png_set_iCCP(png, info, name, PNG_COMPRESSION_TYPE_BASE,
                 static_cast<png_const_bytep>(bitmap->icc.data), bitmap->icc.length);
    s->error.reportWarnings = false;
  }
  if (s->textCount > 0) png_set_text(png, info, s->texts, s->textCount);

  // The alpha of each entry sits in the fourth byte of its RGBQUAD. tRNS is recorded after PLTE
  // because it refers to the palette entries.
  if (l.transparentPalette) {
    for (unsigned i = 0; i < l.entries; ++i) s->alphas[i] = bitmap->palette[i].rgbReserved;
    png_set_tRNS(png, info, s->alphas, static_cast<int>(l.entries), nullptr);
  }
  // A non-zero fourth byte marks the background colour as set.
  if (bitmap->background.rgbReserved != 0) {
    const RGBQUAD& bg = bitmap->background;
    png_color_16 colour{};
    colour.red = bg.rgbRed;
    colour.green = bg.rgbGreen;
    colour.blue = bg.rgbBlue;
    colour.gray = 0;
    // A palette image names its background by index. The first entry with the same blue, green and
    // red wins; with no exact match the index keeps its initial 0.
    if (static_cast<int16_t>(bitmap->header.biBitCount) == 8 && bitmap->palette != nullptr) {
      const unsigned entries = std::min<unsigned>(bitmap->header.biClrUsed, 256);
      for (unsigned i = 0; i < entries; ++i) {
        const RGBQUAD& e = bitmap->palette[i];
        if (e.rgbBlue == bg.rgbBlue && e.rgbGreen == bg.rgbGreen && e.rgbRed == bg.rgbRed) {
          colour.index = static_cast<png_byte>(i);
          break;
        }
      }
    }
    png_set_bKGD(png, info, &colour);
  }

  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, so libpng exchanges the two bytes of each sample as
  // rows are written.
  if (l.swap) png_set_swap(png);
  // Adam7 takes seven passes. Each pass is given all rows, and libpng picks out the pixels that
  // belong to it.
  const int passes = s->interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      const uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y));
      // There is room for one converted row only, so an interlaced save converts every row again
      // in each pass.
      if (s->work != nullptr) row = ConvertRow(s, row);
      png_write_row(png, row);
    }
  }
  png_write_end(png, info);
}

// The one function that saves the jump context; an error exit returns here with false.
bool RunGuarded(SaveState* s) {
  // setjmp yields 0 on the direct call and a non-zero value after a jump. No local is changed in
  // between, so nothing read afterwards can be indeterminate.
  if (setjmp(png_jmpbuf(s->png))) return false;
  Write(s);
  return true;
}

// Writes the prepared bitmap; reports a failure.
bool WritePng(TovanicIO* io, void* handle, SaveState* s) {
  s->io = IoContext{io, handle};
  const TovanicBitmap* bitmap = s->bitmap;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  // These conditions match the cases ConvertRow handles. When none applies, work stays null and
  // Write skips the conversion.
  const bool convert = s->map != nullptr ||
                       (bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED &&
                        (bpp == 32 || bpp == 64)) ||
                       (bpp == 32 && bitmap->alpha_type == TOVANIC_ALPHA_NONE);
  if (convert) {
    s->work = static_cast<uint8_t*>(malloc(bitmap->stride));
    if (s->work == nullptr) {
      TOVANIC_OutputMessageProc(FormatId(), kMemoryFailed);
      return false;
    }
  }
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s->error, ErrorCallback,
                                   WarningCallback);
  // On failure info keeps the null that Save's memset gave it, and the next test catches both
  // structures at once.
  if (s->png != nullptr) s->info = png_create_info_struct(s->png);
  bool ok = false;
  if (s->png == nullptr || s->info == nullptr) {
    strcpy(s->error.text, kMemoryFailed);
  } else {
    try {
      // Catching here turns an exception into an ordinary failure, so the clean-up below runs on
      // every path.
      ok = RunGuarded(s);
    } catch (...) {
      ok = false;
      strcpy(s->error.text, kMemoryFailed);
    }
  }
  // Reached after success and failure alike. The library structures are destroyed while the I/O
  // and error contexts they point to still exist.
  png_destroy_write_struct(s->png != nullptr ? &s->png : nullptr, &s->info);
  free(s->work);
  s->work = nullptr;
  // A failure that left no text is passed on by the return value alone.
  if (!ok && s->error.text[0] != '\0') TOVANIC_OutputMessageProc(FormatId(), "%s", s->error.text);
  return ok;
}

// The palette image of a reduced 24-bit bitmap as a new top-down 8-bit bitmap carrying the
// source's metadata, resolution and background colour.
TovanicBitmap* PaletteBitmap(TovanicBitmap* source, const PaletteImage& image) {
  const int width = TOVANIC_GetWidth(source);
  const int height = TOVANIC_GetHeight(source);
  TovanicBitmap* bitmap =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 1, width, height, 8, 0, 0, 0, 0);
  if (bitmap == nullptr) return nullptr;
  // An 8-bit bitmap has room for 256 entries, and ReduceToPalette succeeds only up to 256 colours,
  // so the copy fits.
  std::copy(image.palette.begin(), image.palette.end(), bitmap->palette);
  bitmap->header.biClrUsed = static_cast<uint32_t>(image.palette.size());
  for (int y = 0; y < height; ++y)
    memcpy(TOVANIC_GetScanLineTopDown(bitmap, y),
           image.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
           static_cast<size_t>(width));
  // A bitmap without its metadata map counts as a failure, so the half-built copy is released and
  // the caller gets null.
  if (!TOVANIC_CloneBitmapMetadata(bitmap, source, false) || bitmap->metadata == nullptr) {
    TOVANIC_Unload(bitmap);
    return nullptr;
  }
  bitmap->background = source->background;
  return bitmap;
}

}  // namespace

namespace tovanic::png {

// Prepares the layout, map, level, filters and texts here, where allocating and throwing are still
// allowed, and only then hands the finished state to WritePng.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags,
          double quality) {
  if (io == nullptr || bitmap == nullptr || handle == nullptr || !bitmap->has_pixels ||
      bitmap->bits == nullptr)
    return false;
  const bool optimised = quality == kQualityOptimised || quality == kQualityOptimisedNoFilter;
  const int bpp = static_cast<int16_t>(bitmap->header.biBitCount);
  const bool standard = bitmap->image_type == TOVANIC_IT_BITMAP;

  SaveState s;
  // Zeroing the whole state gives WritePng null pointers and an empty error text to start from,
  // and leaves interlacing and the byte map off.
  memset(&s, 0, sizeof s);
  s.bitmap = bitmap;
  s.layout = ChooseLayout(bitmap);
  // Declared outside the branch that fills it, because s.map may point to it until the save has
  // finished.
  ByteMap map;
  try {
    if (optimised) {
      // In the optimised mode flags carries the reduction level. In the ordinary mode the same
      // parameter holds option bits.
      const int64_t level = flags;
      if (standard && bpp == 24 && !TOVANIC_HasICCProfile(bitmap)) {
        PaletteImage image;
        if (ReduceToPalette(bitmap, level, &image)) {
          TovanicBitmap* reduced = PaletteBitmap(bitmap, image);
          if (reduced == nullptr) return false;
          // The nesting ends after one step: the reduced bitmap has 8 bits per pixel and this
          // branch takes only 24. The reduction has been done, so the level passed on is 0.
          const bool saved = Save(io, reduced, handle, page, 0, quality);
          TOVANIC_Unload(reduced);
          return saved;
        }
      }
      const int colorType = TOVANIC_GetColorType(bitmap);
      s.filters = PNG_FILTER_NONE;
      // Merging near byte values makes sense only where bytes are samples. Palette indices are
      // excluded, since neighbouring indices may name quite different colours, and so are the
      // halves of 16-bit samples.
      if (standard && ((bpp == 8 && (colorType == TOVANIC_CT_MINISWHITE ||
                                     colorType == TOVANIC_CT_MINISBLACK)) ||
                       bpp == 24 || bpp == 32)) {
        uint64_t counts[256];
        CountBytes(bitmap, counts);
        // The same byte count as CountBytes sees, padding excluded: 100 x 50 pixels at 24 bits
        // give 300 x 50 = 15000.
        const uint64_t total = static_cast<uint64_t>(TOVANIC_GetWidth(bitmap)) * bpp / 8 *
                               static_cast<uint64_t>(TOVANIC_GetHeight(bitmap));
        // At level 11 the window is 44 - 44 = 0. An image that needs a reducing map then makes the
        // save fail.
        if (!BuildByteMap(counts, total, level, &map)) return false;
        if (map.reducing) s.map = map.map;
        // With widely spread values, a deviation above 60, libpng may choose among all filters for
        // each row. Otherwise every row uses Paeth.
        if (quality != kQualityOptimisedNoFilter)
          s.filters = map.deviation > 60.0 ? PNG_ALL_FILTERS : PNG_FILTER_PAETH;
      }
      s.level = OptimisedZlibLevel(static_cast<uint64_t>(TOVANIC_GetWidth(bitmap)) *
                                   static_cast<uint64_t>(TOVANIC_GetHeight(bitmap)) *
                                   static_cast<uint64_t>(bpp / 8));
      s.strategy = kStrategyFiltered;
    } else {
      s.level = OrdinaryLevel(quality);
      s.interlace = (flags & kSaveInterlaced) != 0;
      // Deep images get every filter paired with the fixed codes. Palette and grey images of up to
      // 8 bits keep zlib's default strategy and the library's own filter choice.
      if (bpp >= 16) {
        s.strategy = kStrategyFixed;
        s.filters = PNG_ALL_FILTERS;
      } else {
        s.strategy = kStrategyDefault;
        s.filters = kLibraryFilters;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  // Both vectors live in this frame, outside the function that calls setjmp, so their destructors
  // run normally even after a library error.
  std::vector<TextChunk> chunks;
  std::vector<png_text> texts;
  try {
    CollectTexts(bitmap, &chunks);
    // resize zeroes the new elements, so the language fields that iTXt also has stay null.
    texts.resize(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      png_text& t = texts[i];
      t.compression = chunks[i].compression;
      // Raw pointers into the strings, taken once chunks has its final size. Adding a chunk later
      // could move the strings and leave these dangling.
      t.key = &chunks[i].key[0];
      t.text = &chunks[i].text[0];
      t.text_length = chunks[i].text.size();
    }
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(FormatId(), kMemoryFailed);
    return false;
  }
  s.texts = texts.data();
  s.textCount = static_cast<int>(texts.size());
  return WritePng(io, handle, &s);
}

}  // namespace tovanic::png
