// Colour dropout: types 0-11 against a numpy single-precision model of the HSV
// classification on a hue x saturation x value chart, the named bound and range cases, and
// the masked types 12-14 on a form drawn by PIL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/ColorDropout.h"

using tnfilters_test::Raw;

namespace {

// The classification model, written from the steps: float32 channels, hue from the first
// channel equal to the maximum, the red hue's remainder in double precision.
const char kModel[] = R"PY(
import sys, numpy as np
f32 = np.float32
path, depth, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
if depth in (24, 32):
    px = np.fromfile(path, np.uint8).reshape(h, w, depth // 8)
    b, g, r = [px[..., i].astype(f32) / f32(255) for i in (0, 1, 2)]
else:
    px = np.fromfile(path, '<u2').reshape(h, w, depth // 16)
    r, g, b = [(px[..., i].astype(np.float64) / 65535.0).astype(f32) for i in (0, 1, 2)]
v = np.maximum(np.maximum(r, g), b)
d = (v - np.minimum(np.minimum(r, g), b)).astype(f32)
nz = d != 0
sd = np.where(nz, d, f32(1))
hr = (60.0 * np.fmod(((g - b) / sd).astype(f32).astype(np.float64), 6.0)).astype(f32)
hg = (((b - r) / sd + f32(2)) * f32(60)).astype(f32)
hb = (((r - g) / sd + f32(4)) * f32(60)).astype(f32)
hue = np.where(r == v, hr, np.where(g == v, hg, hb)).astype(f32)
hue = np.where(hue < 0, hue + f32(360), hue).astype(f32)
hue = np.where(nz, hue, f32(0))
sat = np.where(nz & (v > 0), d / np.where(v > 0, v, f32(1)), f32(0)).astype(f32)
def hue_in(lo, hi):
    lo, hi = f32(lo), f32(hi)
    return ((lo <= hue) & (hue <= hi)) if lo < hi else ((hue >= lo) | (hue <= hi))
main = [(330, 30), (270, 330), (210, 270), (150, 210), (90, 150), (30, 90)]
for t in range(12):
    lo, hi = main[t % 6]
    if t >= 6:
        lo, hi = (lo - 4.5) % 360, (hi + 4.5) % 360
    m = hue_in(lo, hi) & (f32(0.28) <= v) & (v <= f32(1.0)) & (f32(0.15) <= sat) & (sat <= f32(1.0))
    if t >= 6:
        m |= (v >= f32(0.9)) & hue_in((lo - 1) % 360, (hi + 1) % 360) & (f32(0.15) <= sat) & (sat <= f32(1.0))
    m.astype(np.uint8).tofile(path + '.%d' % t)
)PY";

// A chart of hues 0..359 at several saturations and values, then random colours.
Raw Chart(int bpp, uint64_t seed) {
  // At 48 and 64 bpp the samples are 16-bit words with red first, at 24 and 32 bpp bytes with blue
  // first.
  const bool words = bpp >= 48;
  const int bytes = bpp / 8;
  // The values sit on both sides of the model's bounds: saturation 0.15, V 0.28 for the main
  // ranges and V 0.9 for the bright range of types 6 to 11.
  const double sats[] = {0.0, 0.1, 0.149, 0.15, 0.4, 1.0};
  const double vals[] = {0.2, 0.27, 0.28, 0.5, 0.89, 0.9, 1.0};
  const int w = 180;
  // 360 hues, 6 saturations and 7 values make 15120 pixels, or 84 rows of 180. The 40 rows after
  // them hold random colours.
  const int chartPixels = 360 * 6 * 7;
  const int h = chartPixels / w + 40;
  // Five spare bytes per row make the stride differ from the packed row size. At 48 bpp it is
  // 1085, an odd number, so words in odd rows are not aligned; this is why they are stored with
  // memcpy.
  Raw r(w, h, bpp, w * bytes + 5, 0);
  tntest::Rng rng(seed);
  const double top = words ? 65535.0 : 255.0;
  for (int i = 0; i < w * h; ++i) {
    double c[3];
    if (i < chartPixels) {
      // Hue changes fastest, then saturation every 360 pixels, then value every 2160. Pixel 4000
      // has hue 40, saturation index 11 % 6 = 5, which is 1.0, and value index 1, which is 0.27.
      const double hue = i % 360, s = sats[(i / 360) % 6], v = vals[i / 2160];
      const double sector = hue / 60.0;
      // The usual HSV to RGB conversion: k is the 60-degree sector and f the position inside it.
      // Hue 90 gives k = 1 and f = 0.5, so red is q, halfway down from v at full saturation, green
      // is v and blue is p.
      const int k = static_cast<int>(sector);
      const double f = sector - k, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
      const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
      // Rounding to a sample moves colours slightly off their nominal HSV: V 0.28 becomes 71 at 8
      // bits, which is 0.278 and below the bound. The model therefore classifies the stored
      // samples and not these nominal numbers.
      for (int n = 0; n < 3; ++n) c[n] = std::floor(table[k][n] * top + 0.5);
    } else {
      for (double& n : c) n = words ? rng.below(65536) : rng.below(256);
    }
    unsigned char* p = r.px(i % w, i / w);
    if (words) {
      for (int n = 0; n < 3; ++n) {  // red, green, blue
        const uint16_t s16 = static_cast<uint16_t>(c[n]);
        std::memcpy(p + 2 * n, &s16, 2);
      }
      if (bytes == 8) {
        // Alpha is random so that the comparison can tell a kept alpha from one that was set to
        // its maximum.
        const uint16_t a = static_cast<uint16_t>(rng.below(65536));
        std::memcpy(p + 6, &a, 2);
      }
    } else {
      p[0] = static_cast<uint8_t>(c[2]);
      p[1] = static_cast<uint8_t>(c[1]);
      p[2] = static_cast<uint8_t>(c[0]);
      if (bytes == 4) p[3] = static_cast<uint8_t>(rng.below(256));
    }
  }
  return r;
}

TEST(ColorDropout, Types0To11MatchTheSinglePrecisionModel) {
  for (int bpp : {24, 32, 48, 64}) {
    SCOPED_TRACE(bpp);
    Raw chart = Chart(bpp, 7);
    const std::string path = tntest::TempPath("chart" + std::to_string(bpp));
    // The model reshapes the file to height x width x channels, so the rows must be written
    // without their padding.
    tntest::WriteFile(path, dropout_test::Packed(chart));
    // One run of the model writes twelve files, path.0 to path.11, with a byte of 0 or 1 per
    // pixel. Each type below reads its own.
    ASSERT_TRUE(dropout_test::RunPython("dropout_model", kModel,
                                        {path, std::to_string(bpp), std::to_string(chart.width),
                                         std::to_string(chart.height)}));
    const int bytes = bpp / 8;
    for (int type = 0; type < 12; ++type) {
      SCOPED_TRACE(type);
      const std::vector<uint8_t> expected = tntest::ReadFile(path + "." + std::to_string(type));
      ASSERT_EQ(expected.size(), static_cast<size_t>(chart.width) * chart.height);
      // Each type starts from the untouched chart, since the filter paints in place and white left
      // by one type would change the input of the next.
      Raw out = chart;
      ASSERT_EQ(TOVANICFILTERS_ColorDropout(out.bits(), out.width, out.height, bpp, out.stride, 0,
                                            0, out.width, out.height, type),
                0);
      int mismatches = 0, painted = 0;
      for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
          const bool drop = expected[static_cast<size_t>(y) * out.width + x] != 0;
          painted += drop;
          // The expected pixel is either the original bytes, alpha included, or 0xFF throughout.
          // Anything in between counts as a mismatch.
          std::vector<uint8_t> want(chart.px(x, y), chart.px(x, y) + bytes);
          if (drop) std::fill(want.begin(), want.end(), 0xFF);  // alpha to its maximum too
          // mismatches is raised only when the bytes differ, as && skips the right side otherwise.
          // The first four are reported with their position, the rest only counted.
          if (std::memcmp(out.px(x, y), want.data(), bytes) != 0 && ++mismatches < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " drop " << drop;
        }
      EXPECT_EQ(mismatches, 0);
      // Without a lower limit, a filter and a model that both dropped nothing would agree and
      // pass.
      EXPECT_GT(painted, 100);  // the chart holds every family
    }
  }
}

// painted is the classification result. A pixel that is white from the start looks painted either
// way, which the check below allows for.
struct Pixel {
  int type;
  uint8_t blue, green, red;
  bool painted;
  const char* why;
};

TEST(ColorDropout, BoundsRangesAndGreys) {
  // Hue follows from the channels: blue 255, green 155, red 55 gives 240 + 60 * (55 - 155) / 200 =
  // 210. Green 132 under red 255 gives 60 * 132 / 255 = 31.06. Type 6 widens 330..30 by 4.5 to
  // 325.5..34.5, and by one degree more for bright pixels, which is why hue 35 passes only at the
  // higher V.
  const Pixel cases[] = {
      {2, 255, 155, 55, true, "hue exactly 210 is inside type 2"},
      {2, 255, 55, 155, true, "hue exactly 270 is inside type 2"},
      {0, 0, 0, 255, true, "hue 0 in the wrapping range 330..30"},
      {0, 55, 105, 255, true, "hue 15"},
      {0, 105, 55, 255, true, "hue 345"},
      {0, 0, 132, 255, false, "hue 31.06 is past 30"},
      {0, 132, 0, 255, false, "hue 328.94 is short of 330"},
      {6, 120, 190, 240, true, "hue 35 at V 0.94: the bright range reaches 35.5"},
      {6, 60, 95, 120, false, "hue 35 at V 0.47: the main range ends at 34.5"},
      {0, 0, 0, 72, true, "V 0.282 reaches the minimum 0.28"},
      {0, 0, 0, 71, false, "V 0.278 is too dark for every type"},
      {2, 70, 0, 0, false, "dark blue below V 0.28"},
      {3, 255, 255, 255, false, "white is grey"},
      {4, 128, 128, 128, false, "grey has saturation 0"},
      {5, 0, 0, 0, false, "black"},
      {1, 255, 200, 255, true, "magenta at saturation 0.22"},
      {4, 0, 255, 0, true, "pure green"},
      {5, 0, 255, 255, true, "pure yellow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (int bpp : {24, 48}) {
      Raw r(3, 2, bpp, 3 * bpp / 8 + 2, 0x33);
      // Multiplying by 257 maps 0..255 exactly onto 0..65535, because 255 * 257 = 65535. The ratio
      // to the maximum stays the same, so a case keeps its hue, saturation and value at both
      // depths.
      const uint16_t words[3] = {static_cast<uint16_t>(c.red * 257),
                                 static_cast<uint16_t>(c.green * 257),
                                 static_cast<uint16_t>(c.blue * 257)};
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          if (bpp == 24) {
            r.px(x, y)[0] = c.blue, r.px(x, y)[1] = c.green, r.px(x, y)[2] = c.red;
          } else {
            std::memcpy(r.px(x, y), words, 6);
          }
        }
      Raw before = r;
      // The region is the single pixel at column 1, row 0. The five others have the same colour
      // and would be painted too if the region were ignored.
      ASSERT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 3, 2, bpp, r.stride, 1, 0, 1, 1, c.type), 0);
      const bool white = std::all_of(r.px(1, 0), r.px(1, 0) + bpp / 8,
                                     [](uint8_t b) { return b == 0xFF; });
      EXPECT_EQ(white, c.painted || (c.red == 255 && c.green == 255 && c.blue == 255)) << bpp;
      // Only the one-pixel region may change.
      std::memcpy(r.px(1, 0), before.px(1, 0), bpp / 8);
      EXPECT_EQ(r.data, before.data) << bpp;
    }
  }
}

TEST(ColorDropout, DepthsTypesAndEmptyRegions) {
  Raw red24(8, 4, 24, 24, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) red24.px(x, y)[2] = 255;
  Raw r = red24;
  // Types run from 0 to 14, and both neighbours of that range are refused with status 2.
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 8, 4, 24, 24, 0, 0, 8, 4, 15), 2);
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 8, 4, 24, 24, 0, 0, 8, 4, -1), 2);
  // An empty region is a success that changes nothing, for a plain type as well as for a masked
  // one.
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 8, 4, 24, 24, 0, 0, 0, 4, 0), 0);
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 8, 4, 24, 24, 2, 1, 5, 0, 13), 0);
  EXPECT_EQ(r.data, red24.data);
  for (int bpp : {1, 8}) {
    for (int type : {0, 6, 12, 13, 14}) {
      // These depths return 0 and not an error, and the whole buffer has to stay as it was, for
      // plain and masked types alike.
      Raw g(16, 4, bpp, 16, 0x5A);
      Raw before = g;
      EXPECT_EQ(TOVANICFILTERS_ColorDropout(g.bits(), 16, 4, bpp, 16, 0, 0, 16, 4, type), 0);
      EXPECT_EQ(g.data, before.data) << bpp << " " << type;
    }
  }
  // 32 and 64 bpp: a painted pixel gets the full alpha.
  Raw a32(2, 1, 32, 8, 0);
  // Only the first pixel is red. The second is black with alpha 0 and must come back as four zero
  // bytes, alpha untouched.
  a32.px(0, 0)[2] = 255, a32.px(0, 0)[3] = 7;
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(a32.bits(), 2, 1, 32, 8, 0, 0, 2, 1, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(a32.data.begin(), a32.data.begin() + 8),
            (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
  Raw a64(1, 1, 64, 8, 0);
  // Red is the first word here, so these two bytes set it to 65535 while green, blue and alpha
  // stay 0.
  a64.px(0, 0)[0] = 0xFF, a64.px(0, 0)[1] = 0xFF;  // red 65535, alpha 0
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(a64.bits(), 1, 1, 64, 8, 0, 0, 1, 1, 0), 0);
  EXPECT_EQ(a64.data, std::vector<uint8_t>(8, 0xFF));
}

// The masked types size their masks from the image: a region outside it is refused.
TEST(ColorDropout, MaskedTypesRefuseARegionOutsideTheImage) {
  Raw r(10, 6, 24, 32, 0x80);
  Raw before = r;
  // Two regions start at a negative column or row. The other two run over the far edges: 6 + 5 =
  // 11 columns of 10, and 2 + 5 = 7 rows of 6.
  const int regions[][4] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {6, 0, 5, 5}, {0, 2, 10, 5}};
  for (int type : {12, 13, 14})
    for (const auto& g : regions)
      EXPECT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 10, 6, 24, 32, g[0], g[1], g[2], g[3], type), 2);
  // The region is valid here, so the status comes from the null buffer alone.
  EXPECT_EQ(TOVANICFILTERS_ColorDropout(nullptr, 10, 6, 24, 32, 0, 0, 10, 6, 13), 2);
  EXPECT_EQ(r.data, before.data);
}

// A form: black text, grey box outlines, 3-px red and blue pen strokes, drawn by PIL.
Raw Form() {
  const std::string path = tntest::TempPath("form.ppm");
  const std::string script =
      "import sys\nfrom PIL import Image, ImageDraw, ImageFont\n"
      "img = Image.new('RGB', (220, 140), (255, 255, 255))\n"
      "d = ImageDraw.Draw(img)\n"
      "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 14)\n"
      "for i, y in enumerate((10, 50, 90)):\n"
      "    d.rectangle([8, y - 4, 210, y + 30], outline=(150, 150, 150), width=2)\n"
      "    d.text((14, y), 'Name %d: Account 12-%d' % (i, 7 * i), font=f, fill=(0, 0, 0))\n"
      "d.line([(20, 30), (200, 45)], fill=(220, 30, 30), width=3)\n"
      "d.line([(30, 125), (190, 70)], fill=(220, 30, 30), width=3)\n"
      "d.line([(20, 120), (200, 100)], fill=(30, 40, 210), width=3)\n"
      "d.line([(60, 5), (90, 135)], fill=(30, 40, 210), width=3)\n"
      "img.save(sys.argv[1])\n";
  Raw r;
  tntest::Pnm pnm;
  // If the script or the reading fails, an empty image is returned. Callers must check the width
  // before they use it, as a helper with a return value cannot use ASSERT itself.
  if (!dropout_test::RunPython("form", script, {path}) || !tntest::ReadPnm(path, &pnm)) return r;
  r = Raw(pnm.width, pnm.height, 24, pnm.width * 3 + 1, 0);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x)
      for (int c = 0; c < 3; ++c) r.px(x, y)[2 - c] = static_cast<uint8_t>(pnm.at(x, y, c));
  return r;
}

// The arguments come in memory order, blue first: PIL's red pen (220, 30, 30) is asked for as 30,
// 30, 220.
bool Is(const uint8_t* p, int b, int g, int r) { return p[0] == b && p[1] == g && p[2] == r; }

TEST(ColorDropout, MaskedTypesOnAForm) {
  Raw form = Form();
  ASSERT_GT(form.width, 0) << "PIL did not draw the form";
  const auto red = [](const uint8_t* p) { return Is(p, 30, 30, 220); };
  const auto blue = [](const uint8_t* p) { return Is(p, 210, 40, 30); };
  // The predicates are plain function pointers, so the lambdas in the table cannot capture
  // anything and spell out the pen colours instead of using red and blue above.
  struct Case {
    int type;
    bool (*removed)(const uint8_t*);  // pixels (form colours) to remove; others stay
    bool (*kept)(const uint8_t*);     // the keep colours
  };
  // Type 13 removes the red pen, 14 the blue one, and 12 everything except the two. White counts
  // among the colours that 12 removes, and it already looks removed.
  const Case cases[] = {
      {13, [](const uint8_t* p) { return Is(p, 30, 30, 220); },
       [](const uint8_t* p) { return !Is(p, 30, 30, 220) && !Is(p, 255, 255, 255); }},
      {14, [](const uint8_t* p) { return Is(p, 210, 40, 30); },
       [](const uint8_t* p) { return !Is(p, 210, 40, 30) && !Is(p, 255, 255, 255); }},
      {12, [](const uint8_t* p) { return !Is(p, 30, 30, 220) && !Is(p, 210, 40, 30); },
       [](const uint8_t* p) { return Is(p, 30, 30, 220) || Is(p, 210, 40, 30); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Raw r = form;
    ASSERT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), r.width, r.height, 24, r.stride, 0, 0,
                                          r.width, r.height, c.type),
              0);
    // wrong counts pixels that break the rules, removed those newly turned white, spared those
    // that should have gone but stayed. text and marks count black and pen pixels that survived.
    int wrong = 0, removed = 0, spared = 0, text = 0, marks = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const uint8_t* was = form.px(x, y);
        const bool same = std::memcmp(r.px(x, y), was, 3) == 0;
        text += Is(was, 0, 0, 0) && same;
        marks += (red(was) || blue(was)) && same;
        // A pixel outside the colours to remove must keep its exact bytes; nothing further is
        // asked of it.
        if (!c.removed(was)) {
          if (!same && ++wrong < 5) ADD_FAILURE() << "changed " << x << "," << y;
          continue;
        }
        // White is the wanted result. A pixel that was white before passes too but is not counted,
        // so that the paper does not inflate removed.
        if (Is(r.px(x, y), 255, 255, 255)) {
          removed += !Is(was, 255, 255, 255);
          continue;
        }
        // The keep mask's despeckle closes one-pixel gaps between keep colours: a pixel to
        // remove survives only there, unchanged and beside a keep colour.
        bool besideKeep = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            // Neighbours are looked up in the original form, as the filtered image may already
            // have lost them. The bounds test keeps the search inside the image at its borders.
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < r.width && ny < r.height && c.kept(form.px(nx, ny)))
              besideKeep = true;
          }
        ++spared;
        if ((!same || !besideKeep) && ++wrong < 5) ADD_FAILURE() << "kept " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(removed, 300);
    // Less than one pixel may be spared for every 30 removed: with 900 removed, 29 spared pass and
    // 30 fail.
    EXPECT_LT(spared * 30, removed);
    if (c.type == 12) {
      EXPECT_EQ(text, 0);   // black and grey gone
      EXPECT_GT(marks, 1000);  // red and blue kept
    } else {
      EXPECT_GT(text, 150);  // black text kept
    }
  }
}

// Light blue (hue 260, V 1) is both a keep colour (blue) and a remove colour (the bright
// red range 250..50) of type 13: a block of it is kept, a lone pixel is not.
TEST(ColorDropout, AnIsolatedKeepPixelDoesNotProtectItself) {
  Raw r(40, 20, 32, 160, 0xFF);
  auto paint = [&](int x, int y) {
    uint8_t* p = r.px(x, y);
    // Blue 255, green 128, red 170 gives hue 60 * (4 + 42 / 127) = 259.8 and saturation 127 / 255
    // = 0.498.
    p[0] = 255, p[1] = 128, p[2] = 170, p[3] = 9;  // hue 260, S 0.5
  };
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) paint(x, y);
  paint(30, 10);
  Raw before = r;
  ASSERT_EQ(TOVANICFILTERS_ColorDropout(r.bits(), 40, 20, 32, 160, 0, 0, 40, 20, 13), 0);
  // The block loses only its corners to the keep mask's despeckle.
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) {
      const bool corner = (x == 4 || x == 11) && (y == 4 || y == 11);
      // The two sides are compared as booleans: the pixel is unchanged exactly when it is not one
      // of the four corners.
      EXPECT_EQ(std::memcmp(r.px(x, y), before.px(x, y), 4) == 0, !corner) << x << "," << y;
    }
  EXPECT_TRUE(Is(r.px(30, 10), 255, 255, 255));
  // The lone pixel had alpha 9; painting sets alpha to the maximum as well.
  EXPECT_EQ(r.px(30, 10)[3], 255);
}

// A clean-up step that fails: its status comes back and the image is unchanged.
class FailingCleanup : public tn::filters::pixel::IColorDropoutMaskCleanup {
 public:
  // The arguments give the call, counted from 1, at which a step throws. 0 means that it does not
  // fail, since the first decrement takes the counter to -1 and past the test for zero.
  FailingCleanup(int failDespeckleAt, int failDilateAt)
      : despeckle_(failDespeckleAt), dilate_(failDilateAt) {}
  void DespeckleMask(unsigned char*, int, int, int, int, int, int, int) override {
    if (--despeckle_ == 0) throw tn::filters::TovanicStatus(3);
  }
  void DilateMask(unsigned char*, int, int, int, int, int, int, int) override {
    // The status differs from the 3 of the despeckle step, so the test can tell which of the two
    // was passed on.
    if (--dilate_ == 0) throw tn::filters::TovanicStatus(7);
  }

 private:
  int despeckle_, dilate_;
};

// Type 13 must call each step at least twice, or the cases that fail at the second call would not
// return their status. The unchanged image shows that painting starts only after both steps have
// finished their work.
TEST(ColorDropout, AFailingCleanupLeavesTheImageUnchanged) {
  Raw form = Form();
  ASSERT_GT(form.width, 0);
  const struct {
    int despeckleAt, dilateAt, status;
  } cases[] = {{1, 0, 3}, {2, 0, 3}, {0, 1, 7}, {0, 2, 7}};
  for (const auto& c : cases) {
    Raw r = form;
    FailingCleanup cleanup(c.despeckleAt, c.dilateAt);
    // The cleanup reports failure by throwing, and RunGuarded turns the exception into the status
    // that is compared below.
    const int32_t status = tn::filters::RunGuarded([&] {
      return tn::filters::pixel::ColorDropout(r.bits(), r.width, r.height, 24, r.stride, 0, 0,
                                              r.width, r.height, 13, cleanup);
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(r.data, form.data);
  }
}

}  // namespace
