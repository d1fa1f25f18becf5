// Shared helpers of the legacy codec tests: loading bytes or files through a codec's
// procedures, reading pixels back as colours, collecting messages, and robustness sweeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace legacytest {

// Messages sent through the library frame while a test runs.
class MessageLog : public ::testing::Test {
 protected:
  void SetUp() override {
    entries().clear();
    TOVANIC_SetOutputMessage(Collect);
  }
  void TearDown() override { TOVANIC_SetOutputMessage(nullptr); }

  static std::vector<std::pair<int, std::string>>& entries() {
    static std::vector<std::pair<int, std::string>> log;
    return log;
  }
  static std::string Last() { return entries().empty() ? std::string() : entries().back().second; }
  static void Clear() { entries().clear(); }

 private:
  static void Collect(int format, const char* text) { entries().emplace_back(format, text); }
};

// Owns a loaded bitmap.
class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(TovanicBitmap* b) : b_(b) {}
  Bitmap(Bitmap&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  Bitmap& operator=(Bitmap&& o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  Bitmap(const Bitmap&) = delete;
  ~Bitmap() { TOVANIC_Unload(b_); }
  TovanicBitmap* get() const { return b_; }
  explicit operator bool() const { return b_ != nullptr; }
  int width() const { return TOVANIC_GetWidth(b_); }
  int height() const { return TOVANIC_GetHeight(b_); }
  int bpp() const { return TOVANIC_GetBPP(b_); }
  const uint8_t* row(int y) const { return TOVANIC_GetScanLineTopDown(b_, y); }

  // Colour of pixel (x, y counted from the top) as red, green, blue, alpha (palette
  // entries read through the palette; alpha 255 below 32 bpp).
  struct Rgba {
    int r, g, b, a;
  };
  Rgba At(int x, int y) const {
    const uint8_t* line = row(y);
    const RGBQUAD* pal = TOVANIC_GetPalette(b_);
    switch (bpp()) {
      case 1: {
        const int i = (line[x / 8] >> (7 - x % 8)) & 1;
        return {pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue, 255};
      }
      case 4: {
        const int i = (line[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        return {pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue, 255};
      }
      case 8: {
        const int i = line[x];
        return {pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue, 255};
      }
      case 24:
        return {line[3 * x + 2], line[3 * x + 1], line[3 * x], 255};
      case 32:
        return {line[4 * x + 2], line[4 * x + 1], line[4 * x], line[4 * x + 3]};
      default:
        ADD_FAILURE() << "unexpected depth " << bpp();
        return {0, 0, 0, 0};
    }
  }

 private:
  TovanicBitmap* b_ = nullptr;
};

// A read-only memory stream over a copy of the bytes (an empty owning stream for none).
class ByteStream {
 public:
  explicit ByteStream(const std::vector<uint8_t>& bytes) : copy_(bytes) {
    stream_ = TOVANIC_OpenMemory(copy_.empty() ? nullptr : copy_.data(),
                                 static_cast<uint32_t>(copy_.size()));
    SetMemoryIO(&io_);
  }
  ~ByteStream() { TOVANIC_CloseMemory(stream_); }
  ByteStream(const ByteStream&) = delete;
  TovanicIO* io() { return &io_; }
  TovanicMemory* handle() { return stream_; }

 private:
  std::vector<uint8_t> copy_;
  TovanicMemory* stream_;
  TovanicIO io_;
};

// Loads bytes through the registry entry of a format, from a memory stream.
inline Bitmap LoadBytes(int format, const std::vector<uint8_t>& bytes, int flags = 0) {
  ByteStream s(bytes);
  return Bitmap(CImageIo::Load(format, s.io(), s.handle(), -1, flags, nullptr, nullptr));
}

// Loads a file through the standard I/O procedure set.
inline Bitmap LoadPath(int format, const std::string& path, int flags = 0) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return Bitmap();
  TovanicIO io;
  SetFileIO(&io);
  TovanicBitmap* b = CImageIo::Load(format, &io, f, -1, flags, nullptr, nullptr);
  fclose(f);
  return Bitmap(b);
}

inline bool ValidateBytes(int format, const std::vector<uint8_t>& bytes) {
  ByteStream s(bytes);
  return CImageIo::IsValid(format, s.io(), s.handle());
}

// A binary PGM (channels 1) or PPM (channels 3) with 8-bit samples: runs of one colour
// mixed with noise, so that run-length coders use both their packet kinds.
inline std::vector<uint8_t> MakePnm(int width, int height, int channels, uint64_t seed,
                                    bool runs = true) {
  const std::string head = std::string(channels == 3 ? "P6\n" : "P5\n") + std::to_string(width) +
                           " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  tntest::Rng rng(seed);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      const bool run = runs && rng.below(2) == 0;
      const int n = 1 + static_cast<int>(rng.below(run ? 9 : 5));
      uint8_t colour[3] = {static_cast<uint8_t>(rng.below(256)),
                           static_cast<uint8_t>(rng.below(256)),
                           static_cast<uint8_t>(rng.below(256))};
      for (int i = 0; i < n && x < width; ++i, ++x) {
        if (!run)
          for (int k = 0; k < 3; ++k) colour[k] = static_cast<uint8_t>(rng.below(256));
        for (int k = 0; k < channels; ++k) out.push_back(colour[k]);
      }
    }
  }
  return out;
}

// Runs a shell command that must succeed.
inline void MustRun(const std::string& command) { ASSERT_EQ(tntest::Run(command), 0) << command; }

// Commands gathered and run by one shell: starting a process from the sanitized test
// program is slow, so each test starts as few as it can.
class CommandBatch {
 public:
  void Add(const std::string& command) {
    script_ += script_.empty() ? "" : " && ";
    script_ += "{ " + command + "; }";
  }
  void Run() {
    if (!script_.empty()) MustRun(script_);
    script_.clear();
  }

 private:
  std::string script_;
};

// Every picture pixel equals the netpbm image's (8-bit samples; grey or colour).
inline void ExpectEqualsPnm(const Bitmap& b, const tntest::Pnm& pnm, int tolerance = 0) {
  ASSERT_TRUE(b);
  ASSERT_EQ(b.width(), pnm.width);
  ASSERT_EQ(b.height(), pnm.height);
  int mismatches = 0;
  for (int y = 0; y < pnm.height; ++y) {
    for (int x = 0; x < pnm.width; ++x) {
      const Bitmap::Rgba c = b.At(x, y);
      int want[3];
      if (pnm.bitmap) {
        const int v = pnm.at(x, y) ? 0 : 255;
        want[0] = want[1] = want[2] = v;
      } else {
        for (int k = 0; k < 3; ++k) {
          const int s = pnm.at(x, y, pnm.channels == 3 ? k : 0);
          want[k] = pnm.maxval == 255 ? s : s * 255 / pnm.maxval;
        }
      }
      const int got[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        if (std::abs(got[k] - want[k]) > tolerance && ++mismatches <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k] << " vs "
                        << want[k];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Pixel bytes a file's header asks for (for the sweeps below).
using DeclaredSize = uint64_t (*)(const std::vector<uint8_t>& file);

// Changed files whose header asks for more than this are left out of the sweeps: such
// bitmaps are legitimately allocated (the bitmap record refuses only what cannot be held),
// and reserving and releasing gigabytes would only make the sweep slow.
constexpr uint64_t kSweepMaxPixelBytes = uint64_t{16} << 20;

// Every prefix of the file and random byte changes: loads must end (null or a bitmap)
// without a crash, a hang or an access out of bounds. Validate runs on each case too.
inline void SweepMalformed(int format, const std::vector<uint8_t>& file, int flips, uint64_t seed,
                           int flags = 0, DeclaredSize declared = nullptr) {
  for (size_t n = 0; n < file.size(); ++n) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    ValidateBytes(format, prefix);
    LoadBytes(format, prefix, flags);
  }
  tntest::Rng rng(seed);
  for (int i = 0; i < flips; ++i) {
    std::vector<uint8_t> changed(file);
    const int count = 1 + static_cast<int>(rng.below(4));
    for (int k = 0; k < count; ++k) {
      const size_t at = rng.below(static_cast<uint32_t>(changed.size()));
      changed[at] = static_cast<uint8_t>(rng.below(3) == 0 ? changed[at] ^ 0x80 : rng.below(256));
    }
    if (declared != nullptr && declared(changed) > kSweepMaxPixelBytes) continue;
    ValidateBytes(format, changed);
    LoadBytes(format, changed, flags);
  }
}

}  // namespace legacytest
