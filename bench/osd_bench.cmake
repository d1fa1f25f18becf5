# The word refinement benchmark renders its word with the tests' script.
target_compile_definitions(osd_bench PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
