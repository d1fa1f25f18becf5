# libheif reads the HEIF plug-in's files.
if(NOT TARGET PkgConfig::TN_HEIF)
  pkg_check_modules(TN_HEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)
endif()
# libde265 also directly: the plug-in decodes HEVC data with a decoder of its own.
if(NOT TARGET PkgConfig::TN_DE265)
  pkg_check_modules(TN_DE265 REQUIRED IMPORTED_TARGET GLOBAL libde265)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_HEIF PkgConfig::TN_DE265)
