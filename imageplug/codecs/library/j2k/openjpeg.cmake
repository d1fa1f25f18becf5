# OpenJPEG decodes and encodes the J2K, JP2 and JP2STREAM plug-ins' files.
if(NOT TARGET PkgConfig::TN_OPENJPEG)
  pkg_check_modules(TN_OPENJPEG REQUIRED IMPORTED_TARGET GLOBAL libopenjp2)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_OPENJPEG)
