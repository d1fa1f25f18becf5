// The size-optimised PNG save's palette reduction, byte map and spread.
#include "imageplug/codecs/library/png/PngOptimise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "imageplug/core/Bitmap.h"

namespace tovanic::png {

namespace {

constexpr unsigned kMaxColours = 256;

inline uint32_t ColourKey(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16;
}

inline int Brightness(const RGBQUAD& c) { return c.rgbBlue + c.rgbGreen + c.rgbRed; }

// A small open-addressing table from colour key to palette index (at most 256 keys).
class ColourIndex {
 public:
  // Does not look for an equal key, so callers put each colour once. With at most 256 keys in 1024
  // slots a free slot always ends the probe, here and in Get.
  void Put(uint32_t key, uint8_t index) {
    unsigned slot = Hash(key);
    while (used_[slot]) slot = (slot + 1) & (kSlots - 1);
    used_[slot] = true;
    keys_[slot] = key;
    values_[slot] = index;
  }
  // Meant for keys that were put: an absent key stops at a free slot and yields its initial 0,
  // which is also a valid index.
  uint8_t Get(uint32_t key) const {
    unsigned slot = Hash(key);
    while (used_[slot] && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
    return values_[slot];
  }

 private:
  static constexpr unsigned kSlots = 1024;
  // The product wraps at 32 bits and its top ten bits give a slot from 0 to 1023; key 1 lands in
  // slot 632. The shift and kSlots must change together.
  static unsigned Hash(uint32_t key) { return (key * 2654435761u) >> 22; }
  bool used_[kSlots] = {};
  uint32_t keys_[kSlots] = {};
  uint8_t values_[kSlots] = {};
};

}  // namespace

// Walks the sorted colours once and cuts them into runs, each of which becomes one merged entry;
// remap gives the new index for each old one. Indices are bytes, so sorted may hold at most 256
// colours.
std::vector<uint8_t> MergeNearColours(const std::vector<RGBQUAD>& sorted, int64_t level,
                                      std::vector<RGBQUAD>* merged) {
  const size_t n = sorted.size();
  std::vector<uint8_t> remap(n, 0);
  merged->clear();
  if (n == 0) return remap;
  // A higher level merges less: level 1 allows a summed difference of 93 and 46 per channel, level
  // 10 allows 3 and 3. From level 11 the tolerance is negative and nothing joins.
  const int64_t tolerance = 103 - 10 * level;
  const int64_t channelTolerance = std::max<int64_t>(3, tolerance / 2);

  size_t start = 0;
  auto close = [&](size_t end) {  // the group [start, end)
    const size_t size = end - start;
    // The first group keeps its first colour, the brightest in ReduceToPalette's order. Later
    // groups keep the middle one: a group [4, 9) keeps entry 4 + 5 / 2 = 6.
    const size_t keep = merged->empty() ? start : start + size / 2;
    const uint8_t index = static_cast<uint8_t>(merged->size());
    merged->push_back(sorted[keep]);
    for (size_t i = start; i < end; ++i) remap[i] = index;
  };
  for (size_t i = 1; i < n; ++i) {
    // Compared with the group's first colour, not the previous one, so a long gradient cannot
    // drift beyond the tolerance within one group.
    const RGBQUAD& ref = sorted[start];
    const RGBQUAD& c = sorted[i];
    const int db = std::abs(c.rgbBlue - ref.rgbBlue);
    const int dg = std::abs(c.rgbGreen - ref.rgbGreen);
    const int dr = std::abs(c.rgbRed - ref.rgbRed);
    // The last colour never joins, so the final entry, the darkest in ReduceToPalette's order,
    // survives unchanged in a group of its own.
    const bool joins = db + dg + dr <= tolerance && std::max({db, dg, dr}) <= channelTolerance &&
                       i != n - 1;
    if (!joins) {
      // The group must be closed before start moves, because close reads start by reference.
      close(i);
      start = i;
    }
  }
  close(n);
  return remap;
}

// Expects 24-bit pixels, as it steps three bytes at a time. Returns false at the 257th distinct
// colour, before out is touched, and throws bad_alloc when memory runs out.
bool ReduceToPalette(TovanicBitmap* bitmap, int64_t level, PaletteImage* out) {
  const int width = TOVANIC_GetWidth(bitmap);
  const int height = TOVANIC_GetHeight(bitmap);
  // One bit per 24-bit colour.
  std::unique_ptr<uint64_t, decltype(&free)> seen(
      static_cast<uint64_t*>(calloc((1u << 24) / 64, sizeof(uint64_t))), &free);
  if (seen == nullptr) throw std::bad_alloc();

  std::vector<RGBQUAD> colours;
  colours.reserve(kMaxColours);
  for (int row = 0; row < height; ++row) {
    const uint8_t* p = TOVANIC_GetScanLineDownTop(bitmap, row);
    for (int x = 0; x < width; ++x, p += 3) {
      const uint32_t key = ColourKey(p);
      // The upper 18 bits of the key pick one of 262144 words and the lower 6 the bit in it: key
      // 130 is bit 2 of word 2.
      uint64_t& word = seen.get()[key >> 6];
      const uint64_t bit = uint64_t{1} << (key & 63);
      if (word & bit) continue;
      word |= bit;
      if (colours.size() == kMaxColours) return false;
      colours.push_back(RGBQUAD{p[0], p[1], p[2], 255});
    }
  }
  seen.reset();

  // Brightest first, which MergeNearColours relies on for what its first and last entries mean.
  // The stable sort keeps equally bright colours in the order the scan met them.
  std::stable_sort(colours.begin(), colours.end(), [](const RGBQUAD& a, const RGBQUAD& b) {
    return Brightness(a) > Brightness(b);
  });
  std::unique_ptr<ColourIndex> index(new ColourIndex);
  for (size_t i = 0; i < colours.size(); ++i)
    index->Put(ColourKey(&colours[i].rgbBlue), static_cast<uint8_t>(i));

  // One byte per pixel with no row padding, filled from the top row down, although the colour scan
  // above ran from the bottom up.
  out->indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint8_t* dst = out->indices.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = TOVANIC_GetScanLineTopDown(bitmap, y);
    for (int x = 0; x < width; ++x, p += 3) *dst++ = index->Get(ColourKey(p));
  }

  out->palette = colours;
  if (colours.size() >= 2) {
    std::vector<RGBQUAD> merged;
    const std::vector<uint8_t> remap = MergeNearColours(colours, level, &merged);
    // Equal sizes mean that every group held a single colour, so remap would change nothing and
    // the pass over the pixels is spared.
    if (merged.size() != colours.size()) {
      for (uint8_t& i : out->indices) i = remap[i];
      out->palette = merged;
    }
  }
  return true;
}

void CountBytes(TovanicBitmap* bitmap, uint64_t counts[256]) {
  std::fill(counts, counts + 256, uint64_t{0});
  const int height = TOVANIC_GetHeight(bitmap);
  // Only whole pixel bytes of the row are counted, never its alignment padding. A 24-bit row 5
  // pixels wide has 15: three rounds of four, then three in the tail loop.
  const size_t bytes =
      static_cast<size_t>(TOVANIC_GetWidth(bitmap)) * TOVANIC_GetBPP(bitmap) / 8;
  // Four partial tables keep the counting loop free of store-to-load stalls.
  std::vector<uint64_t> partial(4 * 256, 0);
  for (int row = 0; row < height; ++row) {
    const uint8_t* p = TOVANIC_GetScanLineDownTop(bitmap, row);
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
      ++partial[p[i]];
      ++partial[256 + p[i + 1]];
      ++partial[512 + p[i + 2]];
      ++partial[768 + p[i + 3]];
    }
    for (; i < bytes; ++i) ++partial[p[i]];
  }
  for (int v = 0; v < 256; ++v)
    counts[v] = partial[v] + partial[256 + v] + partial[512 + v] + partial[768 + v];
}

// Maps nearby byte values onto shared ones and measures the spread of the result. total should be
// the sum of input, as it is the divisor for mean and deviation.
bool BuildByteMap(const uint64_t input[256], uint64_t total, int64_t level, ByteMap* out) {
  uint64_t counts[256];
  std::copy(input, input + 256, counts);
  for (int v = 0; v < 256; ++v) out->map[v] = static_cast<uint8_t>(v);
  int absent = 0;
  for (int v = 0; v < 256; ++v) absent += counts[v] == 0;
  // Reduces only when at least 129 different values occur; otherwise the map stays the identity.
  out->reducing = absent < 128;

  if (out->reducing) {
    // Level 1 gives windows of 40 values (1-40, 41-80, up to a clipped 241-254), level 10 windows
    // of 4. From level 11 the width is not positive and the loop could not advance, so the call
    // fails with deviation unset.
    const int64_t window = 44 - 4 * level;
    if (window <= 0) return false;
    // Values 0 and 255 lie outside the windows and keep their own mapping.
    for (int64_t first = 1; first <= 254; first += window) {
      const int last = static_cast<int>(std::min<int64_t>(first + window - 1, 254));
      const int a = static_cast<int>(first);
      // The value of least summed distance to the window's bytes (the lowest on ties).
      int best = a;
      uint64_t bestCost = UINT64_MAX;
      for (int m = a; m <= last; ++m) {
        uint64_t cost = 0;
        for (int u = a; u <= last; ++u)
          cost += static_cast<uint64_t>(std::abs(u - m)) * counts[u];
        if (cost < bestCost) {
          bestCost = cost;
          best = m;
        }
      }
      uint64_t sum = 0;
      for (int u = a; u <= last; ++u) {
        out->map[u] = static_cast<uint8_t>(best);
        sum += counts[u];
        counts[u] = 0;
      }
      // Stored after the loop, which has just cleared this entry along with the rest of the
      // window.
      counts[best] = sum;
    }
    for (int v = 2; v <= 254; ++v) {
      if (counts[v - 1] == 0 || counts[v] == 0) continue;
      if (counts[v - 1] > counts[v]) {
        counts[v - 1] += counts[v];
        counts[v] = 0;
        out->map[v] = out->map[v - 1];
      } else {
        counts[v] += counts[v - 1];
        counts[v - 1] = 0;
        out->map[v - 1] = out->map[v];
      }
    }
  }

  out->deviation = 0.0;
  if (total == 0) return true;
  uint64_t weighted = 0;
  // Values are weighted as v + 1 here and in the deviation below, so the shift cancels out.
  for (int v = 0; v < 256; ++v) weighted += static_cast<uint64_t>(v + 1) * counts[v];
  const double mean = static_cast<double>(weighted) / static_cast<double>(total);
  int64_t spread = 0;
  for (int v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    const double d = (v + 1) - mean;
    // Each term is cut to an integer before it is added: one byte each of 10 and 11 gives two
    // terms of 0.25, hence a deviation of 0.
    spread += static_cast<int64_t>(d * d * static_cast<double>(counts[v]));
  }
  out->deviation = std::sqrt(static_cast<double>(spread) / static_cast<double>(total));
  return true;
}

// Larger inputs get a lower, faster level. The limits are exclusive: 1000000 bytes still give 5,
// one more gives 4.
int OptimisedZlibLevel(uint64_t bytes) {
  if (bytes > 100000000u) return 1;
  if (bytes > 36000000u) return 2;
  if (bytes > 9000000u) return 3;
  if (bytes > 1000000u) return 4;
  if (bytes > 250000u) return 5;
  return 6;
}

}  // namespace tovanic::png
