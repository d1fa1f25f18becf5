/*
 * Creates, copies and wraps the packed raster and gives access to its pixels, singly or in bulk.
 * Owned images get their geometry and buffer from AllocateOwned, wrapped ones from the bitmap's
 * layout; both set the region of interest and prime the row cache. GetRow and the pixel methods go
 * through that cache, while RowAddress and RowWords bypass it.
 */
#include "barcode/common/CImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"

namespace tnbc {

namespace {

// Bits set in the counted range [first, last] of a byte (bit 7 is pixel 0).
inline unsigned CountBlackBits(unsigned char byte, int first, int last) {
  // For first 2 and last 5 the two shifts give 0x3F and 0xFC, which leave 0x3C. The byte is
  // inverted below because black is 0.
  const unsigned mask = (0xFFu >> first) & (0xFFu << (7 - last)) & 0xFFu;
  return static_cast<unsigned>(__builtin_popcount(~byte & mask));
}

}  // namespace

void CImage::AllocateOwned(int width, int height) {
  if (width < 0 || height < 0) throw CBarcodeNgException(kStatusOutOfMemory);
  // Rounds up to whole 32-bit words, so width 33 takes 8 bytes. The 64-bit arithmetic lets the
  // size be checked before it is narrowed to m_iSize.
  const int64_t stride = ((static_cast<int64_t>(width) + 31) / 32) * 4;
  const int64_t size = stride * height;
  if (size > INT32_MAX) throw CBarcodeNgException(kStatusOutOfMemory);
  m_iWidth = width;
  m_iHeight = height;
  m_iStride = static_cast<int32_t>(stride);
  m_iSize = static_cast<int32_t>(size);
  m_pOwnedBuffer = static_cast<unsigned char*>(std::calloc(size > 0 ? size : 1, 1));
  if (m_pOwnedBuffer == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  m_pData = m_pOwnedBuffer;
  ResetRoi();
  m_iCachedRow = 0;
  m_pCachedRow = height > 0 ? RowAddress(0) : m_pData;
}

CImage::CImage(int width, int height, bool /*flag*/) { AllocateOwned(width, height); }

CImage::CImage(const CImage& other) {
  AllocateOwned(other.m_iWidth, other.m_iHeight);
  // Rows are copied one by one, since a wrapped source may have another stride than the new
  // buffer.
  const size_t rowBytes = static_cast<size_t>(std::min(other.m_iStride, m_iStride));
  if (rowBytes == 0) return;
  for (int y = 0; y < m_iHeight; ++y) std::memcpy(RowAddress(y), other.RowAddress(y), rowBytes);
}

CImage::CImage(void* dibSource) {
  const DibLayout layout = ReadDibLayout(dibSource);
  m_iWidth = layout.width;
  m_iHeight = layout.height;
  m_iStride = layout.stride;
  m_iSize = layout.size;
  m_uiHorizontalDpi = layout.horizontalDpi;
  m_uiVerticalDpi = layout.verticalDpi;
  m_pData = static_cast<unsigned char*>(dibSource) + kDibPixelOffset;
  ResetRoi();
  m_iCachedRow = 0;
  m_pCachedRow = m_iHeight > 0 ? RowAddress(0) : m_pData;
}

CImage::~CImage() { std::free(m_pOwnedBuffer); }

void CImage::ResetRoi() {
  m_roi.left = 0;
  m_roi.right = m_iWidth - 1;
  m_roi.top = 0;
  m_roi.bottom = m_iHeight - 1;
}

unsigned char* CImage::GetRow(int y) const {
  // The cache is keyed by the row number alone; changing m_pData, the height or the stride would
  // leave a stale address for that row.
  if (y != m_iCachedRow) {
    m_iCachedRow = y;
    m_pCachedRow = RowAddress(y);
  }
  return m_pCachedRow;
}

bool CImage::IsBlackPixel(int x, int y) const {
  return (GetRow(y)[x >> 3] & (0x80u >> (x & 7))) == 0;
}

void CImage::SetPixel(int x, int y, bool black) {
  unsigned char& byte = GetRow(y)[x >> 3];
  const unsigned char mask = static_cast<unsigned char>(0x80u >> (x & 7));
  if (black) {
    byte = static_cast<unsigned char>(byte & ~mask);
  } else {
    byte = static_cast<unsigned char>(byte | mask);
  }
}

void CImage::RowWords(int y, uint64_t* words) const {
  const unsigned char* row = RowAddress(y);
  const size_t nb = static_cast<size_t>((m_iWidth + 7) / 8);
  const size_t count = (nb + 7) / 8;
  const size_t whole = nb / 8;
  for (size_t k = 0; k < whole; ++k) {
    uint64_t v;
    std::memcpy(&v, row + 8 * k, sizeof v);
    // Swapping puts the first byte, lowest in a little-endian word, at the top, so that shifts
    // follow pixel order.
    words[k] = __builtin_bswap64(v);
  }
  for (size_t k = whole; k < count; ++k) {
    // At width 70 the second word is byte 8 followed by seven bytes of 0xFF.
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
      const size_t at = 8 * k + i;
      v = v << 8 | (at < nb ? row[at] : 0xFFu);
    }
    words[k] = v;
  }
}

unsigned CImage::CountBlackPixels(int x1, int y1, int x2, int y2) const {
  if (m_iWidth <= 0 || m_iHeight <= 0) return 0;
  auto clamp = [](int v, int limit) { return v < 0 ? 0 : (v >= limit ? limit - 1 : v); };
  // Clamping moves a rectangle outside the image onto its edge, so the edge pixels are counted
  // rather than none.
  x1 = clamp(x1, m_iWidth);
  x2 = clamp(x2, m_iWidth);
  y1 = clamp(y1, m_iHeight);
  y2 = clamp(y2, m_iHeight);
  if (x2 < x1 || y2 < y1) return 0;
  unsigned count = 0;
  const int firstByte = x1 >> 3;
  const int lastByte = x2 >> 3;
  for (int y = y1; y <= y2; ++y) {
    const unsigned char* row = GetRow(y);
    if (firstByte == lastByte) {
      count += CountBlackBits(row[firstByte], x1 & 7, x2 & 7);
      continue;
    }
    // From x = 5 to 20 this takes bits 5 to 7, then all of byte 1, then bits 0 to 4 of byte 2.
    count += CountBlackBits(row[firstByte], x1 & 7, 7);
    for (int b = firstByte + 1; b < lastByte; ++b) {
      count += static_cast<unsigned>(__builtin_popcount(~row[b] & 0xFFu));
    }
    count += CountBlackBits(row[lastByte], 0, x2 & 7);
  }
  return count;
}

}  // namespace tnbc
