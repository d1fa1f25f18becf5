# tn_library(NAME DIRS <flat dirs> RDIRS <recursive dirs> DEPS <targets>)
#
# Builds one object library from the listed folders, a SHARED deliverable from it and a
# STATIC twin that the tests and benchmarks link (the shared one hides everything but
# its exports). Every library gets its own copy of shared folders.
function(tn_library name)
  cmake_parse_arguments(A "" "" "DIRS;RDIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  foreach(d ${A_RDIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no sources")
  endif()
  add_library(${name}_obj OBJECT ${srcs})
  target_include_directories(${name}_obj PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name}_obj PUBLIC TN_LIBRARY_${name})
  target_link_libraries(${name}_obj PUBLIC ${A_DEPS})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_link_libraries(${name} PRIVATE ${name}_obj)
  # Each library binds its calls to its own copy of the shared helpers.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_link_libraries(${name}_static PUBLIC ${name}_obj)
endfunction()
