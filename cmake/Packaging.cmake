# Installation and the Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

install(TARGETS chprg1 chprg2 chprg3 chprg-radio chprg-check chprg-ports RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/chprg1.1 ${PROJECT_SOURCE_DIR}/docs/man/chprg2.1
              ${PROJECT_SOURCE_DIR}/docs/man/chprg3.1 ${PROJECT_SOURCE_DIR}/docs/man/chprg-radio.1
              ${PROJECT_SOURCE_DIR}/docs/man/chprg-check.1 ${PROJECT_SOURCE_DIR}/docs/man/chprg-ports.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/examples/QDT4261.FRQ ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME chprg)
set(CPACK_PACKAGE_VENDOR "chprg developers")
set(CPACK_PACKAGE_CONTACT "chprg developers <maintainers@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load a two-way radio's channel memory over RS-232")
set(CPACK_PACKAGE_DESCRIPTION
    "chprg1, chprg2 and chprg3 read a plain text channel file, build the radio's 510-byte memory image and send it over a local serial port or an RFC 2217 networked serial port. chprg-check tells what a channel file will put into the radio; chprg-radio emulates the radio behind a networked serial port.")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
