# The top-level hook glob reaches three folders deep; this forwards to the fax folder's hook.
include(${CMAKE_CURRENT_LIST_DIR}/fax/fax.cmake)
