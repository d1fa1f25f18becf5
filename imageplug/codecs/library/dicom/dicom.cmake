# GDCM decodes the DICOM plug-in's files (pixel data and the text of data elements).
if(NOT TARGET gdcmMSFF)
  find_package(GDCM REQUIRED CONFIG)
endif()
target_link_libraries(tnimageplug_obj PUBLIC gdcmMSFF gdcmDSED gdcmCommon)
# OpenJPEG tries each JPEG 2000 frame before GDCM decodes it (GDCM leaks on failing frames).
if(NOT TARGET PkgConfig::TN_OPENJPEG)
  pkg_check_modules(TN_OPENJPEG REQUIRED IMPORTED_TARGET GLOBAL libopenjp2)
endif()
target_link_libraries(tnimageplug_obj PUBLIC PkgConfig::TN_OPENJPEG)
# GDCM's object base class has only inline virtual functions: the sanitizer's vptr checks
# would emit its type information, with GDCM's default visibility, into our library.
if(TN_SANITIZE)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/PluginDICOM.cpp
                              TARGET_DIRECTORY tnimageplug_obj
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
