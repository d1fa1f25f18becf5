// cBlob: one connected component of black pixels: its inclusive bounding box, the start
// point of its contour (a run start of its topmost row), its pixel count (fill ratio once
// complete), and optionally its outer contour and four side profiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "barcode/common/Point.h"

namespace tnbc {

class cBlob {
 public:
  // Stores the values and allocates the zero-filled profile block (2 x (width + height)
  // entries) with each profile at its initial value: left = right, up = bottom,
  // right = left, down = top. Throws CBarcodeNgException 10 when the block cannot be
  // allocated (or the box is empty or too large).
  cBlob(int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top, int32_t bottom,
        double pixels);
  // The same blob with its profile block in the blob's own allocation (one allocation instead
  // of two); deleted like any other. Throws 10 as the constructor does.
  static cBlob* Create(int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top, int32_t bottom,
                       double pixels);
  cBlob(const cBlob&) = delete;
  cBlob& operator=(const cBlob&) = delete;
  virtual ~cBlob();

  // Blobs live in malloc'd memory (Create places the profile block behind the object).
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}

  int32_t GetWidth() const { return m_iRight - m_iLeft + 1; }
  int32_t GetHeight() const { return m_iBottom - m_iTop + 1; }
  // Makes the contour point array hold `count` zero-filled points (throws 10).
  void ResizeContour(unsigned count);
  unsigned GetContourCapacity() const { return m_uiContourCapacity; }
  // Sizes the profile block for the current box (a block large enough is kept) and sets the
  // initial profiles (throws 10).
  void ResetProfiles();

  int32_t m_iLeft;
  int32_t m_iTop;
  int32_t m_iRight;
  int32_t m_iBottom;
  int32_t m_iStartX;
  int32_t m_iStartY;
  double m_dPixels;  // pixel count while growing, fill ratio once complete
  cBlob* m_pNext = nullptr;

  uint32_t* m_puiProfiles = nullptr;  // owned block: left, right, up, down
  uint32_t* m_puiLeftProfile = nullptr;   // height entries: smallest contour x per row
  uint32_t* m_puiUpProfile = nullptr;     // width entries: smallest contour y per column
  uint32_t* m_puiRightProfile = nullptr;  // height entries: largest contour x per row
  uint32_t* m_puiDownProfile = nullptr;   // width entries: largest contour y per column

  uint32_t m_uiChainLength = 0;         // chain codes including the final 0
  uint32_t m_uiContourPointsCount = 0;
  Point* m_pOwnedContourPoints = nullptr;  // room for chain-length points
  const Point* m_pContourPoints = nullptr; // the same array, for readers

 private:
  struct BlockBehind {};
  cBlob(BlockBehind, size_t entries, int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top,
        int32_t bottom, double pixels);

  bool m_bOwnsBlock = true;  // false while the block is the one behind the object
  uint32_t m_uiContourCapacity = 0;
  size_t m_uiProfileCapacity = 0;  // entries of the profile block
};

}  // namespace tnbc
