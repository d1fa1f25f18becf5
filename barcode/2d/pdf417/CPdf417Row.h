// CPdf417Row: one row of a PDF417 symbol as met on one traced line (split into codeword
// slots and decoded in one of the three row clusters), or accumulated over every line of
// that row (values confirmed by several lines, run sums of the columns no line decoded).
#pragma once

#include <cstdint>

namespace tnbc {

class CPdf417Row {
 public:
  static constexpr uint32_t c_uiModulesInOneCodeword = 17;
  static constexpr uint32_t c_uiRunsInOneCodeword = 8;
  static constexpr uint32_t c_uiMaxCodewordValue = 928;
  static constexpr uint32_t c_uiScaleFactor = 5;  // samples per module of a rendered pattern
  static constexpr double c_dMaxRatioDifferenceForColumnLength = 0.1;

  static constexpr uint32_t c_uiMaxDataColumns = 30;
  static constexpr uint32_t c_uiMaxSlots = 35;
  static constexpr uint32_t c_uiPatternSamples = c_uiModulesInOneCodeword * c_uiScaleFactor;  // 85
  // A value that no line decoded.
  static constexpr uint32_t c_uiUndecided = 929;

  // Merge states of an accumulated value.
  enum MergeState : uint8_t { kUndecided = 0, kSeenOnce = 1, kConfirmed = 2 };

  // One entry of a cluster's codeword table: the eight element widths (bar first) as the
  // decimal digits of one number, and the codeword value.
  struct CodewordPattern {
    uint32_t pattern;
    uint16_t value;
  };
  // The 929 patterns of clusters 0, 3 and 6 (index cluster / 3), each cluster ascending by
  // its pattern numbers; lookups scan in that order.
  static const CodewordPattern c_xCodewordTable[3][929];

  // dataColumns 1..30 (larger values are limited to 30).
  CPdf417Row(uint32_t dataColumns, uint32_t codewordWidth, bool shortStop);
  CPdf417Row(const CPdf417Row&) = delete;
  CPdf417Row& operator=(const CPdf417Row&) = delete;
  virtual ~CPdf417Row() = default;

  // Every value undecided (929), every state 0, every slot invalid, accumulators empty.
  void ResetRow();

  // Splits a line's runs (first run a bar of the start pattern) into codeword slots of
  // the row's codeword width; slot 0 is the start pattern. Answers the number of slots,
  // or 0 when the line would need more than 35.
  uint32_t SplitTraceIntoCodewords(const uint16_t* runs, uint32_t count);
  // Distributes runs[first .. first + count − 1] over `slots` slots from `firstSlot` by
  // codeword width (the rectified reader's division). Answers the number of valid slots.
  uint32_t DivideIntoColumns(const uint16_t* runs, uint32_t first, uint32_t count, uint32_t firstSlot,
                             uint32_t slots, uint32_t codewordWidth);

  // Decodes every valid indicator and data slot in each cluster and keeps the values of
  // the best one; answers that cluster (0, 3, 6) or −1.
  int DecodeUsingBestCluster(int previousCluster);
  // Decoding by the seven sums of adjacent elements.
  static bool DecodeUsingSumsOfBars(const uint32_t runs[8], int cluster, uint32_t& value);
  // Decodes the slots in a known cluster (indicators also by least squares); answers the
  // number of values decoded.
  uint32_t GuessRow(int cluster);
  // Whether the line belongs to the row with `rows` rows above it in that cluster: by its
  // left (else right) indicator's group, else by how well its slots fit the cluster.
  bool IsValidRow(int cluster, uint32_t rows) const;

  // The best value for damaged runs and its error (928 and 17 for runs of no width).
  static double GuessCodeword(const uint32_t runs[8], int cluster, uint32_t& value);
  // The entry nearest to module-normalised widths: answers the value, error through `error`.
  static uint32_t GetClosestCodeword(const double widths[8], int cluster, double& error);
  // Renders runs to `samples` characters ('1' bar, '0' space); false when they sum to 0.
  // Throws CBarcodeNgException 10 when the work buffer cannot be allocated.
  static bool ComputePattern(char* out, uint32_t samples, const uint32_t* runs, uint32_t runCount);
  // The entry whose rendering is nearest to 85 samples: answers the value, distance
  // through `distance`.
  static uint32_t GetClosestCodewordUsingHammingDistance(const char* samples, int cluster, double& distance);

  // Merges a line's values (and the runs of its undecoded data columns) into this row.
  void AddRowCodewords(const CPdf417Row& line);

  // Layout of the slots: 0 start pattern, 1 left indicator, 2 .. n + 1 data, n + 2 right
  // indicator, n + 3 stop pattern.
  uint32_t GetDataColumns() const { return m_uiDataColumns; }
  uint32_t GetSlotCount() const { return m_uiSlotCount; }
  uint32_t GetCodewordWidth() const { return m_uiCodewordWidth; }
  bool IsSlotValid(uint32_t slot) const { return slot < c_uiMaxSlots && m_xbSlotValid[slot]; }
  const uint16_t* GetSlotRuns(uint32_t slot) const { return m_xSlotRuns[slot < c_uiMaxSlots ? slot : 0]; }
  void SetSlot(uint32_t slot, const uint16_t runs[8], bool valid);

  uint32_t GetLeftIndicator() const { return m_xuiValues[0]; }
  uint32_t GetRightIndicator() const { return m_xuiValues[m_uiDataColumns + 1]; }
  uint32_t GetDataValue(uint32_t column) const { return m_xuiValues[1 + column]; }
  void SetDataValue(uint32_t column, uint32_t value) { m_xuiValues[1 + column] = value; }
  uint8_t GetDataState(uint32_t column) const { return m_xucStates[1 + column]; }

  // The run sums of one data column over the lines where it was not decoded.
  struct RunAccumulator {
    bool used = false;
    uint32_t lines = 0;
    uint32_t sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  };
  const RunAccumulator& GetEightRunSums(uint32_t column) const { return m_xEightRuns[column]; }
  const RunAccumulator& GetSixRunSums(uint32_t column) const { return m_xSixRuns[column]; }

 private:
  // Value index of slot s (1 .. n + 2) is s − 1: 0 left indicator, 1 .. n data, n + 1 right.
  uint32_t DecodeSlotsInCluster(int cluster, uint32_t* values) const;
  uint32_t ClosestIndicator(uint32_t slot, int cluster) const;

  uint32_t m_uiDataColumns;
  uint32_t m_uiSlotCount;           // n + 2: indicators and data
  uint32_t m_uiColumnsWithPatterns; // n + 4: with the start and stop patterns
  uint32_t m_xuiValues[c_uiMaxDataColumns + 2];
  uint8_t m_xucStates[c_uiMaxDataColumns + 2];
  bool m_xbSlotValid[c_uiMaxSlots];
  uint16_t m_xSlotRuns[c_uiMaxSlots][8];
  RunAccumulator m_xEightRuns[c_uiMaxDataColumns];
  RunAccumulator m_xSixRuns[c_uiMaxDataColumns];
  uint32_t m_uiCodewordWidth;
  bool m_bShortStop;
};

}  // namespace tnbc
