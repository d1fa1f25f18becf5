# Peers of the page-scan benchmark: zxing-cpp and zbar when installed; the corpus script and
# the pictures are found through the source folder; an earlier build of the library may be
# loaded beside ours as a reference (dlopen).
target_compile_definitions(${name} PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
tn_bench_barcode_peers(${name} ZXING ZBAR)
