# The tag-table test checks our tables against Exiv2's own tag list, so its program links
# libexiv2 (the library itself does not need it for this).
if(NOT TARGET PkgConfig::TN_EXIV2)
  pkg_check_modules(TN_EXIV2 IMPORTED_TARGET GLOBAL exiv2)
endif()

function(tn_core_link_test_oracles)
  if(TARGET test_imageplug_core AND TARGET PkgConfig::TN_EXIV2)
    target_link_libraries(test_imageplug_core PRIVATE PkgConfig::TN_EXIV2)
    target_compile_definitions(test_imageplug_core PRIVATE TN_HAVE_EXIV2=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tn_core_link_test_oracles)
