/*
 * Grows, shrinks, closes and opens the black ink of 1-bit images. Dilation and erosion load the
 * region into a BlackPlane, combine whole 64-bit words of neighbouring rows into a second plane,
 * and write back only at the end, so no pixel is computed from one already changed.
 * BitonalDilateRegion and BitonalErodeRegion do this work, and the named variants only choose an
 * element for them. Closing and opening take another path: the page becomes a Leptonica image and
 * is copied back afterwards.
 */
#include "filters/cleanup/BitonalMorphology.h"

#include <algorithm>
#include <vector>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "filters/cleanup/BlackPlane.h"

namespace tn::filters {

namespace {

// One row grown (shrunk) by one pixel each way along the row.
void GrowRow(const uint64_t* in, uint64_t* out, size_t words, uint64_t lastMask) {
  for (size_t k = 0; k < words; ++k)
    out[k] = in[k] | LeftNeighbours(in, k) | RightNeighbours(in, k);
  // Growing can push ink past the last pixel into the unused bits of the last word. With 70 pixels
  // the second word holds 6 of them, and ink at pixel 69 would also set the bit for pixel 70.
  out[words - 1] &= lastMask;
}
// Needs no mask for the last word, unlike GrowRow: an AND can only clear bits, so unused bits that
// were clear stay clear.
void ShrinkRow(const uint64_t* in, uint64_t* out, size_t words) {
  for (size_t k = 0; k < words; ++k)
    out[k] = in[k] & LeftNeighbours(in, k) & RightNeighbours(in, k);
}

// One dilation step of the whole plane (rows outside it are white).
void DilateOnce(const BlackPlane& in, BlackPlane& out, int element) {
  // Every word of `out` is overwritten, so its earlier content does not matter. `in` and `out`
  // must be different planes, because row y is still read when row y + 1 is computed.
  const size_t words = in.Words();
  const int h = in.Height();
  std::vector<uint64_t> grown;
  if (element == kElementSquare) grown.assign((words + 2) * 3, 0);
  // Rows grown along the row, in a ring of three (row y + 1 takes the slot of row y - 2).
  auto grownRow = [&](int y) { return &grown[static_cast<size_t>(y % 3) * (words + 2) + 1]; };
  // Row 0 is grown ahead of the loop, since each pass grows only the row below its own.
  if (element == kElementSquare && h > 0) GrowRow(in.Row(0), grownRow(0), words, in.LastMask());
  for (int y = 0; y < h; ++y) {
    const uint64_t* c = in.Row(y);
    const uint64_t* up = y > 0 ? in.Row(y - 1) : nullptr;
    const uint64_t* down = y + 1 < h ? in.Row(y + 1) : nullptr;
    uint64_t* o = out.Row(y);
    switch (element) {
      case kElementRow:
        GrowRow(c, o, words, in.LastMask());
        break;
      case kElementColumn:
        for (size_t k = 0; k < words; ++k)
          o[k] = c[k] | (up ? up[k] : 0) | (down ? down[k] : 0);
        break;
      case kElementPlus:
        // The row is grown first and the unwidened rows above and below are added after, so the
        // diagonal neighbours stay out.
        GrowRow(c, o, words, in.LastMask());
        for (size_t k = 0; k < words; ++k) o[k] |= (up ? up[k] : 0) | (down ? down[k] : 0);
        break;
      // Takes the 3 x 3 square as a row growth followed by a column growth. The ring is allocated
      // for kElementSquare alone, so `element` has to be one of the four enum values.
      default: {
        if (y + 1 < h) GrowRow(in.Row(y + 1), grownRow(y + 1), words, in.LastMask());
        const uint64_t* g = grownRow(y);
        const uint64_t* gu = y > 0 ? grownRow(y - 1) : nullptr;
        const uint64_t* gd = y + 1 < h ? grownRow(y + 1) : nullptr;
        for (size_t k = 0; k < words; ++k)
          o[k] = g[k] | (gu ? gu[k] : 0) | (gd ? gd[k] : 0);
        break;
      }
    }
  }
}

}  // namespace

int BitonalDilateRegion(unsigned char* bits, int element, int imageWidth, int stride, int left,
                        int top, int width, int height, int times) {
  if (width <= 0 || height <= 0 || times <= 0) return 0;
  // Two planes take turns as source and target, so any number of steps needs no further memory.
  BlackPlane a(width, height), b(width, height);
  a.Load(bits, stride, left, top);
  for (int i = 0; i < times; ++i) {
    DilateOnce(a, b, element);
    // After the swap `a` holds the newest result, which is why `a` is stored whatever the parity
    // of `times`.
    std::swap(a, b);
  }
  a.Store(bits, stride, imageWidth, left, top);
  return 0;
}

int BitonalErodeRegion(unsigned char* bits, int element, int imageWidth, int imageHeight,
                       int stride, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // The processed area: the region less the image's own border.
  const long long ax0 = left == 0 ? 1 : left;
  // A 100-pixel-wide region covering a 100-pixel-wide image gives columns 1 .. 98; one of width 20
  // at left 10, inside the image, keeps all of 10 .. 29.
  const long long ax1 = static_cast<long long>(left) + width - 1 -
                        (static_cast<long long>(left) + width == imageWidth ? 1 : 0);
  const long long ay0 = top == 0 ? 1 : top;
  const long long ay1 = static_cast<long long>(top) + height - 1 -
                        (static_cast<long long>(top) + height == imageHeight ? 1 : 0);
  // Happens when the region consists only of the image's border, for example its first column.
  // Past this point the plane is at least 3 x 3, so rows 0 and 1 exist.
  if (ax1 < ax0 || ay1 < ay0) return 0;
  // The plane holds the area and the ring of neighbours around it.
  const long long px0 = ax0 - 1, py0 = ay0 - 1;
  // Adds one neighbour on each side: columns 10 .. 29 make a plane 22 wide that starts at column
  // 9.
  const int pw = static_cast<int>(ax1 - ax0 + 3), ph = static_cast<int>(ay1 - ay0 + 3);
  BlackPlane in(pw, ph), out(pw, ph);
  in.Load(bits, stride, px0, py0);
  const size_t words = in.Words();
  std::vector<uint64_t> ring((words + 2) * 3, 0);
  auto shrunk = [&](int y) { return &ring[static_cast<size_t>(y % 3) * (words + 2) + 1]; };
  // The loop starts at row 1 and shrinks only row y + 1, so rows 0 and 1 must already be in the
  // ring.
  if (element == kElementSquare) {
    ShrinkRow(in.Row(0), shrunk(0), words);
    ShrinkRow(in.Row(1), shrunk(1), words);
  }
  for (int y = 1; y + 1 < ph; ++y) {
    const uint64_t* c = in.Row(y);
    const uint64_t* up = in.Row(y - 1);
    const uint64_t* down = in.Row(y + 1);
    uint64_t* o = out.Row(y);
    switch (element) {
      case kElementRow:
        ShrinkRow(c, o, words);
        break;
      case kElementColumn:
        for (size_t k = 0; k < words; ++k) o[k] = c[k] & up[k] & down[k];
        break;
      case kElementPlus:
        ShrinkRow(c, o, words);
        for (size_t k = 0; k < words; ++k) o[k] &= up[k] & down[k];
        break;
      default: {
        ShrinkRow(in.Row(y + 1), shrunk(y + 1), words);
        const uint64_t* g = shrunk(y);
        const uint64_t* gu = shrunk(y - 1);
        const uint64_t* gd = shrunk(y + 1);
        for (size_t k = 0; k < words; ++k) o[k] = g[k] & gu[k] & gd[k];
        break;
      }
    }
  }
  // The outer ring was loaded only as neighbours and has no complete neighbourhood of its own, so
  // it is left out of the store.
  out.StorePart(bits, stride, px0, py0, 1, 1, pw - 2, ph - 2);
  return 0;
}

int BitonalDilateH(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height) {
  (void)imageHeight;
  // The image height plays no part in a dilation, which is clipped to the region.
  return BitonalDilateRegion(bits, kElementRow, imageWidth, stride, left, top, width, height, 1);
}

int BitonalDilate4(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height) {
  (void)imageHeight;
  return BitonalDilateRegion(bits, kElementPlus, imageWidth, stride, left, top, width, height, 1);
}

int BitonalDilate8(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height, int times) {
  (void)imageHeight;
  return BitonalDilateRegion(bits, kElementSquare, imageWidth, stride, left, top, width, height,
                             times);
}

int BitonalErode8(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                  int top, int width, int height) {
  // Erosion does need the image height, to tell whether the region ends on the image's bottom row.
  return BitonalErodeRegion(bits, kElementSquare, imageWidth, imageHeight, stride, left, top,
                            width, height);
}

int BitonalCloseOpen(unsigned char* bits, int width, int height, int stride, int brickWidth,
                     int brickHeight, bool close) {
  // A brick longer than the page by more than Leptonica's rounding of composite bricks gives
  // the same closing (opening) as any longer one: every placement over a pixel then covers
  // the page from that pixel to an edge. Leptonica's work grows with the brick, not the page.
  brickWidth = static_cast<int>(std::min<long long>(brickWidth, width + 64LL));
  // The sum is formed in 64 bits, so a height near the int limit cannot overflow. A brick 5000
  // high on a page of 100 becomes 164.
  brickHeight = static_cast<int>(std::min<long long>(brickHeight, height + 64LL));
  Pix* pix = PIX1FromRAW(bits, width, height, stride, 200, 200);
  if (!pix) return 3;
  if (close)
    pixCloseCompBrickDwa(pix, pix, brickWidth, brickHeight);
  else
    pixOpenCompBrickDwa(pix, pix, brickWidth, brickHeight);
  // The operation's result is not tested: `pix` is both source and destination, so a size
  // Leptonica refuses just copies the same picture back.
  PIX1ToRAW(pix, bits, stride, true);
  return 0;
}

}  // namespace tn::filters
