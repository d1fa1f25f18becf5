// TIFF plug-in tests: the plug-in, the fixtures of tiff_fixtures.py, files opened through the
// plug-in's Open, PageCount, Load and Close, a libtiff writer for layouts the tools do not
// make, and the loaded pixels laid out for comparison with the oracles.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imageplug/codecs/library/tiff/TiffPlugin.h"
#include "imageplug/codecs/targa/codec_test_io.h"
#include "support/tn_test_support.h"

namespace tifftest {

using codectest::BitmapPtr;

inline const Plugin& Tiff() {
  static Plugin p = [] {
    Plugin q{};
    InitTIFF(&q, TOVANIC_FORMAT_TIFF);
    return q;
  }();
  return p;
}

inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("tiff");
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(std::string(TN_SOURCE_DIR) +
                                             "/tests/imageplug/codecs/tiff/tiff_fixtures.py") +
                               " " + tntest::Quote(d));
    EXPECT_EQ(rc, 0);
    return d;
  }();
  return dir;
}

inline std::string FixturePath(const std::string& file) { return FixtureDir() + "/" + file; }

// The metadata and thumbnail fixtures of tiff_meta_fixtures.py.
inline const std::string& MetaFixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("tiff_meta");
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(std::string(TN_SOURCE_DIR) +
                                             "/tests/imageplug/codecs/tiff/tiff_meta_fixtures.py") +
                               " " + tntest::Quote(d));
    EXPECT_EQ(rc, 0);
    return d;
  }();
  return dir;
}
inline std::string MetaPath(const std::string& file) { return MetaFixtureDir() + "/" + file; }
inline std::vector<uint8_t> MetaFixture(const std::string& file) {
  return tntest::ReadFile(MetaPath(file));
}

// One entry of a directory as tiffdump prints it: type name, count and the values shown
// (tiffdump abbreviates long arrays with "...").
struct DumpEntry {
  std::string type;
  uint64_t count = 0;
  std::vector<std::string> values;
};
// The main directories of a file (tiffdump does not descend into sub-directories), each a
// map from tag to entry; the header's version in *version (42 or 43).
inline std::vector<std::map<int, DumpEntry>> TiffDump(const std::string& path, int* version = nullptr) {
  std::vector<std::map<int, DumpEntry>> dirs;
  const std::string text = tntest::RunOutput("tiffdump " + tntest::Quote(path) + " 2>/dev/null");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Magic:", 0) == 0 && version != nullptr) {
      const size_t v = line.find("Version: ");
      if (v != std::string::npos) *version = static_cast<int>(std::stoul(line.substr(v + 9), nullptr, 16));
      continue;
    }
    if (line.rfind("Directory ", 0) == 0) {
      dirs.emplace_back();
      continue;
    }
    const size_t open = line.find(" (");
    const size_t lt = line.find('<');
    if (dirs.empty() || open == std::string::npos || lt == std::string::npos) continue;
    // "Name (tag) TYPE (n) count<values>" or "tag (0xhex) TYPE (n) count<values>"
    const std::string first = line.substr(0, open);
    int tag;
    if (!first.empty() && isdigit(static_cast<unsigned char>(first[0])) &&
        first.find_first_not_of("0123456789") == std::string::npos) {
      tag = std::stoi(first);
    } else {
      tag = std::stoi(line.substr(open + 2));
    }
    const size_t close = line.find(") ", open);
    if (close == std::string::npos) continue;
    DumpEntry e;
    const size_t typeEnd = line.find(" (", close + 2);
    if (typeEnd == std::string::npos) continue;
    e.type = line.substr(close + 2, typeEnd - close - 2);
    const size_t countAt = line.find(") ", typeEnd) + 2;
    e.count = std::stoull(line.substr(countAt, lt - countAt));
    std::string values = line.substr(lt + 1);
    if (!values.empty() && values.back() == '>') values.pop_back();
    size_t v = 0;
    while (v < values.size()) {
      size_t space = values.find(' ', v);
      if (space == std::string::npos) space = values.size();
      if (space > v) e.values.push_back(values.substr(v, space - v));
      v = space + 1;
    }
    dirs.back()[tag] = e;
  }
  return dirs;
}

// The first value of a tag of a dumped directory as a number (-1 when absent).
inline double DumpValue(const std::map<int, DumpEntry>& dir, int tag, size_t index = 0) {
  const auto it = dir.find(tag);
  if (it == dir.end() || it->second.values.size() <= index) return -1;
  return std::stod(it->second.values[index]);
}
inline std::vector<uint8_t> Fixture(const std::string& file) {
  return tntest::ReadFile(FixturePath(file));
}

// A stream opened for reading through the plug-in; closed on scope exit.
struct OpenTiff {
  codectest::Stream s;
  void* data = nullptr;
  explicit OpenTiff(const std::vector<uint8_t>& bytes) {
    s.data = bytes;
    data = Tiff().open_proc(codectest::Io(), &s, true, false);
  }
  ~OpenTiff() { Tiff().close_proc(codectest::Io(), &s, data); }
  OpenTiff(const OpenTiff&) = delete;
  OpenTiff& operator=(const OpenTiff&) = delete;
  int Pages() { return Tiff().pagecount_proc(codectest::Io(), &s, data); }
  TovanicBitmap* Load(int page = -1, int flags = 0) {
    return Tiff().load_proc(codectest::Io(), &s, page, flags, data, nullptr);
  }
};

// Opens, counts, loads page -1 and closes, as the registry does for a single page.
inline BitmapPtr LoadFirst(const std::vector<uint8_t>& bytes, int flags = 0) {
  OpenTiff t(bytes);
  if (t.data == nullptr) return BitmapPtr();
  t.Pages();
  return BitmapPtr(t.Load(-1, flags));
}

// The rows of a bitmap from the top, without padding.
inline std::vector<uint8_t> Rows(TovanicBitmap* b) {
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b);
  const size_t rowBytes = (static_cast<size_t>(w) * TOVANIC_GetBPP(b) + 7) / 8;
  std::vector<uint8_t> out;
  out.reserve(rowBytes * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

// What a page written by libtiff holds.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = 0;  // 0: tag not written
  uint16_t compression = COMPRESSION_NONE;
  std::vector<uint16_t> extraSamples;  // empty: tag not written
  uint32_t tile = 0;                   // tile width and length; 0 writes strips
  uint32_t rowsPerStrip = 0;           // 0: the whole image
  // Extra fields set before the pixels (LogLuv data format, colour map, ...).
  std::function<void(TIFF*)> extra;
};

// Writes one page with libtiff. pixels holds the packed rows (contiguous), or the planes one
// after another for separate planes; with raw set, each strip gets the raw bytes as stored
// (no encoding). Answers the file's bytes (empty when libtiff refused).
inline std::vector<uint8_t> WriteTiff(const Layout& l, const std::vector<uint8_t>& pixels,
                                      bool raw = false) {
  static int serial = 0;
  const std::string path = tntest::TempPath("written_" + std::to_string(serial++) + ".tif");
  TIFF* tif = ::TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
  if (l.sampleFormat != 0) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
  if (!l.extraSamples.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(l.extraSamples.size()),
                 l.extraSamples.data());
  if (l.extra) l.extra(tif);
  bool ok = true;
  if (l.tile != 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile);
    const size_t pixelBits = static_cast<size_t>(l.samples) * l.bits;
    const size_t rowBytes = (l.width * pixelBits + 7) / 8;
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
    const size_t tileRow = static_cast<size_t>(TIFFTileRowSize(tif));
    for (uint32_t y = 0; y < l.height; y += l.tile)
      for (uint32_t x = 0; x < l.width; x += l.tile) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t r = 0; r < l.tile && y + r < l.height; ++r) {
          const size_t from = (y + r) * rowBytes + x * pixelBits / 8;
          const size_t n = std::min(tileRow, rowBytes - x * pixelBits / 8);
          memcpy(tile.data() + r * tileRow, pixels.data() + from, n);
        }
        ok = ok && TIFFWriteTile(tif, tile.data(), x, y, 0, 0) >= 0;
      }
  } else {
    const uint32_t rps = l.rowsPerStrip != 0 ? l.rowsPerStrip : l.height;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tif));
    const uint32_t stripsPerPlane = (l.height + rps - 1) / rps;
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t s = 0; s < stripsPerPlane; ++s) {
        const uint32_t rows = std::min(rps, l.height - s * rps);
        const size_t from = (static_cast<size_t>(plane) * l.height + s * rps) * rowBytes;
        uint8_t* src = const_cast<uint8_t*>(pixels.data()) + from;
        const uint32_t strip = plane * stripsPerPlane + s;
        const tmsize_t n = static_cast<tmsize_t>(rows * rowBytes);
        ok = ok && (raw ? TIFFWriteRawStrip(tif, strip, src, n)
                        : TIFFWriteEncodedStrip(tif, strip, src, n)) >= 0;
      }
  }
  TIFFClose(tif);
  if (!ok) return {};
  return tntest::ReadFile(path);
}

// The messages sent so far, without the metadata reader's notices about per-sample tags of
// multi-sample pages ("Unimplemented variable number of parameters for Tiff Tag ..."), which
// every RGB page sends.
inline std::vector<std::string> LoadMessages() {
  std::vector<std::string> out;
  for (const std::string& m : codectest::Messages())
    if (m.rfind("Unimplemented variable number of parameters", 0) != 0) out.push_back(m);
  return out;
}

// Deterministic bytes.
inline std::vector<uint8_t> Noise(size_t n, uint64_t seed) {
  tntest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng.next() >> 29);
  return v;
}

}  // namespace tifftest
