# EXIF blocks are encoded through Exiv2 and TIFF EXIF/GPS directories move through libtiff:
# both are linked into the codec library. Hooks are included in glob order, so every find
# is guarded against a definition made by another hook.
if(NOT TARGET PkgConfig::TN_EXIV2)
  pkg_check_modules(TN_EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
endif()
if(NOT TARGET PkgConfig::TN_TIFF)
  pkg_check_modules(TN_TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_EXIV2 PkgConfig::TN_TIFF)
