// Shared helpers of the test programs: temporary folders, running the independent tools
// that make fixtures or read our output back, and a small reader of their PNM output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tntest {

// Independent tools, called by full name (another convert or python3 may stand first on PATH).
inline constexpr const char* kConvert = "convert-im6.q16";
inline constexpr const char* kIdentify = "identify-im6.q16";
inline constexpr const char* kPython = "/usr/bin/python3";

// A fresh folder for this test program (removed at exit).
const std::string& TempDir();
std::string TempPath(const std::string& name);

// Runs a shell command; returns its exit status (-1 when it could not run).
int Run(const std::string& command);
// Runs a shell command and returns what it printed on standard output; status through *status.
std::string RunOutput(const std::string& command, int* status = nullptr);
// Quotes one argument for the shell.
std::string Quote(const std::string& arg);
// A shell command that runs this test program again, only the tests `filter` names, with the
// allocators filling new memory with the byte `fill` (the sanitizers' malloc_fill_byte added
// to the inherited ASAN_OPTIONS, with `asanExtra` options after it, and glibc's
// MALLOC_PERTURB_). `environment` (NAME=value words, quoted) goes before the program.
std::string RerunWithFillByte(int fill, const std::string& filter,
                              const std::string& environment = "",
                              const std::string& asanExtra = "");

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);
void WriteFile(const std::string& path, const std::string& data);

// A netpbm image (P1..P6, binary or plain) with samples widened to 16 bits.
struct Pnm {
  int width = 0;
  int height = 0;
  int maxval = 0;
  int channels = 0;  // 1 grey or bit, 3 colour
  bool bitmap = false;  // P1/P4: sample 1 is black
  std::vector<uint16_t> samples;  // row by row, channels per pixel
  uint16_t at(int x, int y, int c = 0) const {
    return samples[(static_cast<size_t>(y) * width + x) * channels + c];
  }
};
bool ParsePnm(const std::vector<uint8_t>& data, Pnm* out);
bool ReadPnm(const std::string& path, Pnm* out);

// Deterministic pseudo-random numbers for fuzz sweeps.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

}  // namespace tntest
