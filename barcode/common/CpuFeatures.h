// Processor features the barcode readers' hot loops may use, each asked once. Every route
// gives the same results; the wide ones are only faster.
#pragma once

namespace tnbc {

// True when the processor has AVX2.
inline bool HaveAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
#else
  return false;
#endif
}

}  // namespace tnbc
