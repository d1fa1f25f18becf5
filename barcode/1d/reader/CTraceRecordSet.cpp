/*
 * Stores the run lengths of traces in a fixed array of records, each append taking the next free
 * one and cutting off runs beyond its capacity.
 */
#include "barcode/1d/reader/CTraceRecordSet.h"

#include <algorithm>
#include <cstring>

namespace tnbc {

void CTraceRecordSet::Clear() {
  for (CTraceRecord& r : records) r.runCount = 0;
  count = 0;
}

void CTraceRecordSet::Append(const cTrace& trace) {
  // A trace without a run buffer still uses up a record, with run count 0.
  Append(trace.m_pRuns, trace.m_pRuns != nullptr ? trace.m_uiRunCount : 0, trace.m_iStartX,
         trace.m_iStartY);
}

void CTraceRecordSet::Append(const uint16_t* runs, unsigned runCount) {
  if (count >= c_uiMaxRecords) return;
  CTraceRecord& r = records[count++];
  r.runCount = std::min(runCount, CTraceRecord::c_uiMaxRuns);
  r.placed = false;
  if (r.runCount != 0) std::memcpy(r.runs, runs, r.runCount * sizeof(uint16_t));
}

void CTraceRecordSet::Append(const uint16_t* runs, unsigned runCount, int32_t startX,
                             int32_t startY) {
  // Needed although the call below checks too: with a full set that call adds nothing, and the
  // start would overwrite the last record's.
  if (count >= c_uiMaxRecords) return;
  Append(runs, runCount);
  CTraceRecord& r = records[count - 1];
  r.placed = true;
  r.startX = startX;
  r.startY = startY;
}

}  // namespace tnbc
