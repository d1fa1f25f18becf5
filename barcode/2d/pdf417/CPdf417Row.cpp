/*
 * Turns the bar and space widths of scan lines into PDF417 codewords and merges several lines into
 * one row. A line is first cut into slots of eight runs, either from left to right or by recursive
 * division around the best fitting window. The slots are then matched against the table of one of
 * the three clusters, exactly or by the nearest pattern, which fills the row's values. Decoding
 * reads the stored slots, so these must be filled first. Merging confirms values that lines agree
 * on and sums the runs of undecoded slots, since summed widths can still be matched to the nearest
 * pattern.
 */
#include "barcode/2d/pdf417/CPdf417Row.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

// Derived forms of the codeword tables, built once: the element widths of every entry,
// its rendering at 5 samples per module, and an index from the seven adjacent-element
// sums to the first entry (in table order) that has them.
struct DerivedTables {
  // The first index of each table is the cluster index 0, 1 or 2, standing for clusters 0, 3 and
  // 6.
  uint8_t widths[3][929][8];
  char samples[3][929][CPdf417Row::c_uiPatternSamples];
  // The order is the entry's place in the table; it breaks ties between entries with equal keys.
  struct PairKey {
    uint32_t key;
    uint16_t order;
    uint16_t value;
  };
  std::vector<PairKey> pairIndex[3];

  // Packs the seven sums into 28 bits, four bits each with the first sum highest: 9, 2, 2, 2, 2,
  // 2, 4 become 0x9222224. Each sum must stay below 16 or it would spill into its neighbour.
  static uint32_t KeyOf(const uint32_t pairs[7]) {
    uint32_t key = 0;
    for (int i = 0; i < 7; ++i) key = (key << 4) | pairs[i];
    return key;
  }

  DerivedTables() {
    for (int c = 0; c < 3; ++c) {
      pairIndex[c].reserve(929);
      for (uint32_t e = 0; e < 929; ++e) {
        // A pattern is a decimal number with one digit per element, peeled off from the last:
        // 31111136 would give the widths 3, 1, 1, 1, 1, 1, 3, 6.
        uint32_t pattern = CPdf417Row::c_xCodewordTable[c][e].pattern;
        for (int i = 7; i >= 0; --i) {
          widths[c][e][i] = static_cast<uint8_t>(pattern % 10);
          pattern /= 10;
        }
        // Seventeen modules of 5 samples make 85. The bound and the padding fill exactly that
        // many, whatever the widths add up to.
        uint32_t s = 0;
        for (int i = 0; i < 8; ++i)
          for (uint32_t k = 0; k < widths[c][e][i] * CPdf417Row::c_uiScaleFactor && s < 85; ++k)
            samples[c][e][s++] = (i % 2 == 0) ? '1' : '0';
        while (s < 85) samples[c][e][s++] = '0';
        uint32_t pairs[7];
        for (int i = 0; i < 7; ++i) pairs[i] = widths[c][e][i] + widths[c][e][i + 1];
        pairIndex[c].push_back({KeyOf(pairs), static_cast<uint16_t>(e), CPdf417Row::c_xCodewordTable[c][e].value});
      }
      // Sorting by key permits a binary search, and the order within a key makes that search land
      // on the first table entry.
      std::sort(pairIndex[c].begin(), pairIndex[c].end(), [](const PairKey& a, const PairKey& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
      });
    }
  }
};

// The tables are built on the first call; the language makes that initialisation happen once even
// with several threads.
const DerivedTables& Tables() {
  static const DerivedTables tables;
  return tables;
}

// Any number other than 3 or 6 maps to index 0, so a caller that may hold an invalid cluster has
// to check it beforehand.
int ClusterIndex(int cluster) { return cluster == 3 ? 1 : (cluster == 6 ? 2 : 0); }

void ToRuns32(const uint16_t in[8], uint32_t out[8]) {
  for (int i = 0; i < 8; ++i) out[i] = in[i];
}

// Synthetic widths come from differences and can be negative when the visible part is wider than
// expected. A plain cast would wrap; here -3 becomes 0 and 70000 becomes 65535.
uint16_t ClampRun(int64_t v) {
  if (v < 0) return 0;
  if (v > 0xFFFF) return 0xFFFF;
  return static_cast<uint16_t>(v);
}

}  // namespace

// The slot count adds the two row indicators to the data columns, the other count the start and
// stop patterns as well. Both are computed from the limited column count, so that member must stay
// declared before them.
CPdf417Row::CPdf417Row(uint32_t dataColumns, uint32_t codewordWidth, bool shortStop)
    : m_uiDataColumns(std::min(dataColumns, c_uiMaxDataColumns)),
      m_uiSlotCount(m_uiDataColumns + 2),
      m_uiColumnsWithPatterns(m_uiDataColumns + 4),
      m_uiCodewordWidth(codewordWidth),
      m_bShortStop(shortStop) {
  ResetRow();
}

// Clears the full capacity and not just the columns in use. In the value array index 0 is the left
// indicator, the data follow from index 1, and the right indicator comes after the last data
// column.
void CPdf417Row::ResetRow() {
  for (uint32_t i = 0; i < c_uiMaxDataColumns + 2; ++i) {
    m_xuiValues[i] = c_uiUndecided;
    m_xucStates[i] = kUndecided;
  }
  std::memset(m_xbSlotValid, 0, sizeof m_xbSlotValid);
  std::memset(m_xSlotRuns, 0, sizeof m_xSlotRuns);
  for (uint32_t i = 0; i < c_uiMaxDataColumns; ++i) {
    m_xEightRuns[i] = RunAccumulator();
    m_xSixRuns[i] = RunAccumulator();
  }
}

// A slot number out of range is ignored. Runs are stored even for an invalid slot, because
// AddRowCodewords can still add them up.
void CPdf417Row::SetSlot(uint32_t slot, const uint16_t runs[8], bool valid) {
  if (slot >= c_uiMaxSlots) return;
  std::memcpy(m_xSlotRuns[slot], runs, sizeof m_xSlotRuns[slot]);
  m_xbSlotValid[slot] = valid;
}

// Cuts a line from left to right, giving each slot as many run pairs as its width allows. Earlier
// slots are cleared, but decoded values are not. The result counts valid and invalid slots alike;
// it is 0 for a null line or when the slots run out, and in the latter case the slots already
// filled remain.
uint32_t CPdf417Row::SplitTraceIntoCodewords(const uint16_t* runs, uint32_t count) {
  std::memset(m_xbSlotValid, 0, sizeof m_xbSlotValid);
  std::memset(m_xSlotRuns, 0, sizeof m_xSlotRuns);
  if (runs == nullptr) return 0;
  const int64_t w = m_uiCodewordWidth;
  const int64_t t = static_cast<int64_t>(c_dMaxRatioDifferenceForColumnLength * static_cast<double>(w));
  // The limit is exclusive: with a codeword width of 85 and a tolerance of 8 it is 94, so 93 is
  // the widest total accepted.
  const int64_t limit = w + t + 1;
  // A codeword may start only where at least nine runs are left, or seven with a short stop. For
  // 35 runs the last start is 26 or 28. The value is signed so that a very short line ends the
  // loop at once.
  const int64_t lastStart = static_cast<int64_t>(count) + 2 * (m_bShortStop ? 1 : 0) - 9;
  uint32_t index = 0;
  uint32_t slot = 0;
  bool carry = false;
  uint16_t carried = 0;
  for (;;) {
    if (static_cast<int64_t>(index) > lastStart) break;
    if (slot >= c_uiMaxSlots) return 0;
    uint16_t* r = m_xSlotRuns[slot];
    uint32_t n = 0;
    int64_t width = 0;
    // The previous slot ended in a merged pair, and its surplus stands in for this codeword's
    // first bar and space.
    if (carry) {
      r[0] = r[1] = carried;
      n = 2;
      width = 2 * static_cast<int64_t>(carried);
      carry = false;
    }
    // Runs are taken in pairs throughout, so a bar stays at every even position of a slot. Fewer
    // than two remaining runs give -1.
    auto nextPair = [&]() -> int64_t {
      return index + 1 < count ? static_cast<int64_t>(runs[index]) + runs[index + 1] : -1;
    };
    while (n < 8) {
      const int64_t pair = nextPair();
      if (pair < 0 || width + pair >= limit) break;
      r[n++] = runs[index++];
      r[n++] = runs[index++];
      width += pair;
    }
    // The pair limit already bounds the width from above, so this test mainly turns away eight
    // runs that are too narrow.
    if (n == 8 && std::llabs(width - w) <= t) {
      m_xbSlotValid[slot++] = true;
      continue;
    }
    // Invalid so far: it takes every further pair that fits.
    for (;;) {
      // This loop advances only for a slot that has eight runs and is still too narrow; one that
      // stopped earlier fails the same test again. Runs past the eighth are consumed but not
      // stored, since the slot has no room for them.
      const int64_t pair = nextPair();
      if (pair < 0 || width + pair >= limit) break;
      if (n < 8) {
        r[n] = runs[index];
        r[n + 1] = runs[index + 1];
      }
      n += 2;
      index += 2;
      width += pair;
    }
    const int64_t pair = nextPair();
    // Either the line has ended or the slot is about wide enough, so there is no merged pair to
    // split.
    if (pair < 0 || width >= w - t - 1) {
      ++slot;
      continue;
    }
    if (n == 6) {
      // The last bar and space merged with the next codeword's first bar: a synthetic
      // pair completes this codeword, the rest of the merged pair starts the next one.
      r[6] = r[7] = ClampRun((w - width) / 2);
      m_xbSlotValid[slot] = true;
      // With a codeword width of 85, six runs totalling 65 and a merged pair of 40, the synthetic
      // runs are 10 and 10. The surplus is 65 + 40 - 85 = 20, so the next codeword starts with 10
      // and 10.
      const int64_t overflow = width + pair - w;
      carried = ClampRun(overflow / 2);
      carry = true;
      index += 2;
    }
    ++slot;
  }
  return slot;
}

// Fixes the window that looks most like one codeword and then divides the runs on either side of
// it in the same way. The range first to first + count must lie within the runs. Slots are not
// cleared beforehand, and those for which no division is found keep their old content. The result
// counts only slots stored as valid.
uint32_t CPdf417Row::DivideIntoColumns(const uint16_t* runs, uint32_t first, uint32_t count, uint32_t firstSlot,
                                       uint32_t slots, uint32_t codewordWidth) {
  if (runs == nullptr || slots == 0 || firstSlot >= c_uiMaxSlots) return 0;
  slots = std::min(slots, c_uiMaxSlots - firstSlot);
  const double w = codewordWidth;
  const double tolerance = 0.15 * w;
  const uint16_t* r = runs + first;
  // prefix[i]: width of runs 0 .. i − 1.
  std::vector<int64_t> prefix(count + 1, 0);
  for (uint32_t i = 0; i < count; ++i) prefix[i + 1] = prefix[i] + r[i];
  auto width = [&](uint32_t from, uint32_t n) { return prefix[from + n] - prefix[from]; };
  auto store = [&](uint32_t slot, uint32_t from, uint32_t n, bool valid) {
    uint16_t stored[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < n && i < 8; ++i) stored[i] = r[from + i];
    SetSlot(slot, stored, valid);
  };

  // Six runs are a codeword that lost a bar and a space. They are kept as an invalid slot, whose
  // runs AddRowCodewords can collect.
  if (count < 8) {
    if (count == 6) store(firstSlot, 0, 6, false);
    return 0;
  }
  // The last slot needs exactly eight runs; they are stored even when their width is off, but then
  // they are not counted.
  if (slots == 1) {
    if (count != 8) return 0;
    const bool valid = std::fabs(static_cast<double>(width(0, 8)) - w) < tolerance;
    store(firstSlot, 0, 8, valid);
    return valid ? 1 : 0;
  }

  struct Window {
    bool found = false;
    uint32_t offset = 0;
    uint32_t runs = 0;
    uint32_t left = 0;   // slots before it
    uint32_t right = 0;  // slots after it
    double error = 0;
  };
  // Tries each window that starts on a bar and rounds the width on either side to whole codewords.
  // Windows that do not account for exactly the wanted number of slots are skipped. With a width
  // of 85, a left side of 172 counts as 2 codewords and adds (172 - 170)² = 4 to the error. Equal
  // errors keep the leftmost window.
  auto bestWindow = [&](uint32_t size) {
    Window best;
    best.runs = size;
    for (uint32_t j = 0; j + size <= count; j += 2) {
      const double l = static_cast<double>(width(0, j));
      const double rr = static_cast<double>(width(j + size, count - j - size));
      const double win = static_cast<double>(width(j, size));
      const uint32_t kl = static_cast<uint32_t>(l / w + 0.5);
      const uint32_t kr = static_cast<uint32_t>(rr / w + 0.5);
      if (kl + kr + 1 != slots) continue;
      const double error = (rr - kr * w) * (rr - kr * w) + (l - kl * w) * (l - kl * w) + (win - w) * (win - w);
      if (!best.found || error < best.error) {
        best.found = true;
        best.offset = j;
        best.left = kl;
        best.right = kr;
        best.error = error;
      }
    }
    return best;
  };
  // The window has used up one slot, so each side gets fewer and the recursion ends; a side
  // without slots returns 0 at once.
  auto divideSides = [&](const Window& window) {
    return DivideIntoColumns(runs, first, window.offset, firstSlot, window.left, codewordWidth) +
           DivideIntoColumns(runs, first + window.offset + window.runs, count - window.offset - window.runs,
                             firstSlot + window.left + 1, window.right, codewordWidth);
  };

  const Window best8 = bestWindow(8);
  if (best8.found && best8.error < tolerance * tolerance) {
    store(firstSlot + best8.left, best8.offset, 8, true);
    return 1 + divideSides(best8);
  }
  if (slots == 2 && count == 14) {
    if (std::fabs(static_cast<double>(width(0, 14)) - 2 * w) >= tolerance) return 0;
    // Two codewords whose middle elements merged: each keeps its six outer runs and gets
    // a synthetic pair of equal runs for the part it lost.
    const int64_t iw = codewordWidth;
    // The merged pair, runs 6 and 7, is copied to neither codeword; what each one lacks is worked
    // out from its own six runs.
    uint16_t a[8], b[8];
    for (uint32_t i = 0; i < 6; ++i) {
      a[i] = r[i];
      b[2 + i] = r[8 + i];
    }
    a[6] = a[7] = ClampRun((iw - width(0, 6)) / 2);
    b[0] = b[1] = ClampRun((iw - width(8, 6)) / 2);
    SetSlot(firstSlot, a, true);
    SetSlot(firstSlot + 1, b, true);
    return 2;
  }
  // No window fits closely. The best one is stored as invalid, eight runs winning a tie over six,
  // so that the codewords on both sides of the damage can still be found.
  const Window best6 = bestWindow(6);
  const Window* chosen = nullptr;
  if (best8.found && (!best6.found || best8.error <= best6.error)) {
    chosen = &best8;
  } else if (best6.found) {
    chosen = &best6;
  }
  if (chosen == nullptr) return 0;
  store(firstSlot + chosen->left, chosen->offset, chosen->runs, false);
  return divideSides(*chosen);
}

// Matches a codeword exactly by the sums of adjacent elements. Where printing widens the bars, the
// spaces shrink by as much, so a bar plus a space keeps its width. The value is left untouched on
// failure.
bool CPdf417Row::DecodeUsingSumsOfBars(const uint32_t runs[8], int cluster, uint32_t& value) {
  uint64_t sum = 0;
  for (int i = 0; i < 8; ++i) sum += runs[i];
  if (sum == 0) return false;
  const double module = static_cast<double>(sum) / c_uiModulesInOneCodeword;
  uint32_t pairs[7];
  for (int i = 0; i < 7; ++i) {
    const double p = static_cast<double>(runs[i]) + static_cast<double>(runs[i + 1]);
    // No two elements can be narrower than 2 modules together, so a sum that would round below 2
    // is refused. Only the last sum may round up to 10. With a module of 5, a sum of 27 lies
    // between 22.5 and 27.5 and becomes 5.
    if (p <= 1.5 * module) return false;
    if (i < 6 && p >= 9.5 * module) return false;
    uint32_t k = 10;
    for (uint32_t m = 2; m <= 9; ++m) {
      if (p < (m + 0.5) * module) {
        k = m;
        break;
      }
    }
    pairs[i] = k;
  }
  // Differences of neighbouring sums cancel the shared space, which leaves first bar - second bar
  // + third bar - fourth bar modulo 9, the cluster number. The second modulo is for negative
  // values: sums 2, 9, 2, 9 give -5 and then 4.
  const int check = ((static_cast<int>(pairs[0]) - static_cast<int>(pairs[1]) + static_cast<int>(pairs[4]) -
                      static_cast<int>(pairs[5]) + 9) % 9 + 9) % 9;
  if (check != cluster || (cluster != 0 && cluster != 3 && cluster != 6)) return false;
  const auto& index = Tables().pairIndex[ClusterIndex(cluster)];
  const uint32_t key = DerivedTables::KeyOf(pairs);
  auto it = std::lower_bound(index.begin(), index.end(), key,
                             [](const DerivedTables::PairKey& e, uint32_t k) { return e.key < k; });
  if (it == index.end() || it->key != key) return false;
  value = it->value;
  return true;
}

// Compares widths given in modules with each entry of the cluster and keeps the least sum of
// squared differences, the earlier entry on a tie. Some codeword is returned for any input, so the
// caller has to judge it by the error.
uint32_t CPdf417Row::GetClosestCodeword(const double widths[8], int cluster, double& error) {
  const DerivedTables& tables = Tables();
  const int c = ClusterIndex(cluster);
  uint32_t bestEntry = 0;
  double best = 0;
  for (uint32_t e = 0; e < 929; ++e) {
    double s = 0;
    for (int i = 0; i < 8; ++i) {
      const double d = widths[i] - tables.widths[c][e][i];
      s += d * d;
    }
    if (e == 0 || s < best) {
      best = s;
      bestEntry = e;
    }
  }
  error = best;
  return c_xCodewordTable[c][bestEntry].value;
}

// Stretches or shrinks the runs to a fixed number of samples. The boundaries are rounded from the
// running position and not run by run, so rounding errors do not add up: runs 1, 1, 1 in 10
// samples end at 3, 7 and 10 and give 1110000111.
bool CPdf417Row::ComputePattern(char* out, uint32_t samples, const uint32_t* runs, uint32_t runCount) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < runCount; ++i) sum += runs[i];
  if (sum == 0 || out == nullptr || samples == 0) return false;
  double position = 0;
  uint32_t written = 0;
  for (uint32_t i = 0; i < runCount && written < samples; ++i) {
    position += static_cast<double>(runs[i]) * samples / static_cast<double>(sum);
    uint32_t boundary = static_cast<uint32_t>(position + 0.5);
    if (boundary > samples) boundary = samples;
    const char ch = (i % 2 == 0) ? '1' : '0';
    while (written < boundary) out[written++] = ch;
  }
  // Fills whatever rounding left over with the colour of the last run. A sum above zero guarantees
  // that there is at least one run.
  const char last = ((runCount - 1) % 2 == 0) ? '1' : '0';
  while (written < samples) out[written++] = last;
  return true;
}

uint32_t CPdf417Row::GetClosestCodewordUsingHammingDistance(const char* samples, int cluster, double& distance) {
  const DerivedTables& tables = Tables();
  const int c = ClusterIndex(cluster);
  uint32_t bestEntry = 0;
  uint64_t best = 0;
  for (uint32_t e = 0; e < 929; ++e) {
    const char* rendered = tables.samples[c][e];
    uint64_t total = 0;
    uint64_t mismatch = 0;
    for (uint32_t j = 0; j < c_uiPatternSamples; ++j) {
      if (samples[j] != rendered[j]) {
        ++mismatch;
      } else {
        // A stretch of mismatches costs the square of its length once a match ends it: three in a
        // row cost 9, three separate ones only 3. A shifted edge thus weighs less than a missing
        // element.
        total += mismatch * mismatch;
        mismatch = 0;
      }
    }
    if (e == 0 || total < best) {
      best = total;
      bestEntry = e;
    }
  }
  // The scaling makes the result comparable with the squared width error in GuessCodeword; a total
  // of 36 becomes 1.0.
  distance = std::sqrt(static_cast<double>(best)) / 6.0;
  return c_xCodewordTable[c][bestEntry].value;
}

// Returns a score, lower being better, along with the best guess for a codeword. It works with
// sums over several lines as well, because the widths are first divided by their own module. Empty
// runs give the highest codeword value and the poor score 17.
double CPdf417Row::GuessCodeword(const uint32_t runs[8], int cluster, uint32_t& value) {
  uint64_t sum = 0;
  for (int i = 0; i < 8; ++i) sum += runs[i];
  if (sum == 0) {
    value = c_uiMaxCodewordValue;
    return 17.0;
  }
  const double module = static_cast<double>(sum) / c_uiModulesInOneCodeword;
  double widths[8];
  for (int i = 0; i < 8; ++i) widths[i] = runs[i] / module;
  double squares = 0;
  const uint32_t nearest = GetClosestCodeword(widths, cluster, squares);
  // A close match by widths is accepted without the slower comparison of rendered samples.
  if (squares <= 1.4) {
    value = nearest;
    return std::min(squares, 17.0);
  }
  char samples[c_uiPatternSamples];
  ComputePattern(samples, c_uiPatternSamples, runs, 8);
  double distance = 0;
  const uint32_t matched = GetClosestCodewordUsingHammingDistance(samples, cluster, distance);
  // Otherwise the method with the lower score decides, and the rendered samples win a tie.
  if (distance <= squares) {
    value = matched;
    return distance;
  }
  value = nearest;
  return squares;
}

// Slot 0 holds the start pattern and is skipped, so slot s goes to values[s - 1]. The array needs
// room for m_uiSlotCount entries; slots that are invalid or do not decode are marked undecided.
uint32_t CPdf417Row::DecodeSlotsInCluster(int cluster, uint32_t* values) const {
  uint32_t decoded = 0;
  for (uint32_t s = 1; s <= m_uiSlotCount; ++s) {
    values[s - 1] = c_uiUndecided;
    if (!m_xbSlotValid[s]) continue;
    uint32_t runs[8];
    ToRuns32(m_xSlotRuns[s], runs);
    uint32_t v = 0;
    if (DecodeUsingSumsOfBars(runs, cluster, v)) {
      values[s - 1] = v;
      ++decoded;
    }
  }
  return decoded;
}

// Decodes the line in all three clusters and keeps the values of one. Rows cycle through clusters
// 0, 3 and 6, so when the previous cluster decodes nothing and its successor something, the line
// has moved on to the next row. Otherwise the cluster with the most decoded slots wins, if it
// reaches half of them; with 12 slots that means 6. On -1 the stored values stay as they were.
int CPdf417Row::DecodeUsingBestCluster(int previousCluster) {
  uint32_t values[3][c_uiMaxDataColumns + 2];
  uint32_t b[3];
  for (int c = 0; c < 3; ++c) b[c] = DecodeSlotsInCluster(3 * c, values[c]);
  int chosen;
  if (previousCluster == 0 && b[0] == 0 && b[1] > 0) {
    chosen = 3;
  } else if (previousCluster == 3 && b[1] == 0 && b[2] > 0) {
    chosen = 6;
  } else if (previousCluster == 6 && b[2] == 0 && b[0] > 0) {
    chosen = 0;
  } else if (std::max(b[0], std::max(b[1], b[2])) < m_uiSlotCount / 2) {
    return -1;
  } else if (b[2] > b[0] && b[2] > b[1]) {
    chosen = 6;
  } else if (b[1] > b[0]) {
    chosen = 3;
  } else {
    chosen = 0;
  }
  std::memcpy(m_xuiValues, values[ClusterIndex(chosen)], sizeof(uint32_t) * m_uiSlotCount);
  return chosen;
}

// The error is dropped, so even a poor match yields a value; callers use it only after exact
// decoding has failed.
uint32_t CPdf417Row::ClosestIndicator(uint32_t slot, int cluster) const {
  uint64_t sum = 0;
  for (int i = 0; i < 8; ++i) sum += m_xSlotRuns[slot][i];
  if (sum == 0) return c_uiMaxCodewordValue;
  const double module = static_cast<double>(sum) / c_uiModulesInOneCodeword;
  double widths[8];
  for (int i = 0; i < 8; ++i) widths[i] = m_xSlotRuns[slot][i] / module;
  double error = 0;
  return GetClosestCodeword(widths, cluster, error);
}

// Decodes the line in a cluster that is already known. Only the first and last slots, the row
// indicators, fall back to the nearest pattern; data slots stay undecided, which lets
// AddRowCodewords collect their runs instead.
uint32_t CPdf417Row::GuessRow(int cluster) {
  uint32_t decoded = 0;
  for (uint32_t s = 1; s <= m_uiSlotCount; ++s) {
    uint32_t& value = m_xuiValues[s - 1];
    value = c_uiUndecided;
    if (!m_xbSlotValid[s]) continue;
    uint32_t runs[8];
    ToRuns32(m_xSlotRuns[s], runs);
    uint32_t v = 0;
    if (DecodeUsingSumsOfBars(runs, cluster, v)) {
      value = v;
    } else if (s == 1 || s == m_uiSlotCount) {
      value = ClosestIndicator(s, cluster);
    }
    if (value < c_uiUndecided) ++decoded;
  }
  return decoded;
}

bool CPdf417Row::IsValidRow(int cluster, uint32_t rows) const {
  // An indicator divided by 30 gives its group of three rows. With rows 7 and cluster 3 the group
  // is (7 + 1) / 3 = 2, so the indicator must be between 60 and 89.
  const uint32_t group = (rows + (cluster != 6 ? 1u : 0u)) / 3;
  const uint32_t right = m_uiSlotCount;
  // An indicator decides: exactly decoded in this cluster, or the nearest pattern of it
  // when it decodes in no cluster; one that decodes in another cluster belongs to another row.
  for (uint32_t slot : {1u, right}) {
    if (!m_xbSlotValid[slot]) continue;
    uint32_t runs[8];
    ToRuns32(m_xSlotRuns[slot], runs);
    uint32_t value = 0;
    if (DecodeUsingSumsOfBars(runs, cluster, value)) return value / 30 == group;
    for (int other = 0; other < 9; other += 3)
      if (other != cluster && DecodeUsingSumsOfBars(runs, other, value)) return false;
    return ClosestIndicator(slot, cluster) / 30 == group;
  }
  // Without a valid indicator the slots vote: the distances to the nearest pattern are added up
  // for each cluster. Each slot raises the permitted total by a third of its module, so a slot 102
  // wide has a module of 6 and adds 2.
  double errors[3] = {0, 0, 0};
  double reference = 0;
  uint32_t valid = 0;
  for (uint32_t s = 1; s <= m_uiSlotCount; ++s) {
    if (!m_xbSlotValid[s]) continue;
    ++valid;
    uint64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += m_xSlotRuns[s][i];
    if (sum == 0) continue;
    const double module = static_cast<double>(sum) / c_uiModulesInOneCodeword;
    double widths[8];
    for (int i = 0; i < 8; ++i) widths[i] = m_xSlotRuns[s][i] / module;
    for (int c = 0; c < 3; ++c) {
      double error = 0;
      GetClosestCodeword(widths, 3 * c, error);
      errors[c] += error;
    }
    reference += module / 3.0;
  }
  // The row is accepted only if at least half the slots were valid and its own cluster is both
  // within the permitted total and strictly the best.
  if (valid < m_uiSlotCount / 2) return false;
  const int c = ClusterIndex(cluster);
  const int o1 = (c + 1) % 3;
  const int o2 = (c + 2) % 3;
  return errors[c] < reference && errors[c] < errors[o1] && errors[c] < errors[o2];
}

// Merges one decoded line into this row. An indicator is taken from the first line that has one
// and is then kept, while a data value needs two lines that agree. Column counts may differ, so
// the right indicator is looked up at each row's own index.
void CPdf417Row::AddRowCodewords(const CPdf417Row& line) {
  const uint32_t n = std::min(m_uiDataColumns, line.m_uiDataColumns);
  const uint32_t right = m_uiDataColumns + 1;
  if (m_xuiValues[0] == c_uiUndecided && line.m_xuiValues[0] <= c_uiMaxCodewordValue) {
    m_xuiValues[0] = line.m_xuiValues[0];
    m_xucStates[0] = kConfirmed;
  }
  const uint32_t lineRight = line.m_uiDataColumns + 1;
  if (m_xuiValues[right] == c_uiUndecided && line.m_xuiValues[lineRight] < c_uiUndecided) {
    m_xuiValues[right] = line.m_xuiValues[lineRight];
    m_xucStates[right] = kConfirmed;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = line.m_xuiValues[1 + i];
    uint32_t& held = m_xuiValues[1 + i];
    uint8_t& state = m_xucStates[1 + i];
    if (v < c_uiUndecided) {
      if (state == kUndecided) {
        held = v;
        state = kSeenOnce;
      } else if (state == kSeenOnce) {
        // A second, different value cancels the first, and counting starts afresh: 5, 7, 7, 7 is
        // confirmed as 7 only by the last line. Confirmed values ignore later lines.
        if (held == v) {
          state = kConfirmed;
        } else {
          held = c_uiUndecided;
          state = kUndecided;
        }
      }
      continue;
    }
    // Data column i is in slot 2 + i, after the start pattern and the left indicator. Undecoded
    // slots get here whether they are valid or not, but their first six runs must all be present.
    const uint16_t* runs = line.m_xSlotRuns[2 + i];
    bool sixNonZero = true;
    for (int k = 0; k < 6; ++k) sixNonZero = sixNonZero && runs[k] != 0;
    if (!sixNonZero) continue;
    RunAccumulator* target = nullptr;
    // Complete slots and those left with six runs are summed apart, because their widths cover
    // different numbers of elements. A slot with a seventh run but no eighth goes to neither.
    if (runs[6] != 0 && runs[7] != 0) {
      target = &m_xEightRuns[i];
    } else if (runs[6] == 0) {
      target = &m_xSixRuns[i];
    }
    if (target == nullptr) continue;
    // Plain sums are enough, as decoding scales by the total width: a run of 10 and one of 12
    // simply add up to 22.
    for (int k = 0; k < 8; ++k) target->sums[k] = (target->used ? target->sums[k] : 0) + runs[k];
    target->used = true;
    ++target->lines;
  }
}

}  // namespace tnbc
