// Drives one codec plug-in directly through its procedures over memory streams and files,
// records the messages it sends, reads pixels back as RGB, and sweeps damaged inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace codectest {

inline std::vector<std::pair<int, std::string>>& Messages() {
  static std::vector<std::pair<int, std::string>> messages;
  return messages;
}

inline void Collect(int format, const char* message) {
  Messages().emplace_back(format, message ? message : "");
}

// Records messages for the lifetime of the object.
struct MessageLog {
  MessageLog() {
    Messages().clear();
    TOVANIC_SetOutputMessage(Collect);
  }
  ~MessageLog() { TOVANIC_SetOutputMessage(nullptr); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : Messages()) texts.push_back(m.second);
    return texts;
  }
};

inline Plugin MakePlugin(TovanicInitProc init, int id) {
  Plugin plugin{};
  init(&plugin, id);
  return plugin;
}

// Unloads on scope exit.
struct BitmapPtr {
  TovanicBitmap* b = nullptr;
  explicit BitmapPtr(TovanicBitmap* bitmap = nullptr) : b(bitmap) {}
  ~BitmapPtr() { TOVANIC_Unload(b); }
  BitmapPtr(const BitmapPtr&) = delete;
  BitmapPtr& operator=(const BitmapPtr&) = delete;
  BitmapPtr(BitmapPtr&& o) noexcept : b(o.b) { o.b = nullptr; }
  TovanicBitmap* get() const { return b; }
  TovanicBitmap* operator->() const { return b; }
  explicit operator bool() const { return b != nullptr; }
};

// Loads from a read-only memory stream over a heap copy of exactly the given bytes.
inline BitmapPtr LoadBytes(const Plugin& plugin, const std::vector<uint8_t>& bytes, int flags = 0) {
  std::vector<uint8_t> copy(bytes);
  TovanicMemory* stream =
      TOVANIC_OpenMemory(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  BitmapPtr result(plugin.load_proc(&io, stream, 0, flags, nullptr, nullptr));
  TOVANIC_CloseMemory(stream);
  return result;
}

inline BitmapPtr LoadPath(const Plugin& plugin, const std::string& path, int flags = 0) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return BitmapPtr();
  TovanicIO io;
  SetFileIO(&io);
  BitmapPtr result(plugin.load_proc(&io, file, 0, flags, nullptr, nullptr));
  fclose(file);
  return result;
}

inline bool ValidateBytes(const Plugin& plugin, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy(bytes);
  TovanicMemory* stream =
      TOVANIC_OpenMemory(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()));
  TovanicIO io;
  SetMemoryIO(&io);
  const bool ok = plugin.validate_proc(&io, stream);
  TOVANIC_CloseMemory(stream);
  return ok;
}

// Saves into a growing memory stream; the written bytes and the answer.
inline std::vector<uint8_t> SaveBytes(const Plugin& plugin, TovanicBitmap* bitmap, int flags,
                                      bool* ok) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  *ok = plugin.save_proc(&io, bitmap, stream, 0, flags, nullptr, 0.0);
  std::vector<uint8_t> out(stream->data, stream->data + stream->length);
  TOVANIC_CloseMemory(stream);
  return out;
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Colour of pixel (x, y), y counted from the top, of a standard bitmap of 1, 4, 8, 24 or 32
// bits.
inline Rgb PixelRgb(TovanicBitmap* bitmap, int x, int y) {
  const uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, TOVANIC_GetHeight(bitmap) - 1 - y);
  const int bpp = TOVANIC_GetBPP(bitmap);
  const RGBQUAD* pal = TOVANIC_GetPalette(bitmap);
  switch (bpp) {
    case 1: {
      const RGBQUAD& c = pal[(line[x >> 3] >> (7 - (x & 7))) & 1];
      return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
    case 4: {
      const RGBQUAD& c = pal[(line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
      return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
    case 8: {
      const RGBQUAD& c = pal[line[x]];
      return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
    default: {
      const uint8_t* p = line + x * (bpp / 8);
      return {p[2], p[1], p[0]};
    }
  }
}

// Sample c of pixel (x, y) (from the top) of a 16-bit-per-sample bitmap.
inline int Sample16(TovanicBitmap* bitmap, int x, int y, int c, int channels) {
  const uint8_t* line = TOVANIC_GetScanLineDownTop(bitmap, TOVANIC_GetHeight(bitmap) - 1 - y);
  const uint16_t* p = reinterpret_cast<const uint16_t*>(line);
  return p[x * channels + c];
}

// Every prefix of the bytes, then random byte flips: no crash, no out-of-bounds access
// (the sanitizers watch), and every bitmap made is freed.
inline void Sweep(const Plugin& plugin, const std::vector<uint8_t>& bytes, int flips,
                  uint64_t seed, size_t prefixStep = 1) {
  TOVANIC_SetOutputMessage(nullptr);
  for (size_t n = 0; n < bytes.size(); n += prefixStep) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
    LoadBytes(plugin, prefix);
  }
  tntest::Rng rng(seed);
  for (int i = 0; i < flips; ++i) {
    std::vector<uint8_t> damaged(bytes);
    const int changes = 1 + static_cast<int>(rng.below(4));
    for (int k = 0; k < changes; ++k) {
      damaged[rng.below(static_cast<uint32_t>(damaged.size()))] =
          static_cast<uint8_t>(rng.below(256));
    }
    LoadBytes(plugin, damaged);
  }
}

// Makes a file with a shell command writing to the given temporary name; its bytes.
inline std::vector<uint8_t> Tool(const std::string& command, const std::string& name) {
  const std::string path = tntest::TempPath(name);
  const std::string full = command + " > " + tntest::Quote(path) + " 2>/dev/null";
  if (tntest::Run(full) != 0) return {};
  return tntest::ReadFile(path);
}

}  // namespace codectest
