// Tiled code streams and JP2 files cut at places of their tile parts, and streams whose
// packet lengths run past their tile part: the picture is what the whole tile-part headers
// and their data hold (opj_decompress of that part of the file), the same on one thread and
// on four, and no byte of it depends on what the allocator left in the memory it hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "j2k_test_kit.h"

namespace {

using namespace j2ktest;
using codectest::MessageLog;

std::vector<std::string> Listing(const std::string& name) {
  std::vector<std::string> lines;
  std::ifstream in(FixturePath(name));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

int FormatOf(const std::string& file) {
  return file.compare(file.size() - 3, 3, "jp2") == 0 ? kJP2 : kJ2K;
}

struct Threads {
  explicit Threads(int n) { TOVANIC_SetThreadingOptions(n); }
  ~Threads() { TOVANIC_SetThreadingOptions(1); }
};

// A cut inside a tile part's data keeps that data; a cut before it (in its SOT marker, its
// header, or just after its SOD marker) leaves the tile part out and its area zero; a cut in
// the first tile part leaves no picture. Small pictures are decoded whole, the large one
// window by window.
TEST(J2KCut, PicturesHoldWhatTheirTilePartsHold) {
  const std::vector<std::string> cuts = Listing("cuts.txt");
  ASSERT_GT(cuts.size(), 80u);
  size_t pictures = 0;
  for (int threads : {1, 4}) {
    Threads use(threads);
    for (const std::string& cut : cuts) {
      // A cut stream decodes on one thread whatever the count: the large picture's windows
      // (slow under the sanitizers) are checked once.
      if (threads > 1 && cut.find("large") != std::string::npos) continue;
      SCOPED_TRACE(cut + " on " + std::to_string(threads) + " threads");
      const std::vector<Plane> planes = Oracle(cut);
      MessageLog log;
      BitmapPtr b = Load(FormatOf(cut), Fixture(cut));
      if (planes.empty()) {
        EXPECT_FALSE(b);
        EXPECT_FALSE(log.Texts().empty());
        continue;
      }
      ASSERT_TRUE(b);
      EXPECT_EQ(DecodeDifference(b.get(), planes, planes.size()), 0);
      pictures += threads == 1;
    }
  }
  EXPECT_GT(2 * pictures, cuts.size());  // most cuts keep a picture
}

// Damaged packet headers make OpenJPEG cut code blocks short: on four threads the picture is
// the one-thread decode, with the same messages.
TEST(J2KCut, DamagedStreamsDecodeAsOnOneThread) {
  const std::vector<std::string> damaged = Listing("damaged.txt");
  ASSERT_GE(damaged.size(), 2u);
  for (const std::string& file : damaged) {
    SCOPED_TRACE(file);
    std::vector<std::string> texts[2];
    for (int threads : {1, 4}) {
      Threads use(threads);
      MessageLog log;
      BitmapPtr b = Load(kJ2K, Fixture(file));
      ASSERT_TRUE(b);
      EXPECT_EQ(DecodeDifference(b.get(), Oracle(file), 3), 0);
      texts[threads == 4] = log.Texts();
    }
    EXPECT_FALSE(texts[0].empty());
    EXPECT_EQ(texts[0], texts[1]);
  }
}

uint64_t PixelHash(TovanicBitmap* b) {
  uint64_t h = 1469598103934665603ull;
  const size_t row = static_cast<size_t>(TOVANIC_GetWidth(b)) * TOVANIC_GetBPP(b) / 8;
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y) {
    const uint8_t* p = TOVANIC_GetScanLineTopDown(b, y);
    for (size_t i = 0; i < row; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

// This program runs itself twice on the cut, damaged and hostile streams (the hostile ones of
// j2k_robustness_test.cpp), with the allocator filling
// new memory with 0 and with 190: every picture must come out the same. (Run with
// TN_J2K_FILL_LIST, the test prints the hash of each load of the files listed there.)
TEST(J2KCut, NoByteDependsOnTheAllocatorsFill) {
  if (const char* list = getenv("TN_J2K_FILL_LIST")) {
    TOVANIC_SetOutputMessage(nullptr);
    std::ifstream in(list);
    for (std::string file; std::getline(in, file);) {
      for (int threads : {1, 4}) {
        Threads use(threads);
        BitmapPtr b = Load(FormatOf(file), tntest::ReadFile(file));
        printf("hash %s %d %llx\n", file.c_str(), threads,
               b ? static_cast<unsigned long long>(PixelHash(b.get())) : 0ull);
      }
    }
    return;
  }
  const std::string list = tntest::TempPath("fill_list.txt");
  std::string files;
  for (const char* listing : {"cuts.txt", "damaged.txt", "hostile.txt"})
    for (const std::string& file : Listing(listing))
      if (file.find("large") == std::string::npos) files += FixturePath(file) + "\n";
  tntest::WriteFile(list, files);
  std::string hashes[2];
  for (int fill : {0, 1}) {
    const std::string command = tntest::RerunWithFillByte(
        fill ? 190 : 0, "J2KCut.NoByteDependsOnTheAllocatorsFill",
        "TN_J2K_FILL_LIST=" + tntest::Quote(list));
    int status = -1;
    std::istringstream out(tntest::RunOutput(command, &status));
    ASSERT_EQ(status, 0);
    for (std::string line; std::getline(out, line);)
      if (line.rfind("hash ", 0) == 0) hashes[fill] += line + "\n";
  }
  EXPECT_EQ(std::count(hashes[0].begin(), hashes[0].end(), '\n'),
            2 * std::count(files.begin(), files.end(), '\n'));
  EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
