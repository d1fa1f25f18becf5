# The RAW development benchmark writes its DNG with the test fixture script.
target_compile_definitions(${name} PRIVATE TN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
