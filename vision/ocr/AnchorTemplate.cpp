#include "vision/ocr/AnchorTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/raster/luma_tables.h"
#include "common/raster/raster_helpers.h"

namespace tn::ocr {

void* (*g_anchorAllocate)(size_t size) = std::malloc;

namespace {

tagAnchorTemplate* AllocateTemplate(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return nullptr;
  auto* anchor = static_cast<tagAnchorTemplate*>(g_anchorAllocate(sizeof(tagAnchorTemplate)));
  if (anchor == nullptr) return nullptr;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  anchor->mask = static_cast<unsigned char*>(g_anchorAllocate(std::max<size_t>(size, 1)));
  if (anchor->mask == nullptr) {
    std::free(anchor);
    return nullptr;
  }
  anchor->width = width;
  anchor->height = height;
  anchor->darkCount = 0;
  return anchor;
}

const unsigned char* Row(const unsigned char* bits, int64_t y, int32_t stride) {
  return bits + y * static_cast<int64_t>(stride);
}

// Rows of bits (bit i of word i / 64 for element i), with one spare word per row so that any
// 64 bits from an element inside the row can be read from two neighbouring words.
struct BitRows {
  int words = 0;
  std::vector<uint64_t> bits;
  void Reset(int rows, int length) {
    words = (length + 63) / 64 + 1;
    bits.assign(static_cast<size_t>(rows) * static_cast<size_t>(words), 0);
  }
  uint64_t* RowBits(int r) { return bits.data() + static_cast<size_t>(r) * words; }
  const uint64_t* RowBits(int r) const { return bits.data() + static_cast<size_t>(r) * words; }
};

inline uint64_t Extract(const uint64_t* row, int bit) {
  const int i = bit >> 6, shift = bit & 63;
  return shift == 0 ? row[i] : (row[i] >> shift) | (row[i + 1] << (64 - shift));
}

inline uint64_t LowBits(int n) { return n % 64 == 0 ? ~0ull : (1ull << (n % 64)) - 1; }

}  // namespace

tagAnchorTemplate* NewAnchorTemplate(const unsigned char* bits, int32_t stride, int32_t width,
                                     int32_t height) {
  if (bits == nullptr && width > 0 && height > 0) return nullptr;
  tagAnchorTemplate* anchor = AllocateTemplate(width, height);
  if (anchor == nullptr) return nullptr;
  for (int32_t i = 0; i < height; ++i) {
    const unsigned char* pixel = Row(bits, i, stride);
    unsigned char* out = anchor->mask + static_cast<size_t>(i) * width;
    for (int32_t j = 0; j < width; ++j, pixel += 3) {
      const bool dark = tn::LumaOf(pixel[0], pixel[1], pixel[2]) <= 127;
      out[j] = dark ? 0 : 255;
      anchor->darkCount += dark;
    }
  }
  return anchor;
}

tagAnchorTemplate* NewAnchorTemplate1ROI(const unsigned char* bits, int32_t stride, int32_t left,
                                         int32_t top, int32_t width, int32_t height) {
  tagAnchorTemplate* anchor = AllocateTemplate(width, height);
  if (anchor == nullptr) return nullptr;
  for (int32_t i = 0; i < height; ++i) {
    const unsigned char* row = Row(bits, static_cast<int64_t>(top) + i, stride);
    int64_t byte = left >> 3;
    int bit = 7 - (left & 7);
    unsigned char* out = anchor->mask + static_cast<size_t>(i) * width;
    for (int32_t j = 0; j < width; ++j) {
      const bool dark = ((row[byte] >> bit) & 1) == 0;
      out[j] = dark ? 0 : 255;
      anchor->darkCount += dark;
      if (--bit < 0) {
        bit = 7;
        ++byte;
      }
    }
  }
  return anchor;
}

tagAnchorTemplate* NewAnchorTemplate1ROIClipped(const unsigned char* bits, int32_t stride,
                                                int32_t imageWidth, int32_t imageHeight,
                                                int32_t left, int32_t top, int32_t width,
                                                int32_t height) {
  tagAnchorTemplate* anchor = AllocateTemplate(width, height);
  if (anchor == nullptr) return nullptr;
  for (int32_t i = 0; i < height; ++i) {
    const int64_t y = static_cast<int64_t>(top) + i;
    unsigned char* out = anchor->mask + static_cast<size_t>(i) * width;
    for (int32_t j = 0; j < width; ++j) {
      const int64_t x = static_cast<int64_t>(left) + j;
      bool dark = false;
      if (bits != nullptr && x >= 0 && x < imageWidth && y >= 0 && y < imageHeight)
        dark = ((Row(bits, y, stride)[x >> 3] >> (7 - (x & 7))) & 1) == 0;
      out[j] = dark ? 0 : 255;
      anchor->darkCount += dark;
    }
  }
  return anchor;
}

void DeleteAnchorTemplate(tagAnchorTemplate* anchor) {
  if (anchor == nullptr) return;
  std::free(anchor->mask);
  std::free(anchor);
}

unsigned char* AnchorDumpRegion(const tagAnchorTemplate* anchor, const unsigned char* bits,
                                int32_t bpp, int32_t imageWidth, int32_t imageHeight,
                                int32_t stride, int32_t left, int32_t top, int32_t width,
                                int32_t height) {
  if (anchor == nullptr || bits == nullptr || anchor->width < 2 || anchor->height < 2)
    return nullptr;
  const int32_t x = std::max(left, 0), y = std::max(top, 0);
  int64_t w = std::max(width, anchor->width), h = std::max(height, anchor->height);
  if (x + w > imageWidth) w = static_cast<int64_t>(imageWidth) - x;
  if (y + h > imageHeight) h = static_cast<int64_t>(imageHeight) - y;
  if (w <= 0 || h <= 0 || y >= imageHeight || x >= imageWidth) return nullptr;
  return CopyRegion2RGB(bits, bpp, stride, x, y, static_cast<int>(w), static_cast<int>(h));
}

namespace {

// The state of one search. The sampling grid takes every cu-th column of the template, so the
// columns of the picture are kept in cu phases (phase p: columns p, p + cu, p + 2cu, ... as
// consecutive bits), and so are those of the template (phase 0 is the grid). A placement at
// column c then compares grid column g with picture column c + g cu, bit c / cu + g of phase
// c mod cu: whole words at a time.
struct Search {
  int searchW = 0, searchH = 0, w = 0, h = 0, cu = 1, cr = 1;
  bool full = true;
  int64_t D = 0, V = 0, N = 0, half = 0;
  int64_t gridDark = 0;  // dark template pixels on the grid
  int64_t allDark = 0;   // dark template pixels
  float a = 0, b = 0, meanDark = 0;
  int32_t left = 0, top = 0;
  int32_t *x = nullptr, *y = nullptr, *usedWidth = nullptr, *usedHeight = nullptr;
  float* score = nullptr;
  std::vector<BitRows> templatePhase;  // cu phases of h rows
  std::vector<int> templateLength;     // bits per row of each template phase
  std::vector<BitRows> picturePhase;   // cu phases of searchH rows
  std::vector<int> pictureLength;
  // Per picture phase and row: dark bits before each bit position (length + 1 entries).
  std::vector<std::vector<int32_t>> darkBefore;
};

// Dark template bits on dark picture bits of template phase q (h rows from row 0 in steps of
// rowStep) at placement (k, c); with kWithDark also the dark picture bits under them.
template <bool kWithDark>
inline __attribute__((always_inline)) void CountPhase(const Search& s, int q, int k, int c,
                                                      int rowStep, int64_t& X, int64_t& A) {
  const int length = s.templateLength[static_cast<size_t>(q)];
  if (length <= 0) return;
  const int p = (c + q) % s.cu, offset = (c + q) / s.cu;
  const BitRows& t = s.templatePhase[static_cast<size_t>(q)];
  const BitRows& picture = s.picturePhase[static_cast<size_t>(p)];
  const int words = (length + 63) / 64;
  const uint64_t last = LowBits(length);
  const size_t beforeStride = static_cast<size_t>(s.pictureLength[static_cast<size_t>(p)]) + 1;
  const int32_t* before = s.darkBefore[static_cast<size_t>(p)].data();
  for (int r = 0; r < s.h; r += rowStep) {
    const uint64_t* tr = t.RowBits(r);
    const uint64_t* pr = picture.RowBits(k + r);
    for (int i = 0; i + 1 < words; ++i) X += __builtin_popcountll(tr[i] & Extract(pr, offset + 64 * i));
    X += __builtin_popcountll(tr[words - 1] & Extract(pr, offset + 64 * (words - 1)) & last);
    if (kWithDark) {
      const int32_t* b = before + static_cast<size_t>(k + r) * beforeStride;
      A += b[offset + length] - b[offset];
    }
  }
}

// The placements, top to bottom, left to right with the skip along a row (steps 12 to 14).
inline __attribute__((always_inline)) void Scan(Search& s) {
  int64_t bestMismatch = s.N;
  float best = 0.0f;
  for (int k = 0; k <= s.searchH - s.h; ++k) {
    int c = 0;
    for (;;) {
      // A: dark picture samples; X: dark template samples on dark picture samples.
      int64_t A = 0, X = 0;
      CountPhase<true>(s, 0, k, c, s.cr, X, A);
      // Mismatches: dark on one side only.
      const int64_t L = s.gridDark + A - 2 * X;
      if (L < bestMismatch) {
        // Missed dark: dark template pixels on light picture pixels.
        int64_t G = s.gridDark - X;
        if (!s.full) {
          int64_t allX = 0, unused = 0;
          for (int q = 0; q < s.cu; ++q) CountPhase<false>(s, q, k, c, 1, allX, unused);
          G = s.allDark - allX;
        }
        const float overall = static_cast<float>(s.N - L) * s.a;
        float score = overall;
        if (s.D != 0) {  // without dark template pixels the dark percentage is undefined
          const float dark = static_cast<float>(s.D - G) * s.b;
          if (dark > best) {
            const float mean = (dark + overall) * 0.5f;
            score = mean < 99.9f || overall > 95.0f ? mean : overall;
          }
        }
        *s.score = score;
        *s.x = s.left + c;
        *s.y = s.top + k;
        *s.usedWidth = s.w;
        *s.usedHeight = s.h;
        if (score >= 99.9f) return;
        bestMismatch = L;
        best = score;
      }
      if (s.meanDark > 0.0f) {
        const int64_t d = A > s.V ? A - s.V : s.V - A;
        if (d > s.half) {
          const float jump = std::floor(static_cast<float>(d - s.half) / s.meanDark);
          c = jump >= static_cast<float>(s.searchW) ? s.searchW : c + static_cast<int>(jump);
        }
      }
      if (c >= s.searchW - s.w) break;
      ++c;
    }
  }
}

__attribute__((target("popcnt"))) void ScanWithPopcnt(Search& s) { Scan(s); }
void ScanPortable(Search& s) { Scan(s); }

}  // namespace

int Anchor(const tagAnchorTemplate* anchor, const unsigned char* bits, int32_t bpp,
           int32_t imageWidth, int32_t imageHeight, int32_t stride, int32_t searchLeft,
           int32_t searchTop, int32_t searchWidth, int32_t searchHeight, int32_t& x, int32_t& y,
           int32_t& usedWidth, int32_t& usedHeight, float& score, int32_t samplingMode,
           int32_t useAsIs, int32_t scaledWidth, int32_t scaledHeight) {
  // 1-2. The search region, cut at the right and bottom edges.
  const int32_t left = std::max(searchLeft, 0);
  const int32_t top = std::max(searchTop, 0);
  int64_t sw = searchWidth, sh = searchHeight;
  if (static_cast<int64_t>(left) + searchWidth > imageWidth) sw = static_cast<int64_t>(imageWidth) - left;
  if (static_cast<int64_t>(top) + searchHeight > imageHeight) sh = static_cast<int64_t>(imageHeight) - top;
  if (anchor == nullptr || anchor->mask == nullptr || bits == nullptr) return kAnchorInvalid;
  const int32_t tw = anchor->width, th = anchor->height;
  if (sw <= 0 || sh <= 0 || sw < tw || sh < th || tw < 2 || th < 2) return kAnchorInvalid;
  const int searchW = static_cast<int>(sw), searchH = static_cast<int>(sh);

  // 3.
  x = 0;
  y = 0;
  score = 0.0f;

  // 4. The two-level search picture, rows of searchW bytes: 0 dark, anything else light.
  const unsigned char* picture = nullptr;
  unsigned char* grey = nullptr;
  if (searchW == imageWidth && searchH == imageHeight && bpp == 8 && stride == imageWidth &&
      useAsIs != 0) {
    picture = bits;
  } else {
    grey = CopyRegion2GrayScale(bits, bpp, stride, left, top, searchW, searchH, false);
    if (grey == nullptr) return kAnchorOutOfMemory;
    if (bpp != 1) {
      const size_t n = static_cast<size_t>(searchW) * static_cast<size_t>(searchH);
      for (size_t i = 0; i < n; ++i) grey[i] = grey[i] >= 128 ? 255 : 0;
    }
    picture = grey;
  }
  struct Release {
    unsigned char* block;
    ~Release() { std::free(block); }
  } release{grey};

  try {
    // 6-7. The (scaled) template: row and column maps, size and dark count.
    int h = th, w = tw;
    int64_t darkCount = anchor->darkCount;
    std::vector<int> rowMap, columnMap;
    if (scaledHeight >= 1) {
      const float qv = static_cast<float>(scaledHeight) / static_cast<float>(th);
      h = static_cast<int>(std::trunc(static_cast<float>(th) * qv));
      darkCount = static_cast<int64_t>(std::trunc(static_cast<float>(darkCount) * qv));
      rowMap.resize(static_cast<size_t>(std::max(h, 0)));
      for (int k = 0; k < h; ++k)
        rowMap[static_cast<size_t>(k)] = static_cast<int>(
            std::trunc(std::min(static_cast<float>(k) / qv, static_cast<float>(th - 1))));
    }
    if (scaledWidth >= 1) {
      const float qu = static_cast<float>(scaledWidth) / static_cast<float>(tw);
      darkCount = static_cast<int64_t>(std::trunc(static_cast<float>(darkCount) * qu));
      w = static_cast<int>(std::trunc(static_cast<float>(tw) * qu));
      columnMap.resize(static_cast<size_t>(std::max(w, 0)));
      for (int j = 0; j < w; ++j)
        columnMap[static_cast<size_t>(j)] = static_cast<int>(
            std::trunc(std::min(static_cast<float>(j) / qu, static_cast<float>(tw - 1))));
    }
    // A scaled size that truncates to nothing finds nothing; 10. neither does a template
    // larger than the region.
    if (w <= 0 || h <= 0 || searchH < h || searchW < w) return kAnchorOk;

    // The template as used: h rows of w bytes, every read through the maps.
    const auto T = [&](int r, int j) {
      const size_t row = static_cast<size_t>(rowMap.empty() ? r : rowMap[static_cast<size_t>(r)]);
      const size_t column =
          static_cast<size_t>(columnMap.empty() ? j : columnMap[static_cast<size_t>(j)]);
      return anchor->mask[row * static_cast<size_t>(tw) + column];
    };

    // 8-9. Sampling grid and the template's dark samples.
    const int step = samplingMode == 1 ? 30 : 60;
    const int cu = w < step ? 1 : w / step;
    const int cr = h < step ? 1 : h / step;
    const bool full = cu == 1 && cr == 1;

    Search s;
    s.searchW = searchW;
    s.searchH = searchH;
    s.w = w;
    s.h = h;
    s.cu = cu;
    s.cr = cr;
    s.full = full;
    s.left = left;
    s.top = top;
    s.x = &x;
    s.y = &y;
    s.usedWidth = &usedWidth;
    s.usedHeight = &usedHeight;
    s.score = &score;

    // Template phases; the dark pixels on the grid and in all.
    s.templatePhase.resize(static_cast<size_t>(cu));
    s.templateLength.resize(static_cast<size_t>(cu));
    for (int q = 0; q < cu; ++q) {
      const int length = q < w ? (w - q + cu - 1) / cu : 0;
      s.templateLength[static_cast<size_t>(q)] = length;
      BitRows& phase = s.templatePhase[static_cast<size_t>(q)];
      phase.Reset(h, length);
      for (int r = 0; r < h; ++r) {
        uint64_t* out = phase.RowBits(r);
        for (int g = 0; g < length; ++g)
          if (T(r, q + g * cu) == 0) {
            out[g >> 6] |= 1ull << (g & 63);
            ++s.allDark;
            if (q == 0 && r % cr == 0) ++s.gridDark;
          }
      }
    }
    s.D = darkCount;
    s.V = full ? s.D : s.gridDark;

    // 11. Constants of the score (N >= 1: each quotient is at least 1).
    s.N = static_cast<int64_t>(h / cr) * static_cast<int64_t>(w / cu);
    s.a = 100.0f / static_cast<float>(s.N);
    s.b = s.D != 0 ? 100.0f / static_cast<float>(s.D) : 0.0f;  // not used when D is 0
    s.meanDark = static_cast<float>(s.V) / static_cast<float>(w);
    s.half = s.V / 2;

    // Picture phases with their running dark counts.
    s.picturePhase.resize(static_cast<size_t>(cu));
    s.pictureLength.resize(static_cast<size_t>(cu));
    s.darkBefore.resize(static_cast<size_t>(cu));
    for (int p = 0; p < cu; ++p) {
      const int length = p < searchW ? (searchW - p + cu - 1) / cu : 0;
      s.pictureLength[static_cast<size_t>(p)] = length;
      s.picturePhase[static_cast<size_t>(p)].Reset(searchH, length);
      s.darkBefore[static_cast<size_t>(p)].assign(
          static_cast<size_t>(searchH) * (static_cast<size_t>(length) + 1), 0);
    }
    for (int r = 0; r < searchH; ++r) {
      const unsigned char* row = picture + static_cast<size_t>(r) * static_cast<size_t>(searchW);
      for (int p = 0; p < cu; ++p) {
        const int length = s.pictureLength[static_cast<size_t>(p)];
        uint64_t* out = s.picturePhase[static_cast<size_t>(p)].RowBits(r);
        int32_t* before = s.darkBefore[static_cast<size_t>(p)].data() +
                          static_cast<size_t>(r) * (static_cast<size_t>(length) + 1);
        for (int g = 0; g < length; ++g) {
          const bool dark = row[p + g * cu] == 0;
          if (dark) out[g >> 6] |= 1ull << (g & 63);
          before[g + 1] = before[g] + dark;
        }
      }
    }

    if (__builtin_cpu_supports("popcnt"))
      ScanWithPopcnt(s);
    else
      ScanPortable(s);
  } catch (const std::bad_alloc&) {
    return kAnchorOutOfMemory;
  }
  return kAnchorOk;
}

}  // namespace tn::ocr
