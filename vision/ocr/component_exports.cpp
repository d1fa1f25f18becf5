// Export shells of the connected-component collection: argument checks and the copy of the
// host's box list in front of the shared component routines of the Leptonica bridge.
#include <cstdlib>

#include "vision/ocr/ConnectedComponents.h"

namespace {

constexpr int32_t kOk = 0;
// This one value covers refused arguments and failed allocations in these shells. Statuses from
// the shared routines are handed back unchanged.
constexpr int32_t kFailed = 3;

// The choice decides whether diagonal contact joins pixels: two ink pixels touching only at a
// corner form one component with 8 and two with 4.
bool ValidConnectivity(int32_t connectivity) { return connectivity == 4 || connectivity == 8; }

// The region lies inside a non-empty image.
bool RegionInside(const unsigned char* bits, const RawBitmapRegion& r) {
  // The sums are taken in 64 bits because two valid int32 values can overflow together: left
  // 2147483647 with regionWidth 1 gives 2147483648, which exceeds any width and is refused.
  return bits != nullptr && r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
         r.regionWidth > 0 && r.regionHeight > 0 &&
         static_cast<int64_t>(r.left) + r.regionWidth <= r.width &&
         static_cast<int64_t>(r.top) + r.regionHeight <= r.height;
}

}  // namespace

int32_t DOCUMENTANALYZER_GetConnectedComponents(const unsigned char* bits, int32_t connectivity,
                                                int32_t close, Boxa** components,
                                                int32_t* count, RawBitmapRegion region) {
  // Outputs are cleared before any check, so even a refused call leaves null and 0 in whichever of
  // them the caller supplied.
  if (components != nullptr) *components = nullptr;
  if (count != nullptr) *count = 0;
  if (components == nullptr || count == nullptr) return kFailed;
  // Connectivity is checked only when close is 0. With close set, any value reaches the routine as
  // given.
  if (close == 0 && !ValidConnectivity(connectivity)) return kFailed;
  return GetConnectedComponents(bits, region.width, region.height, region.stride,
                                region.blackIsForeground, region.left, region.top,
                                region.regionWidth, region.regionHeight, connectivity,
                                close != 0, components, count);
}

int32_t DOCUMENTANALYZER_ProcessConnectedComponents(
    Boxa* components, const unsigned char* bits, int32_t filterType, int32_t sort,
    int32_t maximumComponents, int32_t sortLimit, RawBitmapRegion region,
    ComponentSizeLimits limits, int32_t nestingMode, SegmentationBlock** blocks,
    int32_t* blockCount, int32_t* sorted) {
  if (blocks != nullptr) *blocks = nullptr;
  if (blockCount != nullptr) *blockCount = 0;
  if (sorted != nullptr) *sorted = 0;
  // The sorted flag is optional and is passed on even when null, whereas the block outputs and the
  // component list are required.
  if (blocks == nullptr || blockCount == nullptr || components == nullptr) return kFailed;
  // The ink test of nesting mode 3 reads the pixels of the boxes inside the region.
  if (nestingMode == 3 && !RegionInside(bits, region)) return kFailed;
  // A new list sharing the host's boxes: the routine consumes the copy, the host's list and
  // its boxes stay as they are.
  Boxa* copy = boxaCopy(components, L_CLONE);
  if (copy == nullptr) return kFailed;
  // Nothing is destroyed after this call, whatever its status, because the copy now belongs to the
  // routine. Destroying it here would release it twice.
  return ProcessConnectedComponents(
      copy, bits, region.width, region.height, region.stride, region.blackIsForeground,
      region.left, region.top, region.regionWidth, region.regionHeight, filterType,
      limits.minimumArea, limits.maximumArea, limits.minimumWidth, limits.maximumWidth,
      limits.minimumHeight, limits.maximumHeight, sort != 0, maximumComponents, sortLimit,
      nestingMode, blocks, blockCount, sorted);
}

int32_t DOCUMENTANALYZER_TransformConnectedComponentsI(Boxa* components, int32_t a, int32_t b,
                                                       int32_t c, int32_t d, int32_t e,
                                                       int32_t f) {
  return TransformConnectedComponentsI(components, a, b, c, d, e, f);
}

int32_t DOCUMENTANALYZER_BlobCollector_Collect(SegmentationBlock** blocks, int32_t* blockCount,
                                               const unsigned char* bits, int32_t connectivity,
                                               int32_t filterType, int32_t sort,
                                               RawBitmapRegion region, ComponentSizeLimits limits,
                                               int32_t maximumComponents, int32_t sortLimit,
                                               int32_t nestingMode, int32_t* sorted) {
  if (blocks != nullptr) *blocks = nullptr;
  if (blockCount != nullptr) *blockCount = 0;
  if (sorted != nullptr) *sorted = 0;
  if (blocks == nullptr || blockCount == nullptr || !ValidConnectivity(connectivity))
    return kFailed;

  Pix* pix = PIX1FromRAW(bits, region.width, region.height, region.stride, 300, 300,
                         region.left, region.top, region.regionWidth, region.regionHeight,
                         region.blackIsForeground);
  if (pix == nullptr) return kFailed;
  // Rows of a Pix are padded to whole 32-bit words: a region 50 pixels wide takes 64 bits a row,
  // so 14 spare bits are cleared before the search.
  pixSetPadBits(pix, 0);  // bits past the width are no pixels
  // The null argument asks for the boxes alone, without a picture of each component. The boxes
  // hold their own coordinates, so the Pix can go right after.
  Boxa* components = pixConnComp(pix, nullptr, connectivity);
  pixDestroy(&pix);
  if (components == nullptr) return kFailed;
  *blockCount = boxaGetCount(components);

  // The result is held locally, so the caller's pointer stays null unless the status is kOk.
  SegmentationBlock* found = nullptr;
  // blockCount goes in holding the number of components found. The component list is handed over
  // here and is not destroyed afterwards.
  const int32_t status = ProcessConnectedComponents(
      components, bits, region.width, region.height, region.stride, region.blackIsForeground,
      region.left, region.top, region.regionWidth, region.regionHeight, filterType,
      limits.minimumArea, limits.maximumArea, limits.minimumWidth, limits.maximumWidth,
      limits.minimumHeight, limits.maximumHeight, sort != 0, maximumComponents, sortLimit,
      nestingMode, &found, blockCount, sorted);
  if (status != kOk) {
    // Freeing is harmless when the routine left found null.
    std::free(found);
    return status;
  }
  *blocks = found;
  return kOk;
}

void DOCUMENTANALYZER_BlobCollector_Release(SegmentationBlock* blocks) { std::free(blocks); }

void DOCUMENTANALYZER_BlobCollector_ReleaseComponents(Boxa* components) {
  // This drops one reference and nulls only the local parameter, so the caller's own pointer must
  // not be used again.
  if (components != nullptr) boxaDestroy(&components);
}
