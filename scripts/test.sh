#!/usr/bin/env bash
# Installs the dependencies, builds the libraries and tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Share the compiler cache between checkouts in different folders.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$top/build/test" -DCMAKE_BUILD_TYPE=Debug -DTN_SANITIZE=ON \
      -DTN_BUILD_TESTS=ON -DTN_BUILD_BENCH=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
cmake --build "$top/build/test" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$top/build/test" --output-on-failure -j "$(nproc)" --timeout 1800
