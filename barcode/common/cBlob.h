// cBlob: one connected component of black pixels: its inclusive bounding box, the start
// point of its contour (a run start of its topmost row), its pixel count (fill ratio once
// complete), and optionally its outer contour and four side profiles.
#pragma once

#include <cstddef>
#include <cstdint>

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
  // The same blob without a profile block (null views): for the segmentation's own blobs
  // while components grow; ResetProfiles gives a blob its block before anyone reads it.
  struct WithoutProfiles {};
  cBlob(WithoutProfiles, int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top, int32_t bottom,
        double pixels)
      : m_iLeft(left), m_iTop(top), m_iRight(right), m_iBottom(bottom), m_iStartX(startX), m_iStartY(startY),
        m_dPixels(pixels) {}
  cBlob(const cBlob&) = delete;
  cBlob& operator=(const cBlob&) = delete;
  virtual ~cBlob();

  int32_t GetWidth() const { return m_iRight - m_iLeft + 1; }
  int32_t GetHeight() const { return m_iBottom - m_iTop + 1; }
  // Makes the contour point array hold `count` zero-filled points (throws 10).
  void ResizeContour(unsigned count);
  unsigned GetContourCapacity() const { return m_uiContourCapacity; }
  // Sizes the profile block for the current box (a block large enough is kept) and sets the
  // initial profiles (throws 10). Segmentation calls it once a component is complete.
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

  // Bookkeeping of the segmentation while the component grows: runs that still refer to
  // it, the component it was merged into, and whether a list owns it.
  uint32_t m_uiRunRefs = 0;
  cBlob* m_pMergedInto = nullptr;
  bool m_bHandedOut = false;

 private:
  uint32_t m_uiContourCapacity = 0;
  size_t m_uiProfileCapacity = 0;  // entries of the profile block
};

}  // namespace tnbc
