// CDataMatrixSpecs: the ECC 200 symbol sizes (ISO/IEC 16022) with their data regions,
// mapping matrix, codeword and block counts, and the number of finder and clock modules
// a border must show; and the order in which the detector tries the sizes.
#pragma once

#include <cstdint>

namespace tnbc {

struct DataMatrixSizeRecord {
  uint32_t rows;                     // symbol rows
  uint32_t columns;                  // symbol columns
  uint32_t regionRows;               // data rows of one region
  uint32_t regionColumns;            // data columns of one region
  uint32_t regionsCount;             // data regions
  uint32_t mappingRows;              // rows of the mapping matrix
  uint32_t mappingColumns;           // columns of the mapping matrix
  uint32_t dataCodewords;            // data codewords of the symbol
  uint32_t eccCodewords;             // error correction codewords of the symbol
  uint32_t dataCodewordsPerBlock;    // 156 for 144 x 144 (whose last two blocks hold 155)
  uint32_t eccCodewordsPerBlock;
  uint32_t interleavedBlocks;
  uint32_t regionsVertically;
  uint32_t regionsHorizontally;
  uint32_t borderThreshold;          // border modules that must show the pattern (out of
                                     // 2 x (rows + columns); a pass needs more)
};

class CDataMatrixSpecs {
 public:
  static constexpr unsigned c_uiSizesCount = 30;

  // Records of the 24 square sizes in increasing order, then the six rectangles.
  static const DataMatrixSizeRecord m_xSpecs[c_uiSizesCount];
  // The sizes in the order the detector tries them: squares largest first, then the
  // rectangles.
  static const uint32_t c_xuiRowsCount[c_uiSizesCount];
  static const uint32_t c_xuiColumnsCount[c_uiSizesCount];

  // The record of a size, or null when (rows, columns) is no ECC 200 size.
  static const DataMatrixSizeRecord* Find(uint32_t rows, uint32_t columns);
  // The border threshold of a size, 0 when it is no ECC 200 size.
  static uint32_t GetBorderThreshold(uint32_t rows, uint32_t columns);
};

}  // namespace tnbc
