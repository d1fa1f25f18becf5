// The OCR binarization: an 8-bit grey page to the 1-bit page the OCR engine reads. Pixels near a
// reliable edge (a Canny-Deriche edge map thinned and traced by hysteresis) are decided by a
// local mean-and-deviation threshold; the others by clustering the page's grey levels and
// letting each cluster take the side its decided border pixels mostly show. Beside it, the
// module's companions: contour smoothing, a character Gaussian, despeckle and the connected-
// component post-processing that fills white components enclosed by ink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/tn_export.h"

// 8-bit grey page (rows `sourceStride` bytes apart) to a 1-bit page (rows `destinationStride`
// bytes apart, top first, 1 paper, 0 ink; every byte of the rows written, spare bytes 255).
// Statuses: 0 (also for a page without pixels: nothing written), 2 a null buffer or a stride
// shorter than a row (nothing written), 3 out of memory (nothing written).
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_Threshold(const unsigned char* source,
                                                    int32_t sourceStride,
                                                    unsigned char* destination,
                                                    int32_t destinationStride, int32_t width,
                                                    int32_t height);

// The eight neighbours in clockwise order from the left one, as row and column offsets; the
// ninth entry repeats the first.
TN_EXTERN_C TN_EXPORT const int32_t Tlig[9];
TN_EXTERN_C TN_EXPORT const int32_t Tcol[9];

// Kernel functions (single precision): exp(-x^2 / 2s^2) (0 for s = 0); the mean of that at x and
// x +- 0.5 over s sqrt(2 pi) (computed in double; NaN for s = 0); -x exp(-x^2 / 2s^2) (0 for
// s = 0); sqrt(a^2 + b^2).
TN_EXTERN_C TN_EXPORT float gauss(float x, float sigma);
TN_EXTERN_C TN_EXPORT float meanGauss(float x, float sigma);
TN_EXTERN_C TN_EXPORT float dGauss(float x, float sigma);
TN_EXTERN_C TN_EXPORT float norme(float a, float b);

// A connected component of a two-level map (boxes inclusive).
struct AConnectedComponent {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
  uint8_t active;     // 0 once merged into another
  int32_t parent;     // the component it was merged into
  uint8_t processed;  // handled by the post-processing
  uint8_t value;      // 0 or 255
  int32_t countA;     // white probe pairs
  int32_t countB;     // black probe pairs
  int32_t spare;
};

// Smooths `grey` near contours (distance values 2..limit/2 measure the noise; as many bilateral
// passes over the pixels within limit/2 as the noise asks); `out` receives the result (a copy
// when the noise is at most 2). Nothing happens when memory runs out.
TN_EXPORT void RemoveNoiseAroundContour(unsigned char* grey, const unsigned char* distance,
                                        int32_t width, int32_t height, int32_t limit,
                                        unsigned char* out);
// One bilateral pass (kernel size, spatial and range variances) over the pixels whose distance
// value is at most `limit`; the others are copied.
TN_EXPORT void FiltreBilateralMaximumDistanceFromContours(
    const unsigned char* grey, const unsigned char* distance, int32_t width, int32_t height,
    int32_t limit, int32_t kernelSize, float spatialVariance, float rangeVariance,
    unsigned char* out);
// Separable Gaussian blur (weights meanGauss(i, sigma), rows and columns wrapping) through the
// work buffer into `out`; sigma at most 0 copies `grey` into `out`.
TN_EXPORT void ApplyGaussianChar(float sigma, const unsigned char* grey, unsigned char* work,
                                 int32_t width, int32_t height, unsigned char* out);
// Whitens the black (0) pixels of a two-level map whose eight neighbours are all 255.
TN_EXPORT void Despeckle(unsigned char* map, int32_t width, int32_t height);
// Labels the 8-connected components of `value` (runs of a row; a run open at the last column
// takes it in; a lone pixel there is not labelled), appending them to `list` and writing their
// indexes into `labels` (-1 elsewhere). False (labels and list as they stand) when memory runs
// out.
TN_EXPORT bool ComputeConnectedComponents(const unsigned char* map, uint8_t value, int32_t height,
                                          int32_t width, int32_t* labels,
                                          std::vector<AConnectedComponent>& list);
// Turns white components enclosed by ink black (threshold a on the guide image, probes 3a
// away). The two first buffers are not read.
TN_EXPORT void PostProcessing(const unsigned char* unused1, const unsigned char* unused2,
                              int32_t height, int32_t width, const unsigned char* guide,
                              int32_t threshold, unsigned char* map);
// Operation 1 inverts, 2 whitens, 3 blackens the pixels of the component labelled `label`;
// the component is marked processed.
TN_EXPORT void ProcessImageOfCC(int32_t label, AConnectedComponent& component,
                                const int32_t* labels, int32_t operation, int32_t unused,
                                int32_t stride, unsigned char* image);
// B's box lies within A's.
TN_EXPORT bool Inside(AConnectedComponent a, AConnectedComponent b);
// value > 0 occurs among the list's entries (the first int32 is their number).
TN_EXPORT bool InsideTr(int32_t value, const int32_t* list);

namespace tn::ocr {

// Allocation of the binarization's working buffers (tests make it fail).
extern void* (*g_binarizationAllocate)(size_t size);

void PreProcessImage(unsigned char* bits, const int64_t* histogram, int32_t width, int32_t height);
float ComputeImageNoise(const unsigned char* bits, int32_t width, int32_t height);

// Gradients (gx, gy) and their magnitude E (0..254) of the smoothed page, wrapping at the
// borders; sigma 0 writes nothing. False when memory runs out.
bool ApplyCannyDeriche(float sigma, const unsigned char* grey, float* gx, float* gy,
                       unsigned char* E, int32_t width, int32_t height);
// Traces the contour of pixels above b through (x, y); 255 on contours of 3 points or more,
// 0 on shorter ones.
void FilterContoursByLength(unsigned char* E, unsigned char* visited, int32_t width,
                            int32_t height, uint8_t b, int32_t x, int32_t y);
// Window map: the Chebyshev distance to the nearest kept edge, c where it is c or more. False
// when memory runs out.
bool ComputeWindowSizeFromGradients(const unsigned char* grey, int32_t width, int32_t height,
                                    int32_t b, int32_t c, unsigned char* window);

// Decides the pixels whose window value is at most `limit` (0 ink, 255 paper), the others 128.
bool ComputeLocalAdaptativeThreshold(const unsigned char* grey, int32_t width, int32_t height,
                                     const unsigned char* window, int32_t limit,
                                     unsigned char* decision);
// Modes of a 256-level histogram by a 1-D mean shift (bandwidth a); labels rise with the level.
// Returns the cluster count.
int32_t ClusteringFukunagaHisto1D(int32_t a, const int64_t* histogram, uint8_t* levelToLabel,
                                  uint8_t* labelToMode);
// Decides the pixels still at 128 by their grey level's cluster, each cluster taking the side
// most of its decided border pixels show (paper without votes).
bool ComputeGlobalThresholdFromSegmentation(const unsigned char* grey, int32_t width,
                                            int32_t height, const unsigned char* window,
                                            int32_t limit, unsigned char* labels,
                                            unsigned char* decision);
// As above, keeping only the cluster decisions (pixels within the limit become 128).
bool ComputeGlobalThresholdFromSegmentation2(const unsigned char* grey, int32_t width,
                                             int32_t height, const unsigned char* window,
                                             int32_t limit, unsigned char* labels,
                                             unsigned char* decision);

}  // namespace tn::ocr
