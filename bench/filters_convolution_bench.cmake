# The benchmark runs the page generator and its OpenCV / ImageMagick peer from the source tree.
target_compile_definitions(filters_convolution_bench PRIVATE TN_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
