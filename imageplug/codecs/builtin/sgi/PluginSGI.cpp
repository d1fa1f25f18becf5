// SGI image reader (format "sgi,rgb,rgba,bw"): 8-bit samples, verbatim or run-length
// encoded planes, one to four channels, delivered as 8-bit grey, 24-bit or 32-bit bitmaps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/LoadFailure.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

constexpr uint16_t kSgiMagic = 474;
constexpr size_t kHeaderSize = 512;

const char* const kDibAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

using tovanic::byte_order::Be16;
using tovanic::byte_order::Be32;

struct SgiHeader {
  uint8_t storage;
  uint8_t bytes_per_channel;
  uint16_t dimension;
  uint16_t x_size;
  uint16_t y_size;
  uint16_t z_size;
  uint32_t colour_map;
};

// Decodes the channels of one image into its bitmap.
class SgiDecoder {
 public:
  SgiDecoder(TovanicIO* io, void* handle, TovanicBitmap* bitmap, unsigned width, unsigned height,
             unsigned channels)
      : io_(io),
        handle_(handle),
        bitmap_(bitmap),
        width_(width),
        height_(height),
        channels_(channels) {
    if (channels == 1) {
      step_ = 1;
    } else if (channels == 2) {
      step_ = 4;
    } else {
      step_ = channels;
    }
    row_.resize(width);
  }

  // Byte offset of channel c inside a pixel.
  unsigned ChannelOffset(unsigned c) const {
    static const unsigned kColourOrder[4] = {2, 1, 0, 3};
    if (channels_ == 1) return 0;
    if (channels_ == 2) return c == 0 ? 0 : 3;
    return kColourOrder[c];
  }

  void PlaceRow(unsigned channel, unsigned y) {
    uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap_, static_cast<int>(y));
    uint8_t* p = line + ChannelOffset(channel);
    for (unsigned x = 0; x < width_; ++x, p += step_) *p = row_[x];
  }

  void DecodeVerbatim() {
    for (unsigned c = 0; c < channels_; ++c) {
      for (unsigned y = 0; y < height_; ++y) {
        if (io_->read_proc(row_.data(), 1, width_, handle_) != width_) throw "EOF in image data";
        PlaceRow(c, y);
      }
    }
  }

  void DecodeRunLength(const std::vector<uint32_t>& starts) {
    for (unsigned c = 0; c < channels_; ++c) {
      for (unsigned y = 0; y < height_; ++y) {
        const uint32_t start = starts[static_cast<size_t>(c) * height_ + y];
        if (io_->seek_proc(handle_, static_cast<int64_t>(start), SEEK_SET) != 0)
          throw "EOF in image data";
        // Each row starts with a seek, so bytes read ahead of a row are simply dropped.
        buffered_ = next_ = 0;
        DecodeRunLengthRow();
        PlaceRow(c, y);
      }
    }
  }

 private:
  uint8_t NextByte() {
    if (next_ == buffered_) {
      // About one encoded row at a time: a row rarely takes more than its samples plus a
      // control byte per 127 of them.
      const size_t want = std::min<size_t>(sizeof(buffer_), width_ + width_ / 64 + 8);
      buffered_ = io_->read_proc(buffer_, 1, static_cast<unsigned>(want), handle_);
      next_ = 0;
      if (buffered_ == 0) throw "EOF in image data";
    }
    return buffer_[next_++];
  }

  // One row of x size samples. Runs and literal packets that pass the end of the row are
  // cut there; the bytes of a cut literal packet are still consumed.
  void DecodeRunLengthRow() {
    unsigned x = 0;
    while (x < width_) {
      uint8_t control = NextByte();
      while (control == 0) control = NextByte();
      const unsigned count = control & 0x7Fu;
      if (control < 0x80) {
        const uint8_t value = NextByte();
        for (unsigned i = 0; i < count && x < width_; ++i) row_[x++] = value;
      } else {
        for (unsigned i = 0; i < count; ++i) {
          const uint8_t value = NextByte();
          if (x < width_) row_[x++] = value;
        }
      }
    }
  }

  TovanicIO* io_;
  void* handle_;
  TovanicBitmap* bitmap_;
  unsigned width_;
  unsigned height_;
  unsigned channels_;
  unsigned step_;
  std::vector<uint8_t> row_;
  uint8_t buffer_[4096];
  unsigned buffered_ = 0;
  unsigned next_ = 0;
};

const char* Extension() { return "sgi,rgb,rgba,bw"; }

bool Validate(TovanicIO* io, void* handle) {
  uint8_t magic[2] = {0, 0};
  if (io->read_proc(magic, 1, 2, handle) != 2) return false;
  return magic[0] == 0x01 && magic[1] == 0xDA;
}

SgiHeader ReadHeader(TovanicIO* io, void* handle) {
  uint8_t raw[kHeaderSize];
  if (io->read_proc(raw, 1, kHeaderSize, handle) != kHeaderSize) throw "Incorrect header size";
  if (Be16(raw) != kSgiMagic) throw "Invalid magic number";
  SgiHeader header;
  header.storage = raw[2];
  header.bytes_per_channel = raw[3];
  header.dimension = Be16(raw + 4);
  header.x_size = Be16(raw + 6);
  header.y_size = Be16(raw + 8);
  header.z_size = Be16(raw + 10);
  header.colour_map = Be32(raw + 104);
  if (header.bytes_per_channel != 1) throw "No 16 bit support";
  if (header.colour_map != 0) throw "No colormap support";
  return header;
}

// The run-length start table (channels x height offsets); the length table after it is
// read and dropped.
std::vector<uint32_t> ReadRowTables(TovanicIO* io, void* handle, unsigned channels,
                                    unsigned height) {
  const size_t entries = static_cast<size_t>(channels) * height;
  std::vector<uint32_t> starts;
  std::vector<uint8_t> raw;
  try {
    starts.resize(entries);
    raw.resize(entries * 4);
  } catch (const std::bad_alloc&) {
    throw "Memory allocation failed";
  }
  if (entries != 0 &&
      io->read_proc(raw.data(), 1, static_cast<unsigned>(raw.size()), handle) != raw.size())
    throw "EOF in run length encoding";
  for (size_t i = 0; i < entries; ++i) starts[i] = Be32(&raw[i * 4]);
  if (entries != 0 &&
      io->read_proc(raw.data(), 1, static_cast<unsigned>(raw.size()), handle) != raw.size())
    throw "EOF in run length encoding";
  return starts;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int /*flags*/, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    const SgiHeader header = ReadHeader(io, handle);
    const unsigned width = header.x_size;
    const unsigned height = header.dimension >= 2 ? header.y_size : 1u;
    const unsigned channels = header.dimension >= 3 ? header.z_size : 1u;
    const bool run_length = header.storage == 1;

    // The channel count bounds the row tables, so it is checked before they are read.
    if (channels < 1 || channels > 4) throw "Invalid channel count";
    if (width == 0) throw kDibAllocationFailed;

    std::vector<uint32_t> starts;
    if (run_length) starts = ReadRowTables(io, handle, channels, height);

    static const int kBitsPerPixel[5] = {0, 8, 32, 24, 32};
    bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                  static_cast<int>(width), static_cast<int>(height),
                                  kBitsPerPixel[channels], 0, 0, 0, 0);
    if (bitmap == nullptr) throw kDibAllocationFailed;
    if (channels == 1) {
      RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
      for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        palette[i] = RGBQUAD{v, v, v, 255};
      }
    }

    SgiDecoder decoder(io, handle, bitmap, width, height, channels);
    if (run_length) {
      decoder.DecodeRunLength(starts);
    } else {
      decoder.DecodeVerbatim();
    }

    if (channels == 2) {
      for (unsigned y = 0; y < height; ++y) {
        uint8_t* p = TOVANIC_GetScanLineDownTop(bitmap, static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x, p += 4) p[1] = p[2] = p[0];
      }
    }
    return bitmap;
  } catch (...) {
    tovanic::ReportLoadFailure(s_format_id, bitmap, "Memory allocation failed");
  }
  return nullptr;
}

}  // namespace

void InitSGI(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
