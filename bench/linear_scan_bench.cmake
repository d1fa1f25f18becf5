# Peers of the page-scan benchmark: zxing-cpp and zbar when installed; the corpus script is
# found through the source folder.
target_compile_definitions(${name} PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
tn_bench_barcode_peers(${name} ZXING ZBAR)
