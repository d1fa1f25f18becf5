// Pieces the barcode benchmarks share: the calling thread's CPU time (every reader, ours and
// the peer's, is timed by it, so other load on the machine does not count) and binary PBM
// and PGM pictures turned into a DibSource for our readers and grey pixels for the peers.
#pragma once

#include <time.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace benchsupport {

// CPU time of the calling thread in seconds.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A white bottom-up 1-bit DibSource of w x h in `dib` (0 = black, 40-byte header,
// black/white palette, rows from byte 48 padded to 4 bytes); returns its row stride.
inline size_t NewWhiteDib(std::vector<uint8_t>& dib, int w, int h) {
  const size_t stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  dib.assign(48 + stride * h, 0xFF);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memset(dib.data(), 0, 48);
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  dib[12] = 1;
  dib[14] = 1;
  put32(20, static_cast<uint32_t>(stride * h));
  put32(32, 2);
  std::memset(dib.data() + 44, 0xFF, 3);
  return stride;
}

// A picture read from a PBM file: a bottom-up 1-bit DibSource (0 = black, 40-byte header,
// black/white palette, rows from byte 48 padded to 4 bytes) and the same pixels as grey
// samples (0 black, 255 white), top row first.
struct PbmPicture {
  std::vector<uint8_t> dib;
  int width = 0, height = 0;
  std::vector<uint8_t> grey;
};

// Binary PBM (P4, 1 = black) into `p`; false when the file is not one or is cut short.
inline bool LoadPbm(const std::string& path, PbmPicture& p) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  in.get();
  if (!in || magic != "P4" || w <= 0 || h <= 0) return false;
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  std::vector<uint8_t>& dib = p.dib;
  const size_t stride = NewWhiteDib(dib, w, h);
  p.width = w;
  p.height = h;
  p.grey.assign(static_cast<size_t>(w) * h, 255);
  std::vector<uint8_t> row(rowBytes);
  for (int y = 0; y < h; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(rowBytes))) return false;
    uint8_t* dst = dib.data() + 48 + static_cast<size_t>(h - 1 - y) * stride;
    for (size_t b = 0; b < rowBytes; ++b) dst[b] = static_cast<uint8_t>(~row[b]);
    for (int x = 0; x < w; ++x)
      if (row[x >> 3] & (0x80u >> (x & 7))) p.grey[static_cast<size_t>(y) * w + x] = 0;
  }
  return true;
}

// Binary PGM (P5, 8 bits, below 128 black) into `s` (any picture with width, height, grey and
// dib): the grey map as 0/255 and a bottom-up 1-bit DibSource (0 = black).
template <typename Picture>
bool LoadThresholdedPgm(const std::string& path, Picture& s) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (!in || magic != "P5" || w <= 0 || h <= 0 || maxval != 255) return false;
  s.width = w;
  s.height = h;
  s.grey.assign(static_cast<size_t>(w) * h, 0);
  if (!in.read(reinterpret_cast<char*>(s.grey.data()), static_cast<std::streamsize>(s.grey.size()))) return false;
  const size_t stride = NewWhiteDib(s.dib, w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* g = s.grey.data() + static_cast<size_t>(y) * w;
    uint8_t* dst = s.dib.data() + 48 + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      g[x] = g[x] < 128 ? 0 : 255;
      if (g[x] == 0) dst[x / 8] = static_cast<uint8_t>(dst[x / 8] & ~(0x80 >> (x % 8)));
    }
  }
  return true;
}

}  // namespace benchsupport
