# libjbig2dec: the reference decoder that the JBIG2 benchmark times beside ours, and the
# library the PDF JBIG2 decoder builds on. Debian ships no pkg-config file for it.
if(NOT TARGET tn::jbig2dec)
  find_path(TN_JBIG2DEC_INCLUDE_DIR jbig2.h)
  find_library(TN_JBIG2DEC_LIBRARY jbig2dec)
  if(NOT TN_JBIG2DEC_INCLUDE_DIR OR NOT TN_JBIG2DEC_LIBRARY)
    message(FATAL_ERROR "libjbig2dec not found (Debian package libjbig2dec0-dev)")
  endif()
  add_library(tn::jbig2dec UNKNOWN IMPORTED GLOBAL)
  set_target_properties(tn::jbig2dec PROPERTIES
    IMPORTED_LOCATION ${TN_JBIG2DEC_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TN_JBIG2DEC_INCLUDE_DIR})
  target_link_libraries(tnimageplug_obj PUBLIC tn::jbig2dec)
endif()
