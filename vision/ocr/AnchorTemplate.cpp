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
    const auto S = [&](int row, int column) {
      return picture[static_cast<size_t>(row) * static_cast<size_t>(searchW) + column];
    };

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
    int64_t bestMismatch = N;
    float best = 0.0f;

    // Bit rows of the template and the picture for the column-contiguous comparisons.
    const bool bitwise = cu == 1;
    BitRows templateBits, pictureBits;
    const int templateWords = (w + 63) / 64;
    const uint64_t lastWordMask = w % 64 == 0 ? ~0ull : (1ull << (w % 64)) - 1;
    if (bitwise) {
      templateBits.Reset(h, w);
      for (int r = 0; r < h; ++r) {
        uint64_t* out = templateBits.RowBits(r);
        for (int j = 0; j < w; ++j)
          if (T(r, j) == 0) out[j >> 6] |= 1ull << (j & 63);
      }
      pictureBits.Reset(searchH, searchW);
      for (int r = 0; r < searchH; ++r) {
        uint64_t* out = pictureBits.RowBits(r);
        for (int j = 0; j < searchW; ++j)
          if (S(r, j) == 0) out[j >> 6] |= 1ull << (j & 63);
      }
    }
    // Over rows first, first + stride, ... below h at column offset c: mismatches, dark
    // picture samples and dark template samples on light picture.
    const auto countRows = [&](int k, int c, int rowStep, int64_t& L, int64_t& A, int64_t& E) {
      L = A = E = 0;
      if (bitwise) {
        for (int r = 0; r < h; r += rowStep) {
          const uint64_t* t = templateBits.RowBits(r);
          const uint64_t* p = pictureBits.RowBits(k + r);
          for (int q = 0; q < templateWords; ++q) {
            uint64_t s = Extract(p, c + 64 * q);
            if (q == templateWords - 1) s &= lastWordMask;
            L += Popcount(t[q] ^ s);
            A += Popcount(s);
            E += Popcount(t[q] & ~s);
          }
        }
        return;
      }
      for (int r = 0; r < h; r += rowStep)
        for (int j = 0; j < w; j += cu) {
          const bool templateDark = T(r, j) == 0;
          if (S(k + r, c + j) == 0) {
            ++A;
            L += !templateDark;
          } else if (templateDark) {
            ++L;
            ++E;
          }
        }
    };
    const auto missedDark = [&](int k, int c) {
      int64_t missed = 0;
      if (bitwise) {
        int64_t L = 0, A = 0;
        countRows(k, c, 1, L, A, missed);
        return missed;
      }
      for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j) missed += T(r, j) == 0 && S(k + r, c + j) != 0;
      return missed;
    };

    // 12-14. Placements, top to bottom, left to right with the skip along a row.
    for (int k = 0; k <= searchH - h; ++k) {
      int c = 0;
      for (;;) {
        int64_t L = 0, A = 0, E = 0;
        countRows(k, c, cr, L, A, E);
        if (L < bestMismatch) {
          const int64_t G = full ? E : missedDark(k, c);
          const float overall = static_cast<float>(N - L) * a;
          float s = overall;
          if (D != 0) {
            const float dark = static_cast<float>(D - G) * b;
            if (dark > best) {
              const float mean = (dark + overall) * 0.5f;
              s = mean < 99.9f || overall > 95.0f ? mean : overall;
            }
          }
          score = s;
          x = left + c;
          y = top + k;
          usedWidth = w;
          usedHeight = h;
          if (s >= 99.9f) return kAnchorOk;
          bestMismatch = L;
          best = s;
        }
        if (meanDark > 0.0f) {
          const int64_t d = A > V ? A - V : V - A;
          if (d > half) {
            const float jump = std::floor(static_cast<float>(d - half) / meanDark);
            c = jump >= static_cast<float>(searchW) ? searchW : c + static_cast<int>(jump);
          }
        }
        if (c >= searchW - w) break;
        ++c;
      }
    }
  } catch (const std::bad_alloc&) {
    return kAnchorOutOfMemory;
  }
  return kAnchorOk;
}

}  // namespace tn::ocr
