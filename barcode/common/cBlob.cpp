#include "barcode/common/cBlob.h"

#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

cBlob::cBlob(int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top,
             int32_t bottom, double pixels)
    : m_iLeft(left), m_iTop(top), m_iRight(right), m_iBottom(bottom), m_iStartX(startX),
      m_iStartY(startY), m_dPixels(pixels) {
  ResetProfiles();
}

void cBlob::ResetProfiles() {
  const int32_t left = m_iLeft, right = m_iRight, top = m_iTop, bottom = m_iBottom;
  const int64_t width = static_cast<int64_t>(right) - left + 1;
  const int64_t height = static_cast<int64_t>(bottom) - top + 1;
  if (width <= 0 || height <= 0 || width > (1 << 28) || height > (1 << 28))
    throw CBarcodeNgException(kStatusOutOfMemory);
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t entries = 2 * (w + h);
  // A block with room enough (a reused blob's) is kept: every entry of the four views is
  // set below.
  if (m_puiProfiles == nullptr || entries > m_uiProfileCapacity) {
    uint32_t* block = static_cast<uint32_t*>(std::calloc(entries, sizeof(uint32_t)));
    if (block == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
    std::free(m_puiProfiles);
    m_puiProfiles = block;
    m_uiProfileCapacity = entries;
  }
  m_puiLeftProfile = m_puiProfiles;
  m_puiRightProfile = m_puiProfiles + h;
  m_puiUpProfile = m_puiProfiles + 2 * h;
  m_puiDownProfile = m_puiProfiles + 2 * h + w;
  for (size_t i = 0; i < h; ++i) {
    m_puiLeftProfile[i] = static_cast<uint32_t>(right);
    m_puiRightProfile[i] = static_cast<uint32_t>(left);
  }
  for (size_t i = 0; i < w; ++i) {
    m_puiUpProfile[i] = static_cast<uint32_t>(bottom);
    m_puiDownProfile[i] = static_cast<uint32_t>(top);
  }
}

cBlob::~cBlob() {
  std::free(m_pOwnedContourPoints);
  std::free(m_puiProfiles);
}

void cBlob::ResizeContour(unsigned count) {
  Point* points = static_cast<Point*>(std::calloc(count > 0 ? count : 1, sizeof(Point)));
  if (points == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  std::free(m_pOwnedContourPoints);
  m_pOwnedContourPoints = points;
  m_pContourPoints = points;
  m_uiContourCapacity = count;
  m_uiContourPointsCount = 0;
}

}  // namespace tnbc
