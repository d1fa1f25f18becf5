// Prefixes and random byte flips of code streams and JP2 files through the three plug-ins
// (header-only too): null or a bitmap, never a crash, hang or out-of-bounds access.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "j2k_test_kit.h"

// A corrupt tile-part length makes OpenJPEG allocate what it claims (gigabytes for a file of
// 250 bytes). That costs nothing until touched, except under AddressSanitizer, which maps and
// poisons the whole block: this program caps one allocation at 256 MiB and lets larger ones
// fail, so OpenJPEG's own out-of-memory path runs instead (the environment may override).
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

using namespace j2ktest;

// Every load costs a fresh codec, its worker thread and the 1 MiB stream buffer, which is
// slow under the sanitizers: each prefix and each flip is loaded once, the units and flags
// taking turns.
TEST(J2KRobustness, PrefixesAndFlips) {
  struct Case {
    const char* file;
    int format;
    size_t everyPrefixUpTo;  // the headers; then a prefix every `step` bytes
    size_t step;
    int flips;
  };
  const Case cases[] = {
      {"small.j2k", kJ2K, 130, 4, 75},   {"small.jp2", kJP2, 100, 4, 75},
      {"tiled.j2k", kJ2K, 140, 6, 75},   {"four.jp2", kJP2, 100, 60, 40},
      {"sub420.j2k", kJ2K, 100, 100, 40},
  };
  TOVANIC_SetOutputMessage(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = Fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    int turn = 0;
    for (size_t n = 0; n <= bytes.size(); n += n < c.everyPrefixUpTo ? 1 : c.step) {
      const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
      Load(++turn % 2 ? c.format : kJP2Stream, prefix);
    }
    tntest::Rng rng(bytes.size());
    for (int i = 0; i < c.flips; ++i) {
      std::vector<uint8_t> damaged(bytes);
      const int changes = 1 + static_cast<int>(rng.below(4));
      for (int k = 0; k < changes; ++k)
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] = static_cast<uint8_t>(rng.next());
      switch (i % 3) {
        case 0:
          Load(c.format, damaged);
          break;
        case 1:
          Load(c.format, damaged, TOVANIC_LOAD_HEADER_ONLY);
          break;
        default:
          Load(kJP2Stream, damaged, i % 4 - 1);
          break;
      }
    }
  }
}

// Tile-part lengths, indexes and counts, a main-header marker length, the SOD marker and the
// JP2 box lengths set to hostile values one at a time, read by each unit on one thread and on
// four, whole and header only: null or a bitmap, never a crash or out-of-bounds access. (The
// allocator-fill check of j2k_cut_test.cpp reads them too.)
TEST(J2KRobustness, HostileHeaderFields) {
  std::ifstream in(FixturePath("hostile.txt"));
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);) files.push_back(line);
  ASSERT_GT(files.size(), 40u);
  TOVANIC_SetOutputMessage(nullptr);
  for (int threads : {1, 4}) {
    TOVANIC_SetThreadingOptions(threads);
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const std::vector<uint8_t> bytes = Fixture(file);
      const int format = file.compare(file.size() - 3, 3, "jp2") == 0 ? kJP2 : kJ2K;
      Load(format, bytes);
      Load(threads == 1 ? format : kJP2Stream, bytes, TOVANIC_LOAD_HEADER_ONLY);
    }
  }
  TOVANIC_SetThreadingOptions(1);
}

}  // namespace
