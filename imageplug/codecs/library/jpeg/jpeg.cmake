# libjpeg-turbo (the version-62 interface) decodes and encodes the JPEG plug-in's files.
if(NOT TARGET PkgConfig::TN_JPEG)
  pkg_check_modules(TN_JPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_JPEG)
