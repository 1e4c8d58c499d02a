# The Debian package (make package): both programs in bin/, the shipped program files in
# share/quillbinder/ and the manual pages. dpkg-shlibdeps finds the run-time libraries the
# binaries link (ncurses, libarchive, libharu and the rest), so Depends follows the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbinder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven lesson-plan keeper for the terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen lesson-plan keeper for one teacher: plans with a header and five free-text \
sections, kept in dBASE III tables with memo and index files, read, found, selected and \
printed from 80 x 25 text screens. quillbinder-files exports, imports, checks, repairs and \
backs up the plan files, and makes a program directory with init.")
set(CPACK_PACKAGE_CONTACT "Quillbinder maintainers <quillbinder@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces the PDFs embed are read at run time (QB_FONT_DIR), so no library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The default spool command of the printer.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
include(CPack)
