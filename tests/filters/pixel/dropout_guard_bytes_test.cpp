// Guard bytes around every buffer of the dropout, quantization, fill, transform, scaling and
// 1-bit region exports: only the bits each export may write change, with rows top-down and
// bottom-up; the source buffers do not change at all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"

namespace {

// width x height pixels with two guard rows above and below and `pad` guard bytes after
// each row; a negative sign lays the rows out bottom-up.
struct Canvas {
  // The constructor initialises members in this declaration order. magnitude is computed from
  // rowBytes and memory is sized from magnitude, so reordering them would read a value before it
  // is set.
  int width, height, bpp, rowBytes, magnitude, sign;
  std::vector<uint8_t> memory;
  Canvas(int w, int h, int depth, int sign_, uint64_t seed, int pad = 5)
      : width(w), height(h), bpp(depth), rowBytes(tnfilters_test::PackedRow(w, depth)),
        magnitude(rowBytes + pad), sign(sign_), memory(static_cast<size_t>(magnitude) * (h + 4)) {
    // The seed makes the contents repeatable. Random bytes, guards included, reveal a stray write
    // unless it happens to store the value already there.
    tntest::Rng rng(seed);
    for (auto& b : memory) b = static_cast<uint8_t>(rng.below(256));
  }
  int stride() const { return sign * magnitude; }
  // Maps y from -2 to height + 1 onto memory rows 0 to height + 3. With height 9 laid out
  // bottom-up, row 0 is memory row 10 and row 8 is memory row 2, so adding the negative stride to
  // a row's address leads to the next row of the picture.
  int MemoryRow(int y) const { return sign > 0 ? y + 2 : height + 1 - y; }
  uint8_t* row(int y) { return memory.data() + static_cast<size_t>(MemoryRow(y)) * magnitude; }
  uint8_t* bits() { return row(0); }
  // Overwrites the pixel bytes only, so the guards stay random. The pattern restarts at the left
  // of each row.
  void Fill(const std::vector<uint8_t>& pixel) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < rowBytes; ++x) row(y)[x] = pixel[x % pixel.size()];
  }
};

// Which bits of byte x of row y an export may change (0 = none).
using Allowed = std::function<uint8_t(int y, int x)>;

Allowed Nothing() { return [](int, int) -> uint8_t { return 0; }; }
Allowed Bytes(int top, int rows, int first, int count) {
  return [=](int y, int x) -> uint8_t {
    return y >= top && y < top + rows && x >= first && x < first + count ? 0xFF : 0;
  };
}
// Pixel 0 is the highest bit of byte 0. Bits(1, 4, 3, 13) allows pixels 3 to 15 of rows 1 to 4:
// mask 0x1F in byte 0, 0xFF in byte 1 and 0 from byte 2 on.
Allowed Bits(int top, int rows, int left, int width) {
  return [=](int y, int x) -> uint8_t {
    if (y < top || y >= top + rows) return 0;
    uint8_t mask = 0;
    for (int b = 0; b < 8; ++b)
      if (8 * x + b >= left && 8 * x + b < left + width) mask |= static_cast<uint8_t>(0x80 >> b);
    return mask;
  };
}

// Counts the bits outside `allowed` that changed; rows -2..height+1, all bytes.
int Trespass(const Canvas& before, Canvas& after, const Allowed& allowed) {
  // Goes up by one for each byte with a forbidden change, however many of its bits differ.
  int bad = 0;
  for (int y = -2; y < after.height + 2; ++y) {
    // One offset serves both canvases because `before` is a copy of `after` and has the same
    // layout.
    const size_t at = static_cast<size_t>(after.MemoryRow(y)) * after.magnitude;
    for (int x = 0; x < after.magnitude; ++x) {
      const uint8_t changed = before.memory[at + x] ^ after.memory[at + x];
      if (changed & ~allowed(y, x)) ++bad;
    }
  }
  return bad;
}

struct Case {
  std::string name;
  Canvas image;                    // changed in place, or the source
  Allowed imageAllowed;
  std::vector<Canvas> destination; // zero or one
  Allowed destinationAllowed;
  // The canvases arrive as arguments because the case holds its own copies; a lambda that captured
  // the local canvas by reference would outlive it. The pointer is null when destination is empty.
  std::function<int32_t(Canvas&, Canvas*)> run;
};

std::vector<Case> Cases(int sign) {
  std::vector<Case> cases;
  auto add = [&](std::string name, Canvas image, Allowed a, std::vector<Canvas> dst, Allowed d,
                 std::function<int32_t(Canvas&, Canvas*)> run) {
    cases.push_back({std::move(name), std::move(image), std::move(a), std::move(dst), std::move(d),
                     std::move(run)});
  };
  {
    Canvas c(20, 9, 24, sign, 1);
    c.Fill({255, 0, 0});  // blue
    // Columns 3 to 13 at three bytes each are bytes 9 to 41, in rows 2 to 6.
    add("ColorDropout type 2", c, Bytes(2, 5, 3 * 3, 11 * 3), {}, Nothing(),
        [](Canvas& i, Canvas*) {
          return TOVANICFILTERS_ColorDropout(i.bits(), 20, 9, 24, i.stride(), 3, 2, 11, 5, 2);
        });
  }
  {
    Canvas c(13, 8, 32, sign, 2);
    c.Fill({0, 0, 255, 0});  // red
    // The allowed range takes in the fourth byte of each pixel, so this case does not check
    // whether that byte is kept.
    add("ColorDropout type 13", c, Bytes(1, 4, 4, 7 * 4), {}, Nothing(),
        [](Canvas& i, Canvas*) {
          return TOVANICFILTERS_ColorDropout(i.bits(), 13, 8, 32, i.stride(), 1, 1, 7, 4, 13);
        });
  }
  {
    Canvas c(9, 7, 48, sign, 3);
    c.Fill({0xFF, 0xFF, 0, 0, 0, 0});  // red first at 16 bits
    add("ColorDropout type 0, 48 bpp", c, Bytes(2, 3, 6, 6 * 5), {}, Nothing(),
        [](Canvas& i, Canvas*) {
          return TOVANICFILTERS_ColorDropout(i.bits(), 9, 7, 48, i.stride(), 1, 2, 5, 3, 0);
        });
  }
  {
    Canvas c(15, 9, 24, sign, 4);
    c.Fill({10, 20, 30});
    // In a uniform image every pixel is connected to the start point, so only the region's limits
    // can stop the fill.
    add("FloodFill 24 bpp", c, Bytes(1, 6, 2 * 3, 9 * 3), {}, Nothing(), [](Canvas& i, Canvas*) {
      return TOVANICFILTERS_FloodFill(i.bits(), 5, 3, 0xFF445566u, 24, i.stride(), 2, 1, 9, 6);
    });
  }
  {
    Canvas c(29, 7, 1, sign, 5);
    c.Fill({0xFF});
    add("FloodFill 1 bpp", c, Bits(1, 4, 3, 13), {}, Nothing(), [](Canvas& i, Canvas*) {
      return TOVANICFILTERS_FloodFill(i.bits(), 9, 2, 0xFF000000u, 1, i.stride(), 3, 1, 13, 4);
    });
  }
  {
    Canvas c(11, 6, 8, sign, 6);
    c.Fill({0x40});
    // The region is columns 4 to 10 of 11 and all six rows, so guard bytes adjoin it on the right,
    // above and below. The start point is its last pixel.
    add("FloodFill 8 bpp", c, Bytes(0, 6, 4, 7), {}, Nothing(), [](Canvas& i, Canvas*) {
      return TOVANICFILTERS_FloodFill(i.bits(), 10, 5, 0x99u, 8, i.stride(), 4, 0, 7, 6);
    });
  }
  for (int nibbles = 0; nibbles < 2; ++nibbles) {
    Canvas src(13, 6, 24, sign, 7);
    // The opposite sign gives source and destination different row orders, so an export that used
    // one stride's direction for both would write outside the rows.
    Canvas dst(13, 6, nibbles ? 4 : 8, -sign, 8);
    add(nibbles ? "Quantize4" : "Quantize8", src, Nothing(), {dst},
        [nibbles](int y, int x) -> uint8_t {
          if (y < 0 || y >= 6) return 0;
          if (!nibbles) return x < 13 ? 0xFF : 0;
          // Thirteen pixels of four bits fill bytes 0 to 5 and the high half of byte 6; the low
          // half belongs to no pixel and must stay.
          return x < 6 ? 0xFF : (x == 6 ? 0xF0 : 0);
        },
        [nibbles](Canvas& s, Canvas* d) {
          auto q = nibbles ? TOVANICFILTERS_Quantize4 : TOVANICFILTERS_Quantize8;
          return q(s.bits(), 13, 6, s.stride(), d->bits(), d->stride(), 16, 0, nullptr, nullptr, 1);
        });
  }
  {
    Canvas src(10, 5, 24, sign, 9), dst(10, 5, 8, sign, 10);
    add("Reduce216", src, Nothing(), {dst}, Bytes(0, 5, 0, 10), [](Canvas& s, Canvas* d) {
      return TOVANICFILTERS_Reduce216(s.bits(), 10, 5, s.stride(), d->bits(), d->stride());
    });
  }
  for (int bpp : {8, 1}) {
    Canvas src(21, 11, bpp, sign, 11), dst(17, 9, bpp, -sign, 12);
    const int magnitude = dst.magnitude;
    // The allowance spans the whole stride, padding included, so here only the two guard rows
    // above and below are protected.
    add("Transform " + std::to_string(bpp) + " bpp", src, Nothing(), {dst},
        Bytes(0, 9, 0, magnitude), [bpp](Canvas& s, Canvas* d) {
          return TOVANICFILTERS_Transform(s.bits(), 21, 11, s.stride(), d->bits(), 17, 9,
                                          d->stride(), bpp, 255, 0.8f, 0.3f, -0.3f, 0.8f, 4, -2);
        });
  }
  {
    Canvas src(64, 40, 1, sign, 13), dst(16, 12, 8, -sign, 14, 3);
    // At scale 0.25 the 64 columns become 16 and the 40 rows become 10. The export is told of 12
    // destination rows, and all 12 may change.
    add("DownScale1to8", src, Nothing(), {dst}, Bytes(0, 12, 0, 16), [](Canvas& s, Canvas* d) {
      return TOVANICFILTERS_DownScale1to8(s.bits(), s.stride(), 64, 40, d->bits(), 12,
                                          d->stride(), 0.25f);
    });
  }
  {
    Canvas src(40, 20, 1, sign, 15), dst(61, 30, 1, sign, 16, 1);
    // 61 pixels need 8 bytes, leaving three spare bits in the last. The allowance is by whole
    // bytes, so those bits may change; the single padding byte may not.
    add("PixScaleBinary", src, Nothing(), {dst}, Bytes(0, 30, 0, 8), [](Canvas& s, Canvas* d) {
      return TOVANICFILTERS_PixScaleBinary(s.bits(), s.stride(), 40, 20, d->bits(), 61, 30,
                                           d->stride());
    });
  }
  {
    Canvas image(37, 9, 1, sign, 17), src(19, 5, 1, -sign, 18);
    // The source sits in the image slot, where nothing may change, and the written image in the
    // destination slot. Pixels 5 to 23 give mask 0x07 in byte 0 and whole bytes 1 and 2.
    add("SetRegion_1", src, Nothing(), {image}, Bits(2, 5, 5, 19), [](Canvas& s, Canvas* d) {
      return TOVANICFILTERS_SetRegion_1(d->bits(), s.bits(), 37, 9, d->stride(), 5, 2,
                                        s.stride(), 19, 5);
    });
  }
  for (int flags = 0; flags < 4; ++flags) {
    Canvas image(37, 9, 1, sign, 19), src(22, 4, 1, sign, 20);
    // Bit 0 and bit 1 of flags become the last two arguments, so the loop covers their four
    // combinations. With both 0 the export must succeed and write nothing.
    add("SetRegion_1Ex flags " + std::to_string(flags), src, Nothing(), {image},
        flags ? Bits(3, 4, 11, 22) : Nothing(), [flags](Canvas& s, Canvas* d) {
          return TOVANICFILTERS_SetRegion_1Ex(d->bits(), s.bits(), d->stride(), 11, 3, s.stride(),
                                              22, 4, flags & 1, flags >> 1);
        });
  }
  {
    Canvas c(30, 8, 1, sign, 21);
    // Only 6 of the 8 rows are passed, so rows 6 and 7 act as further guards. Padding within the
    // cleared rows may change.
    add("Clear_1", c, Bytes(0, 6, 0, c.magnitude), {}, Nothing(), [](Canvas& i, Canvas*) {
      return TOVANICFILTERS_Clear_1(i.bits(), i.stride(), 6, 1);
    });
  }
  return cases;
}

TEST(DropoutFamilyGuardBytes, OnlyTheRegionChanges) {
  for (int sign : {1, -1}) {
    for (Case& c : Cases(sign)) {
      SCOPED_TRACE(c.name + (sign > 0 ? " top-down" : " bottom-up"));
      // Both copies must be taken before the run, as the export works on the case's own canvases.
      const Canvas imageBefore = c.image;
      const std::vector<Canvas> dstBefore = c.destination;
      Canvas* dst = c.destination.empty() ? nullptr : &c.destination[0];
      EXPECT_EQ(c.run(c.image, dst), 0);
      EXPECT_EQ(Trespass(imageBefore, c.image, c.imageAllowed), 0);
      if (dst) {
        EXPECT_EQ(Trespass(dstBefore[0], *dst, c.destinationAllowed), 0);
      }
      // Something was written where it should be.
      const bool changed = c.image.memory != imageBefore.memory ||
                           (dst && dst->memory != dstBefore[0].memory);
      // Without this check an export that did nothing would pass. The exception is matched by
      // name, so it must agree with the string built in Cases.
      EXPECT_EQ(changed, c.name != "SetRegion_1Ex flags 0");
    }
  }
}

}  // namespace
