# libwebp decodes and encodes the WebP plug-in's bitstreams; its mux library handles the
# container and its ICCP, XMP and EXIF chunks.
if(NOT TARGET PkgConfig::TN_WEBP)
  pkg_check_modules(TN_WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpmux)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_WEBP)
