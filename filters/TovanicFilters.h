// Flat exports of the filter library (family TOVANICFILTERS_), as the host declares them.
// Buffers are raw pixel buffers: pointer, signed stride in bytes, bits per pixel; 1-bit
// rows most significant bit first with 0 black and 1 white; 24/32-bit pixels blue, green,
// red (alpha). Region operations take the PixelRegion order (bits, image width, image
// height, bits per pixel, stride, left, top, width, height, own parameters) unless noted.
// Statuses: 0 success, 1 no image from Leptonica, 2 invalid argument or unsupported pixel
// format, 3 out of memory, 9 picture too small, 62 image format not taken.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// ---- Fixed thresholds to 1 bpp: (source, [bpp,] source stride, destination, destination
// stride, width, height, own parameters). Destination rows are pre-filled white over
// |destination stride| bytes; a negative destination stride walks upwards in memory.

// Black where grey < level (low 8 bits). Depths 8, 24, 32; 2 for any other.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Threshold(const unsigned char* source, int32_t bpp,
                                                       int32_t sourceStride,
                                                       unsigned char* destination,
                                                       int32_t destinationStride, int32_t width,
                                                       int32_t height, int32_t level);
// Black where low <= grey <= high (low 8 bits of each). Depths 8, 24, 32; 2 for any other.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Threshold2(const unsigned char* source, int32_t bpp,
                                                        int32_t sourceStride,
                                                        unsigned char* destination,
                                                        int32_t destinationStride, int32_t width,
                                                        int32_t height, int32_t low,
                                                        int32_t high);
// 8-bit source, region offset into it; band [level - below, level + above]; mode 0 blackens
// outside the band, mode 1 inside; 2 for any other mode.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdLum8(
    const unsigned char* source, int32_t sourceStride, unsigned char* destination,
    int32_t destinationStride, int32_t left, int32_t top, int32_t width, int32_t height,
    int32_t level, int32_t toleranceBelow, int32_t toleranceAbove, int32_t mode);
// Black exactly where the first byte of a pixel is 0; other depths leave the destination white.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdFast(const unsigned char* source,
                                                           int32_t bpp, int32_t sourceStride,
                                                           unsigned char* destination,
                                                           int32_t destinationStride,
                                                           int32_t width, int32_t height);

// ---- Error-diffusion dithering to black and white at the buffer's own depth (8..64 bpp),
// split around the region's mean grey: (bits, divisor, two ints not read, bpp, stride, left,
// top, width, height). Divisor 10 diffuses the full error; 0 is refused with 2.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_FloydSteinbergBW(unsigned char* bits,
                                                              int32_t divisor, int32_t unused1,
                                                              int32_t unused2, int32_t bpp,
                                                              int32_t stride, int32_t left,
                                                              int32_t top, int32_t width,
                                                              int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BurkeBW(unsigned char* bits, int32_t divisor,
                                                     int32_t unused1, int32_t unused2,
                                                     int32_t bpp, int32_t stride, int32_t left,
                                                     int32_t top, int32_t width,
                                                     int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_StuckiBW(unsigned char* bits, int32_t divisor,
                                                      int32_t unused1, int32_t unused2,
                                                      int32_t bpp, int32_t stride, int32_t left,
                                                      int32_t top, int32_t width,
                                                      int32_t height);

// ---- Bitonal measures and negative.

// Inverts a region in place (PixelRegion order); alpha is kept.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Negative(unsigned char* bits, int32_t imageWidth,
                                                      int32_t imageHeight, int32_t bpp,
                                                      int32_t stride, int32_t left, int32_t top,
                                                      int32_t width, int32_t height);
// 1 when the region holds only black and white (within the tolerance), else 0: (bits,
// tolerance, two ints not read, bpp, stride, left, top, width, height).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_IsBitonal(const unsigned char* bits,
                                                       int32_t tolerance, int32_t unused1,
                                                       int32_t unused2, int32_t bpp,
                                                       int32_t stride, int32_t left,
                                                       int32_t top, int32_t width,
                                                       int32_t height);
// Share (percent) of the black pixels of a 1-bit page lying in solid areas; *result is
// written only when the counting area holds black pixels.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_MeasureBlackPixelsCompactness(
    const unsigned char* bits, int32_t stride, int32_t width, int32_t height, float* result);

// ---- Ordered dither and nearest black or white, in place at the buffer's own depth:
// (bits, own parameter or nothing, two ints not read, bpp, stride, left, top, width, height).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_OrderedDitherBW(unsigned char* bits,
                                                             int32_t unused1, int32_t unused2,
                                                             int32_t bpp, int32_t stride,
                                                             int32_t left, int32_t top,
                                                             int32_t width, int32_t height);
// Reference colour: bytes 0, 1, 2 of the int.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_NearestColorBW(unsigned char* bits,
                                                            int32_t referenceColor,
                                                            int32_t unused1, int32_t unused2,
                                                            int32_t bpp, int32_t stride,
                                                            int32_t left, int32_t top,
                                                            int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_NearestColorBWT(unsigned char* bits, int32_t level,
                                                             int32_t unused1, int32_t unused2,
                                                             int32_t bpp, int32_t stride,
                                                             int32_t left, int32_t top,
                                                             int32_t width, int32_t height);

// ---- Despeckle, morphology and rank filters, in place on a region (PixelRegion order with
// the operation's own parameters where noted). Every neighbourhood is read from the region
// as it was before the call. The region must lie inside the image.

// Grey and colour medians: 3 x 3 (Despeckle) and 5 x 5 (DespeckleMore) of the region's
// interior (blue, green, red; alpha kept); 1, 48 and 64 bpp are left as they are. Median:
// the (2 radius + 1)^2 window, rows clamped into the region and columns into the image,
// every byte of 8..64-bit pixels filtered; radius second, image width third. 2 for 16 bpp
// and unlisted depths, 3 for a negative radius or no memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Despeckle(unsigned char* bits, int32_t imageWidth,
                                                       int32_t imageHeight, int32_t bpp,
                                                       int32_t stride, int32_t left, int32_t top,
                                                       int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_DespeckleMore(unsigned char* bits,
                                                           int32_t imageWidth,
                                                           int32_t imageHeight, int32_t bpp,
                                                           int32_t stride, int32_t left,
                                                           int32_t top, int32_t width,
                                                           int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Median(unsigned char* bits, int32_t radius,
                                                    int32_t imageWidth, int32_t imageHeight,
                                                    int32_t bpp, int32_t stride, int32_t left,
                                                    int32_t top, int32_t width, int32_t height);

// 1-bit despeckle: 3 x 3 vote with the centre counted twice; strong != 0 gives the surviving
// strokes their input outline back. (bits, strong, imageWidth, imageHeight, stride, left,
// top, width, height). DespeckleMore runs it twice.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalDespeckle(unsigned char* bits, int32_t strong,
                                                              int32_t imageWidth,
                                                              int32_t imageHeight, int32_t stride,
                                                              int32_t left, int32_t top,
                                                              int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalDespeckleMore(
    unsigned char* bits, int32_t strong, int32_t imageWidth, int32_t imageHeight, int32_t stride,
    int32_t left, int32_t top, int32_t width, int32_t height);
// Whitens black pixels whose 4 edge neighbours are white (255 exactly at 8..64 bpp), whose
// 8 neighbours are not black, or 2 x 2 black blocks in a ring of non-black pixels. Depths 1,
// 8, 24, 32, 48, 64; 2 for any other.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveIsolatedBlack(unsigned char* bits,
                                                                 int32_t imageWidth,
                                                                 int32_t imageHeight, int32_t bpp,
                                                                 int32_t stride, int32_t left,
                                                                 int32_t top, int32_t width,
                                                                 int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveIsolatedBlack8(
    unsigned char* bits, int32_t imageWidth, int32_t imageHeight, int32_t bpp, int32_t stride,
    int32_t left, int32_t top, int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveIsolatedBlack2X2(
    unsigned char* bits, int32_t imageWidth, int32_t imageHeight, int32_t bpp, int32_t stride,
    int32_t left, int32_t top, int32_t width, int32_t height);

// Grey and colour 3 x 3 maximum (Dilate) and minimum (Erode) of the region's interior (alpha
// kept); Maximum and Minimum of a size x size window (size second, image width third; an
// even window reaches one row further down and one column further right), every byte
// filtered. 2 for 16 bpp and unlisted depths; 3 for a negative size; size 0 changes nothing.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Dilate(unsigned char* bits, int32_t imageWidth,
                                                    int32_t imageHeight, int32_t bpp,
                                                    int32_t stride, int32_t left, int32_t top,
                                                    int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Erode(unsigned char* bits, int32_t imageWidth,
                                                   int32_t imageHeight, int32_t bpp,
                                                   int32_t stride, int32_t left, int32_t top,
                                                   int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Maximum(unsigned char* bits, int32_t size,
                                                     int32_t imageWidth, int32_t imageHeight,
                                                     int32_t bpp, int32_t stride, int32_t left,
                                                     int32_t top, int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Minimum(unsigned char* bits, int32_t size,
                                                     int32_t imageWidth, int32_t imageHeight,
                                                     int32_t bpp, int32_t stride, int32_t left,
                                                     int32_t top, int32_t width, int32_t height);
// Whole 24/32-bit image: the four edge neighbours of every pixel of grey below 70 become
// black (alpha kept). (bits, width, height, bpp, stride); 62 for other depths.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_DilateBW2432_4(unsigned char* bits, int32_t width,
                                                            int32_t height, int32_t bpp,
                                                            int32_t stride);

// 1-bit dilation and erosion of black: type 1 row (3 x 1), 2 column (1 x 3), 3 plus, 4 the
// 3 x 3 square; (bits, type, PixelRegion). Dilation stays inside the region; erosion reads
// neighbours around it and keeps the image's outermost rows and columns. 2 for bpp != 1 or
// another type.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalDilate(unsigned char* bits, int32_t type,
                                                           int32_t imageWidth,
                                                           int32_t imageHeight, int32_t bpp,
                                                           int32_t stride, int32_t left,
                                                           int32_t top, int32_t width,
                                                           int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalErode(unsigned char* bits, int32_t type,
                                                          int32_t imageWidth,
                                                          int32_t imageHeight, int32_t bpp,
                                                          int32_t stride, int32_t left,
                                                          int32_t top, int32_t width,
                                                          int32_t height);
// Closing (opening) of a whole 1-bit image with a brickWidth x brickHeight brick: (bits,
// width, height, stride, brickWidth, brickHeight). Sizes below 1 change nothing.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalCloseMorph(unsigned char* bits, int32_t width,
                                                               int32_t height, int32_t stride,
                                                               int32_t brickWidth,
                                                               int32_t brickHeight);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalOpenMorph(unsigned char* bits, int32_t width,
                                                              int32_t height, int32_t stride,
                                                              int32_t brickWidth,
                                                              int32_t brickHeight);

// One-pixel white holes between black pixels filled: type 0 both directions, 1 vertical, 2
// horizontal, any other type nothing; (bits, type, PixelRegion). Depths 1, 8, 24, 32, 48, 64.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_FillHoles(unsigned char* bits, int32_t type,
                                                       int32_t imageWidth, int32_t imageHeight,
                                                       int32_t bpp, int32_t stride, int32_t left,
                                                       int32_t top, int32_t width,
                                                       int32_t height);
// Thinning of a 1-bit region with `table` then `table2`: iterations -1 until nothing
// changes, n > 0 that many passes of each; 62 for bpp != 1.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Skeletonize(unsigned char* bits, int32_t iterations,
                                                         int32_t imageWidth,
                                                         int32_t imageHeight, int32_t bpp,
                                                         int32_t stride, int32_t left,
                                                         int32_t top, int32_t width,
                                                         int32_t height);
// Black pixels whose 8 neighbours are all black become white; 62 for bpp != 1.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Outline(unsigned char* bits, int32_t imageWidth,
                                                     int32_t imageHeight, int32_t bpp,
                                                     int32_t stride, int32_t left, int32_t top,
                                                     int32_t width, int32_t height);

// ---- 1-bit region copies and clears of the raster helper set, as flat exports. They do
// what the helpers do with the same arguments (the two flags as ints) and answer 0; a null
// buffer with work to do, or a region outside the image, is refused with 2.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SetRegion_1(unsigned char* bits,
                                                         const unsigned char* source,
                                                         int32_t imageWidth, int32_t imageHeight,
                                                         int32_t stride, int32_t left,
                                                         int32_t top, int32_t sourceStride,
                                                         int32_t width, int32_t height);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SetRegion_1Ex(unsigned char* bits,
                                                           const unsigned char* source,
                                                           int32_t stride, int32_t left,
                                                           int32_t top, int32_t sourceStride,
                                                           int32_t width, int32_t height,
                                                           int32_t copyBlack, int32_t copyWhite);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Clear_1(unsigned char* bits, int32_t stride,
                                                     int32_t height, int32_t white);

// ---- Blobs, shapes and staples of 1-bit pages.

// A blob box: right and bottom lie one past the blob's last column and row.
struct BLOB_BOX {
  uint32_t left;
  uint32_t top;
  uint32_t right;
  uint32_t bottom;
};
#ifdef __cplusplus
static_assert(sizeof(BLOB_BOX) == 16, "BLOB_BOX is four 32-bit values");
#endif

// The blob boxes of a whole 1-bit buffer in Leptonica's labelling order. connectivity 8
// gives 4-connected blobs, every other value 8-connected ones (as callers have always passed
// it). *boxes is null when there is none; release it with BlobCollector_Release. 2 for null
// pointers, 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BlobCollector_Collect(BLOB_BOX** boxes,
                                                                   int32_t* count, void* bits,
                                                                   int32_t width, int32_t height,
                                                                   int32_t stride,
                                                                   int32_t connectivity);
TN_EXTERN_C TN_EXPORT void TOVANICFILTERS_BlobCollector_Release(BLOB_BOX* boxes);

// Whitens the boxes of the 4-connected black blobs of minWidth..maxWidth x minHeight..
// maxHeight whose boxes are minFillPercent..maxFillPercent black. 2 unless bpp is 1, 0 <
// minHeight < maxHeight < height, 0 < minWidth < maxWidth, minWidth < width, 0 <
// minFillPercent < maxFillPercent, minFillPercent < 100 and 2 <= maxFillPercent <= 100.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveBlob(unsigned char* bits, int32_t width,
                                                        int32_t height, int32_t bpp,
                                                        int32_t stride, int32_t minWidth,
                                                        int32_t minHeight, int32_t maxWidth,
                                                        int32_t maxHeight,
                                                        int32_t minFillPercent,
                                                        int32_t maxFillPercent);

// Whitens staple marks (thin and slanted strokes) in the outer tenth of a 1-bit page; sizes
// follow dpi. 2 unless bpp is 1; the page changes only on success.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveStaple(unsigned char* bits, int32_t dpi,
                                                          int32_t width, int32_t height,
                                                          int32_t bpp, int32_t stride);

// ---- Punch holes, black borders and blank pages.

// Whitens punch holes (round holes, rows of 17 to 21 rectangular holes, and on 8/24/32-bit
// pages flat shadows) in the margins chosen by flags: 1 left, 2 right, 4 top, 8 bottom.
// Depths 1, 8, 24, 32 (2 for others); grey and colour pages are examined at threshold 120
// and only the whitened pixels change (every byte 0xFF). *count: the marks removed.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveHolePunch2(unsigned char* bits, int32_t flags,
                                                              int32_t width, int32_t height,
                                                              int32_t bpp, int32_t stride,
                                                              int32_t* count);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RemoveHolePunch(unsigned char* bits, int32_t flags,
                                                             int32_t width, int32_t height,
                                                             int32_t bpp, int32_t stride);

// Lines covered by bands of a colour (0xAARRGGBB) along each edge. 0xFF000000 takes the
// black path (brightness limit 50, or 80 on light grey-ish colour pages); another colour is
// dark when its red or green is below 129 (a light one on a 1-bit page finds white bands);
// at 24/32 bits a pixel matches within `tolerance` (sum of channel differences, alpha
// included). Thresholds below 90 dilate the picture first. The float threshold follows
// the integers. Outputs are written when the status is 0.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BordersDetection(
    const unsigned char* bits, int32_t width, int32_t height, int32_t stride, int32_t bpp,
    uint32_t color, int32_t tolerance, int32_t unused, int32_t* left, int32_t* top,
    int32_t* right, int32_t* bottom, float minimumThreshold);
// Black borders found with threshold 70 (strong) or 75 and painted white (1-bit: exactly the
// band's bits; other depths every byte of the band's pixels 0xFF).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_DeleteBlackBorders(unsigned char* bits,
                                                                int32_t unused, int32_t strong,
                                                                int32_t width, int32_t height,
                                                                int32_t bpp, int32_t stride);
// The same, returning the sizes; a null pointer's side is neither reported nor painted.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_DeleteBlackBordersEx(
    unsigned char* bits, int32_t strong, int32_t width, int32_t height, int32_t bpp,
    int32_t stride, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// Blank score (percent, 100 = no ink) of a region of a 1, 8, 24 or 32-bit page (8-bit
// pages thresholded from their histogram, colour at 120). mode 1: ink share, 2: horizontal
// runs, other: both. For a whole page, removeBorders and removeHolePunches allow second
// looks without black borders and punch holes. *score holds the threshold on entry and the
// score on return; *isBlank = score >= threshold. 2 for other depths or a region outside the
// page (outputs untouched), 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_IsBlank(const unsigned char* bits, int32_t bpp,
                                                     int32_t width, int32_t height,
                                                     int32_t stride, int32_t left, int32_t top,
                                                     int32_t regionWidth, int32_t regionHeight,
                                                     int32_t mode, int32_t removeBorders,
                                                     int32_t removeHolePunches, int32_t* isBlank,
                                                     double* score);

// ---- Line removal and size-based despeckle of 1-bit pages, in place.

// Traces horizontal lines starting in the region column by column (bridging up to maxGap
// empty columns, riding over columns thicker than maxThickness where strokes cross) and
// erases those with at least minLength line columns and a mean thickness of at most
// maxAverageThickness; keepCrossings 0 cuts the line's band through crossing strokes.
// automatic != 0 uses gap 2, mean 8, length width / 16, thickness 12, crossings kept, and
// refuses lines with more than 10 % crossing columns. 2 unless 1 <= minLength <= width,
// maxThickness <= minLength / 2 and 1 <= maxAverageThickness <= 50; 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_LineRemoval(
    unsigned char* bits, int32_t automatic, int32_t maxGap, int32_t maxAverageThickness,
    int32_t minLength, int32_t maxThickness, int32_t keepCrossings, int32_t width, int32_t height,
    int32_t reserved, int32_t stride, int32_t left, int32_t top, int32_t regionWidth,
    int32_t regionHeight);
// Erases the pixels of horizontal strokes of at least minHorizontalLength and of vertical
// strokes of at least minVerticalLength (chains of black pixels drifting by at most one
// pixel a step) in the region; with both directions, pixels where both strokes reach
// maxCrossLength stay. 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_LineRemoval2(
    unsigned char* bits, int32_t stride, int32_t left, int32_t top, int32_t regionWidth,
    int32_t regionHeight, int32_t horizontal, int32_t vertical, int32_t minHorizontalLength,
    int32_t minVerticalLength, int32_t maxCrossLength);
// Removes blobs whose box is at most d x d with at most d pixels, d = min(size, page
// diagonal / 2864 x 20), lying inside the region: type 0 black specks, 1 black specks not
// near larger shapes, 2 white holes, 3 white holes not near larger white areas; 4..7 the
// same with 8-connected blobs (0..3: 4-connected). 2 for size <= 0 or another type.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalDespeckleAdvanced(
    int32_t type, int32_t size, unsigned char* bits, int32_t width, int32_t height,
    int32_t stride, int32_t left, int32_t top, int32_t regionWidth, int32_t regionHeight);
// Whitens the boxes of components smaller than half the median component height x half
// the median width; keepDots != 0 spares the dots of i and j. 0 (3 when memory runs out
// before anything changed).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BitonalVigorousDespeckle(unsigned char* bits,
                                                                      int32_t keepDots,
                                                                      int32_t width,
                                                                      int32_t height,
                                                                      int32_t stride);

// ---- Adaptive thresholds to 1 bpp: (source, [bpp,] source stride, destination, destination
// stride, width, height, own parameters), the floating parameter after the integers.

// Otsu on a background-normalised copy (Leptonica, 10 x 15 tiles); 24/32-bit pixels are
// taken as the rounded mean of blue, green and red. Pages under 11 x 16 are thresholded at
// 128 instead (status 0 whatever the depth). 2 for depths other than 8, 24, 32; 3 when
// memory or a Leptonica image cannot be had.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdAT(
    const unsigned char* source, int32_t bpp, int32_t sourceStride, unsigned char* destination,
    int32_t destinationStride, int32_t width, int32_t height, int32_t smoothing,
    int32_t foregroundThreshold, int32_t targetBackground, int32_t minBackgroundCount,
    double scoreFraction);
// 8-bit source: Leptonica contrast normalisation (skipped when a smoothing value is
// negative; smoothing capped at 5), then tiled Sauvola with the factor clamped to 0..1.
// 1 when Leptonica produces nothing, 3 when no Leptonica image can be made.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdSauvolaContrastNorm(
    const unsigned char* source, int32_t sourceStride, unsigned char* destination,
    int32_t destinationStride, int32_t width, int32_t height, int32_t smoothingX,
    int32_t smoothingY, int32_t minDifference, double factor);
// Per-channel Otsu (8, 24, 32 bpp; the fourth byte of 32-bit pixels counts as a channel);
// darkIsInk != 0 takes the dark side of every channel as ink. 2 for other depths.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdOtsu(const unsigned char* source,
                                                           int32_t bpp, int32_t sourceStride,
                                                           unsigned char* destination,
                                                           int32_t destinationStride,
                                                           int32_t width, int32_t height,
                                                           int32_t darkIsInk);
// 8-bit source: white where the pixel times the window's pixel count reaches the window sum
// times 1 - sensitivity / 255 (window (width / 16) around the pixel); pixels of 10 or less
// stay black, a page of only 0 and 255 is copied. Only white bits are set: the caller
// provides a black destination. 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdBradley(const unsigned char* source,
                                                              int32_t sourceStride,
                                                              unsigned char* destination,
                                                              int32_t destinationStride,
                                                              int32_t width, int32_t height,
                                                              int32_t sensitivity);
// 8-bit source: local mean and deviation over a window (0 or less: 100; at most the page
// size) with k (outside 0..1: 0.2); pixels of 10 or less stay black. 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ThresholdWan(const unsigned char* source,
                                                          int32_t sourceStride,
                                                          unsigned char* destination,
                                                          int32_t destinationStride,
                                                          int32_t width, int32_t height,
                                                          int32_t window, float k);

// ---- Gaussian blur, background subtraction and skew angle.

// Separable Gaussian blur of a region in place (radius second; the image size is not
// read): 2 radius + 1 taps with the radius clamped to 3..49. Depths 8, 24, 32 (8-bit
// channels) and 48, 64 (16-bit channels), alpha included; 1 bpp is left as it is; 2 for
// other depths, 3 out of memory. An empty or negative region changes nothing.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Gaussian(unsigned char* bits, int32_t radius,
                                                      int32_t imageWidth, int32_t imageHeight,
                                                      int32_t bpp, int32_t stride, int32_t left,
                                                      int32_t top, int32_t width,
                                                      int32_t height);
// Rolling-ball background of the region's per-pixel channel maximum, subtracted from every
// colour channel (mode 0) or added to it (any other mode). Depths 1, 8, 24, 32; 2 for 48
// and 64 bpp or others, 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SubtractBGK(unsigned char* bits, int32_t radius,
                                                         int32_t mode, int32_t imageWidth,
                                                         int32_t imageHeight, int32_t bpp,
                                                         int32_t stride, int32_t left,
                                                         int32_t top, int32_t width,
                                                         int32_t height);
// Skew of the text lines of a whole 1-bit page in degrees, searched over -range..range in
// steps of `step`; *angle is 0 when the evidence disagrees and range + 10 when no angle can
// be searched (range 0 or a step above twice the range). The three floating values follow
// the integers: one that is not read, range, step. 9 for a page under 51 x 51, 2 for a
// step of 0 or less, a negative range or values that are not finite, 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GetSkewAngle(const unsigned char* bits,
                                                          int32_t width, int32_t height,
                                                          int32_t stride, double* angle,
                                                          int32_t mode, double unused,
                                                          double range, double step);

// ---- Inverted text and negative pages.

// Light text on darker boxes in the region of an 8-bit grey page: when the region holds
// dark ink, a mid-tone box background and light letters that look like text, the boxes
// turn light with dark letters and the whole region is binarized to 0 and 255 in place.
// Both outputs are false on entry. 0, 2 for null pointers or a region starting outside the
// image, 3 out of memory. The region is clipped to the image.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ProcessInvertedText(
    unsigned char* bits, int32_t stride, int32_t width, int32_t height, int32_t left, int32_t top,
    int32_t regionWidth, int32_t regionHeight, bool* invertedFound, bool* rewritten);
// Inverts the large black zones of a 1-bit page that hold white text (zones of at least
// minZoneWidth x minZoneHeight whose black fill is minBlackPercent..maxBlackPercent), then,
// with removeSpecks, wipes blobs under the speck size of resolutionA (height) and
// resolutionB (width) inside them. With useCallerImage the detection image is callerImage
// (painted into, not freed). 0, 2 for another depth or a missing buffer, 3 out of memory.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_AutoInvertText(
    unsigned char* bits, int32_t width, int32_t height, int32_t bpp, int32_t stride,
    int32_t resolutionA, int32_t resolutionB, int32_t minZoneWidth, int32_t minZoneHeight,
    int32_t minBlackPercent, int32_t maxBlackPercent, int32_t removeSpecks, int32_t useCallerImage,
    unsigned char* callerImage, int32_t callerImageStride);
// True when the region (PixelRegion order) holds more dark than light pixels; 1, 8, 24 and
// 32 bpp are counted, other depths answer false.
TN_EXTERN_C TN_EXPORT bool TOVANICFILTERS_IsNegativeDocument(const unsigned char* bits, int32_t width,
                                                             int32_t height, int32_t bpp,
                                                             int32_t stride, int32_t left,
                                                             int32_t top, int32_t regionWidth,
                                                             int32_t regionHeight);

// ---- Tone curves, channel operations, colour statistics, histogram operations and
// transparency of the pixel filters. In these exports 48- and 64-bit pixels hold 16-bit
// samples red, green, blue (alpha), the reverse of the 8-bit order; colour arguments are
// 0xAARRGGBB, each byte x 257 against 16-bit samples. Regions (PixelRegion order, own int
// parameters second where noted, doubles last) are not compared with the image; the image
// width and height are not read unless noted. A depth an export does not take leaves the
// buffer unchanged with 0 (measures: their neutral value); a null buffer with pixels to
// change gives 2.

// Lookup tables: AdjustCurve 256 bytes (32 bpp: blue, green, red; 24 bpp: every byte; 8,
// 16, 48, 64 bpp: the first `width` bytes of each region row; below 8 bpp nothing);
// AdjustCurveHDR 65536 words (48 bpp every word, 64 bpp all but alpha).
TN_EXTERN_C TN_EXPORT void TOVANICFILTERS_AdjustCurve(unsigned char* bits, int32_t imageWidth,
                                                      int32_t imageHeight, int32_t bpp,
                                                      int32_t stride, int32_t left, int32_t top,
                                                      int32_t width, int32_t height,
                                                      const unsigned char* table);
TN_EXTERN_C TN_EXPORT void TOVANICFILTERS_AdjustCurveHDR(unsigned char* bits, int32_t imageWidth,
                                                         int32_t imageHeight, int32_t bpp,
                                                         int32_t stride, int32_t left,
                                                         int32_t top, int32_t width,
                                                         int32_t height, const uint16_t* table);
// Tables built from one number (percent; gamma x 100) and applied at 8, 24, 32, 48 and 64
// bpp. A gamma of 0 or below leaves the samples unchanged.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Brightness(unsigned char* bits, int32_t imageWidth,
                                                        int32_t imageHeight, int32_t bpp,
                                                        int32_t stride, int32_t left,
                                                        int32_t top, int32_t width,
                                                        int32_t height, double brightness);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Contrast(unsigned char* bits, int32_t imageWidth,
                                                      int32_t imageHeight, int32_t bpp,
                                                      int32_t stride, int32_t left, int32_t top,
                                                      int32_t width, int32_t height,
                                                      double contrast);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Gamma(unsigned char* bits, int32_t imageWidth,
                                                   int32_t imageHeight, int32_t bpp,
                                                   int32_t stride, int32_t left, int32_t top,
                                                   int32_t width, int32_t height, double gamma);

// Channel operations at 24, 32, 48, 64 bpp (RedEyesCorrection 24 and 32), alpha kept.
// ComponentScale: s x factor, limited at the top; a negative factor keeps the low bits.
#define TN_PIXEL_REGION_ARGS                                                            \
  int32_t imageWidth, int32_t imageHeight, int32_t bpp, int32_t stride, int32_t left, \
      int32_t top, int32_t width, int32_t height
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RedComponentScale(unsigned char* bits,
                                                               int32_t factor,
                                                               TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GreenComponentScale(unsigned char* bits,
                                                                 int32_t factor,
                                                                 TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BlueComponentScale(unsigned char* bits,
                                                                int32_t factor,
                                                                TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RedComponentRemove(unsigned char* bits,
                                                                TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GreenComponentRemove(unsigned char* bits,
                                                                  TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BlueComponentRemove(unsigned char* bits,
                                                                 TN_PIXEL_REGION_ARGS);
// The named channel kept, the two other colour samples cleared.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RedComponent(unsigned char* bits,
                                                          TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GreenComponent(unsigned char* bits,
                                                            TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BlueComponent(unsigned char* bits,
                                                           TN_PIXEL_REGION_ARGS);
// Offsets added (x 257 at 16 bits), limited to the sample range.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_AdjustRGB(unsigned char* bits, int32_t red,
                                                       int32_t green, int32_t blue,
                                                       TN_PIXEL_REGION_ARGS);
// Types 1..5 permute the colour channels (new blue, green, red = 1: g r b, 2: r b g, 3: g b
// r, 4: r g b, 5: b r g of the old ones); other types nothing.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SwapBank(unsigned char* bits, int32_t type,
                                                      TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Saturate(unsigned char* bits, int32_t amount,
                                                      TN_PIXEL_REGION_ARGS);
// Hue in sixths of the colour circle, saturation 0..1 (0: white), lightness factor.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Colorize(unsigned char* bits, TN_PIXEL_REGION_ARGS,
                                                      double hue, double saturation,
                                                      double lightness);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_RedEyesCorrection(unsigned char* bits,
                                                               TN_PIXEL_REGION_ARGS);

// Colour statistics. CountColor: matching pixels (24..64 bpp). CountUniqueColors: 1, 8,
// 24, 32 bpp (2 for others, 3 out of memory; *count 0 first). AverageColor: 0xAARRGGBB of
// 24/32-bit regions, 0 for an empty region.
TN_EXTERN_C TN_EXPORT double TOVANICFILTERS_CountColor(const unsigned char* bits, uint32_t colour,
                                                       TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_CountUniqueColors(const unsigned char* bits,
                                                               int32_t* count,
                                                               TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT uint32_t TOVANICFILTERS_AverageColor(const unsigned char* bits,
                                                           TN_PIXEL_REGION_ARGS);
// In place at 24/32 bpp: floor of the mean of blue, green, red.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GrayScale(unsigned char* bits, TN_PIXEL_REGION_ARGS);
// 256 counters of the bytes of an 8-bit region (no bpp argument).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GetHistogram8(const unsigned char* bits,
                                                           int32_t imageWidth,
                                                           int32_t imageHeight, int32_t stride,
                                                           int32_t left, int32_t top,
                                                           int32_t width, int32_t height,
                                                           uint32_t* histogram);
// Whole images: IsGrayScale 1 unless a 24/32-bit pixel has unequal channels; GetHistogram
// counts every byte of |stride| bytes of each row.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_IsGrayScale(const unsigned char* bits, int32_t width,
                                                         int32_t height, int32_t bpp,
                                                         int32_t stride);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GetHistogram(const unsigned char* bits,
                                                          int32_t height, int32_t stride,
                                                          uint32_t* histogram);
// Grey of a 24/32-bit source into an 8-bit destination: rounded mean, luminance, their
// mean, the blue byte.
#define TN_GREY_IMAGE_ARGS                                                              \
  const unsigned char *source, int32_t sourceBpp, int32_t sourceStride,               \
      unsigned char *destination, int32_t destinationStride, int32_t width, int32_t height
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GrayScaleImg(TN_GREY_IMAGE_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GrayScaleImgLum(TN_GREY_IMAGE_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GrayScaleImgLum2(TN_GREY_IMAGE_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GrayScaleImgFast(TN_GREY_IMAGE_ARGS);
#undef TN_GREY_IMAGE_ARGS

// Histogram operations. HistogramEqualize: 8..64 bpp (3 when its 16-bit tables cannot be
// allocated). StretchHistogram: 24/32 bpp, cut share 0.5 % of imageWidth x imageHeight.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_HistogramEqualize(unsigned char* bits,
                                                               TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_StretchHistogram(unsigned char* bits,
                                                              TN_PIXEL_REGION_ARGS);

// CMYK with inverted inks (255 no ink). The merges take four planes with their own strides
// and return 0, or 3 when a row table cannot be allocated (2 for a null plane or
// destination with pixels to write).
TN_EXTERN_C TN_EXPORT void TOVANICFILTERS_CMYKToRGB(int32_t cyan, int32_t magenta, int32_t yellow,
                                                    int32_t black, unsigned char* red,
                                                    unsigned char* green, unsigned char* blue);
#define TN_CMYK_PLANE_ARGS                                                                   \
  unsigned char *destination, int32_t width, int32_t height, int32_t destinationStride,     \
      const unsigned char *cyan, int32_t cyanStride, const unsigned char *magenta,         \
      int32_t magentaStride, const unsigned char *yellow, int32_t yellowStride,           \
      const unsigned char *black, int32_t blackStride
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_CMYKChannels2BGR_8(TN_CMYK_PLANE_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_CMYKChannels2BGR_1(TN_CMYK_PLANE_ARGS);
#undef TN_CMYK_PLANE_ARGS

// Transparency (32 bpp unless noted). Similarity s (percent) gives the tolerance
// trunc(768 - 7.68 s) over the sum of channel differences (0: exact match).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Transparency(unsigned char* bits, int32_t delta,
                                                          TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_TransparencyScale(unsigned char* bits,
                                                               TN_PIXEL_REGION_ARGS,
                                                               double factor);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_HasTransparency(const unsigned char* bits,
                                                             TN_PIXEL_REGION_ARGS);
// Pixels with alpha 0 become pure blue; returns how many.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_TransparencyToBlue(unsigned char* bits,
                                                                TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_TransparencyColor(unsigned char* bits,
                                                               uint32_t colour,
                                                               int32_t similarity,
                                                               TN_PIXEL_REGION_ARGS);
// Key type 0 blue, 1 green, 2 red screen at `level`; tolerance 0 a pure screen.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_TransparencyChromaKey(unsigned char* bits,
                                                                   int32_t keyType,
                                                                   int32_t level,
                                                                   int32_t tolerance,
                                                                   TN_PIXEL_REGION_ARGS);
// 24, 32, 48, 64 bpp; alpha compared and written at 32 and 64 bpp.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_SwapColor(unsigned char* bits, uint32_t oldColour,
                                                       uint32_t newColour, int32_t similarity,
                                                       TN_PIXEL_REGION_ARGS);
// Whole 32-bit image flattened onto white (premultiplied != 0: colours already multiplied
// by alpha). 0, or 3 when the row table cannot be allocated.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_BlendWhiteBackground32(unsigned char* bits,
                                                                    int32_t width,
                                                                    int32_t height,
                                                                    int32_t stride,
                                                                    int32_t premultiplied);

// ---- Region effects: emboss and engrave, noise and diffusion, artistic effects, geometric
// distortions, relief, block and line effects, contours. 48- and 64-bit pixels hold 16-bit
// samples red, green, blue (alpha); colour arguments are 0xAARRGGBB, each byte x 257 against
// 16-bit samples; alpha is never computed. The effects that work on a copy of the region
// take 1, 8, 24, 32, 48 and 64 bpp (1 bpp left as it was), answer 2 for any other depth and
// 3 when the copy cannot be allocated. A null buffer with pixels to change gives 2 where an
// export has statuses, and nothing changed with 0 where it always succeeds.

// Emboss: |c + p(x, y) - p(x + 1, y + 1)|; Engrave the reverse difference (8, 24, 32 bpp
// computed). The "More" members: c + left column - right column of the 3 x 3 block (or the
// reverse), clamped; EngraveMore computes 8, 24, 32 bpp.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Emboss(unsigned char* bits, uint32_t colour,
                                                    TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Engrave(unsigned char* bits, uint32_t colour,
                                                     TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_EmbossMore(unsigned char* bits, uint32_t colour,
                                                        TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_EngraveMore(unsigned char* bits, uint32_t colour,
                                                         TN_PIXEL_REGION_ARGS);
// Random offsets in -amount .. amount added to the colour samples (8, 24, 32 bpp); inner
// pixels replaced by random neighbours within `distance` (8 to 64 bpp; below 1 counts as 6).
// Both reseed the C library's generator from the clock at every call and return 0.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_AddNoise(unsigned char* bits, int32_t amount,
                                                      TN_PIXEL_REGION_ARGS);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Diffuse(unsigned char* bits, int32_t distance,
                                                     TN_PIXEL_REGION_ARGS);
// Kuwahara filter over 5 x 5 windows.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Aqua(unsigned char* bits, TN_PIXEL_REGION_ARGS);
// Reddens the pixels whose blue is at least their red (24, 32 bpp); returns 0.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Fire(unsigned char* bits, TN_PIXEL_REGION_ARGS);
// White glow about (centreX, centreY) in region coordinates, fading out at `radius` (8 to
// 64 bpp); returns 0.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Halo(unsigned char* bits, int32_t centreX,
                                                  int32_t centreY, int32_t radius, int32_t bpp,
                                                  int32_t stride, int32_t left, int32_t top,
                                                  int32_t width, int32_t height);
// Rows squeezed into an ellipse inscribed in the region; the rest kept, or white when
// `whiteBackground` is not 0.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_MirrorRounded(unsigned char* bits,
                                                           int32_t whiteBackground,
                                                           TN_PIXEL_REGION_ARGS);
// Spiral about the region's centre, strength clamped to 1 .. 100.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Swirl(unsigned char* bits, TN_PIXEL_REGION_ARGS,
                                                   double strength);
// Rotation growing with the distance from the centre; sources out of range turn white when
// `fill` is not 0. At 24 to 64 bpp sources may come from the whole image (image width and
// height are read).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Twirl(unsigned char* bits, int32_t fill,
                                                   TN_PIXEL_REGION_ARGS, double strength);
// Columns (HWaves) or rows (VWaves) shifted by trunc(amplitude x sin((i + 1) / wavelength)),
// both at least 1; VWaves wraps pixels into the neighbouring rows of the region.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_HWaves(unsigned char* bits, TN_PIXEL_REGION_ARGS,
                                                    double amplitude, double wavelength);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_VWaves(unsigned char* bits, TN_PIXEL_REGION_ARGS,
                                                    double amplitude, double wavelength);
// Diagonal relief, halved and lifted by 50 (12850 at 16 bits); 8 bpp left as it was.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Relief(unsigned char* bits, TN_PIXEL_REGION_ARGS);
// Mean colour of cells aligned to multiples of `blockSize` (<= 0: 3) in image coordinates.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Pixelize(unsigned char* bits, int32_t blockSize,
                                                      TN_PIXEL_REGION_ARGS);
// Rows 0, 2, 4 ... of the region (not its last row) darkened to 4/5 (8 to 64 bpp); 0, or 3
// when the 16-bit table cannot be allocated.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Scanline(unsigned char* bits, TN_PIXEL_REGION_ARGS);
// Centre minus its darkest neighbour; returns 0 in every case.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ConnectedContour(unsigned char* bits,
                                                              TN_PIXEL_REGION_ARGS);
// colour + 8 x centre - the eight neighbours, clamped.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Contour(unsigned char* bits, uint32_t colour,
                                                     TN_PIXEL_REGION_ARGS);

// ---- Colour dropout, palette quantization, flood fill, affine transform and bitonal
// scaling. In these exports 48- and 64-bit pixels hold 16-bit samples red, green, blue
// (alpha), the reverse of the 8-bit order; colour arguments are 0xAARRGGBB.

// Paints the pixels of one ink colour white (alpha included), PixelRegion order with the
// type last. Types 0..11 drop one hue family (red, magenta, blue, cyan, green, yellow; 6..11
// with a wider range for very bright pixels); 12 removes black, grey and dark blue but keeps
// red and blue marks, 13 removes red and 14 blue while keeping black, grey and the other ink.
// Depths 24, 32, 48, 64 (others: 0, unchanged). Types 12..14 need the region inside the
// image (2 otherwise); 2 for a type outside 0..14; 3 when the masks cannot be allocated.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_ColorDropout(unsigned char* bits, int32_t imageWidth,
                                                          int32_t imageHeight, int32_t bpp,
                                                          int32_t stride, int32_t left,
                                                          int32_t top, int32_t width,
                                                          int32_t height, int32_t type);

// Palette entry: blue, green, red, reserved.
typedef struct tagTVC_RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
} tagTVC_RGBQUAD;

// A 24-bit (blue, green, red) image to palette indices: one byte per pixel (Quantize8) or
// packed nibbles, the first pixel of a byte in its high nibble (Quantize4; the other nibble
// of a half-used byte is kept). Colours are clamped to 2..256 (2..16), the reserved count to
// 0..colours (those entries end the palette and are not learned), sampling to 1..30 (1 looks
// at every pixel). The palette (colours entries) is written when not null. 0; 2 for a null
// buffer or a null reserved palette with reserved colours; 3 when memory runs out.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Quantize8(const unsigned char* source, int32_t width,
                                                       int32_t height, int32_t stride,
                                                       unsigned char* destination,
                                                       int32_t destinationStride, int32_t colours,
                                                       int32_t reservedCount,
                                                       const tagTVC_RGBQUAD* reserved,
                                                       tagTVC_RGBQUAD* palette, int32_t sampling);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Quantize4(const unsigned char* source, int32_t width,
                                                       int32_t height, int32_t stride,
                                                       unsigned char* destination,
                                                       int32_t destinationStride, int32_t colours,
                                                       int32_t reservedCount,
                                                       const tagTVC_RGBQUAD* reserved,
                                                       tagTVC_RGBQUAD* palette, int32_t sampling);
// Index of the 6 x 6 x 6 cube: 36 level(blue) + 6 level(green) + level(red), level = v / 51
// rounded; no palette is written. 0, or 2 for a null buffer.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Reduce216(const unsigned char* source, int32_t width,
                                                       int32_t height, int32_t stride,
                                                       unsigned char* destination,
                                                       int32_t destinationStride);

// 4-connected fill of the seed pixel's exact colour inside the region: (bits, seed x, seed y,
// colour, bpp, stride, left, top, width, height). 1 bpp fills with white when the colour's
// grey is at least 128; 8 bpp with its low byte; 24 with blue, green, red; 32 with all four
// bytes. Other depths, a seed outside the region or a colour equal to the seed's change
// nothing. 0; 2 for a null buffer; 3 when memory ran out (the area may be partly painted).
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_FloodFill(unsigned char* bits, int32_t x, int32_t y,
                                                       uint32_t colour, int32_t bpp,
                                                       int32_t stride, int32_t left, int32_t top,
                                                       int32_t width, int32_t height);

// Affine map of a 1- or 8-bit image: destination pixel (j, i) takes the source pixel at the
// truncated inverse image of (j, i) under x' = a x + c y + e, y' = b x + d y + f; outside the
// source it keeps the fill (low byte written over every destination byte first; 1 bpp: 0
// black or 255 white). 0; 2 for another depth or an unusable buffer.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_Transform(
    const unsigned char* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
    unsigned char* destination, int32_t destinationWidth, int32_t destinationHeight,
    int32_t destinationStride, int32_t bpp, int32_t fill, float a, float b, float c, float d,
    float e, float f);
// Leptonica's pixScaleToGray / pixScaleBinary of a 1-bit image, rows copied clipped to the
// destination. 0; 2 for a null buffer; 3 when a Leptonica image cannot be made.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_DownScale1to8(const unsigned char* source,
                                                           int32_t sourceStride,
                                                           int32_t sourceWidth,
                                                           int32_t sourceHeight,
                                                           unsigned char* destination,
                                                           int32_t destinationHeight,
                                                           int32_t destinationStride, float scale);
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_PixScaleBinary(const unsigned char* source,
                                                            int32_t sourceStride,
                                                            int32_t sourceWidth,
                                                            int32_t sourceHeight,
                                                            unsigned char* destination,
                                                            int32_t destinationWidth,
                                                            int32_t destinationHeight,
                                                            int32_t destinationStride);

// Library version (440) and a cache release that has nothing to release.
TN_EXTERN_C TN_EXPORT int32_t TOVANICFILTERS_GetVersion();
TN_EXTERN_C TN_EXPORT void TOVANICFILTERS_ClearCache();
