// Despeckle of 1-bit regions (3 x 3 vote, optionally with the outline of the surviving ink
// given back) and removal of isolated black pixels or 2 x 2 blocks at every supported depth.
// All decide from the caller's buffer as it was before the call. Status 0, or 3 (thrown as
// std::bad_alloc or returned) when a working buffer cannot be had.
#pragma once

namespace tn::filters {

int BitonalDespeckleRegion(unsigned char* bits, bool strong, int imageWidth, int imageHeight,
                           int stride, int left, int top, int width, int height);

enum IsolatedPattern { kIsolated4, kIsolated8, kIsolated2x2 };

// bpp is 1, 8, 24, 32, 48 or 64 (checked by the caller).
void RemoveIsolatedBlackRegion(unsigned char* bits, IsolatedPattern pattern, int bpp,
                               int stride, int left, int top, int width, int height);

}  // namespace tn::filters
