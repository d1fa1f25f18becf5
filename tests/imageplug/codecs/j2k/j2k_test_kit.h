// JPEG 2000 test kit: the fixtures of j2k_fixtures.py (made once per test program) with
// opj_decompress's PGX decodes as oracles, the three plug-ins driven through Open, Load, Save
// and Close over memory streams, and opj_dump / opj_decompress for what we write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace j2ktest {

using codectest::BitmapPtr;

// The folder holding every fixture of j2k_fixtures.py (made on first use).
inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("j2k_fixtures");
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(std::string(TN_SOURCE_DIR) +
                                             "/tests/imageplug/codecs/j2k/j2k_fixtures.py") +
                               " " + tntest::Quote(d));
    EXPECT_EQ(rc, 0) << "j2k_fixtures.py failed";
    return d;
  }();
  return dir;
}

inline std::string FixturePath(const std::string& file) { return FixtureDir() + "/" + file; }
inline std::vector<uint8_t> Fixture(const std::string& file) {
  return tntest::ReadFile(FixturePath(file));
}

// One component of a PGX file: size, precision, sign and samples.
struct Plane {
  int width = 0;
  int height = 0;
  int prec = 0;
  bool sgnd = false;
  std::vector<int32_t> samples;
  int32_t at(int x, int y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

inline bool ReadPgx(const std::string& path, Plane* out) {
  FILE* probe = fopen(path.c_str(), "rb");
  if (probe == nullptr) return false;
  fclose(probe);
  const std::vector<uint8_t> data = tntest::ReadFile(path);
  const size_t eol = std::string(data.begin(), data.end()).find('\n');
  if (data.size() < 6 || eol == std::string::npos) return false;
  const std::string head(data.begin(), data.begin() + static_cast<long>(eol));
  char order[3] = {0}, sign = 0;
  if (sscanf(head.c_str(), "PG %2s %c %d %d %d", order, &sign, &out->prec, &out->width,
             &out->height) != 5)
    return false;
  out->sgnd = sign == '-';
  const bool big = std::string(order) == "ML";
  const int bytes = out->prec <= 8 ? 1 : (out->prec <= 16 ? 2 : 4);
  const size_t count = static_cast<size_t>(out->width) * out->height;
  if (data.size() < eol + 1 + count * bytes) return false;
  out->samples.resize(count);
  const uint8_t* p = data.data() + eol + 1;
  for (size_t i = 0; i < count; ++i, p += bytes) {
    uint32_t v = 0;
    for (int b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[big ? b : bytes - 1 - b])
                                        << (8 * (bytes - 1 - b));
    int32_t s = static_cast<int32_t>(v);
    if (out->sgnd && bytes < 4 && (v >> (8 * bytes - 1)) != 0) s -= 1 << (8 * bytes);
    out->samples[i] = s;
  }
  return true;
}

// opj_decompress's components of a file: FILE_0.pgx, FILE_1.pgx ... next to it.
inline std::vector<Plane> PgxPlanes(const std::string& base) {
  std::vector<Plane> planes;
  for (int k = 0;; ++k) {
    Plane plane;
    if (!ReadPgx(base + "_" + std::to_string(k) + ".pgx", &plane)) break;
    planes.push_back(std::move(plane));
  }
  return planes;
}

inline std::vector<Plane> Oracle(const std::string& fixture) {
  return PgxPlanes(FixturePath(fixture));
}

// Decodes bytes we wrote with opj_decompress into PGX planes.
inline std::vector<Plane> DecodeWithTool(const std::vector<uint8_t>& bytes, const std::string& ext) {
  static int counter = 0;
  const std::string base = tntest::TempPath("ours_" + std::to_string(++counter));
  tntest::WriteFile(base + "." + ext, bytes);
  if (tntest::Run("opj_decompress -i " + tntest::Quote(base + "." + ext) + " -o " +
                  tntest::Quote(base + ".pgx") + " >/dev/null 2>&1") != 0)
    return {};
  return PgxPlanes(base);
}

// opj_dump's report of bytes we wrote.
inline std::string Dump(const std::vector<uint8_t>& bytes, const std::string& ext) {
  static int counter = 0;
  const std::string path = tntest::TempPath("dump_" + std::to_string(++counter) + "." + ext);
  tntest::WriteFile(path, bytes);
  return tntest::RunOutput("opj_dump -i " + tntest::Quote(path) + " 2>/dev/null");
}

// The integer after "key=" in opj_dump's report (-1 when absent).
inline int DumpValue(const std::string& dump, const std::string& key) {
  const size_t at = dump.find(key + "=");
  if (at == std::string::npos) return -1;
  return atoi(dump.c_str() + at + key.size() + 1);
}

// ---- The plug-ins, driven as the registry drives them ---------------------------------------

constexpr int kJ2K = TOVANIC_FORMAT_J2K;
constexpr int kJP2 = TOVANIC_FORMAT_JP2;
constexpr int kJP2Stream = TOVANIC_FORMAT_JP2STREAM;

inline const Plugin& PluginFor(int format) {
  static const Plugin j2k = codectest::MakePlugin(InitJ2K, kJ2K);
  static const Plugin jp2 = codectest::MakePlugin(InitJP2, kJP2);
  static const Plugin stream = codectest::MakePlugin(InitJP2STREAM, kJP2Stream);
  return format == kJ2K ? j2k : (format == kJP2 ? jp2 : stream);
}

// Open, Load and Close over a read-only memory stream positioned at `start`.
inline BitmapPtr Load(int format, const std::vector<uint8_t>& bytes, int flags = 0,
                      int64_t start = 0) {
  const Plugin& plugin = PluginFor(format);
  std::vector<uint8_t> copy(bytes);
  TovanicMemory* stream = codectest::OpenBytes(copy);
  TovanicIO io;
  SetMemoryIO(&io);
  io.seek_proc(stream, start, SEEK_SET);
  void* data = plugin.open_proc(&io, stream, true, false);
  BitmapPtr bitmap(plugin.load_proc(&io, stream, -1, flags, data, nullptr));
  plugin.close_proc(&io, stream, data);
  TOVANIC_CloseMemory(stream);
  return bitmap;
}

// Open, Save and Close into a growing memory stream holding `prefix` (the save starts after
// it); the whole stream's bytes.
inline std::vector<uint8_t> Save(int format, TovanicBitmap* bitmap, int flags, bool* ok,
                                 const std::vector<uint8_t>& prefix = {}) {
  const Plugin& plugin = PluginFor(format);
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  if (!prefix.empty()) io.write_proc(const_cast<uint8_t*>(prefix.data()), 1,
                                     static_cast<unsigned>(prefix.size()), stream);
  void* data = plugin.open_proc(&io, stream, false, false);
  *ok = plugin.save_proc(&io, bitmap, stream, -1, flags, data, 0.0);
  plugin.close_proc(&io, stream, data);
  std::vector<uint8_t> out(stream->data, stream->data + stream->length);
  TOVANIC_CloseMemory(stream);
  return out;
}

// Sample c of image pixel (x, y), y from the top, as stored (bytes or 16-bit words).
inline int Stored(TovanicBitmap* bitmap, int x, int y, int c) {
  const uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, y);
  const int bpp = TOVANIC_GetBPP(bitmap);
  if (bitmap->image_type == TOVANIC_IT_BITMAP) return row[x * (bpp / 8) + c];
  return reinterpret_cast<const uint16_t*>(row)[x * (bpp / 16) + c];
}

// What the plug-ins make of a component sample: a signed one is lifted by half its range;
// twelve-bit grey is spread over sixteen bits.
inline int Expected(const Plane& p, int x, int y, bool wide, bool twelveBitGrey) {
  const int32_t s = p.at(x, y);
  if (twelveBitGrey) return static_cast<int>(((static_cast<uint32_t>(s) * 16u) ^ (p.sgnd ? 0x8000u : 0u)) & 0xFFFFu);
  const uint32_t v = static_cast<uint32_t>(s) + (p.sgnd ? 1u << (p.prec - 1) : 0u);
  return static_cast<int>(v & (wide ? 0xFFFFu : 0xFFu));
}

// Largest difference between a bitmap and the oracle planes, in the stored channel order
// (B, G, R, A for 8-bit kinds, R, G, B, A for 16-bit kinds); -1 when the shapes differ.
inline int DecodeDifference(TovanicBitmap* bitmap, const std::vector<Plane>& planes, size_t used) {
  if (planes.size() < used) return -1;
  const bool wide = bitmap->image_type != TOVANIC_IT_BITMAP;
  const bool twelve = used == 1 && planes[0].prec == 12;
  if (TOVANIC_GetWidth(bitmap) != planes[0].width || TOVANIC_GetHeight(bitmap) != planes[0].height)
    return -1;
  int worst = 0;
  for (int y = 0; y < planes[0].height; ++y)
    for (int x = 0; x < planes[0].width; ++x)
      for (size_t c = 0; c < used; ++c) {
        // 8-bit colour is stored blue first.
        const size_t k = !wide && used >= 3 && c < 3 ? 2 - c : c;
        const int d = std::abs(Stored(bitmap, x, y, static_cast<int>(c)) -
                               Expected(planes[k], x, y, wide, twelve));
        worst = std::max(worst, d);
      }
  return worst;
}

inline bool JP2Signature(const std::vector<uint8_t>& bytes) {
  static const uint8_t sig[12] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  return bytes.size() >= 12 && std::equal(sig, sig + 12, bytes.begin());
}

}  // namespace j2ktest
