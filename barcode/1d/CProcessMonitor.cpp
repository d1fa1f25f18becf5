/*
 * Measures a scan's elapsed time against its limit, with the start taken once at construction.
 */
#include "barcode/1d/CProcessMonitor.h"

#include <chrono>
#include <cmath>

namespace tnbc {

int64_t CProcessMonitor::SteadyClockMs() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<int64_t>(ns) / 1000000;
}

CProcessMonitor::CProcessMonitor(double timeLimitMs_, Clock clock)
    : timeLimitMs(timeLimitMs_), startMs(0.0), clock_(clock) {
  if (timeLimitMs > 0.0) startMs = static_cast<double>(clock_());
}

bool CProcessMonitor::HasElapsed() const {
  // Comparisons with NaN are false, so without this test the next line would report no limit.
  if (std::isnan(timeLimitMs)) return true;
  if (!(timeLimitMs > 0.0)) return false;
  const double now = static_cast<double>(clock_());
  // Limit 500, start 1000: elapsed from 1500 on.
  return timeLimitMs - (now - startMs) <= 0.0;
}

}  // namespace tnbc
