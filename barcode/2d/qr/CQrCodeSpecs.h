// CQrCodeSpecs: the symbol tables of QR Code model 2 (ISO/IEC 18004) for one version and
// error correction level. Tables are indexed by version - 1 and, where they have four
// columns, by the level indicator of the format information (0 M, 1 L, 2 H, 3 Q).
#pragma once

#include <cstdint>

namespace tnbc {

class CQrCodeSpecs {
 public:
  CQrCodeSpecs(unsigned versionIndex, unsigned level) : m_uiVersionIndex(versionIndex), m_uiLevel(level & 3u) {}
  virtual ~CQrCodeSpecs() = default;

  unsigned GetCodewordsCount() const { return c_xuiCodewordsCount[m_uiVersionIndex]; }
  unsigned GetDataCodewordsCount() const { return c_xxuiDataCodewordsCount[m_uiVersionIndex][m_uiLevel]; }
  unsigned GetBlocksCount() const { return c_xxuiInterleavedBlocksCount[m_uiVersionIndex][m_uiLevel]; }
  // Data codewords of block k and where its data and correction codewords start.
  unsigned GetBlockDataLength(unsigned k) const;
  unsigned GetBlockDataStart(unsigned k) const;
  unsigned GetBlockEcLength() const { return (GetCodewordsCount() - GetDataCodewordsCount()) / GetBlocksCount(); }
  unsigned GetBlockEcStart(unsigned k) const { return GetDataCodewordsCount() + k * GetBlockEcLength(); }

  static const uint16_t c_xuiCodewordsCount[40];
  static const uint16_t c_xxuiDataCodewordsCount[40][4];
  static const uint8_t c_xxuiInterleavedBlocksCount[40][4];
  static const uint8_t c_xuiAlignmentPatternsCount[40];
  static const uint8_t c_xxuiCenterCoordinatesOfAlignmentPattern[40][7];
  static const uint8_t c_xxuiLeftCoordinateOfAlignmentPattern[40][46];
  static const uint8_t c_xxuiTopCoordinateOfAlignmentPattern[40][46];
  static constexpr unsigned c_uiAlignmentPatternSize = 5;
  static const uint8_t c_xuiAlignmentPatternsMatrixSize[40];

  unsigned m_uiVersionIndex;
  unsigned m_uiLevel;
};

}  // namespace tnbc
