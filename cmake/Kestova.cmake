# Shared settings for every target of our own.
function(kestova_defaults target)
  # Unity builds include sources into one file, where a source's own types
  # in an anonymous namespace look to g++ as if a header used them.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-subobject-linkage)
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
endfunction()

# kestova_library(name SOURCES ... LIBS ...): one static library per subsystem folder.
function(kestova_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  kestova_defaults(${name})
  # A folder's sources compile as a few unity files: most of a source's
  # compile time is parsing the same Qt and project headers.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()
