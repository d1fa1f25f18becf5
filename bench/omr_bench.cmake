# The benchmark runs its input generator and OpenCV peer from the source tree.
target_compile_definitions(omr_bench PRIVATE TN_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
