include_guard(GLOBAL)

# libtiff: the codec library's CCITT Group 4 compression and TIFF codec are built on it, and
# the fax decoder's benchmark times it beside our own decoder.
if(NOT TARGET PkgConfig::TN_TIFF)
  pkg_check_modules(TN_TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_TIFF)
