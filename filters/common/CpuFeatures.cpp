/*
 * Answers whether AVX2 code may run, combining a processor check made once with a switch shared by
 * all callers.
 */
#include "filters/common/CpuFeatures.h"

namespace tn::filters {

namespace {
bool g_allowWide = true;
}  // namespace

bool HaveAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool have = __builtin_cpu_supports("avx2");
  return have && g_allowWide;
#else
  return false;
#endif
}

void AllowWideVectors(bool allow) { g_allowWide = allow; }

}  // namespace tn::filters
