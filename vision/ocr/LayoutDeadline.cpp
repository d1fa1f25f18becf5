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

// The layout's CPU time against the page read's, least of the ratios measured: every page
// segmentation mode on English (LSTM) and on a legacy model, over pages of text (150-600 dpi,
// 6-24 pt, one to three columns), flat tints and dithered photos (ordered, halftone and error
// diffusion dithers), halftones, noise of 1-99 % ink, blank and black pages, rulings, bars,
// checkerboards, strips 1-8 pixels high and rows up to 32000 columns, on a loaded machine.
// The least was 100 (a row of 20000 black pixels; on A4 pages 128, a blank page at 600 dpi);
// taken at a quarter of that.
constexpr double kLayoutPerPageRead = 25;

// Passes timed at most. A pass that leaves the layout time to end before the deadline is the
// last.
constexpr int kPassesTimed = 3;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Leptonica's comparison of a page with itself, timed on the calling thread's CPU clock. It
// reads the page a 32-pixel word at a time and finds every word equal, so its time follows the
// page's size and the machine, not what the page holds (Leptonica's count of the ink, by
// contrast, skips blank words and takes three times as long on a page of sparse specks). The
// quickest pass less the clock's own quickest time between two readings (a system call) is the
// pass's time: taking the quickest leaves out what else ran on the core meanwhile.
class PageReadTimes {
 public:
  explicit PageReadTimes(Pix* page) : page_(page) {}

  // Times one more pass; false where the page cannot be read (none, or not 1 bit deep).
  bool Add() {
    if (page_ == nullptr || pixGetDepth(page_) != 1) return false;
    l_int32 same = 0;
    const double before = ThreadCpuSeconds();
    const double start = ThreadCpuSeconds();
    if (pixEqual(page_, page_, &same) != 0) return false;
    const double end = ThreadCpuSeconds();
    quickestClock_ = std::min(quickestClock_, start - before);
    quickestPass_ = std::min(quickestPass_, end - start);
    return true;
  }
  double Seconds() const { return std::max(quickestPass_ - quickestClock_, 0.0); }

 private:
  Pix* page_;
  double quickestClock_ = std::numeric_limits<double>::infinity();
  double quickestPass_ = std::numeric_limits<double>::infinity();
};

bool HasDeadline(const tesseract::ETEXT_DESC& monitor) {
  return monitor.end_time.time_since_epoch() != Clock::duration::zero();
}

}  // namespace

double LeastLayoutSeconds(Pix* page) {
  PageReadTimes times(page);
  for (int i = 0; i < kPassesTimed; ++i)
    if (!times.Add()) return 0;
  return kLayoutPerPageRead * times.Seconds();
}

bool LayoutOutlastsDeadline(Pix* page, const tesseract::ETEXT_DESC& monitor) {
  if (!HasDeadline(monitor)) return false;
  if (monitor.deadline_exceeded()) return true;
  PageReadTimes times(page);
  for (int i = 0; i < kPassesTimed; ++i) {
    if (!times.Add()) return false;
    const std::chrono::duration<double> least(kLayoutPerPageRead * times.Seconds());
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
