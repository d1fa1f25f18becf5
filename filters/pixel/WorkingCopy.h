// The working-copy frame of the region effects: the region is copied into a packed heap
// block, the effect fills the copy from the untouched caller's buffer, and the copy is
// written back over the region. Depths 1, 8, 24, 32, 48 and 64 pass; a 1-bit region is
// copied but never written back, so it comes out as it went in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "filters/pixel/PixelMemory.h"
#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

inline bool IsFrameDepth(int bpp) {
  return bpp == 1 || bpp == 8 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
}

class WorkingCopy {
 public:
  explicit WorkingCopy(const PixelRegion& region) : region_(region), rowLength_(region.RowLength()) {}
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;

  // Allocates the copy and fills it from the region: 0, or 3 when it cannot be allocated.
  // The region must not be empty and its depth must pass IsFrameDepth.
  int Create();

  // Row r and pixel (x, y) of the copy, counted from the region's top-left corner.
  unsigned char* Row(long long r) const {
    return block_.get() + static_cast<size_t>(r) * static_cast<size_t>(rowLength_);
  }
  unsigned char* At(long long x, long long y) const {
    return Row(y) + static_cast<size_t>(x) * BytesPerPixel(region_.bpp);
  }
  std::ptrdiff_t RowLength() const { return rowLength_; }

  // Writes every row of the copy back over the region (nothing at 1 bpp).
  void WriteBack() const;

 private:
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  PixelRegion region_;
  std::ptrdiff_t rowLength_;
  std::unique_ptr<unsigned char, Free> block_;
};

// Runs an effect through the frame: depth check (2 for other depths), an empty region
// unchanged (0), the copy (3 when it cannot be allocated), effect(copy) unless the depth is
// 1 bpp, then the write-back. Returns the status.
template <typename Effect>
int RunInWorkingCopy(const PixelRegion& region, Effect&& effect) {
  if (!IsFrameDepth(region.bpp)) return 2;
  if (region.Empty()) return 0;
  WorkingCopy copy(region);
  const int status = copy.Create();
  if (status != 0) return status;
  if (region.bpp == 1) return 0;
  effect(copy);
  copy.WriteBack();
  return 0;
}

}  // namespace tn::filters::pixel
