# CLI11 for the WebAssembly build. The parser is header-only, so the host's
# package serves; but its include folder is the host's /usr/include, whose C
# library would take the place of the toolchain's own. Only the parser's own
# folder is put on the path, through a link in the build tree.
set(TAVEMOR_CLI11_HEADERS "/usr/include/CLI" CACHE PATH "the host's CLI11 headers (CLI.hpp)")
if(NOT EXISTS "${TAVEMOR_CLI11_HEADERS}/CLI.hpp")
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "no CLI.hpp in ${TAVEMOR_CLI11_HEADERS} (Debian: libcli11-dev)")
  return()
endif()
if(NOT TARGET CLI11::CLI11)
  set(tavemor_cli11_include "${CMAKE_BINARY_DIR}/cli11-include")
  file(MAKE_DIRECTORY "${tavemor_cli11_include}")
  file(CREATE_LINK "${TAVEMOR_CLI11_HEADERS}" "${tavemor_cli11_include}/CLI" SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "${tavemor_cli11_include}")
endif()
set(CLI11_FOUND TRUE)
