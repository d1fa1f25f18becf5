# OpenEXR (with Imath) reads and writes the EXR plug-in's files.
if(NOT TARGET OpenEXR::OpenEXR)
  find_package(OpenEXR REQUIRED CONFIG)
endif()
target_link_libraries(tnimageplug_obj PUBLIC OpenEXR::OpenEXR)
