# The deadline benchmark reads the tests' small legacy-engine data from the source folder.
target_compile_definitions(ocr_bench PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
