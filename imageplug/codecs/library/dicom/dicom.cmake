# GDCM decodes the DICOM plug-in's files (pixel data and the text of data elements).
if(NOT TARGET gdcmMSFF)
  find_package(GDCM REQUIRED CONFIG)
endif()
target_link_libraries(tnimageplug_obj PUBLIC gdcmMSFF gdcmDSED gdcmCommon)
