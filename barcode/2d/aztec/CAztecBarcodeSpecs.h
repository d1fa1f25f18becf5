// CAztecBarcodeSpecs: the 36 Aztec sizes, named by a size index 1 to 36 (the version the
// host reads): 1 to 8 alternate compact and full range with 1 to 4 layers, 9 to 36 are full
// range with 5 to 32 layers. Each table is indexed by size index - 1.
#pragma once

#include <cstdint>

namespace tnbc {

class CAztecBarcodeSpecs {
 public:
  static constexpr uint32_t c_uiSizesCount = 36;
  static const uint32_t c_xuiMatrixSizes[c_uiSizesCount];     // modules per side
  static const uint32_t c_xuiCodewordsCount[c_uiSizesCount];  // codewords of the data layers
  static const uint32_t c_xuiLayersCount[c_uiSizesCount];
  static const uint32_t c_xuiCodewordsSize[c_uiSizesCount];   // bits per codeword

  static bool IsValidSizeIndex(uint32_t index) { return index >= 1 && index <= c_uiSizesCount; }
  // Compact exactly when index - 1 is 0, 2, 4 or 6.
  static bool IsCompact(uint32_t index) { return index >= 1 && index <= 7 && (index - 1) % 2 == 0; }
  // Bits the data layers hold: (88 + 16 L) L compact, (112 + 16 L) L full range.
  static uint32_t DataLayerBits(uint32_t index);
  // 2 L - 1 compact; 2 L for 1 to 4 full-range layers, L + 4 beyond. 0 for no size.
  static uint32_t SizeIndexOf(bool compact, uint32_t layers);
};

}  // namespace tnbc
