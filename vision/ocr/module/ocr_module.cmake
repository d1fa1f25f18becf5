# The OCR module. All the code bound to the OCR library (Tesseract, with libcurl, libarchive,
# ICU, GnuTLS and the rest of its dependencies) is built as a private module beside the vision
# library (tnvision-ocr.so in the same output folder), so that opening the library does not
# load and relocate it: the library opens the module when an OCR export first needs it
# (module/OcrForwarders.cpp). MICR, marks, components and the content analysis never do.
#
# The static twin that tests and benchmarks link keeps this code compiled in; only the shared
# library uses the forwarders.
set(TN_VISION_OCR_MODULE_SOURCES
  TessBaseAPIEx.cpp RecognitionPasses.cpp OrientationDetection.cpp CTesseractResultParser.cpp
  CMemoryOutput.cpp TovanicTesseract.cpp tess_exports.cpp orientation_exports.cpp
  LayoutOcr.cpp InWordDeadline.cpp LayoutDeadline.cpp WordLimits.cpp)
set(TN_VISION_OCR_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tn_vision_ocr_module)
  set(ocr ${CMAKE_SOURCE_DIR}/vision/ocr)
  set(dir ${TN_VISION_OCR_MODULE_DIR})
  set(moved)
  foreach(f ${TN_VISION_OCR_MODULE_SOURCES})
    list(APPEND moved ${ocr}/${f})
  endforeach()

  # The module's code and the forwarding layer leave the common object library.
  get_target_property(srcs tnvision_obj SOURCES)
  set(kept)
  foreach(s ${srcs})
    if(NOT s IN_LIST moved AND NOT s MATCHES "^${dir}/")
      list(APPEND kept ${s})
    endif()
  endforeach()
  set_property(TARGET tnvision_obj PROPERTY SOURCES ${kept})

  add_library(tnvision_ocr_obj OBJECT ${moved})
  # Include folders and definitions come with the common target, the OCR library with its own.
  target_link_libraries(tnvision_ocr_obj PUBLIC tnvision_obj tn_tesseract_internal)
  target_sources(tnvision_static PRIVATE $<TARGET_OBJECTS:tnvision_ocr_obj>)
  target_link_libraries(tnvision_static PUBLIC tnvision_ocr_obj)

  # The shared library: the forwarders and the module loader, and only the libraries its own
  # code calls (no OCR library).
  target_sources(tnvision PRIVATE ${dir}/OcrForwarders.cpp
                                  ${CMAKE_SOURCE_DIR}/common/modules/ModuleLoader.cpp)
  target_link_libraries(tnvision PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(tnvision PRIVATE -Wl,--as-needed)

  # The module calls the library's exported Leptonica bridge; the result record it fills is
  # compiled into both.
  add_library(tnvision_ocr MODULE $<TARGET_OBJECTS:tnvision_ocr_obj> ${dir}/OcrModuleEntry.cpp
              ${ocr}/CTesseractResult.cpp)
  target_link_libraries(tnvision_ocr PRIVATE tnvision_ocr_obj tnvision)
  target_link_options(tnvision_ocr PRIVATE
    -Wl,--version-script=${dir}/ocr_module.map -Wl,--no-undefined -Wl,--as-needed
    -Wl,--exclude-libs,ALL)
  set_target_properties(tnvision_ocr PROPERTIES
    PREFIX "" OUTPUT_NAME tnvision-ocr
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LINK_DEPENDS ${dir}/ocr_module.map)
  add_custom_target(tnvision_modules)
  add_dependencies(tnvision_modules tnvision_ocr)
endfunction()
tn_vision_ocr_module()
