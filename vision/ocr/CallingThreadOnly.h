// Keeps the OCR library on the calling thread. Debian's libtesseract is built with OpenMP and
// runs parts of its line recognizer in teams of threads, which stay alive after the region
// and spin while they wait; on a busy machine one page then takes minutes and a deadline
// cannot hold. While an object of this class lives, no parallel region started on this
// thread gets more than one thread: the thread's OpenMP limit on active parallel levels is
// set to 0 and put back to the caller's value afterwards, so a host that uses OpenMP itself
// keeps its own setting (the limit belongs to the calling thread alone).
#pragma once

#include <omp.h>

namespace tn::ocr {

class CallingThreadOnly {
 public:
  CallingThreadOnly() noexcept : saved_(omp_get_max_active_levels()) {
    omp_set_max_active_levels(0);
  }
  ~CallingThreadOnly() { omp_set_max_active_levels(saved_); }
  CallingThreadOnly(const CallingThreadOnly&) = delete;
  CallingThreadOnly& operator=(const CallingThreadOnly&) = delete;

 private:
  int saved_;
};

}  // namespace tn::ocr
