/*
 * Removes specks from a region of an image in place, by two separate routes. The 1-bit route takes
 * a median vote and, in strong mode, checks the result against a copy of the input loaded
 * beforehand, so surviving strokes get their original edge pixels back. The other route looks for
 * isolated black pixels or 2 x 2 blocks at several depths, gathers the matches and whitens them
 * once the scan is over.
 */
#include "filters/cleanup/BitonalDespeckle.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"
#include "filters/cleanup/BlackPlane.h"

namespace tn::filters {

// The order matters in strong mode: the input is loaded before MedianOfMedians writes its vote
// into the same buffer, from which voted is then loaded. An empty region returns 0, and a failed
// vote returns its status before Store runs.
int BitonalDespeckleRegion(unsigned char* bits, bool strong, int imageWidth, int imageHeight,
                           int stride, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  if (!strong) {
    return MedianOfMedians(bits, imageWidth, imageHeight, 1, stride, left, top, width, height);
  }
  BlackPlane input(width, height), voted(width, height);
  input.Load(bits, stride, left, top);
  const int status =
      MedianOfMedians(bits, imageWidth, imageHeight, 1, stride, left, top, width, height);
  if (status != 0) return status;
  voted.Load(bits, stride, left, top);
  // Grow the voted ink by two pixels each way (clipped to the region) and keep the input's
  // black pixels inside it.
  const size_t words = voted.Words();
  const uint64_t mask = voted.LastMask();
  BlackPlane grown(width, height);
  for (int y = 0; y < height; ++y) {
    const uint64_t* v = voted.Row(y);
    uint64_t* g = grown.Row(y);
    for (size_t k = 0; k < words; ++k) {
      const uint64_t l1 = LeftNeighbours(v, k), r1 = RightNeighbours(v, k);
      // Two bits carry over from the adjacent word, so the row must be readable one word before
      // its first and one after its last. Black in column 10 spreads to columns 8 to 12.
      const uint64_t l2 = v[k] >> 2 | v[k - 1] << 62, r2 = v[k] << 2 | v[k + 1] >> 62;
      g[k] = v[k] | l1 | r1 | l2 | r2;
    }
    // Growth can run past the last column into the spare bits of the final word.
    g[words - 1] &= mask;
  }
  BlackPlane& result = voted;
  for (int y = 0; y < height; ++y) {
    uint64_t* o = result.Row(y);
    const uint64_t* in = input.Row(y);
    for (size_t k = 0; k < words; ++k) {
      // The vertical half of the growth: rows y - 2 to y + 2 are merged, leaving out those outside
      // the region.
      uint64_t near = 0;
      for (int d = -2; d <= 2; ++d) {
        const int r = y + d;
        if (r >= 0 && r < height) near |= grown.Row(r)[k];
      }
      // Black that the vote added on white input is dropped here, so strong mode can only remove
      // ink.
      o[k] = in[k] & near;
    }
  }
  result.Store(bits, stride, imageWidth, left, top);
  return 0;
}

namespace {

// Black and white of the first sample of a pixel; `whiteExact` asks for the maximum value,
// otherwise any non-zero first sample counts as white.
struct PixelTest {
  int bpp;
  bool whiteExact;

  bool Black(const unsigned char* row, long long x) const {
    switch (bpp) {
      case 1: return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
      case 8: return row[x] == 0;
      case 24: return row[3 * x] == 0;
      case 32: return row[4 * x] == 0;
      // Both bytes of the 16-bit sample are tested, and 0 and 65535 read the same in either byte
      // order.
      case 48: return row[6 * x] == 0 && row[6 * x + 1] == 0;
      default: return row[8 * x] == 0 && row[8 * x + 1] == 0;
    }
  }
  bool White(const unsigned char* row, long long x) const {
    if (!whiteExact) return !Black(row, x);
    switch (bpp) {
      case 1: return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
      case 8: return row[x] == 255;
      case 24: return row[3 * x] == 255;
      case 32: return row[4 * x] == 255;
      case 48: return row[6 * x] == 255 && row[6 * x + 1] == 255;
      default: return row[8 * x] == 255 && row[8 * x + 1] == 255;
    }
  }
};

// Whitens one pixel: the bit, or the colour samples to their maximum (alpha kept).
void Whiten(unsigned char* row, long long x, int bpp) {
  switch (bpp) {
    case 1: row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7)); break;
    case 8: row[x] = 255; break;
    case 24:
    case 32: std::memset(row + x * (bpp / 8), 255, 3); break;
    default: std::memset(row + x * (bpp / 8), 255, 6); break;
  }
}

}  // namespace

void RemoveIsolatedBlackRegion(unsigned char* bits, IsolatedPattern pattern, int bpp,
                               int stride, int left, int top, int width, int height) {
  // The pattern needs a one-pixel frame inside the region: 1 + 2 = 3, or 2 + 2 = 4 for the block.
  // Black touching the region's edge is therefore never a candidate.
  const int minimum = pattern == kIsolated2x2 ? 4 : 3;
  if (width < minimum || height < minimum) return;
  // Only kIsolated4 insists on full white: an 8-bit neighbour of 200 passes for the other patterns
  // but blocks a match here.
  const PixelTest t{bpp, pattern == kIsolated4};
  auto row = [&](long long y) { return tn::raster::RowAt(bits, top + y, stride); };
  std::vector<std::pair<int, int>> hits;  // region coordinates, decided before any write
  if (pattern == kIsolated2x2) {
    for (int y = 1; y <= height - 3; ++y) {
      for (int x = 1; x <= width - 3; ++x) {
        const long long cx = static_cast<long long>(left) + x;
        bool match = t.Black(row(y), cx) && t.Black(row(y), cx + 1) && t.Black(row(y + 1), cx) &&
                     t.Black(row(y + 1), cx + 1);
        // Walks the 12 pixels around the block: four above, four below, and two at each side when
        // i is -1 or 2.
        for (int i = -1; match && i <= 2; ++i) {
          match = t.White(row(y - 1), cx + i) && t.White(row(y + 2), cx + i);
          if (match && (i == -1 || i == 2))
            match = t.White(row(y), cx + i) && t.White(row(y + 1), cx + i);
        }
        if (match) hits.emplace_back(x, y);
      }
    }
  } else {
    for (int y = 1; y <= height - 2; ++y) {
      const unsigned char* up = row(y - 1);
      const unsigned char* c = row(y);
      const unsigned char* down = row(y + 1);
      for (int x = 1; x <= width - 2; ++x) {
        const long long cx = static_cast<long long>(left) + x;
        if (!t.Black(c, cx)) continue;
        bool match = t.White(c, cx - 1) && t.White(c, cx + 1) && t.White(up, cx) &&
                     t.White(down, cx);
        if (match && pattern == kIsolated8)
          match = t.White(up, cx - 1) && t.White(up, cx + 1) && t.White(down, cx - 1) &&
                  t.White(down, cx + 1);
        if (match) hits.emplace_back(x, y);
      }
    }
  }
  for (const auto& h : hits) {
    const long long cx = static_cast<long long>(left) + h.first;
    Whiten(row(h.second), cx, bpp);
    if (pattern == kIsolated2x2) {
      Whiten(row(h.second), cx + 1, bpp);
      Whiten(row(h.second + 1), cx, bpp);
      Whiten(row(h.second + 1), cx + 1, bpp);
    }
  }
}

}  // namespace tn::filters
