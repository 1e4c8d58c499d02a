# The Debian package (make package): both programs in bin/, the shipped program files in
# share/quillbinder/, the manual pages, and in share/doc/quillbinder/ the copyright, the
# changelog and READ1ST.DOC. dpkg-shlibdeps finds the run-time libraries the binaries link
# (ncurses, the C++ library and the rest), so Depends follows the build; the libraries mapped only
# when a command needs one (cmake/loaded_libraries.cmake) are not linked and are named here. The sources of the
# Debian files are in packaging/; lintian --pedantic passes on the package but for the overrides
# there, each with its reason.

# The Maintainer is a setting of the build: QB_PACKAGE_MAINTAINER when given, else the
# packager's DEBFULLNAME and DEBEMAIL (as dch reads them, taken at every configure), else a
# placeholder on the reserved .invalid domain, which no mail reaches.
set(QB_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, \"Name <address>\" (empty: DEBFULLNAME and DEBEMAIL)")
set(qb_maintainer "${QB_PACKAGE_MAINTAINER}")
if(qb_maintainer STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(qb_maintainer "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(qb_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(qb_maintainer "Quillbinder developers <$ENV{DEBEMAIL}>")
  endif()
endif()
if(qb_maintainer STREQUAL "")
  set(qb_maintainer "Quillbinder developers <dev@quillbinder.invalid>")
endif()

# The Debian revision of this upstream version: the package is 1.0.0-1, with a
# changelog.Debian of its own.
set(QB_PACKAGE_RELEASE 1)
set(QB_PACKAGE_VERSION ${PROJECT_VERSION}-${QB_PACKAGE_RELEASE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbinder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QB_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven lesson-plan keeper for the terminal")
# The lines of the extended description (under 80 columns each); an empty one parts two
# paragraphs. CPack puts the summary line before it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A full-screen lesson-plan keeper for one teacher: plans with a header and"
  "five free-text sections, kept in dBASE III tables with memo and index"
  "files, read, found, selected and printed from 80 x 25 text screens, to a"
  "printer or to PDF files."
  ""
  "quillbinder-files works on the same plan files from the command line: it"
  "exports the plans (CSV, JSON Lines or an xlsx spreadsheet) and imports"
  "CSV, checks, repairs, backs up and restores the files, copies plans into a"
  "new school year and moves them by school days around the days off, writes"
  "a week at a glance as a PDF and the plans as an iCalendar file, searches"
  "them, puts erased plans back, and makes a program directory (init).")
set(CPACK_PACKAGE_CONTACT "${qb_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${qb_maintainer}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces the PDFs embed are read at run time (QB_FONT_DIR), and the libraries a command maps
# when it needs one are not linked, so no linked library names them.
get_property(qb_loaded_packages GLOBAL PROPERTY QB_LOADED_PACKAGES)
list(JOIN qb_loaded_packages ", " qb_loaded_packages)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, ${qb_loaded_packages}")
# The default spool command of the printer.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")

# The changelog (with the maintainer of this build) and the manual pages are compressed as
# Debian wants them: gzip -9, without a time stamp.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(qb_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(qb_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
configure_file(${qb_packaging}/changelog.Debian.in ${qb_changelog} @ONLY)
add_custom_command(
  OUTPUT ${qb_changelog}.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${qb_changelog} > ${qb_changelog}.gz
  DEPENDS ${qb_changelog})
add_custom_target(package_docs ALL DEPENDS ${qb_changelog}.gz)
install(FILES ${qb_packaging}/copyright ${qb_changelog}.gz ${CMAKE_BINARY_DIR}/share/READ1ST.DOC
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${qb_packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quillbinder)

# A stripped install (CPack's, or cmake --install --strip) also drops the compiler's .comment
# notes, as Debian's own strip step does; a plain install keeps the symbols for debugging.
foreach(program quillbinder quillbinder-files)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
include(CPack)
