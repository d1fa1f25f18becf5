# The zlib helpers of the codec library call zlib (compress2, inflate, crc32).
if(NOT TARGET PkgConfig::TN_ZLIB)
  pkg_check_modules(TN_ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_ZLIB)
