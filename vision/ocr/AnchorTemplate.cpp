#include "vision/ocr/AnchorTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

// Dark pixels of one row as bits (bit i of word i / 64 for pixel i), with one spare word so
// that any 64 bits from a pixel inside the row can be read from two neighbouring words.
struct BitRows {
  int words = 0;
  std::vector<uint64_t> bits;
  void Reset(int rows, int width) {
    words = (width + 63) / 64 + 1;
    bits.assign(static_cast<size_t>(rows) * static_cast<size_t>(words), 0);
  }
  uint64_t* RowBits(int r) { return bits.data() + static_cast<size_t>(r) * words; }
  const uint64_t* RowBits(int r) const { return bits.data() + static_cast<size_t>(r) * words; }
};

inline uint64_t Extract(const uint64_t* row, int bit) {
  const int i = bit >> 6, shift = bit & 63;
  return shift == 0 ? row[i] : (row[i] >> shift) | (row[i + 1] << (64 - shift));
}

inline int Popcount(uint64_t v) { return __builtin_popcountll(v); }

}  // namespace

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

namespace {

// The state of one search: the picture, the template as used, the constants of the score
// and the outputs.
struct Search {
  const unsigned char* picture = nullptr;
  const unsigned char* used = nullptr;
  int searchW = 0, searchH = 0, w = 0, h = 0, cu = 1, cr = 1;
  bool full = true;
  int64_t D = 0, V = 0, N = 0, half = 0;
  float a = 0, b = 0, meanDark = 0;
  int32_t left = 0, top = 0;
  int32_t *x = nullptr, *y = nullptr, *usedWidth = nullptr, *usedHeight = nullptr;
  float* score = nullptr;
  // Column-contiguous comparisons (cu = 1).
  int templateWords = 0;
  uint64_t lastWordMask = 0;
  BitRows templateBits, pictureBits;
  std::vector<int32_t> templateRowDark;  // dark pixels of each template row
  std::vector<int32_t> darkBefore;       // per picture row: dark pixels left of each column

  unsigned char T(int r, int j) const { return used[static_cast<size_t>(r) * w + j]; }
  unsigned char S(int row, int column) const {
    return picture[static_cast<size_t>(row) * static_cast<size_t>(searchW) + column];
  }
};

// Dark samples under the template (A) and dark template samples on dark picture samples (X)
// at placement (k, c) over the rows first, first + rowStep, ... below h.
template <bool kBits>
inline __attribute__((always_inline)) void CountSamples(const Search& s, int k, int c,
                                                        int rowStep, int64_t& A, int64_t& X,
                                                        int64_t& templateDark) {
  A = X = templateDark = 0;
  if (kBits) {
    for (int r = 0; r < s.h; r += rowStep) {
      const uint64_t* t = s.templateBits.RowBits(r);
      const uint64_t* p = s.pictureBits.RowBits(k + r);
      for (int q = 0; q < s.templateWords; ++q) {
        uint64_t v = Extract(p, c + 64 * q);
        if (q == s.templateWords - 1) v &= s.lastWordMask;
        X += __builtin_popcountll(t[q] & v);
      }
      const int32_t* before = s.darkBefore.data() + static_cast<size_t>(k + r) * (s.searchW + 1);
      A += before[c + s.w] - before[c];
      templateDark += s.templateRowDark[static_cast<size_t>(r)];
    }
    return;
  }
  for (int r = 0; r < s.h; r += rowStep)
    for (int j = 0; j < s.w; j += s.cu) {
      const bool templateIsDark = s.T(r, j) == 0;
      const bool pictureIsDark = s.S(k + r, c + j) == 0;
      A += pictureIsDark;
      X += templateIsDark && pictureIsDark;
      templateDark += templateIsDark;
    }
}

// The placements, top to bottom, left to right with the skip along a row (steps 12 to 14).
template <bool kBits>
inline __attribute__((always_inline)) void Scan(Search& s) {
  int64_t bestMismatch = s.N;
  float best = 0.0f;
  for (int k = 0; k <= s.searchH - s.h; ++k) {
    int c = 0;
    for (;;) {
      int64_t A = 0, X = 0, templateDark = 0;
      CountSamples<kBits>(s, k, c, s.cr, A, X, templateDark);
      // Mismatches: dark on one side only; missed dark: dark template on light picture.
      const int64_t L = templateDark + A - 2 * X;
      if (L < bestMismatch) {
        int64_t G = templateDark - X;
        if (!s.full) {
          int64_t allA = 0, allX = 0, allDark = 0;
          if (kBits) {
            CountSamples<kBits>(s, k, c, 1, allA, allX, allDark);
          } else {
            for (int r = 0; r < s.h; ++r)
              for (int j = 0; j < s.w; ++j) {
                const bool templateIsDark = s.T(r, j) == 0;
                allDark += templateIsDark;
                allX += templateIsDark && s.S(k + r, c + j) == 0;
              }
          }
          G = allDark - allX;
        }
        const float overall = static_cast<float>(s.N - L) * s.a;
        float score = overall;
        if (s.D != 0) {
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

__attribute__((target("popcnt"))) void ScanBitsWithPopcnt(Search& s) { Scan<true>(s); }
void ScanBits(Search& s) { Scan<true>(s); }
void ScanBytes(Search& s) { Scan<false>(s); }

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

    // The template as used: h rows of w bytes.
    std::vector<unsigned char> used(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int r = 0; r < h; ++r) {
      const unsigned char* source =
          anchor->mask + static_cast<size_t>(rowMap.empty() ? r : rowMap[static_cast<size_t>(r)]) *
                             static_cast<size_t>(tw);
      for (int j = 0; j < w; ++j)
        used[static_cast<size_t>(r) * w + j] =
            source[columnMap.empty() ? j : columnMap[static_cast<size_t>(j)]];
    }
    const auto T = [&](int r, int j) { return used[static_cast<size_t>(r) * w + j]; };

    // 8-9. Sampling grid and the template's dark samples.
    const int step = samplingMode == 1 ? 30 : 60;
    const int cu = w < step ? 1 : w / step;
    const int cr = h < step ? 1 : h / step;
    const bool full = cu == 1 && cr == 1;
    const int64_t D = darkCount;
    int64_t V = D;
    if (!full) {
      V = 0;
      for (int r = 0; r < h; r += cr)
        for (int j = 0; j < w; j += cu) V += T(r, j) == 0;
    }

    // 11.
    const int64_t N = static_cast<int64_t>(h / cr) * static_cast<int64_t>(w / cu);
    const float a = 100.0f / static_cast<float>(N);
    const float b = D != 0 ? 100.0f / static_cast<float>(D) : 0.0f;  // unused when D is 0
    const float meanDark = static_cast<float>(V) / static_cast<float>(w);
    const int64_t half = V / 2;

    Search search;
    search.picture = picture;
    search.used = used.data();
    search.searchW = searchW;
    search.searchH = searchH;
    search.w = w;
    search.h = h;
    search.cu = cu;
    search.cr = cr;
    search.full = full;
    search.D = D;
    search.V = V;
    search.N = N;
    search.a = a;
    search.b = b;
    search.meanDark = meanDark;
    search.half = half;
    search.left = left;
    search.top = top;
    search.x = &x;
    search.y = &y;
    search.usedWidth = &usedWidth;
    search.usedHeight = &usedHeight;
    search.score = &score;
    if (cu == 1) {
      // Bit rows of the template and the picture for the column-contiguous comparisons, with
      // the dark pixels of each template row and running counts along each picture row.
      search.templateWords = (w + 63) / 64;
      search.lastWordMask = w % 64 == 0 ? ~0ull : (1ull << (w % 64)) - 1;
      search.templateBits.Reset(h, w);
      search.templateRowDark.assign(static_cast<size_t>(h), 0);
      for (int r = 0; r < h; ++r) {
        uint64_t* out = search.templateBits.RowBits(r);
        for (int j = 0; j < w; ++j)
          if (search.T(r, j) == 0) {
            out[j >> 6] |= 1ull << (j & 63);
            ++search.templateRowDark[static_cast<size_t>(r)];
          }
      }
      search.pictureBits.Reset(searchH, searchW);
      search.darkBefore.assign(static_cast<size_t>(searchH) * (searchW + 1), 0);
      for (int r = 0; r < searchH; ++r) {
        uint64_t* out = search.pictureBits.RowBits(r);
        int32_t* before = search.darkBefore.data() + static_cast<size_t>(r) * (searchW + 1);
        for (int j = 0; j < searchW; ++j) {
          const bool dark = search.S(r, j) == 0;
          if (dark) out[j >> 6] |= 1ull << (j & 63);
          before[j + 1] = before[j] + dark;
        }
      }
      if (__builtin_cpu_supports("popcnt"))
        ScanBitsWithPopcnt(search);
      else
        ScanBits(search);
    } else {
      ScanBytes(search);
    }
  } catch (const std::bad_alloc&) {
    return kAnchorOutOfMemory;
  }
  return kAnchorOk;
}

}  // namespace tn::ocr
