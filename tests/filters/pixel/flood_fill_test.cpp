// Flood fill: random mazes at 1, 8, 24 and 32 bpp against cv2.floodFill (4-connected, exact
// colour, on the region cut out), and drawn 1-bit shapes for the connectivity and byte-edge
// cases.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/pixel/FloodFill.h"

using tnfilters_test::Raw;

namespace {

// cv2 4.6 floods 1- and 3-channel images; a 32-bit image is flooded through a one-channel
// mask that is 255 where all four bytes equal the seed pixel's.
const char kOracle[] = R"PY(
import sys, numpy as np, cv2
cv2.setNumThreads(1)
folder = sys.argv[1]
for line in open(folder + '/cases.txt'):
    i, bpp, w, h, l, t, rw, rh, sx, sy, fill = [int(v) for v in line.split()]
    raw = np.fromfile('%s/%d.in' % (folder, i), np.uint8)
    if bpp == 1:
        img = np.unpackbits(raw.reshape(h, -1), axis=1)[:, :w] * 255
    else:
        img = raw.reshape(h, w, bpp // 8) if bpp > 8 else raw.reshape(h, w)
    img = img.copy()
    if l <= sx < l + rw and t <= sy < t + rh:
        crop = np.ascontiguousarray(img[t:t + rh, l:l + rw])
        seed = (sx - l, sy - t)
        if bpp == 1:
            cv2.floodFill(crop, None, seed, 255 if fill else 0, 0, 0, 4)
        elif bpp == 8:
            cv2.floodFill(crop, None, seed, fill & 255, 0, 0, 4)
        elif bpp == 24:
            cv2.floodFill(crop, None, seed, (fill & 255, (fill >> 8) & 255, (fill >> 16) & 255),
                          (0, 0, 0), (0, 0, 0), 4)
        else:
            mask = np.all(crop == crop[seed[1], seed[0]], axis=2).astype(np.uint8) * 255
            cv2.floodFill(mask, None, seed, 128, 0, 0, 4)
            crop[mask == 128] = np.frombuffer(np.uint32(fill).tobytes(), np.uint8)
        img[t:t + rh, l:l + rw] = crop
    if bpp == 1:
        out = np.packbits(img[:, :w] > 0, axis=1)
    else:
        out = img
    np.ascontiguousarray(out).tofile('%s/%d.out' % (folder, i))
)PY";

// One random case: the image before the fill, the region, the seed (x, y) in image coordinates and
// the fill colour.
struct Maze {
  Raw image;
  int left, top, width, height, x, y;
  uint32_t colour;
};

// Builds a random image of walls and open ground with a region that lies inside it. The results
// depend on the order of the draws from rng, so adding or moving a draw changes the mazes that
// follow.
Maze MakeMaze(int bpp, tntest::Rng& rng) {
  Maze m;
  const int w = 20 + static_cast<int>(rng.below(60)), h = 15 + static_cast<int>(rng.below(45));
  const int rowBytes = tnfilters_test::PackedRow(w, bpp);
  // A negative stride stores the rows bottom-up, and up to three padding bytes follow each row.
  // Their 0x3C filling shows up any write past the row.
  m.image = Raw(w, h, bpp, (rng.below(2) ? 1 : -1) * (rowBytes + static_cast<int>(rng.below(4))), 0x3C);
  // Two or three colours; the third differs from the first in one sample (or only alpha).
  const uint32_t a = 0xFF000000u | rng.below(0x1000000), b = 0xFF000000u | rng.below(0x1000000);
  // At 32 bpp the near colour differs from the first in alpha alone, 0x7F against 0xFF. At the
  // other depths its lowest bit is flipped. A fill that compares loosely, or skips alpha, would
  // leak into it.
  const uint32_t near = bpp == 32 ? (a & 0x00FFFFFFu) | 0x7F000000u : a ^ 1u;
  const int wall = 30 + static_cast<int>(rng.below(20));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t roll = rng.below(100);
      // With a wall share of 40, rolls 0 to 39 give a wall, 40 to 94 open ground and 95 to 99 the
      // near colour.
      const uint32_t c = roll < static_cast<uint32_t>(wall) ? b : (roll < 95 ? a : near);
      if (bpp == 1) {
        // One bit cannot hold three colours, so the near colour becomes black like the walls.
        m.image.setBit(x, y, c == a);
      } else {
        std::memcpy(m.image.px(x, y), &c, bpp / 8);
      }
    }
  m.left = static_cast<int>(rng.below(w / 3));
  m.top = static_cast<int>(rng.below(h / 3));
  // The width runs from 1 to w - left, so the region is never empty and never leaves the image.
  // The height follows the same rule.
  m.width = 1 + static_cast<int>(rng.below(w - m.left));
  m.height = 1 + static_cast<int>(rng.below(h - m.top));
  m.x = m.left + static_cast<int>(rng.below(m.width));
  m.y = m.top + static_cast<int>(rng.below(m.height));
  // This is the first column right of the region, and it may also lie outside the image. The
  // script then leaves the image as it was, and the fill must do the same.
  if (rng.below(15) == 0) m.x = m.left + m.width;  // a seed outside the region
  m.colour = 0xFF000000u | rng.below(0x1000000);
  if (rng.below(10) == 0) m.colour = 0x80123456u;
  return m;
}

// Works in three passes: write all 120 mazes and their list, run the script once over the folder,
// then fill each maze and compare. The inputs are written before any fill because the fill works
// in place.
TEST(FloodFill, RandomMazesMatchOpenCv) {
  tntest::Rng rng(77);
  std::vector<Maze> mazes;
  const std::string folder = tntest::TempPath("mazes");
  ASSERT_EQ(tntest::Run("mkdir -p " + folder), 0);
  std::ostringstream list;
  for (int bpp : {1, 8, 24, 32})
    for (int n = 0; n < 30; ++n) {
      Maze m = MakeMaze(bpp, rng);
      const size_t i = mazes.size();
      tntest::WriteFile(folder + "/" + std::to_string(i) + ".in", dropout_test::Packed(m.image));
      // The fill value at the buffer's depth (1 bpp: the bit from the colour's grey).
      uint32_t fill = m.colour;
      if (bpp == 1) {
        const uint8_t r = m.colour >> 16, g = m.colour >> 8, b = m.colour;
        // Equal channels are used as they are. Otherwise each term is weight x channel / 255,
        // rounded to nearest by itself before the sum. Pure red gives (54 x 255 x 2 + 255) / 510 =
        // 54, which is below 128 and so black.
        const int grey = (r == g && g == b) ? r : (54 * r * 2 + 255) / 510 + (182 * g * 2 + 255) / 510 + (19 * b * 2 + 255) / 510;
        fill = grey >= 128;
      }
      // The order of the fields must match the tuple that the script unpacks from each line.
      list << i << ' ' << bpp << ' ' << m.image.width << ' ' << m.image.height << ' ' << m.left
           << ' ' << m.top << ' ' << m.width << ' ' << m.height << ' ' << m.x << ' ' << m.y << ' '
           << fill << '\n';
      mazes.push_back(std::move(m));
    }
  tntest::WriteFile(folder + "/cases.txt", list.str());
  ASSERT_TRUE(dropout_test::RunPython("fill_oracle", kOracle, {folder}));
  for (size_t i = 0; i < mazes.size(); ++i) {
    Maze& m = mazes[i];
    SCOPED_TRACE(std::to_string(m.image.bpp) + " bpp maze " + std::to_string(i));
    // Starting from a copy of the input keeps its stride and padding, so the final comparison also
    // catches writes outside the rows.
    Raw expected = m.image;
    const std::vector<uint8_t> out = tntest::ReadFile(folder + "/" + std::to_string(i) + ".out");
    const int rowBytes = tnfilters_test::PackedRow(expected.width, expected.bpp);
    ASSERT_EQ(out.size(), static_cast<size_t>(rowBytes) * expected.height);
    for (int y = 0; y < expected.height; ++y)
      std::memcpy(expected.row(y), out.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    if (m.image.bpp == 1) {  // packbits cleared the bits past the width: keep the input's
      // For a width of 21 these are bits 21 to 23 of the last byte.
      for (int y = 0; y < expected.height; ++y)
        for (int x = expected.width; x < rowBytes * 8; ++x) expected.setBit(x, y, m.image.white(x, y));
    }
    ASSERT_EQ(TOVANICFILTERS_FloodFill(m.image.bits(), m.x, m.y, m.colour, m.image.bpp,
                                       m.image.stride, m.left, m.top, m.width, m.height),
              0);
    EXPECT_EQ(m.image.data, expected.data);
  }
}

// A 1-bit picture from rows of '.' (white) and '#' (black).
Raw Picture(const std::vector<std::string>& rows, int stride = 4) {
  // The width comes from the first row, so there must be at least one row and the others must be
  // as long.
  Raw r(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1, stride, 0x00);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) r.setBit(x, y, rows[y][x] == '.');
  return r;
}

TEST(FloodFill, OneBitShapes) {
  const struct {
    std::vector<std::string> before, after;
    int x, y;
    uint32_t colour;
    const char* why;
  } cases[] = {
      {{"#########", "#..###..#", "#..###..#", "#.......#", "#########"},
       {"#########", "#########", "#########", "#########", "#########"},
       1, 1, 0xFF000000u, "a U seeded in one arm fills both arms"},
      {{"..######", "..######", "##....##", "##....##"},
       {"########", "########", "##....##", "##....##"},
       0, 0, 0xFF000000u, "areas touching diagonally stay apart"},
      {{"#####", "##.##", "#####"}, {"#####", "#####", "#####"}, 2, 1, 0xFF000000u,
       "a one-pixel area"},
      {{"....", "...."}, {"####", "####"}, 1, 1, 0xFFFF0000u, "pure red (grey 54) fills black"},
      {{"....", "...."}, {"####", "####"}, 1, 1, 0xFF7F7F7Fu, "grey 127 fills black"},
      {{"....", "...."}, {"....", "...."}, 1, 1, 0xFF808080u, "grey 128 is white: nothing to do"},
      {{"####", "####"}, {"....", "...."}, 1, 1, 0xFF808080u, "grey 128 fills white"},
      {{"####", "####"}, {"....", "...."}, 1, 1, 0x00FFFFFFu, "white, whatever the alpha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Raw r = Picture(c.before), want = Picture(c.after);
    ASSERT_EQ(TOVANICFILTERS_FloodFill(r.bits(), c.x, c.y, c.colour, 1, r.stride, 0, 0, r.width,
                                       r.height),
              0);
    EXPECT_EQ(r.data, want.data);
  }
  // A one-pixel area changes exactly one bit, also with a byte of white around it.
  Raw one(24, 3, 1, 4, 0xFF);
  one.setBit(12, 1, false);
  Raw before = one;
  ASSERT_EQ(TOVANICFILTERS_FloodFill(one.bits(), 12, 1, 0xFFFFFFFFu, 1, 4, 0, 0, 24, 3), 0);
  // The fill turned the lone black pixel white. Setting it black again must restore the old
  // picture exactly, which proves that no other bit changed.
  one.setBit(12, 1, false);
  EXPECT_EQ(one.data, before.data);
}

// Region edges inside bytes: only the region's bits change, row by row.
TEST(FloodFill, OneBitRegionEdgesInsideBytes) {
  for (int stride : {5, -5}) {
    // The region ends before column 21 for each left, five bits into the third byte. The left
    // edges cover a byte boundary, the middle of a byte, the last bit of a byte and a start in the
    // second byte.
    for (int left : {0, 3, 7, 9}) {
      Raw r(40, 6, 1, stride, 0xFF);
      const int width = 21 - left, top = 1, height = 4;
      ASSERT_EQ(TOVANICFILTERS_FloodFill(r.bits(), left + 2, 2, 0xFF000000u, 1, stride, left, top,
                                         width, height),
                0);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) {
          const bool inside = x >= left && x < left + width && y >= top && y < top + height;
          EXPECT_EQ(r.white(x, y), !inside) << x << "," << y << " stride " << stride;
        }
    }
  }
}

TEST(FloodFill, NothingToDo) {
  Raw g(6, 4, 8, 8, 0x80);
  Raw before = g;
  // The area already has the fill value. The next calls put the seed right of the region and above
  // it, then pass 16 bpp and a width of 0. They all return 0 and leave the buffer alone.
  EXPECT_EQ(TOVANICFILTERS_FloodFill(g.bits(), 1, 1, 0x00000080u, 8, 8, 0, 0, 6, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_FloodFill(g.bits(), 5, 1, 0x00000010u, 8, 8, 0, 0, 5, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_FloodFill(g.bits(), 1, 0, 0x00000010u, 8, 8, 0, 1, 6, 3), 0);
  EXPECT_EQ(TOVANICFILTERS_FloodFill(g.bits(), 1, 1, 0x00000010u, 16, 8, 0, 0, 3, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_FloodFill(g.bits(), 1, 1, 0x00000010u, 8, 8, 0, 0, 0, 4), 0);
  EXPECT_EQ(g.data, before.data);
  EXPECT_EQ(TOVANICFILTERS_FloodFill(nullptr, 1, 1, 0x10u, 8, 8, 0, 0, 6, 4), 2);
  // 32 bpp: a pixel differing from the seed in alpha only is not part of the area.
  Raw a(3, 1, 32, 12, 0x20);
  a.px(1, 0)[3] = 0x21;
  // The last pixel equals the seed but stays unpainted, since the middle one cuts it off. The fill
  // value is stored lowest byte first, with its alpha.
  ASSERT_EQ(TOVANICFILTERS_FloodFill(a.bits(), 0, 0, 0x11223344u, 32, 12, 0, 0, 3, 1), 0);
  EXPECT_EQ(a.data, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x20, 0x20, 0x20, 0x21,
                                          0x20, 0x20, 0x20, 0x20}));
}

// Node allocation failing part-way: the fill stops and reports 3.
class StarvedFill : public tn::filters::pixel::QuickFill {
 public:
  StarvedFill(unsigned char* bits, int stride, int nodes)
      : QuickFill(bits, 0xFF000000u, 0, 0, 8, stride, 0, 0, 32, 32), nodes_(nodes) {}

 protected:
  // Grants as many nodes as the constructor was given, then returns null on each later call.
  tn::filters::pixel::hlineNode_st* AllocateNode() override {
    return nodes_-- > 0 ? QuickFill::AllocateNode() : nullptr;
  }

 private:
  int nodes_;
};

TEST(FloodFill, RunningOutOfNodesIsReported) {
  // A comb: many branches, so the stack needs more than a few nodes.
  Raw comb(32, 32, 8, 32, 0xFF);
  // Black bars in the odd columns leave sixteen white teeth, joined by the white rows 0 and 31.
  for (int y = 1; y < 31; ++y)
    for (int x = 1; x < 32; x += 2) comb.px(x, y)[0] = 0;
  for (int nodes : {1, 3, 6}) {
    Raw r = comb;
    StarvedFill fill(r.bits(), 32, nodes);
    EXPECT_EQ(fill.Run(0, 0), 3);
    // With a single node the fill may stop before it paints, so a change is only required from
    // three nodes on.
    if (nodes > 1) {
      EXPECT_NE(r.data, comb.data);  // partly painted
    }
    // This corner is the far end of the white area from the seed at (0, 0), so it must still be
    // white when the nodes run out.
    EXPECT_NE(r.px(31, 31)[0], 0);                // but not finished
  }
  Raw r = comb;
  // The same comb with ample nodes shows that the failures above come from the limit and not from
  // the shape.
  StarvedFill plenty(r.bits(), 32, 1000);
  EXPECT_EQ(plenty.Run(0, 0), 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) EXPECT_EQ(r.px(x, y)[0], 0) << x << "," << y;
}

}  // namespace
