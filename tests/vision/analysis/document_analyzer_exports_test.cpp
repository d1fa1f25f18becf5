// The document analyzer's exports as the host calls them: the shared library loaded with
// dlopen, every function looked up by its plain name, the Int32Pair arguments passed by value
// with halves that differ; results compared with the workers on the same arguments.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "vision/analysis/BorderMeasures.h"
#include "vision/analysis/DocumentAnalyzer.h"

using namespace tnanalysis_test;

namespace {

using GetVersionFn = int32_t (*)();
using ClearCacheFn = void (*)();
using GetPixelIntentsFn = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      int32_t, int32_t, int32_t, ColorDetectionMetrics*);
using NormalizeFn = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t);
using QuietZoneFn = int32_t (*)(int32_t, int32_t, int32_t, float, unsigned char*, Int32Pair,
                                Int32Pair, const int32_t*, const int32_t*, const int32_t*,
                                const int32_t*, int32_t*);
using EdgesFn = int32_t (*)(int32_t, unsigned char*, float*, float*, float*, float*, Int32Pair,
                            Int32Pair, Int32Pair, Int32Pair, int32_t*, int32_t*, int32_t*,
                            int32_t*);

// Owns the dlopen handle. Function pointers handed out by Get are only usable while this object
// lives, since the destructor unloads the library. A failed load leaves the handle null, and
// Loaded and Get both report that as a null or false answer.
class Library {
 public:
  // RTLD_NOW resolves every undefined function at load time, so a missing dependency fails here
  // and not in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the global
  // lookup scope.
  Library() : handle_(dlopen((std::string(TN_BINARY_DIR) + "/lib/libtnvision.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <typename Fn>
  Fn Get(const char* name) {
    // The null check matters: on glibc a null handle equals RTLD_DEFAULT, so dlsym would search
    // the whole process instead of failing. The cast is unchecked, so each Fn alias above has to
    // match the export's real signature; a wrong alias still compiles.
    return reinterpret_cast<Fn>(handle_ ? dlsym(handle_, name) : nullptr);
  }
  bool Loaded() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

Library& Lib() {
  // Loaded on the first call and shared by all tests in the process, then closed at exit.
  static Library lib;
  return lib;
}

// A 24- or 32-bit test image (60 x 40, so width and height differ): white paper, a dark frame
// and ink touching some sides.
Image BorderImage(int bpp) {
  Image img(60, 40, bpp, 255);
  // The frame is drawn on three sides: rows 8 and 30 over columns 10 to 49, and column 10 over
  // rows 8 to 30. The right side stays open. The region coordinates in the case tables below are
  // chosen around these positions.
  img.Fill(10, 8, 40, 1, 0, 0, 0);
  img.Fill(10, 30, 40, 1, 0, 0, 0);
  img.Fill(10, 8, 1, 23, 0, 0, 0);
  // Starts at row 12 and covers 28 rows, so it ends on row 39, the last of the image, after
  // crossing the frame's row 30.
  img.Fill(20, 12, 1, 28, 30, 30, 200);  // runs out through the bottom
  img.Fill(0, 20, 15, 2, 10, 10, 10);    // crosses the left side
  return img;
}

TEST(DocumentAnalyzerExports, LoadedAsTheHostDoes) {
  ASSERT_TRUE(Lib().Loaded()) << dlerror();
  auto version = Lib().Get<GetVersionFn>("DOCUMENTANALYZER_GetVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 269);
  // The second call checks that asking again gives the same answer.
  EXPECT_EQ(version(), 269);
  // Looked up as void* because only the presence of the name is tested. EXPECT lets one run list
  // every missing name.
  for (const char* name : {"DOCUMENTANALYZER_GetPixelIntents", "DOCUMENTANALYZER_NormalizeWhiteBackground",
                           "DOCUMENTANALYZER_CheckQuietZone", "DOCUMENTANALYZER_ComputeEdgesScore",
                           "DOCUMENTANALYZER_ClearCache"})
    EXPECT_NE(Lib().Get<void*>(name), nullptr) << name;
}

TEST(DocumentAnalyzerExports, QuietZoneThroughPairsEqualsTheWorker) {
  auto fn = Lib().Get<QuietZoneFn>("DOCUMENTANALYZER_CheckQuietZone");
  ASSERT_NE(fn, nullptr);
  // Besides ordinary regions the table holds the whole image, a depth of 16 and a region whose
  // left (50) lies beyond its right (40). No expected values are listed: export and worker only
  // have to agree.
  struct Case { int flags, bpp, left, top, right, bottom; float tolerance; } cases[] = {
      {0, 24, 12, 10, 48, 28, 1.0f}, {1, 24, 12, 10, 48, 28, 1.0f}, {4, 32, 5, 3, 55, 36, 0.8f},
      {2, 32, 12, 10, 48, 28, 1.0f}, {0, 24, 0, 0, 60, 40, 1.0f},  {0, 24, 11, 9, 49, 30, 1.0f},
      {0, 16, 12, 10, 48, 28, 1.0f}, {0, 24, 50, 10, 40, 28, 1.0f}};
  for (const Case& c : cases) {
    // The 16-bit case borrows a 24-bit image and its stride, so the buffer is larger than the
    // depth passed to the call implies.
    Image img = BorderImage(c.bpp == 16 ? 24 : c.bpp);
    // Both start from the same marker, so a call that writes no result still compares equal, while
    // a write on one side only shows up.
    int32_t viaExport = -7, viaWorker = -7;
    // The pairs carry width with height and depth with stride. Exchanged halves would describe a
    // 40 x 60 image to the export but not to the worker. The export takes the region by address,
    // the worker by value.
    const int32_t s1 = fn(c.flags, 0xFFFFFF, 0x0000FF, c.tolerance, img.data.data(), Int32Pair{60, 40},
                          Int32Pair{c.bpp, img.stride}, &c.left, &c.top, &c.right, &c.bottom, &viaExport);
    const int32_t s2 = tn::analysis::CheckQuietZone(c.flags, 0xFFFFFF, 0x0000FF, c.tolerance,
                                                    img.data.data(), 60, 40, c.bpp, img.stride, c.left,
                                                    c.top, c.right, c.bottom, viaWorker);
    EXPECT_EQ(s1, s2) << c.flags << " " << c.left;
    EXPECT_EQ(viaExport, viaWorker) << c.flags << " " << c.left;
  }
  // Null pointers are refused before anything is read.
  Image img = BorderImage(24);
  const int32_t edge = 5;
  int32_t result = -7;
  EXPECT_EQ(fn(0, 0xFFFFFF, 0, 1.0f, img.data.data(), Int32Pair{60, 40}, Int32Pair{24, img.stride},
               &edge, nullptr, &edge, &edge, &result),
            2);
  EXPECT_EQ(fn(0, 0xFFFFFF, 0, 1.0f, img.data.data(), Int32Pair{60, 40}, Int32Pair{24, img.stride},
               &edge, &edge, &edge, &edge, nullptr),
            2);
  // Still the marker, so the refused call with a valid result pointer did not write to it.
  EXPECT_EQ(result, -7);
}

TEST(DocumentAnalyzerExports, EdgesScoreThroughPairsEqualsTheWorker) {
  auto fn = Lib().Get<EdgesFn>("DOCUMENTANALYZER_ComputeEdgesScore");
  ASSERT_NE(fn, nullptr);
  // The last row has left 30 beyond right 20, and the 8-bit row runs on a 24-bit buffer.
  struct Case { int bpp, left, top, right, bottom; } cases[] = {
      {24, 10, 8, 51, 31}, {32, 10, 8, 51, 31}, {24, 12, 10, 48, 28}, {32, 0, 0, 60, 40},
      {24, 14, 14, 40, 36}, {8, 10, 8, 51, 31}, {24, 30, 8, 20, 31}};
  for (const Case& c : cases) {
    Image img = BorderImage(c.bpp == 8 ? 24 : c.bpp);
    float s1[4] = {-1, -1, -1, -1}, s2[4] = {-1, -1, -1, -1};
    int32_t n1[4] = {-1, -1, -1, -1}, n2[4] = {-1, -1, -1, -1};
    const int32_t r1 = fn(0xFFFFFF, img.data.data(), &s1[0], &s1[1], &s1[2], &s1[3], Int32Pair{60, 40},
                          Int32Pair{c.bpp, img.stride}, Int32Pair{c.left, c.top},
                          Int32Pair{c.right, c.bottom}, &n1[0], &n1[1], &n1[2], &n1[3]);
    const int32_t r2 = tn::analysis::ComputeEdgesScore(
        0xFFFFFF, img.data.data(), 60, 40, c.bpp, img.stride, c.left, c.top, c.right, c.bottom,
        s2[0], s2[1], s2[2], s2[3], n2[0], n2[1], n2[2], n2[3]);
    EXPECT_EQ(r1, r2) << c.left << "," << c.top;
    // The scores are compared exactly, without a tolerance, because both paths should do the same
    // arithmetic on the same input. Checking each side separately also catches output pointers
    // passed on in the wrong order.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(s1[k], s2[k]) << c.left << "," << c.top << " side " << k;
      EXPECT_EQ(n1[k], n2[k]) << c.left << "," << c.top << " side " << k;
    }
  }
  Image img = BorderImage(24);
  float s[4];
  int32_t n[4];
  // One null among otherwise valid output pointers is enough for status 2. The arrays are left
  // uninitialised because nothing reads them afterwards.
  EXPECT_EQ(fn(0, img.data.data(), &s[0], nullptr, &s[2], &s[3], Int32Pair{60, 40},
               Int32Pair{24, img.stride}, Int32Pair{1, 1}, Int32Pair{5, 5}, &n[0], &n[1], &n[2], &n[3]),
            2);
}

TEST(DocumentAnalyzerExports, NormalizeWhiteBackground) {
  auto fn = Lib().Get<NormalizeFn>("DOCUMENTANALYZER_NormalizeWhiteBackground");
  ASSERT_NE(fn, nullptr);
  // The rows sit on both sides of the limits: a pixel turns white when its three channels are all
  // at least 250, and black when all are at most 10. A single channel at 249 or 11 leaves the
  // whole pixel as it was.
  struct Case {
    uint8_t in[4], out[4];
    const char* why;
  } cases[] = {
      {{250, 251, 255, 9}, {255, 255, 255, 9}, "near white"},
      {{249, 255, 255, 9}, {249, 255, 255, 9}, "one channel at 249"},
      {{10, 10, 10, 9}, {0, 0, 0, 9}, "near black"},
      {{10, 11, 0, 9}, {10, 11, 0, 9}, "one channel at 11"},
      {{255, 255, 250, 7}, {255, 255, 255, 7}, "32 bits: the fourth byte kept"},
  };
  for (int bpp : {24, 32})
    for (const Case& c : cases) {
      const int step = bpp / 8;
      // One byte more than three pixels need: 10 bytes at 24 bits, 13 at 32. The full size is
      // passed as the stride, so the extra byte acts as row padding that must survive.
      std::vector<uint8_t> row(3 * step + 1, 0x77);
      // At 24 bits only three bytes are copied, so the fourth value of a case plays no part there.
      std::memcpy(&row[step], c.in, step);  // the second of three pixels
      EXPECT_EQ(fn(row.data(), 3, 1, bpp, static_cast<int32_t>(row.size())), 0);
      EXPECT_EQ(0, std::memcmp(&row[step], c.out, 3)) << bpp << " " << c.why;
      if (bpp == 32) {
        EXPECT_EQ(row[step + 3], c.in[3]) << c.why;
      }
      EXPECT_EQ(row[0], 0x77);  // (0x77, 0x77, 0x77) is neither
      EXPECT_EQ(row.back(), 0x77);  // past the width
    }
  // A negative stride walks upwards from the given row.
  std::vector<uint8_t> image = {252, 252, 252, 5, 5, 5};  // row 0, row 1 (3 bytes each)
  // The pointer names the second row in memory, and a stride of -3 leads back to the first. Both
  // stay inside the six bytes, and both rows must change.
  EXPECT_EQ(fn(image.data() + 3, 1, 2, 24, -3), 0);
  EXPECT_EQ(image, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
  // 8 bits, or a size of 0: nothing changes, still 0.
  std::vector<uint8_t> gray = {252, 252, 252, 3, 3, 3};
  // The values 252 and 3 would become 255 and 0 if the pixels were processed, so an unchanged
  // buffer proves the early return. A negative width is covered too.
  for (auto args : {std::vector<int>{2, 1, 8}, {0, 1, 24}, {2, 0, 24}, {-1, 1, 24}})
    EXPECT_EQ(fn(gray.data(), args[0], args[1], args[2], 6), 0);
  EXPECT_EQ(gray, (std::vector<uint8_t>{252, 252, 252, 3, 3, 3}));
  // A null image gives 0 here, whereas the two exports tested above answer null pointers with 2.
  EXPECT_EQ(fn(nullptr, 2, 2, 24, 6), 0);
}

TEST(DocumentAnalyzerExports, PixelIntentsAndClearCache) {
  auto intents = Lib().Get<GetPixelIntentsFn>("DOCUMENTANALYZER_GetPixelIntents");
  auto clear = Lib().Get<ClearCacheFn>("DOCUMENTANALYZER_ClearCache");
  ASSERT_NE(intents, nullptr);
  ASSERT_NE(clear, nullptr);
  Image white(50, 40, 32, 255);
  Record rec(30, 20);
  rec.m.optionFlags = uint64_t{1} << 11;
  ASSERT_EQ(intents(white.data.data(), 50, 40, 32, white.stride, 5, 6, 30, 20, &rec.m), 0);
  EXPECT_EQ(rec.m.pixelIntent, 4);
  EXPECT_EQ(rec.m.cacheWord, 1u);
  // ClearCache leaves the record alone: the next call still uses the cached measures.
  clear();
  // The same buffer turns black, so measuring it again would find no white pixels at all.
  white.FillAll(0, 0, 0);
  ASSERT_EQ(intents(white.data.data(), 50, 40, 32, white.stride, 5, 6, 30, 20, &rec.m), 0);
  EXPECT_EQ(rec.m.pixelIntent, 4);
  // 600 is the full 30 x 20 region from the first call, each pixel counted once.
  EXPECT_EQ(rec.m.whiteCount, 600);
  // Left 25 plus width 30 reaches 55, past the image width of 50, so the region is refused even
  // though the record already holds cached measures.
  EXPECT_EQ(intents(white.data.data(), 50, 40, 32, white.stride, 25, 6, 30, 20, &rec.m), 2);
}

}  // namespace
