// Gray-level primitives of the document analyzer, exported under the class name: Otsu-based
// thresholds of integer histograms, the simple range of a nearly empty histogram, the luma of a
// 24-bit region and its histogram, the test whether a gray impression is made of colours, and
// the three-cluster k-means over a gray histogram with its building blocks. Every member is
// static and works only on its arguments (histograms of `n` signed 32-bit counts; 24-bit pixels
// blue, green, red; rows `stride` bytes apart).
#pragma once

#include "common/tn_export.h"

class TN_EXPORT CGrayThreshold {
 public:
  virtual ~CGrayThreshold();

  // level = Otsu's level (first maximum, no gap rule).
  static void ComputeGrayOnWhite(const int* hist, int n, int& level);
  // Otsu's level + 1 when it is above 29, else 30.
  static int ComputeSatThreshold(const int* hist, int n);
  // low = 0, high = Otsu's level moved to the middle of the empty run above it; `second` is
  // not read.
  static void ComputeGrayColorIntentBitonal(const int* hist, const int* second, int n, int& low,
                                            int& high);
  // n other than 256: (0, n). Otherwise by the non-empty levels: none (0, 256), one a
  // (a, a + 1), two a < b (a, b); more: false with low and high unchanged.
  static bool GetSimpleRange(const int* hist, int n, int& low, int& high);
  // The luma of every pixel of the region, row y to dst + y x dstStride.
  static void Gray(unsigned char* dst, int dstStride, const unsigned char* src, int srcStride,
                   int left, int top, int width, int height);
  // A 256-level histogram of the luma of the region's pixels.
  static void GetGrayHisto(int* hist, const unsigned char* src, int stride, int left, int top,
                           int width, int height);
  // Whether several hue peaks, a little flat gray, next to no strong colour, a high and varied
  // chroma and widely spread channels make the gray impression one of mixed colours.
  static bool IsGrayMadeWithColors(int unmasked, int strongColor, int flatGray, const int* hue,
                                   int hueBins, const int* red, int redBins, const int* green,
                                   int greenBins, const int* blue, int blueBins,
                                   const int* chroma, int chromaBins);

  // The level range (low, high) of the middle of three clusters of a 256-level histogram.
  static void ComputeGrayClusters(const int* hist, int n, int& low, int& high);
  static void InitClusters(int* a, int* b, int k, int unused);
  static void InitItems(const int* unused, int* weights, int k, int* labels, int* previous,
                        const int* hist, int n);
  static void Centroids(int* centroids, int* weights, int k, const int* labels, const int* hist,
                        int n);
  static void Distribute(const int* centroids, int* weights, int k, int* labels, int* distances,
                         const int* hist, int n);
  static bool GetBoundaries(int* bounds, const int* labels, int k, const int* hist, int n);
  static int GetChangesCount(int* labels, const int* previous, const int* hist, int n);
  static int GetEpsilon(int* a, const int* b, const int* unused, int n);

  static const bool c_bRinit;
  static const int c_xiGrayRanKeys[256];
};
