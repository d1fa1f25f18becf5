// Test helpers for codec plug-ins: a growable in-memory stream behind a TovanicIO (with an
// optional write limit to simulate a full disk), message capture and bitmap pixel access.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace codectest {

// The handle behind the four procs below. pos may lie beyond the end of data: reads there return
// nothing, and a write fills the gap with zeros.
struct Stream {
  std::vector<uint8_t> data;
  size_t pos = 0;
  size_t writeLimit = SIZE_MAX;  // bytes that may be written in all
  // Counts every byte written, including overwrites, so rewriting a header also uses up
  // writeLimit.
  size_t written = 0;
};

inline unsigned ReadProc(void* buffer, unsigned size, unsigned count, void* handle) {
  Stream* s = static_cast<Stream*>(handle);
  if (size == 0 || count == 0) return 0;
  // The test for pos past the end keeps the unsigned subtraction from wrapping.
  const size_t left = s->pos < s->data.size() ? s->data.size() - s->pos : 0;
  // Only whole items are transferred: with 10 bytes left and a size of 4, two items are read and
  // the last 2 bytes stay unread.
  const size_t items = std::min<size_t>(count, left / size);
  if (items > 0) std::memcpy(buffer, s->data.data() + s->pos, items * size);
  s->pos += items * size;
  return static_cast<unsigned>(items);
}

inline unsigned WriteProc(void* buffer, unsigned size, unsigned count, void* handle) {
  Stream* s = static_cast<Stream*>(handle);
  if (size == 0 || count == 0) return 0;
  // The inner min keeps room at 0, without wrapping, if a test lowers writeLimit below what is
  // already written.
  const size_t room = s->writeLimit - std::min(s->writeLimit, s->written);
  const size_t items = std::min<size_t>(count, room / size);
  const size_t n = items * size;
  // Grows but never shrinks, so writing inside the data leaves its length alone.
  if (s->pos + n > s->data.size()) s->data.resize(s->pos + n);
  if (n > 0) std::memcpy(s->data.data() + s->pos, buffer, n);
  s->pos += n;
  s->written += n;
  return static_cast<unsigned>(items);
}

inline int SeekProc(void* handle, int64_t offset, int origin) {
  Stream* s = static_cast<Stream*>(handle);
  int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(s->pos)
                                                             : static_cast<int64_t>(s->data.size());
  const int64_t to = base + offset;
  // A refused seek leaves pos unchanged.
  if (to < 0) return -1;
  s->pos = static_cast<size_t>(to);
  return 0;
}

inline int64_t TellProc(void* handle) { return static_cast<int64_t>(static_cast<Stream*>(handle)->pos); }

// One object serves all streams, since it holds only function pointers and the state arrives as
// the handle.
inline TovanicIO* Io() {
  static TovanicIO io{ReadProc, WriteProc, SeekProc, TellProc};
  return &io;
}

// Messages sent by the plug-ins.
inline std::vector<std::string>& Messages() {
  static std::vector<std::string> m;
  return m;
}
inline void Capture(int, const char* text) { Messages().push_back(text); }
// Call this at the start of a test: the list is shared, and the handler stays installed until
// another replaces it.
inline void StartCapture() {
  Messages().clear();
  TOVANIC_SetOutputMessage(Capture);
}

struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

// Blue, green, red, alpha of pixel (x, y counted from the top) of a standard bitmap.
inline void Bgra(TovanicBitmap* b, int x, int y, uint8_t out[4]) {
  const uint8_t* row = TOVANIC_GetScanLineDownTop(b, TOVANIC_GetHeight(b) - 1 - y);
  const int bpp = TOVANIC_GetBPP(b);
  // Stretches 5 bits to 8: 31 gives 255 and 16 gives 131.
  auto x5 = [](unsigned v) { return static_cast<uint8_t>((v & 0x1F) * 255 / 31); };
  switch (bpp) {
    case 1:
    case 4:
    case 8: {
      // The leftmost pixel is in the high bits: at 4 bits x = 5 is the low half of byte 2, and at
      // 1 bit x = 10 is bit 5 of byte 1.
      unsigned idx = bpp == 8 ? row[x]
                     : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                : (row[x / 8] >> (7 - x % 8)) & 1;
      const RGBQUAD& e = TOVANIC_GetPalette(b)[idx];
      out[0] = e.rgbBlue, out[1] = e.rgbGreen, out[2] = e.rgbRed, out[3] = e.rgbReserved;
      break;
    }
    case 16: {
      // Low byte first, with blue in the lowest five bits; the top bit is ignored.
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      out[0] = x5(v), out[1] = x5(v >> 5), out[2] = x5(v >> 10), out[3] = 255;
      break;
    }
    case 24:
      std::memcpy(out, row + 3 * x, 3);
      out[3] = 255;
      break;
    default:
      std::memcpy(out, row + 4 * x, 4);
      break;
  }
}

// Largest difference of any channel between the bitmap and R,G,B,A bytes (top row first).
inline int MaxDiffRgba(TovanicBitmap* b, const std::vector<uint8_t>& rgba, bool alpha = true) {
  const int w = TOVANIC_GetWidth(b), h = TOVANIC_GetHeight(b);
  // 1000 exceeds any real difference (at most 255), so a size mismatch fails every sensible
  // tolerance.
  if (rgba.size() != static_cast<size_t>(w) * h * 4) return 1000;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t p[4];
      Bgra(b, x, y, p);
      const uint8_t* e = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
      // Bgra gives blue first and the reference red first, hence the crossed indexes 2 and 0.
      worst = std::max({worst, std::abs(p[2] - e[0]), std::abs(p[1] - e[1]), std::abs(p[0] - e[2]),
                        alpha ? std::abs(p[3] - e[3]) : 0});
    }
  return worst;
}

}  // namespace codectest
