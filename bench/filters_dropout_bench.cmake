# The benchmark runs its input generator and its OpenCV / ImageMagick peer from the source tree.
target_compile_definitions(filters_dropout_bench PRIVATE TN_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
