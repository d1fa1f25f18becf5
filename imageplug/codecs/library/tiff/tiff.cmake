# The TIFF plug-in reads and writes through libtiff (also linked for the TIFF metadata
# helpers of the core). Hooks are included in glob order, so the find is guarded.
if(NOT TARGET PkgConfig::TN_TIFF)
  pkg_check_modules(TN_TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_TIFF)
