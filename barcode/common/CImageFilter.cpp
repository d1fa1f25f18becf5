#include "barcode/common/CImageFilter.h"

#include <cstdlib>
#include <cstring>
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
  const int nb = (w + 7) / 8;
  const int lastX = 8 * (nb - 1);
  // The current row as it was before the pass reached it: changes made within a row do
  // not feed later windows of that row.
  std::vector<unsigned char> original(static_cast<size_t>(nb));
  auto window = [nb](const unsigned char* row, int b) -> unsigned {
    const unsigned before = b > 0 ? row[b - 1] : 0xFFu;
    const unsigned after = b + 1 < nb ? row[b + 1] : 0xFFu;
    return (before << 16) | (static_cast<unsigned>(row[b]) << 8) | after;
  };
  for (int y = 1; y <= h - 2; ++y) {
    const unsigned char* above = image.RowAddress(y - 1);  // already filtered
    unsigned char* current = image.RowAddress(y);
    const unsigned char* below = image.RowAddress(y + 1);
    std::memcpy(original.data(), current, static_cast<size_t>(nb));
    for (int b = 0; b < nb; ++b) {
      const unsigned wa = window(above, b);
      const unsigned wc = window(original.data(), b);
      const unsigned wb = window(below, b);
      // Bits 16..7 cover pixels 8b - 1 .. 8b + 8: a uniform window changes nothing.
      const unsigned span = 0x1FF80u;
      const unsigned any = (wa | wc | wb) & span;
      const unsigned all = (wa & wc & wb) & span;
      if (any == 0 || all == span) continue;
      for (int i = 0; i < 8; ++i) {
        const int x = 8 * b + i;
        if (x < 1) continue;
        if (x > lastX) break;
        const int shift = 14 - i;
        const unsigned ta = (wa >> shift) & 7u;
        const unsigned tc = (wc >> shift) & 7u;
        const unsigned tb = (wb >> shift) & 7u;
        if (ta == 7u && tb == 7u && (tc & 5u) == 5u && (tc & 2u) == 0) {
          Paint(current, x, false);
        } else if (ta == 0 && tb == 0 && (tc & 5u) == 0 && (tc & 2u) != 0) {
          Paint(current, x, true);
        }
      }
    }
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

void CImageFilter::RemoveLongHorizontalLines(CImage& image) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (w <= 400) return;
  const int length = (3 * w) / 4;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = image.RowAddress(y);
    int x = 0;
    while (x < w - length) {
      const int start = FindNext(row, x, w, true);
      if (start >= w - length) break;
      const int end = FindNext(row, start, w, false);
      if (end - start >= length) PaintRange(row, start, end, false);
      x = end;
    }
  }
}

void CImageFilter::RemoveLongVerticalLines(CImage& image) {
  const int w = image.m_iWidth;
  const int h = image.m_iHeight;
  if (h <= 400) return;
  const int length = (3 * h) / 4;
  for (int x = 0; x < w; ++x) {
    const Column column{image, x, static_cast<unsigned char>(0x80u >> (x & 7))};
    int y = 0;
    while (y < h - length) {
      while (y < h - length && !column.IsBlack(y)) ++y;
      if (y >= h - length) break;
      const int start = y;
      while (y < h && column.IsBlack(y)) ++y;
      if (y - start >= length) {
        for (int k = start; k < y; ++k) column.Paint(k, false);
      }
    }
  }
}

}  // namespace tnbc
