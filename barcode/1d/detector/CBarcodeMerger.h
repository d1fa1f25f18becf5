// Folds two readings of one barcode into one result record: same symbology, text, polarity
// and checksum flag, and ends that meet within 50 pixels.
#pragma once

#include <cstdint>

#include "barcode/1d/BarcodeRecords.h"

namespace tnbc {

class CBarcodeMerger {
 public:
  static constexpr double c_dDistanceThreshold = 50.0;

  // a spans both afterwards (its third and fourth corners become b's when a's end meets
  // b's start, else its first and second when a's start meets b's end).
  static bool MergeBarcodes(BARCODE& a, const BARCODE& b);
  // The first record of the array that b merges into.
  static bool Merge(BARCODE* array, uint32_t count, const BARCODE& b);
};

}  // namespace tnbc
