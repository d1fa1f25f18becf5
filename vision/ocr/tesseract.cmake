# Tesseract for the OCR engine of the vision library. The engine links Debian's shared
# libtesseract.so.5 and reaches the page state its recognition passes work on (the
# recognizer, block list and page result that the installed headers only forward-declare)
# through the internal headers of Debian's own source package of the same version,
# compiled with Debian's build settings (float LSTM arithmetic, legacy engine and graphics
# enabled). scripts/fetch-tesseract-source.sh puts that source in third_party/ (outside git).
pkg_check_modules(TN_TESSERACT REQUIRED IMPORTED_TARGET GLOBAL tesseract)

set(TN_TESSERACT_SOURCE_DIR "${CMAKE_SOURCE_DIR}/third_party/tesseract" CACHE PATH
    "Unpacked Debian source package of the installed Tesseract")
if(NOT EXISTS "${TN_TESSERACT_SOURCE_DIR}/src/ccmain/tesseractclass.h")
  message(STATUS "Fetching the Tesseract ${TN_TESSERACT_VERSION} source headers")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-tesseract-source.sh" "${TN_TESSERACT_SOURCE_DIR}"
    RESULT_VARIABLE tn_fetch_result)
  if(NOT tn_fetch_result EQUAL 0)
    message(FATAL_ERROR "Tesseract source headers missing in ${TN_TESSERACT_SOURCE_DIR}: "
                        "run scripts/install-deps.sh")
  endif()
endif()

# The configuration header of Debian's build, as far as the headers read it.
set(tn_tess_config "${CMAKE_BINARY_DIR}/tesseract-config")
file(MAKE_DIRECTORY "${tn_tess_config}")
file(CONFIGURE OUTPUT "${tn_tess_config}/config_auto.h" CONTENT
"// Debian's tesseract ${TN_TESSERACT_VERSION} build settings that its internal headers read.
#pragma once
#define FAST_FLOAT 1
// Legacy engine and graphics are enabled: DISABLED_LEGACY_ENGINE and GRAPHICS_DISABLED
// stay undefined.
")

# The headers alone serve the code that only names the OCR library's types; the library itself
# is linked by the OCR module's code (module/ocr_module.cmake), not by the vision library.
add_library(tn_tesseract_headers INTERFACE)
set(tn_tess_src "${TN_TESSERACT_SOURCE_DIR}/src")
target_include_directories(tn_tesseract_headers SYSTEM INTERFACE
  $<TARGET_PROPERTY:PkgConfig::TN_TESSERACT,INTERFACE_INCLUDE_DIRECTORIES>
  "${tn_tess_config}"
  "${tn_tess_src}/api" "${tn_tess_src}/arch" "${tn_tess_src}/ccmain"
  "${tn_tess_src}/ccstruct" "${tn_tess_src}/ccutil" "${tn_tess_src}/classify"
  "${tn_tess_src}/cutil" "${tn_tess_src}/dict" "${tn_tess_src}/lstm"
  "${tn_tess_src}/textord" "${tn_tess_src}/viewer" "${tn_tess_src}/wordrec")
target_compile_definitions(tn_tesseract_headers INTERFACE HAVE_CONFIG_H)
target_link_libraries(tn_tesseract_headers INTERFACE tn::leptonica)

add_library(tn_tesseract_internal INTERFACE)
target_link_libraries(tn_tesseract_internal INTERFACE tn_tesseract_headers PkgConfig::TN_TESSERACT)

target_link_libraries(tnvision_obj PUBLIC tn_tesseract_headers)

# The library's OpenMP runtime (libgomp, which Debian's libtesseract links): the engine keeps
# the recognizer's parallel regions on the calling thread through it (CallingThreadOnly.h).
# Only the runtime is linked; the engine's own code is not compiled for OpenMP.
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(tnvision_obj PUBLIC ${OpenMP_CXX_LIBRARIES})
