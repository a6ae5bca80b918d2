# The Windows packages, made in the Windows build folder:
#   cpack -G ZIP    chprg-VERSION-windows-x64.zip, the portable choice: the
#                   programs, the checker, the port lister, README.txt with
#                   CR LF line ends and the example channel file, all at the
#                   zip's root
#   (every build)   chprg-VERSION-windows-x64-setup.exe, the installer
#                   (makensis, Debian's nsis), when makensis is there
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)

set(chprg_windows_programs chprg1 chprg2 chprg3 chprg-check chprg-ports)
if(TARGET chprg-studio)
  list(APPEND chprg_windows_programs chprg-studio)
endif()
install(TARGETS ${chprg_windows_programs} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/QDT4261.FRQ DESTINATION .)

# Windows users open README.txt in Notepad, and cmd reads its scripts line by
# line: CR LF, whatever the checkout has.
function(chprg_write_with_crlf source destination)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
chprg_write_with_crlf(${PROJECT_SOURCE_DIR}/docs/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_PACKAGE_NAME chprg)
set(CPACK_PACKAGE_VENDOR "chprg developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load a two-way radio's channel memory over RS-232")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_GENERATOR ZIP)
# The files at the zip's root: unpacked into C:\CHPRG, they are in C:\CHPRG.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer. Its files are staged stripped, as the zip's are: the
# programs, README.txt, the example, the command prompt's script; the PATH
# helper goes into the installer and the uninstaller only.
find_program(CHPRG_MAKENSIS makensis)
if(NOT CHPRG_MAKENSIS)
  message(STATUS "No makensis (Debian's nsis): the installer is not made")
  return()
endif()

set(chprg_stage ${PROJECT_BINARY_DIR}/installer)
set(chprg_setup ${PROJECT_BINARY_DIR}/chprg-${PROJECT_VERSION}-windows-x64-setup.exe)
set(chprg_icon ${PROJECT_SOURCE_DIR}/resources/windows/chprg.ico)
chprg_write_with_crlf(${PROJECT_SOURCE_DIR}/cmake/installer/chprg-prompt.cmd.in
                      ${chprg_stage}/files/chprg-prompt.cmd)

set(chprg_stage_commands)
set(chprg_stage_outputs)
set(chprg_nsis_files "")
set(chprg_nsis_deletes "")
foreach(program IN LISTS chprg_windows_programs)
  list(APPEND chprg_stage_commands COMMAND ${CMAKE_STRIP} --strip-unneeded -o
       ${chprg_stage}/files/${program}.exe $<TARGET_FILE:${program}>)
  list(APPEND chprg_stage_outputs ${chprg_stage}/files/${program}.exe)
endforeach()
list(APPEND chprg_stage_commands COMMAND ${CMAKE_STRIP} --strip-unneeded -o
     ${chprg_stage}/helper/chprg-user-path.exe $<TARGET_FILE:chprg-user-path>)
set(chprg_staged_names ${chprg_windows_programs})
list(TRANSFORM chprg_staged_names APPEND .exe)
list(APPEND chprg_staged_names README.txt QDT4261.FRQ chprg-prompt.cmd)
foreach(name IN LISTS chprg_staged_names)
  string(APPEND chprg_nsis_files "  File \"\${STAGE}\\files\\${name}\"\n")
  string(APPEND chprg_nsis_deletes "  Delete \"$INSTDIR\\${name}\"\n")
endforeach()
set(chprg_nsis_studio_link "")
if(TARGET chprg-studio)
  set(chprg_nsis_studio_link
      "  CreateShortcut \"\${MENU_FOLDER}\\chprg studio.lnk\" \"$INSTDIR\\chprg-studio.exe\" \"\" \"$INSTDIR\\chprg-studio.exe\" 0 SW_SHOWNORMAL \"\" \"Edit the channels and program the radio in the browser\"")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/installer/chprg.nsi.in ${chprg_stage}/chprg.nsi @ONLY)

add_custom_command(
  OUTPUT ${chprg_setup}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${chprg_stage}/files ${chprg_stage}/helper
  ${chprg_stage_commands}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/README.txt
          ${PROJECT_SOURCE_DIR}/examples/QDT4261.FRQ ${chprg_stage}/files
  COMMAND ${CHPRG_MAKENSIS} -V2 -NOCD ${chprg_stage}/chprg.nsi
  DEPENDS ${chprg_windows_programs} chprg-user-path ${chprg_stage}/chprg.nsi
          ${chprg_stage}/files/chprg-prompt.cmd ${PROJECT_BINARY_DIR}/README.txt
          ${PROJECT_SOURCE_DIR}/examples/QDT4261.FRQ ${chprg_icon}
  COMMENT "Making the installer chprg-${PROJECT_VERSION}-windows-x64-setup.exe"
  VERBATIM)
add_custom_target(chprg_installer ALL DEPENDS ${chprg_setup})
