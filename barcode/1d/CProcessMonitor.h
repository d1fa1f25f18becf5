// The time limit of one scan, read from the steady clock in whole milliseconds.
#pragma once

#include <cstdint>

namespace tnbc {

// Status of a scan or pass ended by its time limit (results stored so far stay).
constexpr int32_t kStatusTimeLimit = 19;

class CProcessMonitor {
 public:
  // Milliseconds of a monotonic clock (integer nanoseconds / 1,000,000).
  using Clock = int64_t (*)();

  // A limit <= 0 means none; the clock is read only when the limit is > 0.
  explicit CProcessMonitor(double timeLimitMs_, Clock clock = &SteadyClockMs);

  // True when the limit has passed, or at once when the limit is not a number.
  bool HasElapsed() const;

  static int64_t SteadyClockMs();

  double timeLimitMs;
  double startMs;

 private:
  Clock clock_;
};

}  // namespace tnbc
