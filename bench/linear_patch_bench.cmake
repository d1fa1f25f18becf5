# Peer of the patch-scan benchmark: zxing-cpp when installed; the page script is found
# through the source folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TN_BENCH_ZXING IMPORTED_TARGET zxing)
target_compile_definitions(${name} PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
if(TN_BENCH_ZXING_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::TN_BENCH_ZXING)
  target_compile_definitions(${name} PRIVATE TN_BENCH_HAVE_ZXING=1)
endif()
