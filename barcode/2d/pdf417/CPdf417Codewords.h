// CPdf417Codewords: the codeword matrix of a PDF417 symbol being read (data columns × up to
// 90 rows) and the votes of the row indicators for the error correction level.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/2d/pdf417/CPdf417Row.h"

namespace tnbc {

class CPDF417Specs {
 public:
  static constexpr uint32_t c_uiMinimumRows = 3;
  static constexpr uint32_t c_uiMaximumRows = 90;
  static constexpr uint32_t c_uiMinimumColumns = 1;
  static constexpr uint32_t c_uiMaximumColumns = 30;
  static constexpr uint32_t c_uiMaximumCodewords = 929;
  static const uint32_t c_xuiErrorCodewordsCount[9];
};

class CPdf417Codewords {
 public:
  static constexpr uint32_t c_uiMaxRowsCount = 90;
  static constexpr uint32_t c_uiMaxColumnsCount = 30;

  // Throws CBarcodeNgException 10 when the matrix cannot be allocated.
  explicit CPdf417Codewords(uint32_t dataColumns);
  CPdf417Codewords(const CPdf417Codewords&) = delete;
  CPdf417Codewords& operator=(const CPdf417Codewords&) = delete;
  virtual ~CPdf417Codewords() = default;

  // Appends the row's data codewords (undecided as 929), counts its indicator's vote for
  // the level, and resets the row. Rows beyond 90 are not stored.
  void NextRow(CPdf417Row& row);
  // The level with the most votes (8 only when it beats every other); −1 without votes.
  int GetErrorCorrectionLevel() const;

  uint32_t GetRowCount() const { return m_uiRowCount; }
  uint32_t GetDataColumns() const { return m_uiDataColumns; }
  const uint32_t* GetCodewords() const { return m_puiCodewords.get(); }
  uint32_t GetVotes(uint32_t level) const { return level < 9 ? m_xuiVotes[level] : 0; }

 private:
  uint32_t m_uiDataColumns;
  uint32_t m_uiRowCount = 0;
  std::unique_ptr<uint32_t[]> m_puiCodewords;
  uint32_t m_xuiVotes[9] = {0};
};

}  // namespace tnbc
