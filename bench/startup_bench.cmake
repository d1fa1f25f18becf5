# The start-up benchmark runs a tiny host program in fresh processes; it opens the shared
# libraries (and the codec library's modules) from the build's library folder.
add_executable(startup_loader ${CMAKE_CURRENT_SOURCE_DIR}/startup_loader.c)
target_link_libraries(startup_loader PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${name} startup_loader tnimageplug tnimageplug_modules tnvision tnvision_modules)
target_compile_definitions(${name} PRIVATE
  TN_STARTUP_LOADER="$<TARGET_FILE:startup_loader>" TN_LIBRARY_DIR="${CMAKE_BINARY_DIR}/lib")
