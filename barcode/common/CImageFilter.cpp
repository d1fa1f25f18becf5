#include "barcode/common/CImageFilter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

inline bool IsBlack(const unsigned char* row, int x) {
  return (row[x >> 3] & (0x80u >> (x & 7))) == 0;
}

inline void Paint(unsigned char* row, int x, bool black) {
  const unsigned mask = 0x80u >> (x & 7);
  row[x >> 3] = static_cast<unsigned char>(black ? (row[x >> 3] & ~mask) : (row[x >> 3] | mask));
}

// First pixel at or after x (below width) of the wanted colour, or width.
int FindNext(const unsigned char* row, int x, int width, bool wantBlack) {
  while (x < width) {
    unsigned b = row[x >> 3];
    if (wantBlack) b = ~b & 0xFFu;  // wanted pixels become 1 bits
    b &= 0xFFu >> (x & 7);
    if (b != 0) {
      const int pos = (x & ~7) + (__builtin_clz(b) - 24);
      return pos < width ? pos : width;
    }
    x = (x & ~7) + 8;
  }
  return width;
}

// Paints pixels [from, to) of a row.
void PaintRange(unsigned char* row, int from, int to, bool black) {
  while (from < to && (from & 7) != 0) Paint(row, from++, black);
  const int wholeBytes = (to - from) / 8;
  if (wholeBytes > 0) {
    std::memset(row + (from >> 3), black ? 0x00 : 0xFF, static_cast<size_t>(wholeBytes));
    from += wholeBytes * 8;
  }
  while (from < to) Paint(row, from++, black);
}

// Keeps a copy of the image as it is in `before` (when given and empty): called before a
// filter changes its first pixel.
void KeepBefore(const CImage& image, std::unique_ptr<CImage>* before) {
  if (before == nullptr || *before != nullptr) return;
  before->reset(new CImage(image));
  (*before)->m_roi = image.m_roi;
}

// Column access: pixel (x, y) through a pointer that steps by the stride.
struct Column {
  const CImage& image;
  int x;
  unsigned char mask;
  unsigned char* At(int y) const { return image.RowAddress(y) + (x >> 3); }
  bool IsBlack(int y) const { return (*At(y) & mask) == 0; }
  void Paint(int y, bool black) const {
    unsigned char* p = At(y);
    *p = static_cast<unsigned char>(black ? (*p & ~mask) : (*p | mask));
  }
};

}  // namespace

void CImageFilter::Negative(CImage& image) {
  if (image.m_iStride <= 0 || image.m_iHeight <= 0) return;
  const size_t total = static_cast<size_t>(image.m_iStride) * static_cast<size_t>(image.m_iHeight);
  unsigned char* p = image.m_pData;
  for (size_t i = 0; i < total; ++i) p[i] = static_cast<unsigned char>(~p[i]);
}

void CImageFilter::OnePixelBorder(CImage& image) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0) return;
  std::memset(image.RowAddress(0), 0xFF, static_cast<size_t>(image.m_iStride));
  std::memset(image.RowAddress(h - 1), 0xFF, static_cast<size_t>(image.m_iStride));
  for (int y = 0; y < h; ++y) {
    unsigned char* row = image.RowAddress(y);
    Paint(row, 0, false);
    Paint(row, w - 1, false);
  }
}

void CImageFilter::FillOnePixelHoles(CImage& image) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (h < 3 || w <= 8) return;
  const size_t nb = static_cast<size_t>((w + 7) / 8);
  const int lastX = 8 * (static_cast<int>(nb) - 1);
  // Rows as 64-pixel words, the first pixel in the top bit, white beyond the row's bytes
  // and in a word on either side (as the bytes' own windows take it).
  const size_t words = (nb + 7) / 8;
  std::vector<uint64_t> store(4 * (words + 2), ~uint64_t{0});
  uint64_t* rows[4];
  for (size_t r = 0; r < 4; ++r) rows[r] = &store[r * (words + 2) + 1];
  const auto load = [&image](int y, uint64_t* to) { image.RowWords(y, to); };
  // The pixels examined: x = 1 .. lastX.
  std::vector<uint64_t> examined(words, 0);
  for (int x = 1; x <= lastX; ++x) examined[static_cast<size_t>(x) / 64] |= uint64_t{1} << (63 - x % 64);
  // The window reads the row above as already filtered and the current and the next row as
  // they were (changes within a row do not feed later windows of that row).
  uint64_t* above = rows[0];
  uint64_t* current = rows[1];
  uint64_t* below = rows[2];
  uint64_t* filtered = rows[3];
  load(0, above);
  load(1, current);
  for (int y = 1; y <= h - 2; ++y) {
    load(y + 1, below);
    unsigned char* row = image.RowAddress(y);
    for (size_t k = 0; k < words; ++k) {
      // Bits are white; pixel x - 1 and x + 1 of each pixel x of the word.
      const auto left = [k](const uint64_t* r) { return r[k] >> 1 | r[k - 1] << 63; };
      const auto right = [k](const uint64_t* r) { return r[k] << 1 | r[k + 1] >> 63; };
      const uint64_t c = current[k];
      // A word of one colour changes nothing: each of its pixels has a neighbour of its own
      // colour in the word, to its left or its right.
      if (c == 0 || c == ~uint64_t{0}) {
        filtered[k] = c;
        continue;
      }
      const uint64_t around[8] = {above[k], left(above), right(above), below[k],
                                  left(below), right(below), left(current), right(current)};
      uint64_t white = ~uint64_t{0}, ink = 0;
      for (const uint64_t n : around) {
        white &= n;
        ink |= n;
      }
      const uint64_t toWhite = white & ~c & examined[k];
      const uint64_t toBlack = ~ink & c & examined[k];
      filtered[k] = (c | toWhite) & ~toBlack;
      if ((toWhite | toBlack) == 0) continue;
      for (size_t i = 0; i < 8; ++i) {
        const size_t at = 8 * k + i;
        if (at < nb) row[at] = static_cast<unsigned char>(filtered[k] >> (56 - 8 * i));
      }
    }
    // The filtered row is the next one's row above.
    uint64_t* const spent = above;
    above = filtered;
    filtered = spent;
    std::swap(current, below);
  }
}

void CImageFilter::FlipImage(CImage& image) {
  const int h = image.m_iHeight;
  if (h < 2 || image.m_iStride <= 0) return;
  const size_t stride = static_cast<size_t>(image.m_iStride);
  unsigned char* temporary = static_cast<unsigned char*>(std::malloc(stride));
  if (temporary == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  for (int y = 0; y < h / 2; ++y) {
    unsigned char* a = image.RowAddress(y);
    unsigned char* b = image.RowAddress(h - 1 - y);
    std::memcpy(temporary, a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, temporary, stride);
  }
  std::free(temporary);
}

void CImageFilter::RemoveHorizontalWhiteGaps(CImage& image, unsigned maxGap) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = image.RowAddress(y);
    int x = 0;
    while (x < w) {
      const int start = FindNext(row, x, w, false);
      if (start >= w) break;
      const int end = FindNext(row, start, w, true);
      if (static_cast<unsigned>(end - start) < maxGap) PaintRange(row, start, end, true);
      x = end;
    }
  }
}

void CImageFilter::RemoveVerticalWhiteGaps(CImage& image, unsigned maxGap) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 0 || h <= 0) return;
  for (int x = 0; x < w; ++x) {
    const Column column{image, x, static_cast<unsigned char>(0x80u >> (x & 7))};
    int y = 0;
    while (y < h) {
      while (y < h && column.IsBlack(y)) ++y;
      const int start = y;
      while (y < h && !column.IsBlack(y)) ++y;
      if (y > start && static_cast<unsigned>(y - start) < maxGap) {
        for (int k = start; k < y; ++k) column.Paint(k, true);
      }
    }
  }
}

void CImageFilter::RemoveLongHorizontalLines(CImage& image, std::unique_ptr<CImage>* before) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 400) return;
  const int length = (3 * w) / 4;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = image.RowAddress(y);
    int x = 0;
    while (x < w - length) {
      // Whole white bytes first (most of a page).
      while ((x & 7) == 0 && x < w - length && row[x >> 3] == 0xFF) x += 8;
      if (x >= w - length) break;
      const int start = FindNext(row, x, w, true);
      if (start >= w - length) break;
      const int end = FindNext(row, start, w, false);
      if (end - start >= length) {
        KeepBefore(image, before);
        PaintRange(row, start, end, false);
      }
      x = end;
    }
  }
}

void CImageFilter::RemoveLongVerticalLines(CImage& image, std::unique_ptr<CImage>* before) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (h <= 400 || w <= 0) return;
  const int length = (3 * h) / 4;
  // Down every column at once, row by row: a black run that starts above row h - length
  // (no run of `length` starts below it) is followed to its end and whitened when it is
  // long enough. Columns are bits of 64-pixel words, the first in the top bit.
  const size_t nb = static_cast<size_t>((w + 7) / 8);
  const size_t words = (nb + 7) / 8;
  std::vector<uint64_t> inColumn(words, 0);  // the image's columns
  for (int x = 0; x < w; ++x) inColumn[static_cast<size_t>(x) / 64] |= uint64_t{1} << (63 - x % 64);
  std::vector<uint64_t> running(words, 0);  // columns inside such a run
  std::vector<int> start(static_cast<size_t>(w), 0);
  const auto whiten = [&](int x, int from, int to) {
    KeepBefore(image, before);
    const Column column{image, x, static_cast<unsigned char>(0x80u >> (x & 7))};
    for (int k = from; k < to; ++k) column.Paint(k, false);
  };
  // Calls f(x) for each column of the bits of word k.
  const auto each = [](uint64_t bits, size_t k, auto f) {
    while (bits != 0) {
      const int i = __builtin_clzll(bits);
      bits &= ~(uint64_t{1} << (63 - i));
      f(static_cast<int>(64 * k) + i);
    }
  };
  std::vector<uint64_t> rowWords(words);
  for (int y = 0; y < h; ++y) {
    image.RowWords(y, rowWords.data());
    const bool mayStart = y < h - length;
    for (size_t k = 0; k < words; ++k) {
      const uint64_t black = ~rowWords[k] & inColumn[k];
      const uint64_t inRun = running[k];
      if ((black | inRun) == 0) continue;
      const uint64_t begins = mayStart ? black & ~inRun : 0;
      const uint64_t ends = inRun & ~black;
      each(begins, k, [&](int x) { start[static_cast<size_t>(x)] = y; });
      each(ends, k, [&](int x) {
        if (y - start[static_cast<size_t>(x)] >= length) whiten(x, start[static_cast<size_t>(x)], y);
      });
      running[k] = (inRun | begins) & ~ends;
    }
  }
  for (size_t k = 0; k < words; ++k) {
    each(running[k], k, [&](int x) {
      if (h - start[static_cast<size_t>(x)] >= length) whiten(x, start[static_cast<size_t>(x)], h);
    });
  }
}

}  // namespace tnbc
