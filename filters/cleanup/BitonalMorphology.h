// Dilation and erosion of the black ink of 1-bit regions, in place. Dilation is clipped to
// the region (nothing outside it is read or written); erosion reads neighbours outside the
// region and leaves the image's own outermost rows and columns as they are. Status 0, or
// 3 when a working buffer cannot be had (thrown as std::bad_alloc).
#pragma once

namespace tn::filters {

enum BitonalElement { kElementRow = 1, kElementColumn = 2, kElementPlus = 3, kElementSquare = 4 };

int BitonalDilateRegion(unsigned char* bits, int element, int imageWidth, int stride, int left,
                        int top, int width, int height, int times);
int BitonalErodeRegion(unsigned char* bits, int element, int imageWidth, int imageHeight,
                       int stride, int left, int top, int width, int height);

int BitonalDilateH(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height);
int BitonalDilate4(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height);
// The 8-neighbour dilation repeated `times` times (0 or less changes nothing).
int BitonalDilate8(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height, int times);
int BitonalErode8(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                  int top, int width, int height);

// Closing (opening) of a whole 1-bit image with a brickWidth x brickHeight brick through
// Leptonica's composite DWA operations; sizes Leptonica refuses leave the image as it was.
// 3 when the Leptonica image cannot be made.
int BitonalCloseOpen(unsigned char* bits, int width, int height, int stride, int brickWidth,
                     int brickHeight, bool close);

}  // namespace tn::filters
