// Processor features the filter library's hot loops may use. Every route gives the same
// results; the wide ones are only faster.
#pragma once

namespace tn::filters {

// True when the processor has AVX2 and its use is allowed.
bool HaveAvx2();

// Whether the AVX2 routes may be used where the processor has them (default true); the
// tests switch them off to run the baseline routes.
void AllowWideVectors(bool allow);

}  // namespace tn::filters
