# The system libraries the binaries map only when a command first calls into one, not at start
# (platform/dos/lazy_library.h). Each has one home: a source file of definitions that forward to
# the library. The binaries do not link these libraries, so the package's Depends, which
# dpkg-shlibdeps computes from what they link, would not name them: each is declared here with
# its package, and cmake/package.cmake adds them to the Depends.

# qb_loaded_library(SOURCE file LIBRARY path PACKAGE "name (>= version)"): `file` (relative to
# the calling folder) is the library's home, `path` the library the build found (its soname is
# the name loaded at run time, the name a link would have recorded; of a list, as pkg-config
# gives one, the first: libical's names libicalss and libicalvcal after it, used by nobody).
# The home is compiled with QB_LIBRARY_FILE, the soname, and QB_LIBRARY_PACKAGE, the package's
# name for the message given when the library is missing. The global properties
# QB_LOADED_PACKAGES (each package with its version, for the Depends) and QB_LOADED_LIBRARIES
# (SONAME=PACKAGE, for the tests) list them.
function(qb_loaded_library)
  cmake_parse_arguments(L "" "SOURCE;LIBRARY;PACKAGE" "" ${ARGN})
  list(GET L_LIBRARY 0 library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT dump MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "cannot read the soname of ${library} with ${CMAKE_OBJDUMP}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  string(REGEX REPLACE " .*" "" package "${L_PACKAGE}")
  set_property(SOURCE ${L_SOURCE} APPEND PROPERTY COMPILE_DEFINITIONS
               QB_LIBRARY_FILE="${soname}" QB_LIBRARY_PACKAGE="${package}")
  set_property(GLOBAL APPEND PROPERTY QB_LOADED_PACKAGES "${L_PACKAGE}")
  set_property(GLOBAL APPEND PROPERTY QB_LOADED_LIBRARIES "${soname}=${package}")
endfunction()
