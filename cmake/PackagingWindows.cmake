# The Windows zip (cpack -G ZIP in the Windows build folder): the programs,
# the checker, the port lister, README.txt with CR LF line ends and the
# example channel file, all in one folder.
install(TARGETS chprg1 chprg2 chprg3 chprg-check chprg-ports RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/QDT4261.FRQ DESTINATION .)

# Windows users open README.txt in Notepad: CR LF, whatever the checkout has.
file(READ ${PROJECT_SOURCE_DIR}/docs/windows/README.txt chprg_windows_readme)
string(REPLACE "\r\n" "\n" chprg_windows_readme "${chprg_windows_readme}")
string(REPLACE "\n" "\r\n" chprg_windows_readme "${chprg_windows_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${chprg_windows_readme}")
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                       ${PROJECT_SOURCE_DIR}/docs/windows/README.txt)

set(CPACK_PACKAGE_NAME chprg)
set(CPACK_PACKAGE_VENDOR "chprg developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load a two-way radio's channel memory over RS-232")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
