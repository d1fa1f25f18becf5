// Leptonica bridge: raw buffers to Leptonica images and back, Otsu statistics (checked
// against a numpy version of the same rule) and the per-channel Otsu binarization.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_helpers.h"
#include "support/tn_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The generator is taken by reference, so successive calls continue one sequence: two buffers
// drawn in a row differ, and adding a draw changes the data of whatever follows in the same test.
Bytes RandomBytes(tntest::Rng& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<unsigned char>(rng.next());
  return b;
}

// Column 0 is the top bit of the first byte and a set bit means white. Column 10, for instance, is
// byte 1 shifted right by 7 - 2 = 5. The tests use this as their own reading of the raw layout,
// independent of the bridge.
bool RawWhite(const unsigned char* row, long long x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// The status of pixGetPixel is dropped and v starts at 0, so a failed read looks like a 0 pixel.
// In a 1-bit Pix that is the background, hence coordinates must stay inside the image.
l_uint32 PixAt(Pix* pix, int x, int y) {
  l_uint32 v = 0;
  pixGetPixel(pix, x, y, &v);
  return v;
}

// pixDestroy wants the address of the pointer and nulls it. Here that is the parameter's own copy,
// which is enough because unique_ptr has already given the pointer up.
struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// ---------------------------------------------------------------------------------------
// 1-bit conversions

TEST(PIX1FromRAW, RawBlackBecomesForeground) {
  tntest::Rng rng(31);
  // 45 pixels need 6 bytes, so the stride of 8 leaves random bits after the last column. The two
  // resolutions passed below differ so that swapping them would show.
  const int width = 45, height = 7, stride = 8;
  const Bytes raw = RandomBytes(rng, stride * height);
  PixPtr pix(PIX1FromRAW(raw.data(), width, height, stride, 200, 150));
  ASSERT_TRUE(pix);
  EXPECT_EQ(pixGetDepth(pix.get()), 1);
  EXPECT_EQ(pixGetXRes(pix.get()), 200);
  EXPECT_EQ(pixGetYRes(pix.get()), 150);
  // The polarity turns over on the way: a set raw bit is white, while Leptonica stores black as 1
  // and white as 0.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(PixAt(pix.get(), x, y), RawWhite(raw.data() + y * stride, x) ? 0u : 1u)
          << x << "," << y;
}

// A width of 37 leaves 27 unused bits in the second 32-bit word of a Pix row. Black must count 37
// * 5 = 185 pixels, without the padding, and white must count none.
TEST(PIX1FromRAW, AllWhiteAndAllBlack) {
  const int width = 37, height = 5, stride = 8;
  const Bytes white(stride * height, 0xFF), black(stride * height, 0x00);
  PixPtr w(PIX1FromRAW(white.data(), width, height, stride, 0, 0));
  PixPtr b(PIX1FromRAW(black.data(), width, height, stride, 0, 0));
  ASSERT_TRUE(w && b);
  // Starting at -1 keeps a count that was not written from passing as the expected 0.
  l_int32 n = -1;
  pixCountPixels(w.get(), &n, nullptr);
  EXPECT_EQ(n, 0);
  pixCountPixels(b.get(), &n, nullptr);
  EXPECT_EQ(n, width * height);
}

// Whole bytes are compared, not pixels, so the padding after the last column has to survive both
// inversions as well. The cases set the caller's stride against the length of a Pix row, which is
// a multiple of 4 bytes: 8 for 45 pixels, 4 for 13.
TEST(PIX1FromRAW, RoundTripGivesBackTheBytes) {
  tntest::Rng rng(32);
  struct Case {
    int width, height, stride;
    const char* what;
  } cases[] = {
      {45, 6, 8, "stride equals the line length (one block, pad bits too)"},
      {45, 6, 6, "stride shorter than the line length"},
      {64, 3, 8, "whole words"},
      {13, 4, 2, "narrow"},
      {45, 6, 12, "stride longer than the line: the extra bytes are not written"},
  };
  for (const Case& c : cases) {
    const Bytes raw = RandomBytes(rng, static_cast<size_t>(c.stride) * c.height);
    PixPtr pix(PIX1FromRAW(raw.data(), c.width, c.height, c.stride, 300, 300));
    ASSERT_TRUE(pix) << c.what;
    // pixGetWpl counts 32-bit words. A width of 45 takes 2 words, so line is 8: with stride 12,
    // bytes 8 to 11 of a row are beyond what the Pix can supply.
    const size_t line = static_cast<size_t>(pixGetWpl(pix.get())) * 4;
    // The filler marks bytes the call leaves alone. With stride 12 the last four bytes of a row
    // must still hold 0x5A, while shorter strides are overwritten completely.
    Bytes back(raw.size(), 0x5A);
    PIX1ToRAW(pix.get(), back.data(), c.stride, false);
    for (int y = 0; y < c.height; ++y)
      for (int i = 0; i < c.stride; ++i) {
        const size_t k = static_cast<size_t>(y) * c.stride + i;
        ASSERT_EQ(back[k], static_cast<size_t>(i) < line ? raw[k] : 0x5A)
            << c.what << " row " << y << " byte " << i;
      }
    // Not destroyed: the Pix is as it was.
    PixPtr again(PIX1FromRAW(raw.data(), c.width, c.height, c.stride, 300, 300));
    // pixEqual reports through this flag, so it starts at 0 and a failed comparison counts as a
    // difference.
    l_int32 same = 0;
    pixEqual(pix.get(), again.get(), &same);
    EXPECT_TRUE(same) << c.what;
    // Destroyed by the call (LeakSanitizer checks that it is freed).
    Bytes back2(raw.size(), 0x5A);
    // With the last argument true the call destroys the Pix. Ownership therefore has to leave the
    // smart pointer through release(), otherwise the deleter would destroy it a second time.
    PIX1ToRAW(again.release(), back2.data(), c.stride, true);
    EXPECT_EQ(back2, back) << c.what;
  }
}

// The pointer given with a negative stride addresses the row that is handled first, here the last
// one in memory at offset 4 * 3 = 12. Row y is then read at 12 - 3 * y, so row 0 of the Pix is the
// bottom row of the buffer.
TEST(PIX1FromRAW, NegativeStrideWalksUp) {
  tntest::Rng rng(33);
  const int width = 20, height = 5, stride = 3;
  const Bytes raw = RandomBytes(rng, stride * height);
  const unsigned char* last = raw.data() + (height - 1) * stride;
  PixPtr pix(PIX1FromRAW(last, width, height, -stride, 0, 0));
  ASSERT_TRUE(pix);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(PixAt(pix.get(), x, y), RawWhite(last - y * stride, x) ? 0u : 1u);
  Bytes back(raw.size(), 0);
  // Writing back needs the same pairing of last row and negative stride. The rows then return to
  // where they came from and the buffer matches byte for byte, including the 4 padding bits of a
  // 20-pixel row.
  PIX1ToRAW(pix.get(), back.data() + (height - 1) * stride, -stride, false);
  EXPECT_EQ(back, raw);
}

TEST(PIX1FromRAW, RegionAndPolarity) {
  tntest::Rng rng(34);
  const int width = 50, height = 9, stride = 8;
  const Bytes raw = RandomBytes(rng, stride * height);
  // The cases cover a region at an unaligned column, full-width rows below the top, the whole
  // image in both polarities, and the single pixel in the bottom right corner (49, 8).
  struct Case {
    int left, top, w, h, blackIs0;
  } cases[] = {{3, 2, 17, 5, 1}, {3, 2, 17, 5, 0}, {0, 1, 50, 7, 1},
               {0, 0, 50, 9, 0}, {0, 0, 50, 9, 1}, {49, 8, 1, 1, 1}};
  for (const Case& c : cases) {
    PixPtr pix(PIX1FromRAW(raw.data(), width, height, stride, 72, 96, c.left, c.top, c.w, c.h,
                           c.blackIs0));
    ASSERT_TRUE(pix);
    ASSERT_EQ(pixGetWidth(pix.get()), c.w);
    ASSERT_EQ(pixGetHeight(pix.get()), c.h);
    EXPECT_EQ(pixGetXRes(pix.get()), 72);
    EXPECT_EQ(pixGetYRes(pix.get()), 96);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool black = !RawWhite(raw.data() + (c.top + y) * stride, c.left + x);
        // blackIs0 chooses which raw bit becomes foreground. With 1 a clear bit gives Pix value 1,
        // with 0 a set bit does, so the same region comes out inverted between the first two
        // cases.
        ASSERT_EQ(PixAt(pix.get(), x, y), (c.blackIs0 ? black : !black) ? 1u : 0u)
            << c.left << "," << c.top << " pixel " << x << "," << y;
      }
  }
  // Regions that leave the image are refused.
  EXPECT_EQ(PIX1FromRAW(raw.data(), width, height, stride, 0, 0, 40, 0, 11, 2, 1), nullptr);
  // The right edge, -1 + 5 = 4, is inside the image, so a check of the far edges alone would let
  // this region through.
  EXPECT_EQ(PIX1FromRAW(raw.data(), width, height, stride, 0, 0, -1, 0, 5, 2, 1), nullptr);
  // Here the bottom edge is out: 5 + 5 = 10 rows of 9. The refusal before these two fails on the
  // right, 40 + 11 = 51 columns of 50.
  EXPECT_EQ(PIX1FromRAW(raw.data(), width, height, stride, 0, 0, 0, 5, 5, 5, 1), nullptr);
  EXPECT_EQ(PIX1FromRAW(nullptr, width, height, stride, 0, 0), nullptr);
  EXPECT_EQ(PIX1FromRAW(raw.data(), 0, height, stride, 0, 0), nullptr);
}

// The Pix has the size of the region, not of the image, and its pixel (0, 0) lands at (left, top).
// The cases differ in alignment: an odd start column, full rows lower down, and rows that start at
// column 0 but stop at 21 of 50.
TEST(PIX1ToRAW, RegionLandsAtItsPlace) {
  tntest::Rng rng(35);
  const int width = 50, height = 9, stride = 8;
  const Bytes image = RandomBytes(rng, stride * height);
  struct Case {
    int left, top, w, h;
    const char* what;
  } cases[] = {{3, 2, 17, 5, "bit by bit"}, {0, 3, 50, 4, "whole rows at an offset"},
               {0, 0, 21, 9, "narrower than the image"}};
  for (const Case& c : cases) {
    // Source rows are packed to whole bytes: 17 pixels take 3, 50 take 7 and 21 take 3.
    const int srcStride = (c.w + 7) / 8;
    const Bytes src = RandomBytes(rng, static_cast<size_t>(srcStride) * c.h);
    PixPtr pix(PIX1FromRAW(src.data(), c.w, c.h, srcStride, 0, 0));
    ASSERT_TRUE(pix);
    // An independent copy taken before the write. Comparing with it afterwards shows that the call
    // leaves the caller's Pix unchanged when it is told not to destroy it.
    PixPtr copy(pixCopy(nullptr, pix.get()));
    // The output starts as the random image, so a pixel written outside the region would differ
    // from the expected background.
    Bytes out = image;
    PIX1ToRAW(pix.get(), out.data(), width, height, stride, c.left, c.top, false);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool in = x >= c.left && x < c.left + c.w && y >= c.top && y < c.top + c.h;
        const bool expect = in ? RawWhite(src.data() + (y - c.top) * srcStride, x - c.left)
                               : RawWhite(image.data() + y * stride, x);
        ASSERT_EQ(RawWhite(out.data() + y * stride, x), expect) << c.what << " " << x << "," << y;
      }
    l_int32 same = 0;
    pixEqual(pix.get(), copy.get(), &same);
    EXPECT_TRUE(same) << c.what;
  }
  // A Pix that would not fit writes nothing (and is still freed when asked).
  Bytes out = image;
  // Ten columns from 45 would end at 55, past the width of 50. A plain pointer is used because the
  // call is told to destroy the Pix; a PixPtr would free it again.
  Pix* big = pixCreate(10, 3, 1);
  PIX1ToRAW(big, out.data(), width, height, stride, 45, 0, true);
  EXPECT_EQ(out, image);
}

// ---------------------------------------------------------------------------------------
// 8- and 24-bit conversions

TEST(PIX8FromRAW, BytesAndResolution) {
  tntest::Rng rng(36);
  // Neither the stride of 17 nor the width of 13 matches the 16 bytes of a Pix row, so the rows
  // cannot be moved as one block. The fractional resolutions passed below are cut, not rounded:
  // 299.9 gives 299.
  const int width = 13, height = 4, stride = 17;
  const Bytes raw = RandomBytes(rng, stride * height);
  PixPtr pix(PIX8FromRAW(raw.data(), width, height, stride, 299.9, 72.2));
  ASSERT_TRUE(pix);
  EXPECT_EQ(pixGetXRes(pix.get()), 299);
  EXPECT_EQ(pixGetYRes(pix.get()), 72);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(PixAt(pix.get(), x, y), raw[y * stride + x]);
  EXPECT_EQ(PIX8FromRAW(nullptr, width, height, stride, 0, 0), nullptr);
}

TEST(PIX8FromRAW, ExTakesOverTheBuffer) {
  tntest::Rng rng(37);
  // Ten 8-bit pixels rounded up to a multiple of 4 give 12 bytes, the row length a Pix needs if it
  // is to use the buffer without moving it.
  const int width = 10, height = 3, line = 12;
  // The buffer comes from malloc because the Pix will own it and Leptonica releases image data
  // with its own deallocator, which is free by default. Memory from new or a vector must not be
  // handed over here.
  auto* buffer = static_cast<unsigned char*>(malloc(line * height));
  for (int i = 0; i < line * height; ++i) buffer[i] = static_cast<unsigned char>(rng.next());
  // The original bytes have to be saved before the call. Afterwards the buffer is the Pix's data,
  // kept in Leptonica's word order with its padding cleared, so it no longer serves as a
  // reference.
  const Bytes raw(buffer, buffer + line * height);
  PixPtr pix(PIX8FromRAWEx(buffer, width, height, 300.0, 200.5));
  ASSERT_TRUE(pix);
  // The same address shows that the image was taken over rather than copied.
  EXPECT_EQ(pixGetData(pix.get()), reinterpret_cast<l_uint32*>(buffer));
  EXPECT_EQ(pixGetYRes(pix.get()), 200);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) ASSERT_EQ(PixAt(pix.get(), x, y), raw[y * line + x]);
    const l_uint32* words = pixGetData(pix.get()) + y * pixGetWpl(pix.get());
    EXPECT_EQ(GET_DATA_BYTE(words, 10), 0);  // pad bytes cleared
    EXPECT_EQ(GET_DATA_BYTE(words, 11), 0);
  }
  // Freed by pixDestroy through the deleter; LeakSanitizer would report the buffer otherwise.
}

// Five pixels take 15 bytes and a Pix row 16. The raw line is read with GET_DATA_BYTE, which
// allows for the byte order inside the words, so byte i must equal raw byte i and no channel is
// swapped.
TEST(PIX24FromRAW, KeepsBlueGreenRedOrder) {
  tntest::Rng rng(38);
  const int width = 5, height = 3, stride = 16;
  const Bytes raw = RandomBytes(rng, stride * height);
  PixPtr pix(PIX24FromRAW(raw.data(), width, height, stride, 96, 96));
  ASSERT_TRUE(pix);
  EXPECT_EQ(pixGetDepth(pix.get()), 24);
  for (int y = 0; y < height; ++y) {
    const l_uint32* line = pixGetData(pix.get()) + y * pixGetWpl(pix.get());
    for (int i = 0; i < 3 * width; ++i) ASSERT_EQ(GET_DATA_BYTE(line, i), raw[y * stride + i]);
  }
}

// ---------------------------------------------------------------------------------------
// Otsu statistics

std::vector<int> Histogram(std::initializer_list<std::pair<int, int>> bins) {
  std::vector<int> h(256, 0);
  // Counts are assigned, not added: if a level is listed twice the later count wins.
  for (auto [level, count] : bins) h[level] = count;
  return h;
}

// With one occupied level no split leaves pixels on both sides, so the result is -1 and the lower
// count 0, while the total is still reported. An empty histogram gives -1 as well.
TEST(OtsuStats, Examples) {
  int total = -1, lower = -1;
  auto single = Histogram({{77, 500}});
  EXPECT_EQ(OtsuStats(single.data(), &total, &lower), -1);
  EXPECT_EQ(total, 500);
  EXPECT_EQ(lower, 0);

  auto empty = Histogram({});
  EXPECT_EQ(OtsuStats(empty.data(), &total, &lower), -1);
  EXPECT_EQ(total, 0);

  // Two equal peaks: every level from 50 to 199 splits them alike; the first wins.
  auto peaks = Histogram({{50, 1000}, {200, 1000}});
  // A split scores lower count * upper count * squared distance of the means. From 50 to 199 that
  // is 1000 * 1000 * 150 * 150 throughout, so only a strictly greater score may replace the best
  // one.
  EXPECT_EQ(OtsuStats(peaks.data(), &total, &lower), 50);
  EXPECT_EQ(total, 2000);
  EXPECT_EQ(lower, 1000);
  // Both outputs are optional, and leaving them out must not alter the level.
  EXPECT_EQ(OtsuStats(peaks.data(), nullptr, nullptr), 50);
}

TEST(OtsuStats, SmallUpperClassMovesTheLevel) {
  // Levels 20..40 hold 10 each, level 25 a peak, 30 pixels far up at 220. The Otsu level is
  // 40 and the pixels at 40 or above (40) are fewer than 7 %, so the level moves to 10 past
  // the first level whose three bins hold more than 40 (k = 24: bins 23, 24, 25).
  auto h = Histogram({{220, 30}});
  for (int i = 20; i <= 40; ++i) h[i] = 10;
  // This replaces the 10 set by the loop. H is 20 * 10 + 400 + 30 = 630; for k = 23 the three bins
  // hold 30, not above 40, and for k = 24 they hold 420, so the result is 24 + 10 = 34.
  h[25] = 400;  // H = 630: 40 / 630 = 6.3 %
  int total = 0, lower = 0;
  EXPECT_EQ(OtsuStats(h.data(), &total, &lower), 34);
  EXPECT_EQ(total, 630);
  EXPECT_EQ(lower, 600);  // the class count of the Otsu level itself
  h[25] = 300;            // H = 530: 40 / 530 = 7.5 %: the level stays
  EXPECT_EQ(OtsuStats(h.data(), &total, &lower), 40);
  // No bin triple outweighs the upper class: the level stays too.
  h[25] = 10;
  h[24] = 25;
  h[26] = 6;
  // H is 251 now, so the 40 pixels from level 40 up are about 16 % and the 7 % test leaves the
  // level where it is.
  EXPECT_EQ(OtsuStats(h.data(), &total, &lower), 40);
}

// The same rule written with numpy, run over random histograms.
TEST(OtsuStats, AgreesWithNumpyReference) {
  tntest::Rng rng(39);
  const int kCount = 400;
  std::vector<std::vector<int>> hists;
  std::ostringstream text;
  for (int n = 0; n < kCount; ++n) {
    std::vector<int> h(256, 0);
    // The four shapes take turns, 100 histograms of each, so that ordinary splits, nearly empty
    // histograms and the 7 % rule all get a share of the sample.
    switch (n % 4) {
      case 0:  // dense noise
        for (auto& v : h) v = static_cast<int>(rng.below(1000));
        break;
      case 1:  // a few occupied levels
        // One to six draws; a level drawn twice adds up. Often only a single level is filled in
        // the end, which covers the -1 result.
        for (int k = 0, m = 1 + static_cast<int>(rng.below(6)); k < m; ++k)
          h[rng.below(256)] += 1 + static_cast<int>(rng.below(5000));
        break;
      case 2: {  // a big dark mass and a small bright tail (the 7 % rule)
        // hi is at most 59 + 20 + 79 = 158, so the tail bin at 200 or above stays clear of the
        // dark mass.
        const int lo = static_cast<int>(rng.below(60)), hi = lo + 20 + static_cast<int>(rng.below(80));
        for (int i = lo; i <= hi; ++i) h[i] = static_cast<int>(rng.below(300));
        h[lo + rng.below(hi - lo + 1)] += static_cast<int>(rng.below(20000));
        h[200 + rng.below(56)] += static_cast<int>(rng.below(2000));
        break;
      }
      default: {  // two broad peaks
        const int c1 = static_cast<int>(rng.below(128)), c2 = 128 + static_cast<int>(rng.below(128));
        for (int i = 0; i < 256; ++i) {
          const int d1 = i - c1, d2 = i - c2;
          // Two clipped parabolas: the first is positive up to 27 levels from c1, the second up to
          // 19 from c2. Clipping at 0 keeps the counts from going negative, and the last term adds
          // noise of 0 to 2.
          h[i] = std::max(0, 3000 - d1 * d1 * 4) + std::max(0, 800 - d2 * d2 * 2) +
                 static_cast<int>(rng.below(3));
        }
      }
    }
    hists.push_back(h);
    // One histogram per line, 256 counts separated by blanks, which is what the script splits on.
    for (int i = 0; i < 256; ++i) text << h[i] << (i == 255 ? '\n' : ' ');
  }
  const std::string in = tntest::TempPath("hists.txt");
  tntest::WriteFile(in, text.str());
  const std::string script = tntest::TempPath("otsu.py");
  // The script prints the final level, H, the lower class count and the plain Otsu level. It skips
  // w == 0 and stops at w == H because an empty class would mean dividing by zero. Level best
  // belongs to the lower count and also to c, the sum from best upwards, so the two overlap in
  // that bin.
  tntest::WriteFile(script, R"PY(
import sys
import numpy as np
for line in open(sys.argv[1]):
    h = np.array([int(v) for v in line.split()], dtype=np.int64)
    levels = np.arange(256, dtype=np.float64)
    H = int(h.sum())
    muT = float(np.sum(levels * h))
    omega = np.cumsum(h)[:255]
    mu0 = np.cumsum(levels * h)[:255]
    best, best_w, best_s = -1, 0, 0.0
    for t in range(255):
        w = int(omega[t])
        if w == 0:
            continue
        if w == H:
            break
        upper = float(H - w)
        d = (muT - float(mu0[t])) / upper - float(mu0[t]) / float(w)
        s = float(w) * upper * (d * d)
        if best < 0 or s > best_s:
            best, best_w, best_s = t, w, s
    result = best
    if best >= 0:
        c = int(h[best:].sum())
        if c / H < 0.07:
            for k in range(1, best - 10):
                if int(h[k - 1] + h[k] + h[k + 1]) > c:
                    result = k + 10
                    break
    print(result, H, best_w, best)
)PY");
  int status = -1;
  const std::string out = tntest::RunOutput(std::string(tntest::kPython) + " " +
                                                tntest::Quote(script) + " " + tntest::Quote(in),
                                            &status);
  // Stops here when the script fails, with its output in the message, since there would be no
  // numbers to compare.
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  int moved = 0;
  for (int n = 0; n < kCount; ++n) {
    int level = 0, total = 0, lower = 0, otsu = 0;
    // A fatal check: after one missing number the remaining values would be matched with the wrong
    // histograms.
    ASSERT_TRUE(lines >> level >> total >> lower >> otsu) << "numpy output ended at " << n;
    int myTotal = -1, myLower = -1;
    const int mine = OtsuStats(hists[n].data(), &myTotal, &myLower);
    EXPECT_EQ(mine, level) << "histogram " << n;
    EXPECT_EQ(myTotal, total) << "histogram " << n;
    EXPECT_EQ(myLower, lower) << "histogram " << n;
    moved += level != otsu;  // the sample must exercise the 7 % rule
  }
  // If no histogram had its level moved, the comparison would pass without having tested that
  // branch.
  EXPECT_GT(moved, 0);
}

TEST(HistogramRect, CountsOneChannelOfARectangle) {
  const Bytes px = {1, 2, 3, 1, 2, 3, 9, 9, 9,   // row 0
                    4, 5, 6, 4, 5, 6, 4, 5, 6};  // row 1
  // Left uninitialised on purpose of the check: a total of exactly 4 requires the call to clear
  // the bins before it counts.
  int h[256];
  HistogramRect(px.data() + 1, 3, 9, 1, 0, 2, 2, h);  // green of columns 1 and 2
  int total = 0;
  for (int v : h) total += v;
  EXPECT_EQ(total, 4);
  EXPECT_EQ(h[2], 1);  // column 0 (also 2) is outside
  EXPECT_EQ(h[9], 1);
  EXPECT_EQ(h[5], 2);
  // A width of 0 counts nothing but must still clear the bins, which hold the four pixels of the
  // previous call.
  HistogramRect(px.data(), 3, 9, 0, 0, 0, 2, h);
  for (int v : h) EXPECT_EQ(v, 0);
}

// ---------------------------------------------------------------------------------------
// Per-channel Otsu binarization

struct Binary {
  int width, height, stride;
  Bytes bits;
  bool Black(int x, int y) const { return !RawWhite(bits.data() + y * stride, x); }
};

// The output stride is one byte longer than the pixels need and the buffer starts at 0x00, all
// black. A byte the function fails to write therefore shows up as ink.
Binary Threshold(const Bytes& src, int bpp, int srcStride, int width, int height, bool dark) {
  Binary out{width, height, (width + 7) / 8 + 1, {}};
  out.bits.assign(static_cast<size_t>(out.stride) * height, 0x00);
  ThresholdOtsuTesseract(src.data(), bpp, srcStride, out.bits.data(), out.stride, width, height,
                         dark);
  return out;
}

// A single grey level cannot be split, so nothing becomes ink. The comparison covers whole rows:
// 20 pixels take 3 bytes, and the padding bits and the spare fourth byte must be 0xFF too.
TEST(ThresholdOtsuTesseract, UniformImageIsWhite) {
  for (int bpp : {8, 24, 32}) {
    const Bytes src(static_cast<size_t>(bpp / 8) * 20 * 6, 128);
    const Binary out = Threshold(src, bpp, bpp / 8 * 20, 20, 6, false);
    EXPECT_EQ(out.bits, Bytes(out.bits.size(), 0xFF)) << bpp;
  }
  // Depths 2 to 7 give no channel: white rows.
  const Bytes src(40, 0);
  const Binary out = Threshold(src, 4, 4, 8, 10, false);
  EXPECT_EQ(out.bits, Bytes(out.bits.size(), 0xFF));
}

TEST(ThresholdOtsuTesseract, DarkTextOnWhite) {
  tntest::Rng rng(40);
  const int width = 40, height = 20;
  // Ink fills columns 9 to 11, 18 to 20 and 27 to 29 of rows 4 to 15. That is 108 of 800 pixels,
  // clearly the smaller side.
  std::vector<bool> ink(width * height);
  for (int y = 4; y < 16; ++y)
    for (int x = 0; x < width; ++x) ink[y * width + x] = (x / 3) % 3 == 0 && x > 5 && x < 35;
  for (int bpp : {8, 24, 32}) {
    const int n = bpp / 8, stride = n * width + 3;
    // The 3 extra bytes of a row stay 0, darker than the ink. Reading them as pixels would shift
    // the counts or show up as black.
    Bytes src(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < n; ++c)
          src[y * stride + x * n + c] = static_cast<unsigned char>(
              ink[y * width + x] ? 20 + rng.below(30) : 215 + rng.below(40));
    // Ink lies between 20 and 49 and paper between 215 and 254 in every channel, so a level
    // between the two groups separates them without error.
    const Binary out = Threshold(src, bpp, stride, width, height, false);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(out.Black(x, y), ink[y * width + x]) << bpp << " bpp at " << x << "," << y;
  }
}

TEST(ThresholdOtsuTesseract, LightTextOnDarkAndTheDarkFlag) {
  const int width = 30, height = 10;
  Bytes src(width * height, 10);
  for (int x = 4; x < 10; ++x) src[5 * width + x] = 240;  // 6 light pixels of 300
  // The minority (light) side is ink.
  Binary out = Threshold(src, 8, width, width, height, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(out.Black(x, y), y == 5 && x >= 4 && x < 10) << x << "," << y;
  // Dark is black: the dark side is ink, whatever its share.
  out = Threshold(src, 8, width, width, height, true);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(out.Black(x, y), !(y == 5 && x >= 4 && x < 10)) << x << "," << y;
}

TEST(ThresholdOtsuTesseract, BalancedChannelsPickTheMostUnbalanced) {
  // Two channels, both split between 25 % and 75 %: only the more unbalanced one (blue,
  // 40 % dark) decides, with its smaller side as ink.
  const int width = 10, height = 10;
  Bytes src(static_cast<size_t>(width) * height * 3);
  // Blue is dark in columns 0 to 3, green in rows 0 to 4, so the two splits cross each other. Red
  // has one level and cannot be split.
  for (int i = 0; i < width * height; ++i) {
    src[3 * i + 0] = i % 10 < 4 ? 30 : 220;  // blue: 40 % dark
    src[3 * i + 1] = i / 10 < 5 ? 30 : 220;  // green: 50 % dark
    src[3 * i + 2] = 128;                    // red: uniform
  }
  const Binary out = Threshold(src, 24, 3 * width, width, height, false);
  // The expected ink depends on the column alone. Had green taken part, the upper and lower five
  // rows would come out differently.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(out.Black(x, y), x < 4) << x << "," << y;
}

}  // namespace
