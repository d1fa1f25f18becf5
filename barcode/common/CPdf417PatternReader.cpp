/*
 * Locates the two guard patterns of a row by sliding pair-sum tests over its run widths. The start
 * is looked for first, near the end of the row where it is expected, and the stop is then looked
 * for only in the runs on its far side. The limits on each index keep reads inside the array and
 * leave room for the other pattern. Run colour is not tested, since the index moves by one run at
 * a time.
 */
#include "barcode/common/CPdf417PatternReader.h"

#include <algorithm>

#include "barcode/common/CPatternReader.h"

namespace tnbc {

// The searches below compare against the pair sums, not these widths, so a change must be made in
// both: 8, 1, ..., 1, 3 becomes 9, 2, ..., 2, 4.
const unsigned CPdf417PatternReader::c_xuiStartPattern[8] = {8, 1, 1, 1, 1, 1, 1, 3};
const unsigned CPdf417PatternReader::c_xuiStartPatternInverted[8] = {3, 1, 1, 1, 1, 1, 1, 8};
const unsigned CPdf417PatternReader::c_xuiStopPattern[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
const unsigned CPdf417PatternReader::c_xuiStopPatternInverted[9] = {1, 2, 1, 1, 1, 3, 1, 1, 7};
const unsigned CPdf417PatternReader::c_xuiShortStopPattern[7] = {7, 1, 1, 3, 1, 1, 1};
const unsigned CPdf417PatternReader::c_xuiShortStopPatternInverted[7] = {1, 1, 1, 3, 1, 1, 7};

namespace {

// Pair sums of the patterns (adjacent module widths added).
constexpr unsigned kStartPairs[7] = {9, 2, 2, 2, 2, 2, 4};
constexpr unsigned kInvertedStartPairs[7] = {4, 2, 2, 2, 2, 2, 9};
constexpr unsigned kStopPairs[8] = {8, 2, 4, 4, 2, 2, 3, 3};
constexpr unsigned kInvertedStopPairs[8] = {3, 3, 2, 2, 4, 4, 2, 8};
constexpr unsigned kShortStopPairs[6] = {8, 2, 4, 4, 2, 2};
constexpr unsigned kInvertedShortStopPairs[6] = {2, 2, 4, 4, 2, 8};

// A candidate needs a module of at least one pixel.
constexpr double kMinModule = 1.0;

// k counts runs, so `pairs` holds k - 1 sums and runs[index] to runs[index + k - 1] must exist.
bool Matches(const unsigned short* runs, int index, const unsigned* pairs, unsigned k) {
  return CPatternReader::MatchPairSums(runs + index, pairs, k, kMinModule);
}

}  // namespace

int CPdf417PatternReader::FindStartPattern(const unsigned short* runs, int count) {
  if (runs == nullptr || count < 9) return -1;
  // At least one run must follow the pattern: 12 runs allow indexes 0 to 3, and from 23 runs on
  // the limit is 14.
  const int last = std::min(count - 9, 14);
  for (int i = 0; i <= last; ++i) {
    if (Matches(runs, i, kStartPairs, 8)) return i;
  }
  return -1;
}

int CPdf417PatternReader::FindInvertedStartPattern(const unsigned short* runs, int count) {
  if (runs == nullptr || count < 17) return -1;
  // Scans from the end, so the match nearest to it wins. 40 runs give indexes 32 down to 18; below
  // 31 runs the lowest stays 9, which leaves nine runs in front for the reversed stop.
  const int lowest = std::max(count, 31) - 22;
  for (int i = count - 8; i >= lowest; --i) {
    if (Matches(runs, i, kInvertedStartPairs, 8)) return i;
  }
  return -1;
}

int CPdf417PatternReader::FindStopPattern(const unsigned short* runs, int count, bool& isShort) {
  isShort = false;
  if (runs == nullptr || count < 0) return -1;
  const int bound = std::max(count, 31);
  if (count >= bound - 16) {
    // These two positions are too close to the end for the nine-run stop, so only the short one is
    // tried. The guard above needs 15 runs or more, which keeps the index at 7 or higher.
    for (int i = count - 7; i >= count - 8; --i) {
      if (Matches(runs, i, kShortStopPairs, 7)) {
        isShort = true;
        return i;
      }
    }
  }
  if (count >= bound - 14) {
    for (int i = count - 9; i >= bound - 23; --i) {
      // The full stop must be tried first: its first seven widths are the short stop, which would
      // otherwise match and set isShort wrongly. 31 runs give indexes 22 down to 8.
      if (Matches(runs, i, kStopPairs, 9)) {
        isShort = false;
        return i;
      }
      if (Matches(runs, i, kShortStopPairs, 7)) {
        isShort = true;
        return i;
      }
    }
  }
  return -1;
}

int CPdf417PatternReader::FindInvertedStopPattern(const unsigned short* runs, int count,
                                                  bool& isShort) {
  isShort = false;
  if (runs == nullptr) return -1;
  const int e = std::min(count, 22);
  int i = 0;
  if (count >= 10) {
    // The full pattern must leave one run after it. Going upwards also finds a full stop before
    // the short one contained in it two runs later.
    const int last = std::min(e - 8, count - 10);
    for (; i <= last; ++i) {
      if (Matches(runs, i, kInvertedStopPairs, 9)) {
        isShort = false;
        return i;
      }
      if (Matches(runs, i, kInvertedShortStopPairs, 7)) {
        isShort = true;
        return i;
      }
    }
  }
  // Carries on from the index reached above, where only the short pattern still fits: 12 runs try
  // both at 0 to 2, then the short one at 3 and 4.
  for (; i <= e - 8; ++i) {
    if (Matches(runs, i, kInvertedShortStopPairs, 7)) {
      isShort = true;
      return i;
    }
  }
  return -1;
}

bool CPdf417PatternReader::FindStartStopPattern(int& start, int& stop, bool& isShort,
                                                const unsigned short* runs, int count) {
  stop = -1;
  isShort = false;
  start = FindStartPattern(runs, count);
  if (start < 0) {
    start = -1;
    return false;
  }
  const int offset = start + static_cast<int>(c_uiStartPatternLength);
  const int found = FindStopPattern(runs + offset, count - offset, isShort);
  // start keeps its index here although the answer is false; only stop is -1.
  if (found < 0) return false;
  stop = found + offset;
  return true;
}

bool CPdf417PatternReader::FindInvertedStartStopPattern(int& start, int& stop, bool& isShort,
                                                        const unsigned short* runs, int count) {
  stop = -1;
  isShort = false;
  start = FindInvertedStartPattern(runs, count);
  if (start < 0) {
    start = -1;
    return false;
  }
  // Passing start as the run count confines the search to the runs before the reversed start, so
  // the index needs no offset.
  stop = FindInvertedStopPattern(runs, start, isShort);
  return stop >= 0;
}

bool CPdf417PatternReader::FindStartStopPattern(int& start, int& stop, bool& isShort,
                                                bool& inverted, const unsigned short* runs,
                                                int count) {
  inverted = false;
  if (FindStartStopPattern(start, stop, isShort, runs, count)) return true;
  inverted = true;
  return FindInvertedStartStopPattern(start, stop, isShort, runs, count);
}

}  // namespace tnbc
