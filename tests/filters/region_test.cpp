// The 1-bit region copies and clears through the filter library's flat exports, against a
// pixel-by-pixel model of what each must leave in the image.
#include <gtest/gtest.h>

#include <string>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// Fills the whole of data, so padding bits and spare bytes past the width are random too, not tidy
// zeros.
Raw RandomBits(int w, int h, int stride, uint64_t seed) {
  Raw r(w, h, 1, stride);
  tntest::Rng rng(seed);
  for (auto& b : r.data) b = static_cast<uint8_t>(rng.below(256));
  return r;
}

enum class Op { kSetRegion1, kCopyBoth, kCopyBlack, kCopyWhite, kCopyNone };

struct Case {
  Op op;
  int left, top, width, height;
  int stride;
  const char* why;
};

TEST(RegionExports, OneBitCopiesMatchThePixelModel) {
  // A row of 45 pixels takes 6 bytes with 3 padding bits in the last, so the right edge is not
  // byte-aligned; a stride of 8 leaves 2 spare bytes.
  const int kW = 45, kH = 7;
  const Case cases[] = {
      {Op::kSetRegion1, 0, 0, kW, kH, 8, "full width: whole rows copied"},
      {Op::kSetRegion1, 0, 2, kW, 3, -8, "full width, bottom-up rows"},
      {Op::kSetRegion1, 3, 1, 17, 4, 8, "unaligned left, partial bytes on both ends"},
      {Op::kSetRegion1, 8, 0, 16, 7, -8, "byte-aligned region, bottom-up"},
      {Op::kCopyBoth, 5, 1, 30, 5, 8, "both colours: like a plain insert"},
      {Op::kCopyBlack, 1, 0, 40, 6, 8, "black only: never sets a bit"},
      {Op::kCopyWhite, 7, 2, 21, 3, -8, "white only: never clears a bit"},
      {Op::kCopyNone, 0, 0, kW, kH, 8, "neither colour: unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Raw image = RandomBits(kW, kH, c.stride, 11);
    // One byte more than the pixels need: 17 pixels take 3 bytes, so the source stride is 4. Code
    // that assumed packed source rows would read the second row from the wrong place.
    const int sourceStride = (c.width + 7) / 8 + 1;
    Raw source = RandomBits(c.width, c.height, sourceStride, 23);
    // The model starts from the image itself, so pixels outside the rectangle and those the
    // operation skips must keep their old colour.
    Raw expected = image;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool white = source.white(x, y);
        // A black source pixel is copied by kCopyBlack and a white one by kCopyWhite; kCopyNone
        // matches no term, so its expected image stays equal to the start.
        const bool copy = c.op == Op::kSetRegion1 || c.op == Op::kCopyBoth ||
                          (c.op == Op::kCopyBlack && !white) ||
                          (c.op == Op::kCopyWhite && white);
        if (copy) expected.setBit(c.left + x, c.top + y, white);
      }
    int status;
    if (c.op == Op::kSetRegion1) {
      status = TOVANICFILTERS_SetRegion_1(image.bits(), source.bits(), kW, kH, c.stride, c.left,
                                          c.top, sourceStride, c.width, c.height);
    } else {
      const int black = c.op == Op::kCopyBoth || c.op == Op::kCopyBlack;
      const int white = c.op == Op::kCopyBoth || c.op == Op::kCopyWhite;
      status = TOVANICFILTERS_SetRegion_1Ex(image.bits(), source.bits(), c.stride, c.left, c.top,
                                            sourceStride, c.width, c.height, black, white);
    }
    EXPECT_EQ(status, 0);
    // Whole rows copied at full width carry the padding bits too; compare the pixels only.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(image.white(x, y), expected.white(x, y)) << "x " << x << " y " << y;
  }
}

TEST(RegionExports, ClearFillsEveryRowAlongTheStride) {
  for (int stride : {6, -6}) {
    // A non-zero value other than 1 must mean white as well, hence 77.
    for (int white : {0, 1, 77}) {
      // 40 pixels fill 5 bytes and the stride is 6. The call is given no width, so the spare byte
      // of a row must be filled as well.
      Raw r = RandomBits(40, 5, stride, 3);
      EXPECT_EQ(TOVANICFILTERS_Clear_1(r.bits(), stride, 5, white), 0);
      for (uint8_t b : r.data) ASSERT_EQ(b, white ? 0xFF : 0x00) << stride << " " << white;
    }
  }
}

TEST(RegionExports, RefusedArgumentsLeaveTheImageAlone) {
  Raw image = RandomBits(20, 4, 4, 5);
  Raw source = RandomBits(20, 4, 4, 6);
  const auto before = image.data;
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1(nullptr, source.bits(), 20, 4, 4, 0, 0, 4, 8, 2), 2);
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1(image.bits(), nullptr, 20, 4, 4, 0, 0, 4, 8, 2), 2);
  // 15 + 8 = 23 passes the width of 20; the next call fails on height, 3 + 2 = 5 against 4.
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1(image.bits(), source.bits(), 20, 4, 4, 15, 0, 4, 8, 2), 2);
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1(image.bits(), source.bits(), 20, 4, 4, 0, 3, 4, 8, 2), 2);
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1(image.bits(), source.bits(), 20, 4, 4, -1, 0, 4, 8, 2), 2);
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1Ex(image.bits(), nullptr, 4, 0, 0, 4, 8, 2, 1, 1), 2);
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1Ex(image.bits(), source.bits(), 4, -3, 0, 4, 8, 2, 1, 1), 2);
  EXPECT_EQ(TOVANICFILTERS_Clear_1(nullptr, 4, 4, 1), 2);
  EXPECT_EQ(image.data, before);
  // Nothing to do is not an error, whatever the pointers.
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1(nullptr, nullptr, 20, 4, 4, 0, 0, 4, 0, 2), 0);
  // Here the height is 0, in the call above the width. The null pointers that gave 2 earlier give
  // 0, so emptiness is decided before the pointers are refused.
  EXPECT_EQ(TOVANICFILTERS_SetRegion_1Ex(nullptr, nullptr, 4, 0, 0, 4, 8, 0, 1, 1), 0);
  EXPECT_EQ(TOVANICFILTERS_Clear_1(nullptr, 4, 0, 1), 0);
}

}  // namespace
