// The robustness sweeps change size fields at random, which can ask for very large
// bitmaps. Under the address sanitizer such allocations fail (null) instead of reserving
// gigabytes, so the sweeps exercise the allocation-failure paths and stay fast.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=512";
}
