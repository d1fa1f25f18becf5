# Codec modules. The code bound to the largest back-end libraries is built as private modules
# beside the codec library (tnimageplug-<name>.so in the same output folder), so that opening
# the library does not load and relocate GDCM, LibRaw, libheif, OpenEXR and Exiv2 with all
# their dependencies and static tables: the library's registry lists every format from the
# start and opens a module when a file of its format is first validated, loaded or saved, or
# when an EXIF block is first written (DeferredPlugins.cpp).
#
# The static twin that tests and benchmarks link keeps this code compiled in, with the
# plug-ins' own Init functions; only the shared library uses the forwarding entries.
set(TN_IMAGEPLUG_MODULES dicom exr heif raw exif)
# The sources of each module (folders below imageplug/, or single files).
set(TN_IMAGEPLUG_MODULE_SOURCES_dicom codecs/library/dicom/)
set(TN_IMAGEPLUG_MODULE_SOURCES_exr codecs/library/exr/)
set(TN_IMAGEPLUG_MODULE_SOURCES_heif codecs/library/heif/)
set(TN_IMAGEPLUG_MODULE_SOURCES_raw codecs/library/raw/)
set(TN_IMAGEPLUG_MODULE_SOURCES_exif core/metadata/ExifWriter.cpp)
set(TN_IMAGEPLUG_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tn_imageplug_modules)
  set(top ${CMAKE_SOURCE_DIR}/imageplug)
  set(dir ${TN_IMAGEPLUG_MODULE_DIR})

  # The module plug-ins and the loading layer leave the common object library.
  get_target_property(srcs tnimageplug_obj SOURCES)
  set(kept)
  foreach(s ${srcs})
    set(moved FALSE)
    foreach(m ${TN_IMAGEPLUG_MODULES})
      foreach(part ${TN_IMAGEPLUG_MODULE_SOURCES_${m}})
        string(FIND "${s}" "${top}/${part}" at)
        if(at EQUAL 0)
          set(moved TRUE)
        endif()
      endforeach()
    endforeach()
    if(s MATCHES "^${dir}/")
      set(moved TRUE)
    endif()
    if(NOT moved)
      list(APPEND kept ${s})
    endif()
  endforeach()
  set_property(TARGET tnimageplug_obj PROPERTY SOURCES ${kept})

  # The shared library: forwarding entries and the module loader, and only the libraries
  # its own code calls.
  target_sources(tnimageplug PRIVATE ${dir}/DeferredPlugins.cpp
                                     ${CMAKE_SOURCE_DIR}/common/modules/ModuleLoader.cpp)
  target_link_libraries(tnimageplug PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(tnimageplug PRIVATE -Wl,--as-needed)

  add_custom_target(tnimageplug_modules)
  foreach(m ${TN_IMAGEPLUG_MODULES})
    set(msrcs)
    foreach(part ${TN_IMAGEPLUG_MODULE_SOURCES_${m}})
      if(part MATCHES "/$")
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${top}/${part}*.cpp)
        list(APPEND msrcs ${found})
      else()
        list(APPEND msrcs ${top}/${part})
      endif()
    endforeach()
    add_library(tnimageplug_${m}_obj OBJECT ${msrcs})
    # Include folders, definitions and back-end libraries come with the common target.
    target_link_libraries(tnimageplug_${m}_obj PUBLIC tnimageplug_obj)
    if(TN_SANITIZE)
      # The sanitizer's vptr checks would need the type information of the library's
      # registry classes, which a module does not link.
      target_compile_options(tnimageplug_${m}_obj PRIVATE -fno-sanitize=vptr)
    endif()

    target_sources(tnimageplug_static PRIVATE $<TARGET_OBJECTS:tnimageplug_${m}_obj>)
    target_link_libraries(tnimageplug_static PUBLIC tnimageplug_${m}_obj)

    string(TOUPPER ${m} upper)
    add_library(tnimageplug_${m} MODULE $<TARGET_OBJECTS:tnimageplug_${m}_obj>
                ${dir}/ModuleEntry.cpp)
    target_link_libraries(tnimageplug_${m} PRIVATE tnimageplug_${m}_obj tnimageplug)
    target_compile_definitions(tnimageplug_${m} PRIVATE TN_MODULE_NAME="${m}" TN_MODULE_${upper})
    if(NOT m STREQUAL "exif")
      target_compile_definitions(tnimageplug_${m} PRIVATE TN_MODULE_INIT=Init${upper})
    endif()
    target_link_options(tnimageplug_${m} PRIVATE
      -Wl,--version-script=${dir}/module.map -Wl,--no-undefined -Wl,--as-needed
      -Wl,--exclude-libs,ALL)
    set_target_properties(tnimageplug_${m} PROPERTIES
      PREFIX "" OUTPUT_NAME tnimageplug-${m}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      LINK_DEPENDS ${dir}/module.map)
    add_dependencies(tnimageplug_modules tnimageplug_${m})
  endforeach()
endfunction()
tn_imageplug_modules()
