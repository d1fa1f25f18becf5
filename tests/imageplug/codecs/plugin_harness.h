// Drives one codec through its plug-in procedures over memory streams: validate, load, save,
// the message it sent, and the robustness sweep (every prefix and random byte flips).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace codectest {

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
    TovanicMemory* stream = Open(bytes);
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
    TovanicMemory* stream = Open(bytes);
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

  static TovanicMemory* Open(const std::vector<uint8_t>& bytes) {
    // A read-only stream over the caller's bytes (an empty one owns its buffer).
    if (bytes.empty()) return TOVANIC_OpenMemory(nullptr, 0);
    return TOVANIC_OpenMemory(const_cast<uint8_t*>(bytes.data()),
                              static_cast<uint32_t>(bytes.size()));
  }

  Plugin procs_{};
  TovanicIO io_{};
};

// Runs a shell command that must succeed (the tool is an oracle, not the code under test).
inline void MustRun(const std::string& command) {
  ASSERT_EQ(tntest::Run(command), 0) << command;
}

}  // namespace codectest
