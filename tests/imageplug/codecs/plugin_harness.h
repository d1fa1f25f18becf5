// Drives one codec through its plug-in procedures over memory streams and files: validate,
// load, save, the messages it sent, pixels read back as RGB, and the robustness sweeps (every
// prefix and random byte flips). Two styles: the Codec object, and free functions over a
// Plugin with a scoped message log and an owning bitmap pointer.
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

// A read-only memory stream over the caller's bytes (an empty one owns its buffer).
inline TovanicMemory* OpenBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return TOVANIC_OpenMemory(nullptr, 0);
  return TOVANIC_OpenMemory(const_cast<uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()));
}

inline std::string& LastMessage() {
  static std::string message;
  return message;
}

inline void CaptureMessage(int /*format*/, const char* message) {
  LastMessage() = message != nullptr ? message : "";
}

class Codec {
 public:
  Codec(TovanicInitProc init, int id) {
    init(&procs_, id);
    SetMemoryIO(&io_);
    TOVANIC_SetOutputMessage(CaptureMessage);
  }

  const Plugin& procs() const { return procs_; }

  bool Validate(const std::vector<uint8_t>& bytes) const {
    TovanicMemory* stream = OpenBytes(bytes);
    const bool valid = procs_.validate_proc(const_cast<TovanicIO*>(&io_), stream);
    TOVANIC_CloseMemory(stream);
    return valid;
  }
  bool Validate(const std::string& text) const {
    return Validate(std::vector<uint8_t>(text.begin(), text.end()));
  }

  // Loads from a memory stream; the message of a failure is in LastMessage().
  TovanicBitmap* Load(const std::vector<uint8_t>& bytes, int flags = 0) const {
    LastMessage().clear();
    TovanicMemory* stream = OpenBytes(bytes);
    TovanicBitmap* bitmap =
        procs_.load_proc(const_cast<TovanicIO*>(&io_), stream, -1, flags, nullptr, nullptr);
    TOVANIC_CloseMemory(stream);
    return bitmap;
  }
  TovanicBitmap* Load(const std::string& text, int flags = 0) const {
    return Load(std::vector<uint8_t>(text.begin(), text.end()), flags);
  }
  TovanicBitmap* LoadFile(const std::string& path, int flags = 0) const {
    return Load(tntest::ReadFile(path), flags);
  }

  // Saves into a growing memory stream; false when the save answered false.
  bool Save(TovanicBitmap* bitmap, std::vector<uint8_t>* out) const {
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    const bool ok =
        procs_.save_proc(const_cast<TovanicIO*>(&io_), bitmap, stream, -1, 0, nullptr, 0.0);
    const uint8_t* data = TOVANIC_GetMemoryData(stream);
    const uint32_t length = TOVANIC_GetMemoryLen(stream);
    out->assign(data, data + length);
    TOVANIC_CloseMemory(stream);
    return ok;
  }

  // Saves through a stream that refuses every write once room bytes have been written.
  bool SaveWithRoom(TovanicBitmap* bitmap, size_t room) const {
    TovanicIO io = io_;
    io.write_proc = LimitedWrite;
    Room() = room;
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    const bool ok = procs_.save_proc(&io, bitmap, stream, -1, 0, nullptr, 0.0);
    TOVANIC_CloseMemory(stream);
    return ok;
  }

  // Every prefix of the fixture and random byte flips load or fail without harm.
  void Sweep(const std::vector<uint8_t>& fixture, int flips, uint64_t seed) const {
    for (size_t n = 0; n <= fixture.size(); ++n) {
      std::vector<uint8_t> prefix(fixture.begin(), fixture.begin() + n);
      if (procs_.validate_proc != nullptr) Validate(prefix);
      TOVANIC_Unload(Load(prefix));
    }
    tntest::Rng rng(seed);
    for (int i = 0; i < flips && !fixture.empty(); ++i) {
      std::vector<uint8_t> damaged = fixture;
      const int count = 1 + static_cast<int>(rng.below(4));
      for (int k = 0; k < count; ++k) {
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] =
            static_cast<uint8_t>(rng.next());
      }
      TOVANIC_Unload(Load(damaged));
      TOVANIC_Unload(Load(damaged, TOVANIC_LOAD_HEADER_ONLY));
    }
  }

 private:
  static size_t& Room() {
    static size_t room = 0;
    return room;
  }
  static unsigned LimitedWrite(void* buffer, unsigned size, unsigned count, void* handle) {
    const size_t n = static_cast<size_t>(size) * count;
    if (n > Room()) return 0;
    Room() -= n;
    return _MemoryWriteProc(buffer, size, count, handle);
  }

  Plugin procs_{};
  TovanicIO io_{};
};

// Runs a shell command that must succeed (the tool is an oracle, not the code under test).
inline void MustRun(const std::string& command) {
  ASSERT_EQ(tntest::Run(command), 0) << command;
}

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
  TovanicMemory* stream = OpenBytes(copy);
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
  TovanicMemory* stream = OpenBytes(copy);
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
