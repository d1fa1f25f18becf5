/*
 * Fills one-pixel gaps in black ink, thins ink and reduces it to its contour, directly in the
 * caller's buffer. The three hole fillers only choose limits for one shared routine, which marks
 * pixels first and paints them afterwards. Thinning and outlining go row by row: the eight
 * neighbours of a black pixel become a code, a row buffer collects the deletions, and only the
 * region's columns are copied back. Thinning looks the code up in two tables, one phase each, and
 * sees the rows above already thinned; outlining reads an untouched copy of the image.
 */
#include "filters/cleanup/HoleFilling.h"

#include <cstring>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"

namespace {

// Pairs of neighbour code and value. ThinOnce only asks whether the value is non-zero, so 1, 2 and
// 3 act alike there. Codes 0 (no black neighbour) and 255 (all eight black) are in neither list,
// so such pixels are kept.
constexpr int kTableEntries[][2] = {
    {6, 1},   {7, 3},   {10, 3},  {11, 1},  {12, 1},  {14, 1},  {15, 3},  {26, 2},  {28, 3},
    {30, 3},  {31, 3},  {40, 3},  {56, 2},  {60, 3},  {62, 2},  {63, 2},  {96, 2},  {104, 2},
    {108, 2}, {112, 3}, {120, 3}, {124, 3}, {126, 2}, {130, 3}, {131, 1}, {134, 1}, {135, 3},
    {143, 1}, {159, 1}, {160, 3}, {161, 1}, {176, 2}, {192, 2}, {193, 3}, {194, 1}, {195, 3},
    {198, 1}, {199, 3}, {207, 1}, {224, 2}, {225, 3}, {227, 1}, {231, 1}, {240, 3}, {241, 3},
    {243, 1}, {248, 2}, {249, 2}, {252, 2}};
constexpr int kTable2Entries[][2] = {{24, 2},  {26, 2},  {27, 2},  {42, 2},  {46, 2}, {58, 2},
                                     {129, 1}, {154, 2}, {162, 1}, {211, 2}, {226, 1}};

struct Table {
  int v[256];
  // v() sets all 256 entries to 0 first, so every code without a pair means "keep the pixel".
  template <size_t N>
  constexpr explicit Table(const int (&entries)[N][2]) : v() {
    for (size_t i = 0; i < N; ++i) v[entries[i][0]] = entries[i][1];
  }
};
constexpr Table kTable(kTableEntries);
constexpr Table kTable2(kTable2Entries);

}  // namespace

#define TN_ROW8(t, i) t.v[i], t.v[i + 1], t.v[i + 2], t.v[i + 3], t.v[i + 4], t.v[i + 5], t.v[i + 6], t.v[i + 7]
#define TN_ROW64(t, i) TN_ROW8(t, i), TN_ROW8(t, i + 8), TN_ROW8(t, i + 16), TN_ROW8(t, i + 24), \
    TN_ROW8(t, i + 32), TN_ROW8(t, i + 40), TN_ROW8(t, i + 48), TN_ROW8(t, i + 56)
extern "C" {
// The header's extern declaration gives this array external linkage; a const array defined without
// it would be local to this file.
const int table[256] = {TN_ROW64(kTable, 0), TN_ROW64(kTable, 64), TN_ROW64(kTable, 128),
                        TN_ROW64(kTable, 192)};
const int table2[256] = {TN_ROW64(kTable2, 0), TN_ROW64(kTable2, 64), TN_ROW64(kTable2, 128),
                         TN_ROW64(kTable2, 192)};
}
#undef TN_ROW64
#undef TN_ROW8

namespace tn::filters {

namespace {

using tn::raster::RowAt;

// The leftmost pixel is the highest bit of a byte: x = 10 is in byte 1, shifted right by 7 - 2 =
// 5.
inline bool Bit(const unsigned char* row, long long x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void PutBit(unsigned char* row, long long x, bool white) {
  const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
  if (white)
    row[x >> 3] |= m;
  else
    row[x >> 3] &= static_cast<unsigned char>(~m);
}

// Black and white at each depth: the first sample 0, or at its maximum.
struct Samples {
  int bpp;
  // Only the first channel decides, so a 24-bit pixel with bytes 0, 200, 200 counts as black. A
  // mid-grey pixel is neither black nor white.
  bool Black(const unsigned char* row, long long x) const {
    switch (bpp) {
      case 1: return !Bit(row, x);
      case 8: return row[x] == 0;
      case 24: return row[3 * x] == 0;
      case 32: return row[4 * x] == 0;
      // Both bytes of the 16-bit sample must match; since they are equal at 0 and at 65535, byte
      // order does not matter.
      case 48: return row[6 * x] == 0 && row[6 * x + 1] == 0;
      default: return row[8 * x] == 0 && row[8 * x + 1] == 0;
    }
  }
  bool White(const unsigned char* row, long long x) const {
    switch (bpp) {
      case 1: return Bit(row, x);
      case 8: return row[x] == 255;
      case 24: return row[3 * x] == 255;
      case 32: return row[4 * x] == 255;
      case 48: return row[6 * x] == 255 && row[6 * x + 1] == 255;
      default: return row[8 * x] == 255 && row[8 * x + 1] == 255;
    }
  }
  // The colour samples to 0 (alpha kept).
  void Fill(unsigned char* row, long long x) const {
    switch (bpp) {
      case 1: PutBit(row, x, false); break;
      case 8: row[x] = 0; break;
      case 24:
      case 32: std::memset(row + x * (bpp / 8), 0, 3); break;
      // Three 16-bit samples take 6 bytes, so bytes 6 and 7 of a 64-bit pixel stay.
      default: std::memset(row + x * (bpp / 8), 0, 6); break;
    }
  }
};

bool IsHoleDepth(int bpp) {
  return bpp == 1 || bpp == 8 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
}

// Marks the holes of the tests asked for, then fills them: every test reads the buffer as it
// was before the call. Columns and rows are image coordinates; [hx0, hx1] x every region row
// for the horizontal test, every region column x [vy0, vy1] for the vertical one.
int FillHoles(unsigned char* bits, int bpp, int stride, int left, int top, int width, int height,
              bool horizontal, long long hx0, long long hx1, bool vertical, long long vy0,
              long long vy1) {
  if (!IsHoleDepth(bpp)) return 2;
  if (width <= 0 || height <= 0) return 0;
  const Samples s{bpp};
  // One byte per region pixel, allocated before any pixel changes, so a failed allocation leaves
  // the image as it was.
  std::vector<unsigned char> hole(static_cast<size_t>(width) * height, 0);
  for (long long y = top; y < static_cast<long long>(top) + height; ++y) {
    const unsigned char* c = RowAt(bits, y, stride);
    const bool vRow = vertical && y >= vy0 && y <= vy1;
    // The rows above and below are addressed only inside vy0..vy1; the limits passed in keep both
    // neighbours available.
    const unsigned char* up = vRow ? RowAt(bits, y - 1, stride) : nullptr;
    const unsigned char* down = vRow ? RowAt(bits, y + 1, stride) : nullptr;
    for (long long x = left; x < static_cast<long long>(left) + width; ++x) {
      if (!s.White(c, x)) continue;
      bool fill = false;
      if (horizontal && x >= hx0 && x <= hx1) fill = s.Black(c, x - 1) && s.Black(c, x + 1);
      if (!fill && vRow) fill = s.Black(up, x) && s.Black(down, x);
      if (fill) hole[static_cast<size_t>(y - top) * width + (x - left)] = 1;
    }
  }
  // Painting waits until all tests are done. In a row black, white, white, black, filling the
  // first white pixel by the vertical test would otherwise give the second one two black
  // neighbours and fill it as well.
  for (int y = 0; y < height; ++y) {
    unsigned char* row = RowAt(bits, static_cast<long long>(top) + y, stride);
    for (int x = 0; x < width; ++x)
      if (hole[static_cast<size_t>(y) * width + x]) s.Fill(row, static_cast<long long>(left) + x);
  }
  return 0;
}

}  // namespace

int FillHorizontalHoles(unsigned char* bits, int imageWidth, int imageHeight, int bpp,
                        int stride, int left, int top, int width, int height) {
  // The outer columns are left out so that both neighbours lie in the region: left 10 and width 5
  // test columns 11 to 13. A width below 3 gives an empty range.
  return FillHoles(bits, bpp, stride, left, top, width, height, true, left + 1LL,
                   static_cast<long long>(left) + width - 2, false, 0, -1);
}

int FillVerticalHoles(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                      int left, int top, int width, int height) {
  return FillHoles(bits, bpp, stride, left, top, width, height, false, 0, -1, true, top + 1LL,
                   static_cast<long long>(top) + height - 2);
}

int FillHorizontalANDVerticalHoles(unsigned char* bits, int imageWidth, int imageHeight, int bpp,
                                   int stride, int left, int top, int width, int height) {
  // For left 10 and width 5 this branch tests columns 10 to 13, the other depths 11 to 13. With
  // left 0 the limit is 1, because column 0 has no left neighbour.
  if (bpp == 1) {
    // Limits partly in image coordinates: the region's first column (row) is tested against
    // the pixel left of (above) the region when there is one.
    return FillHoles(bits, bpp, stride, left, top, width, height, true,
                     left > 0 ? left : 1, static_cast<long long>(left) + width - 2, true,
                     top > 0 ? top : 1, static_cast<long long>(top) + height - 2);
  }
  return FillHoles(bits, bpp, stride, left, top, width, height, true, left + 1LL,
                   static_cast<long long>(left) + width - 2, true, top + 1LL,
                   static_cast<long long>(top) + height - 2);
}

namespace {

// Neighbour code of pixel x from the rows above, at and below it (bit set = black).
inline unsigned Code(const unsigned char* up, const unsigned char* c, const unsigned char* down,
                     long long x) {
  // A pixel within a horizontal line has only its right and left neighbours black: 8 + 128 = 136,
  // which is 0 in both tables, so the line is kept.
  return (!Bit(up, x - 1)) | (!Bit(up, x)) << 1 | (!Bit(up, x + 1)) << 2 | (!Bit(c, x + 1)) << 3 |
         (!Bit(down, x + 1)) << 4 | (!Bit(down, x)) << 5 | (!Bit(down, x - 1)) << 6 |
         (!Bit(c, x - 1)) << 7;
}

// One thinning iteration; returns the number of region pixels deleted.
long long ThinOnce(unsigned char* bits, const int* deletable, int imageWidth, int stride,
                   int left, int top, int width, int height, std::vector<unsigned char>& buffer,
                   std::vector<unsigned char>& part) {
  long long deleted = 0;
  const size_t rowBytes = buffer.size();
  // Stops one row before the region's end because each row needs the one below it; the region's
  // last row is never thinned.
  for (long long r = top; r <= static_cast<long long>(top) + height - 2; ++r) {
    unsigned char* c = RowAt(bits, r, stride);
    // Rows above were already written back in this pass, so their deletions count here. The top
    // row stands in as its own upper neighbour, which avoids reading above the region.
    const unsigned char* up = r == top ? c : RowAt(bits, r - 1, stride);
    const unsigned char* down = RowAt(bits, r + 1, stride);
    std::memcpy(buffer.data(), c, rowBytes);
    for (long long x = 1; x <= static_cast<long long>(imageWidth) - 2; ++x) {
      if (Bit(c, x)) continue;
      if (deletable[Code(up, c, down, x)] != 0) {
        PutBit(buffer.data(), x, true);
        // Deletions outside the region are not copied back and would recur in each pass. Counting
        // them would keep the loop that runs until nothing is deleted from ending.
        if (x >= left && x < static_cast<long long>(left) + width) ++deleted;
      }
    }
    // The row is written back only after all its pixels were judged, so deletions within a row do
    // not influence each other.
    tn::raster::ExtractBits(buffer.data(), left, width, part.data());
    tn::raster::InsertBits(part.data(), width, c, left);
  }
  return deleted;
}

}  // namespace

void SkeletonizeRegion(unsigned char* bits, int iterations, int imageWidth, int stride, int left,
                       int top, int width, int height) {
  if (width <= 0 || height < 2 || imageWidth <= 0) return;
  std::vector<unsigned char> buffer((static_cast<size_t>(imageWidth) + 7) / 8);
  std::vector<unsigned char> part(static_cast<size_t>(width + 7) / 8 + 1);
  for (const int* deletable : {table, table2}) {
    // The count applies to each phase: 5 allows up to five passes with table, then up to five with
    // table2. The -1 loop ends because every counted deletion turns a black pixel white for good.
    if (iterations == -1) {
      while (ThinOnce(bits, deletable, imageWidth, stride, left, top, width, height, buffer, part) > 0) {
      }
    } else {
      // An iteration that deletes nothing leaves the page as it was, and so would every
      // later one: the count ends there.
      for (int i = 0; i < iterations; ++i)
        if (ThinOnce(bits, deletable, imageWidth, stride, left, top, width, height, buffer, part) == 0) break;
    }
  }
}

void OutlineRegion(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height) {
  if (width <= 0 || height < 2 || imageWidth <= 0 || imageHeight <= 0) return;
  const int rowBytes = (imageWidth + 7) / 8;
  // The whole image is copied, since neighbours can lie beside the region and every row must be
  // judged on its original pixels. Otherwise a cleared row would make the ink below it look like
  // an edge.
  std::vector<unsigned char> copy(static_cast<size_t>(rowBytes) * imageHeight);
  CopyRegion(copy.data(), rowBytes, bits, 1, stride, 0, 0, imageWidth, imageHeight);
  std::vector<unsigned char> buffer(static_cast<size_t>(rowBytes));
  std::vector<unsigned char> part(static_cast<size_t>(width + 7) / 8 + 1);
  for (long long r = top; r <= static_cast<long long>(top) + height - 2; ++r) {
    // The copy ends at row imageHeight - 1 and row r + 1 is read below, so the last image row is
    // skipped too.
    if (r < 0 || r + 1 >= imageHeight) continue;  // a region outside the image
    const unsigned char* c = &copy[static_cast<size_t>(r) * rowBytes];
    const unsigned char* up = r == top ? c : c - rowBytes;
    const unsigned char* down = c + rowBytes;
    std::memcpy(buffer.data(), c, buffer.size());
    // Only ink with eight black neighbours is cleared: a solid 5 x 5 block away from the region's
    // borders keeps its ring of 16 pixels and loses the inner 9.
    for (long long x = 1; x <= static_cast<long long>(imageWidth) - 2; ++x)
      if (!Bit(c, x) && Code(up, c, down, x) == 0xFF) PutBit(buffer.data(), x, true);
    tn::raster::ExtractBits(buffer.data(), left, width, part.data());
    tn::raster::InsertBits(part.data(), width, RowAt(bits, r, stride), left);
  }
}

}  // namespace tn::filters
