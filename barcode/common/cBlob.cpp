/*
 * Creates blobs together with their four side profiles, which share one block of 2 · (width +
 * height) values. Create puts that block behind the object in a single allocation; otherwise
 * ResetProfiles obtains it separately. m_bOwnsBlock records which case holds, and so whether the
 * block is freed on its own. Contour points live in a separate array made by ResizeContour.
 */
#include "barcode/common/cBlob.h"

#include <cstdlib>
#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

cBlob::cBlob(int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top,
             int32_t bottom, double pixels)
    : m_iLeft(left), m_iTop(top), m_iRight(right), m_iBottom(bottom), m_iStartX(startX),
      m_iStartY(startY), m_dPixels(pixels) {
  ResetProfiles();
}

cBlob::cBlob(BlockBehind, size_t entries, int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top,
             int32_t bottom, double pixels)
    : m_iLeft(left), m_iTop(top), m_iRight(right), m_iBottom(bottom), m_iStartX(startX), m_iStartY(startY),
      m_dPixels(pixels) {
  // Set before ResetProfiles runs, which then finds enough room and allocates nothing. The caller
  // must have reserved the entries directly behind the object.
  m_puiProfiles = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + sizeof(cBlob));
  m_uiProfileCapacity = entries;
  m_bOwnsBlock = false;
  ResetProfiles();
}

cBlob* cBlob::Create(int32_t startX, int32_t startY, int32_t left, int32_t right, int32_t top, int32_t bottom,
                     double pixels) {
  const int64_t width = static_cast<int64_t>(right) - left + 1;
  const int64_t height = static_cast<int64_t>(bottom) - top + 1;
  if (width <= 0 || height <= 0 || width > (1 << 28) || height > (1 << 28))
    throw CBarcodeNgException(kStatusOutOfMemory);
  static_assert(sizeof(cBlob) % alignof(uint32_t) == 0, "the profile block follows the object");
  const size_t entries = 2 * (static_cast<size_t>(width) + static_cast<size_t>(height));
  void* memory = std::malloc(sizeof(cBlob) + entries * sizeof(uint32_t));
  if (memory == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  // The bounds were checked and the room is there, so ResetProfiles cannot throw here and leave
  // the memory without an owner.
  return new (memory) cBlob(BlockBehind{}, entries, startX, startY, left, right, top, bottom, pixels);
}

void* cBlob::operator new(size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* cBlob::operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }

// Matches the malloc in Create as well as in operator new, so deleting a blob also releases a
// profile block behind it.
void cBlob::operator delete(void* p) noexcept { std::free(p); }

void cBlob::operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
    // The new block exists before the old one goes, so a failed allocation keeps the old profiles.
    // A block behind the object is not freed here; it goes with the object.
    if (m_bOwnsBlock) std::free(m_puiProfiles);
    m_puiProfiles = block;
    m_bOwnsBlock = true;
    m_uiProfileCapacity = entries;
  }
  // For a blob 10 wide and 4 high the views start at 0, 4, 8 and 18 of 28 entries.
  m_puiLeftProfile = m_puiProfiles;
  m_puiRightProfile = m_puiProfiles + h;
  m_puiUpProfile = m_puiProfiles + 2 * h;
  m_puiDownProfile = m_puiProfiles + 2 * h + w;
  for (size_t i = 0; i < h; ++i) {
    // Each entry starts at the opposite bound: with columns 10 to 19, left entries start at 19 and
    // right entries at 10.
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
  if (m_bOwnsBlock) std::free(m_puiProfiles);
}

void cBlob::ResizeContour(unsigned count) {
  // A count of 0 still asks for one point, because calloc may answer null for an empty request,
  // which would look like a failure. Old points are dropped, not copied.
  Point* points = static_cast<Point*>(std::calloc(count > 0 ? count : 1, sizeof(Point)));
  if (points == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  std::free(m_pOwnedContourPoints);
  m_pOwnedContourPoints = points;
  m_pContourPoints = points;
  m_uiContourCapacity = count;
  m_uiContourPointsCount = 0;
}

}  // namespace tnbc
