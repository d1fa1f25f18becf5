// The worked examples and edge cases of the region effects, one table or group per family:
// emboss and engrave at a 200|50 step, flat areas and the 16-bit offset; noise ranges, the
// reseeding and the draw seam; the artistic effects' pixels; the distortions' fixed points
// and wave shifts; relief around a white pixel; mosaic cells and scan lines; contours.
#include <gtest/gtest.h>

#include <functional>

#include "effect_exports_table.h"

using namespace pixel_test;

namespace {

// An image whose colour samples all hold value(x, y) (alpha 0x5A, or 0x5A5A at 64 bpp).
Raw Picture(int w, int h, int bpp, const std::function<int(int, int)>& value) {
  Raw img(w, h, bpp, w * bpp / 8 + 2, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.px(x, y);
      const int v = value(x, y);
      if (bpp >= 48) {
        for (int c = 0; c < bpp / 16; ++c) {
          const int s = c == 3 ? 0x5A5A : v;
          p[2 * c] = static_cast<uint8_t>(s), p[2 * c + 1] = static_cast<uint8_t>(s >> 8);
        }
      } else {
        for (int c = 0; c < bpp / 8; ++c) p[c] = static_cast<uint8_t>(c == 3 ? 0x5A : v);
      }
    }
  return img;
}

int Sample(Raw& img, int x, int y, int c = 0) { return Samples(img, x, y)[c]; }

// The colour samples of one column (8 bpp: the byte; deeper: sample 0) from row 0 down.
std::vector<int> Row(Raw& img, int y, int c = 0) {
  std::vector<int> out;
  for (int x = 0; x < img.width; ++x) out.push_back(Sample(img, x, y, c));
  return out;
}

using Effect8 = std::function<int(Raw&)>;

TEST(EmbossEffects, StepFlatAndOffsets) {
  // 6 x 4, columns 0-2 hold 200 and 3-5 hold 50; rows 1 and 2 are computed.
  struct Case {
    const char* what;
    decltype(&TOVANICFILTERS_Emboss) member;
    std::vector<int> row;  // rows 1 and 2
  } cases[] = {
      {"emboss", TOVANICFILTERS_Emboss, {128, 128, 255, 128, 128, 50}},
      {"engrave", TOVANICFILTERS_Engrave, {128, 128, 22, 128, 128, 50}},
      {"emboss more", TOVANICFILTERS_EmbossMore, {200, 128, 255, 255, 128, 50}},
      {"engrave more", TOVANICFILTERS_EngraveMore, {200, 128, 0, 0, 128, 50}},
  };
  for (const Case& c : cases) {
    for (int bpp : {8, 24}) {
      Raw img = Picture(6, 4, bpp, [](int x, int) { return x < 3 ? 200 : 50; });
      ASSERT_EQ(c.member(img.bits(), 0x808080, 6, 4, bpp, img.stride, 0, 0, 6, 4), 0) << c.what;
      for (int ch = 0; ch < bpp / 8; ++ch) {
        EXPECT_EQ(Row(img, 1, ch), c.row) << c.what << " bpp " << bpp;
        EXPECT_EQ(Row(img, 2, ch), c.row) << c.what << " bpp " << bpp;
        EXPECT_EQ(Row(img, 0, ch), (std::vector<int>{200, 200, 200, 50, 50, 50})) << c.what;
      }
    }
    // Flat areas take the offset colour: 0 and 0xFFFFFF.
    for (uint32_t colour : {0u, 0xFFFFFFu}) {
      Raw flat = Picture(5, 5, 32, [](int, int) { return 77; });
      ASSERT_EQ(c.member(flat.bits(), colour, 5, 5, 32, flat.stride, 0, 0, 5, 5), 0);
      EXPECT_EQ(Samples(flat, 1, 2), (std::vector<int>{int(colour & 255), int(colour & 255), int(colour & 255), 0x5A}))
          << c.what;
      EXPECT_EQ(Samples(flat, 4, 2)[0], 77) << c.what << ": last column";
    }
  }
  // At 48 bpp the blue byte 0x80 adds 32896 to the third word.
  Raw deep = Picture(4, 3, 48, [](int, int) { return 1000; });
  ASSERT_EQ(TOVANICFILTERS_Emboss(deep.bits(), 0x000080, 4, 3, 48, deep.stride, 0, 0, 4, 3), 0);
  EXPECT_EQ(Samples(deep, 0, 1), (std::vector<int>{0, 0, 32896}));
  EXPECT_EQ(Samples(deep, 3, 1), (std::vector<int>{1000, 1000, 1000}));
  // The plain members at 64 bpp stop two columns short; the alpha word stays.
  Raw wide = Picture(4, 3, 64, [](int, int) { return 1000; });
  ASSERT_EQ(TOVANICFILTERS_Emboss(wide.bits(), 0x808080, 4, 3, 64, wide.stride, 0, 0, 4, 3), 0);
  EXPECT_EQ(Samples(wide, 1, 1), (std::vector<int>{32896, 32896, 32896, 0x5A5A}));
  EXPECT_EQ(Samples(wide, 2, 1), (std::vector<int>{1000, 1000, 1000, 0x5A5A}));
  // Engrave and EngraveMore leave 48 and 64 bpp as they were.
  for (auto member : {TOVANICFILTERS_Engrave, TOVANICFILTERS_EngraveMore})
    for (int bpp : {48, 64}) {
      Raw img = Picture(5, 5, bpp, [](int x, int y) { return x * 1000 + y; });
      const auto before = img.data;
      EXPECT_EQ(member(img.bits(), 0x808080, 5, 5, bpp, img.stride, 0, 0, 5, 5), 0);
      EXPECT_EQ(img.data, before);
    }
}

TEST(EmbossEffects, RegionsBelowTheLeastSize) {
  struct Case { decltype(&TOVANICFILTERS_Emboss) member; int bpp, width, height; const char* what; } cases[] = {
      {TOVANICFILTERS_Emboss, 24, 5, 2, "height 2"},
      {TOVANICFILTERS_Emboss, 24, 1, 5, "width 1"},
      {TOVANICFILTERS_Emboss, 32, 2, 5, "width 2 at 32 bpp"},
      {TOVANICFILTERS_Engrave, 8, 2, 2, "engrave height 2"},
      {TOVANICFILTERS_EmbossMore, 24, 2, 5, "more, width 2"},
      {TOVANICFILTERS_EngraveMore, 8, 2, 5, "engrave more, width 2"},
  };
  tntest::Rng rng(3);
  for (const Case& c : cases) {
    Raw img = MakeImage(6, 6, c.bpp, 1, false, rng);
    const auto before = img.data;
    EXPECT_EQ(c.member(img.bits(), 0x808080, 6, 6, c.bpp, img.stride, 1, 1, c.width, c.height), 0) << c.what;
    EXPECT_EQ(img.data, before) << c.what;
  }
  // Width 2 at 24 bpp is enough for the plain members: column 0 is computed.
  Raw img = Picture(2, 3, 24, [](int x, int) { return x ? 50 : 200; });
  ASSERT_EQ(TOVANICFILTERS_Emboss(img.bits(), 0x808080, 2, 3, 24, img.stride, 0, 0, 2, 3), 0);
  EXPECT_EQ(Sample(img, 0, 1), 255);
}

// ---- Noise and diffusion

// A seam whose every draw is `value`.
struct FixedDraw {
  static inline int value = 0;
  static int Rand() { return value; }
  static void Srand(unsigned) {}
  static std::time_t Time(std::time_t*) { return 0; }
};

TEST(NoiseEffects, AddNoiseRangesAndAlpha) {
  // Amount 20 on white: 235 .. 255, about half cut to 255 (21 of the 41 offsets); on black
  // 0 .. 20. The platform's own generator.
  for (int base : {255, 0}) {
    Raw img = Picture(64, 64, 32, [&](int, int) { return base; });
    ASSERT_EQ(TOVANICFILTERS_AddNoise(img.bits(), 20, 64, 64, 32, img.stride, 0, 0, 64, 64), 0);
    int atLimit = 0, low = 255, high = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::vector<int> s = Samples(img, x, y);
        EXPECT_EQ(s[3], 0x5A);
        for (int c = 0; c < 3; ++c) {
          low = std::min(low, s[c]), high = std::max(high, s[c]);
          atLimit += s[c] == base;
        }
      }
    EXPECT_EQ(base ? low : high, base ? 235 : 20);
    EXPECT_EQ(base ? high : low, base);
    EXPECT_NEAR(atLimit / (3.0 * 64 * 64), 21.0 / 41.0, 0.05) << "base " << base;
  }
  // Amount 0 adds nothing, except 1 for a draw of exactly 2147483647.
  static const tn::filters::pixel::RandomSource fixed = {FixedDraw::Rand, FixedDraw::Srand, FixedDraw::Time};
  for (int draw : {0, 1234567, 2147483647}) {
    FixedDraw::value = draw;
    tn::filters::pixel::SetRandomSourceForTesting(&fixed);
    Raw img = Picture(3, 2, 8, [](int x, int) { return 100 + x; });
    EXPECT_EQ(TOVANICFILTERS_AddNoise(img.bits(), 0, 3, 2, 8, img.stride, 0, 0, 3, 2), 0);
    tn::filters::pixel::SetRandomSourceForTesting(nullptr);
    EXPECT_EQ(Row(img, 1), (std::vector<int>{100 + (draw == 2147483647), 101 + (draw == 2147483647),
                                             102 + (draw == 2147483647)}));
  }
}

TEST(NoiseEffects, SameSecondGivesSameResultWithThePlatformGenerator) {
  tntest::Rng rng(8);
  const Raw original = MakeImage(40, 30, 24, 2, false, rng);
  // Each effect twice within one second of the clock. A second boundary may fall between the
  // two calls (often, on a busy machine): the pair is then made again. Only a machine stalled
  // for the whole run could leave every pair split.
  const auto twiceInOneSecond = [&](const std::function<int(Raw&)>& effect) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      Raw first = original, second = original;
      const std::time_t start = std::time(nullptr);
      EXPECT_EQ(effect(first), 0);
      EXPECT_EQ(effect(second), 0);
      if (std::time(nullptr) != start) continue;
      EXPECT_EQ(first.data, second.data);
      EXPECT_NE(first.data, original.data);
      return;
    }
    ADD_FAILURE() << "no two calls within one second";
  };
  twiceInOneSecond([](Raw& r) {
    return TOVANICFILTERS_AddNoise(r.bits(), 30, 40, 30, 24, r.stride, 2, 2, 30, 20);
  });
  twiceInOneSecond([](Raw& r) {
    return TOVANICFILTERS_Diffuse(r.bits(), 0, 40, 30, 24, r.stride, 2, 2, 30, 20);
  });
}

TEST(NoiseEffects, DiffuseBorderAndDistance) {
  tntest::Rng rng(9);
  const Raw original = MakeImage(12, 9, 32, 0, true, rng);
  std::vector<Raw> results;
  for (int distance : {6, 0, -4}) {
    Raw img = original;
    EXPECT_EQ(WithStandInRandom(77, [&] {
                return TOVANICFILTERS_Diffuse(img.bits(), distance, 12, 9, 32, img.stride, 1, 1, 10, 7);
              }),
              0);
    // The region's border ring (rows 1 and 7, columns 1 and 10) keeps its pixels.
    for (int x = 1; x <= 10; ++x) {
      EXPECT_EQ(Samples(img, x, 1), Samples(const_cast<Raw&>(original), x, 1));
      EXPECT_EQ(Samples(img, x, 7), Samples(const_cast<Raw&>(original), x, 7));
    }
    for (int y = 1; y <= 7; ++y) {
      EXPECT_EQ(Samples(img, 1, y), Samples(const_cast<Raw&>(original), 1, y));
      EXPECT_EQ(Samples(img, 10, y), Samples(const_cast<Raw&>(original), 10, y));
    }
    results.push_back(img);
  }
  EXPECT_NE(results[0].data, original.data);
  EXPECT_EQ(results[1].data, results[0].data) << "distance 0 acts as 6";
  EXPECT_EQ(results[2].data, results[0].data) << "a negative distance acts as 6";
  // Distance 1 (half 0): every offset is 0 except for a draw of 2147483647, which gives 1.
  static const tn::filters::pixel::RandomSource fixed = {FixedDraw::Rand, FixedDraw::Srand, FixedDraw::Time};
  for (int draw : {2147483646, 2147483647}) {
    FixedDraw::value = draw;
    tn::filters::pixel::SetRandomSourceForTesting(&fixed);
    Raw img = Picture(4, 4, 8, [](int x, int y) { return 10 * y + x; });
    EXPECT_EQ(TOVANICFILTERS_Diffuse(img.bits(), 1, 4, 4, 8, img.stride, 0, 0, 4, 4), 0);
    tn::filters::pixel::SetRandomSourceForTesting(nullptr);
    // Pixel (1, 1) takes (2, 2); (2, 1) then takes (3, 2); (1, 2) takes (2, 3), (2, 2) takes (3, 3).
    const bool moved = draw == 2147483647;
    EXPECT_EQ(Row(img, 1), (std::vector<int>{10, moved ? 22 : 11, moved ? 23 : 12, 13}));
    EXPECT_EQ(Row(img, 2), (std::vector<int>{20, moved ? 32 : 21, moved ? 33 : 22, 23}));
  }
}

// ---- Artistic effects

TEST(ArtisticEffects, AquaFireHaloMirror) {
  // Aqua: flat stays flat; at a 200|50 step the pixels beside the edge keep their sides.
  Raw flat = Picture(9, 9, 24, [](int, int) { return 90; });
  const auto flatBefore = flat.data;
  EXPECT_EQ(TOVANICFILTERS_Aqua(flat.bits(), 9, 9, 24, flat.stride, 0, 0, 9, 9), 0);
  EXPECT_EQ(flat.data, flatBefore);
  Raw step = Picture(10, 7, 8, [](int x, int) { return x < 5 ? 200 : 50; });
  EXPECT_EQ(TOVANICFILTERS_Aqua(step.bits(), 10, 7, 8, step.stride, 0, 0, 10, 7), 0);
  for (int y = 2; y <= 4; ++y) EXPECT_EQ(Row(step, y), (std::vector<int>{200, 200, 200, 200, 200, 50, 50, 50, 50, 50}));
  Raw small = Picture(4, 9, 8, [](int x, int y) { return x * 40 + y; });
  const auto smallBefore = small.data;
  EXPECT_EQ(TOVANICFILTERS_Aqua(small.bits(), 4, 9, 8, small.stride, 0, 0, 4, 9), 0);
  EXPECT_EQ(small.data, smallBefore) << "width 4";

  // Fire: grey 90 -> blue 60, green 90, red 180; (250, 250, 240) -> (158, 250, 255); blue
  // below red unchanged; 8 bpp unchanged.
  struct FireCase { std::vector<int> in, out; } fire[] = {
      {{90, 90, 90, 7}, {60, 90, 180, 7}},
      {{250, 250, 240, 7}, {158, 250, 255, 7}},
      {{10, 200, 11, 7}, {10, 200, 11, 7}},
  };
  for (const FireCase& c : fire) {
    Raw img = SamplePixel(32, c.in);
    EXPECT_EQ(TOVANICFILTERS_Fire(img.bits(), 1, 1, 32, img.stride, 0, 0, 1, 1), 0);
    EXPECT_EQ(Samples(img), c.out);
  }
  Raw grey = SamplePixel(8, {90});
  EXPECT_EQ(TOVANICFILTERS_Fire(grey.bits(), 1, 1, 8, grey.stride, 0, 0, 1, 1), 0);
  EXPECT_EQ(Samples(grey), std::vector<int>{90});

  // Halo about (5, 5), radius 4 on black: the centre white, 2 away 255 - 127, 4 away nothing.
  Raw halo = Picture(11, 11, 8, [](int, int) { return 0; });
  EXPECT_EQ(TOVANICFILTERS_Halo(halo.bits(), 5, 5, 4, 8, halo.stride, 0, 0, 11, 11), 0);
  EXPECT_EQ(Sample(halo, 5, 5), 255);
  EXPECT_EQ(Sample(halo, 7, 5), 128);
  EXPECT_EQ(Sample(halo, 5, 1), 0);
  EXPECT_EQ(Sample(halo, 8, 8), 0);  // distance 4.24
  Raw none = Picture(5, 5, 24, [](int, int) { return 9; });
  const auto noneBefore = none.data;
  EXPECT_EQ(TOVANICFILTERS_Halo(none.bits(), 2, 2, 0, 24, none.stride, 0, 0, 5, 5), 0);
  EXPECT_EQ(none.data, noneBefore) << "radius 0";
  // An offset region shows the picture of the region cut out at the origin.
  tntest::Rng rng(12);
  Raw big = MakeImage(20, 16, 64, 0, false, rng);
  Raw cut(12, 10, 64, 12 * 8);
  for (int y = 0; y < 10; ++y) std::memcpy(cut.row(y), big.px(3, 2 + y), 12 * 8);
  EXPECT_EQ(TOVANICFILTERS_Halo(big.bits(), 10, 4, 7, 64, big.stride, 3, 2, 12, 10), 0);
  EXPECT_EQ(TOVANICFILTERS_Halo(cut.bits(), 10, 4, 7, 64, cut.stride, 0, 0, 12, 10), 0);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(0, std::memcmp(cut.row(y), big.px(3, 2 + y), 12 * 8)) << y;

  // MirrorRounded on 20 x 20: row 0 has the inset 5 and reaches columns 4 .. 14 only, and
  // the last row is no source. The flag paints what no source reaches white and every alpha
  // opaque; without it those pixels keep their values.
  auto value = [](int x, int y) { return x + 7 * y; };
  for (int flag : {0, 1}) {
    Raw img = Picture(20, 20, 32, value);
    EXPECT_EQ(TOVANICFILTERS_MirrorRounded(img.bits(), flag, 20, 20, 32, img.stride, 0, 0, 20, 20), 0);
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {19, 0}, {15, 0}, {0, 19}, {10, 19}, {19, 19}}) {
      const int v = value(x, y);
      EXPECT_EQ(Samples(img, x, y), flag ? (std::vector<int>{255, 255, 255, 255}) : (std::vector<int>{v, v, v, 0x5A}))
          << flag << " at " << x << "," << y;
    }
    // Sources 1 and 2 both land on column 4 (t = trunc(0.6 k + 4)); the later one wins.
    EXPECT_EQ(Samples(img, 4, 0)[0], value(2, 0));
    EXPECT_EQ(Samples(img, 4, 3)[3], flag ? 255 : 0x5A);
  }
  Raw line = Picture(6, 1, 24, [](int x, int) { return x; });
  EXPECT_EQ(TOVANICFILTERS_MirrorRounded(line.bits(), 1, 6, 1, 24, line.stride, 0, 0, 6, 1), 0);
  EXPECT_EQ(Row(line, 0), std::vector<int>(6, 255)) << "height 1 with the flag";
}

// ---- Geometric distortions

TEST(Distortions, SwirlAndTwirl) {
  tntest::Rng rng(13);
  const Raw original = MakeImage(16, 12, 24, 0, false, rng);
  auto swirl = [&](double strength) {
    Raw img = original;
    EXPECT_EQ(TOVANICFILTERS_Swirl(img.bits(), 16, 12, 24, img.stride, 2, 2, 12, 8, strength), 0);
    return img;
  };
  Raw s = swirl(40);
  Raw& o = const_cast<Raw&>(original);
  // The centre (X = CX, Y = CY: 0-based (7, 5)) and, with an even size, the bottom-right
  // pixel (distance R) keep their values.
  EXPECT_EQ(Samples(s, 7, 5), Samples(o, 7, 5));
  EXPECT_EQ(Samples(s, 13, 9), Samples(o, 13, 9));
  EXPECT_NE(s.data, original.data);
  EXPECT_EQ(swirl(0).data, swirl(1).data) << "strength 0 acts as 1";
  EXPECT_EQ(swirl(500).data, swirl(100).data) << "strength 500 acts as 100";
  Raw one = Picture(9, 9, 8, [](int, int) { return 33; });
  const auto oneBefore = one.data;
  EXPECT_EQ(TOVANICFILTERS_Swirl(one.bits(), 9, 9, 8, one.stride, 0, 0, 9, 9, 60), 0);
  EXPECT_EQ(one.data, oneBefore) << "one colour stays";

  // Twirl: strengths at most 1 share a twist, and so do 100 and above.
  auto twirl = [&](int fill, double strength) {
    Raw img = original;
    EXPECT_EQ(TOVANICFILTERS_Twirl(img.bits(), fill, 16, 12, 24, img.stride, 2, 2, 12, 8, strength), 0);
    return img;
  };
  EXPECT_EQ(twirl(1, -3).data, twirl(1, 1).data);
  EXPECT_EQ(twirl(1, 101).data, twirl(1, 900).data);
  // Sources: the region at 8 bpp, the whole image at 24 and 32 bpp. Outside the region the
  // image holds 7, inside 100 + x.
  for (int bpp : {8, 24, 32}) {
    for (int fill : {0, 1}) {
      Raw img = Picture(30, 30, bpp, [](int x, int y) { return x >= 5 && x < 25 && y >= 5 && y < 25 ? 100 + x : 7; });
      EXPECT_EQ(TOVANICFILTERS_Twirl(img.bits(), fill, 30, 30, bpp, img.stride, 5, 5, 20, 20, 80), 0);
      int outside = 0, white = 0, alphaKept = 0;
      for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 25; ++x) {
          outside += Sample(img, x, y) == 7;
          white += Sample(img, x, y) == 255;
          if (bpp == 32) alphaKept += Samples(img, x, y)[3] == 0x5A;
        }
      if (bpp == 8) {
        EXPECT_EQ(outside, 0) << "8 bpp takes nothing from outside the region";
        EXPECT_EQ(white > 0, fill == 1) << "fill " << fill;
      } else {
        EXPECT_GT(outside, 0) << "bpp " << bpp << " takes sources from the whole image";
      }
      if (bpp == 32) {
        EXPECT_EQ(alphaKept, 400);
      }
    }
  }
  // An image whose far corners turn the 24-bit sources out of the image: white with fill 1.
  Raw corner = Picture(10, 10, 32, [](int, int) { return 40; });
  EXPECT_EQ(TOVANICFILTERS_Twirl(corner.bits(), 1, 10, 10, 32, corner.stride, 0, 0, 10, 10, 100), 0);
  int white = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) white += Samples(corner, x, y) == std::vector<int>{255, 255, 255, 0x5A};
  EXPECT_GT(white, 0);
}

TEST(Distortions, Waves) {
  // HWaves amplitude 10, wavelength 1: columns move up by 8, 9 and 1 rows; the rows left
  // uncovered keep their pixels.
  Raw h = Picture(3, 20, 8, [](int x, int y) { return 50 * x + y; });
  EXPECT_EQ(TOVANICFILTERS_HWaves(h.bits(), 3, 20, 8, h.stride, 0, 0, 3, 20, 10, 1), 0);
  const int shift[3] = {8, 9, 1};
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 20; ++y)
      EXPECT_EQ(Sample(h, x, y), 50 * x + (y + shift[x] < 20 ? y + shift[x] : y)) << x << "," << y;
  // VWaves: row 0 moves left by 8 (its first 8 pixels dropped); row 1 by 9, its first 9
  // pixels landing at the end of row 0.
  Raw v = Picture(20, 3, 24, [](int x, int y) { return 20 * y + x; });
  EXPECT_EQ(TOVANICFILTERS_VWaves(v.bits(), 20, 3, 24, v.stride, 0, 0, 20, 3, 10, 1), 0);
  std::vector<int> row0;
  for (int x = 0; x < 11; ++x) row0.push_back(x + 8);
  for (int x = 0; x < 9; ++x) row0.push_back(20 + x);
  EXPECT_EQ(Row(v, 0), row0);
  // Amplitude and wavelength 0.5 act as 1: every shift trunc(sin(i + 1)) is 0.
  tntest::Rng rng(4);
  for (auto member : {TOVANICFILTERS_HWaves, TOVANICFILTERS_VWaves}) {
    Raw img = MakeImage(15, 11, 48, 2, true, rng);
    const auto before = img.data;
    EXPECT_EQ(member(img.bits(), 15, 11, 48, img.stride, 1, 1, 13, 9, 0.5, 0.5), 0);
    EXPECT_EQ(img.data, before);
  }
  // At 48 bpp the sources are read with the stride in 16-bit units: an odd stride of 13
  // bytes reads row y at 12 y bytes.
  Raw odd(2, 3, 48, 13, 0);
  for (size_t i = 0; i < odd.data.size(); ++i) odd.data[i] = static_cast<uint8_t>(i);
  const auto before = odd.data;
  EXPECT_EQ(TOVANICFILTERS_HWaves(odd.bits(), 2, 3, 48, 13, 0, 0, 2, 3, 0.5, 0.5), 0);
  for (int y = 0; y < 3; ++y)
    for (int b = 0; b < 12; ++b) EXPECT_EQ(odd.data[13 * y + b], before[12 * y + b]) << y << " " << b;
}

// ---- Relief, block and line effects, contours

TEST(Relief, FlatAreasAndAWhitePixel) {
  for (auto [p, out] : {std::pair{0, 50}, {100, 100}, {255, 177}}) {
    Raw img = Picture(5, 4, 24, [&](int, int) { return p; });
    EXPECT_EQ(TOVANICFILTERS_Relief(img.bits(), 5, 4, 24, img.stride, 0, 0, 5, 4), 0);
    EXPECT_EQ(Samples(img, 2, 1), (std::vector<int>{out, out, out}));
    EXPECT_EQ(Samples(img, 0, 1), (std::vector<int>{p, p, p})) << "border ring";
  }
  Raw deep = Picture(3, 3, 48, [](int, int) { return 65535; });
  EXPECT_EQ(TOVANICFILTERS_Relief(deep.bits(), 3, 3, 48, deep.stride, 0, 0, 3, 3), 0);
  EXPECT_EQ(Samples(deep, 1, 1), (std::vector<int>{45617, 45617, 45617}));
  // One white pixel at (3, 3) of a black 7 x 7 region.
  Raw img = Picture(7, 7, 32, [](int x, int y) { return x == 3 && y == 3 ? 255 : 0; });
  EXPECT_EQ(TOVANICFILTERS_Relief(img.bits(), 7, 7, 32, img.stride, 0, 0, 7, 7), 0);
  const int expected[7][7] = {
      {0, 0, 0, 0, 0, 0, 0},       {0, 50, 50, 50, 50, 50, 0},  {0, 50, 0, 0, 50, 50, 0},
      {0, 50, 0, 177, 177, 50, 0}, {0, 50, 50, 177, 255, 50, 0}, {0, 50, 50, 50, 50, 50, 0},
      {0, 0, 0, 0, 0, 0, 0}};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const int border = x == 3 && y == 3 ? 255 : 0;
      const int want = (x == 0 || y == 0 || x == 6 || y == 6) ? border : expected[y][x];
      EXPECT_EQ(Samples(img, x, y), (std::vector<int>{want, want, want, 0x5A})) << x << "," << y;
    }
}

TEST(BlockEffects, PixelizeCells) {
  auto ramp = [](int w, int h) { return Picture(w, h, 8, [w](int x, int y) { return y * w + x; }); };
  // 4 x 4 of 0 .. 15, block 2: the top-left cell 0, 1, 4, 5 -> 2; bottom-right 10, 11, 14, 15 -> 12.
  Raw a = ramp(4, 4);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(a.bits(), 2, 4, 4, 8, a.stride, 0, 0, 4, 4), 0);
  EXPECT_EQ(Row(a, 0), (std::vector<int>{2, 2, 4, 4}));
  EXPECT_EQ(Row(a, 3), (std::vector<int>{10, 10, 12, 12}));
  // Block 12, larger than the region: the whole mean 120 / 16.
  Raw b = ramp(4, 4);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(b.bits(), 12, 4, 4, 8, b.stride, 0, 0, 4, 4), 0);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(b, y), std::vector<int>(4, 7));
  // Block 0 and -5 act as 3.
  Raw three = ramp(7, 5), zero = ramp(7, 5), negative = ramp(7, 5);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(three.bits(), 3, 7, 5, 8, three.stride, 0, 0, 7, 5), 0);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(zero.bits(), 0, 7, 5, 8, zero.stride, 0, 0, 7, 5), 0);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(negative.bits(), -5, 7, 5, 8, negative.stride, 0, 0, 7, 5), 0);
  EXPECT_EQ(zero.data, three.data);
  EXPECT_EQ(negative.data, three.data);
  // Partial cells: 5 columns, block 2: the last cell is column 4 alone (rows 0-1: 4, 9 -> 6);
  // the last row of a 5-row region is a cell of one row (20 .. 24).
  Raw c = ramp(5, 5);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(c.bits(), 2, 5, 5, 8, c.stride, 0, 0, 5, 5), 0);
  EXPECT_EQ(Row(c, 0), (std::vector<int>{3, 3, 5, 5, 6}));
  EXPECT_EQ(Row(c, 4), (std::vector<int>{20, 20, 22, 22, 24}));
  // A left edge inside a cell: region columns 1 .. 6 of a 7-wide ramp, block 3. The partial
  // cell (columns 1, 2; rows 0 .. 2) averages its own six pixels: (1+2+8+9+15+16) / 6 = 8.
  Raw d = ramp(7, 3);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(d.bits(), 3, 7, 3, 8, d.stride, 1, 0, 6, 3), 0);
  EXPECT_EQ(Row(d, 0), (std::vector<int>{0, 8, 8, 11, 11, 11, 13}));
  // Cell rows start above a top that is not a multiple: rows 0 .. 2 make the first cell even
  // when the region starts at row 1 (column 0 .. 2: sum 0+1+2+7+8+9+14+15+16 = 72 -> 8).
  Raw e = ramp(7, 3);
  EXPECT_EQ(TOVANICFILTERS_Pixelize(e.bits(), 3, 7, 3, 8, e.stride, 0, 1, 6, 2), 0);
  EXPECT_EQ(Row(e, 0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Row(e, 1), (std::vector<int>{8, 8, 8, 11, 11, 11, 13}));
}

TEST(BlockEffects, Scanline) {
  for (int h : {4, 5, 1}) {
    Raw img = Picture(3, h, 8, [](int x, int) { return x == 0 ? 200 : x == 1 ? 255 : 1; });
    EXPECT_EQ(TOVANICFILTERS_Scanline(img.bits(), 3, h, 8, img.stride, 0, 0, 3, h), 0);
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(Row(img, y), (y % 2 == 0 && y < h - 1) ? (std::vector<int>{160, 204, 0}) : (std::vector<int>{200, 255, 1}))
          << "height " << h << " row " << y;
  }
  Raw deep = Picture(2, 2, 64, [](int, int) { return 65535; });
  EXPECT_EQ(TOVANICFILTERS_Scanline(deep.bits(), 2, 2, 64, deep.stride, 0, 0, 2, 2), 0);
  EXPECT_EQ(Samples(deep, 1, 0), (std::vector<int>{52428, 52428, 52428, 0x5A5A}));
  EXPECT_EQ(Samples(deep, 1, 1), (std::vector<int>{65535, 65535, 65535, 0x5A5A}));
}

TEST(ContourEffects, UniformAreasAndABrightPixel) {
  Raw uniform = Picture(5, 5, 8, [](int, int) { return 90; });
  Raw c0 = uniform, c128 = uniform, connected = uniform;
  EXPECT_EQ(TOVANICFILTERS_ConnectedContour(connected.bits(), 5, 5, 8, connected.stride, 0, 0, 5, 5), 0);
  EXPECT_EQ(TOVANICFILTERS_Contour(c0.bits(), 0, 5, 5, 8, c0.stride, 0, 0, 5, 5), 0);
  EXPECT_EQ(TOVANICFILTERS_Contour(c128.bits(), 0x80, 5, 5, 8, c128.stride, 0, 0, 5, 5), 0);
  EXPECT_EQ(Row(connected, 2), (std::vector<int>{90, 0, 0, 0, 90}));
  EXPECT_EQ(Row(c0, 2), (std::vector<int>{90, 0, 0, 0, 90}));
  EXPECT_EQ(Row(c128, 2), (std::vector<int>{90, 128, 128, 128, 90}));
  // A pixel of 200 on 50: the gradient 150 there and 0 around it; the Laplacian 255 and 0.
  Raw bright = Picture(5, 5, 8, [](int x, int y) { return x == 2 && y == 2 ? 200 : 50; });
  Raw lap = bright;
  EXPECT_EQ(TOVANICFILTERS_ConnectedContour(bright.bits(), 5, 5, 8, bright.stride, 0, 0, 5, 5), 0);
  EXPECT_EQ(TOVANICFILTERS_Contour(lap.bits(), 0, 5, 5, 8, lap.stride, 0, 0, 5, 5), 0);
  for (int y = 1; y <= 3; ++y) {
    EXPECT_EQ(Row(bright, y), (std::vector<int>{50, 0, y == 2 ? 150 : 0, 0, 50}));
    EXPECT_EQ(Row(lap, y), (std::vector<int>{50, 0, y == 2 ? 255 : 0, 0, 50}));
  }
  // Regions below 3 x 3 stay as they were.
  Raw thin = Picture(5, 5, 24, [](int x, int y) { return x * 30 + y; });
  const auto before = thin.data;
  EXPECT_EQ(TOVANICFILTERS_Contour(thin.bits(), 0x80, 5, 5, 24, thin.stride, 0, 0, 2, 5), 0);
  EXPECT_EQ(TOVANICFILTERS_ConnectedContour(thin.bits(), 5, 5, 24, thin.stride, 0, 0, 5, 2), 0);
  EXPECT_EQ(thin.data, before);
}

}  // namespace
