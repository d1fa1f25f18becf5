// One read's runs as width-class digits: '0' narrow / '1' wide for the narrow-wide
// symbologies, '0' + modules - 1 for the module symbologies. Runs alternate bar, space, ...,
// the first run being a bar. The holder owns the buffer (freed with free).
#pragma once

#include <cstdint>

namespace tnbc {

struct CNormalizedRuns {
  uint32_t count = 0;
  char* buffer = nullptr;
  char* digits = nullptr;  // start of buffer; not NUL-terminated

  CNormalizedRuns() = default;
  CNormalizedRuns(const CNormalizedRuns&) = delete;
  CNormalizedRuns& operator=(const CNormalizedRuns&) = delete;
  ~CNormalizedRuns();

  // Gives the record `count` zeroed digit bytes (throws status 10 when memory runs out).
  void Resize(uint32_t newCount);
  // Frees the buffer; count 0.
  void Free();
};

}  // namespace tnbc
