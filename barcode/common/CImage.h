// CImage: the packed 1-bit raster every stage of the barcode readers works on. It either
// wraps a caller's DibSource without copying it or owns a zero-filled (all black) buffer.
// Rows are stored bottom-up: image row y (row 0 at the top) starts at
// data + (height - 1 - y) x stride. Pixel x of a row is bit 7 - (x mod 8) of byte x / 8;
// a 0 bit is black, a 1 bit white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "barcode/common/CRoi.h"

namespace tnbc {

class CImage {
 public:
  // Owned image: rows of ((width + 31) / 32) x 4 bytes, all pixels black, resolutions 0.
  // The flag is accepted and changes nothing. Throws CBarcodeNgException 10 when the
  // buffer cannot be allocated (also for negative or overflowing sizes).
  CImage(int width, int height, bool flag);
  // Owned copy of the other's pixels (min of both strides per row); resolutions 0 and the
  // region of interest the whole image. Throws 10 when allocation fails.
  CImage(const CImage& other);
  // Wraps a bitmap without copying. The caller validates it first (ValidateDibSource) and
  // keeps it alive while this image exists.
  explicit CImage(void* dibSource);
  CImage& operator=(const CImage&) = delete;
  virtual ~CImage();

  bool IsBlackPixel(int x, int y) const;
  void SetPixel(int x, int y, bool black);
  // Black pixels of the inclusive rectangle, each coordinate clamped into the image.
  unsigned CountBlackPixels(int x1, int y1, int x2, int y2) const;

  // Address of the first byte of image row y (no bounds check); goes through the row cache.
  unsigned char* GetRow(int y) const;
  // Address of row y computed directly (no cache).
  unsigned char* RowAddress(int y) const {
    return m_pData + static_cast<ptrdiff_t>(m_iHeight - 1 - y) * m_iStride;
  }
  // Row y as (width + 63) / 64 words of 64 pixels, the first pixel in the top bit (1 white):
  // the row's (width + 7) / 8 bytes as stored, white past them.
  void RowWords(int y, uint64_t* words) const;
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_iWidth && y < m_iHeight; }
  void ResetRoi();

  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  int32_t m_iStride = 0;
  uint32_t m_uiVerticalDpi = 0;
  uint32_t m_uiHorizontalDpi = 0;
  int32_t m_iSize = 0;
  CRoi m_roi;
  unsigned char* m_pOwnedBuffer = nullptr;
  unsigned char* m_pData = nullptr;

 private:
  void AllocateOwned(int width, int height);

  mutable unsigned char* m_pCachedRow = nullptr;
  mutable int32_t m_iCachedRow = 0;
};

}  // namespace tnbc
