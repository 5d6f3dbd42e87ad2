# What `cmake --install` puts under the prefix, and the Debian package CPack
# builds from the same rules (`cpack -G DEB`, or scripts/package).
#
#   bin/larkpin                         stripped, unless --strip is turned off
#   share/man/man1/larkpin.1.gz         compressed, as man-db expects
#   share/doc/larkpin/copyright         the licence, where Debian keeps it
#   share/doc/larkpin/changelog.Debian.gz  the package's changes, as Debian asks
#   share/doc/larkpin/examples/*.lua    the example scripts
include(GNUInstallDirs)

# A program installed for use carries no debugging symbols: stripped unless the
# caller decides (cmake --install has --strip, which sets the same variable).
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
install(TARGETS larkpin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# gzip -n: no name or time stamp in the file, so the package builds the same twice.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/larkpin.1.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/larkpin.1 > ${CMAKE_BINARY_DIR}/larkpin.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/larkpin.1
  VERBATIM)
add_custom_target(larkpin_man ALL DEPENDS ${CMAKE_BINARY_DIR}/larkpin.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/larkpin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/changelog.Debian >
          ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/changelog.Debian
  VERBATIM)
add_custom_target(larkpin_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB EXAMPLE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.lua)
install(FILES ${EXAMPLE_SCRIPTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkpin)
# The program calls itself 1.5beta; "~" sorts a pre-release before 1.5 itself.
set(CPACK_PACKAGE_VERSION 1.5~beta)
set(CPACK_PACKAGE_CONTACT "The Larkpin developers <larkpin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen serial terminal with XModem, YModem and ZModem file transfer")
set(CPACK_PACKAGE_DESCRIPTION
    "Larkpin joins the keyboard and a 25x80 PC text screen to a serial port, a
pseudo-terminal or a port on a serial server (RFC 2217 or raw TCP): what arrives
is shown (ANSI and VT100 sequences acted on) and captured, every key goes out.
Command keys dial a modem, receive and send files by XModem, YModem and
ZModem, upload text and binary files and open a scrollback view. Lua scripts
expect and send, transfer files and end with a status; --batch runs without a
screen, for pipes and CI.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the binary links (libncursesw6, libtinfo6, libinih1, liblua5.4-0, the C and
# C++ runtimes), with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
