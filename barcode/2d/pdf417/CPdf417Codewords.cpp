/*
 * Collects finished rows into one array in row order and tallies what their indicators say about
 * the error correction level. Each row handed in is copied, polled for one vote and reset, so the
 * caller can go on filling the same object.
 */
#include "barcode/2d/pdf417/CPdf417Codewords.h"

#include <algorithm>
#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

// Level s has 2^(s + 1) error codewords.
const uint32_t CPDF417Specs::c_xuiErrorCodewordsCount[9] = {2, 4, 8, 16, 32, 64, 128, 256, 512};

CPdf417Codewords::CPdf417Codewords(uint32_t dataColumns)
    : m_uiDataColumns(std::min(dataColumns, c_uiMaxColumnsCount)) {
  m_puiCodewords.reset(new (std::nothrow) uint32_t[static_cast<size_t>(c_uiMaxRowsCount) *
                                                   (m_uiDataColumns == 0 ? 1 : m_uiDataColumns)]());
  if (!m_puiCodewords) throw CBarcodeNgException(kStatusOutOfMemory);
}

void CPdf417Codewords::NextRow(CPdf417Row& row) {
  if (m_uiRowCount < c_uiMaxRowsCount) {
    uint32_t* out = m_puiCodewords.get() + static_cast<size_t>(m_uiRowCount) * m_uiDataColumns;
    for (uint32_t k = 0; k < m_uiDataColumns; ++k) out[k] = row.GetDataValue(k);
  }
  uint32_t indicator = CPdf417Row::c_uiUndecided;
  // Which indicator carries the level depends on the row's position in its group of three; the
  // first row of a group casts no vote.
  if (m_uiRowCount % 3 == 1) indicator = row.GetLeftIndicator();
  if (m_uiRowCount % 3 == 2) indicator = row.GetRightIndicator();
  // The level is the part above the remainder by 3: an indicator of 44 gives 44 % 30 = 14 and 14 /
  // 3 = 4. Values from 27 up would be level 9 and are dropped.
  if (indicator != CPdf417Row::c_uiUndecided && indicator % 30 < 27) ++m_xuiVotes[(indicator % 30) / 3];
  ++m_uiRowCount;
  row.ResetRow();
}

int CPdf417Codewords::GetErrorCorrectionLevel() const {
  int best = -1;
  uint32_t most = 0;
  for (int level = 0; level < 8; ++level) {
    // The strict comparison lets the lower level win a tie.
    if (m_xuiVotes[level] > most) {
      most = m_xuiVotes[level];
      best = level;
    }
  }
  if (m_xuiVotes[8] > most) best = 8;
  return best;
}

}  // namespace tnbc
