// Export shells of the despeckle, morphology, hole-filling and rank-filter families: check
// the arguments, run the operation, turn anything thrown into a status.
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalDespeckle.h"
#include "filters/cleanup/BitonalMorphology.h"
#include "filters/cleanup/HoleFilling.h"
#include "filters/cleanup/RankFilters.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

namespace {

// Guards and dispatches in-place pixel filters: despeckling, median, extremes, bitonal morphology,
// hole filling, thinning and outlining. The exports at the end are mostly one call into a shared
// runner, which checks depth, size and pointer in a fixed order before the filter touches the
// buffer. Exports with rules of their own repeat that pattern inline. An empty region counts as
// success, and its test comes before the null test, so a null buffer with no pixels to process is
// accepted.
bool Empty(int32_t width, int32_t height) { return width <= 0 || height <= 0; }

// True for the depths handled here whose pixels fill whole bytes. 16 is not among them, so callers
// of this test refuse it.
bool IsAnyByteDepth(int bpp) {
  return bpp == 8 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
}

// Depths of the 3 x 3 family: 8, 24, 32 filtered; 1, 48, 64 accepted and left alone.
enum class DepthUse { kFilter, kLeave, kRefuse };
// The three-way answer lets a caller succeed without filtering: 24 is filtered, 48 reports success
// with the pixels unchanged, and 16 is an error. WindowDepth differs in that it filters 48 and 64
// as well.
DepthUse ThreeByThreeDepth(int bpp) {
  if (bpp == 8 || bpp == 24 || bpp == 32) return DepthUse::kFilter;
  if (bpp == 1 || bpp == 48 || bpp == 64) return DepthUse::kLeave;
  return DepthUse::kRefuse;
}
// Depths of the window family: every byte of 8..64-bit pixels; 1 accepted and left alone.
DepthUse WindowDepth(int bpp) {
  if (IsAnyByteDepth(bpp)) return DepthUse::kFilter;
  if (bpp == 1) return DepthUse::kLeave;
  return DepthUse::kRefuse;
}

// Shared frame of Despeckle, DespeckleMore, Dilate and Erode. The body is a callable that captures
// the export's arguments and runs only after every test has passed, so it may rely on a non-null
// buffer, a positive width and height, and a depth of 8, 24 or 32.
template <typename Body>
int32_t RunThreeByThree(unsigned char* bits, int32_t bpp, int32_t width, int32_t height,
                        Body body) {
  return RunGuarded([&]() -> int32_t {
    const DepthUse use = ThreeByThreeDepth(bpp);
    // Comes before the empty test, so an unsupported depth is an error even when there are no
    // pixels.
    if (use == DepthUse::kRefuse) return kStatusInvalidArgument;
    if (use == DepthUse::kLeave || Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // The body returns nothing; it can report failure only by throwing, which RunGuarded turns
    // into a status.
    body();
    return kStatusOk;
  });
}

// The window side (or radius) is tested before anything is allocated: a negative one would
// make the window's row table negative, which is reported as no memory; 0 has no window.
template <typename Body>
int32_t RunWindow(unsigned char* bits, int32_t window, int32_t bpp, int32_t width,
                  int32_t height, Body body) {
  // Same order as the 3 x 3 runner, with the window test placed between the empty test and the
  // null test.
  return RunGuarded([&]() -> int32_t {
    const DepthUse use = WindowDepth(bpp);
    if (use == DepthUse::kRefuse) return kStatusInvalidArgument;
    // These cases return before the window is looked at, so a negative window on a 1-bit image
    // still gives success.
    if (use == DepthUse::kLeave || Empty(width, height)) return kStatusOk;
    if (window < 0) return kStatusOutOfMemory;
    // Precedes the null test, so window 0 succeeds even without a buffer.
    if (window == 0) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    body();
    return kStatusOk;
  });
}

// Shared frame of the three isolated-black exports, which differ only in the pattern. Each
// accepted depth, 1-bit included, reaches the removal routine; there is no accepted-but-left-alone
// group as in the 3 x 3 family.
int32_t RunIsolated(IsolatedPattern pattern, unsigned char* bits, int32_t bpp, int32_t stride,
                    int32_t left, int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (bpp != 1 && !IsAnyByteDepth(bpp)) return kStatusInvalidArgument;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    RemoveIsolatedBlackRegion(bits, pattern, bpp, stride, left, top, width, height);
    return kStatusOk;
  });
}

// Takes no depth argument, since the data is taken to be 1-bit. The emptiness test looks at the
// region, not at the image size, and the filter's own status is returned. BitonalDespeckleMore
// runs this twice.
int32_t RunBitonalDespeckle(unsigned char* bits, int32_t strong, int32_t imageWidth,
                            int32_t imageHeight, int32_t stride, int32_t left, int32_t top,
                            int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    return BitonalDespeckleRegion(bits, strong != 0, imageWidth, imageHeight, stride, left, top,
                                  width, height);
  });
}

// Shared frame of the closing and opening exports; the flag chooses between them. It works on the
// full image, and the brick sizes are passed on untested, so any status about them comes from
// BitonalCloseOpen.
int32_t RunCloseOpen(unsigned char* bits, int32_t width, int32_t height, int32_t stride,
                     int32_t brickWidth, int32_t brickHeight, bool close) {
  return RunGuarded([&]() -> int32_t {
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    return BitonalCloseOpen(bits, width, height, stride, brickWidth, brickHeight, close);
  });
}

}  // namespace

int32_t TOVANICFILTERS_Despeckle(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                                 int32_t bpp, int32_t stride, int32_t left, int32_t top,
                                 int32_t width, int32_t height) {
  return RunThreeByThree(bits, bpp, width, height, [&] {
    // The image size is not used; the region alone says which pixels are filtered. The 3 is what
    // separates this export from DespeckleMore.
    DespeckleRegion(bits, 3, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_DespeckleMore(unsigned char* bits, int32_t imageWidth,
                                     int32_t imageHeight, int32_t bpp, int32_t stride,
                                     int32_t left, int32_t top, int32_t width, int32_t height) {
  return RunThreeByThree(bits, bpp, width, height, [&] {
    // Runs through the 3 x 3 runner for its depth rules although it passes 5, so 48-bit and 64-bit
    // images are left unchanged here too.
    DespeckleRegion(bits, 5, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_Median(unsigned char* bits, int32_t radius, int32_t imageWidth,
                              int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left,
                              int32_t top, int32_t width, int32_t height) {
  // The radius takes the window's place in the runner: a negative one is reported as out of memory
  // and 0 leaves the image as it is.
  return RunWindow(bits, radius, bpp, width, height, [&] {
    MedianRegion(bits, radius, imageWidth, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_BitonalDespeckle(unsigned char* bits, int32_t strong, int32_t imageWidth,
                                        int32_t imageHeight, int32_t stride, int32_t left,
                                        int32_t top, int32_t width, int32_t height) {
  return RunBitonalDespeckle(bits, strong, imageWidth, imageHeight, stride, left, top, width,
                             height);
}

// Runs the same despeckle twice with equal arguments. The second pass works on the result of the
// first, so it can act on what the first one left.
int32_t TOVANICFILTERS_BitonalDespeckleMore(unsigned char* bits, int32_t strong,
                                            int32_t imageWidth, int32_t imageHeight,
                                            int32_t stride, int32_t left, int32_t top,
                                            int32_t width, int32_t height) {
  const int32_t first = RunBitonalDespeckle(bits, strong, imageWidth, imageHeight, stride, left,
                                            top, width, height);
  // Stops at the first error. If only the second pass fails, its status is returned although the
  // first pass has already been applied to the buffer.
  if (first != kStatusOk) return first;
  return RunBitonalDespeckle(bits, strong, imageWidth, imageHeight, stride, left, top, width,
                             height);
}

int32_t TOVANICFILTERS_RemoveIsolatedBlack(unsigned char* bits, int32_t imageWidth,
                                           int32_t imageHeight, int32_t bpp, int32_t stride,
                                           int32_t left, int32_t top, int32_t width,
                                           int32_t height) {
  return RunIsolated(kIsolated4, bits, bpp, stride, left, top, width, height);
}

int32_t TOVANICFILTERS_RemoveIsolatedBlack8(unsigned char* bits, int32_t imageWidth,
                                            int32_t imageHeight, int32_t bpp, int32_t stride,
                                            int32_t left, int32_t top, int32_t width,
                                            int32_t height) {
  return RunIsolated(kIsolated8, bits, bpp, stride, left, top, width, height);
}

int32_t TOVANICFILTERS_RemoveIsolatedBlack2X2(unsigned char* bits, int32_t imageWidth,
                                              int32_t imageHeight, int32_t bpp, int32_t stride,
                                              int32_t left, int32_t top, int32_t width,
                                              int32_t height) {
  return RunIsolated(kIsolated2x2, bits, bpp, stride, left, top, width, height);
}

int32_t TOVANICFILTERS_Dilate(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                              int32_t bpp, int32_t stride, int32_t left, int32_t top,
                              int32_t width, int32_t height) {
  return RunThreeByThree(bits, bpp, width, height, [&] {
    // Dilate and Erode share one routine, and this flag is their only difference: true here, false
    // in Erode.
    Extreme3Region(bits, true, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_Erode(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                             int32_t bpp, int32_t stride, int32_t left, int32_t top,
                             int32_t width, int32_t height) {
  return RunThreeByThree(bits, bpp, width, height, [&] {
    Extreme3Region(bits, false, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_Maximum(unsigned char* bits, int32_t size, int32_t imageWidth,
                               int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left,
                               int32_t top, int32_t width, int32_t height) {
  return RunWindow(bits, size, bpp, width, height, [&] {
    // The size is the window argument checked by the runner, so it is at least 1 here. Maximum and
    // Minimum differ only in the flag that follows it.
    ExtremeWindowRegion(bits, size, true, imageWidth, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_Minimum(unsigned char* bits, int32_t size, int32_t imageWidth,
                               int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left,
                               int32_t top, int32_t width, int32_t height) {
  return RunWindow(bits, size, bpp, width, height, [&] {
    ExtremeWindowRegion(bits, size, false, imageWidth, bpp, stride, left, top, width, height);
  });
}

int32_t TOVANICFILTERS_DilateBW2432_4(unsigned char* bits, int32_t width, int32_t height,
                                      int32_t bpp, int32_t stride) {
  return RunGuarded([&]() -> int32_t {
    // Other depths get the unsupported-format status, not the invalid-argument status that the
    // runners above use.
    if (bpp != 24 && bpp != 32) return kStatusUnsupportedFormat;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    DarkenFourNeighbours(bits, width, height, bpp, stride);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_BitonalDilate(unsigned char* bits, int32_t type, int32_t imageWidth,
                                     int32_t imageHeight, int32_t bpp, int32_t stride,
                                     int32_t left, int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // The range test includes both ends and relies on the element constants being consecutive from
    // kElementRow to kElementSquare; an element added outside that span would be refused.
    if (bpp != 1 || type < kElementRow || type > kElementSquare) return kStatusInvalidArgument;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // The final argument is fixed at 1 and cannot be set by the caller. The image height is not
    // passed on, whereas the erosion below does receive it.
    return BitonalDilateRegion(bits, type, imageWidth, stride, left, top, width, height, 1);
  });
}

int32_t TOVANICFILTERS_BitonalErode(unsigned char* bits, int32_t type, int32_t imageWidth,
                                    int32_t imageHeight, int32_t bpp, int32_t stride,
                                    int32_t left, int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // Must accept the same elements as BitonalDilate, so that a caller can pair the two with one
    // type value.
    if (bpp != 1 || type < kElementRow || type > kElementSquare) return kStatusInvalidArgument;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    return BitonalErodeRegion(bits, type, imageWidth, imageHeight, stride, left, top, width,
                              height);
  });
}

int32_t TOVANICFILTERS_BitonalCloseMorph(unsigned char* bits, int32_t width, int32_t height,
                                         int32_t stride, int32_t brickWidth,
                                         int32_t brickHeight) {
  // true selects closing; the open export passes false with otherwise equal arguments.
  return RunCloseOpen(bits, width, height, stride, brickWidth, brickHeight, true);
}

int32_t TOVANICFILTERS_BitonalOpenMorph(unsigned char* bits, int32_t width, int32_t height,
                                        int32_t stride, int32_t brickWidth,
                                        int32_t brickHeight) {
  return RunCloseOpen(bits, width, height, stride, brickWidth, brickHeight, false);
}

int32_t TOVANICFILTERS_FillHoles(unsigned char* bits, int32_t type, int32_t imageWidth,
                                 int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left,
                                 int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    // Being first, this test wins over the others: type 3 with a bad depth or a null buffer still
    // returns success.
    if (type < 0 || type > 2) return kStatusOk;  // no such direction: nothing to fill
    if (bpp != 1 && !IsAnyByteDepth(bpp)) return kStatusInvalidArgument;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // Type 0 fills in both directions, 1 vertically and 2 horizontally.
    switch (type) {
      case 0:
        return FillHorizontalANDVerticalHoles(bits, imageWidth, imageHeight, bpp, stride, left,
                                              top, width, height);
      case 1:
        return FillVerticalHoles(bits, imageWidth, imageHeight, bpp, stride, left, top, width,
                                 height);
      // Only type 2 gets here, because the range test above has dealt with other values. Widening
      // that range without adding a case would send the new types to the horizontal fill.
      default:
        return FillHorizontalHoles(bits, imageWidth, imageHeight, bpp, stride, left, top, width,
                                   height);
    }
  });
}

int32_t TOVANICFILTERS_Skeletonize(unsigned char* bits, int32_t iterations, int32_t imageWidth,
                                   int32_t imageHeight, int32_t bpp, int32_t stride,
                                   int32_t left, int32_t top, int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (bpp != 1) return kStatusUnsupportedFormat;
    // -1 is the one negative count let through to SkeletonizeRegion. So -1 and 5 run, while 0 and
    // -2 return success with the image unchanged. The depth test comes first, so an 8-bit image is
    // refused even with 0 iterations.
    if (iterations == 0 || iterations < -1) return kStatusOk;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    SkeletonizeRegion(bits, iterations, imageWidth, stride, left, top, width, height);
    return kStatusOk;
  });
}

int32_t TOVANICFILTERS_Outline(unsigned char* bits, int32_t imageWidth, int32_t imageHeight,
                               int32_t bpp, int32_t stride, int32_t left, int32_t top,
                               int32_t width, int32_t height) {
  return RunGuarded([&]() -> int32_t {
    if (bpp != 1) return kStatusUnsupportedFormat;
    if (Empty(width, height)) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    // Both image dimensions go along with the region, unlike the skeleton call, which passes only
    // the width.
    OutlineRegion(bits, imageWidth, imageHeight, stride, left, top, width, height);
    return kStatusOk;
  });
}
