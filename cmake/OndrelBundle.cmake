# ondrel_add_bundle(<Target> SOURCES ... [LIBS ...])
# Builds one plug-in bundle as a shared object that exports exactly the three
# ABI functions, and records it for the suites that run on every bundle.
set(ONDREL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundles)

function(ondrel_add_bundle target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ondrel_exports ondrel_abi ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ONDREL_BUNDLE_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/abi/exports.map)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/abi/exports.map
    -Wl,--exclude-libs,ALL
    -Wl,--no-undefined
    -Wl,-z,defs)
  set_property(GLOBAL APPEND PROPERTY ONDREL_BUNDLES ${target})
endfunction()
