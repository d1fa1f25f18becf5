# Peers of the QR benchmark: zxing-cpp and zbar, linked, when installed; the text pages come
# from the tests' page generator in the source tree.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TN_BENCH_ZBAR IMPORTED_TARGET zbar)
pkg_check_modules(TN_BENCH_ZXING IMPORTED_TARGET zxing)
if(TN_BENCH_ZBAR_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::TN_BENCH_ZBAR)
  target_compile_definitions(${name} PRIVATE TN_BENCH_HAVE_ZBAR=1)
endif()
if(TN_BENCH_ZXING_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::TN_BENCH_ZXING)
  target_compile_definitions(${name} PRIVATE TN_BENCH_HAVE_ZXING=1)
endif()
