/*
 * Maps an Aztec size index to symbol geometry and codeword capacity. A layer count read from the
 * symbol becomes an index through SizeIndexOf, and that index then selects one row across the
 * tables, so the four arrays must keep the same order.
 */
#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"

namespace tnbc {

const uint32_t CAztecBarcodeSpecs::c_xuiMatrixSizes[c_uiSizesCount] = {
    15, 19, 19, 23, 23, 27, 27, 31, 37, 41, 45, 49, 53, 57, 61, 67, 71, 75, 79, 83, 87, 91, 95,
    101, 105, 109, 113, 117, 121, 125, 131, 135, 139, 143, 147, 151};

const uint32_t CAztecBarcodeSpecs::c_xuiCodewordsCount[c_uiSizesCount] = {
    17, 21, 40, 48, 51, 60, 76, 88, 120, 156, 196, 240, 230, 272, 316, 364, 416, 470, 528, 588,
    652, 720, 790, 864, 940, 1020, 920, 992, 1066, 1144, 1224, 1306, 1392, 1480, 1570, 1664};

const uint32_t CAztecBarcodeSpecs::c_xuiLayersCount[c_uiSizesCount] = {
    1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31, 32};

const uint32_t CAztecBarcodeSpecs::c_xuiCodewordsSize[c_uiSizesCount] = {
    6, 6, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12};

// Size 1 gives (88 + 16) x 1 = 104 bits while its codewords fill only 17 x 6 = 102; the decoder
// skips the 2 left over. An invalid index gives 0.
uint32_t CAztecBarcodeSpecs::DataLayerBits(uint32_t index) {
  if (!IsValidSizeIndex(index)) return 0;
  const uint32_t layers = c_xuiLayersCount[index - 1];
  return ((IsCompact(index) ? 88u : 112u) + 16u * layers) * layers;
}

uint32_t CAztecBarcodeSpecs::SizeIndexOf(bool compact, uint32_t layers) {
  if (compact) return layers >= 1 && layers <= 4 ? 2 * layers - 1 : 0;
  if (layers >= 1 && layers <= 4) return 2 * layers;
  return layers >= 5 && layers <= 32 ? layers + 4 : 0;
}

}  // namespace tnbc
