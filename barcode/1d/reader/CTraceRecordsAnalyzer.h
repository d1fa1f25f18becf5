// Tests on the traces recorded for the current detection: whether they are all identical
// (an undecoded detection worth storing at once), and whether most of them show a PDF417
// start or stop pattern (an area to blank, not a linear barcode).
#pragma once

#include <cstdint>

#include "barcode/1d/reader/CTraceRecordSet.h"

namespace tnbc {

class CTraceRecordsAnalyzer {
 public:
  static constexpr uint32_t c_uiMinTracesCount = 10;

  // At least 10 records, all with record 0's runs (or all empty).
  static bool SeemsLikeAPerfectBarcode(const CTraceRecordSet& records);
  // At least 10 records, more than half of them (half rounded down) looking like a PDF417
  // row: at least 23 runs and a start or stop pattern at the right end of the record.
  static bool IsPdf417Barcode(const CTraceRecordSet& records);
  static bool IsNot1dBarcode(const CTraceRecordSet& records) { return IsPdf417Barcode(records); }
  // One record's PDF417 test.
  static bool LooksLikePdf417Row(const CTraceRecord& record);
};

}  // namespace tnbc
