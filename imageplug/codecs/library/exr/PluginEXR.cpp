// The OpenEXR plug-in: scan-line and tiled files load as FLOAT, RGBF or RGBAF bitmaps (half
// channels widened by OpenEXR), luminance/chroma files through OpenEXR's RGBA interface, the
// preview image as thumbnail; saves write half or float channels, or luminance/chroma images,
// with the compression the flags choose and the thumbnail as preview.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPreviewImage.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfVersion.h>
#include <OpenEXR/Iex.h>
#include <OpenEXR/IexMacros.h>
#include <Imath/half.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imageplug/codecs/library/exr/ExrStreams.h"
#include "imageplug/convert/CropFlipChannels.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

using tovanic::exrcodec::C_IStream;
using tovanic::exrcodec::C_OStream;

// Set by InitEXR; Message passes it along so that a text is reported under this plug-in's id.
int s_format_id = -1;

// Save flags.
constexpr int kSaveFloat = 0x1;
// Several compression bits can be set at once: CompressionOf takes the first it tests and falls
// back to PIZ when none is set.
constexpr int kSaveNone = 0x2;
constexpr int kSaveZip = 0x4;
constexpr int kSavePiz = 0x8;
constexpr int kSavePxr24 = 0x10;
constexpr int kSaveB44 = 0x20;
// Combines with a compression bit but not with kSaveFloat, which Save rejects: OpenEXR's RGBA
// interface takes half pixels.
constexpr int kSaveLuminanceChroma = 0x40;

const char kMemory[] = "Memory allocation failed";

// The text goes through "%s" because it can hold channel names from the file, where a percent sign
// must not be taken as a conversion.
void Message(const std::string& text) { TOVANIC_OutputMessageProc(s_format_id, "%s", text.c_str()); }

const char* Extension() { return "exr"; }

// Reads four bytes from the current position and does not go back, so the handle ends up behind
// them. A stream shorter than that is simply not a match.
bool Validate(TovanicIO* io, void* handle) {
  static const uint8_t kMagic[4] = {0x76, 0x2F, 0x31, 0x01};
  uint8_t head[4] = {0, 0, 0, 0};
  if (io->read_proc(head, 1, 4, handle) != 4) return false;
  return memcmp(head, kMagic, 4) == 0;
}

// ---- Load ----------------------------------------------------------------------------------

enum class Kind { kY, kRgb, kRgba, kLuminanceChroma };

// Rounds towards minus infinity, where C++ division rounds towards zero: FloorDiv(-3, 2) is -2,
// not -1. Data windows may start at negative coordinates, and sampled positions are multiples
// counted from 0. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Bytes of line y of an uncompressed scan-line file: the samples of every channel that has
// that line (sub-sampled channels skip lines and columns).
uint64_t UncompressedLineBytes(const Imf::Header& header, int64_t y) {
  const Imath::Box2i& w = header.dataWindow();
  uint64_t bytes = 0;
  for (Imf::ChannelList::ConstIterator it = header.channels().begin();
       it != header.channels().end(); ++it) {
    const Imf::Channel& c = it.channel();
    const int64_t xs = std::max(c.xSampling, 1), ys = std::max(c.ySampling, 1);
    // A channel with ySampling 2 has samples on even lines only, so it adds nothing to an odd y.
    if (y - FloorDiv(y, ys) * ys != 0) continue;
    // Counts the multiples of xs from min.x to max.x. For x from -3 to 4 and xs 2 that is 2 - (-2)
    // = 4 samples: -2, 0, 2 and 4. The subtraction is done in 64 bits because min.x may be the
    // smallest int.
    const int64_t samples = FloorDiv(w.max.x, xs) - FloorDiv(static_cast<int64_t>(w.min.x) - 1, xs);
    bytes += static_cast<uint64_t>(std::max<int64_t>(samples, 0)) * (c.type == Imf::HALF ? 2 : 4);
  }
  return bytes;
}

// Uncompressed lines are used as stored: a line holding fewer bytes than the data window and
// channels need would be completed from memory the file never wrote. Every stored line must
// have exactly its size. The stream stands at the line offset table.
void CheckUncompressedLines(C_IStream& stream, const Imf::Header& header, int version) {
  constexpr int kTiled = 0x200, kDeep = 0x800, kMultipart = 0x1000;
  // The walk below understands chunks made of a line number, a size and the pixels of one line.
  // Tiled, deep and multi-part files are laid out differently, and compressed lines have no fixed
  // size.
  if (header.compression() != Imf::NO_COMPRESSION || header.hasTileDescription() ||
      (version & (kTiled | kDeep | kMultipart)) != 0)
    return;
  const Imath::Box2i& w = header.dataWindow();
  const int64_t lines = static_cast<int64_t>(w.max.y) - w.min.y + 1;
  const uint64_t table = stream.tellg();
  const uint64_t end = stream.start() + stream.length();
  // Little-endian, whatever the host's byte order. C_IStream::read throws at the end of the
  // stream, so a truncated table or line head ends the load here.
  auto read32 = [&stream]() {
    uint8_t b[4];
    stream.read(reinterpret_cast<char*>(b), 4);
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  };
  // Checks the line whose 8-byte head (y, then size) is at this position and returns the position
  // just behind its pixels. With three half channels and a width of 100 the size must be 600, and
  // the next line is expected at + 608.
  auto checkLine = [&](uint64_t at) {
    stream.seekg(at);
    const int64_t y = static_cast<int32_t>(read32());
    const uint64_t size = read32();
    if (y < w.min.y || y > w.max.y || size != UncompressedLineBytes(header, y))
      throw Iex::InputExc("Scan line " + std::to_string(y) + " does not hold its pixels.");
    return at + 8 + size;
  };
  // OpenEXR rebuilds a damaged offset table by walking the lines in file order; so does this.
  bool tableValid = true;
  // The first entry that cannot point to a line stops this pass; the lines are then checked again
  // in file order below.
  for (int64_t i = 0; i < lines && tableValid; ++i) {
    stream.seekg(table + 8 * static_cast<uint64_t>(i));
    // Each entry is a 64-bit offset, low half first; the two initializers run from left to right,
    // so the reads keep that order.
    const uint32_t low = read32(), high = read32();
    const uint64_t offset = stream.start() + (static_cast<uint64_t>(high) << 32 | low);
    // A line must begin behind the start of the table and leave room for its 8-byte head. An entry
    // of 0, as in a file whose writing was cut short, fails this test.
    tableValid = offset > table && offset + 8 <= end;
    if (tableValid) checkLine(offset);
  }
  if (!tableValid) {
    // The lines follow directly after the table's 8 bytes per line. The walk stops without an
    // error when fewer than 8 bytes remain, so a file that lacks its last lines passes this check;
    // OpenEXR decides later what to do with the gap.
    uint64_t at = table + 8 * static_cast<uint64_t>(lines);
    for (int64_t i = 0; i < lines && at + 8 <= end; ++i) at = checkLine(at);
  }
}

// A damaged header can claim a data window of billions of pixels: the bitmap (and OpenEXR's
// line offset table) would be allocated before any pixel is read. Compressed data expands by
// a bounded factor, so beyond 64 MiB a picture must not need more than 16384 bytes per byte of
// the stream.
void CheckDataWindow(TovanicIO* io, void* handle, int64_t start) {
  // Goes through the header twice before Load lets OpenEXR open the file: first by hand, to
  // compare the attribute sizes with the stream, then with Imf::Header, to get the windows, tiles
  // and channels. A failed check leaves by exception, with the handle wherever it stands.
  C_IStream stream(io, handle);
  char head[8];
  stream.read(head, 8);
  if (!Imf::isImfMagic(head)) throw Iex::InputExc("File is not an image file.");
  // Header::readFrom starts behind the magic number and the version field, so the version is put
  // together here and handed to it.
  const int version = static_cast<uint8_t>(head[4]) | static_cast<uint8_t>(head[5]) << 8 |
                      static_cast<uint8_t>(head[6]) << 16 | static_cast<uint8_t>(head[7]) << 24;
  // Every attribute must fit in the stream before OpenEXR sizes a value buffer from it.
  const uint64_t attributes = stream.tellg();
  // Each attribute is a name, a type name, a 4-byte size and the value; an empty name ends the
  // header. A header without that end runs into the end of the stream, where read throws.
  for (;;) {
    std::string names[2];
    for (std::string& name : names) {
      char c = 0;
      while (stream.read(&c, 1), c != 0) {
        // Keeps the string from growing through the whole stream when no zero byte follows.
        if (name.size() >= 255) throw Iex::InputExc("Invalid attribute name in image header.");
        name += c;
      }
      // Nothing follows the empty name that ends the header, so a type name must not be read for
      // it.
      if (names[0].empty()) break;
    }
    if (names[0].empty()) break;
    uint8_t sizeBytes[4];
    stream.read(reinterpret_cast<char*>(sizeBytes), 4);
    const uint32_t size = sizeBytes[0] | sizeBytes[1] << 8 | sizeBytes[2] << 16 |
                          static_cast<uint32_t>(sizeBytes[3]) << 24;
    // Added in 64 bits, so a size near 4 GiB cannot wrap around to a small position. Sizes above
    // 0x7FFFFFFF would be negative as an int and are refused as well.
    const uint64_t next = stream.tellg() + size;
    if (size > 0x7FFFFFFF || next > stream.length() + stream.start())
      throw Iex::InputExc("Attribute \"" + names[0] + "\" is larger than the file.");
    stream.seekg(next);
  }
  // Back behind the version field, for the real parse of the same attributes.
  stream.seekg(attributes);
  int readVersion = version;
  Imf::Header header;
  header.readFrom(stream, readVersion);
  const Imath::Box2i& window = header.dataWindow();
  // In double, because max - min can exceed the range of int. The limit below guarantees that Load
  // can compute both sizes in int.
  const double width = static_cast<double>(window.max.x) - window.min.x + 1;
  const double height = static_cast<double>(window.max.y) - window.min.y + 1;
  if (width < 1 || height < 1 || width > 2147483647.0 || height > 2147483647.0)
    throw Iex::InputExc("Invalid data window in image header.");
  // 16 bytes are four floats, the largest pixel Load creates; smaller pixels are measured by the
  // same figure.
  double bytes = width * height * 16;
  // Tile buffers are sized from the tile description before any tile is read.
  if (header.hasTileDescription()) {
    const Imf::TileDescription& tiles = header.tileDescription();
    bytes = std::max(bytes, static_cast<double>(tiles.xSize) * tiles.ySize * 16);
  }
  // A 2048 x 2048 picture needs exactly 64 MiB and passes whatever the stream's length. One of
  // 10000 x 10000 needs 1.6 billion bytes, so its stream must have at least 97657 bytes.
  if (bytes > std::max(64.0 * 1024 * 1024, 16384.0 * static_cast<double>(stream.length())))
    throw Iex::InputExc("The data window is larger than the file can hold.");
  // Has to come after the limits above, which bound the number of lines it walks, and directly
  // after readFrom, which leaves the stream at the line offset table.
  CheckUncompressedLines(stream, header, readVersion);
  // Load's own stream takes its start from the handle, so the handle must be back at the beginning
  // of the picture.
  io->seek_proc(handle, start, SEEK_SET);
}

// Lines of a luminance/chroma file, through OpenEXR's RGBA interface, in blocks of 16.
void ReadLuminanceChroma(TovanicIO* io, void* handle, int64_t start, TovanicBitmap* b,
                         const Imath::Box2i& window) {
  // Load has already opened the file through this handle and moved it; the second reader has to
  // begin at the magic number again.
  io->seek_proc(handle, start, SEEK_SET);
  C_IStream stream(io, handle);
  Imf::RgbaInputFile file(stream, Imf::globalThreadCount());
  const int width = window.max.x - window.min.x + 1;
  constexpr int kBlock = 16;
  // Holds one block of half pixels, reused for each block: 40 lines are read as 16, 16 and 8.
  std::vector<Imf::Rgba> lines(static_cast<size_t>(width) * kBlock);
  for (int first = window.min.y; first <= window.max.y; first += kBlock) {
    const int last = std::min(first + kBlock - 1, window.max.y);
    // Pixel (x, y) of the block lands at lines[(y - first) * width + x - xMin].
    const intptr_t origin = static_cast<intptr_t>(first) * width + window.min.x;
    // OpenEXR addresses a pixel as base + x + y * width in absolute coordinates, so the base is
    // moved back by the block's origin. With width 100, min.x 10 and first 32 the origin is 3210,
    // and pixel (10, 32) lands at lines[0]. Integer arithmetic is used because the base itself may
    // lie outside the buffer.
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(
                            reinterpret_cast<uintptr_t>(lines.data()) -
                            static_cast<uintptr_t>(origin) * sizeof(Imf::Rgba)),
                        1, static_cast<size_t>(width));
    file.readPixels(first, last);
    for (int y = first; y <= last; ++y) {
      // Rows are in file order here (first line in memory row 0); they are swapped later.
      float* row = reinterpret_cast<float*>(b->bits + static_cast<size_t>(y - window.min.y) * b->stride);
      const Imf::Rgba* in = lines.data() + static_cast<size_t>(y - first) * width;
      for (int x = 0; x < width; ++x) {
        // Each half widens to float without loss. Alpha is left out: this kind comes from exactly
        // three channels, and its bitmap is RGBF.
        row[3 * x] = in[x].r;
        row[3 * x + 1] = in[x].g;
        row[3 * x + 2] = in[x].b;
      }
    }
  }
}

// The rows were filled in file order from the first memory row; the file's first line goes to
// the top of the bitmap.
void PutRowsInPlace(TovanicBitmap* b) {
  // A top_down bitmap already has its top line in memory row 0.
  if (b->top_down) return;
  TOVANIC_FlipY(b);
}

// Checks the raw header first, then lets OpenEXR open the file, derives the kind from the channel
// names, fills the bitmap in file order and turns the rows last. The bitmap is declared outside
// the try block so that both handlers can release it. Errors thrown inside are reported through
// Message and give null; page, data and options are not used.
TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data, void* options) {
  if (handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    const int64_t start = io->tell_proc(handle);
    CheckDataWindow(io, handle, start);
    C_IStream stream(io, handle);
    Imf::InputFile file(stream, Imf::globalThreadCount());
    const Imf::Header& header = file.header();
    const Imath::Box2i& window = header.dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;

    const Imf::ChannelList& channels = header.channels();
    std::string model;
    int count = 0;
    bool sameType = true;
    Imf::PixelType firstType = Imf::HALF;
    // OpenEXR keeps channels sorted by name, so an RGBA file gives the model "A/B/G/R" and
    // firstType is the type of A.
    for (Imf::ChannelList::ConstIterator it = channels.begin(); it != channels.end(); ++it) {
      if (count == 0) firstType = it.channel().type;
      sameType = sameType && it.channel().type == firstType;
      model += (count == 0 ? "" : "/") + std::string(it.name());
      ++count;
    }
    const bool r = channels.findChannel("R") != nullptr;
    const bool g = channels.findChannel("G") != nullptr;
    const bool bl = channels.findChannel("B") != nullptr;
    const bool a = channels.findChannel("A") != nullptr;
    const bool rgb = r && g && bl;
    // Mixed types pass only if R, G and B are present along with further channels, for instance
    // half colors with a float depth. Three color channels of different types are refused.
    if (!sameType) {
      if (count == 4 && rgb) {
        Message("Warning: converting color model " + model + " to RGB color model");
      } else if (count >= 5 && rgb && a) {
        Message("Warning: converting color model " + model + " to RGBA color model");
      } else {
        THROW(Iex::InputExc, "Unable to handle mixed component types (color model = " << model
                                                                                      << ")");
      }
    }
    // When the types are equal, the first one stands for all of them.
    if (count > 0 && firstType == Imf::UINT) THROW(Iex::InputExc, "Unsupported format: UINT");

    Kind kind;
    if (count == 3) {
      if (rgb) {
        kind = Kind::kRgb;
      } else if (channels.findChannel("BY") && channels.findChannel("RY") &&
                 channels.findChannel("Y")) {
        kind = Kind::kLuminanceChroma;
      } else {
        THROW(Iex::InputExc, "Unsupported color model: " << model);
      }
    } else if (count >= 4) {
      // Extra channels do not stop a load: they get no slice in the frame buffer, so OpenEXR skips
      // them. The warning names what was in the file.
      if (rgb && a) {
        if (count > 4) Message("Warning: converting color model " + model + " to RGBA color model");
        kind = Kind::kRgba;
      } else if (rgb) {
        Message("Warning: converting color model " + model + " to RGB color model");
        kind = Kind::kRgb;
      } else {
        THROW(Iex::InputExc, "Unsupported color model: " << model);
      }
    } else {
      // Files with fewer than three channels end here. A lone Y is the one case without a warning;
      // "A/Y" gives one.
      if (!(count == 1 && channels.findChannel("Y") != nullptr))
        Message("Warning: loading color model " + model + " as Y color model");
      kind = Kind::kY;
    }

    const TOVANIC_IMAGE_TYPE type = kind == Kind::kY      ? TOVANIC_IT_FLOAT
                                    : kind == Kind::kRgba ? TOVANIC_IT_RGBAF
                                                          : TOVANIC_IT_RGBF;
    const int bpp = kind == Kind::kY ? 32 : kind == Kind::kRgba ? 128 : 96;
    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    // With TOVANIC_LOAD_HEADER_ONLY the bitmap gets its type and size but is returned before any
    // pixel is read, though with its thumbnail.
    bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, type, 0, 0, width, height, bpp, 0, 0, 0, 0);
    if (bitmap == nullptr) THROW(Iex::BaseExc, kMemory);

    if (header.hasPreviewImage()) {
      const Imf::PreviewImage& preview = header.previewImage();
      TovanicBitmap* thumb =
          TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, static_cast<int>(preview.width()),
                               static_cast<int>(preview.height()), 32, 0, 0, 0, 0);
      // A thumbnail that cannot be created is no error; the picture then loads without one.
      if (thumb != nullptr) {
        for (unsigned y = 0; y < preview.height(); ++y) {
          uint8_t* row = TOVANIC_GetScanLineTopDown(thumb, static_cast<int>(y));
          for (unsigned x = 0; x < preview.width(); ++x) {
            const Imf::PreviewRgba& p = preview.pixel(x, y);
            // The 32-bit bitmap holds B, G, R, A, while the preview has R, G, B, A. SetPreview
            // makes the same exchange the other way.
            row[4 * x] = p.b;
            row[4 * x + 1] = p.g;
            row[4 * x + 2] = p.r;
            row[4 * x + 3] = p.a;
          }
        }
        TOVANIC_SetThumbnail(bitmap, thumb);
        TOVANIC_Unload(thumb);
      }
    }
    if (headerOnly) return bitmap;

    if (kind == Kind::kLuminanceChroma) {
      ReadLuminanceChroma(io, handle, start, bitmap, window);
    } else {
      // Slices over the bitmap's memory rows, the data window's first line in row 0.
      const size_t pixelBytes = static_cast<size_t>(bpp / 8);
      Imf::FrameBuffer frame;
      const char* names[4] = {"R", "G", "B", "A"};
      const int slices = kind == Kind::kY ? 1 : kind == Kind::kRgb ? 3 : 4;
      // Channel c begins c floats into each pixel: in RGBF, with 12 bytes per pixel, B of the
      // third pixel is at byte 2 * 12 + 8 = 32. Slice::Make moves the base so that the window's
      // first corner, not (0, 0), falls on the bitmap's first byte.
      for (int c = 0; c < slices; ++c) {
        frame.insert(kind == Kind::kY ? "Y" : names[c],
                     Imf::Slice::Make(Imf::FLOAT, bitmap->bits + c * sizeof(float), window,
                                      pixelBytes, bitmap->stride, 1, 1, 0.0));
      }
      file.setFrameBuffer(frame);
      file.readPixels(window.min.y, window.max.y);
    }
    // Needed for both ways of reading, since each puts the file's first line into memory row 0.
    PutRowsInPlace(bitmap);
    return bitmap;
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, which bad_alloc derives from.
    TOVANIC_Unload(bitmap);
    Message(kMemory);
  } catch (const std::exception& e) {
    TOVANIC_Unload(bitmap);
    Message(e.what());
  }
  return nullptr;
}

// ---- Save ----------------------------------------------------------------------------------

Imf::Compression CompressionOf(int flags) {
  // The order decides when several bits are set: ZIP and PXR24 together (0x14) give ZIP. Bits that
  // are not about compression, such as kSaveFloat, leave the default, PIZ.
  if (flags & kSaveNone) return Imf::NO_COMPRESSION;
  if (flags & kSaveZip) return Imf::ZIP_COMPRESSION;
  if (flags & kSavePiz) return Imf::PIZ_COMPRESSION;
  if (flags & kSavePxr24) return Imf::PXR24_COMPRESSION;
  if (flags & kSaveB44) return Imf::B44_COMPRESSION;
  return Imf::PIZ_COMPRESSION;
}

// Channels of a float bitmap: Y, or R, G, B (and A).
int FloatsPerPixel(const TovanicBitmap* b) {
  switch (b->image_type) {
    case TOVANIC_IT_FLOAT:
      return 1;
    case TOVANIC_IT_RGBF:
      return 3;
    case TOVANIC_IT_RGBAF:
      return 4;
    default:
      // Zero marks a type that cannot be saved; SaveChannels turns it into an exception.
      return 0;
  }
}

// Rows swapped end for end in place for a FLOAT save (top row first in memory) and swapped
// back on every way out.
class TopRowFirst {
 public:
  // A null b_ means that nothing was swapped and nothing has to be swapped back. If the
  // constructor throws, the destructor does not run, so a failed swap is not followed by a second
  // one.
  explicit TopRowFirst(TovanicBitmap* b) : b_(b->top_down ? nullptr : b) {
    if (b_ != nullptr && !TOVANIC_FlipY(b_)) THROW(Iex::BaseExc, kMemory);
  }
  ~TopRowFirst() {
    if (b_ != nullptr) TOVANIC_FlipY(b_);
  }
  TopRowFirst(const TopRowFirst&) = delete;
  TopRowFirst& operator=(const TopRowFirst&) = delete;

 private:
  TovanicBitmap* b_;
};

// Must run before the output file is created, because the header is written at that point. A
// thumbnail in another format costs a warning, not the save.
void SetPreview(Imf::Header& header, TovanicBitmap* bitmap) {
  TovanicBitmap* thumb = bitmap->thumbnail;
  if (thumb == nullptr) return;
  if (thumb->image_type != TOVANIC_IT_BITMAP || TOVANIC_GetBPP(thumb) != 32 || !thumb->has_pixels) {
    Message(
        "Warning: attached thumbnail cannot be written to output file (invalid format) - "
        "Thumbnail saving aborted");
    return;
  }
  const unsigned w = static_cast<unsigned>(TOVANIC_GetWidth(thumb));
  const unsigned h = static_cast<unsigned>(TOVANIC_GetHeight(thumb));
  Imf::PreviewImage preview(w, h);
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(thumb, static_cast<int>(y));
    for (unsigned x = 0; x < w; ++x) {
      Imf::PreviewRgba& p = preview.pixel(x, y);
      p.b = row[4 * x];
      p.g = row[4 * x + 1];
      p.r = row[4 * x + 2];
      p.a = row[4 * x + 3];
    }
  }
  header.setPreviewImage(preview);
}

void SaveChannels(C_OStream& stream, Imf::Header& header, TovanicBitmap* bitmap, int flags) {
  // Also the distance, in samples, from one pixel to the next in the slices below.
  const int floats = FloatsPerPixel(bitmap);
  if (floats == 0)
    THROW(Iex::ArgExc,
          "Cannot save: invalid data type.\nConvert the image to float before saving as OpenEXR.");
  const int width = TOVANIC_GetWidth(bitmap), height = TOVANIC_GetHeight(bitmap);
  const bool asFloat = (flags & kSaveFloat) != 0;
  const Imf::PixelType type = asFloat ? Imf::FLOAT : Imf::HALF;
  const char* names[4] = {"R", "G", "B", "A"};
  // The names and their order must match the slices inserted later, since OpenEXR pairs channels
  // and slices by name.
  for (int c = 0; c < floats; ++c)
    header.channels().insert(floats == 1 ? "Y" : names[c], Imf::Channel(type, 1, 1, false));

  Imf::FrameBuffer frame;
  std::vector<half> halves;
  if (asFloat) {
    // With the rows swapped, memory row 0 holds the top row.
    TopRowFirst rows(bitmap);
    // The data window starts at (0, 0), so the slices need no shift of their base. The pixels are
    // written straight from the bitmap, without a copy.
    const char* base = reinterpret_cast<const char*>(bitmap->bits);
    for (int c = 0; c < floats; ++c) {
      frame.insert(floats == 1 ? "Y" : names[c],
                   Imf::Slice(Imf::FLOAT, const_cast<char*>(base) + c * sizeof(float),
                              sizeof(float) * floats, bitmap->stride));
    }
    // Declared after rows and therefore destroyed before it: the file is closed before the bitmap
    // gets its own row order back, also when writePixels throws.
    Imf::OutputFile file(stream, header, Imf::globalThreadCount());
    file.setFrameBuffer(frame);
    file.writePixels(height);
    return;
  }
  // Half samples need a buffer of their own, packed without row padding and with the top line
  // first, so the bitmap is not touched. It is declared before the output file and outlives it.
  halves.resize(static_cast<size_t>(width) * height * floats);
  for (int y = 0; y < height; ++y) {
    const float* row = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(bitmap, y));
    half* out = halves.data() + static_cast<size_t>(y) * width * floats;
    for (int i = 0; i < width * floats; ++i) out[i] = half(row[i]);
  }
  const size_t xStride = sizeof(half) * floats;
  for (int c = 0; c < floats; ++c) {
    frame.insert(floats == 1 ? "Y" : names[c],
                 Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data() + c), xStride,
                            xStride * width));
  }
  Imf::OutputFile file(stream, header, Imf::globalThreadCount());
  file.setFrameBuffer(frame);
  file.writePixels(height);
}

// Converts the bitmap to OpenEXR's half RGBA pixels; RgbaOutputFile adds the channels to its
// header and computes luminance and chroma itself. Save has already made sure that the type is
// RGBF or RGBAF and that both sizes are even.
void SaveLuminanceChroma(C_OStream& stream, Imf::Header& header, TovanicBitmap* bitmap) {
  const int width = TOVANIC_GetWidth(bitmap), height = TOVANIC_GetHeight(bitmap);
  const bool alpha = bitmap->image_type == TOVANIC_IT_RGBAF;
  const int floats = alpha ? 4 : 3;
  std::vector<Imf::Rgba> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const float* row = reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(bitmap, y));
    Imf::Rgba* out = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const float* p = row + x * floats;
      // The alpha of 1 for RGBF just fills the struct; WRITE_YC does not store it.
      out[x] = Imf::Rgba(p[0], p[1], p[2], alpha ? p[3] : 1.0f);
    }
  }
  Imf::RgbaOutputFile file(stream, header, alpha ? Imf::WRITE_YCA : Imf::WRITE_YC,
                           Imf::globalThreadCount());
  file.setFrameBuffer(pixels.data(), 1, static_cast<size_t>(width));
  file.writePixels(height);
}

// Tests the flags before anything is written, builds the header with its preview, then hands over
// to one of the two writers. Errors thrown on the way become a message and false; what was already
// written stays in the stream.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags, void* data,
          double quality) {
  if (bitmap == nullptr || handle == nullptr) return false;
  try {
    // A bitmap loaded with only its header has nothing to write; this returns false without a
    // message.
    if (!bitmap->has_pixels || bitmap->bits == nullptr) return false;
    if (flags & kSaveLuminanceChroma) {
      if ((flags & kSaveFloat) || (bitmap->image_type != TOVANIC_IT_RGBF &&
                                   bitmap->image_type != TOVANIC_IT_RGBAF))
        THROW(Iex::ArgExc, "EXR_LC compression is only available with RGB[A]F images");
      // The chroma channels hold one sample for every 2 x 2 pixels.
      if (TOVANIC_GetWidth(bitmap) % 2 != 0 || TOVANIC_GetHeight(bitmap) % 2 != 0)
        THROW(Iex::ArgExc,
              "EXR_LC compression only works when the width and height are a multiple of 2");
    }
    C_OStream stream(io, handle);
    const int width = TOVANIC_GetWidth(bitmap), height = TOVANIC_GetHeight(bitmap);
    // Both corners belong to the window: a width of 100 gives x from 0 to 99.
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
    Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                       CompressionOf(flags));
    SetPreview(header, bitmap);
    // Each writer destroys its output file before it returns, so failed() below also covers what
    // was written while closing.
    if (flags & kSaveLuminanceChroma)
      SaveLuminanceChroma(stream, header, bitmap);
    else
      SaveChannels(stream, header, bitmap, flags);
    // The line offset table is written as the output file closes, where a failure is not
    // thrown on: the stream remembers it.
    if (stream.failed()) THROW(Iex::IoExc, "Cannot write to the output stream.");
    return true;
  } catch (const std::bad_alloc&) {
    Message(kMemory);
  } catch (const std::exception& e) {
    Message(e.what());
  }
  return false;
}

}  // namespace

// Has to run before the other functions report anything, since Message uses the id stored here.
void InitEXR(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
