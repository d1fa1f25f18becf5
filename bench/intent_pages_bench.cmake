# The pages come from the tests' page generator in the source tree.
target_compile_definitions(intent_pages_bench PRIVATE TN_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
