# Shared settings for every target of our own.
function(kestova_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
endfunction()

# kestova_library(name SOURCES ... LIBS ...): one static library per subsystem folder.
function(kestova_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  kestova_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()
