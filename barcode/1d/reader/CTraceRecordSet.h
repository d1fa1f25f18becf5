// The runs of every trace read across the current detection: up to 50 records of up to 1000
// run lengths in pixels (run 0 is the first bar), for the averaged second reading attempt
// and the trace-record tests.
#pragma once

#include <cstdint>

#include "barcode/common/cTrace.h"

namespace tnbc {

class CTraceRecord {
 public:
  static constexpr unsigned c_uiMaxRuns = 1000;
  CTraceRecord() {}  // the runs are written before they are read
  virtual ~CTraceRecord() = default;

  uint32_t runCount = 0;
  // Where the trace began on the page (its first bar's first pixel), when it was read there.
  bool placed = false;
  int32_t startX = 0;
  int32_t startY = 0;
  uint16_t runs[c_uiMaxRuns];  // the first runCount are set; the rest is never read
};

class CTraceRecordSet {
 public:
  static constexpr unsigned c_uiMaxRecords = 50;
  virtual ~CTraceRecordSet() = default;

  // Count 0 and every record's run count 0.
  void Clear();
  // Appends the trace's runs (at most 1000) and start as the next record; nothing when all
  // 50 are used.
  void Append(const cTrace& trace);
  // Appends raw runs the same way (a record read nowhere on the page).
  void Append(const uint16_t* runs, unsigned count);
  // Appends raw runs read from (startX, startY).
  void Append(const uint16_t* runs, unsigned count, int32_t startX, int32_t startY);

  uint32_t count = 0;
  CTraceRecord records[c_uiMaxRecords];
};

}  // namespace tnbc
