# Peer of the patch-scan benchmark: zxing-cpp when installed; the page script is found
# through the source folder.
target_compile_definitions(${name} PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
tn_bench_barcode_peers(${name} ZXING)
