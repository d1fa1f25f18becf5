/*
 * Judges the trace records of a detection by two tests, both false below c_uiMinTracesCount
 * records. One asks whether the traces agree run for run. The other tests each trace for PDF417
 * start or stop patterns and needs more than half of them to show one.
 */
#include "barcode/1d/reader/CTraceRecordsAnalyzer.h"

#include <cstring>

#include "barcode/common/CPatternReader.h"
#include "barcode/common/CPdf417PatternReader.h"

namespace tnbc {

namespace {

bool Matches(const CTraceRecord& r, unsigned at, const unsigned* pattern, unsigned length) {
  // Runs past runCount are never set, so a pattern that would reach them does not match.
  if (at + length > r.runCount) return false;
  return CPatternReader::IsSequenceEqualToPattern(r.runs + at, pattern, length, 1.0);
}

}  // namespace

bool CTraceRecordsAnalyzer::SeemsLikeAPerfectBarcode(const CTraceRecordSet& set) {
  if (set.count < c_uiMinTracesCount) return false;
  const CTraceRecord& first = set.records[0];
  for (uint32_t i = 1; i < set.count && i < CTraceRecordSet::c_uiMaxRecords; ++i) {
    const CTraceRecord& r = set.records[i];
    // Equal counts first, so that the comparison below stays within the set runs of both records.
    if (r.runCount != first.runCount) return false;
    if (std::memcmp(r.runs, first.runs, first.runCount * sizeof(uint16_t)) != 0) return false;
  }
  return true;
}

bool CTraceRecordsAnalyzer::LooksLikePdf417Row(const CTraceRecord& r) {
  const unsigned n = r.runCount;
  // Also keeps the unsigned n - 9 below from wrapping.
  if (n < 23) return false;
  using P = CPdf417PatternReader;
  if (Matches(r, 0, P::c_xuiStartPattern, 8)) return true;
  // Stop at the end, read forwards: the first check that succeeds decides.
  if (Matches(r, n - 7, P::c_xuiShortStopPattern, 7)) return true;
  if (!Matches(r, n - 8, P::c_xuiShortStopPattern, 7)) {
    if (Matches(r, n - 9, P::c_xuiStopPattern, 9)) return true;
  }
  // A row read from its far end has its start pattern last and its stop pattern first.
  if (Matches(r, n - 8, P::c_xuiStartPatternInverted, 8)) return true;
  return Matches(r, 0, P::c_xuiStopPatternInverted, 9) ||
         Matches(r, 0, P::c_xuiShortStopPatternInverted, 7);
}

bool CTraceRecordsAnalyzer::IsPdf417Barcode(const CTraceRecordSet& set) {
  if (set.count < c_uiMinTracesCount) return false;
  uint32_t rows = 0;
  const uint32_t n = set.count < CTraceRecordSet::c_uiMaxRecords ? set.count
                                                                : CTraceRecordSet::c_uiMaxRecords;
  for (uint32_t i = 0; i < n; ++i) rows += LooksLikePdf417Row(set.records[i]) ? 1 : 0;
  // With 7 records n / 2 is 3, so 4 rows are needed; with 8 it takes 5.
  return rows > n / 2;
}

}  // namespace tnbc
