/*
 * Copies the run lengths of a trace, counts them into one histogram per colour, and labels each
 * run with a digit for its width class. Colours alternate along the runs, so the parity of an
 * index tells the colour, and firstWhite_ fixes which parity is white. The constructor does the
 * copying and counting once; the two compute methods only read that state and write the caller's
 * digits, so several strategies can be tried on the same object.
 */
#include "barcode/1d/reader/CNormalizedRunsComputation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

// The bin count of one colour: its largest run plus one, never below the runs present.
uint32_t BinCount(const unsigned short* runs, unsigned count, unsigned firstIndex,
                  unsigned givenMax) {
  // Raising the given maximum to the longest run present gives every run of this colour a bin:
  // white runs 3 and 7 with a given maximum of 5 make 8 bins, 0 to 7.
  unsigned largest = givenMax;
  if (runs != nullptr) {
    for (unsigned i = firstIndex; i < count; i += 2) largest = std::max<unsigned>(largest, runs[i]);
  }
  return largest + 1;
}

char Label(unsigned run, const unsigned* t) {
  // The limits are inclusive and tested in ascending order: with 3, 6 and 9 a run of 3 is '0', 4
  // is '1' and 10 is '3'.
  if (run <= t[0]) return '0';
  if (run <= t[1]) return '1';
  if (run <= t[2]) return '2';
  return '3';
}

}  // namespace

CNormalizedRunsComputation::CNormalizedRunsComputation(const unsigned short* runs,
                                                       unsigned count, bool firstRunBlack,
                                                       unsigned maxWhite, unsigned maxBlack)
    : runCount_(runs != nullptr ? count : 0),
      runs_(nullptr),
      firstWhite_(firstRunBlack ? 1 : 0),
      white_(BinCount(runs, runCount_, firstRunBlack ? 1 : 0, maxWhite)),
      black_(BinCount(runs, runCount_, firstRunBlack ? 0 : 1, maxBlack)) {
  // One element is requested even for no runs, because malloc of zero bytes may return null, which
  // the next check would report as lack of memory.
  runs_ = static_cast<unsigned short*>(
      std::malloc((runCount_ == 0 ? 1 : runCount_) * sizeof(unsigned short)));
  if (runs_ == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  if (runCount_ != 0) std::memcpy(runs_, runs, runCount_ * sizeof(unsigned short));
  FeedHistogram(white_, runs_, runCount_, firstWhite_);
  FeedHistogram(black_, runs_, runCount_, 1 - firstWhite_);
}

CNormalizedRunsComputation::~CNormalizedRunsComputation() { std::free(runs_); }

void CNormalizedRunsComputation::FeedHistogram(CHistogram& histogram,
                                               const unsigned short* runs, unsigned count,
                                               unsigned firstIndex) {
  uint32_t* bins = histogram.GetBins();
  const uint32_t binCount = histogram.GetBinCount();
  for (unsigned i = firstIndex; i < count; i += 2) {
    // The bound matters for callers that bring their own histogram; the constructor's histograms
    // are sized to hold every run.
    if (runs[i] < binCount) ++bins[runs[i]];
  }
}

void CNormalizedRunsComputation::ChangeNormalizedRunsSingleColor(CNormalizedRuns& out,
                                                                 unsigned firstIndex,
                                                                 const unsigned short* runs,
                                                                 unsigned count,
                                                                 const unsigned* thresholds) {
  if (out.digits == nullptr) return;
  // Bounded by both the runs given and the room in the output, so a shorter output receives only
  // the leading runs.
  const unsigned n = std::min<unsigned>(count, out.count);
  for (unsigned i = firstIndex; i < n; i += 2) out.digits[i] = Label(runs[i], thresholds);
}

void CNormalizedRunsComputation::ComputeNormalizedRuns(
    CNormalizedRuns& out, const CHistogramThresholder& thresholder,
    const CClusterRange& clusterRange) const {
  // White and black are handled in separate passes over alternate indices, and together they fill
  // the output without gaps. Each colour gets its own limits, so a bar and a space of equal length
  // can receive different digits.
  for (int colour = 0; colour < 2; ++colour) {
    const bool white = colour == 0;
    const CHistogram& histogram = white ? white_ : black_;
    const int last = static_cast<int>(histogram.GetBinCount()) - 1;
    const int first = static_cast<int>(FirstOccupiedBin(histogram));
    const double width = white ? thresholder.GetWhiteClusterWidth(first, last)
                               : thresholder.GetBlackClusterWidth(first, last);
    unsigned t[3];
    thresholder.GetThresholds(t, histogram, clusterRange, width);
    // The class search uses the fractional width, the adjustment the whole part: a width of 2.75
    // is searched as 2.75 and adjusted as 2.
    const int truncated = static_cast<int>(std::trunc(width));
    if (white) {
      thresholder.AdjustWhiteThresholds(t, first, last, truncated);
    } else {
      thresholder.AdjustBlackThresholds(t, first, last, truncated);
    }
    ChangeNormalizedRunsSingleColor(out, white ? firstWhite_ : 1 - firstWhite_, runs_,
                                    runCount_, t);
  }
}

void CNormalizedRunsComputation::ComputeBinaryNormalizedRuns(CNormalizedRuns& out) const {
  if (out.digits == nullptr) return;
  const unsigned whiteLimit = white_.GetThresholdOfBimodalHisto();
  const unsigned blackLimit = black_.GetThresholdOfBimodalHisto();
  const unsigned n = std::min<unsigned>(runCount_, out.count);
  for (unsigned i = 0; i < n; ++i) {
    // With a black first run firstWhite_ is 1, so indices 1, 3, 5 are compared with the white
    // limit and 0, 2, 4 with the black one.
    const bool white = (i % 2) == (firstWhite_ % 2);
    out.digits[i] = runs_[i] > (white ? whiteLimit : blackLimit) ? '1' : '0';
  }
}

}  // namespace tnbc
