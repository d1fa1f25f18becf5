#include "filters/cleanup/InvertedText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster/raster_internal.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

using tn::raster::RowAt;

// ---- Three-level clustering.

namespace {

struct Cluster {
  int64_t weighted = 0;  // sum of level x count
  int64_t count = 0;
  int first = 0;  // first level
};

// Sums of every cluster over its levels first .. next first - 1 (the last up to 255).
void Recount(const int64_t* histogram, Cluster* clusters, int k) {
  for (int i = 0; i < k; ++i) {
    const int from = std::max(clusters[i].first, 0);
    const int to = std::min(i + 1 < k ? clusters[i + 1].first - 1 : 255, 255);
    int64_t weighted = 0, count = 0;
    for (int l = from; l <= to; ++l) weighted += static_cast<int64_t>(l) * histogram[l], count += histogram[l];
    clusters[i].weighted = weighted;
    clusters[i].count = count;
  }
}

// Mean of a cluster; an empty one takes the middle of its first level and `upper`.
int64_t MeanOf(const Cluster& c, int64_t upper) {
  return c.count > 0 ? c.weighted / c.count : (upper + c.first) / 2;
}

// The gap start of three clusters: boundaries b1 < b2 in two sparse stretches of the
// histogram, or false.
bool GapStart(const int64_t* h, int64_t total, int* b1Out, int* b2Out) {
  const int64_t m = static_cast<int64_t>(static_cast<float>(total) * 0.001f);
  int a = 0;
  while (a < 256 && h[a] < m) ++a;
  int e = 256, f = 256;
  if (a < 256) {
    e = a + 1;
    while (e < 256 && h[e] >= m) ++e;
    if (e < 256) {
      f = e + 1;
      while (f < 256 && h[f] < m) ++f;
    } else {
      f = 256;
    }
  }
  const int b1 = (e + f) >> 1;
  int g0 = 255;
  while (g0 >= 0 && h[g0] < m) --g0;
  int hh = -1, g = -1;
  if (g0 >= 0) {
    hh = g0;
    while (hh >= 0 && h[hh] >= m) --hh;
    if (hh >= 0) {
      g = hh;
      while (g >= 0 && h[g] < m) --g;
    }
  }
  const int b2 = (g + hh) / 2;
  if (b2 - b1 <= 50 || b1 < 0 || b2 > 255) return false;
  if (h[b1] >= m || h[b2] >= m) return false;
  int64_t low = 0, mid = 0, high = 0;
  for (int l = 0; l < b1; ++l) low += h[l];
  for (int l = b1; l < b2; ++l) mid += h[l];
  for (int l = b2; l < 256; ++l) high += h[l];
  if (low < m || mid < m || high < m) return false;
  *b1Out = b1;
  *b2Out = b2;
  return true;
}

}  // namespace

int KmeansHisto(const int64_t histogram[256], int clusterCount, unsigned char levelMap[256], bool* ok) {
  const int k = clusterCount;
  if (k < 1) {
    *ok = true;
    return kStatusOk;
  }
  Cluster* clusters = static_cast<Cluster*>(std::calloc(static_cast<size_t>(k), sizeof(Cluster)));
  if (!clusters) return kStatusOutOfMemory;
  int64_t total = 0;
  for (int l = 0; l < 256; ++l) total += histogram[l];

  int b1 = 0, b2 = 0;
  if (k == 3 && GapStart(histogram, total, &b1, &b2)) {
    clusters[1].first = b1;
    clusters[2].first = b2;
  } else {
    // Equal masses: boundary j is the first level whose cumulative count exceeds T j / k.
    int cursor = 0;
    int64_t cumulative = histogram[0];
    for (int j = 1; j < k; ++j) {
      const int64_t target = total * j / k;
      while (cursor < 256 && cumulative <= target) {
        ++cursor;
        if (cursor < 256) cumulative += histogram[cursor];
      }
      clusters[j].first = cursor;
    }
  }
  clusters[0].first = 0;

  if (k >= 2) {
    int64_t* means = static_cast<int64_t*>(std::calloc(static_cast<size_t>(k), sizeof(int64_t)));
    if (!means) {
      std::free(clusters);
      return kStatusOutOfMemory;
    }
    for (int iteration = 0; iteration < 500; ++iteration) {
      Recount(histogram, clusters, k);
      means[k - 1] = MeanOf(clusters[k - 1], 256);
      int64_t upper = 256;
      int changed = 0;
      for (int i = k - 2; i >= 0; --i) {
        means[i] = MeanOf(clusters[i], upper);
        const int boundary = static_cast<int>((means[i + 1] + means[i]) / 2);
        changed += boundary != clusters[i + 1].first;
        clusters[i + 1].first = boundary;
        upper = boundary;
      }
      if (changed == 0) break;
    }
    std::free(means);
  }
  Recount(histogram, clusters, k);

  bool allHeld = true;
  for (int i = 0; i < k; ++i) {
    const int64_t upper = i + 1 < k ? clusters[i + 1].first : 256;
    const int64_t mean = MeanOf(clusters[i], upper);
    const int from = std::max(clusters[i].first, 0), to = std::min<int64_t>(upper - 1, 255);
    for (int l = from; l <= to; ++l) levelMap[l] = static_cast<unsigned char>(std::clamp<int64_t>(mean, 0, 255));
    if (static_cast<double>(clusters[i].count) < static_cast<double>(total) * 0.001) allHeld = false;
  }
  *ok = allHeld;
  std::free(clusters);
  return kStatusOk;
}

int detectDoubleInversion(const int64_t histogram[256], int* firstMiddleLevel, int* firstLightLevel,
                          int* threshold, unsigned char levelMap[256], bool* remap) {
  *remap = false;
  bool ok = false;
  const int status = KmeansHisto(histogram, 3, levelMap, &ok);
  if (status != kStatusOk) return status;
  if (!ok) return kStatusOk;
  int p = -1, q = -1;
  for (int l = 1; l < 256; ++l)
    if (levelMap[l] != levelMap[l - 1]) {
      if (p < 0) {
        p = l;
      } else {
        q = l;
        break;
      }
    }
  *firstMiddleLevel = p;
  *firstLightLevel = q;
  if (p < 1 || q < 1) return kStatusOk;  // fewer than three distinct levels

  int64_t dark = 0, middle = 0, light = 0;
  for (int l = 0; l < p; ++l) dark += histogram[l];
  for (int l = p; l < q; ++l) middle += histogram[l];
  for (int l = q; l < 256; ++l) light += histogram[l];
  // Dark peak: the lowest of the largest non-zero counts; middle and light: the highest of
  // the largest counts (an all-zero light range gives 255).
  int darkPeak = -1, middlePeak = -1, lightPeak = -1;
  int64_t best = 0;
  for (int l = 0; l < p; ++l)
    if (histogram[l] > best) best = histogram[l], darkPeak = l;
  best = -1;
  for (int l = p; l < q; ++l)
    if (histogram[l] >= best) best = histogram[l], middlePeak = l;
  best = -1;
  for (int l = q; l < 256; ++l)
    if (histogram[l] >= best) best = histogram[l], lightPeak = l;

  *remap = lightPeak - middlePeak >= 50 && middlePeak - darkPeak >= 50 && (middle > light || middle > dark);
  if (!*remap) return kStatusOk;
  for (int l = 0; l < 256; ++l)
    levelMap[l] = static_cast<unsigned char>(l < p ? l : l <= q ? 255 - q + l : l - q);
  *threshold = std::max(p, 255 - q);
  return kStatusOk;
}

// ---- Text-layout test.

BoxRealloc g_boxRealloc = [](void* p, size_t n) { return std::realloc(p, n); };

void FreeBoxes(BoundingBoxes* boxes) {
  std::free(boxes->items);
  *boxes = BoundingBoxes{};
}

namespace {

bool AppendBox(BoundingBoxes* boxes, const aBoundingBox& box) {
  if (boxes->count == boxes->capacity) {
    const size_t capacity = boxes->capacity ? boxes->capacity * 2 : 64;
    void* grown = g_boxRealloc(boxes->items, capacity * sizeof(aBoundingBox));
    if (!grown) return false;  // the old array is still held; the caller frees it
    boxes->items = static_cast<aBoundingBox*>(grown);
    boxes->capacity = capacity;
  }
  boxes->items[boxes->count++] = box;
  return true;
}

}  // namespace

namespace {

// The labelling over rows handed out by rowAt(y) (a pointer to `columns` levels, valid until
// the next call).
template <typename RowSource>
int FindBoxes(const RowSource& rowAt, int threshold, int rows, int columns, BoundingBoxes* boxes) {
  if (rows <= 0 || columns <= 0) return kStatusOk;
  const size_t firstBox = boxes->count;
  try {
    std::vector<int32_t> previous(static_cast<size_t>(columns), -1), current(static_cast<size_t>(columns), -1);
    std::vector<int32_t> parent;  // label -> label it was merged into (itself when not merged)
    std::vector<int32_t> touched;
    touched.reserve(static_cast<size_t>(columns) + 2);
    auto root = [&](int32_t label) {
      int32_t r = label;
      while (parent[static_cast<size_t>(r)] != r) r = parent[static_cast<size_t>(r)];
      while (parent[static_cast<size_t>(label)] != r) {
        const int32_t next = parent[static_cast<size_t>(label)];
        parent[static_cast<size_t>(label)] = r;
        label = next;
      }
      return r;
    };
    for (int y = 0; y < rows; ++y) {
      const unsigned char* row = rowAt(y);
      std::fill(current.begin(), current.end(), -1);
      int x = 0;
      while (x < columns) {
        if (row[x] >= threshold) {
          ++x;
          continue;
        }
        const int s = x;
        while (x < columns && row[x] < threshold) ++x;
        const int e = x - 1;
        touched.clear();
        if (y > 0)
          for (int c = std::max(s - 1, 0); c <= std::min(e + 1, columns - 1); ++c) {
            const int32_t label = previous[static_cast<size_t>(c)];
            if (label < 0) continue;
            const int32_t r = root(label);
            if (std::find(touched.begin(), touched.end(), r) == touched.end()) touched.push_back(r);
          }
        int32_t label;
        if (touched.empty()) {
          label = static_cast<int32_t>(parent.size());
          parent.push_back(label);
          if (!AppendBox(boxes, aBoundingBox{s, e, y, y, false, false, true})) {
            FreeBoxes(boxes);
            return kStatusOutOfMemory;
          }
        } else {
          label = *std::min_element(touched.begin(), touched.end());
          aBoundingBox& b = boxes->items[firstBox + static_cast<size_t>(label)];
          b.left = std::min(b.left, s);
          b.right = std::max(b.right, e);
          b.bottom = y;
          for (int32_t other : touched) {
            if (other == label) continue;
            parent[static_cast<size_t>(other)] = label;
            aBoundingBox& o = boxes->items[firstBox + static_cast<size_t>(other)];
            b.left = std::min(b.left, o.left);
            b.top = std::min(b.top, o.top);
            b.right = std::max(b.right, o.right);
            b.bottom = std::max(b.bottom, o.bottom);
            o.alive = false;
          }
        }
        for (int c = s; c <= e; ++c) current[static_cast<size_t>(c)] = label;
      }
      std::swap(previous, current);
    }
  } catch (const std::bad_alloc&) {
    FreeBoxes(boxes);
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

}  // namespace

int FindBoundingBoxes(const unsigned char* image, int threshold, int rows, int columns, BoundingBoxes* boxes) {
  return FindBoxes([&](int y) { return image + static_cast<size_t>(y) * static_cast<size_t>(columns); }, threshold,
                   rows, columns, boxes);
}

int overlappingArea(int left1, int top1, int right1, int bottom1, int left2, int top2, int right2, int bottom2) {
  const int64_t area = static_cast<int64_t>(right1 - left1) * (bottom1 - top1);
  if (area == 0) return 0;
  const int64_t w = static_cast<int64_t>(std::min(right1, right2)) - std::max(left1, left2);
  const int64_t h = static_cast<int64_t>(std::min(bottom1, bottom2)) - std::max(top1, top2);
  if (w <= 0 || h <= 0) return 0;
  return static_cast<int>(w * h * 100 / area);
}

namespace {

template <typename RowSource>
bool DetectTextIn(const RowSource& rowAt, int threshold, int rows, int columns) {
  BoundingBoxes list;
  if (FindBoxes(rowAt, threshold, rows, columns, &list) != kStatusOk || list.count == 0) {
    FreeBoxes(&list);
    return false;
  }
  aBoundingBox* boxes = list.items;
  const size_t n = list.count;
  auto width = [](const aBoundingBox& b) { return static_cast<int64_t>(b.right) - b.left; };
  auto height = [](const aBoundingBox& b) { return static_cast<int64_t>(b.bottom) - b.top; };

  // Boxes lying (81 % or more) inside another alive box go.
  for (size_t r = 0; r < n; ++r) {
    if (!boxes[r].alive || width(boxes[r]) * height(boxes[r]) == 0) continue;
    for (size_t q = 0; q < n && boxes[r].alive; ++q) {
      if (q == r || !boxes[q].alive) continue;
      const aBoundingBox &a = boxes[r], &b = boxes[q];
      if (overlappingArea(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom) >= 81)
        boxes[r].alive = false;
    }
  }

  // Pairs of neighbouring characters of one line.
  auto textLike = [&](const aBoundingBox& b) { return b.alive && width(b) > 0 && height(b) >= 4; };
  int64_t candidates = 0, paired = 0, companions = 0;
  for (size_t i = 0; i < n; ++i) boxes[i].paired = false;
  for (size_t i = 0; i < n; ++i) {
    if (!textLike(boxes[i])) continue;
    ++candidates;
    const aBoundingBox& a = boxes[i];
    for (size_t j = 0; j < n; ++j) {
      if (j == i || !textLike(boxes[j])) continue;
      const aBoundingBox& b = boxes[j];
      const uint64_t m = static_cast<uint64_t>(std::max(height(a) + 1, height(b) + 1));
      const uint64_t nn = static_cast<uint64_t>(std::max(width(a) + 1, width(b) + 1));
      if (static_cast<uint64_t>(std::llabs(height(a) - height(b))) * 100 / m > 24) continue;
      if (static_cast<uint64_t>(std::llabs(width(a) - width(b))) * 100 / nn > 89) continue;
      const int64_t reach = 4 * static_cast<int64_t>(m);
      if (!(std::llabs(static_cast<int64_t>(a.right) - b.left) < reach ||
            std::llabs(static_cast<int64_t>(a.left) - b.right) < reach))
        continue;
      const uint64_t third = m / 3;
      if (!(static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a.top) - b.top)) < third ||
            static_cast<uint64_t>(std::llabs(static_cast<int64_t>(b.bottom) - a.bottom)) < third))
        continue;
      boxes[i].paired = true;
      ++paired;
      break;
    }
  }

  // Small marks on paired characters (dots, accents, punctuation).
  for (size_t i = 0; i < n; ++i) boxes[i].companion = false;
  for (size_t i = 0; i < n; ++i) {
    const aBoundingBox& r = boxes[i];
    if (!r.alive || r.paired || width(r) < 2 || height(r) < 2) continue;
    for (size_t j = 0; j < n; ++j) {
      const aBoundingBox& q = boxes[j];
      if (j == i || !q.alive || !q.paired) continue;
      const int64_t wq = width(q), hq = height(q);
      const int64_t third = (wq + 1) / 3;
      if (!(std::llabs(static_cast<int64_t>(q.left) - r.left) < third ||
            std::llabs(static_cast<int64_t>(q.right) - r.right) < third))
        continue;
      if (!((hq + 1) / 5 <= height(r) && height(r) < hq + 3)) continue;
      if (!((wq + 1) / 5 <= width(r) && width(r) < wq + 3)) continue;
      if (!(std::llabs(static_cast<int64_t>(r.top) - q.bottom) < (hq + 1) / 3)) continue;
      boxes[i].companion = true;
      ++companions;
      break;
    }
  }
  FreeBoxes(&list);
  return candidates >= 1 && paired >= 3 && (paired + companions) * 100 / candidates >= 81;
}

}  // namespace

bool detectText(const unsigned char* image, int threshold, int rows, int columns) {
  return DetectTextIn([&](int y) { return image + static_cast<size_t>(y) * static_cast<size_t>(columns); },
                      threshold, rows, columns);
}

// ---- Grey correction.

namespace {

// Row y of the region (region pixel (0, y)).
struct RegionRows {
  unsigned char* bits;
  int stride, left, top;
  unsigned char* operator()(int64_t y) const { return RowAt(bits, top + y, stride) + left; }
};

// One bit per region pixel.
class BitPlane {
 public:
  BitPlane(size_t rows, size_t columns) : words_((rows * columns + 63) / 64, 0), columns_(columns) {}
  bool get(size_t y, size_t x) const {
    const size_t i = y * columns_ + x;
    return (words_[i >> 6] >> (i & 63)) & 1;
  }
  void set(size_t y, size_t x) {
    const size_t i = y * columns_ + x;
    words_[i >> 6] |= uint64_t{1} << (i & 63);
  }

 private:
  std::vector<uint64_t> words_;
  size_t columns_;
};

// Sobel-type differences of interior pixel x of the middle row.
inline void Differences(const unsigned char* up, const unsigned char* mid, const unsigned char* down, size_t x,
                        int* gx, int* gy) {
  *gx = std::abs((up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]));
  *gy = std::abs((up[x - 1] + 2 * up[x] + up[x + 1]) - (down[x - 1] + 2 * down[x] + down[x + 1]));
}

// Gradient pixels of region row y, min(255, (gx + gy) / 4), 0 on the region's border rows
// and columns. (Computed where they are needed rather than held as an image.)
void GradientRow(const RegionRows& region, int rows, int columns, int64_t y, unsigned char* out) {
  std::memset(out, 0, static_cast<size_t>(columns));
  if (y < 1 || y + 1 >= rows) return;
  const unsigned char *up = region(y - 1), *mid = region(y), *down = region(y + 1);
  for (size_t x = 1; x + 1 < static_cast<size_t>(columns); ++x) {
    int gx = 0, gy = 0;
    Differences(up, mid, down, x, &gx, &gy);
    out[x] = static_cast<unsigned char>(std::min(255, (gx + gy) / 4));
  }
}

// The page background connected to the region's border: the dark pixels (remapped level
// below threshold) reached by a forward and a backward sweep. A marked pixel reads 255 in the
// remapped region from then on.
void MarkZoneToClean(const RegionRows& region, const unsigned char* map, int columns, int rows, int threshold,
                     BitPlane* zone) {
  const size_t w = static_cast<size_t>(columns);
  std::vector<unsigned char> before(w, 0), marks(w, 0);  // the neighbouring row's marks and this row's
  for (int64_t y = 0; y < rows; ++y) {
    const unsigned char* in = region(y);
    const size_t yy = static_cast<size_t>(y);
    for (size_t x = 0; x < w; ++x)
      marks[x] = map[in[x]] < threshold &&
                 (y == 0 || x == 0 || before[x] || marks[x - 1] || before[x - 1]);
    for (size_t x = 0; x < w; ++x)
      if (marks[x]) zone->set(yy, x);
    std::swap(before, marks);
  }
  std::fill(before.begin(), before.end(), 0);
  for (int64_t y = rows - 1; y >= 0; --y) {
    const unsigned char* in = region(y);
    const size_t yy = static_cast<size_t>(y);
    for (size_t x = 0; x < w; ++x) marks[x] = zone->get(yy, x);
    for (size_t x = w; x-- > 0;) {
      if (marks[x] || map[in[x]] >= threshold) continue;
      if (y == rows - 1 || x == w - 1 || before[x] || marks[x + 1] || before[x + 1]) {
        marks[x] = 1;
        zone->set(yy, x);
      }
    }
    std::swap(before, marks);
  }
}

// Light letters on the former mid-tone: the share of non-edge pixels outside the zone at
// or above the mean input level of the mid-tone pixels.
bool detectInvertedText(const RegionRows& region, const BitPlane& zone, const unsigned char* map, int rows,
                        int columns, int threshold) {
  int64_t sum = 0, count = 0;
  int64_t histogram[256] = {};
  std::vector<unsigned char> gradient(static_cast<size_t>(columns));
  for (int64_t y = 0; y < rows; ++y) {
    const unsigned char* in = region(y);
    GradientRow(region, rows, columns, y, gradient.data());
    for (size_t x = 0; x < static_cast<size_t>(columns); ++x) {
      if (zone.get(static_cast<size_t>(y), x)) continue;
      if (map[in[x]] >= threshold) {
        sum += in[x];
        ++count;
      } else if (gradient[x] <= 9) {
        ++histogram[in[x]];
      }
    }
  }
  const int64_t mu = count ? sum / count : 0;
  int64_t below = 0, above = 0;
  for (int l = 0; l < 256; ++l) (l < mu ? below : above) += histogram[l];
  if (below + above == 0) return false;
  return static_cast<float>(above) / static_cast<float>(below + above) > 0.2f;
}

}  // namespace

int adaptatifThresholdOnSelectedPixels(unsigned char* bits, int width, int height, int stride, int left, int top,
                                       int columns, int rows) {
  if (rows <= 0 || columns <= 0) return kStatusOk;
  // Working window around the region.
  const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(top) - 51);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + rows + 50, height - 1);
  const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(left) - 51);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(left) + columns + 50, width - 1);
  const int64_t lastRow = y1 - y0, lastColumn = x1 - x0;  // window coordinates
  const size_t windowColumns = static_cast<size_t>(lastColumn + 1);
  const int64_t rowOffset = top - y0;  // region row j is window row j + rowOffset
  // The block of region pixel (j, k): window rows j + 1 .. j + 101 and columns k + 1 ..
  // k + 101, clipped to the window (a block starting past the window's end keeps its last
  // row or column). Its sums come from column sums slid down the rows and prefix sums along
  // them: a block holds at most 101 x 101 levels, so 32-bit sums of levels and of squared
  // levels are exact. A finished row goes into the image once the column sums no longer
  // need its old levels; until then it waits in a ring of rows.
  const size_t ringRows = static_cast<size_t>(std::min<int64_t>(rows, rowOffset + 2));
  std::vector<uint32_t> columnSum, columnSquares, prefixSum, prefixSquares;
  std::vector<unsigned char> ring;
  try {
    columnSum.assign(windowColumns, 0);
    columnSquares.assign(windowColumns, 0);
    prefixSum.assign(windowColumns + 1, 0);
    prefixSquares.assign(windowColumns + 1, 0);
    ring.resize(ringRows * static_cast<size_t>(columns));
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  auto addRow = [&](int64_t windowRow, bool add) {
    const unsigned char* in = RowAt(bits, y0 + windowRow, stride) + x0;
    if (add) {
      for (size_t c = 0; c < windowColumns; ++c) columnSum[c] += in[c], columnSquares[c] += in[c] * in[c];
    } else {
      for (size_t c = 0; c < windowColumns; ++c) columnSum[c] -= in[c], columnSquares[c] -= in[c] * in[c];
    }
  };
  int64_t written = 0;  // region rows already stored in the image
  auto store = [&](int64_t upTo) {
    for (; written < upTo; ++written)
      std::memcpy(RowAt(bits, top + written, stride) + left,
                  ring.data() + static_cast<size_t>(written % static_cast<int64_t>(ringRows)) * columns,
                  static_cast<size_t>(columns));
  };
  int64_t haveFrom = 0, haveTo = -1;  // window rows in the column sums
  for (int64_t j = 0; j < rows; ++j) {
    const int64_t from = std::min<int64_t>(j + 1, lastRow), to = std::min<int64_t>(j + 101, lastRow);
    while (haveTo < to) addRow(++haveTo, true);
    while (haveFrom < from) addRow(haveFrom++, false);
    // Rows whose old levels left the sums (window row below haveFrom) are final.
    store(std::min<int64_t>(j, haveFrom - rowOffset));
    const int64_t blockRows = to - from + 1;
    const unsigned char* in = RowAt(bits, top + j, stride) + left;
    unsigned char* result = ring.data() + static_cast<size_t>(j % static_cast<int64_t>(ringRows)) * columns;
    // Prefix sums along the row (modulo 2^32; a block's difference is exact).
    for (size_t c = 0; c < windowColumns; ++c) {
      prefixSum[c + 1] = prefixSum[c] + columnSum[c];
      prefixSquares[c + 1] = prefixSquares[c] + columnSquares[c];
    }
    auto decide = [&](int64_t k, int64_t cFrom, int64_t cTo, float n) {
      const float sum = static_cast<float>(static_cast<int32_t>(prefixSum[cTo + 1] - prefixSum[cFrom]));
      const float squares = static_cast<float>(static_cast<int32_t>(prefixSquares[cTo + 1] - prefixSquares[cFrom]));
      const float m = sum / n;
      const float s = std::sqrt(std::fabs(squares / n - m * m));
      const float p = in[k];
      const float t = (1.0f + 0.3137255f * (s / 128.0f - 1.0f)) * (m + p) / 2.0f;
      result[k] = p >= t ? 255 : 0;
    };
    // Whole blocks of 101 columns, then the clipped ones at the window's right end.
    const int64_t whole = std::clamp<int64_t>(lastColumn - 100, 0, columns);
    const float full = static_cast<float>(blockRows * 101);
    for (int64_t k = 0; k < whole; ++k) decide(k, k + 1, k + 101, full);
    for (int64_t k = whole; k < columns; ++k) {
      const int64_t cFrom = std::min<int64_t>(k + 1, lastColumn), cTo = std::min<int64_t>(k + 101, lastColumn);
      decide(k, cFrom, cTo, static_cast<float>(blockRows * (cTo - cFrom + 1)));
    }
  }
  store(rows);
  return kStatusOk;
}

int ProcessInvertedText(unsigned char* bits, int stride, int width, int height, int left, int top,
                        int regionWidth, int regionHeight, bool* invertedFound, bool* rewritten) {
  *invertedFound = false;
  *rewritten = false;
  // The region, clipped to the image (up to its last column and row).
  const int columns = static_cast<int>(std::min<int64_t>(regionWidth, static_cast<int64_t>(width) - left));
  const int rows = static_cast<int>(std::min<int64_t>(regionHeight, static_cast<int64_t>(height) - top));
  if ((columns < 32 && rows < 32) || columns < 6 || rows < 6) return kStatusOk;
  const size_t w = static_cast<size_t>(columns), h = static_cast<size_t>(rows), pixels = w * h;
  const RegionRows region{bits, stride, left, top};

  // Edge statistics of the interior.
  std::vector<int64_t> columnSum(w, 0), rowSum(h, 0);
  int64_t strong = 0;
  for (size_t y = 1; y + 1 < h; ++y) {
    const unsigned char *up = region(static_cast<int64_t>(y) - 1), *mid = region(static_cast<int64_t>(y)),
                        *down = region(static_cast<int64_t>(y) + 1);
    int64_t rowTotal = 0;
    for (size_t x = 1; x + 1 < w; ++x) {
      int gx = 0, gy = 0;
      Differences(up, mid, down, x, &gx, &gy);
      columnSum[x] += gx;
      rowTotal += gy;
      strong += gx + gy > 80;
    }
    rowSum[y] = rowTotal;
  }
  if (strong * 100 / static_cast<int64_t>(pixels) > 29) return kStatusOk;  // pictures, halftones

  // Content bounds: frame edges near the region's sides stay out of the histogram.
  auto bounds = [](const std::vector<int64_t>& sums, int64_t across, int origin, int count, int* first, int* end) {
    const float lowLimit = static_cast<float>(origin) + 0.3f * static_cast<float>(count);
    const float highLimit = static_cast<float>(origin) + 0.7f * static_cast<float>(count);
    *first = 0;
    for (int c = 1; c < count && static_cast<float>(origin + c) < lowLimit; ++c)
      if (sums[static_cast<size_t>(c)] / across >= 200) {
        *first = c + 1;
        break;
      }
    *end = count;
    for (int c = count - 1; c >= 0 && static_cast<float>(origin + c) >= highLimit; --c)
      if (sums[static_cast<size_t>(c)] / across >= 200) {
        *end = c - 1;
        break;
      }
  };
  int firstColumn = 0, endColumn = 0, firstRow = 0, endRow = 0;
  bounds(columnSum, rows, left, columns, &firstColumn, &endColumn);
  bounds(rowSum, columns, top, rows, &firstRow, &endRow);

  int64_t histogram[256] = {};
  std::vector<unsigned char> gradient(w);
  for (int64_t y = firstRow; y < endRow; ++y) {
    const unsigned char* in = region(y);
    GradientRow(region, rows, columns, y, gradient.data());
    for (int x = firstColumn; x < endColumn; ++x)
      if (gradient[static_cast<size_t>(x)] < 64) ++histogram[in[x]];
  }

  unsigned char map[256];
  int p = -1, q = -1, threshold = 0;
  bool remap = false;
  const int status = detectDoubleInversion(histogram, &p, &q, &threshold, map, &remap);
  if (status != kStatusOk) return status;
  if (!remap) return kStatusOk;

  // After the remapping the former dark and light levels lie at or below the threshold (the
  // brightest light level lands on it) and the former mid-tones above it: the steps below,
  // which take "below" as dark, compare with the level after it. The remapped region is
  // map[input level], or 255 on the zone.
  const int cut = threshold + 1;
  BitPlane zone(h, w);
  MarkZoneToClean(region, map, columns, rows, cut, &zone);
  const bool inverted = detectInvertedText(region, zone, map, rows, columns, cut);
  std::vector<unsigned char> scratch(w);
  auto remappedRow = [&](int y) {
    const unsigned char* in = region(y);
    for (size_t x = 0; x < w; ++x) scratch[x] = zone.get(static_cast<size_t>(y), x) ? 255 : map[in[x]];
    return static_cast<const unsigned char*>(scratch.data());
  };
  if (!DetectTextIn(remappedRow, cut, rows, columns)) return kStatusOk;
  *invertedFound = inverted;

  for (int64_t y = 0; y < rows; ++y) {
    unsigned char* row = region(y);
    for (size_t x = 0; x < w; ++x)
      if (!zone.get(static_cast<size_t>(y), x)) row[x] = map[row[x]];
  }
  if (adaptatifThresholdOnSelectedPixels(bits, width, height, stride, left, top, columns, rows) != kStatusOk)
    return kStatusOutOfMemory;
  *rewritten = true;
  return kStatusOk;
}

}  // namespace tn::filters
