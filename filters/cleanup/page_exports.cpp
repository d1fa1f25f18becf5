// Export shells of punch-hole removal, black borders and blank-page detection.
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BlackBorders.h"
#include "filters/cleanup/BlankPage.h"
#include "filters/cleanup/PunchHoleRemoval.h"
#include "filters/common/TovanicStatus.h"

using namespace tn::filters;

// Removes punch holes and black borders, and measures borders and blankness, by passing page
// buffers to the matching routines. The fuller exports run under RunGuarded and return the
// routine's status. The two shorter ones supply local variables for results their callers do not
// want and call the fuller form, so they share its checks and error handling.
int32_t TOVANICFILTERS_RemoveHolePunch2(unsigned char* bits, int32_t flags, int32_t width,
                                        int32_t height, int32_t bpp, int32_t stride,
                                        int32_t* count) {
  return RunGuarded([&]() -> int32_t {
    return RemoveHolePunches(bits, flags, width, height, bpp, stride, count);
  });
}

int32_t TOVANICFILTERS_RemoveHolePunch(unsigned char* bits, int32_t flags, int32_t width,
                                       int32_t height, int32_t bpp, int32_t stride) {
  // Gives the fuller export a place to write its count; the number is dropped and only the status
  // goes back.
  int32_t count = 0;
  return TOVANICFILTERS_RemoveHolePunch2(bits, flags, width, height, bpp, stride, &count);
}

int32_t TOVANICFILTERS_BordersDetection(const unsigned char* bits, int32_t width, int32_t height,
                                        int32_t stride, int32_t bpp, uint32_t color,
                                        int32_t tolerance, int32_t, int32_t* left, int32_t* top,
                                        int32_t* right, int32_t* bottom,
                                        float minimumThreshold) {
  return RunGuarded([&]() -> int32_t {
    // The four edges are the results of this call, so each pointer is required, even for an empty
    // page.
    if (!left || !top || !right || !bottom) return kStatusInvalidArgument;
    // A null buffer is an error only if there are pixels to read; an empty page is left to
    // DetectBorders.
    if (width > 0 && height > 0 && bits == nullptr) return kStatusInvalidArgument;
    // The threshold moves ahead of the four edge pointers here, while the export takes it last.
    return DetectBorders(bits, width, height, stride, bpp, color, tolerance, minimumThreshold, left, top,
                         right, bottom);
  });
}

int32_t TOVANICFILTERS_DeleteBlackBordersEx(unsigned char* bits, int32_t strong, int32_t width,
                                            int32_t height, int32_t bpp, int32_t stride,
                                            int32_t* left, int32_t* top, int32_t* right,
                                            int32_t* bottom) {
  return RunGuarded([&]() -> int32_t {
    if (width > 0 && height > 0 && bits == nullptr) return kStatusInvalidArgument;
    // The edge pointers are passed on without a null test in this export. Any nonzero strong value
    // selects the strong mode.
    return DeleteBlackBorders(bits, strong != 0, width, height, bpp, stride, left, top, right, bottom);
  });
}

int32_t TOVANICFILTERS_DeleteBlackBorders(unsigned char* bits, int32_t, int32_t strong,
                                          int32_t width, int32_t height, int32_t bpp,
                                          int32_t stride) {
  // The edges are needed only to satisfy the Ex form and are discarded. The unnamed second
  // parameter has no effect; strong is the third one.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  return TOVANICFILTERS_DeleteBlackBordersEx(bits, strong, width, height, bpp, stride, &left, &top, &right,
                                             &bottom);
}

int32_t TOVANICFILTERS_IsBlank(const unsigned char* bits, int32_t bpp, int32_t width,
                               int32_t height, int32_t stride, int32_t left, int32_t top,
                               int32_t regionWidth, int32_t regionHeight, int32_t mode,
                               int32_t removeBorders, int32_t removeHolePunches,
                               int32_t* isBlank, double* score) {
  return RunGuarded([&]() -> int32_t {
    // Argument tests are left to IsBlankPage, whose status is returned as it is. The answer itself
    // travels through isBlank and score, so a success status does not mean that the page is blank.
    return IsBlankPage(bits, bpp, width, height, stride, left, top, regionWidth, regionHeight, mode,
                       removeBorders != 0, removeHolePunches != 0, isBlank, score);
  });
}
