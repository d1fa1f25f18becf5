// Two 32-bit integers passed by value in one 8-byte argument of the vision library's exports;
// the first member is the low half.
#pragma once

#include <cstdint>

struct Int32Pair {
  int32_t first;
  int32_t second;
};

static_assert(sizeof(Int32Pair) == 8, "one 8-byte argument");
