# Peer of the OCR binarization benchmark: Leptonica's Sauvola binarization (linked); the page
# script is found through the source folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TN_BENCH_LEPT REQUIRED IMPORTED_TARGET lept)
target_link_libraries(${name} PRIVATE PkgConfig::TN_BENCH_LEPT)
target_compile_definitions(${name} PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
