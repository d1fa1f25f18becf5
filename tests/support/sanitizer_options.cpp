// Sanitizer settings compiled into every test program, so that a test behaves the same
// under ctest, scripts/test.sh or run on its own: the allocation-failure tests need malloc
// to return null instead of aborting, leaks are reported, and undefined behaviour stops the
// program. Options given in the environment (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) are
// read after these and win. Without the sanitizers nothing calls these functions. They are
// weak: a test program that needs other defaults defines its own.
#define TN_SANITIZER_DEFAULTS __attribute__((visibility("default"), used, weak))

extern "C" {

TN_SANITIZER_DEFAULTS const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1:allocator_may_return_null=1";
}

TN_SANITIZER_DEFAULTS const char* __lsan_default_options() {
  return "suppressions=" TN_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}

TN_SANITIZER_DEFAULTS const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

}  // extern "C"
