/*
 * Labels connected black pixels by runs rather than pixel by pixel. Trace extracts a row, splits
 * it into runs, compares them with the runs of the row above and merges their labels in a
 * union-find; the remaining roots are sorted into the output order. Identify drives this, shifts
 * the boxes from region to buffer coordinates, passes them through a predicate and copies the
 * survivors into a malloc'd block. The two public functions differ only in that predicate.
 */
#include "filters/cleanup/tracer/BlobTracer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster/raster_internal.h"

namespace tn::tracer {

namespace {

// A black run of one row and the blob it belongs to.
struct Run {
  int start;  // first column (region coordinates)
  int end;    // last column
  // Index into Labels, -1 until assigned. A later Join can leave it pointing at a non-root, so it
  // goes through Find before use.
  int label;
};

// One blob under construction: its box, and its top row with the last black column of it
// (where the blob's outer boundary closes when the rows are traced bottom-up).
struct Blob {
  // Index of another blob, or its own index for a root. Once joined into another, a blob's box is
  // no longer updated.
  int parent;
  int minX, maxX, minY, maxY;
  int topRight;
};

class Labels {
 public:
  int Add(int start, int end, int y) {
    blobs_.push_back({static_cast<int>(blobs_.size()), start, end, y, y, end});
    return static_cast<int>(blobs_.size()) - 1;
  }
  int Find(int i) {
    while (blobs_[i].parent != i) {
      // Points the node at its grandparent while walking up, which keeps later lookups short.
      blobs_[i].parent = blobs_[blobs_[i].parent].parent;
      i = blobs_[i].parent;
    }
    return i;
  }
  // Joins the blobs of a and b; returns the root.
  int Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return a;
    if (b < a) std::swap(a, b);
    Blob& x = blobs_[a];
    const Blob& y = blobs_[b];
    // Must run before minY is merged below. With x at row 5, topRight 9 and y at row 3, topRight
    // 4, the result is 4; merging minY first would make the rows look equal and keep 9.
    if (y.minY < x.minY || (y.minY == x.minY && y.topRight > x.topRight)) x.topRight = y.topRight;
    x.minX = std::min(x.minX, y.minX);
    x.maxX = std::max(x.maxX, y.maxX);
    x.minY = std::min(x.minY, y.minY);
    x.maxY = std::max(x.maxY, y.maxY);
    blobs_[b].parent = a;
    return a;
  }
  // Leaves minY and topRight alone: the run touches one in the row above, so the blob already
  // starts higher.
  void Extend(int root, int start, int end, int y) {
    Blob& b = blobs_[root];
    b.minX = std::min(b.minX, start);
    b.maxX = std::max(b.maxX, end);
    b.maxY = std::max(b.maxY, y);
  }
  std::vector<Blob>& All() { return blobs_; }

 private:
  std::vector<Blob> blobs_;
};

// Appends the black runs of one packed row (first pixel in the top bit of byte 0).
void RowRuns(const unsigned char* row, int width, std::vector<Run>& out) {
  int x = 0;
  while (x < width) {
    // Skip white, a byte at a time where possible.
    while (x < width) {
      // The whole-byte step needs all 8 pixels inside width, so that x cannot pass width and
      // padding bits are not read as pixels.
      if ((x & 7) == 0 && x + 8 <= width && row[x >> 3] == 0xFF) {
        x += 8;
        continue;
      }
      if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) break;
      ++x;
    }
    if (x >= width) break;
    const int start = x;
    while (x < width) {
      if ((x & 7) == 0 && x + 8 <= width && row[x >> 3] == 0x00) {
        x += 8;
        continue;
      }
      if ((row[x >> 3] >> (7 - (x & 7))) & 1) break;
      ++x;
    }
    out.push_back({start, x - 1, -1});
  }
}

// The blobs' boxes in region coordinates, in recording order.
std::vector<Blob> Trace(const unsigned char* bits, int stride, int left, int top, int width,
                        int height, bool fourConnected) {
  Labels labels;
  std::vector<Run> previous, current;
  std::vector<unsigned char> row((static_cast<size_t>(width) + 7) / 8 + 8);
  const int reach = fourConnected ? 0 : 1;  // corner contact joins 8-connected blobs
  for (int y = 0; y < height; ++y) {
    tn::raster::ExtractBits(tn::raster::RowAt(bits, static_cast<long long>(top) + y, stride), left,
                            width, row.data());
    current.clear();
    RowRuns(row.data(), width, current);
    // Runs are sorted by column, so j never moves back. The inner scan uses its own index because
    // one run above can touch several runs below.
    size_t j = 0;
    for (Run& r : current) {
      // Runs of the row above that touch r: they overlap [start - reach, end + reach].
      while (j < previous.size() && previous[j].end < r.start - reach) ++j;
      // With reach 1, a run 5..8 meets runs above that end at 4 or start at 9. The first match
      // supplies the label, further ones join their blobs.
      for (size_t k = j; k < previous.size() && previous[k].start <= r.end + reach; ++k)
        r.label = r.label < 0 ? labels.Find(previous[k].label) : labels.Join(r.label, previous[k].label);
      if (r.label < 0)
        r.label = labels.Add(r.start, r.end, y);
      else
        labels.Extend(labels.Find(r.label), r.start, r.end, y);
    }
    std::swap(previous, current);
  }
  std::vector<Blob> out;
  auto& all = labels.All();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].parent == static_cast<int>(i)) out.push_back(all[i]);
  // Two blobs cannot share the last pixel of a top row, so no keys tie and the unstable sort gives
  // one fixed order.
  std::sort(out.begin(), out.end(), [](const Blob& a, const Blob& b) {
    return a.minY != b.minY ? a.minY > b.minY : a.topRight < b.topRight;
  });
  return out;
}

// Counts black pixels of other blobs inside the box too. For columns 3..20 it tests 3..7 singly,
// takes 8..15 as one byte and tests 16..20 singly.
long long CountBlack(const unsigned char* bits, int stride, const tagTVC_RECT& r) {
  long long black = 0;
  for (int64_t y = r.top; y <= r.bottom; ++y) {
    const unsigned char* row = tn::raster::RowAt(bits, y, stride);
    int64_t x = r.left;
    for (; x <= r.right && (x & 7); ++x) black += !((row[x >> 3] >> (7 - (x & 7))) & 1);
    for (; x + 7 <= r.right; x += 8) black += 8 - __builtin_popcount(row[x >> 3]);
    for (; x <= r.right; ++x) black += !((row[x >> 3] >> (7 - (x & 7))) & 1);
  }
  return black;
}

template <typename Keep>
int Identify(unsigned char* bits, int bpp, int stride, int left, int top, int width, int height,
             int* count, tagTVC_RECT** rects, bool fourConnected, Keep keep) {
  if (bpp != 1 || bits == nullptr || count == nullptr || rects == nullptr) return 2;
  try {
    std::vector<Blob> blobs;
    if (width > 0 && height > 0) blobs = Trace(bits, stride, left, top, width, height, fourConnected);
    std::vector<tagTVC_RECT> kept;
    for (const Blob& b : blobs) {
      const tagTVC_RECT r{static_cast<int64_t>(b.minX) + left, static_cast<int64_t>(b.minY) + top,
                          static_cast<int64_t>(b.maxX) + left, static_cast<int64_t>(b.maxY) + top};
      if (keep(r)) kept.push_back(r);
    }
    // At least one element is requested, since malloc(0) may return null and would be taken for a
    // failed allocation.
    void* block = std::malloc(std::max<size_t>(1, kept.size()) * sizeof(tagTVC_RECT));
    if (!block) {
      *count = 0;
      return 3;
    }
    if (!kept.empty()) std::memcpy(block, kept.data(), kept.size() * sizeof(tagTVC_RECT));
    *rects = static_cast<tagTVC_RECT*>(block);
    *count = static_cast<int>(kept.size());
    return 0;
  } catch (const std::bad_alloc&) {
    *count = 0;
    return 3;
  }
}

}  // namespace

}  // namespace tn::tracer

int IdentifyBlobs(unsigned char* bits, int bpp, int stride, int left, int top, int width,
                  int height, int* count, tagTVC_RECT** rects, bool fourConnected) {
  return tn::tracer::Identify(bits, bpp, stride, left, top, width, height, count, rects,
                              fourConnected, [](const tagTVC_RECT&) { return true; });
}

int IdentifyBlobsWithSpecificRange(unsigned char* bits, int bpp, int stride, int left, int top,
                                   int width, int height, int* count, tagTVC_RECT** rects,
                                   bool fourConnected, int minWidth, int maxWidth, int minHeight,
                                   int maxHeight, int minFillPercent, int maxFillPercent) {
  return tn::tracer::Identify(
      bits, bpp, stride, left, top, width, height, count, rects, fourConnected,
      [&](const tagTVC_RECT& r) {
        const int64_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
        // Size is tested first, which spares rejected boxes the pixel count.
        if (w < minWidth || w > maxWidth || h < minHeight || h > maxHeight) return false;
        const double fill =
            static_cast<double>(tn::tracer::CountBlack(bits, stride, r)) / static_cast<double>(w * h) * 100.0;
        // 2 black pixels of 3 give 66.67, cut to 66, so a maximum of 66 still accepts the box.
        const int percent = static_cast<int>(fill);
        return percent >= minFillPercent && percent <= maxFillPercent;
      });
}
