# Peer of the Micro QR and MaxiCode benchmark: zxing-cpp, read in the same process, when installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TN_BENCH_ZXING IMPORTED_TARGET zxing)
if(TN_BENCH_ZXING_FOUND)
  target_link_libraries(${name} PRIVATE PkgConfig::TN_BENCH_ZXING)
  target_compile_definitions(${name} PRIVATE TN_BENCH_HAVE_ZXING=1)
endif()
