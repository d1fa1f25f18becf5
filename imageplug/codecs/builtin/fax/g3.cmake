include_guard(GLOBAL)

# libtiff's C++ stream interface (libtiffxx): the Group 4 compression writes and reads its
# TIFF through standard string streams.
if(NOT TARGET PkgConfig::TN_TIFF)
  pkg_check_modules(TN_TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
endif()
find_library(TN_TIFFXX_LIBRARY NAMES tiffxx REQUIRED)
target_link_libraries(tnimageplug_obj PUBLIC ${TN_TIFFXX_LIBRARY} PkgConfig::TN_TIFF)
