# Little CMS 2: ICC profiles and colour transforms of the codec library.
if(NOT TARGET PkgConfig::TN_LCMS2)
  pkg_check_modules(TN_LCMS2 REQUIRED IMPORTED_TARGET GLOBAL lcms2)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_LCMS2)
