// The MNG and JNG chunk reader: walks the chunks with their CRCs, gathers a JNG's JPEG and
// alpha data or copies an embedded PNG into memory streams, loads them through the registry
// (JPEG colour data, PNG streams) and merges alpha, resolution, background and text.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "imageplug/codecs/library/mng/MngChunks.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/convert/CropFlipChannels.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"

namespace tovanic::mng {

// Reads from the current position and leaves the stream moved on, so a caller that goes on reading
// must seek first. Fewer than 8 bytes left gives false.
bool HasSignature(TovanicIO* io, void* handle, const uint8_t signature[8]) {
  uint8_t head[8] = {};
  return io->read_proc(head, 1, 8, handle) == 8 && memcmp(head, signature, 8) == 0;
}

}  // namespace tovanic::mng

namespace {

using namespace tovanic::mng;

// PNG's largest chunk length.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// The three lengths are enforced differently: another MHDR length is only reported, another JHDR
// length ends the read with null, and another IHDR length stops the copy of the embedded PNG.
constexpr uint32_t kMhdrLength = 28;
constexpr uint32_t kJhdrLength = 16;
constexpr uint32_t kIhdrLength = 13;

const char kOutOfMemory[] = "Error while parsing %s chunk: out of memory";
const char kUnexpectedEnd[] = "Error while parsing %s chunk: unexpected end of file";
const char kBadCrc[] = "Error while parsing %s chunk: bad CRC";
const char kInvalidLength[] = "Error while parsing %s chunk: invalid chunk length";
const char kEndOfPng[] = "Error while parsing %s chunk: unexpected end of PNG file";
// Takes the length as a second argument, so it cannot go through Reader::Fail, which passes only
// the chunk type.
const char kMhdrSize[] = "Error while parsing %s chunk: size is %d instead of 28";

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int. The bytes 00 00 01 2C give 300.
uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Covers the type and the data but not the length field, as PNG defines it. The data step is
// skipped for an empty chunk because its pointer may be null, and zlib's crc32 answers a null
// buffer with the start value, which would lose the type's part of the sum.
uint32_t ChunkCrc(const uint8_t type[4], const uint8_t* data, uint32_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, type, 4);
  if (length > 0) crc = crc32(crc, data, length);
  return static_cast<uint32_t>(crc);
}

// An owning, empty memory stream.
TovanicMemory* NewStream() { return TOVANIC_OpenMemory(nullptr, 0); }

// Writes at the stream's current position, so after a seek to 0 it overwrites instead of
// extending. The data goes out as one item, hence the comparison with 1; empty data counts as
// success, so an empty JDAT or IDAT chunk is no error.
bool Append(TovanicMemory* stream, const void* data, size_t length) {
  if (length == 0) return true;
  if (length > 0xFFFFFFFFu) return false;
  return TOVANIC_WriteMemory(data, static_cast<unsigned>(length), 1, stream) == 1;
}

// Loads a stream held in memory as the given format, when that format's signature test
// accepts it. Only JPEG (colour data) and PNG (embedded images and alpha) are taken, so a
// stream cannot lead back into this reader.
TovanicBitmap* LoadEmbedded(int format, TovanicMemory* stream, int flags) {
  if (stream == nullptr || stream->length == 0) return nullptr;
  TovanicIO io;
  SetMemoryIO(&io);
  TOVANIC_SeekMemory(stream, 0, SEEK_SET);
  if (!CImageIo::IsValid(format, &io, stream)) return nullptr;
  // The signature test has read from the stream, so it is rewound again before the load.
  TOVANIC_SeekMemory(stream, 0, SEEK_SET);
  return TOVANIC_LoadFromHandle_Internal(format, &io, stream, flags, false, nullptr, 1.0f, false);
}

// Everything one call of the reader keeps.
struct Reader {
  int formatId;
  TovanicIO* io;
  void* handle;
  int flags;
  // Absolute position of the stream's end; ReadChunk checks each chunk length against it, so it
  // must be set before the first chunk is read.
  int64_t end = 0;

  // The fifth byte stays zero, which ends the string for the messages.
  char type[5] = {};  // the current chunk's type, the %s of every message
  // Reused from chunk to chunk and only ever grown, so its size says nothing about the current
  // chunk; the valid bytes are the first `length` ones.
  std::vector<uint8_t> data;
  uint32_t length = 0;

  // Owned streams, null until the first data for them arrives: JDAT contents, IDAT contents
  // without chunk framing, and the embedded PNG with its signature.
  TovanicMemory* jpeg = nullptr;
  TovanicMemory* alpha = nullptr;
  TovanicMemory* png = nullptr;
  bool alphaData = false;

  uint32_t width = 0, height = 0;
  uint8_t alphaDepth = 0, alphaCompression = 0;

  std::vector<uint8_t> plte;  // the whole saved chunk: length, type, data, CRC
  bool hasPlte = false;
  // Dots per metre, used when no pHYs chunk comes before the image: 2835 * 0.0254 is about 72 dots
  // per inch.
  int32_t xResolution = 2835, yResolution = 2835;
  uint8_t red = 0, green = 0, blue = 0;
  bool hasBackground = false;
  // Comment texts by keyword, held here until Assemble has a bitmap to attach them to.
  std::map<std::string, std::string> texts;

  TovanicBitmap* colour = nullptr;
  TovanicBitmap* alphaImage = nullptr;

  Reader(int id, TovanicIO* i, void* h, int f) : formatId(id), io(i), handle(h), flags(f) {}
  // Frees whatever an early return or an exception leaves behind. Assemble nulls each pointer it
  // has freed or handed out, so nothing is freed twice.
  ~Reader() {
    TOVANIC_CloseMemory(jpeg);
    TOVANIC_CloseMemory(alpha);
    TOVANIC_CloseMemory(png);
    TOVANIC_Unload(colour);
    TOVANIC_Unload(alphaImage);
  }
  // The raw pointers are owned, so a copy would free them a second time.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool HeaderOnly() const { return (flags & TOVANIC_LOAD_HEADER_ONLY) != 0; }
  int64_t Position() { return io->tell_proc(handle); }
  // Asks for one item of n bytes, so a short read gives 0 items and false. Zero bytes succeed
  // without touching the stream.
  bool ReadExactly(void* buffer, uint32_t n) {
    return n == 0 || io->read_proc(buffer, n, 1, handle) == 1;
  }
  void Fail(const char* text) { TOVANIC_OutputMessageProc(formatId, text, type); }

  // Reads one chunk; false (reported) on a fatal error.
  bool ReadChunk();
  void KeepText();
  bool ReadEmbeddedPng();
  void ReadJng();
  TovanicBitmap* Assemble();
};

// On success the stream stands just behind the chunk's CRC, which ReadEmbeddedPng relies on to
// find the chunk's start again. Bytes in `data` hold until the next call, which may overwrite or
// move them.
bool Reader::ReadChunk() {
  // Cleared first so that a type cut short by the end of the stream is still a terminated string:
  // with 6 bytes read, the message names 2 letters.
  memset(type, 0, sizeof type);
  uint8_t head[8] = {};
  const int64_t start = Position();
  const unsigned got = io->read_proc(head, 1, 8, handle);
  if (got != 8) {
    // The stream ends inside the length or the type: name what was read of the type.
    if (got > 4) memcpy(type, head + 4, got - 4);
    Fail(kUnexpectedEnd);
    return false;
  }
  memcpy(type, head + 4, 4);
  length = BigEndian32(head);
  // The end of the stream and PNG's limit are checked before anything is allocated.
  if (start + 8 + static_cast<int64_t>(length) > end) {
    Fail(kUnexpectedEnd);
    return false;
  }
  if (length > kMaxChunkLength) {
    Fail(kInvalidLength);
    return false;
  }
  try {
    if (data.size() < length) data.resize(length);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory);
    return false;
  }
  uint8_t crc[4];
  // The length check above does not count the 4 CRC bytes, so a stream that ends right after the
  // data is caught here.
  if (!ReadExactly(data.data(), length) || io->read_proc(crc, 1, 4, handle) != 4) {
    Fail(kUnexpectedEnd);
    return false;
  }
  if (BigEndian32(crc) != ChunkCrc(head + 4, data.data(), length)) {
    Fail(kBadCrc);
    return false;
  }
  return true;
}

// The keyword is the first non-empty run that a zero ends; the text runs from there to the
// next zero or the end. Without such a run the keyword is empty and the text follows the last
// zero (all bytes when there is none).
void Reader::KeepText() {
  // For the bytes 0, 0, "Title", 0, "Hello" the leading zeros only move `start` to 2; the zero at
  // 7 then ends the keyword "Title" and the text is "Hello". A chunk holding just "Hello" gives an
  // empty keyword with that text.
  const char* bytes = reinterpret_cast<const char*>(data.data());
  std::string keyword, text;
  bool found = false;
  uint32_t start = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (bytes[i] != '\0') continue;
    if (i > start) {
      keyword.assign(bytes + start, i - start);
      uint32_t stop = i + 1;
      while (stop < length && bytes[stop] != '\0') ++stop;
      text.assign(bytes + i + 1, stop - (i + 1));
      found = true;
      break;
    }
    start = i + 1;
  }
  if (!found) {
    uint32_t from = 0;
    for (uint32_t i = 0; i < length; ++i)
      if (bytes[i] == '\0') from = i + 1;
    text.assign(bytes + from, length - from);
  }
  // A later chunk with the same keyword replaces the earlier text.
  texts[keyword] = text;
}

// The PNG stream that starts at the IHDR chunk just read, up to its IEND, as a memory stream
// with the PNG signature; false when it does not lie within the stream (reported).
bool Reader::ReadEmbeddedPng() {
  const int64_t here = Position();
  io->seek_proc(handle, 0, SEEK_END);
  end = Position();
  // Steps back over length, type, data and CRC of the chunk just read: for a 13-byte IHDR that is
  // 25 bytes.
  const int64_t ihdr = here - 12 - static_cast<int64_t>(length);
  int64_t p = ihdr;
  bool complete = false;
  // Walks lengths and types only, without checking CRCs. Each turn moves on by at least 12 bytes,
  // so the loop ends at IEND, at a chunk that does not fit, or at an IHDR of the wrong length.
  while (!complete) {
    uint8_t head[8];
    if (p + 8 > end || io->seek_proc(handle, p, SEEK_SET) != 0 ||
        io->read_proc(head, 1, 8, handle) != 8)
      break;
    const uint32_t n = BigEndian32(head);
    if (memcmp(head + 4, "IHDR", 4) == 0 && n != kIhdrLength) break;
    if (p + 12 + static_cast<int64_t>(n) > end) break;
    p += 12 + static_cast<int64_t>(n);
    complete = memcmp(head + 4, "IEND", 4) == 0;
  }
  if (!complete) {
    TOVANIC_OutputMessageProc(formatId, kEndOfPng, "IHDR");
    return false;
  }

  // Spans IHDR through the CRC of IEND. The limit below also keeps the later cast to 32 bits
  // lossless.
  const int64_t total = p - ihdr;
  if (total > static_cast<int64_t>(kMaxChunkLength)) {
    Fail(kOutOfMemory);
    return false;
  }
  png = NewStream();
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory);
    return false;
  }
  io->seek_proc(handle, ihdr, SEEK_SET);
  // The embedded chunks carry no PNG signature of their own, so it is put in front; the PNG loader
  // and the chunk walks that start at byte 8 need it.
  if (png == nullptr || !ReadExactly(bytes.data(), static_cast<uint32_t>(total)) ||
      !Append(png, kPngSignature, 8) || !Append(png, bytes.data(), bytes.size())) {
    Fail(kOutOfMemory);
    return false;
  }

  if (hasPlte) {
    // The global palette replaces the embedded one, placed before the first IDAT.
    mng_RemoveChunk(png, "PLTE");
    // In a palette image tRNS and bKGD refer to palette entries, so they go together with the
    // palette they belonged to.
    mng_RemoveChunk(png, "tRNS");
    mng_RemoveChunk(png, "bKGD");
    // Taken only after the removals, which rewrite the stream.
    const uint8_t* d = png->data;
    const int64_t size = png->length;
    int64_t at = 8;
    bool found = false;
    while (at + 12 <= size) {
      const uint32_t n = BigEndian32(d + at);
      if (at + 12 + static_cast<int64_t>(n) > size) break;
      if (memcmp(d + at + 4, "IDAT", 4) == 0) {
        found = true;
        break;
      }
      at += 12 + static_cast<int64_t>(n);
    }
    if (found) {
      // Built in a separate buffer because `d` points into the stream that is about to be
      // overwritten. The result is longer than the old contents by the saved chunk, so writing
      // from 0 covers every old byte.
      std::vector<uint8_t> rebuilt;
      try {
        rebuilt.reserve(static_cast<size_t>(size) + plte.size());
        rebuilt.insert(rebuilt.end(), d, d + at);
        rebuilt.insert(rebuilt.end(), plte.begin(), plte.end());
        rebuilt.insert(rebuilt.end(), d + at, d + size);
      } catch (const std::bad_alloc&) {
        Fail(kOutOfMemory);
        return false;
      }
      TOVANIC_SeekMemory(png, 0, SEEK_SET);
      Append(png, rebuilt.data(), rebuilt.size());
    }
  }
  // A failed load leaves `colour` null and still returns true; Assemble then returns null.
  colour = LoadEmbedded(TOVANIC_FORMAT_PNG, png, flags);
  return true;
}

// Called at IEND, once all JDAT and IDAT data has been gathered. Without JDAT data `colour` stays
// null and there is no image.
void Reader::ReadJng() {
  if (jpeg == nullptr) return;
  colour = LoadEmbedded(TOVANIC_FORMAT_JPEG, jpeg, flags);
  if (!alphaData || alpha == nullptr || alpha->length == 0) return;
  TovanicMemory* stream = NewStream();
  if (stream == nullptr) return;
  // The alpha data has no PNG header of its own, so one is made from the JHDR size and alpha
  // depth; the remaining bytes stay zero, and colour type 0 means grey.
  uint8_t ihdr[kIhdrLength] = {};
  PutBigEndian32(ihdr, width);
  PutBigEndian32(ihdr + 4, height);
  ihdr[8] = alphaDepth;  // grey; compression, filter and interlace 0
  Append(stream, kPngSignature, 8);
  mng_WriteChunk("IHDR", ihdr, kIhdrLength, stream);
  // The contents of all IDAT chunks were joined on reading, so they go out as a single chunk with
  // a new CRC.
  mng_WriteChunk("IDAT", alpha->data, static_cast<unsigned>(alpha->length), stream);
  mng_WriteChunk("IEND", nullptr, 0, stream);
  alphaImage = LoadEmbedded(TOVANIC_FORMAT_PNG, stream, flags);
  TOVANIC_CloseMemory(stream);
}

// Hands the finished bitmap to the caller and leaves the reader owning nothing. A null `colour`
// gives null, even if alpha was loaded.
TovanicBitmap* Reader::Assemble() {
  TOVANIC_CloseMemory(jpeg);
  TOVANIC_CloseMemory(alpha);
  TOVANIC_CloseMemory(png);
  jpeg = alpha = png = nullptr;

  TovanicBitmap* result = nullptr;
  if (!HeaderOnly() && alphaImage != nullptr) {
    result = colour != nullptr ? TOVANIC_ConvertTo32Bits(colour, TOVANIC_ALPHA_STRAIGHT) : nullptr;
    // The alpha channel is set from an 8-bit standard bitmap. Another kind is converted first, and
    // only that converted bitmap is freed here; `alphaImage` itself is freed further down.
    TovanicBitmap* grey = alphaImage;
    if (!(TOVANIC_GetBPP(alphaImage) == 8 && alphaImage->image_type == TOVANIC_IT_BITMAP))
      grey = TOVANIC_ConvertTo8Bits(alphaImage);
    if (result != nullptr && grey != nullptr) TOVANIC_SetChannel(result, grey, TOVANIC_CC_ALPHA);
    if (grey != alphaImage) TOVANIC_Unload(grey);
    TOVANIC_Unload(colour);
  } else {
    result = colour;
  }
  // Its bitmap has been freed or has become the result, so the destructor must not see it.
  colour = nullptr;
  TOVANIC_Unload(alphaImage);
  alphaImage = nullptr;
  if (result == nullptr) return nullptr;

  result->header.biXPelsPerMeter = xResolution;
  result->header.biYPelsPerMeter = yResolution;
  if (hasBackground) {
    // The fields are in blue, green, red order.
    const RGBQUAD background{blue, green, red, 0};
    TOVANIC_SetBackgroundColor(result, &background);
  }
  for (const auto& entry : texts) {
    TovanicMetadata* tag = TOVANIC_CreateTag();
    if (tag == nullptr) break;
    // Counts the terminating zero: "Hello" gives 6.
    const uint32_t n = static_cast<uint32_t>(entry.second.size() + 1);
    if (TOVANIC_SetTagKey(tag, entry.first.c_str()) && TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII) &&
        TOVANIC_SetTagCount(tag, n) && TOVANIC_SetTagLength(tag, n) &&
        TOVANIC_SetTagValue(tag, entry.second.c_str()))
      TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, result, entry.first.c_str(), tag);
    TOVANIC_DeleteTag(tag);
  }
  return result;
}

// Chunks ahead of the image supply palette, background, resolution and text; IHDR, IEND or MEND
// ends the loop. Types not named here are skipped after their CRC check. A stream that runs out
// before an ending chunk makes ReadChunk fail, and the result is null.
TovanicBitmap* ReadChunks(Reader& r, long offset) {
  const int64_t start = r.Position();
  r.io->seek_proc(r.handle, 0, SEEK_END);
  r.end = r.Position();
  r.io->seek_proc(r.handle, start, SEEK_SET);
  if (r.io->seek_proc(r.handle, offset, SEEK_SET) != 0) return nullptr;

  for (;;) {
    if (!r.ReadChunk()) return nullptr;
    const uint8_t* d = r.data.data();
    const uint32_t n = r.length;
    const std::string type(r.type, 4);
    if (type == "MHDR") {
      // Only a message: nothing in MHDR is used, so reading goes on.
      if (n != kMhdrLength) TOVANIC_OutputMessageProc(r.formatId, kMhdrSize, r.type, static_cast<int>(n));
    } else if (type == "JHDR") {
      // Must end the read, since the fields below are taken at fixed places up to d[13].
      if (n != kJhdrLength) {
        r.Fail(kInvalidLength);
        return nullptr;
      }
      r.width = BigEndian32(d);
      r.height = BigEndian32(d + 4);
      r.alphaDepth = d[12];
      r.alphaCompression = d[13];
    } else if (type == "JDAT") {
      if (r.jpeg == nullptr) r.jpeg = NewStream();
      if (r.jpeg == nullptr || !Append(r.jpeg, d, n)) {
        r.Fail(kOutOfMemory);
        return nullptr;
      }
    } else if (type == "IDAT") {
      // Only alpha compression 0, PNG data, is gathered; for other methods, or a header-only load,
      // the image comes back without merged alpha.
      if (!r.HeaderOnly() && r.alphaCompression == 0) {
        if (r.alpha == nullptr) r.alpha = NewStream();
        if (r.alpha == nullptr || !Append(r.alpha, d, n)) {
          r.Fail(kOutOfMemory);
          return nullptr;
        }
        r.alphaData = true;
      }
    } else if (type == "PLTE") {
      try {
        // Length, type and CRC add 12 bytes: a full palette of 256 entries has 768 data bytes and
        // is saved as 780.
        r.plte.assign(12 + static_cast<size_t>(n), 0);
      } catch (const std::bad_alloc&) {
        r.Fail(kOutOfMemory);
        return nullptr;
      }
      PutBigEndian32(r.plte.data(), n);
      memcpy(r.plte.data() + 4, r.type, 4);
      if (n > 0) memcpy(r.plte.data() + 8, d, n);
      PutBigEndian32(r.plte.data() + 8 + n, ChunkCrc(r.plte.data() + 4, d, n));
      r.hasPlte = true;
    } else if (type == "bKGD") {
      // Three 16-bit samples (their low bytes), or one grey sample; an index is not read.
      if (n >= 6) {
        // The samples are big-endian, so the low bytes stand at the odd offsets.
        r.red = d[1], r.green = d[3], r.blue = d[5];
        r.hasBackground = true;
      } else if (n >= 2) {
        r.red = r.green = r.blue = d[1];
        r.hasBackground = true;
      }
    } else if (type == "pHYs") {
      if (n >= 8) {
        r.xResolution = static_cast<int32_t>(BigEndian32(d));
        r.yResolution = static_cast<int32_t>(BigEndian32(d + 4));
      }
    } else if (type == "tEXt") {
      try {
        r.KeepText();
      } catch (const std::bad_alloc&) {
        r.Fail(kOutOfMemory);
        return nullptr;
      }
    } else if (type == "IHDR") {
      // Must run before another chunk is read, because the start of the PNG is worked out from the
      // current position and length.
      r.ReadEmbeddedPng();
      return r.Assemble();
    } else if (type == "IEND") {
      r.ReadJng();
      return r.Assemble();
    } else if (type == "MEND") {
      // Reached with no image loaded, so this returns null.
      return r.Assemble();
    }
  }
}

}  // namespace

// The reader lives inside the try block, so its destructor has released streams and bitmaps before
// the catch returns null. The stream's position is not restored.
TovanicBitmap* mng_ReadChunks(int formatId, TovanicIO* io, void* handle, long offset, int flags) {
  if (io == nullptr || handle == nullptr) return nullptr;
  try {
    Reader reader(formatId, io, handle, flags);
    return ReadChunks(reader, offset);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void mng_RemoveChunk(TovanicMemory* stream, const char type[4]) {
  if (stream == nullptr || stream->data == nullptr || stream->length < 28) return;
  const uint8_t* d = stream->data;
  const int64_t size = stream->length;
  int64_t at = 8;
  while (at + 8 <= size) {
    const uint32_t n = BigEndian32(d + at);
    const int64_t chunk = 12 + static_cast<int64_t>(n);
    // A chunk that runs past the end stops the search and leaves the stream unchanged.
    if (at + chunk > size) return;
    if (memcmp(d + at + 4, type, 4) == 0) {
      std::vector<uint8_t> rest;
      try {
        rest.reserve(static_cast<size_t>(size - chunk));
        rest.insert(rest.end(), d, d + at);
        rest.insert(rest.end(), d + at + chunk, d + size);
      } catch (const std::bad_alloc&) {
        return;
      }
      // In a stream of 1000 bytes, removing a 780-byte chunk writes 220 bytes from position 0; the
      // length stays 1000 and the last 780 bytes are leftovers.
      TOVANIC_SeekMemory(stream, 0, SEEK_SET);
      Append(stream, rest.data(), rest.size());
      return;
    }
    at += chunk;
  }
}

// The length goes into the head as given, so null data belongs with length 0, as in the IEND call.
void mng_WriteChunk(const char type[4], const void* data, unsigned length, TovanicMemory* stream) {
  uint8_t head[8];
  PutBigEndian32(head, length);
  memcpy(head + 4, type, 4);
  Append(stream, head, 8);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes != nullptr && length != 0) Append(stream, bytes, length);
  uint8_t crc[4];
  PutBigEndian32(crc, ChunkCrc(head + 4, bytes != nullptr ? bytes : head, bytes ? length : 0));
  Append(stream, crc, 4);
}
