# libpng reads and writes the PNG plug-in's files.
if(NOT TARGET PkgConfig::TN_PNG)
  pkg_check_modules(TN_PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_PNG)
