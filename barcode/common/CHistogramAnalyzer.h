// CHistogramAnalyzer: peak analysis of histograms.
#pragma once

namespace tnbc {

class CHistogramAnalyzer {
 public:
  // Keeps only the top (first bin of a plateau) of every hill.
  static void KeepOnlyLocalPeaksOfHistogram(unsigned* bins, unsigned count);
  // Merges consecutive non-zero bins closer than maxDistance into one at their midpoint
  // with their average value; bins 0 and count - 1 never take part.
  static void SmoothTwinPeaks(unsigned* bins, unsigned count, unsigned maxDistance);
  // On entry peakCount is the number wanted, on return the number found; peaks ascending.
  // Throws CBarcodeNgException 10 when the work copy cannot be allocated.
  static void RetrievePeaks(const unsigned* bins, unsigned count, unsigned maxDistance, unsigned* peaks,
                            unsigned& peakCount);
};

}  // namespace tnbc
