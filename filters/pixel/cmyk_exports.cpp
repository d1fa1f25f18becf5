// Export shells of the CMYK conversions: check the buffers, run the merge, turn anything
// thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/common/TovanicStatus.h"
#include "filters/pixel/CmykMerges.h"

using namespace tn::filters;
using namespace tn::filters::pixel;

namespace {

using Merge = int (*)(unsigned char*, int, int, int, const InkPlanes&);

// Common path of both channel merges: the caller picks the merge through a function pointer, and
// the separate plane pointers and strides are bundled here into one InkPlanes. The parameter order
// mirrors the exports, so they can forward their arguments one for one.
int32_t RunMerge(Merge merge, unsigned char* destination, int32_t width, int32_t height,
                 int32_t destinationStride, const unsigned char* cyan, int32_t cyanStride,
                 const unsigned char* magenta, int32_t magentaStride,
                 const unsigned char* yellow, int32_t yellowStride, const unsigned char* black,
                 int32_t blackStride) {
  return RunGuarded([&]() -> int32_t {
    // Comes first, so a call without rows succeeds whatever its pointers are.
    if (height <= 0) return kStatusOk;
    // The two lists run in parallel, cyan, magenta, yellow, black: entry i of the strides belongs
    // to entry i of the pointers. Reordering one list alone would walk a plane with another
    // plane's stride.
    const InkPlanes planes{{cyan, magenta, yellow, black},
                           {cyanStride, magentaStride, yellowStride, blackStride}};
    // All five buffers are required as soon as there is a pixel to write; one missing ink plane
    // refuses the whole call before the destination is touched. With a width of 0 or less the
    // pointers are not examined and the merge is still called.
    if (width > 0 && (destination == nullptr || cyan == nullptr || magenta == nullptr ||
                      yellow == nullptr || black == nullptr))
      return kStatusInvalidArgument;
    return merge(destination, width, height, destinationStride, planes);
  });
}

}  // namespace

void TOVANICFILTERS_CMYKToRGB(int32_t cyan, int32_t magenta, int32_t yellow, int32_t black,
                              unsigned char* red, unsigned char* green, unsigned char* blue) {
  // There is no status to return, so a missing output pointer ends the call without writing the
  // other two components either.
  if (red == nullptr || green == nullptr || blue == nullptr) return;
  CmykToRgb(cyan, magenta, yellow, black, red, green, blue);
}

int32_t TOVANICFILTERS_CMYKChannels2BGR_8(unsigned char* destination, int32_t width,
                                          int32_t height, int32_t destinationStride,
                                          const unsigned char* cyan, int32_t cyanStride,
                                          const unsigned char* magenta, int32_t magentaStride,
                                          const unsigned char* yellow, int32_t yellowStride,
                                          const unsigned char* black, int32_t blackStride) {
  // MergeCmyk8 and MergeCmyk1 share the Merge signature, so this argument is the only thing that
  // separates the two exports.
  return RunMerge(MergeCmyk8, destination, width, height, destinationStride, cyan, cyanStride,
                  magenta, magentaStride, yellow, yellowStride, black, blackStride);
}

int32_t TOVANICFILTERS_CMYKChannels2BGR_1(unsigned char* destination, int32_t width,
                                          int32_t height, int32_t destinationStride,
                                          const unsigned char* cyan, int32_t cyanStride,
                                          const unsigned char* magenta, int32_t magentaStride,
                                          const unsigned char* yellow, int32_t yellowStride,
                                          const unsigned char* black, int32_t blackStride) {
  return RunMerge(MergeCmyk1, destination, width, height, destinationStride, cyan, cyanStride,
                  magenta, magentaStride, yellow, yellowStride, black, blackStride);
}
