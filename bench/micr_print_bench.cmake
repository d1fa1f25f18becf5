# The benchmark runs the print model from the source tree.
target_compile_definitions(micr_print_bench PRIVATE TN_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
