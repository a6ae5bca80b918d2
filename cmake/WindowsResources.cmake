# The version resource (product, version, description) and the icon of each
# Windows executable, compiled with the toolchain's windres.
enable_language(RC)

# chprg_windows_resources(TARGET DESCRIPTION): TARGET.exe gets its resources.
function(chprg_windows_resources target description)
  set(chprg_rc_name ${target})
  set(chprg_rc_description ${description})
  set(chprg_rc_icon ${PROJECT_SOURCE_DIR}/resources/windows/chprg.ico)
  set(rc ${PROJECT_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/executable.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${chprg_rc_icon})
endfunction()

chprg_windows_resources(chprg1 "chprg1: load the radio's channel memory (42.9 ms a byte)")
chprg_windows_resources(chprg2 "chprg2: load the radio's channel memory (51.5 ms a byte)")
chprg_windows_resources(chprg3 "chprg3: load the radio's channel memory (68.7 ms a byte)")
chprg_windows_resources(chprg-check "chprg-check: what the programs make of a channel file")
chprg_windows_resources(chprg-ports "chprg-ports: the serial ports and their modem lines")
chprg_windows_resources(chprg-user-path "chprg-user-path: the installer's edit of the user's PATH")
if(TARGET chprg-studio)
  chprg_windows_resources(chprg-studio "chprg-studio: edit the channels and program the radio")
endif()
