# LibRaw (its thread-safe build) reads the RAW plug-in's files.
if(NOT TARGET PkgConfig::TN_LIBRAW)
  pkg_check_modules(TN_LIBRAW REQUIRED IMPORTED_TARGET GLOBAL libraw_r)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_LIBRAW)
