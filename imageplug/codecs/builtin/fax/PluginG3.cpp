// G3 plug-in: headerless Group 3 one-dimensional fax files, 1728 pixels wide, decoded with
// libtiff's Group 3 decoder.
//
// libtiff's decoder is reached through its public interface: the raw data is wrapped in a
// small in-memory TIFF of one strip (the fax tags below, an image length that no file of
// this size can exceed) and read row by row. libtiff's warnings, captured per handle, tell
// where the data ends: a row that runs into the end of the data in the middle of its codes
// still counts (libtiff's fax tools keep it), a row that finds nothing more does not, and a
// final white row made only of the last EOL's closing bit, when that bit sits in the last
// byte (libtiff's fax tools stop once the last byte is in the decoder), is dropped.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"

namespace {

int s_format_id = -1;

constexpr uint32_t kWidth = 1728;
constexpr uint32_t kRowBytes = kWidth / 8;  // 216
constexpr float kYResolution = 196.0f;
constexpr int32_t kXDotsPerMeter = 8031;  // 204 dpi

const char* Extension() { return "g3,fax"; }

// ---- The in-memory TIFF around the raw data -----------------------------------------------

struct FaxSource {
  std::vector<uint8_t> file;
  uint64_t position = 0;
  std::string warnings;
};

tmsize_t SourceRead(thandle_t handle, void* buffer, tmsize_t size) {
  FaxSource* s = static_cast<FaxSource*>(handle);
  if (size <= 0 || s->position >= s->file.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), s->file.size() - s->position);
  memcpy(buffer, s->file.data() + s->position, static_cast<size_t>(n));
  s->position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t SourceWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t SourceSeek(thandle_t handle, toff_t offset, int whence) {
  FaxSource* s = static_cast<FaxSource*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->position;
  if (whence == SEEK_END) base = s->file.size();
  s->position = base + offset;
  return s->position;
}
int SourceClose(thandle_t) { return 0; }
toff_t SourceSize(thandle_t handle) { return static_cast<FaxSource*>(handle)->file.size(); }
int SourceMap(thandle_t, void**, toff_t*) { return 0; }
void SourceUnmap(thandle_t, void*, toff_t) {}

int CaptureWarning(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, ap);
  static_cast<FaxSource*>(user)->warnings += text;
  static_cast<FaxSource*>(user)->warnings += '\n';
  return 1;
}
int IgnoreError(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A little-endian TIFF: header, one directory of the fax tags, the resolution rational,
// then the raw data as the only strip.
void BuildFaxTiff(const uint8_t* raw, uint32_t size, uint32_t rowBound, std::vector<uint8_t>* out) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
  constexpr uint32_t kEntries = 14;
  constexpr uint32_t kRationalOffset = 8 + 2 + kEntries * 12 + 4;
  constexpr uint32_t kDataOffset = kRationalOffset + 8;
  const Entry entries[kEntries] = {
      {256, kLong, kWidth},               // ImageWidth
      {257, kLong, rowBound},             // ImageLength
      {258, kShort, 1},                   // BitsPerSample
      {259, kShort, 3},                   // Compression: CCITT Group 3
      {262, kShort, 0},                   // PhotometricInterpretation: min-is-white
      {266, kShort, 1},                   // FillOrder: most significant bit first
      {273, kLong, kDataOffset},          // StripOffsets
      {277, kShort, 1},                   // SamplesPerPixel
      {278, kLong, rowBound},             // RowsPerStrip
      {279, kLong, size},                 // StripByteCounts
      {283, kRational, kRationalOffset},  // YResolution
      {284, kShort, 1},                   // PlanarConfiguration: contiguous
      {292, kLong, 0},                    // Group3Options: one-dimensional, no fill bits
      {296, kShort, 2},                   // ResolutionUnit: inch
  };
  std::vector<uint8_t>& v = *out;
  v.clear();
  v.reserve(kDataOffset + size);
  v.push_back('I');
  v.push_back('I');
  Put16(v, 42);
  Put32(v, 8);
  Put16(v, kEntries);
  for (const Entry& e : entries) {
    Put16(v, e.tag);
    Put16(v, e.type);
    Put32(v, 1);
    if (e.type == kShort) {
      Put16(v, e.value);
      Put16(v, 0);
    } else {
      Put32(v, e.value);
    }
  }
  Put32(v, 0);
  Put32(v, static_cast<uint32_t>(kYResolution));
  Put32(v, 1);
  v.insert(v.end(), raw, raw + size);
}

bool AllWhite(const uint8_t* row) {
  for (uint32_t i = 0; i < kRowBytes; ++i) {
    if (row[i] != 0) return false;
  }
  return true;
}

// Decodes the raw data into rows of 216 bytes appended to rows; returns the row count.
// Messages of the decoding are reported here.
uint32_t DecodeRows(TovanicIO* io, void* handle, TovanicMemory* rows, float* yResolution) {
  uint32_t rowCount = 0;
  std::vector<uint8_t> raw;
  try {
    const int64_t start = io->tell_proc(handle);
    io->seek_proc(handle, 0, SEEK_END);
    const int64_t end = io->tell_proc(handle);
    io->seek_proc(handle, start, SEEK_SET);
    const int64_t size = end - start;
    if (size < 0 || size > INT32_MAX) throw "Read error at scanline 0";
    try {
      raw.resize(static_cast<size_t>(size));
    } catch (...) {
      throw "Memory allocation failed";
    }
    if (size > 0 && io->read_proc(raw.data(), 1, static_cast<unsigned>(size), handle) !=
                        static_cast<unsigned>(size))
      throw "Read error at scanline 0";
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(s_format_id, text);
    return 0;
  }
  if (raw.empty()) return 0;

  FaxSource source;
  const uint32_t size = static_cast<uint32_t>(raw.size());
  // Every row takes at least one bit of the data.
  const uint64_t bound = std::min<uint64_t>(uint64_t{size} * 8 + 8, INT32_MAX);
  BuildFaxTiff(raw.data(), size, static_cast<uint32_t>(bound), &source.file);
  raw.clear();
  raw.shrink_to_fit();

  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, "Memory allocation failed");
    return 0;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CaptureWarning, &source);
  TIFF* tif = TIFFClientOpenExt("(FakeInput)", "rm", &source, SourceRead, SourceWrite, SourceSeek,
                                SourceClose, SourceSize, SourceMap, SourceUnmap, options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) {
    TOVANIC_OutputMessageProc(s_format_id, "Can not create fake input file");
    return 0;
  }
  float resolution = kYResolution;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resolution) == 1) *yResolution = resolution;

  uint8_t row[kRowBytes];
  bool lastIsClosingEol = false;
  for (uint32_t n = 0; n < bound; ++n) {
    source.warnings.clear();
    memset(row, 0, sizeof row);
    const int result = TIFFReadScanline(tif, row, n, 0);
    bool keep = result == 1;
    if (result != 1) {
      // The end of the data: a row cut short in its codes is kept as decoded.
      if (source.warnings.find("Premature EOF") == std::string::npos) break;
      keep = true;
    }
    if (keep) {
      TOVANIC_WriteMemory(row, kRowBytes, 1, rows);
      ++rowCount;
      lastIsClosingEol = result == 1 && AllWhite(row) &&
                         source.warnings.find("Premature EOL") != std::string::npos &&
                         source.warnings.find("got 0,") != std::string::npos;
    }
    if (result != 1) {
      lastIsClosingEol = false;
      break;
    }
  }
  if (lastIsClosingEol && source.file.back() != 0) --rowCount;
  TIFFClose(tif);
  return rowCount;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  TovanicMemory* rows = nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    rows = TOVANIC_OpenMemory(nullptr, 0);
    if (rows == nullptr) throw "Memory allocation failed";

    float yResolution = kYResolution;
    const uint32_t rowCount = DecodeRows(io, handle, rows, &yResolution);
    if (rowCount == 0) throw "Error when decoding raw fax file : check the decoder options";

    bitmap =
        TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                             static_cast<int>(kWidth), static_cast<int>(rowCount), 1, 0, 0, 0, 0);
    if (bitmap == nullptr) {
      TOVANIC_CloseMemory(rows);
      return nullptr;
    }
    RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
    palette[0].rgbRed = palette[0].rgbGreen = palette[0].rgbBlue = 255;
    palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 0;
    TOVANIC_SetDotsPerMeterX(bitmap, kXDotsPerMeter);
    TOVANIC_SetDotsPerMeterY(bitmap, static_cast<int>(yResolution / 0.0254 + 0.5));

    TOVANIC_SeekMemory(rows, 0, SEEK_SET);
    for (uint32_t y = 0; y < rowCount; ++y) {
      uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y));
      if (TOVANIC_ReadMemory(line, kRowBytes, 1, rows) != 1) break;
    }
    TOVANIC_CloseMemory(rows);
    return bitmap;
  } catch (const char* text) {
    TOVANIC_CloseMemory(rows);
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, text);
    return nullptr;
  }
}

}  // namespace

void InitG3(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
}
