/*
 * Fills the packed copy of a region before an effect runs and puts the rows back afterwards;
 * Create must have succeeded before WriteBack has anything to write.
 */
#include "filters/pixel/WorkingCopy.h"

#include <climits>
#include <cstring>

#include "common/raster/raster_helpers.h"

namespace tn::filters::pixel {

int WorkingCopy::Create() {
  if (rowLength_ <= 0 || rowLength_ > INT_MAX) return 3;
  const size_t rows = static_cast<size_t>(region_.height);
  // Dividing instead of multiplying keeps the test itself from wrapping; a wrapped product would
  // allocate too small a block for the copy below.
  if (rows > static_cast<size_t>(-1) / static_cast<size_t>(rowLength_)) return 3;
  block_.reset(static_cast<unsigned char*>(AllocateBlock(rows * static_cast<size_t>(rowLength_))));
  if (!block_) return 3;
  return CopyRegion(block_.get(), static_cast<int>(rowLength_), region_.bits, region_.bpp,
                    region_.stride, region_.left, region_.top, region_.width, region_.height) == 0
             ? 0
             : 2;
}

void WorkingCopy::WriteBack() const {
  if (region_.bpp == 1 || !block_) return;
  for (int r = 0; r < region_.height; ++r)
    std::memcpy(region_.Row(r), Row(r), static_cast<size_t>(rowLength_));
}

}  // namespace tn::filters::pixel
