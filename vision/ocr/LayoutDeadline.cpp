#include "vision/ocr/LayoutDeadline.h"

#include <leptonica/allheaders.h>
#include <tesseract/ocrclass.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace tn::ocr {

namespace {

using Clock = std::chrono::steady_clock;

// The layout's CPU time against the ink count's, least of the ratios measured: every page
// segmentation mode on English (LSTM) and on a legacy model, over pages of text (150-600 dpi,
// 6-24 pt, one to three columns), flat tints and dithered photos (ordered, halftone and error
// diffusion dithers), halftones, noise of 1-99 % ink, blank and black pages, rulings, bars,
// checkerboards, strips 1-8 pixels high and rows up to 32000 columns, on a loaded machine.
// The least was 60 (a black page); taken at a quarter of that.
constexpr double kLayoutPerInkCount = 15;

// Ink counts timed at most. A count that leaves the layout time to end before the deadline is
// the last.
constexpr int kInkCountsTimed = 3;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counts of the ink of a page timed on the calling thread's CPU clock. The quickest count less
// the clock's own quickest time between two readings (a system call) is the count's time:
// taking the quickest leaves out what else ran on the core meanwhile.
class InkCountTimes {
 public:
  explicit InkCountTimes(Pix* page) : page_(page) {}

  // Times one more count; false where the page cannot be counted (none, or not 1 bit deep).
  bool Add() {
    if (page_ == nullptr || pixGetDepth(page_) != 1) return false;
    // Leptonica's table of the ink of a byte, made once: the count alone is timed.
    static l_int32* const inkOfByte = makePixelSumTab8();
    if (inkOfByte == nullptr) return false;
    l_int32 ink = 0;
    const double before = ThreadCpuSeconds();
    const double start = ThreadCpuSeconds();
    if (pixCountPixels(page_, &ink, inkOfByte) != 0) return false;
    const double end = ThreadCpuSeconds();
    quickestClock_ = std::min(quickestClock_, start - before);
    quickestCount_ = std::min(quickestCount_, end - start);
    return true;
  }
  double Seconds() const { return std::max(quickestCount_ - quickestClock_, 0.0); }

 private:
  Pix* page_;
  double quickestClock_ = std::numeric_limits<double>::infinity();
  double quickestCount_ = std::numeric_limits<double>::infinity();
};

bool HasDeadline(const tesseract::ETEXT_DESC& monitor) {
  return monitor.end_time.time_since_epoch() != Clock::duration::zero();
}

}  // namespace

double LeastLayoutSeconds(Pix* page) {
  InkCountTimes times(page);
  for (int i = 0; i < kInkCountsTimed; ++i)
    if (!times.Add()) return 0;
  return kLayoutPerInkCount * times.Seconds();
}

bool LayoutOutlastsDeadline(Pix* page, const tesseract::ETEXT_DESC& monitor) {
  if (!HasDeadline(monitor)) return false;
  if (monitor.deadline_exceeded()) return true;
  InkCountTimes times(page);
  for (int i = 0; i < kInkCountsTimed; ++i) {
    if (!times.Add()) return false;
    const std::chrono::duration<double> least(kLayoutPerInkCount * times.Seconds());
    if (Clock::now() + std::chrono::duration_cast<Clock::duration>(least) <= monitor.end_time)
      return false;
  }
  return true;
}

void AwaitDeadline(const tesseract::ETEXT_DESC& monitor) {
  if (!HasDeadline(monitor)) return;
  while (!monitor.deadline_exceeded())
    std::this_thread::sleep_until(monitor.end_time + std::chrono::microseconds(1));
}

}  // namespace tn::ocr
