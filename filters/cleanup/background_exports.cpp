// Export shells of the Gaussian blur, background subtraction and skew-angle measurement:
// check the arguments, run the operation, turn anything thrown into a status.
#include <climits>
#include <cmath>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/AutoDeskew.h"
#include "filters/cleanup/BackgroundSubtraction.h"
#include "filters/cleanup/GaussianBlur.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

namespace {

// The region's last column and row must be representable.
bool RegionFits(int left, int top, int width, int height) {
  // The sums are 64-bit so that they cannot wrap before the comparison. A left of 2147483640 fits
  // with width 8, whose last column is 2147483647, but not with width 9. Negative starts pass this
  // test.
  return static_cast<long long>(left) + width - 1 <= INT_MAX &&
         static_cast<long long>(top) + height - 1 <= INT_MAX;
}

}  // namespace

int32_t TOVANICFILTERS_Gaussian(unsigned char* bits, int32_t radius, int32_t, int32_t,
                                int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // A depth outside this list is refused even for an empty region. One bit is on the list but is
    // then left unchanged, even with null bits.
    if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64)
      return kStatusInvalidArgument;
    // An empty or negative region leaves the image as it is.
    if (width <= 0 || height <= 0 || bpp == 1) return kStatusOk;
    if (bits == nullptr || !RegionFits(left, top, width, height)) return kStatusInvalidArgument;
    return GaussianBlur(bits, radius, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_SubtractBGK(unsigned char* bits, int32_t radius, int32_t mode, int32_t imageWidth,
                                   int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                   int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // An empty region succeeds whatever the other arguments are. The depth is not tested here but
    // handed on to SubtractBackground.
    if (width <= 0 || height <= 0) return kStatusOk;
    if (bits == nullptr || !RegionFits(left, top, width, height)) return kStatusInvalidArgument;
    return SubtractBackground(bits, radius, mode, imageWidth, imageHeight, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_GetSkewAngle(const unsigned char* bits, int32_t width, int32_t height, int32_t stride,
                                    double* angle, int32_t mode, double, double range, double step) {
  return RunGuarded([&]() -> int32_t {
    // The pointer must be checked before the angle is zeroed, and from then on every failure
    // leaves 0 in it.
    if (angle == nullptr) return kStatusInvalidArgument;
    *angle = 0;
    // Null bits are refused only when both sides are at least 51; for smaller pages they are
    // passed on to AutoDeskew.
    if (width >= 51 && height >= 51 && bits == nullptr) return kStatusInvalidArgument;
    AutoDeskew deskew(bits, width, height, stride, range, step, mode);
    deskew.CalculateSkewAngle();
    // The status is read after the calculation, and the angle is copied out only when it is
    // kStatusOk.
    const int32_t status = deskew.getstatus();
    if (status == kStatusOk) *angle = deskew.getSkewAngle();
    return status;
  });
}
