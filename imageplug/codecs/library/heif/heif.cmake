# libheif (with its libde265 HEVC decoder) reads the HEIF plug-in's files.
if(NOT TARGET PkgConfig::TN_HEIF)
  pkg_check_modules(TN_HEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_HEIF)
