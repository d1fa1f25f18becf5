/*
 * Erases straight lines from 1-bit pages in place, by two independent methods. The traced one
 * follows a thin horizontal stroke column by column from an unvisited black pixel, records what it
 * meets, and whitens pixels only once the whole trace has passed its length, thickness and
 * interruption tests; a visited mask shared by the traces prevents repeated work. The other gives
 * the black pixels of a region horizontal and vertical chain lengths, spreads and adjusts these in
 * ordered passes over the unchanged page, and erases by thresholds at the end.
 */
#include "filters/cleanup/LineRemoval.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/raster/raster_internal.h"
#include "filters/cleanup/BitRuns.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

using tn::raster::RowAt;

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// What a trace met in a column: nothing black near the line, a run thin enough to be the line, a
// run too thick for it (a crossing stroke, say), or a pixel already visited, which ends the trace.
enum ColumnKind : uint8_t { kEmpty, kLineColumn, kInterruption, kEnd };

// Indexed by page column and reused by later traces, so only the columns of the current trace are
// meaningful. The rows are set just for line columns and interruptions.
struct ColumnRecord {
  int32_t top;
  int32_t bottom;
  uint8_t kind;
};

// One trace at a time over a page; the visited mask keeps lines from being traced twice.
class LineTracer {
 public:
  LineTracer(unsigned char* bits, const LineTraceLimits& limits, int width, int height, int stride,
             unsigned char* visited, size_t visitedStride, ColumnRecord* records)
      : bits_(bits), limits_(limits), width_(width), height_(height), stride_(stride), visited_(visited),
        visitedStride_(visitedStride), records_(records) {}

  void Scan(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      const unsigned char* row = RowAt(bits_, y, stride_);
      uint32_t x = NextBlackBit(row, static_cast<uint32_t>(x0), static_cast<uint32_t>(x1));
      while (x < static_cast<uint32_t>(x1)) {
        // A rejected trace leaves its line columns marked as well, so the same stroke is not
        // followed again from each of its pixels.
        if (!Visited(static_cast<int>(x), y)) Trace(static_cast<int>(x), y, x1);
        x = NextBlackBit(row, x + 1, static_cast<uint32_t>(x1));
      }
    }
  }

 private:
  bool Black(int x, int y) const { return BitIsBlack(RowAt(bits_, y, stride_), static_cast<uint32_t>(x)); }
  bool Visited(int x, int y) const {
    return (visited_[static_cast<size_t>(y) * visitedStride_ + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void MarkVisited(int x, int y) {
    visited_[static_cast<size_t>(y) * visitedStride_ + (x >> 3)] |= static_cast<unsigned char>(0x80u >> (x & 7));
  }
  void Whiten(int x, int y) { WhitenBit(RowAt(bits_, y, stride_), static_cast<uint32_t>(x)); }

  // Black pixels above and below (x, y), at most maxThickness each way.
  void VerticalRun(int x, int y, int& top, int& bottom) const {
    // The cap bounds the work yet still exposes thick runs: with a limit of 12, a bar 40 high
    // measures 13 from its end pixel and 25 from its middle, both over the limit.
    const int limit = limits_.maxThickness;
    int up = 0, down = 0;
    while (up < limit && y - up - 1 >= 0 && Black(x, y - up - 1)) ++up;
    while (down < limit && y + down + 1 < height_ && Black(x, y + down + 1)) ++down;
    top = y - up;
    bottom = y + down;
  }

  // The row of a black pixel near the current row, within one row of the band (-1: none).
  int Probe(int x, int current, int bandTop, int bandBottom) const {
    int probes = 0;
    // Looks alternately below and above, nearest first. With current 20 and a band of 19 to 21 the
    // order is 21, 19, 22, 18, then -1. The one-row margin lets a line drift by a row per column
    // without jumping to a distant stroke.
    for (int k = 1; probes < 49; ++k) {
      bool any = false;
      const int below = current + k, above = current - k;
      if (below <= bandBottom + 1 && below < height_) {
        any = true;
        ++probes;
        if (Black(x, below)) return below;
        if (probes >= 49) break;
      }
      if (above >= bandTop - 1 && above >= 0) {
        any = true;
        ++probes;
        if (Black(x, above)) return above;
      }
      if (!any) break;
    }
    return -1;
  }

  void Trace(int sx, int sy, int x1) {
    int top, bottom;
    VerticalRun(sx, sy, top, bottom);
    if (bottom - top + 1 > limits_.maxThickness) return;
    int current = sy, bandTop = top, bandBottom = bottom;
    long long length = 0, lineColumns = 0, thicknessSum = 0, interruptions = 0;
    int gap = 0;
    int x = sx;
    for (; x < x1; ++x) {
      ++length;
      ColumnRecord& r = records_[x];
      if (Visited(x, current)) {
        r.kind = kEnd;
        break;
      }
      const int found = Black(x, current) ? current : Probe(x, current, bandTop, bandBottom);
      if (found < 0) {
        r.kind = kEmpty;
        // Only consecutive empty columns count: with maxGap 2 the third one in a row ends the
        // trace.
        if (++gap > limits_.maxGap) break;
        continue;
      }
      gap = 0;
      VerticalRun(x, found, r.top, r.bottom);
      const int thickness = r.bottom - r.top + 1;
      if (thickness > limits_.maxThickness) {
        // The current row and the band stay as they were before the thick run, so the trace looks
        // for the line at the same height on the far side.
        r.kind = kInterruption;
        ++interruptions;
        continue;
      }
      r.kind = kLineColumn;
      for (int y = r.top; y <= r.bottom; ++y) MarkVisited(x, y);
      thicknessSum += thickness;
      ++lineColumns;
      current = found;
      bandTop = r.top;
      bandBottom = r.bottom;
    }
    // After a full run x equals x1, which has no record in this trace. After a break x is the
    // ending column, whose kind erases nothing.
    const int last = std::min(x, x1 - 1);
    // minLength is at least 1, so the length test also protects the division. The average is cut
    // off: 89 pixels over 10 columns give 8 and pass a limit of 8.
    if (length <= 0 || lineColumns < limits_.minLength || thicknessSum / lineColumns > limits_.maxAverageThickness)
      return;
    // Text or hatching meets many thick runs; 12 interruptions in 100 columns drop the trace.
    if (limits_.automatic && static_cast<double>(interruptions) / static_cast<double>(length) * 100.0 > 10.0) return;
    int lineTop = top, lineBottom = bottom;
    for (int c = sx; c <= last; ++c) {
      const ColumnRecord& r = records_[c];
      if (r.kind == kLineColumn) {
        for (int y = std::max(r.top, 0); y <= r.bottom && y < height_; ++y) Whiten(c, y);
        lineTop = r.top;
        lineBottom = r.bottom;
      } else if (r.kind == kInterruption && !limits_.keepCrossings) {
        // Only the strip the line last occupied is cut from the crossing stroke: after a line
        // column at rows 40 to 42, just those three rows turn white.
        for (int y = std::max(lineTop, 0); y <= lineBottom && y < height_; ++y) Whiten(c, y);
      }
    }
  }

  unsigned char* bits_;
  const LineTraceLimits& limits_;
  int width_, height_, stride_;
  unsigned char* visited_;
  size_t visitedStride_;
  ColumnRecord* records_;
};

}  // namespace

// These limits satisfy LineRemovalTraced from a width of 384 on, where minLength is 24 and its
// half equals the maxThickness of 12.
LineTraceLimits AutomaticLineLimits(int width) {
  LineTraceLimits limits;
  limits.maxGap = 2;
  limits.maxAverageThickness = 8;
  limits.minLength = width / 16;
  limits.maxThickness = 12;
  limits.keepCrossings = true;
  limits.automatic = true;
  return limits;
}

int LineRemovalTraced(unsigned char* bits, const LineTraceLimits& limits, int width, int height,
                      int stride, int left, int top, int regionWidth, int regionHeight) {
  // The unsigned comparison also rejects a negative maxThickness. Since minLength is at least 1
  // and at most width, width is positive for the allocations below.
  if (limits.minLength < 1 ||
      static_cast<unsigned>(limits.maxThickness) > (static_cast<unsigned>(limits.minLength) >> 1) ||
      limits.minLength > width || limits.maxAverageThickness < 1 || limits.maxAverageThickness > 50)
    return kStatusInvalidArgument;
  if (height <= 0) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  // One mask bit per pixel, sized by the magnitude of the stride, which may be negative.
  const size_t visitedStride = static_cast<size_t>(std::abs(static_cast<long long>(stride)));
  if (visitedStride < (static_cast<size_t>(width) + 7) / 8) return kStatusInvalidArgument;
  std::unique_ptr<unsigned char, FreeDeleter> visited(
      static_cast<unsigned char*>(std::calloc(visitedStride * static_cast<size_t>(height), 1)));
  std::unique_ptr<ColumnRecord, FreeDeleter> records(
      static_cast<ColumnRecord*>(std::malloc(sizeof(ColumnRecord) * static_cast<size_t>(width))));
  if (!visited || !records) return kStatusOutOfMemory;
  // The region, kept inside the page.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  // The sum is taken in 64 bits so it cannot overflow. The region limits the start rows and the
  // columns; a line's thickness or drift may still carry the erasing to rows outside it.
  const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(left) + regionWidth, width));
  const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(top) + regionHeight, height));
  if (regionWidth <= 0 || regionHeight <= 0 || x1 <= x0 || y1 <= y0) return kStatusOk;
  LineTracer tracer(bits, limits, width, height, stride, visited.get(), visitedStride, records.get());
  tracer.Scan(x0, y0, x1, y1);
  return kStatusOk;
}

// The region is not clipped and must lie inside the page. The page is written only in the last
// pass, so running out of memory leaves it unchanged, and black() gives the same answer
// throughout.
int LineRemovalByStrokeLength(unsigned char* bits, int stride, int left, int top,
                              int regionWidth, int regionHeight, bool horizontal, bool vertical,
                              int minHorizontalLength, int minVerticalLength,
                              int maxCrossLength) {
  if (!horizontal && !vertical) return kStatusOk;
  if (regionWidth <= 0 || regionHeight <= 0) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  constexpr int32_t kWhite = 999999;
  const size_t w = static_cast<size_t>(regionWidth), h = static_cast<size_t>(regionHeight);
  // Each requested direction costs four bytes per pixel: 2480 x 3508 takes about 35 MB.
  const size_t count = w * h;
  std::unique_ptr<int32_t, FreeDeleter> hBlock, vBlock;
  if (horizontal) {
    hBlock.reset(static_cast<int32_t*>(std::malloc(sizeof(int32_t) * count)));
    if (!hBlock) return kStatusOutOfMemory;
  }
  if (vertical) {
    vBlock.reset(static_cast<int32_t*>(std::malloc(sizeof(int32_t) * count)));
    if (!vBlock) return kStatusOutOfMemory;
  }
  int32_t* H = hBlock.get();
  int32_t* V = vBlock.get();
  auto at = [w](int32_t* a, size_t r, size_t c) -> int32_t& { return a[r * w + c]; };
  auto black = [&](size_t r, size_t c) {
    return BitIsBlack(RowAt(bits, static_cast<long long>(top) + static_cast<long long>(r), stride),
                      static_cast<uint32_t>(static_cast<long long>(left) + static_cast<long long>(c)));
  };
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) {
      const int32_t v = black(r, c) ? 0 : kWhite;
      if (H) at(H, r, c) = v;
      if (V) at(V, r, c) = v;
    }
  // Forward: the longest chains reaching each black pixel from the left (drifting down by
  // at most a row a column) and from above (drifting right by at most a column a row).
  if (h > 1 && w > 1)
    for (size_t r = 1; r < h; ++r)
      for (size_t c = 1; c < w; ++c) {
        if (!black(r, c)) {
          if (H) at(H, r, c) = 0;
          if (V) at(V, r, c) = 0;
          continue;
        }
        if (H) {
          const int32_t a = at(H, r, c - 1), b = at(H, r - 1, c - 1);
          // A run on one row counts 1, 2, 3 and so on; if it ends at 10 and continues one row
          // lower in the next column, that pixel gets 11. A neighbour still holding kWhite,
          // possible only in the first row or column, leaves the pixel at 0.
          if (a != kWhite && b != kWhite) at(H, r, c) = 1 + std::max(a, b);
        }
        if (V) {
          const int32_t a = at(V, r - 1, c), b = at(V, r - 1, c - 1);
          if (a != kWhite && b != kWhite) at(V, r, c) = 1 + std::max(a, b);
        }
      }
  // The forward pass skips the first row and column, so their white marks are cleared here;
  // otherwise 999999 would pass for a very long line.
  for (int32_t* a : {H, V}) {
    if (!a) continue;
    for (size_t c = 0; c < w; ++c)
      if (at(a, 0, c) == kWhite) at(a, 0, c) = 0;
    for (size_t r = 0; r < h; ++r)
      if (at(a, r, 0) == kWhite) at(a, r, 0) = 0;
  }
  // Backward: every run learns its largest value.
  for (size_t r = h; r-- > 0;) {
    if (H)
      for (size_t c = w - 1; c >= 1; --c) {
        int32_t& l = at(H, r, c - 1);
        // The test for l > 0 keeps white gaps at 0, so lengths do not leak between runs: 1, 2, 3,
        // 0, 1 becomes 3, 3, 3, 0, 1.
        if (l > 0 && l < at(H, r, c)) l = at(H, r, c);
      }
    // Rows are taken from the bottom up, so the row below is already final and one pass suffices.
    if (V && r + 1 < h)
      for (size_t c = 0; c < w; ++c) {
        int32_t& u = at(V, r, c);
        if (u > 0 && u < at(V, r + 1, c)) u = at(V, r + 1, c);
      }
  }
  // Edge promotion: the ragged edge pixels of thick lines join them. A neighbour outside the
  // region counts as 0.
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) {
      if (H) {
        int32_t& v = at(H, r, c);
        // With a minimum of 50, a pixel of value 3 lying under one of 60 and above a white one is
        // raised to 50, just enough to be erased. Working in place does not cascade, because the
        // neighbour that justifies a promotion must already be long.
        if (v > 0 && v < minHorizontalLength) {
          const int32_t above = r > 0 ? at(H, r - 1, c) : 0, below = r + 1 < h ? at(H, r + 1, c) : 0;
          bool promote;
          if (r == 0) promote = below == 0;
          else if (r + 1 == h) promote = above == 0;
          else promote = (below == 0 && above >= minHorizontalLength) || (below >= minHorizontalLength && above == 0);
          if (promote) v = minHorizontalLength;
        }
      }
      if (V) {
        int32_t& v = at(V, r, c);
        if (v > 0 && v < minVerticalLength) {
          const int32_t before = c > 0 ? at(V, r, c - 1) : 0, after = c + 1 < w ? at(V, r, c + 1) : 0;
          bool promote;
          if (c == 0) promote = after == 0;
          else if (c + 1 == w) promote = before == 0;
          else promote = (after == 0 && before >= minVerticalLength) || (after >= minVerticalLength && before == 0);
          if (promote) v = minVerticalLength;
        }
      }
    }
  for (size_t r = 0; r < h; ++r) {
    unsigned char* row = RowAt(bits, static_cast<long long>(top) + static_cast<long long>(r), stride);
    for (size_t c = 0; c < w; ++c) {
      bool erase;
      if (H && V) {
        const int32_t hv = at(H, r, c), vv = at(V, r, c);
        // A pixel long in both directions is kept, which preserves crossings: with minimum 50 and
        // maxCrossLength 20, lengths 300 and 4 erase it, 300 and 120 do not. With a single
        // direction maxCrossLength plays no part.
        erase = (hv >= minHorizontalLength && vv < maxCrossLength) || (vv >= minVerticalLength && hv < maxCrossLength);
      } else if (H) {
        erase = at(H, r, c) >= minHorizontalLength;
      } else {
        erase = at(V, r, c) >= minVerticalLength;
      }
      if (erase) WhitenBit(row, static_cast<uint32_t>(static_cast<long long>(left) + static_cast<long long>(c)));
    }
  }
  return kStatusOk;
}

}  // namespace tn::filters
